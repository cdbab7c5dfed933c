#include "app/main_loop.h"
#include "app/platform/deferred_calls.h"
#include "app/splash.h"
#include "app/startup.h"
#include "audio/engine/insert_traffic.h"
#include "audio/engine/startup.h"
#include "audio/mixer/insert_slots.h"
#include "graphics/engine.h"
#include "hardware/surface_host.h"
#include "midiengine/engine_lifecycle.h"
#include "platform/gui/window.h"
#include "shell_fixture.h"
#include "song/model_state.h"

#include <filesystem>

using namespace mizar::app;

namespace {

struct Seen {
    bool loop_reached = false;
    bool frame_visible = false;
    bool timer_set = false;
    bool engines_up = false;
    std::vector<std::string> lines;
};

Seen& seen() {
    static Seen s;
    return s;
}

std::string output_dir() {
    std::string dir = mizar::test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(dir);
    return dir;
}

void AtLastLine(const char* text) {
    if (text && std::string(text) == "Control Surface init finished")
        mizar::gui::GrabWindowToPng(SplashWindow(), output_dir() + "startup-splash-offscreen.png");
}

void AtLoop() {
    Seen& s = seen();
    s.loop_reached = true;
    s.frame_visible = mizar::gui::IsWindowVisible(Shell().frameWindow);
    s.timer_set = mizar::gui::TimerExists(Shell().frameWindow, kMainTimerId);
    s.engines_up = Shell().engineStarted && mizar::midi::MidiPortsOpen() &&
                   mizar::hardware::SurfacesRunning() && mizar::graphics::GfxEngineRunning() &&
                   mizar::song::CurrentSong() != nullptr;
    s.lines = SplashStatusLog();
    mizar::gui::ProcessPendingEvents();
    mizar::gui::GrabWindowToPng(Shell().frameWindow, output_dir() + "startup-frame-offscreen.png");
    // Leave as the Quit command does: through the frame's close.
    mizar::gui::PostMessage(Shell().frameWindow, mizar::gui::WM_CLOSE, 0, 0);
}

} // namespace

class StartUp : public ShellTest {
protected:
    void TearDown() override {
        SetMainLoopObserver(nullptr);
        SetSplashStatusObserver(nullptr);
        ShellTest::TearDown();
    }
};

TEST_F(StartUp, ShowsItsStepsInOrderRunsTheLoopAndShutsDownInReverse) {
    seen() = Seen{};
    SetMainLoopObserver(AtLoop);
    SetSplashStatusObserver(AtLastLine);
    ASSERT_EQ(AppMain(), 0);
    FinalCleanup(); // what the program entry does after the main routine

    const Seen& s = seen();
    ASSERT_TRUE(s.loop_reached);
    EXPECT_TRUE(s.frame_visible);
    EXPECT_TRUE(s.timer_set);
    EXPECT_TRUE(s.engines_up);
    const std::vector<std::string> expected = {
        "Initializing Event Memory...",
        "Get Fonts",
        "Load Preferences",
        "Check Preferences",
        "Get Language Setting",
        "Init Graphic Engine",
        "Init Graphic Engine done",
        "Start PAD",
        "Init Skin Settings",
        "Init Menu Bar",
        "Init Song Manager",
        "Init Sequencer & Audio Engines",
        "Searching for GROOVES folder",
        "Initializing Sequencer Engine",
        "Initializing MIDI ports",
        "Calibrate to Audio",
        "Sequencer Init finished 2",
        "Starting up Control Surface support",
        "Control Surface init finished",
    };
    // Engines may show lines of their own between these; the shell's lines keep this order.
    size_t at = 0;
    for (const std::string& line : s.lines)
        if (at < expected.size() && line == expected[at]) ++at;
    EXPECT_EQ(at, expected.size()) << "missing or out of order: "
                                   << (at < expected.size() ? expected[at] : "");
    EXPECT_EQ(s.lines.front(), expected.front());

    // After the loop: the engines are down and the splash is gone; the entry destroys the frame.
    EXPECT_FALSE(Shell().engineStarted);
    EXPECT_FALSE(mizar::midi::MidiPortsOpen());
    EXPECT_FALSE(mizar::hardware::SurfacesRunning());
    EXPECT_FALSE(mizar::graphics::GfxEngineRunning());
    EXPECT_EQ(SplashWindow(), nullptr);
    EXPECT_TRUE(mizar::gui::IsWindow(Shell().frameWindow));
    mizar::gui::DestroyWindow(Shell().frameWindow);
    EXPECT_FALSE(mizar::gui::TimerExists(Shell().frameWindow, kMainTimerId));
    EXPECT_TRUE(std::filesystem::exists(output_dir() + "startup-splash-offscreen.png"));
}

TEST_F(StartUp, TheSequencerEngineStartsOnce) {
    RegisterWindowClasses();
    EXPECT_EQ(InitSequencerEngine(), 0);
    EXPECT_TRUE(Shell().engineStarted);
    mizar::midi::CloseMidiPorts();
    EXPECT_EQ(InitSequencerEngine(), 0);
    EXPECT_FALSE(mizar::midi::MidiPortsOpen()) << "a second call returns at once";
    ShutdownSequencerEngine();
    EXPECT_FALSE(Shell().engineStarted);
    ShutdownSequencerEngine(); // only while started: harmless
}

namespace {

int g_insert_later_runs = 0;

} // namespace

// The insert slots' later work waits for an idle tick; a parameter field marks the current song.
TEST(InsertHooks, LaterWorkWaitsForTheIdleTickAndOnlyAnOpenSongIsRecordedInto) {
    InstallInsertHooks();
    for (int i = 0; i < kDeferredRingEntries && CountDeferredCalls() > 0; ++i)
        RunDeferredCall();
    g_insert_later_runs = 0;
    mizar::audio::config::InsertMenus().post_deferred([](intptr_t a) { g_insert_later_runs += int(a); }, 3);
    EXPECT_EQ(g_insert_later_runs, 0);
    RunDeferredCall();
    EXPECT_EQ(g_insert_later_runs, 3);
    const mizar::audio::InsertTrafficHooks& traffic = mizar::audio::InsertTrafficHooksOf();
    ASSERT_TRUE(traffic.song_open && traffic.mark_song_changed);
    mizar::song::ResetSongModel();
    EXPECT_FALSE(traffic.song_open());
    mizar::audio::config::InsertMenus() = mizar::audio::config::InsertMenuState{};
    mizar::audio::InsertTrafficHooksOf() = mizar::audio::InsertTrafficHooks{};
}
