// The staged program on a virtual X server, as a user copies environment objects with the keys:
// a song whose environment holds an instrument (port and channel set) cabled to a delay line and
// to a port object, the first two selected. In its environment window Ctrl+C, Ctrl+V twice,
// Ctrl+Z and Ctrl+S; then a second song is handed to the running program, and in its environment
// window Ctrl+V and Ctrl+S; objects are also dragged by the mouse into another song's
// environment window and onto an arrange row. The files are read back as the program reads them.
// The parent test runs this executable again under a virtual X server of its own.
#include "program_screen.h"
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "audio/files/file_info.h"
#include "environment/env_cables.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "song/file/song_file.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"
#include "testsupport/virtual_screen.h"

extern char** environ;

namespace mizar {
namespace {

namespace eo = environment::envobj;
using test::WaitUntil;

constexpr int kClipScreenPatience = 60000;
constexpr int kClipLeadPort = 2, kClipLeadChannel = 5;
constexpr int kClipEditMenuX = 57;                // the Edit menu's title in the frame's bar
constexpr int kClipEchoRight = 80;                // the delay line stands so far right of the instrument
constexpr uint32_t kClipSelectedFrame = 0xC03000; // the frame the window draws round a selected object

bool ClipScreenHave(const std::string& tool) {
    return test::RunChild({"sh", "-c", "command -v " + tool + " >/dev/null"}).status == 0;
}

std::string ClipXdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out = test::RunChild(argv).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::vector<std::string> ClipVisible(const std::string& name) {
    std::istringstream ids(ClipXdo({"search", "--onlyvisible", "--name", name}));
    std::vector<std::string> out;
    for (std::string id; std::getline(ids, id);)
        out.push_back(id);
    return out;
}

std::string ClipPicture(const std::string& window) {
    const test::ChildResult dump = test::RunChild({"xwd", "-silent", "-id", window});
    return dump.status == 0 ? dump.out : std::string();
}

std::string ClipReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct ClipMade {
    int32_t lead = -1, echo = -1, port = -1;
};

uint8_t* ClipObjectOf(song::SongArena* s, int32_t n) {
    const song::Addr a = environment::EnvObjectOfSong(s, n);
    return a ? s->ptr(a) : nullptr;
}

int32_t ClipMakeNamed(song::SongArena* s, int type, const char* name, int x, int y) {
    const song::Addr slot = environment::EnvCreateObject(type, -1, -1, 0);
    if (!slot) return -1;
    const int32_t n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    uint8_t* o = ClipObjectOf(s, n);
    if (!o) return -1;
    std::memset(o + eo::kName + 1, 0, 31);
    std::strncpy(reinterpret_cast<char*>(o + eo::kName + 1), name, 30);
    platform::put_le16(o + eo::kX, uint16_t(x));
    platform::put_le16(o + eo::kY, uint16_t(y));
    platform::put_le16(o + eo::kLayer, 1);
    return n;
}

// A song file as the program writes one; with `objects` the three objects of the copy.
bool ClipWriteSong(const std::string& path, bool objects, ClipMade* made, int x = 400, int y = 300) {
    song::ResetSongModel();
    song::file::ResetFileState();
    environment::InstallEnvironmentSongServices();
    song::SongArena* s = song::CreateNewSong(song::file::kNewSongBlock);
    if (!s) return false;
    song::file::SongFileRead(s, 0, true, song::file::kReadKeepEngine);
    song::SetCurrentSong(s);
    if (objects) {
        made->lead = ClipMakeNamed(s, environment::kEnvTypeInstrument, "Lead Copy", x, y);
        made->echo = ClipMakeNamed(s, environment::kEnvTypeDelayLine, "Echo Copy", x + kClipEchoRight, y);
        made->port =
            ClipMakeNamed(s, environment::kEnvTypeInstrument, "Out Port Only Here", x + 240, y + 100);
        if (made->lead < 0 || made->echo < 0 || made->port < 0) return false;
        ClipObjectOf(s, made->lead)[eo::kPort] = kClipLeadPort;
        ClipObjectOf(s, made->lead)[eo::kChannel] = kClipLeadChannel;
        if (!environment::EnvInsertCables(made->lead, 1, int16_t(made->echo)) ||
            !environment::EnvInsertCables(made->lead, 1, int16_t(made->port)))
            return false;
        ClipObjectOf(s, made->lead)[eo::kState] = 1;
        ClipObjectOf(s, made->echo)[eo::kState] = 1;
    }
    const bool written = song::file::SongFileWrite(s, path) == 0;
    song::ResetSongModel();
    return written;
}

struct ClipSavedObject {
    int32_t number = 0;
    int state = 0, type = 0, port = 0, channel = 0;
    std::vector<int> cables;
};

// The objects named `name` of a saved song, in number order.
std::vector<ClipSavedObject> ClipSavedNamed(const std::string& path, const std::string& name,
                                            std::string* refused, std::string* listing = nullptr) {
    song::ResetSongModel();
    song::file::ResetFileState();
    environment::InstallEnvironmentSongServices();
    // As the program installs them: the audio configuration blocks, whose sizes only they know.
    audio::AudioFileRoutinesInstall();
    int32_t error = 0;
    song::SongArena* s = song::file::OpenSongFile(path, &error);
    std::vector<ClipSavedObject> out;
    if (!s || song::file::FileState().refusals) {
        *refused = s ? song::file::FileState().refusal : "error " + std::to_string(error);
        return out;
    }
    for (int32_t n = 4; environment::EnvObjectSlotState(n) != 3; n += 4) {
        const uint8_t* o = ClipObjectOf(s, n);
        if (o && listing)
            *listing += std::to_string(n) + ":" + std::to_string(o[eo::kType]) + ":" +
                        std::to_string(int8_t(o[eo::kState])) + ":" +
                        std::string(reinterpret_cast<const char*>(o + eo::kName + 1)) + " ";
        if (!o || std::strncmp(reinterpret_cast<const char*>(o + eo::kName + 1), name.c_str(), 31) != 0)
            continue;
        ClipSavedObject got{n, int8_t(o[eo::kState]), o[eo::kType], o[eo::kPort], o[eo::kChannel], {}};
        for (uint32_t off = platform::le16(o + eo::kCableOffset); off + 4 <= platform::le16(o); off += 4)
            got.cables.push_back(int16_t(platform::le16(o + off)));
        out.push_back(got);
    }
    song::ResetSongModel();
    return out;
}

// Where the record sequence's events start in a saved song's own bytes (the first word of its
// header, which a read renews), or -1 when the file is too short to say.
int ClipRecordEventsStart(const std::string& path) {
    const std::string image = ClipReadText(path);
    if (image.size() < song::hdr::kSize) return -1;
    const auto* d = reinterpret_cast<const uint8_t*>(image.data());
    const uint32_t at =
        platform::le32(d + song::hdr::kPseqSlot) - platform::le32(d + song::hdr::kRelocationBase);
    return at >= song::hdr::kSize && at + 2 <= image.size() ? int16_t(platform::le16(d + at)) : -1;
}

class EnvironmentClipboardScreen : public mizar::test::ProgramScreen {
protected:
    // The program on `song`: the first start runs it, a later one hands the song to it and ends.
    pid_t Spawn(const std::string& song) {
        std::vector<std::string> env = {"MIZAR_HOME=" + home_.path(),
                                        "XDG_RUNTIME_DIR=" + runtime_.path(),
                                        "MIZAR_AUDIO_DEVICE=Null",
                                        "MIZAR_ALERT_ANSWERS=1,1,1,1,1,1",
                                        "MIZAR_SCREENSHOT_DIR=" + shots_.path(),
                                        "QT_QPA_PLATFORM=xcb"};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = test::TestBinaryDir() + "/stage/mizar-obsidian", arg = song;
        char* argv[] = {program.data(), arg.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        pid_t pid = -1;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    // The frame, the one window of the program's name, the same on two looks.
    bool WaitFrame() {
        std::string seen;
        return WaitUntil(kClipScreenPatience, 100, [&] {
            if (!std::filesystem::exists(shots_.file("frame.png"))) return false;
            const std::vector<std::string> ids = ClipVisible("^Mizar Obsidian");
            const std::string now = ids.size() == 1 ? ids[0] : std::string();
            const bool same = !now.empty() && now == seen;
            seen = now;
            frame_ = now;
            return same;
        });
    }
    // Waits until the frame's picture differs from `before` (when asked) and holds still.
    bool Settled(const std::string& before, bool changed) {
        std::string last;
        return WaitUntil(kClipScreenPatience, 250, [&] {
            const std::string now = ClipPicture(frame_);
            const bool settled = !now.empty() && now == last && (!changed || now != before);
            last = now;
            return settled;
        });
    }
    // Keys to the frame (no window manager gives it the focus), each followed by a settled picture.
    // A modifier stays held until the program has taken the key: it reads the modifiers as they
    // are when it handles the key, and a loaded machine handles it late.
    void Keys(const std::vector<std::string>& keys) {
        for (const std::string& k : keys) {
            ClipXdo({"windowfocus", "--sync", frame_});
            const size_t plus = k.rfind('+');
            const std::string held = plus == std::string::npos ? std::string() : k.substr(0, plus);
            if (!held.empty()) ClipXdo({"keydown", held});
            ClipXdo({"key", k.substr(plus == std::string::npos ? 0 : plus + 1)});
            platform::SleepMilliseconds(300);
            Settled(std::string(), false);
            if (!held.empty()) ClipXdo({"keyup", held});
        }
    }
    // The frame's picture as RGB rows (held in `picture`), or null when it could not be read.
    const uint8_t* FramePixels(std::string* picture, int* w, int* h) {
        *picture = test::RunChild({"sh", "-c", "xwd -silent -id " + frame_ + " | xwdtopnm 2>/dev/null"}).out;
        std::istringstream in(*picture);
        std::string magic;
        int max = 0;
        if (!(in >> magic >> *w >> *h >> max) || magic != "P6" || max != 255 || *w <= 0 || *h <= 0)
            return nullptr;
        in.get();
        const size_t start = size_t(in.tellg());
        if (picture->size() < start + size_t(*w) * size_t(*h) * 3) return nullptr;
        return reinterpret_cast<const uint8_t*>(picture->data() + start);
    }
    // The top left of the box of the selected object in the frame's picture (the window frames it
    // one pixel outside); false when none is framed.
    bool SelectedBox(int* x, int* y, int from_x = 0) {
        std::string picture;
        int w = 0, h = 0;
        const uint8_t* p = FramePixels(&picture, &w, &h);
        if (p == nullptr) return false;
        *x = w, *y = h;
        for (int py = 0; py < h; ++py)
            for (int px = 0; px < w; ++px) {
                const uint8_t* c = p + (size_t(py) * size_t(w) + size_t(px)) * 3;
                if (px < from_x || (uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]) != kClipSelectedFrame)
                    continue;
                *x = std::min(*x, px + 1), *y = std::min(*y, py + 1);
            }
        return *x < w && *y < h;
    }
    void FrameOrigin(int* fx, int* fy) {
        std::istringstream lines(ClipXdo({"getwindowgeometry", "--shell", frame_}));
        for (std::string l; std::getline(lines, l);) {
            if (l.rfind("X=", 0) == 0) *fx = std::atoi(l.c_str() + 2);
            if (l.rfind("Y=", 0) == 0) *fy = std::atoi(l.c_str() + 2);
        }
    }
    // The title bar of the active window inside the frame (the only one drawn in the active blue):
    // its left end and a row through its middle, in the frame's coordinates.
    bool ActiveTitle(int* x, int* y) {
        std::string picture;
        int w = 0, h = 0;
        const uint8_t* p = FramePixels(&picture, &w, &h);
        if (p == nullptr) return false;
        constexpr int kLeast = 250; // a title bar is wider than any blue of the windows' contents
        for (int py = 30; py < h; ++py) {
            int run = 0;
            for (int px = 0; px < w; ++px) {
                const uint8_t* c = p + (size_t(py) * size_t(w) + size_t(px)) * 3;
                const bool blue = c[0] < 80 && c[1] >= 110 && c[1] <= 190 && c[2] >= 170;
                run = blue ? run + 1 : 0;
                if (run == kLeast) {
                    *x = px - kLeast + 1, *y = py + 8;
                    return true;
                }
            }
        }
        return false;
    }
    // Drags with the first button from one point of the frame to another, in steps.
    void Drag(int x0, int y0, int x1, int y1, const std::vector<std::string>& held = {}) {
        int fx = 0, fy = 0;
        FrameOrigin(&fx, &fy);
        std::vector<std::string> args{"mousemove", std::to_string(fx + x0), std::to_string(fy + y0), "sleep",
                                      "0.3"};
        for (const std::string& k : held)
            args.insert(args.end(), {"keydown", k});
        args.insert(args.end(), {"mousedown", "1", "sleep", "0.4"});
        for (int k = 1; k <= 6; ++k)
            args.insert(args.end(), {"mousemove", std::to_string(fx + x0 + (x1 - x0) * k / 6),
                                     std::to_string(fy + y0 + (y1 - y0) * k / 6), "sleep", "0.2"});
        args.insert(args.end(), {"sleep", "0.4", "mouseup", "1", "sleep", "0.3"});
        for (const std::string& k : held)
            args.insert(args.end(), {"keyup", k});
        ClipXdo(args);
        Settled(std::string(), false);
    }
    // The rows of the frame's picture left of `right` that the drop frame crosses (a run of at
    // least 40 pixels in its colour), grouped into runs of consecutive rows: each group's first
    // row and its length.
    std::vector<std::pair<int, int>> DropFrameLines(int right) {
        std::string picture;
        int w = 0, h = 0;
        const uint8_t* p = FramePixels(&picture, &w, &h);
        std::vector<std::pair<int, int>> groups;
        if (p == nullptr) return groups;
        for (int py = 0; py < h; ++py) {
            int run = 0, longest = 0;
            for (int px = 0; px < std::min(w, right); ++px) {
                const uint8_t* c = p + (size_t(py) * size_t(w) + size_t(px)) * 3;
                run = (uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]) == kClipSelectedFrame ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            if (longest < 40) continue;
            if (!groups.empty() && groups.back().first + groups.back().second == py)
                ++groups.back().second;
            else
                groups.push_back({py, 1});
        }
        return groups;
    }
    // The pointer moved to a point of the frame in steps, the button held as it is.
    void MoveTo(int x0, int y0, int x1, int y1) {
        int fx = 0, fy = 0;
        FrameOrigin(&fx, &fy);
        std::vector<std::string> args;
        for (int k = 1; k <= 6; ++k)
            args.insert(args.end(), {"mousemove", std::to_string(fx + x0 + (x1 - x0) * k / 6),
                                     std::to_string(fy + y0 + (y1 - y0) * k / 6), "sleep", "0.2"});
        ClipXdo(args);
    }
    // Moves the active window by its title bar so that its left end comes to `to_x`.
    bool MoveActiveTo(int to_x) {
        int x = 0, y = 0;
        if (!ActiveTitle(&x, &y)) return false;
        if (std::abs(x - to_x) < 20) return true;
        Drag(x + 60, y, to_x + 60, y);
        return WaitUntil(kClipScreenPatience / 4, 200,
                         [&] { return ActiveTitle(&x, &y) && std::abs(x - to_x) < 20; });
    }
    // The Edit menu's popup as it is drawn (saved as `shot` too), closed again; empty when it did
    // not open.
    std::string EditMenuPicture(const std::string& shot) {
        int fx = 0, fy = 0;
        FrameOrigin(&fx, &fy);
        const std::vector<std::string> before = ClipVisible("");
        ClipXdo({"mousemove", std::to_string(fx + kClipEditMenuX), std::to_string(fy + 8)});
        ClipXdo({"click", "1"});
        std::string popup, picture, last;
        WaitUntil(kClipScreenPatience / 4, 100, [&] {
            for (const std::string& id : ClipVisible(""))
                if (std::find(before.begin(), before.end(), id) == before.end()) popup = id;
            if (popup.empty()) return false;
            picture = ClipPicture(popup);
            const bool same = !picture.empty() && picture == last;
            last = picture;
            return same;
        });
        if (!popup.empty()) {
            const std::string folder = test::TestBinaryDir() + "/test-output";
            std::filesystem::create_directories(folder);
            test::RunChild(
                {"sh", "-c",
                 "xwd -silent -id " + popup + " | xwdtopnm > '" + folder + "/" + shot + "' 2>/dev/null"});
        }
        // A second click on the title closes it (Escape would leave the bar taking the keys).
        ClipXdo({"click", "1"});
        WaitUntil(kClipScreenPatience / 4, 100, [&] {
            const std::vector<std::string> ids = ClipVisible("");
            return std::find(ids.begin(), ids.end(), popup) == ids.end();
        });
        return picture;
    }
    // A click at a point of the frame.
    void Click(int x, int y) {
        int fx = 0, fy = 0;
        FrameOrigin(&fx, &fy);
        ClipXdo({"mousemove", std::to_string(fx + x), std::to_string(fy + y), "click", "1"});
    }
    // A click with Shift held at a point of the frame.
    void ShiftClick(int x, int y) {
        int fx = 0, fy = 0;
        FrameOrigin(&fx, &fy);
        ClipXdo({"mousemove", std::to_string(fx + x), std::to_string(fy + y)});
        ClipXdo({"keydown", "shift", "click", "1", "keyup", "shift"});
        platform::SleepMilliseconds(200);
        Settled(std::string(), false);
    }
    // Opens the environment window of the song in front: the frame's picture changes.
    bool OpenEnvironment() {
        const std::string before = ClipPicture(frame_);
        Keys({"ctrl+8"});
        return Settled(before, true);
    }
    void Shoot(const std::string& name) {
        const std::string folder = test::TestBinaryDir() + "/test-output";
        std::filesystem::create_directories(folder);
        test::RunChild(
            {"sh", "-c",
             "xwd -silent -id " + frame_ + " | xwdtopnm > '" + folder + "/" + name + "' 2>/dev/null"});
    }
    // Ctrl+S, and the file written anew.
    bool Save(const std::string& path) {
        const auto written = std::filesystem::last_write_time(path);
        Keys({"ctrl+s"});
        if (WaitUntil(kClipScreenPatience / 4, 100,
                      [&] { return std::filesystem::last_write_time(path) != written; }))
            return true;
        Shoot("environment-clipboard-not-saved.ppm");
        return false;
    }
    int End() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        if (!WaitUntil(kClipScreenPatience, 50, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }

    std::string log_ = dir_.file("log.txt"), frame_;
};

TEST_F(EnvironmentClipboardScreen, CopiedObjectsPasteWithTheirCablesIntoThisAndAnotherSong) {
    const std::string first = dir_.file("First.MZG"), second = dir_.file("Second.MZG");
    ClipMade made;
    ASSERT_TRUE(ClipWriteSong(first, true, &made));
    ClipMade none;
    ASSERT_TRUE(ClipWriteSong(second, false, &none));

    pid_ = Spawn(first);
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(WaitFrame()) << ClipReadText(log_);
    Settled(std::string(), false);
    ASSERT_TRUE(OpenEnvironment()) << ClipReadText(log_);
    // The window shows and selects the current track's object, the instrument; Shift and a click
    // on the delay line add it to the selection.
    int lead_x = 0, lead_y = 0;
    if (!WaitUntil(kClipScreenPatience / 2, 200, [&] { return SelectedBox(&lead_x, &lead_y); })) {
        Shoot("environment-clipboard-no-selection.ppm");
        FAIL() << "no object is shown selected";
    }
    ShiftClick(lead_x + kClipEchoRight + 8, lead_y + 6);
    Shoot("environment-clipboard-copied.ppm");
    // Paste stays grey until something is copied.
    const std::string nothing_copied = EditMenuPicture("environment-clipboard-edit-menu-empty.ppm");
    Keys({"ctrl+c"});
    const std::string copied = EditMenuPicture("environment-clipboard-edit-menu-copied.ppm");
    ASSERT_FALSE(nothing_copied.empty());
    EXPECT_TRUE(nothing_copied != copied) << "Paste is offered";
    // Two pastes, the second taken back: one copy stays.
    Keys({"ctrl+v", "ctrl+v"});
    Shoot("environment-clipboard-pasted-twice.ppm");
    Keys({"ctrl+z"});
    Shoot("environment-clipboard-pasted.ppm");
    if (!Save(first)) {
        End();
        FAIL() << "not saved: " << ClipReadText(log_);
    }

    // The second song comes to the running program, which shows it in front.
    const std::string before = ClipPicture(frame_);
    pid_t handed = Spawn(second);
    ASSERT_GT(handed, 0);
    int status = 0;
    ASSERT_TRUE(
        WaitUntil(kClipScreenPatience, 50, [&] { return waitpid(handed, &status, WNOHANG) == handed; }));
    ASSERT_TRUE(Settled(before, true)) << ClipReadText(log_);
    ASSERT_TRUE(OpenEnvironment()) << ClipReadText(log_);
    Keys({"ctrl+v"});
    Shoot("environment-clipboard-other-song.ppm");
    if (!Save(second)) {
        End();
        FAIL() << "not saved: " << ClipReadText(log_);
    }
    EXPECT_EQ(End(), 0) << ClipReadText(log_);

    std::string refused;
    const std::vector<ClipSavedObject> leads = ClipSavedNamed(first, "Lead Copy", &refused);
    std::string listing;
    const std::vector<ClipSavedObject> echoes = ClipSavedNamed(first, "Echo Copy", &refused, &listing);
    ASSERT_EQ(refused, "");
    ASSERT_EQ(leads.size(), 2u) << "the original and one copy";
    ASSERT_EQ(echoes.size(), 2u) << listing;
    EXPECT_EQ(leads[0].number, made.lead);
    EXPECT_EQ(leads[0].state, 0) << "the original is deselected";
    const ClipSavedObject& copy = leads[1];
    EXPECT_EQ(copy.state, 1) << "the copy is selected";
    EXPECT_EQ(copy.port, kClipLeadPort);
    EXPECT_EQ(copy.channel, kClipLeadChannel);
    EXPECT_EQ(copy.cables, (std::vector<int>{echoes[1].number, made.port}))
        << "the cable between the copies follows them, the one to the port stays";
    EXPECT_EQ(leads[0].cables, (std::vector<int>{made.echo, made.port}));

    const std::vector<ClipSavedObject> there = ClipSavedNamed(second, "Lead Copy", &refused);
    const std::vector<ClipSavedObject> echo_there = ClipSavedNamed(second, "Echo Copy", &refused);
    ASSERT_EQ(refused, "");
    ASSERT_EQ(there.size(), 1u);
    ASSERT_EQ(echo_there.size(), 1u);
    EXPECT_EQ(there[0].type, environment::kEnvTypeInstrument);
    EXPECT_EQ(there[0].port, kClipLeadPort);
    EXPECT_EQ(there[0].channel, kClipLeadChannel);
    EXPECT_EQ(there[0].cables, (std::vector<int>{echo_there[0].number}))
        << "the port object is not in this song: its cable went";
}

// Two songs' environment windows side by side: the two objects selected in the first one's are
// dragged by the mouse into the second's, which gets copies with the cable between them but not
// the one to the port object it lacks; Ctrl+Z there takes them out again.
TEST_F(EnvironmentClipboardScreen, ObjectsDraggedIntoAnotherSongsEnvironmentWindowAreCopiedThere) {
    const std::string first = dir_.file("First.MZG"), second = dir_.file("Second.MZG");
    ClipMade made;
    ASSERT_TRUE(ClipWriteSong(first, true, &made, 120, 100));
    ClipMade none;
    ASSERT_TRUE(ClipWriteSong(second, false, &none));
    pid_ = Spawn(first);
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(WaitFrame()) << ClipReadText(log_);
    ClipXdo({"windowsize", frame_, "1240", "860"});
    Settled(std::string(), false);
    ASSERT_TRUE(OpenEnvironment()) << ClipReadText(log_);
    // The first song's window goes to the right, the second's opens to its left.
    constexpr int kLeft = 30, kRight = 590;
    if (!MoveActiveTo(kRight)) {
        Shoot("environment-drag-not-moved.ppm");
        FAIL() << "the first environment window did not move";
    }
    int right_x = 0, right_y = 0;
    ASSERT_TRUE(ActiveTitle(&right_x, &right_y));
    const std::string before = ClipPicture(frame_);
    pid_t handed = Spawn(second);
    ASSERT_GT(handed, 0);
    int status = 0;
    ASSERT_TRUE(
        WaitUntil(kClipScreenPatience, 50, [&] { return waitpid(handed, &status, WNOHANG) == handed; }));
    ASSERT_TRUE(Settled(before, true)) << ClipReadText(log_);
    ASSERT_TRUE(OpenEnvironment()) << ClipReadText(log_);
    if (!MoveActiveTo(kLeft)) {
        Shoot("environment-drag-second-not-moved.ppm");
        FAIL() << "the second environment window did not move";
    }
    int left_x = 0, left_y = 0;
    ASSERT_TRUE(ActiveTitle(&left_x, &left_y));
    // A click on its title brings the first song's window to the front.
    Click(right_x + 200, right_y);
    ASSERT_TRUE(WaitUntil(kClipScreenPatience / 4, 200,
                          [&] { return ActiveTitle(&right_x, &right_y) && right_x > kRight - 20; }));
    int lead_x = 0, lead_y = 0;
    if (!WaitUntil(kClipScreenPatience / 2, 200, [&] { return SelectedBox(&lead_x, &lead_y, right_x); })) {
        Shoot("environment-drag-no-selection.ppm");
        FAIL() << "no object is shown selected";
    }
    ShiftClick(lead_x + kClipEchoRight + 8, lead_y + 6);
    Shoot("environment-drag-selected.ppm");
    const std::string selected = ClipPicture(frame_);
    Drag(lead_x + 6, lead_y + 6, left_x + 260, left_y + 160);
    ASSERT_TRUE(Settled(selected, true));
    Shoot("environment-drag-dropped.ppm");
    // The second song's window takes the keys.
    Click(left_x + 200, left_y);
    ASSERT_TRUE(WaitUntil(kClipScreenPatience / 4, 200,
                          [&] { return ActiveTitle(&left_x, &left_y) && left_x < kRight - 20; }));
    if (!Save(second)) {
        End();
        FAIL() << "not saved: " << ClipReadText(log_);
    }
    Keys({"ctrl+z"});
    Shoot("environment-drag-undone.ppm");
    const std::string dropped = dir_.file("Dropped.MZG");
    std::filesystem::copy_file(second, dropped);
    if (!Save(second)) {
        End();
        FAIL() << "not saved: " << ClipReadText(log_);
    }
    EXPECT_EQ(End(), 0) << ClipReadText(log_);

    std::string refused, listing;
    const std::vector<ClipSavedObject> leads = ClipSavedNamed(dropped, "Lead Copy", &refused);
    const std::vector<ClipSavedObject> echoes = ClipSavedNamed(dropped, "Echo Copy", &refused, &listing);
    ASSERT_EQ(refused, "");
    ASSERT_EQ(leads.size(), 1u) << listing;
    ASSERT_EQ(echoes.size(), 1u) << listing;
    EXPECT_EQ(leads[0].state, 1) << "the copies are selected there";
    EXPECT_EQ(echoes[0].state, 1);
    EXPECT_EQ(leads[0].port, kClipLeadPort);
    EXPECT_EQ(leads[0].channel, kClipLeadChannel);
    EXPECT_EQ(leads[0].cables, (std::vector<int>{echoes[0].number}))
        << "the cable between them came along, the one to the port object did not";
    EXPECT_TRUE(ClipSavedNamed(dropped, "Out Port Only Here", &refused).empty());
    EXPECT_EQ(ClipRecordEventsStart(dropped), int(song::seq::kSize))
        << "the copies, the bare delay line last, left the record sequence's header alone";
    EXPECT_TRUE(ClipSavedNamed(second, "Lead Copy", &refused).empty()) << "Ctrl+Z took the copies out";
    EXPECT_TRUE(ClipSavedNamed(second, "Echo Copy", &refused).empty());
    EXPECT_EQ(refused, "");
}

// The objects the root folder's tracks play in a saved song, track 1 first; empty when refused.
std::vector<int32_t> ClipSavedTrackObjects(const std::string& path, std::string* refused) {
    song::ResetSongModel();
    song::file::ResetFileState();
    environment::InstallEnvironmentSongServices();
    audio::AudioFileRoutinesInstall();
    int32_t error = 0;
    song::SongArena* s = song::file::OpenSongFile(path, &error);
    std::vector<int32_t> out;
    if (!s || song::file::FileState().refusals) {
        *refused = s ? song::file::FileState().refusal : "error " + std::to_string(error);
        return out;
    }
    song::SetCurrentSong(s);
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    constexpr uint32_t kTrackObject = 6; // the object word of a track record
    for (int t = 1; t <= song::GetFolderTrackCount(root); ++t)
        if (const song::Addr r = song::FolderTrackRecordOf(root, t); r && s->contains(r + kTrackObject + 2))
            out.push_back(int16_t(platform::le16(s->ptr(r + kTrackObject))));
    song::ResetSongModel();
    return out;
}

// The song's arrange at the left and its environment window at the right: the two selected
// objects dragged by the mouse onto a track row of the arrange (one of the No Output tracks)
// become the instruments of that track and the next one; the environment keeps them.
TEST_F(EnvironmentClipboardScreen, ObjectsDraggedOntoAnArrangeRowBecomeItsTracksInstruments) {
    const std::string path = dir_.file("Tracks.MZG");
    ClipMade made;
    ASSERT_TRUE(ClipWriteSong(path, true, &made, 120, 100));
    std::string refused;
    const std::vector<int32_t> tracks_before = ClipSavedTrackObjects(path, &refused);
    ASSERT_EQ(refused, "");
    ASSERT_GE(tracks_before.size(), 4u);
    pid_ = Spawn(path);
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(WaitFrame()) << ClipReadText(log_);
    ClipXdo({"windowsize", frame_, "1240", "860"});
    Settled(std::string(), false);
    ASSERT_TRUE(OpenEnvironment()) << ClipReadText(log_);
    constexpr int kRight = 640;
    if (!MoveActiveTo(kRight)) {
        Shoot("environment-arrange-not-moved.ppm");
        FAIL() << "the environment window did not move";
    }
    int right_x = 0, right_y = 0;
    ASSERT_TRUE(ActiveTitle(&right_x, &right_y));
    int lead_x = 0, lead_y = 0;
    if (!WaitUntil(kClipScreenPatience / 2, 200, [&] { return SelectedBox(&lead_x, &lead_y, right_x); })) {
        Shoot("environment-arrange-no-selection.ppm");
        FAIL() << "no object is shown selected";
    }
    // Shift adds the delay line to the selection.
    ShiftClick(lead_x + kClipEchoRight + 8, lead_y + 6);
    Shoot("environment-arrange-before.ppm");
    const std::string before = ClipPicture(frame_);
    EXPECT_TRUE(DropFrameLines(right_x).empty());
    // Into the arrange's object area, a few rows down; the window covers the frame's left. While
    // the button is held there the two rows that would take the objects are framed: the top of
    // the first, the line where they meet and the bottom of the second.
    int fx = 0, fy = 0;
    FrameOrigin(&fx, &fy);
    constexpr int kDropX = 420, kDropY = 260;
    ClipXdo({"mousemove", std::to_string(fx + lead_x + 6), std::to_string(fy + lead_y + 6), "sleep", "0.3",
             "mousedown", "1", "sleep", "0.4"});
    MoveTo(lead_x + 6, lead_y + 6, kDropX, kDropY);
    std::vector<std::pair<int, int>> lines;
    const bool framed = WaitUntil(kClipScreenPatience / 2, 200, [&] {
        lines = DropFrameLines(right_x);
        return lines.size() == 3;
    });
    Shoot("environment-arrange-drag.ppm");
    EXPECT_TRUE(framed) << lines.size() << " groups of framed lines";
    if (framed) {
        EXPECT_EQ(lines[0].second, 2);
        EXPECT_EQ(lines[1].second, 4) << "two rows framed, one under the other";
        EXPECT_EQ(lines[2].second, 2);
        EXPECT_LE(lines[0].first, kDropY) << "the first framed row is the one under the pointer";
        EXPECT_GT(lines[1].first, kDropY);
    }
    // Back over the environment window the frames go; over the arrange again they come back.
    MoveTo(kDropX, kDropY, lead_x + 40, lead_y + 40);
    EXPECT_TRUE(WaitUntil(kClipScreenPatience / 2, 200, [&] { return DropFrameLines(right_x).empty(); }))
        << "the rows stay framed once the drag left the arrange";
    Shoot("environment-arrange-drag-left.ppm");
    MoveTo(lead_x + 40, lead_y + 40, kDropX, kDropY);
    EXPECT_TRUE(WaitUntil(kClipScreenPatience / 2, 200, [&] { return DropFrameLines(right_x).size() == 3; }));
    ClipXdo({"sleep", "0.4", "mouseup", "1", "sleep", "0.3"});
    const bool redrawn = Settled(before, true);
    EXPECT_TRUE(DropFrameLines(right_x).empty()) << "the frames stay after the drop";
    Shoot("environment-arrange-dropped.ppm");
    EXPECT_TRUE(redrawn) << "the track list shows the new instruments" << ClipReadText(log_);
    if (!Save(path)) {
        End();
        FAIL() << "not saved: " << ClipReadText(log_);
    }
    EXPECT_EQ(End(), 0) << ClipReadText(log_);

    const std::vector<int32_t> tracks = ClipSavedTrackObjects(path, &refused);
    ASSERT_EQ(refused, "");
    std::vector<ClipSavedObject> leads = ClipSavedNamed(path, "Lead Copy", &refused);
    ASSERT_EQ(leads.size(), 1u);
    EXPECT_EQ(leads[0].number, made.lead) << "the environment kept its objects";
    // The new song's first tracks play the objects already: the drop went further down.
    size_t t = 0;
    while (t < tracks.size() && t < tracks_before.size() &&
           (tracks[t] != made.lead || tracks_before[t] == made.lead))
        ++t;
    ASSERT_LT(t + 1, tracks.size()) << "no other track plays the dragged instrument";
    EXPECT_EQ(tracks[t + 1], made.echo) << "the second object on the next track";
    for (size_t k = 0; k < tracks_before.size() && k < tracks.size(); ++k)
        if (k != t && k != t + 1) {
            EXPECT_EQ(tracks[k], tracks_before[k]) << "track " << k + 1;
        }
}

// A song whose track `track` launches a sequence named `name` from the song's start.
bool ClipWriteSongWithSequence(const std::string& path, int track, const char* name, int32_t* sequence) {
    song::ResetSongModel();
    song::file::ResetFileState();
    environment::InstallEnvironmentSongServices();
    song::SongArena* s = song::CreateNewSong(song::file::kNewSongBlock);
    if (!s) return false;
    song::file::SongFileRead(s, 0, true, song::file::kReadKeepEngine);
    song::SetCurrentSong(s);
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    const song::Addr e =
        song::CreateLaunch(root, int32_t(song::HeaderU32(s, song::hdr::kSongStart)), -1, track, false);
    if (!e) return false;
    *sequence = song::ReadI16(s, e + 12);
    const song::Addr seq = song::SequenceByNumber(*sequence);
    if (!seq) return false;
    std::memset(s->ptr(seq + song::seq::kName), 0, song::seq::kNameSize);
    std::memcpy(s->ptr(seq + song::seq::kName), name, std::strlen(name));
    const bool written = song::file::SongFileWrite(s, path) == 0;
    song::ResetSongModel();
    return written;
}

// The Touch Tracks objects of a saved song and the sequence their pitch 60 launches.
std::vector<std::pair<std::string, int>> ClipSavedTouchTracks(const std::string& path, std::string* refused) {
    song::ResetSongModel();
    song::file::ResetFileState();
    environment::InstallEnvironmentSongServices();
    audio::AudioFileRoutinesInstall();
    int32_t error = 0;
    song::SongArena* s = song::file::OpenSongFile(path, &error);
    std::vector<std::pair<std::string, int>> out;
    if (!s || song::file::FileState().refusals) {
        *refused = s ? song::file::FileState().refusal : "error " + std::to_string(error);
        return out;
    }
    constexpr uint32_t kPitch60Sequence = 160 + 32 * 60 + 18; // the entry's sequence word
    for (int32_t n = 4; environment::EnvObjectSlotState(n) != 3; n += 4) {
        const uint8_t* o = ClipObjectOf(s, n);
        if (!o || o[eo::kType] != environment::kEnvTypeTouchTracks ||
            platform::le16(o) < kPitch60Sequence + 2)
            continue;
        out.push_back({std::string(reinterpret_cast<const char*>(o + eo::kName),
                                   strnlen(reinterpret_cast<const char*>(o + eo::kName), 31)),
                       int16_t(platform::le16(o + kPitch60Sequence))});
    }
    song::ResetSongModel();
    return out;
}

// An arrange object dragged by the mouse into the environment window of its song becomes a new
// Touch Tracks object there, named as its sequence, whose pitches launch it; the arrange keeps it.
TEST_F(EnvironmentClipboardScreen, AnArrangeObjectDraggedIntoTheEnvironmentMakesTouchTracks) {
    const std::string path = dir_.file("Touch.MZG");
    int32_t sequence = -1;
    constexpr int kTrack = 5;
    ASSERT_TRUE(ClipWriteSongWithSequence(path, kTrack, "*Riff", &sequence));
    pid_ = Spawn(path);
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(WaitFrame()) << ClipReadText(log_);
    ClipXdo({"windowsize", frame_, "1240", "860"});
    Settled(std::string(), false);
    ASSERT_TRUE(OpenEnvironment()) << ClipReadText(log_);
    if (!MoveActiveTo(640)) {
        Shoot("arrange-touch-not-moved.ppm");
        FAIL() << "the environment window did not move";
    }
    int right_x = 0, right_y = 0;
    ASSERT_TRUE(ActiveTitle(&right_x, &right_y));
    // The object in the arrange's row of track 5, just past bar 1 (the rows start under the ruler).
    constexpr int kObjectX = 256, kTrackFiveY = 187;
    const std::string before = ClipPicture(frame_);
    Drag(kObjectX, kTrackFiveY, right_x + 300, right_y + 320);
    const bool changed = Settled(before, true);
    Shoot("arrange-touch-dropped.ppm");
    ASSERT_TRUE(changed) << ClipReadText(log_);
    if (!Save(path)) {
        End();
        FAIL() << "not saved: " << ClipReadText(log_);
    }
    EXPECT_EQ(End(), 0) << ClipReadText(log_);
    std::string refused;
    const std::vector<std::pair<std::string, int>> touch = ClipSavedTouchTracks(path, &refused);
    ASSERT_EQ(refused, "");
    ASSERT_EQ(touch.size(), 1u) << "one new Touch Tracks object";
    EXPECT_EQ(touch[0].first, "*Riff");
    EXPECT_EQ(touch[0].second, sequence);
}

} // namespace
} // namespace mizar

TEST(EnvironmentClipboardScreenRun, UnderAVirtualScreen) {
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "xwd", "xwdtopnm"})
        if (!mizar::ClipScreenHave(tool)) GTEST_SKIP() << tool << " is not installed";
    const mizar::test::ChildResult run = mizar::test::RunSelfOnVirtualScreen(
        "EnvironmentClipboardScreen.*", "1280x900x24", {"MIZAR_SCREEN_CHECK=1"});
    EXPECT_EQ(run.status, 0) << run.out;
}
