// The staged program on a virtual X server with a song whose pool holds a sox-made file with one
// region in its middle: the audio window is opened from the Audio menu, every file selected, and
// "Optimize File(s)" run from the window's Audio File menu; the alerts are answered through the
// program's answer list (REMOVE), the song saves itself at once, and the file on disk is what
// sox's trim of the region gives. The parent test runs this executable again under xvfb-run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "audio/files/pool_entry.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

extern char** environ;

namespace mizar {
namespace {

namespace afe = audio::files::afe;
namespace arg = audio::files::arg;

bool Have(const std::string& tool) {
    return test::RunChild({"sh", "-c", "command -v " + tool + " >/dev/null"}).status == 0;
}

// A song with Take.wav (72,000 frames at 48 kHz) in its pool, region 0 from 50,000 for 10,000.
bool WriteSong(const std::string& folder, const std::string& path) {
    if (test::RunChild({"sox", "-R", "-r", "48000", "-n", "-c", "1", "-b", "16", folder + "Take.wav", "synth",
                        "72000s", "sine", "440", "gain", "-3"})
            .status != 0)
        return false;
    song::ResetSongModel();
    song::file::ResetFileState();
    environment::InstallEnvironmentSongServices();
    audio::files::ResetAudioPool();
    audio::files::AudioPoolInstall();
    song::SongArena* s = song::CreateNewSong(song::file::kNewSongBlock);
    if (!s) return false;
    song::file::SongFileRead(s, 0, true, song::file::kReadKeepEngine);
    song::SetCurrentSong(s);
    std::vector<uint8_t> rec(afe::kHeadSize + arg::kSize, 0);
    audio::files::AudioFileEntryInit(rec.data(), app::FileSpec{0, folder, "Take.wav"},
                                     audio::files::kTypeWave);
    platform::put_le16(rec.data() + afe::kChannels, 1);
    platform::put_le16(rec.data() + afe::kBits, 16);
    platform::put_le32(rec.data() + afe::kRate, 48000);
    platform::put_le32(rec.data() + afe::kFrames, 72000);
    platform::put_le32(rec.data() + afe::kDataOffset, 44);
    platform::put_le32(rec.data() + afe::kRegionCount, 1);
    uint8_t* r = audio::files::RegionAt(rec.data(), 0);
    platform::put_le32(r + arg::kStart, 50000);
    platform::put_le32(r + arg::kLength, 10000);
    // Added as another program would: the display order is made when the song is read.
    if (audio::files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true) < 0) return false;
    return song::file::SongFileWrite(s, path) == 0;
}

std::string Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out = test::RunChild(argv).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::vector<std::string> Visible(const std::string& name) {
    std::istringstream ids(Xdo({"search", "--onlyvisible", "--name", name}));
    std::vector<std::string> out;
    for (std::string id; std::getline(ids, id);)
        out.push_back(id);
    return out;
}

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};
Geometry PositionOf(const std::string& window) {
    Geometry g;
    std::istringstream lines(Xdo({"getwindowgeometry", "--shell", window}));
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("X=", 0) == 0) g.x = std::atoi(l.c_str() + 2);
        if (l.rfind("Y=", 0) == 0) g.y = std::atoi(l.c_str() + 2);
        if (l.rfind("WIDTH=", 0) == 0) g.w = std::atoi(l.c_str() + 6);
        if (l.rfind("HEIGHT=", 0) == 0) g.h = std::atoi(l.c_str() + 7);
    }
    return g;
}

std::string Largest(const std::string& name) {
    std::string best;
    int area = 0;
    for (const std::string& id : Visible(name)) {
        const Geometry g = PositionOf(id);
        if (g.w * g.h > area) area = g.w * g.h, best = id;
    }
    return best;
}

std::string Windows() {
    std::string out;
    for (const std::string& id : Visible(""))
        out += id + " \"" + Xdo({"getwindowname", id}) + "\" " + Xdo({"getwindowgeometry", id}) + "\n";
    return out;
}

// A popup that was not among `before`, waited for.
std::string WaitPopup(const std::vector<std::string>& before, int tries = 60) {
    for (int i = 0; i < tries; ++i) {
        for (const std::string& id : Visible(""))
            if (std::find(before.begin(), before.end(), id) == before.end()) return id;
        platform::SleepMilliseconds(50);
    }
    return "";
}

std::vector<int16_t> Samples(const std::string& path) {
    const std::string raw = path + ".raw";
    if (test::RunChild({"sox", path, "-t", "raw", "-e", "signed", "-b", "16", "-L", raw}).status != 0)
        return {};
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(raw);
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return out;
}

TEST(OptimizeProgram, UnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    EXPECT_EQ(test::RunSelfUnderXvfb("OptimizeProgramScreen.*"), 0);
}

TEST(OptimizeProgramScreen, OptimizeFromTheAudioWindowCutsTheFileToItsRegion) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    if (!Have("xdotool") || !Have("sox")) GTEST_SKIP() << "xdotool or sox is missing";
    test::TempDir dir, home, runtime;
    std::string folder = dir.path();
    if (folder.back() != '/') folder += '/';
    const std::string song_path = folder + "Demo.MZG", take = folder + "Take.wav",
                      log = folder + "alerts.txt";
    ASSERT_TRUE(WriteSong(folder, song_path));
    const auto written = std::filesystem::last_write_time(song_path);
    ASSERT_EQ(test::RunChild({"sox", take, folder + "Trimmed.wav", "trim", "50000s", "10000s"}).status, 0);
    const std::vector<int16_t> want = Samples(folder + "Trimmed.wav");
    ASSERT_EQ(want.size(), 10000u);

    // The program answers its alerts from the list and logs them when it ends: the removal's
    // question (Cancel|Settings|REMOVE) gets REMOVE.
    std::vector<std::string> env = {"MIZAR_HOME=" + home.path(), "XDG_RUNTIME_DIR=" + runtime.path(),
                                    "MIZAR_AUDIO_DEVICE=Null", "MIZAR_ALERT_ANSWERS=3"};
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = test::TestBinaryDir() + "/stage/mizar-obsidian", arg = song_path;
    char* argv[] = {program.data(), arg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    struct Ender {
        pid_t pid;
        // A termination request ends the program as Quit does (writing its alert log); one stuck
        // is killed.
        void end() {
            if (pid <= 0) return;
            kill(pid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 200; ++i) {
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    pid = -1;
                    return;
                }
                platform::SleepMilliseconds(50);
            }
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
        }
        ~Ender() { end(); }
    } ender{pid};
    std::string frame;
    for (int i = 0; i < 400 && frame.empty(); ++i) {
        frame = Largest("^Mizar Obsidian$");
        platform::SleepMilliseconds(50);
    }
    ASSERT_FALSE(frame.empty()) << Windows();
    platform::SleepMilliseconds(3000);
    frame = Largest("^Mizar Obsidian$");
    const Geometry f = PositionOf(frame);
    // A menu of the frame's bar opened with the mouse, then the keys: the open popup takes them
    // (no window manager runs to give the frame the focus).
    const auto open_menu = [&](int x) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const std::vector<std::string> before = Visible("");
            Xdo({"mousemove", std::to_string(f.x + x), std::to_string(f.y + 8)});
            Xdo({"click", "1"});
            if (!WaitPopup(before).empty()) {
                platform::SleepMilliseconds(400);
                return true;
            }
            Xdo({"key", "Escape"});
        }
        return false;
    };
    const auto key = [](const std::string& k) {
        Xdo({"key", k});
        platform::SleepMilliseconds(300);
    };
    // Audio > "Audio Window..." (its first item).
    ASSERT_TRUE(open_menu(90)) << Windows();
    key("Down");
    key("Return");
    platform::SleepMilliseconds(1500);
    // The audio window's menus join the bar behind Options: Edit > "Select All", then Audio File >
    // "Optimize File(s)", by their mnemonics.
    ASSERT_TRUE(open_menu(164)) << Windows();
    key("Left");
    key("Left");
    key("a");
    platform::SleepMilliseconds(500);
    ASSERT_TRUE(open_menu(164)) << Windows();
    key("Right");
    key("o");
    // The file shrinks to the region, and the song is saved right after.
    std::vector<int16_t> now;
    for (int i = 0; i < 200 && now.size() != want.size(); ++i) {
        platform::SleepMilliseconds(50);
        now = Samples(take);
    }
    for (int i = 0; i < 100 && std::filesystem::last_write_time(song_path) == written; ++i)
        platform::SleepMilliseconds(50);
    ender.end();
    std::ifstream in(log);
    const std::string alerts((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(now, want) << alerts;
    EXPECT_NE(
        alerts.find("alert: 62000 unused samples to|remove in 1 audio file(s).|Can't UNDO this operation!|"
                    "Additional preservation|is set to 0 ms. [Cancel|Settings|REMOVE]"),
        std::string::npos)
        << alerts;
    EXPECT_NE(std::filesystem::last_write_time(song_path), written) << "saved at once";
}

} // namespace
} // namespace mizar
