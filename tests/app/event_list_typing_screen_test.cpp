// The staged program on a virtual X server, on a MIDI file of four notes written by mido: the event
// list, moved below the arrange, follows the region clicked there; a double click on a note's
// velocity opens typing over it, 55 and Return store it, and on the next note 12 and Escape leave
// it. Play then sends the notes with the velocities the list shows to the capture file. The parent
// test runs this executable again under a virtual X server.
#include "program_screen.h"
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "testsupport/testsupport.h"
#include "testsupport/virtual_screen.h"

namespace {

using mizar::test::RunChild;
using mizar::test::WaitUntil;

constexpr int kTypingPatience = 60000;
// Points of the frame: the event list's title where it opens and how far it is dragged (below
// the arrange), the region of the arrange's first track and a place of no region, and in the
// moved list the velocity column and the rows of the second and third notes.
constexpr int kListTitleX = 230, kListTitleY = 71, kListMoveX = 100, kListMoveY = 409;
constexpr int kRegionX = 260, kRegionY = 115, kEmptyX = 600, kEmptyY = 300;
constexpr int kVelocityX = 333 + kListMoveX, kSecondNoteY = 110 + kListMoveY, kThirdNoteY = 121 + kListMoveY;

std::string TypingXdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out = RunChild(argv).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::string TypingPicture(const std::string& window) {
    const mizar::test::ChildResult dump = RunChild({"xwd", "-silent", "-id", window});
    return dump.status == 0 ? dump.out : std::string();
}

class EventListTypingScreen : public mizar::test::ProgramScreen {
protected:
    void Start(const std::string& file) {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
            setenv("MIZAR_HOME", home_.path().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("MIZAR_MIDI_CAPTURE", dir_.file("capture.mid").c_str(), 1);
            setenv("MIZAR_AUDIO_DEVICE", "Null", 1);
            setenv("MIZAR_ALERT_ANSWERS", "1,1,1,1", 1);
            setenv("MIZAR_QUIT_AFTER_MS", "300000", 1);
            setenv("MIZAR_SCREENSHOT_DIR", shots_.path().c_str(), 1);
            if (FILE* err = std::fopen(dir_.file("err.txt").c_str(), "w")) dup2(fileno(err), 2);
            const std::string program = mizar::test::TestBinaryDir() + "/stage/mizar-obsidian";
            execl(program.c_str(), program.c_str(), file.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    std::string Log() {
        std::ifstream in(dir_.file("err.txt"));
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // The frame, the one visible window of the program's name, the same on two looks.
    bool WaitFrame() {
        std::string seen;
        return WaitUntil(kTypingPatience, 100, [&] {
            if (!std::filesystem::exists(shots_.file("frame.png"))) return false;
            std::istringstream ids(TypingXdo({"search", "--onlyvisible", "--name", "^Mizar Obsidian"}));
            std::vector<std::string> found;
            for (std::string id; std::getline(ids, id);)
                found.push_back(id);
            const std::string now = found.size() == 1 ? found[0] : std::string();
            const bool same = !now.empty() && now == seen;
            seen = now;
            frame_ = now;
            return same;
        });
    }
    void Settle() {
        std::string last;
        WaitUntil(kTypingPatience, 250, [&] {
            const std::string now = TypingPicture(frame_);
            const bool same = !now.empty() && now == last;
            last = now;
            return same;
        });
    }
    // Keys to the focused window; a modifier stays held until the program has taken the key.
    void Keys(const std::vector<std::string>& keys) {
        for (const std::string& k : keys) {
            const size_t plus = k.rfind('+');
            const std::string held = plus == std::string::npos ? std::string() : k.substr(0, plus);
            if (!held.empty()) TypingXdo({"keydown", held});
            TypingXdo({"key", k.substr(plus == std::string::npos ? 0 : plus + 1)});
            mizar::platform::SleepMilliseconds(300);
            Settle();
            if (!held.empty()) TypingXdo({"keyup", held});
        }
    }
    void Origin(int* x, int* y) {
        std::istringstream lines(TypingXdo({"getwindowgeometry", "--shell", frame_}));
        for (std::string l; std::getline(lines, l);) {
            if (l.rfind("X=", 0) == 0) *x = std::atoi(l.c_str() + 2);
            if (l.rfind("Y=", 0) == 0) *y = std::atoi(l.c_str() + 2);
        }
    }
    void Click(int x, int y, int clicks = 1) {
        int fx = 0, fy = 0;
        Origin(&fx, &fy);
        TypingXdo({"mousemove", std::to_string(fx + x), std::to_string(fy + y), "click", "--repeat",
                   std::to_string(clicks), "--delay", "80", "1"});
        mizar::platform::SleepMilliseconds(300);
        Settle();
    }
    void Drag(int x0, int y0, int x1, int y1) {
        int fx = 0, fy = 0;
        Origin(&fx, &fy);
        TypingXdo({"mousemove", std::to_string(fx + x0), std::to_string(fy + y0), "mousedown", "1"});
        mizar::platform::SleepMilliseconds(200);
        TypingXdo({"mousemove", std::to_string(fx + (x0 + x1) / 2), std::to_string(fy + (y0 + y1) / 2)});
        mizar::platform::SleepMilliseconds(200);
        TypingXdo({"mousemove", std::to_string(fx + x1), std::to_string(fy + y1), "mouseup", "1"});
        mizar::platform::SleepMilliseconds(300);
        Settle();
    }
    void Shoot(const std::string& name) {
        const std::string folder = mizar::test::TestBinaryDir() + "/test-output";
        std::filesystem::create_directories(folder);
        RunChild({"sh", "-c",
                  "xwd -silent -id " + frame_ + " | xwdtopnm > '" + folder + "/" + name + "' 2>/dev/null"});
    }
    int End() {
        kill(pid_, SIGTERM);
        int status = 0;
        if (!WaitUntil(kTypingPatience, 50, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
    std::string frame_;
};

TEST_F(EventListTypingScreen, AVelocityTypedIntoARowIsStoredAndEscapeLeavesTheNextOne) {
    const std::string song = dir_.file("four.mid");
    const char* make = R"(
import sys, mido
f = mido.MidiFile(ticks_per_beat=480)
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('track_name', name='Piano'))
for k, (note, velocity) in enumerate([(60, 100), (64, 90), (67, 80), (72, 70)]):
    t.append(mido.Message('note_on', note=note, velocity=velocity, time=0 if k == 0 else 240))
    t.append(mido.Message('note_off', note=note, velocity=0, time=240))
f.save(sys.argv[1])
)";
    ASSERT_EQ(RunChild({"/usr/bin/python3", "-c", make, song}).status, 0);
    Start(song);
    ASSERT_TRUE(WaitFrame()) << Log();
    Settle();
    Click(kRegionX, kRegionY);
    TypingXdo({"windowfocus", "--sync", frame_});
    Keys({"ctrl+2"});
    Drag(kListTitleX, kListTitleY, kListTitleX + kListMoveX, kListTitleY + kListMoveY);
    // The list follows a region newly selected to its notes.
    Click(kEmptyX, kEmptyY);
    Click(kRegionX, kRegionY);
    Click(kVelocityX, kSecondNoteY, 2);
    Keys({"5", "5", "Return"});
    Click(kVelocityX, kThirdNoteY, 2);
    Keys({"1", "2", "Escape"});
    Shoot("event-list-typing.ppm");
    Keys({"KP_Enter"});
    mizar::platform::SleepMilliseconds(3000);
    Keys({"KP_0"});
    mizar::platform::SleepMilliseconds(500);
    EXPECT_EQ(End(), 0) << Log();

    const mizar::test::ChildResult read = RunChild({"/usr/bin/python3", "-c", R"(
import sys, mido
for m in mido.MidiFile(sys.argv[1]).tracks[0]:
    if m.type == 'note_on' and m.velocity > 0:
        print(m.note, m.velocity)
)",
                                                    dir_.file("capture.mid")});
    ASSERT_EQ(read.status, 0) << Log();
    std::map<int, int> velocities;
    std::istringstream lines(read.out);
    for (int note = 0, velocity = 0; lines >> note >> velocity;)
        velocities.emplace(note, velocity);
    EXPECT_EQ(velocities, (std::map<int, int>{{60, 100}, {64, 55}, {67, 80}, {72, 70}})) << read.out;
}

} // namespace

TEST(EventListTypingScreenRun, UnderAVirtualScreen) {
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "xwd", "xwdtopnm"})
        if (RunChild({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"}).status != 0)
            GTEST_SKIP() << tool << " is not installed";
    if (RunChild({"/usr/bin/python3", "-c", "import mido"}).status != 0)
        GTEST_SKIP() << "python3-mido is not installed";
    const mizar::test::ChildResult run = mizar::test::RunSelfOnVirtualScreen(
        "EventListTypingScreen.*", "1600x1000x24", {"MIZAR_SCREEN_CHECK=1"});
    EXPECT_EQ(run.status, 0) << run.out;
}
