// The staged program on a virtual X server, on the "Wave File" device: a tone imported onto the
// new song's audio track and saved; the saved song given volume automation on that track (bar 1
// at 0 dB, bar 3 down, bar 4 up again) and opened again; Play sounds the tone at the levels the
// automation sets, each change where its node lies, also while a modal dialog holds the GUI's
// idle pass for the whole ride. Likewise a low-pass filter put into the
// track's first insert slot from the track mixer, its cut-off automated. The parent test runs this
// executable again under a virtual X server of its own with only these tests selected.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/song_conversion_links.h"
#include "audio/files/file_info.h"
#include "audio/files/pool_entry.h"
#include "audio/mixer/automation_channels.h"
#include "editors/automation_folder.h"
#include "editors/automation_lane.h"
#include "editors/automation_lane_edit.h"
#include "environment/automation.h"
#include "environment/env_objects.h"
#include "platform/audio/audio_device.h"
#include "program_child.h"
#include "program_screen.h"
#include "song/events.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "testsupport/testsupport.h"
#include "testsupport/virtual_screen.h"

namespace {

using mizar::test::RunChild;
using mizar::test::WaitUntil;

constexpr int kStripAutoPatience = 60000;

std::string StripAutoRead(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

using StripAutoRect = mizar::test::WindowRect;
using mizar::test::Click;
using mizar::test::Keys;
using mizar::test::VisibleWindows;
using mizar::test::WindowGeometry;

// The root-mean-square level of `v` over [from, from + n).
double StripAutoLevel(const std::vector<float>& v, size_t from, size_t n) {
    double sum = 0;
    for (size_t i = from; i < from + n && i < v.size(); ++i)
        sum += double(v[i]) * v[i];
    return std::sqrt(sum / double(n));
}

class StripAutomationScreen : public mizar::test::ProgramScreen {
protected:
    using Env = std::vector<std::pair<std::string, std::string>>;

    void Start(const std::string& file, const std::string& wave) {
        err_ = dir_.file("err.txt");
        std::filesystem::remove(shots_.file("frame.png"));
        pid_ = fork();
        if (pid_ == 0) {
            setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
            setenv("MIZAR_HOME", home_.path().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("MIZAR_AUDIO_DEVICE", "Wave File", 1);
            setenv("MIZAR_WAVE_OUTPUT", wave.c_str(), 1);
            setenv("MIZAR_ALERT_ANSWERS", "1,1,1,1", 1);
            setenv("MIZAR_QUIT_AFTER_MS", "600000", 1);
            setenv("MIZAR_SCREENSHOT_DIR", shots_.path().c_str(), 1);
            if (FILE* err = std::fopen(err_.c_str(), "a")) dup2(fileno(err), 2);
            const std::string program = mizar::test::TestBinaryDir() + "/stage/mizar-obsidian";
            if (file.empty())
                execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            else
                execl(program.c_str(), program.c_str(), file.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // The first visible window whose name matches, waited for: one seen a moment ago can be
    // between an unmap and a map, and indexing the empty list that then comes back crashed the
    // child under load. An empty name (and a failure) when none shows.
    std::string Window(const std::string& pattern) {
        std::vector<std::string> found;
        WaitUntil(kStripAutoPatience, 100, [&] { return !(found = VisibleWindows(pattern)).empty(); });
        if (found.empty()) {
            ADD_FAILURE() << "no window " << pattern << "\n" << StripAutoRead(err_);
            return "";
        }
        return found[0];
    }
    // The main loop runs with the file open, the start-up picture gone, and the frame focused.
    void Ready() {
        ASSERT_TRUE(mizar::test::WaitProgramRunning(runtime_.path())) << StripAutoRead(err_);
        ASSERT_TRUE(WaitUntil(kStripAutoPatience, 100, [&] {
            return std::filesystem::exists(shots_.file("frame.png")) &&
                   VisibleWindows("^Mizar Obsidian$").size() == 1;
        })) << StripAutoRead(err_);
        frame_ = WindowGeometry(Window("^Mizar Obsidian$"));
        RunChild({"xdotool", "windowfocus", "--sync", Window("^Mizar Obsidian$")});
    }
    // A click on the frame's first menu title; true once a popup more is visible.
    bool OpenFirstMenu() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const size_t before = VisibleWindows("").size();
            Click(frame_.x + 20, frame_.y + 8);
            if (WaitUntil(kStripAutoPatience / 2, 100, [&] { return VisibleWindows("").size() > before; }))
                return true;
            Keys({"Escape"});
        }
        return false;
    }
    // Audio > " Import Audio File..." (the thirteenth item of the frame's third menu) onto the
    // current track at bar 2, the file typed into the selector, added and taken with Done: the file
    // lands at the song position, which Forward (End) takes to bar 2 first and Rewind (Home) back.
    void Import(const std::string& path) {
        RunChild({"xdotool", "windowfocus", "--sync", Window("^Mizar Obsidian$")});
        Keys({"End"});
        bool asked = false;
        for (int attempt = 0; attempt < 2 && !asked; ++attempt) {
            if (!OpenFirstMenu()) continue;
            std::vector<std::string> keys = {"Right", "Right"};
            keys.insert(keys.end(), 12, "Down");
            keys.push_back("Return");
            Keys(keys);
            asked = WaitUntil(kStripAutoPatience, 100,
                              [&] { return !VisibleWindows("^Select Audio Files$").empty(); });
            if (!asked) Keys({"Escape", "Escape"});
        }
        ASSERT_TRUE(asked) << StripAutoRead(err_);
        mizar::platform::SleepMilliseconds(500);
        const StripAutoRect selector = WindowGeometry(Window("^Select Audio Files$"));
        Click(selector.x + 248, selector.y + 276); // File name
        RunChild({"xdotool", "type", "--delay", "20", path});
        Keys({"Return"}); // into the list
        mizar::platform::SleepMilliseconds(500);
        Click(selector.x + 671, selector.y + 286); // Done
        ASSERT_TRUE(WaitUntil(kStripAutoPatience, 100,
                              [&] { return VisibleWindows("^Select Audio Files$").empty(); }));
        RunChild({"xdotool", "windowfocus", "--sync", Window("^Mizar Obsidian$")});
        Keys({"Home"});
    }
    // A window that was not among `before` shows; its id, else empty.
    std::string NewWindow(const std::vector<std::string>& before) {
        std::string id;
        WaitUntil(kStripAutoPatience / 2, 100, [&] {
            for (const std::string& w : VisibleWindows(""))
                if (std::find(before.begin(), before.end(), w) == before.end()) id = w;
            return !id.empty();
        });
        return id;
    }
    // In the track mixer, the first track's first insert slot takes the "Low Pass Filter" from
    // its menu's "Mono" list (the first column's 29th row); its window opens named for it. Then
    // back to the arrange.
    void InsertLowPass() {
        RunChild({"xdotool", "windowfocus", "--sync", Window("^Mizar Obsidian")});
        Keys({"ctrl+m"});
        mizar::platform::SleepMilliseconds(1000);
        Keys({"backslash"}); // the mixer fills the frame, which names it
        ASSERT_TRUE(WaitUntil(kStripAutoPatience, 100, [&] {
            return !VisibleWindows("^Mizar Obsidian - .*Mixer").empty();
        })) << StripAutoRead(err_);
        mizar::platform::SleepMilliseconds(500);
        std::vector<std::string> before = VisibleWindows("");
        Click(frame_.x + 90, frame_.y + 87);
        const std::string slots = NewWindow(before);
        ASSERT_FALSE(slots.empty()) << "the insert slot's menu opens";
        const StripAutoRect s = WindowGeometry(slots);
        before = VisibleWindows("");
        RunChild({"xdotool", "mousemove", std::to_string(s.x + 40), std::to_string(s.y + 34)});
        const std::string mono = NewWindow(before);
        ASSERT_FALSE(mono.empty()) << "its Mono list opens";
        const StripAutoRect m = WindowGeometry(mono);
        Click(m.x + 70, m.y + 11 + 22 * 28);
        ASSERT_TRUE(WaitUntil(kStripAutoPatience, 100, [&] { return !VisibleWindows("LoPass$").empty(); }))
            << "the filter's window opens";
        // Aside, off the frame's menu bar.
        RunChild({"xdotool", "windowmove", Window("LoPass$"), "1120", "500"});
        RunChild({"xdotool", "windowfocus", "--sync", Window("^Mizar Obsidian")});
        Keys({"ctrl+F4"});
        ASSERT_TRUE(WaitUntil(kStripAutoPatience, 100,
                              [&] { return VisibleWindows("^Mizar Obsidian - .*Mixer").empty(); }));
        mizar::platform::SleepMilliseconds(500);
    }
    // Ctrl+Alt+S, the path typed into the selector; the program ends once the file is there.
    // `song` started again and played on the "Wave File" device for nine seconds from when the
    // device began writing, then stopped and ended: its output in `w`.
    // `during` runs once the device writes; the play lasts `play_ms` from then.
    void PlayTheSong(const std::string& song, mizar::platform::WaveData* w, int play_ms = 9000,
                     const std::function<void(const std::string& wave)>& during = nullptr) {
        const std::string wave = dir_.file("play.wav");
        Start(song, wave);
        Ready();
        if (HasFatalFailure()) return;
        Keys({"space"});
        // The device writes in real time once the play runs: the tone's end is 7 s of song away.
        ASSERT_TRUE(WaitUntil(kStripAutoPatience, 50, [&] {
            std::error_code e;
            return std::filesystem::file_size(wave, e) > 65536 && !e;
        })) << StripAutoRead(err_);
        const auto began = std::chrono::steady_clock::now();
        if (during) during(wave);
        if (HasFatalFailure()) return;
        std::this_thread::sleep_until(began + std::chrono::milliseconds(play_ms));
        Keys({"space"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        End();
        if (HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(mizar::platform::WaveFileRead(wave, w, &error)) << error;
        ASSERT_FALSE(w->samples.empty());
    }
    void SaveAndEnd(const std::string& song) {
        RunChild({"xdotool", "windowfocus", "--sync", Window("^Mizar Obsidian")});
        Keys({"ctrl+alt+s"});
        ASSERT_TRUE(WaitUntil(kStripAutoPatience, 100, [&] {
            return !VisibleWindows("^Save Document as:$").empty();
        })) << StripAutoRead(err_);
        mizar::platform::SleepMilliseconds(500);
        const StripAutoRect selector = WindowGeometry(Window("^Save Document as:$"));
        Click(selector.x + 200, selector.y + 276); // File name
        Keys({"ctrl+a"});
        RunChild({"xdotool", "type", "--delay", "20", song});
        Keys({"Return"});
        ASSERT_TRUE(WaitUntil(kStripAutoPatience, 100, [&] { return std::filesystem::exists(song); }))
            << StripAutoRead(err_);
        mizar::platform::SleepMilliseconds(500);
        End();
    }
    void End() {
        kill(pid_, SIGTERM);
        ASSERT_EQ(mizar::test::WaitProgramExit(pid_, kStripAutoPatience), 0) << StripAutoRead(err_);
    }

    std::string err_;
    StripAutoRect frame_;
};

// Automation of one parameter (the lane's) on every audio track channel the saved song uses, read
// as the program reads it: the nodes (bar, value) into each object's automation sequence, its
// mode Read. Answers the number of objects automated.
int WriteAutomation(const std::string& path, const mizar::editors::AutomationLane& lane,
                    const std::vector<std::pair<int, int>>& nodes) {
    using namespace mizar;
    song::ResetSongModel();
    song::file::ResetFileState();
    environment::InstallEnvironmentSongServices();
    app::InstallSongConversionLinks();
    audio::files::ResetAudioPool();
    audio::AudioFileRoutinesInstall();
    environment::AutomationKeys().audio_channel = audio::config::AutomationAudioChannel;
    int32_t error = 0;
    song::SongArena* s = song::file::OpenSongFile(path, &error);
    if (!s) return -1;
    constexpr int32_t kBar = 4 * (960 << 8);
    int automated = 0;
    // Objects are numbered by their slot's byte offset in the environment table.
    const uint32_t table = song::TableByteSize(song::kTableEnvironment);
    for (int32_t n = 4; uint32_t(n) < table; n += 4) {
        const song::Addr a = environment::EnvObjectSlotState(n) == 0 ? song::EnvObjectByNumber(n) : 0;
        if (!a || a == song::NullObject(s) ||
            s->ptr(a)[environment::envobj::kType] != environment::kEnvTypeAudio)
            continue;
        int kind = -1, index = -1;
        if (!audio::config::AutomationAudioChannel(s, n, s->ptr(a), &kind, &index) || kind != 0) continue;
        const int32_t sequence = editors::AutomationCreateTrack(n, false);
        if (sequence <= 0) continue;
        for (const auto& [bar, value] : nodes)
            if (!editors::AutomationInsertNode(sequence, lane, song::ev::kBar1 + (bar - 1) * kBar, value,
                                               false))
                return -1;
        s->ptr(song::EnvObjectByNumber(n))[environment::kAutomationModeByte] = environment::kAutomationRead;
        ++automated;
    }
    const int32_t written = song::file::SongFileWrite(s, path);
    environment::AutomationKeys().audio_channel = nullptr;
    song::ResetSongModel();
    return written == 0 ? automated : -1;
}

// The tone of `seconds` from bar 2 at 0 dB, a low level from `down` seconds into it, 0 dB again
// from `up` seconds: each change where its node lies. With `held_before`, the frame where the idle
// pass was held lies before the fall.
void ExpectTheRide(const mizar::platform::WaveData& w, int seconds, int down_at, int up_at,
                   size_t held_before = 0) {
    const std::vector<float>& v = w.samples[0];
    const size_t rate = size_t(w.rate);
    size_t onset = 0;
    while (onset < v.size() && std::fabs(v[onset]) < 1e-3f)
        ++onset;
    ASSERT_LT(onset + size_t(seconds) * rate, v.size()) << "the tone sounds to its end";
    EXPECT_NEAR(double(onset), 2.0 * double(rate), 0.15 * double(rate)) << "at bar 2";
    if (held_before != 0) {
        ASSERT_LT(held_before, onset + size_t(down_at) * rate) << "held before the fall";
    }
    // Levels over 100 ms windows: the first at 0 dB, the automation's low level from `down` s into
    // the tone, 0 dB again from `up` s.
    const size_t window = rate / 10;
    const double full = StripAutoLevel(v, onset + rate / 2, rate);
    ASSERT_GT(full, 0.1);
    auto first_below = [&](size_t from, double level) {
        for (size_t at = from; at + window <= v.size(); at += window / 4)
            if (StripAutoLevel(v, at, window) < level) return at;
        return v.size();
    };
    auto first_above = [&](size_t from, double level) {
        for (size_t at = from; at + window <= v.size(); at += window / 4)
            if (StripAutoLevel(v, at, window) > level) return at;
        return v.size();
    };
    const size_t down = first_below(onset + rate, full / 2);
    EXPECT_NEAR(double(down), double(onset + size_t(down_at) * rate), 0.25 * double(rate))
        << "the level falls at its node";
    const double low = StripAutoLevel(v, onset + size_t(down_at) * rate + rate / 2, rate);
    EXPECT_LT(low, full / 3) << "the low level holds";
    EXPECT_GT(low, full / 1000) << "the tone still sounds";
    const size_t up = first_above(onset + size_t(down_at) * rate + rate / 2, full * 3 / 4);
    EXPECT_NEAR(double(up), double(onset + size_t(up_at) * rate), 0.25 * double(rate))
        << "the level rises at its node";
    EXPECT_NEAR(StripAutoLevel(v, onset + size_t(up_at) * rate + rate / 4, rate / 2), full, full / 10)
        << "0 dB again";
}

} // namespace

TEST(StripAutomationScreenRun, UnderAVirtualScreen) {
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "sox"})
        if (RunChild({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"}).status != 0)
            GTEST_SKIP() << tool << " is not installed";
    const mizar::test::ChildResult run = mizar::test::RunSelfOnVirtualScreen(
        "StripAutomationScreen.*", "1600x1000x24", {"MIZAR_SCREEN_CHECK=1"});
    EXPECT_EQ(run.status, 0) << run.out;
}

// The tone lies from bar 2 to bar 5 (2 s to 7 s at 120 beats a minute); the automation holds
// 0 dB, then from bar 3 (4 s) a low level, from bar 4 (6 s) 0 dB again. The driver's mix follows
// the played-back nodes, not only the strip's record.
TEST_F(StripAutomationScreen, PlayedVolumeAutomationChangesTheTracksLevelWhereItsNodesLie) {
    const std::string tone = dir_.file("tone.wav"), song = dir_.file("Ride.MZG");
    ASSERT_EQ(RunChild({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", tone, "synth", "5", "sine", "440",
                        "vol", "0.5"})
                  .status,
              0);
    Start("", dir_.file("first.wav"));
    Ready();
    if (HasFatalFailure()) return;
    Import(tone);
    if (HasFatalFailure()) return;
    SaveAndEnd(song);
    if (HasFatalFailure()) return;

    ASSERT_GE(WriteAutomation(song, {0xB0, 0, 0, 7}, {{1, 90}, {3, 40}, {4, 90}}), 1);

    mizar::platform::WaveData w;
    PlayTheSong(song, &w);
    if (HasFatalFailure()) return;
    ExpectTheRide(w, 5, 2, 4);
}

// The same ride later in a longer tone (bar 4 down, bar 5 up), heard while a modal dialog (the
// Save selector) is held open from before bar 4 to past bar 5: the GUI's idle pass does not run
// meanwhile, and the level still follows the nodes, each change where its node lies.
TEST_F(StripAutomationScreen, PlayedVolumeAutomationIsHeardWhileTheIdlePassIsHeld) {
    const std::string tone = dir_.file("tone.wav"), song = dir_.file("Held.MZG");
    ASSERT_EQ(RunChild({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", tone, "synth", "7", "sine", "440",
                        "vol", "0.5"})
                  .status,
              0);
    Start("", dir_.file("first.wav"));
    Ready();
    if (HasFatalFailure()) return;
    Import(tone);
    if (HasFatalFailure()) return;
    SaveAndEnd(song);
    if (HasFatalFailure()) return;

    ASSERT_GE(WriteAutomation(song, {0xB0, 0, 0, 7}, {{1, 90}, {4, 40}, {5, 90}}), 1);

    uintmax_t held_at = 0; // the wave file's size once the dialog shows
    mizar::platform::WaveData w;
    PlayTheSong(song, &w, 11000, [&](const std::string& wave) {
        Keys({"ctrl+alt+s"});
        ASSERT_TRUE(WaitUntil(kStripAutoPatience, 50, [&] {
            return !VisibleWindows("^Save Document as:$").empty();
        })) << StripAutoRead(err_);
        std::error_code e;
        held_at = std::filesystem::file_size(wave, e);
        // Held open until the play stops, then cancelled.
        std::this_thread::sleep_for(std::chrono::milliseconds(9000));
        ASSERT_FALSE(VisibleWindows("^Save Document as:$").empty()) << "the dialog is still open";
        Keys({"Escape"});
        WaitUntil(kStripAutoPatience, 100, [&] { return VisibleWindows("^Save Document as:$").empty(); });
    });
    if (HasFatalFailure()) return;
    // The frames written when the dialog showed (16-bit or float frames of the device's channels).
    const size_t frames = w.samples[0].size();
    std::error_code e;
    const uintmax_t size = std::filesystem::file_size(dir_.file("play.wav"), e);
    ASSERT_GT(size, 0u);
    const size_t held_frame = size_t(double(held_at) / double(size) * double(frames));
    ExpectTheRide(w, 7, 4, 6, held_frame);
}

namespace {

// The amplitude of `frequency` in `v` over [from, from + n) (Goertzel).
double StripAutoTone(const std::vector<float>& v, size_t from, size_t n, double frequency, double rate) {
    const double w = 2.0 * M_PI * frequency / rate, c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + n && i < v.size(); ++i) {
        const double s0 = double(v[i]) + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / double(n);
}

} // namespace

// A 300 Hz and a 6 kHz tone through the "Low Pass Filter" in the track's first insert slot, its
// cut-off automated (bar 1 at 20 kHz, bar 3 at about 200 Hz, bar 4 at 20 kHz again): the 6 kHz
// tone sounds, all but vanishes from bar 3, and is back from bar 4, while the 300 Hz tone sounds
// throughout. The filter follows the played-back plug-in parameter, not only the strip's record.
TEST_F(StripAutomationScreen, PlayedCutoffAutomationChangesTheFiltersSpectrumWhereItsNodesLie) {
    const std::string low = dir_.file("low.wav"), high = dir_.file("high.wav"), tone = dir_.file("tones.wav"),
                      song = dir_.file("Filter.MZG");
    for (const auto& [path, hz] : {std::pair{low, "300"}, std::pair{high, "6000"}})
        ASSERT_EQ(RunChild({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "5", "sine", hz,
                            "vol", "0.25"})
                      .status,
                  0);
    ASSERT_EQ(RunChild({"sox", "-m", low, high, tone}).status, 0);
    Start("", dir_.file("first.wav"));
    Ready();
    if (HasFatalFailure()) return;
    InsertLowPass();
    if (HasFatalFailure()) return;
    Import(tone);
    if (HasFatalFailure()) return;
    SaveAndEnd(song);
    if (HasFatalFailure()) return;

    // The filter's frequency: plug-in events of insert 1 (status 0x51), its first parameter, in
    // its 119 steps from 20 Hz to 20 kHz.
    ASSERT_GE(WriteAutomation(song, {0x51, 0, 0, 0}, {{1, 119}, {3, 40}, {4, 119}}), 1);

    mizar::platform::WaveData w;
    PlayTheSong(song, &w);
    if (HasFatalFailure()) return;
    const std::vector<float>& v = w.samples[0];
    const size_t rate = size_t(w.rate);
    size_t onset = 0;
    while (onset < v.size() && std::fabs(v[onset]) < 1e-3f)
        ++onset;
    ASSERT_LT(onset + 5 * rate, v.size()) << "the tones sound to their end";
    EXPECT_NEAR(double(onset), 2.0 * double(rate), 0.15 * double(rate)) << "at bar 2";
    // The 6 kHz tone over 100 ms windows against the 300 Hz one.
    const size_t window = rate / 10;
    auto highs = [&](size_t at) {
        const double l = StripAutoTone(v, at, window, 300.0, double(rate));
        return l > 0 ? StripAutoTone(v, at, window, 6000.0, double(rate)) / l : 0.0;
    };
    const double open = highs(onset + rate / 2);
    EXPECT_GT(open, 0.5) << "both tones pass the open filter";
    EXPECT_GT(StripAutoTone(v, onset + 2 * rate + rate / 2, window, 300.0, double(rate)), 0.01)
        << "the low tone passes the closed filter";
    auto first = [&](size_t from, auto&& holds) {
        for (size_t at = from; at + window <= v.size(); at += window / 4)
            if (holds(highs(at))) return at;
        return v.size();
    };
    const size_t closes = first(onset + rate, [&](double h) { return h < open / 10; });
    EXPECT_NEAR(double(closes), double(onset + 2 * rate), 0.3 * double(rate)) << "the highs go at bar 3";
    EXPECT_LT(highs(onset + 2 * rate + rate / 2), open / 30) << "and stay away";
    const size_t opens = first(onset + 2 * rate + rate / 2, [&](double h) { return h > open / 2; });
    EXPECT_NEAR(double(opens), double(onset + 4 * rate), 0.3 * double(rate)) << "they are back at bar 4";
    EXPECT_NEAR(highs(onset + 4 * rate + rate / 2), open, open / 5) << "as loud as before";
}
