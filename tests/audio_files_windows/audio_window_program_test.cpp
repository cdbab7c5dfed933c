// The staged program on a virtual X server with a song whose pool holds a sox-made file, driven
// through the audio window's menus: "Optimize File(s)" on a file with one region in its middle
// (the alert answered REMOVE through the program's answer list; the song saves itself at once and
// the file on disk is what sox's trim of the region gives), and Strip Silence on a region of tone,
// silence and tone (OK adds the two parts, found in the saved song). The parent test runs this
// executable again under xvfb-run. Each wait ends on what it waits for (a popup, a window, a
// changed picture or file); its limit only bounds a failure, generously, as a loaded machine is slow.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "audio/files/audio_quantize.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/file_info.h"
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
#include "testsupport/virtual_screen.h"

extern char** environ;

namespace mizar {
namespace {

namespace afe = audio::files::afe;
namespace arg = audio::files::arg;
using test::WaitUntil;

// The bound of every wait on the program: far beyond what it takes on a loaded machine.
constexpr int kPatience = 60000;

bool Have(const std::string& tool) {
    return test::RunChild({"sh", "-c", "command -v " + tool + " >/dev/null"}).status == 0;
}

// A song with Take.wav (72,000 frames at 48 kHz, made by `sox`) in its pool, region 0 from `start`
// for `length` frames.
bool WriteSong(const std::string& folder, const std::string& path, const std::vector<std::string>& sox,
               int32_t start, int32_t length) {
    if (test::RunChild(sox).status != 0) return false;
    song::ResetSongModel();
    song::file::ResetFileState();
    environment::InstallEnvironmentSongServices();
    audio::files::ResetAudioPool();
    // As the program installs them at its start: the pool's entries and the audio configuration
    // blocks (whose sizes only they know) read and write with the song.
    audio::AudioFileRoutinesInstall();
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
    platform::put_le32(r + arg::kStart, uint32_t(start));
    platform::put_le32(r + arg::kLength, uint32_t(length));
    // Added as another program would: the display order is made when the song is read.
    const bool written = audio::files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true) >= 0 &&
                         song::file::SongFileWrite(s, path) == 0;
    song::SetCurrentSong(nullptr);
    song::FreeSongArena(s);
    return written;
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
std::string WaitPopup(const std::vector<std::string>& before) {
    std::string popup;
    WaitUntil(kPatience / 2, 50, [&] {
        for (const std::string& id : Visible(""))
            if (std::find(before.begin(), before.end(), id) == before.end()) popup = id;
        return !popup.empty();
    });
    return popup;
}

// The last visible window named `name`, waited for; empty when none came.
std::string WaitWindow(const std::string& name) {
    std::string window;
    WaitUntil(kPatience, 50, [&] {
        const std::vector<std::string> ids = Visible(name);
        if (!ids.empty()) window = ids.back();
        return !window.empty();
    });
    return window;
}

// A window's picture as xwd dumps it; empty when it could not be read.
std::string Picture(const std::string& window) {
    const test::ChildResult dump = test::RunChild({"xwd", "-silent", "-id", window});
    return dump.status == 0 ? dump.out : std::string();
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

// The staged program on a song, its alerts answered from `answers` and logged to a file when it
// ends, its frame found; menus of the frame's bar are opened with the mouse and walked with keys
// (the open popup takes them: no window manager runs to give the frame the focus).
class Program {
public:
    Program(const std::string& song, const std::string& log, const std::string& answers) : log_(log) {
        // "frame.png" appears in the screenshot folder when the main loop starts, the song open.
        std::vector<std::string> env = {"MIZAR_HOME=" + home_.path(), "XDG_RUNTIME_DIR=" + runtime_.path(),
                                        "MIZAR_AUDIO_DEVICE=Null", "MIZAR_ALERT_ANSWERS=" + answers,
                                        "MIZAR_SCREENSHOT_DIR=" + shots_.path()};
        for (char** e = environ; *e; ++e)
            env.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = test::TestBinaryDir() + "/stage/mizar-obsidian", arg = song;
        char* argv[] = {program.data(), arg.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The start-up picture bears the program's name too, and is closed just before the main
        // loop writes "frame.png"; the server may still show it for a moment while the frame is
        // not yet mapped. The frame is the one window of that name, the same on two looks, with a
        // size.
        std::string seen;
        if (pid_ <= 0 || !WaitUntil(kPatience, 100, [&] {
                if (!std::filesystem::exists(shots_.file("frame.png"))) return false;
                const std::vector<std::string> ids = Visible("^Mizar Obsidian$");
                const std::string now = ids.size() == 1 ? ids[0] : std::string();
                const bool same = !now.empty() && now == seen;
                seen = now;
                if (!same) return false;
                frame_ = PositionOf(now);
                return frame_.w > 0 && frame_.h > 0;
            })) {
            frame_ = Geometry{};
            why_ = Stuck();
            return;
        }
        frame_id_ = seen;
        // The song's files are read and their overviews made from the idle task: the frame's
        // picture stops changing.
        WaitSettled(Picture(frame_id_));
    }
    ~Program() { End(); }
    bool Started() const { return pid_ > 0 && frame_.w > 0; }
    // Why the frame never came: the windows, the program's log and, while it still runs, where
    // each of its threads stands.
    const std::string& WhyNotStarted() const { return why_; }
    // Waits until the frame's picture differs from `before` (when it is given) and then holds
    // still between two looks; true when it did in time.
    bool WaitSettled(const std::string& before, bool changed = false) {
        std::string last;
        return WaitUntil(kPatience, 250, [&] {
            const std::string now = Picture(frame_id_);
            const bool settled = !now.empty() && now == last && (!changed || now != before);
            last = now;
            return settled;
        });
    }
    // A termination request ends the program as Quit does (writing its alert log); one stuck is
    // killed. The alerts it showed.
    std::string End() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            bool ended = false;
            ended = WaitUntil(kPatience, 50, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
            if (!ended) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
            pid_ = -1;
        }
        std::ifstream in(log_);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // A point of the frame (its own coordinates) clicked; true once the frame's picture shows the
    // change and settles.
    bool Click(int x, int y) {
        const std::string before = Picture(frame_id_);
        Xdo({"mousemove", std::to_string(frame_.x + x), std::to_string(frame_.y + y)});
        Xdo({"click", "1"});
        return WaitSettled(before, true);
    }
    // A double click that opens something in the frame: its picture changes and settles.
    bool DoubleClick(int x, int y) {
        const std::string before = Picture(frame_id_);
        Xdo({"mousemove", std::to_string(frame_.x + x), std::to_string(frame_.y + y)});
        Xdo({"click", "--repeat", "2", "--delay", "80", "1"});
        return WaitSettled(before, true);
    }
    static void Key(const std::string& k) {
        Xdo({"key", k});
        platform::SleepMilliseconds(150);
    }
    // A menu opened at a point and walked with `keys`; true once the popup it opened has closed.
    // A popup shown is not yet sure to hold the keyboard: keys that went nowhere leave it open, and
    // the walk is made again.
    bool Choose(int x, int y, const std::vector<std::string>& keys) { return ClickPopup(x, y, keys, false); }
    // A click (with Ctrl held when `ctrl`) that opens a popup, which `keys` walk.
    bool ClickPopup(int x, int y, const std::vector<std::string>& keys, bool ctrl) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::vector<std::string> before = Visible("");
            Move(x, y);
            if (ctrl) Xdo({"keydown", "ctrl"});
            Xdo({"click", "1"});
            if (ctrl) Xdo({"keyup", "ctrl"});
            const std::string popup = WaitPopup(before);
            if (popup.empty()) {
                if (!ctrl) Xdo({"key", "Escape"});
                continue;
            }
            // Drawn before it is walked.
            std::string last;
            WaitUntil(kPatience / 4, 100, [&] {
                const std::string now = Picture(popup);
                const bool same = !now.empty() && now == last;
                last = now;
                return same;
            });
            for (const std::string& k : keys)
                Key(k);
            const auto gone = [&] {
                const std::vector<std::string> ids = Visible("");
                return std::find(ids.begin(), ids.end(), popup) == ids.end();
            };
            if (WaitUntil(kPatience / 6, 50, gone)) return true;
            for (int i = 0; i < 3 && !gone(); ++i)
                Key("Escape");
        }
        return false;
    }
    bool Choose(int x, const std::vector<std::string>& keys) { return Choose(x, 8, keys); }
    // Audio > "Audio Window..." (its first item): it opens in the frame, whose picture changes.
    bool OpenAudioWindow() {
        const std::string before = Picture(frame_id_);
        return Choose(kAudioMenu, {"Down", "Return"}) && WaitSettled(before, true);
    }
    // A press held at a point of the frame, moved through `path` in steps, and released there.
    void Drag(int x, int y, const std::vector<std::pair<int, int>>& path,
              const std::string& while_held = {}) {
        Move(x, y);
        Xdo({"mousedown", "1"});
        platform::SleepMilliseconds(300);
        for (const auto& [px, py] : path) {
            Move(px, py);
            platform::SleepMilliseconds(60);
        }
        if (!while_held.empty()) while_shot_(while_held);
        Xdo({"mouseup", "1"});
        WaitSettled(std::string());
    }
    void Move(int x, int y) const {
        Xdo({"mousemove", std::to_string(frame_.x + x), std::to_string(frame_.y + y)});
    }
    // A click with Ctrl held opens a popup, which `keys` walk; true once it has closed.
    bool CtrlClickPopup(int x, int y, const std::vector<std::string>& keys) {
        return ClickPopup(x, y, keys, true);
    }
    // The colours (0xRRGGBB) of the frame's picture from (x0, y) to (x1, y); empty when it could not
    // be read.
    std::vector<int64_t> PixelsAt(int x0, int x1, int y) const {
        const test::ChildResult ppm = test::RunChild(
            {"sh", "-c",
             "xwd -silent -id " + frame_id_ + " | xwdtopnm 2>/dev/null | pnmtoplainpnm 2>/dev/null"});
        std::istringstream in(ppm.out);
        std::string magic;
        int w = 0, h = 0, max = 0;
        if (!(in >> magic >> w >> h >> max) || magic != "P3" || x0 < 0 || x1 >= w || y < 0 || y >= h)
            return {};
        std::vector<int64_t> out;
        int r = 0, g = 0, b = 0;
        for (int64_t i = 0; i <= int64_t(y) * w + x1; ++i) {
            if (!(in >> r >> g >> b)) return {};
            if (i >= int64_t(y) * w + x0) out.push_back(int64_t(r) << 16 | g << 8 | b);
        }
        return out;
    }
    int64_t PixelAt(int x, int y) const {
        const std::vector<int64_t> one = PixelsAt(x, x, y);
        return one.empty() ? -1 : one[0];
    }
    const std::string& FrameId() const { return frame_id_; }
    std::function<void(const std::string&)> while_shot_ = [](const std::string&) {};
    // Places of the frame's bar: the audio window's menus join it behind Options.
    static constexpr int kFileMenu = 15, kAudioMenu = 90, kOptionsMenu = 164;

private:
    std::string Stuck() const {
        std::string out = "windows:\n" + Windows();
        std::ifstream in(log_);
        out += "log:\n" + std::string((std::istreambuf_iterator<char>(in)), {});
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0 && Have("gdb"))
            out += "threads:\n" +
                   test::RunChild({"gdb", "-p", std::to_string(pid_), "-batch", "-ex", "thread apply all bt"})
                       .out;
        return out;
    }
    test::TempDir home_, runtime_, shots_;
    std::string log_, why_;
    pid_t pid_ = -1;
    std::string frame_id_;
    Geometry frame_;
};

// A song file read back as the program reads it (with the services its start installs, see
// WriteSong): the regions of its first pool entry, (start, length, anchor) each, or why the
// reader refused it.
struct SavedSong {
    std::string refused;
    std::vector<std::array<int32_t, 3>> regions;
};
SavedSong ReadSavedSong(const std::string& path) {
    SavedSong out;
    song::file::ResetFileState();
    int32_t error = 0;
    song::SongArena* s = song::file::OpenSongFile(path, &error);
    if (!s) {
        out.refused = "cannot read the file, error " + std::to_string(error);
        return out;
    }
    if (song::file::FileState().refusals) {
        out.refused = song::file::FileState().refusal;
        return out;
    }
    for (int32_t id = 0; id < int32_t(audio::files::AudioFileTableSize()); id += 4) {
        uint8_t* entry = audio::files::AudioFileByIdInSong(s, id);
        if (!entry) continue;
        for (int32_t k = 0; k < audio::files::AudioEntryRegionCount(entry); ++k) {
            const uint8_t* r = audio::files::RegionAt(entry, k);
            out.regions.push_back({int32_t(platform::le32(r + arg::kStart)),
                                   int32_t(platform::le32(r + arg::kLength)),
                                   int32_t(platform::le32(r + arg::kAnchor))});
        }
        break;
    }
    return out;
}

constexpr int kStripX = 400;

TEST(AudioWindowProgram, UnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    const test::ChildResult run =
        test::RunSelfOnVirtualScreen("AudioWindowProgramScreen.*", "640x480x24", {"MIZAR_SCREEN_CHECK=1"});
    EXPECT_EQ(run.status, 0) << run.out;
}

TEST(AudioWindowProgramScreen, OptimizeCutsTheFileToItsRegionAndSavesTheSong) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    if (!Have("xdotool") || !Have("sox")) GTEST_SKIP() << "xdotool or sox is missing";
    test::TempDir dir;
    std::string folder = dir.path();
    if (folder.back() != '/') folder += '/';
    const std::string song_path = folder + "Demo.MZG", take = folder + "Take.wav";
    ASSERT_TRUE(WriteSong(folder, song_path,
                          {"sox", "-R", "-r", "48000", "-n", "-c", "1", "-b", "16", take, "synth", "72000s",
                           "sine", "440", "gain", "-3"},
                          50000, 10000));
    const auto written = std::filesystem::last_write_time(song_path);
    ASSERT_EQ(test::RunChild({"sox", take, folder + "Trimmed.wav", "trim", "50000s", "10000s"}).status, 0);
    const std::vector<int16_t> want = Samples(folder + "Trimmed.wav");
    ASSERT_EQ(want.size(), 10000u);
    // The removal's question (Cancel|Settings|REMOVE) gets REMOVE.
    Program p(song_path, folder + "alerts.txt", "3");
    ASSERT_TRUE(p.Started()) << p.WhyNotStarted();
    ASSERT_TRUE(p.OpenAudioWindow()) << Windows();
    // Edit > "Select All", then Audio File > "Optimize File(s)", by their mnemonics.
    ASSERT_TRUE(p.Choose(Program::kOptionsMenu, {"Left", "Left", "a"})) << Windows();
    ASSERT_TRUE(p.Choose(Program::kOptionsMenu, {"Right", "o"})) << Windows();
    // The file shrinks to the region, and the song is saved right after.
    std::vector<int16_t> now;
    WaitUntil(kPatience, 50, [&] { return (now = Samples(take)).size() == want.size(); });
    WaitUntil(kPatience, 50, [&] { return std::filesystem::last_write_time(song_path) != written; });
    const std::string alerts = p.End();
    EXPECT_EQ(now, want) << alerts;
    EXPECT_NE(
        alerts.find("alert: 62000 unused samples to|remove in 1 audio file(s).|Can't UNDO this operation!|"
                    "Additional preservation|is set to 0 ms. [Cancel|Settings|REMOVE]"),
        std::string::npos)
        << alerts;
    EXPECT_NE(std::filesystem::last_write_time(song_path), written) << "saved at once";
    const SavedSong saved = ReadSavedSong(song_path);
    EXPECT_EQ(saved.refused, "");
    EXPECT_EQ(saved.regions, (std::vector<std::array<int32_t, 3>>{{0, 10000, 0}}))
        << "the region moved with its sound";
}

// Half a second of tone, half of silence, half of tone: with the defaults (4 %, 0.1 s of silence,
// 6 ms of pre attack) the parts end 0.1 s into the silence (and on at the next rising crossing)
// and the second starts a pair before its first loud pair, the anchor on the attack.
TEST(AudioWindowProgramScreen, StripSilenceAddsThePartsOfARegion) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    if (!Have("xdotool") || !Have("sox")) GTEST_SKIP() << "xdotool or sox is missing";
    test::TempDir dir;
    std::string folder = dir.path();
    if (folder.back() != '/') folder += '/';
    const std::string song_path = folder + "Demo.MZG", take = folder + "Take.wav";
    const std::string tone = folder + "Tone.wav", silence = folder + "Silence.wav";
    ASSERT_EQ(test::RunChild({"sox", "-R", "-r", "48000", "-n", "-c", "1", "-b", "16", tone, "synth", "0.5",
                              "sine", "440", "gain", "-3"})
                  .status,
              0);
    ASSERT_EQ(
        test::RunChild({"sox", "-R", "-r", "48000", "-n", "-c", "1", "-b", "16", silence, "trim", "0", "0.5"})
            .status,
        0);
    ASSERT_TRUE(WriteSong(folder, song_path, {"sox", tone, silence, tone, take}, 0, 72000));
    ASSERT_EQ(Samples(take).size(), 72000u);
    Program p(song_path, folder + "alerts.txt", "");
    ASSERT_TRUE(p.Started()) << p.WhyNotStarted();
    ASSERT_TRUE(p.OpenAudioWindow()) << Windows();
    // The file's row unfolds its regions; the region's row selects it.
    ASSERT_TRUE(p.Click(57, 127)) << "the file's row unfolds";
    ASSERT_TRUE(p.Click(55, 155)) << "the region's row is selected";
    ASSERT_TRUE(p.Choose(Program::kOptionsMenu, {"s"})) << Windows();
    const std::string window = WaitWindow("^Strip Silence for Take$");
    ASSERT_FALSE(window.empty()) << Windows();
    const Geometry w = PositionOf(window);
    EXPECT_GE(w.w, 500);
    // OK (the window's bottom right), then File > "Save".
    Xdo({"mousemove", std::to_string(w.x + w.w - 50), std::to_string(w.y + w.h - 24)});
    Xdo({"click", "1"});
    EXPECT_TRUE(WaitUntil(kPatience, 50, [] { return Visible("^Strip Silence for Take$").empty(); }))
        << "closed by OK";
    const auto written = std::filesystem::last_write_time(song_path);
    ASSERT_TRUE(p.Choose(Program::kFileMenu, {"s"})) << Windows();
    WaitUntil(kPatience, 50, [&] { return std::filesystem::last_write_time(song_path) != written; });
    const std::string alerts = p.End();
    const SavedSong saved = ReadSavedSong(song_path);
    ASSERT_EQ(saved.refused, "") << alerts;
    const std::vector<std::array<int32_t, 3>>& regions = saved.regions;
    ASSERT_EQ(regions.size(), 3u) << alerts;
    EXPECT_EQ(regions[0], (std::array<int32_t, 3>{0, 72000, 0})) << "the region itself stays";
    EXPECT_EQ(regions[1][0], 0);
    EXPECT_GE(regions[1][1], 24000 + 4800) << "0.1 s of silence ends the part";
    EXPECT_LT(regions[1][1], 24000 + 4800 + 256 + 1024);
    EXPECT_EQ(regions[2][0], 48000 / 256 * 256 - 256) << "a pair of pre attack before the loud pair";
    EXPECT_EQ(regions[2][2], 256);
    EXPECT_EQ(regions[2][0] + regions[2][1], 72000);
}

// The sample editor opened by a double click on the region's strip; its Factory menu's "Sample Rate
// Convert..." opens the processing window on the sample-rate page with the file's rate.
TEST(AudioWindowProgramScreen, TheFactoryMenuOpensTheProcessingWindow) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    if (!Have("xdotool") || !Have("sox")) GTEST_SKIP() << "xdotool or sox is missing";
    test::TempDir dir;
    std::string folder = dir.path();
    if (folder.back() != '/') folder += '/';
    const std::string song_path = folder + "Demo.MZG", take = folder + "Take.wav";
    ASSERT_TRUE(WriteSong(folder, song_path,
                          {"sox", "-R", "-r", "48000", "-n", "-c", "1", "-b", "16", take, "synth", "72000s",
                           "sine", "440", "gain", "-3"},
                          0, 72000));
    Program p(song_path, folder + "alerts.txt", "");
    ASSERT_TRUE(p.Started()) << p.WhyNotStarted();
    ASSERT_TRUE(p.OpenAudioWindow()) << Windows();
    ASSERT_TRUE(p.Click(57, 127)) << "the file's row unfolds its region";
    const char* shots = std::getenv("MIZAR_FACTORY_SHOTS");
    auto shot = [&](const std::string& window, const std::string& name) {
        if (!shots) return;
        test::RunChild({"sh", "-c",
                        test::Cat({"xwd -silent -id ", window, " | xwdtopnm 2>/dev/null | pnmtopng > '",
                                   shots, "/", name, ".png'"})});
    };
    ASSERT_TRUE(p.DoubleClick(kStripX, 155)) << "the editor opens";
    shot(Largest("^Mizar Obsidian$"), "editor");
    // The editor's Factory menu (its own bar, under the editor's title), fourth item.
    ASSERT_TRUE(p.Choose(265, 121, {"Down", "Down", "Down", "Down", "Return"})) << Windows();
    const std::string window = WaitWindow("^Factory$");
    ASSERT_FALSE(window.empty()) << Windows();
    // Its page laid out: the window takes its full size.
    Geometry w;
    WaitUntil(kPatience, 50, [&] { return (w = PositionOf(window)).w >= 600 && w.h >= 220; });
    EXPECT_GE(w.w, 600);
    EXPECT_GE(w.h, 220);
    shot(window, "factory");
    const std::string alerts = p.End();
    EXPECT_EQ(alerts.find("alert:"), std::string::npos) << alerts;
}

// The sample editor's Factory > "Audio Energizer..." and the window's "Process & Paste": the file on
// disk is louder (limited at full scale), and the editor's Edit > Undo gives the original samples
// back.
TEST(AudioWindowProgramScreen, FactoryProcessAndPasteChangesTheFileAndUndoRestoresIt) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    if (!Have("xdotool") || !Have("sox")) GTEST_SKIP() << "xdotool or sox is missing";
    test::TempDir dir;
    std::string folder = dir.path();
    if (folder.back() != '/') folder += '/';
    const std::string song_path = folder + "Demo.MZG", take = folder + "Take.wav";
    ASSERT_TRUE(WriteSong(folder, song_path,
                          {"sox", "-R", "-r", "48000", "-n", "-c", "1", "-b", "16", take, "synth", "72000s",
                           "sine", "440", "gain", "-9"},
                          0, 72000));
    const std::vector<int16_t> before = Samples(take);
    ASSERT_EQ(before.size(), 72000u);
    Program p(song_path, folder + "alerts.txt", "2,2,2,2");
    ASSERT_TRUE(p.Started()) << p.WhyNotStarted();
    ASSERT_TRUE(p.OpenAudioWindow()) << Windows();
    ASSERT_TRUE(p.Click(57, 127)) << "the file's row unfolds its region";
    const char* shots = std::getenv("MIZAR_FACTORY_SHOTS");
    auto shot = [&](const std::string& window, const std::string& name) {
        if (!shots) return;
        test::RunChild({"sh", "-c",
                        test::Cat({"xwd -silent -id ", window, " | xwdtopnm 2>/dev/null | pnmtopng > '",
                                   shots, "/", name, ".png'"})});
    };
    ASSERT_TRUE(p.DoubleClick(kStripX, 155)) << "the editor opens";
    shot(Largest("^Mizar Obsidian$"), "before");
    ASSERT_TRUE(p.Choose(265, 121, {"Down", "Down", "Down", "Return"})) << Windows();
    const std::string window = WaitWindow("^Factory$");
    ASSERT_FALSE(window.empty()) << Windows();
    Geometry w;
    WaitUntil(kPatience, 50, [&] { return (w = PositionOf(window)).w >= 600; });
    shot(window, "energize");
    // "Process & Paste" stands at the right end of the window's first row.
    Xdo({"mousemove", std::to_string(w.x + w.w - 50), std::to_string(w.y + 14)});
    Xdo({"click", "1"});
    std::vector<int16_t> after;
    WaitUntil(kPatience, 100, [&] { return (after = Samples(take)) != before; });
    shot(Largest("^Mizar Obsidian$"), "processed");
    ASSERT_EQ(after.size(), before.size());
    int peak_before = 0, peak_after = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        peak_before = std::max(peak_before, std::abs(int(before[i])));
        peak_after = std::max(peak_after, std::abs(int(after[i])));
    }
    EXPECT_NEAR(peak_after, peak_before * 3 / 2, 2) << "Factor 50 %";
    // The Factory window moves off the editor's menu bar; then the editor's Edit menu (second title of its
    // bar), its first item.
    Xdo({"windowmove", window, "700", "760"});
    WaitUntil(kPatience, 50, [&] { return PositionOf(window).x == 700; });
    ASSERT_TRUE(p.Choose(155, 121, {"Down", "Return"})) << Windows();
    std::vector<int16_t> undone;
    WaitUntil(kPatience, 100, [&] { return (undone = Samples(take)) == before; });
    shot(Largest("^Mizar Obsidian$"), "undone");
    EXPECT_EQ(undone, before);
    const std::string alerts = p.End();
    EXPECT_EQ(alerts.find("Not enough"), std::string::npos) << alerts;
}

// The sample editor's Factory > "Quantize Engine..." on two clicks 30 and 55 ms off the sixteenths: the
// "Quantize for" dialog's Process moves the clicks onto the sixteenth grid in the file, its length
// kept; Cancel ends the quantize and Edit > Undo gives the original samples back.
TEST(AudioWindowProgramScreen, QuantizeEngineMovesTheClicksOntoTheGridAndUndoRestoresThem) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    if (!Have("xdotool") || !Have("sox")) GTEST_SKIP() << "xdotool or sox is missing";
    test::TempDir dir;
    std::string folder = dir.path();
    if (folder.back() != '/') folder += '/';
    const std::string song_path = folder + "Clicks.MZG", take = folder + "Take.wav";
    ASSERT_TRUE(
        WriteSong(folder, song_path,
                  {"sox",   "-R",    "-r",     "48000", "-n",   "-c",   "1",    "-b",    "16",    take,
                   "synth", "0.005", "sine",   "2000",  "fade", "t",    "0",    "0.005", "0.005", "pad",
                   "0",     "0.395", "repeat", "1",     "pad",  "0.78", "trim", "0",     "72000s"},
                  0, 72000));
    const std::vector<int16_t> before = Samples(take);
    ASSERT_EQ(before.size(), 72000u);
    auto onsets = [](const std::vector<int16_t>& x) {
        std::vector<audio::files::TransientRecord> t(16);
        const audio::files::QuantizePreset drums_mid = audio::files::QuantizePresetAt(1);
        const int32_t n =
            audio::files::AudioFindTransients(x.data(), int32_t(x.size()), t.data(), 16, &drums_mid);
        std::vector<int32_t> at;
        for (int32_t i = 0; i < n; ++i)
            at.push_back(t[size_t(i)].position);
        return at;
    };
    // How far a frame lies from the sixteenth grid of 120 BPM, at the better of the two rates the
    // song may run at (the clicks lie 30 ms and more off it at both).
    auto off_grid = [](int32_t frame) {
        double best = 1;
        for (double rate : {44100.0, 48000.0}) {
            const double t = frame / rate;
            best = std::min(best, std::abs(t - std::round(t / 0.125) * 0.125));
        }
        return best;
    };
    const std::vector<int32_t> late = onsets(before);
    ASSERT_EQ(late.size(), 2u);
    for (int32_t f : late)
        EXPECT_GT(off_grid(f), 0.025) << f;
    Program p(song_path, folder + "alerts.txt", "2,2,2,2");
    ASSERT_TRUE(p.Started()) << p.WhyNotStarted();
    ASSERT_TRUE(p.OpenAudioWindow()) << Windows();
    p.Click(57, 127);
    p.DoubleClick(kStripX, 155);
    // The editor's Factory menu: the five processings, a separator, then the three quantize items.
    ASSERT_TRUE(
        p.Choose(265, 121, {"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"}))
        << Windows();
    const std::string dialog = WaitWindow("^Quantize for Take.wav$");
    ASSERT_FALSE(dialog.empty()) << Windows();
    // Laid out and drawn before its buttons are pressed.
    std::string last;
    WaitUntil(kPatience, 100, [&] {
        const std::string now = Picture(dialog);
        const bool same = !now.empty() && now == last;
        last = now;
        return same;
    });
    const Geometry w = PositionOf(dialog);
    // The buttons as laid out on the dialog's 341 x 181, which its font's units may scale.
    auto press = [&](int x, int y) {
        Xdo({"mousemove", std::to_string(w.x + x * w.w / 341), std::to_string(w.y + y * w.h / 181)});
        Xdo({"click", "1"});
    };
    if (const char* shots = std::getenv("MIZAR_FACTORY_SHOTS"))
        test::RunChild({"sh", "-c",
                        test::Cat({"xwd -silent -id ", dialog, " | xwdtopnm 2>/dev/null | pnmtopng > '",
                                   shots, "/quantize.png'"})});
    EXPECT_EQ(Samples(take), before) << "nothing processed before Process";
    press(291, 133); // Process, one click
    std::vector<int16_t> after;
    WaitUntil(kPatience, 100, [&] { return (after = Samples(take)) != before; });
    ASSERT_EQ(after.size(), before.size());
    const std::vector<int32_t> moved = onsets(after);
    ASSERT_EQ(moved.size(), 2u);
    for (int32_t f : moved)
        EXPECT_LT(off_grid(f), 0.003) << f;
    press(291, 161); // Cancel
    auto shot = [&](const std::string& name) {
        if (const char* shots = std::getenv("MIZAR_FACTORY_SHOTS"))
            test::RunChild(
                {"sh", "-c",
                 test::Cat({"xwd -silent -id ", Largest("^Mizar Obsidian$"),
                            " | xwdtopnm 2>/dev/null | pnmtopng > '", shots, "/", name, ".png'"})});
    };
    shot("quantized");
    EXPECT_TRUE(WaitUntil(kPatience, 50, [] { return Visible("^Quantize for Take.wav$").empty(); }))
        << Windows();
    ASSERT_TRUE(p.Choose(155, 121, {"Down", "Return"})) << Windows();
    std::vector<int16_t> undone;
    WaitUntil(kPatience, 100, [&] { return (undone = Samples(take)) == before; });
    EXPECT_EQ(undone, before) << (undone == after ? "not undone" : "undone to something else") << " "
                              << undone.size();
    const std::string alerts = p.End();
    EXPECT_EQ(alerts.find("Not enough"), std::string::npos) << alerts;
    EXPECT_EQ(alerts.find("Undo to previous"), std::string::npos) << alerts;
}

} // namespace
} // namespace mizar

namespace mizar {
namespace {

// Pictures of the steps, in a folder of one's choice.
void Shot(const std::string& window, const std::string& name) {
    if (const char* shots = std::getenv("MIZAR_AUDIOWIN_SHOTS"))
        test::RunChild({"sh", "-c",
                        test::Cat({"xwd -silent -id ", window, " | xwdtopnm 2>/dev/null | pnmtopng > '",
                                   shots, "/", name, ".png'"})});
}

// The window byte of a saved song and the selection of its first file and that file's first region.
struct SavedView {
    std::string refused;
    int shading = -1, file_selection = -1, region_state = -1;
};
SavedView ReadSavedView(const std::string& path) {
    SavedView out;
    song::file::ResetFileState();
    int32_t error = 0;
    song::SongArena* s = song::file::OpenSongFile(path, &error);
    if (!s) {
        out.refused = "cannot read the file, error " + std::to_string(error);
        return out;
    }
    song::SetCurrentSong(s);
    out.shading = audio::files::AudioWindowSongByte(audio::files::awin::kShading);
    for (int32_t id = 0; id < int32_t(audio::files::AudioFileTableSize()); id += 4)
        if (uint8_t* entry = audio::files::AudioFileByIdInSong(s, id)) {
            out.file_selection = int8_t(entry[afe::kSelection]);
            out.region_state = int8_t(audio::files::RegionAt(entry, 0)[arg::kState]);
            break;
        }
    return out;
}

// The audio window of the staged program, used with the mouse: the divider dragged (the strips
// move with it), Ctrl on the strip's dimmed part chooses "None" from the shading popup, a rubber
// band from the empty list selects the file and its region (both saved with the song), and the
// region dragged by its name into the arrange shows its outline there and scrolls the arrange at
// its bottom edge.
// On a screen of its own size: the frame then opens at 682 x 512, its arrange wider than the frame.
TEST(AudioWindowMouse, UnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    const test::ChildResult run =
        test::RunSelfOnVirtualScreen("AudioWindowMouseScreen.*", "1024x768x24", {"MIZAR_SCREEN_CHECK=1"});
    EXPECT_EQ(run.status, 0) << run.out;
}

TEST(AudioWindowMouseScreen, DividerShadingRubberBandAndARegionDraggedIntoTheArrange) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    if (!Have("xdotool") || !Have("sox") || !Have("pnmtoplainpnm"))
        GTEST_SKIP() << "xdotool, sox or netpbm missing";
    test::TempDir dir;
    std::string folder = dir.path();
    if (folder.back() != '/') folder += '/';
    const std::string song_path = folder + "Demo.MZG", take = folder + "Take.wav";
    ASSERT_TRUE(WriteSong(folder, song_path,
                          {"sox", "-R", "-r", "48000", "-n", "-c", "1", "-b", "16", take, "synth", "72000s",
                           "sine", "440", "gain", "-3"},
                          20000, 30000));
    // Alerts (a drop on a track that plays no audio) take their first answer.
    Program p(song_path, folder + "alerts.txt", "1,1,1,1");
    ASSERT_TRUE(p.Started()) << p.WhyNotStarted();
    ASSERT_TRUE(p.OpenAudioWindow()) << Windows();
    ASSERT_TRUE(p.Click(57, 127)) << "the file's row unfolds its region";
    Shot(p.FrameId(), "1-unfolded");
    // The audio window's client area starts at (54, 102) of the frame: the divider at x 207.
    constexpr int kLeft = 54, kDivider = kLeft + 153;
    constexpr int64_t kGrey = 0x808080;
    ASSERT_EQ(p.PixelAt(kDivider, 300), kGrey) << "the divider at 153";
    p.Drag(kDivider + 1, 300, {{kDivider + 20, 300}, {kDivider + 50, 300}, {kDivider + 61, 300}});
    Shot(p.FrameId(), "2-divider");
    EXPECT_EQ(p.PixelAt(kDivider + 60, 300), kGrey) << "the divider followed the mouse";
    EXPECT_NE(p.PixelAt(kDivider, 300), kGrey);

    // The shading popup on the strip left of the region; "None" is its third item.
    const std::string before_popup = Picture(p.FrameId());
    ASSERT_TRUE(p.CtrlClickPopup(kDivider + 60 + 20, 152, {"Down", "Down", "Down", "Return"})) << Windows();
    p.WaitSettled(before_popup, true);
    Shot(p.FrameId(), "3-shading-none");

    // A band from the empty list up over the file's and the region's rows.
    p.while_shot_ = [&](const std::string& name) { Shot(p.FrameId(), name); };
    p.Drag(400, 300, {{380, 250}, {350, 180}, {340, 125}}, "4-band-held");
    Shot(p.FrameId(), "4-band");
    ASSERT_TRUE(p.Choose(Program::kFileMenu, {"s"})) << Windows();
    SavedView saved;
    WaitUntil(kPatience, 100, [&] {
        saved = ReadSavedView(song_path);
        return saved.refused.empty() && saved.shading >= 0 && (saved.shading & 3) == 2;
    });
    EXPECT_EQ(saved.refused, "");
    EXPECT_EQ(saved.shading & 3, 2) << "None, chosen from the popup";
    EXPECT_EQ(saved.file_selection, 1) << "the band took in the file";
    EXPECT_EQ(saved.region_state, 1) << "and its region";

    // The region dragged by its name out of the window down to the arrange's bottom edge: the
    // outline shows on the track under the mouse and the arrange scrolls.
    // The arrange's ruler right of the audio window, before and after.
    const std::vector<int64_t> ruler = p.PixelsAt(612, 680, 92);
    ASSERT_FALSE(ruler.empty());
    std::vector<std::pair<int, int>> path = {{kLeft + 80, 200}, {150, 380}, {620, 300}, {640, 430}};
    path.insert(path.end(), 25, {755, 300});
    path.insert(path.end(), 3, {640, 440});
    p.Drag(kLeft + 60, 155, path, "5-dragging");
    Shot(p.FrameId(), "6-dropped");
    EXPECT_NE(p.PixelsAt(612, 680, 92), ruler) << "the arrange scrolled on to later bars";
    const std::string alerts = p.End();
    EXPECT_NE(alerts.find("alert: Please select an Audio Track in an Arrange Window. [Cancel]"),
              std::string::npos)
        << "dropped on the track under the mouse, which plays no audio: " << alerts;
}

} // namespace
} // namespace mizar
