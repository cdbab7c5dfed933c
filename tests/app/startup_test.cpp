/*
 * Runs the program's whole start-up and shutdown inside the test process, then tests parts of its
 * wiring alone: the sequencer engine, the control surfaces, the settings keys, the insert hooks
 * and the song reader. In the full run AppMain holds control until the loop ends, so two observer
 * functions do the looking from inside and leave what they see in one static record. The loop
 * observer also ends the run by posting a close to the frame; after that the test body compares
 * the record with the state left behind. Tests that build a song make it current while they work
 * on it and put the earlier one back afterwards.
 */
#include "app/main_loop.h"
#include "app/platform/deferred_calls.h"
#include "app/splash.h"
#include "app/startup.h"
#include "audio/engine/insert_traffic.h"
#include "audio/engine/startup.h"
#include "audio/mixer/insert_slots.h"
#include "environment/env_objects.h"
#include "environment/track_mixer.h"
#include "graphics/engine.h"
#include "hardware/surface/assignments.h"
#include "hardware/surface/surface.h"
#include "hardware/surface_host.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/port_layer.h"
#include "midiwindows/song_settings_window.h"
#include "platform/gui/window.h"
#include "platform/midi/midi_ports.h"
#include "shell_fixture.h"
#include "song/arena.h"
#include "song/file/engine_song.h"
#include "song/file/song_file.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/key_commands.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace mizar::app;

namespace {

// A snapshot taken while the loop runs, because most of this state reads the other way once
// AppMain has returned. The flags start false, so an observer that was not called shows up as a
// failure.
struct Seen {
    bool loop_reached = false;
    bool frame_visible = false;
    bool timer_set = false;
    bool engines_up = false;
    std::vector<std::string> lines;
};

// The observers get no context argument, so they and the test body meet in this one object. It
// lives as long as the process, which is why the test assigns a fresh Seen before it starts.
Seen& seen() {
    static Seen s;
    return s;
}

// Creating a directory that already exists is no error, so this can be called for each picture.
// The trailing slash lets callers append a bare file name.
std::string output_dir() {
    std::string dir = mizar::test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(dir);
    return dir;
}

// The splash is pictured at the last status line because its window is gone by the time AppMain
// returns. The null check comes first, since a std::string must not be built from a null pointer.
void AtLastLine(const char* text) {
    if (text && std::string(text) == "Control Surface init finished")
        mizar::gui::GrabWindowToPng(SplashWindow(), output_dir() + "startup-splash-offscreen.png");
}

void AtLoop() {
    Seen& s = seen();
    s.loop_reached = true;
    s.frame_visible = mizar::gui::IsWindowVisible(Shell().frameWindow);
    s.timer_set = mizar::gui::TimerExists(Shell().frameWindow, kMainTimerId);
    // Five conditions share one flag: a failure says that at least one was false, not which.
    s.engines_up = Shell().engineStarted && mizar::midi::MidiPortsOpen() &&
                   mizar::hardware::SurfacesRunning() && mizar::graphics::GfxEngineRunning() &&
                   mizar::song::CurrentSong() != nullptr;
    s.lines = SplashStatusLog();
    // Handles what is still queued, repaints included, before the frame is pictured.
    mizar::gui::ProcessPendingEvents();
    mizar::gui::GrabWindowToPng(Shell().frameWindow, output_dir() + "startup-frame-offscreen.png");
    // Leave as the Quit command does: through the frame's close.
    mizar::gui::PostMessage(Shell().frameWindow, mizar::gui::WM_CLOSE, 0, 0);
}

} // namespace

class StartUp : public ShellTest {
protected:
    // Runs even when a fatal assertion has left the test body early, so the observers cannot stay
    // set for a later test.
    void TearDown() override {
        SetMainLoopObserver(nullptr);
        SetSplashStatusObserver(nullptr);
        ShellTest::TearDown();
    }
};

TEST_F(StartUp, ShowsItsStepsInOrderRunsTheLoopAndShutsDownInReverse) {
    // The record and both observers must be ready before AppMain, which returns only after the
    // loop; the close that ends the loop comes from AtLoop.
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
    // Matches a subsequence: the index moves only on the line expected next, and others are
    // skipped. If "Get Fonts" were missing, the index would stay at 1 however many later lines
    // appeared, and the message would name that line.
    for (const std::string& line : s.lines)
        if (at < expected.size() && line == expected[at]) ++at;
    EXPECT_EQ(at, expected.size()) << "missing or out of order: "
                                   << (at < expected.size() ? expected[at] : "");
    // Stricter than the loop above, which would let an extra line come before the first.
    EXPECT_EQ(s.lines.front(), expected.front());

    // After the loop: the engines are down and the splash is gone; the entry destroys the frame.
    EXPECT_FALSE(Shell().engineStarted);
    EXPECT_FALSE(mizar::midi::MidiPortsOpen());
    EXPECT_FALSE(mizar::hardware::SurfacesRunning());
    EXPECT_FALSE(mizar::graphics::GfxEngineRunning());
    EXPECT_EQ(SplashWindow(), nullptr);
    EXPECT_TRUE(mizar::gui::IsWindow(Shell().frameWindow));
    // The test does the entry's part here. The timer belongs to the frame and must go with it, so
    // the old handle is asked once more afterwards.
    mizar::gui::DestroyWindow(Shell().frameWindow);
    EXPECT_FALSE(mizar::gui::TimerExists(Shell().frameWindow, kMainTimerId));
    EXPECT_TRUE(std::filesystem::exists(output_dir() + "startup-splash-offscreen.png"));
}

TEST_F(StartUp, TheSequencerEngineStartsOnce) {
    RegisterWindowClasses();
    EXPECT_EQ(InitSequencerEngine(), 0);
    EXPECT_TRUE(Shell().engineStarted);
    // Closing the ports by hand makes a repeated start visible: had the second call done the work
    // again, they would be open.
    mizar::midi::CloseMidiPorts();
    EXPECT_EQ(InitSequencerEngine(), 0);
    EXPECT_FALSE(mizar::midi::MidiPortsOpen()) << "a second call returns at once";
    ShutdownSequencerEngine();
    EXPECT_FALSE(Shell().engineStarted);
    ShutdownSequencerEngine(); // only while started: harmless
}

// The engine's song changes (another song is opened): the program's own surface shows the new
// song's track at once.
TEST_F(StartUp, TheSurfacesFollowTheEngineSong) {
    namespace hs = mizar::hardware::surface;
    RegisterWindowClasses();
    InstallSubsystemServices(); // the engine song's change reaches the surfaces through them
    ASSERT_EQ(InitSequencerEngine(), 0);
    // The staged module folder holds the program's own surface module.
    hs::ResetSurfaceLayerForTest();
    hs::SetSurfaceProgramFolder(mizar::test::TestBinaryDir() + "/stage");
    ASSERT_EQ(hs::InitSurfaceSubsystem(), 1);
    int capture = -1;
    // Ports are counted from 1 here and the first match ends the search; without a match the value
    // stays -1 and the assertion below stops the test.
    for (int p = 1; p <= 16 && capture < 0; ++p) {
        char name[64] = {};
        mizar::midi::MidiOutPortName(name, sizeof name, p);
        if (std::strcmp(name, mizar::platform::kCapturePortName) == 0) capture = p;
    }
    ASSERT_GT(capture, 0);
    Handle unit = hs::AddSurfaceDeviceOfModel(0x48, 0);
    ASSERT_NE(unit, nullptr);
    // The device record counts ports from 0, so port 3 of the search is stored as 2.
    unit->data[hs::devhdr::kOutPort] = uint8_t(capture - 1);
    hs::SelectSurfaceDevice(unit);
    hs::TakeOverSurfacePorts();
    hs::BindSurfaceDevice(true);
    ASSERT_GT(hs::InstallModuleDefaultAssignments(unit, -1), 40);
    hs::RebuildAssignmentIndexes(1);
    unit->data[126] = 1; // shaken hands: the handshake has its own tests

    // A song with one track whose instrument is called "Violin" becomes the engine's song.
    mizar::song::SongArena* song = mizar::song::CreateNewSong(1024 * 1024);
    ASSERT_NE(song, nullptr);
    mizar::song::SongArena* before = mizar::song::CurrentSong();
    // The folder and object calls below take no song argument and work on the current one, so the
    // new song has to be current while it is filled.
    mizar::song::SetCurrentSong(song);
    const int32_t root = int32_t(mizar::song::HeaderU32(song, mizar::song::hdr::kRootFolder));
    mizar::song::ClearFolderTracks(root);
    const mizar::song::Addr slot =
        mizar::environment::EnvCreateObject(mizar::environment::kEnvTypeInstrument, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    // An object's number is its slot's byte offset in the environment table, not a running count:
    // a slot 8 bytes past the start is number 8.
    const int32_t n = int32_t(slot - mizar::song::TableStart(song, mizar::song::kTableEnvironment));
    uint8_t* object = song->ptr(mizar::environment::EnvObjectOfSong(song, n));
    // The name is a length byte followed by its characters. The field is cleared first so that
    // nothing of a longer default name remains behind the six letters.
    std::memset(object + mizar::environment::envobj::kName, 0, 32);
    object[mizar::environment::envobj::kName] = 6;
    std::memcpy(object + mizar::environment::envobj::kName + 1, "Violin", 6);
    ASSERT_GE(mizar::song::AppendFolderTracks(root, 1, n), 1);
    // With the earlier song current again, the switch under test comes from SetEngineSong alone.
    mizar::song::SetCurrentSong(before);
    mizar::platform::MidiDriverIdle(1000);
    // Throws away what was sent so far, so the next take holds only messages sent after the
    // switch.
    mizar::platform::MidiCaptureTake();
    mizar::song::file::SetEngineSong(song);
    mizar::platform::MidiDriverIdle(1000);
    std::string lcd;
    // Keeps the text of matching system exclusive messages: seven leading bytes and the closing
    // one are cut, so more than 8 bytes are needed, and 9 leave one character. The pieces are
    // joined because a name may be spread over several messages.
    for (const auto& m : mizar::platform::MidiCaptureTake())
        if (m.bytes.size() > 8 && m.bytes[0] == 0xF0 && m.bytes[5] == 0x12)
            lcd += std::string(m.bytes.begin() + 7, m.bytes.end() - 1);
    EXPECT_NE(lcd.find("Violin"), std::string::npos) << lcd;
    hs::ResetSurfaceLayerForTest();
    ShutdownSequencerEngine();
}

// The score window's "Settings: ..." keys open Song Settings at their score page.
TEST_F(StartUp, TheScoreSettingsKeysOpenSongSettingsAtTheirPage) {
    mizar::view::InstallCommandCatalogue();
    InstallScoreSettingsKeys();
    mizar::song::SongArena* song = mizar::song::CreateNewSong(1024 * 1024);
    ASSERT_NE(song, nullptr);
    mizar::song::SongArena* before = mizar::song::CurrentSong();
    mizar::song::SetCurrentSong(song);
    // The pages do not follow the command numbers (255 gives 6, 254 gives 9), so each pair is
    // written out.
    const struct { int command, page; } cases[] = {{250, 3}, {251, 4}, {252, 5}, {255, 6}, {254, 9}};
    for (const auto& c : cases) {
        mizar::view::RunKeyCommandByNumber(c.command, 0x7048, true, mizar::view::kRun);
        // The page is read from the song's own data, which is why a song must be current when the
        // command runs.
        EXPECT_EQ(song->data()[mizar::midiwin::songsettings::kPage], c.page) << c.command;
    }
    mizar::song::SetCurrentSong(before);
}

namespace {

// Global because the posted function captures nothing and receives only a number.
int g_insert_later_runs = 0;

} // namespace

// The insert slots' later work waits for an idle tick; a parameter field marks the current song.
TEST(InsertHooks, LaterWorkWaitsForTheIdleTickAndOnlyAnOpenSongIsRecordedInto) {
    InstallInsertHooks();
    // Clears calls left by earlier tests, so that the single run below reaches the one posted
    // here. The bound ends the loop even if a call posts itself again.
    for (int i = 0; i < kDeferredRingEntries && CountDeferredCalls() > 0; ++i)
        RunDeferredCall();
    g_insert_later_runs = 0;
    mizar::audio::config::InsertMenus().post_deferred([](intptr_t a) { g_insert_later_runs += int(a); }, 3);
    EXPECT_EQ(g_insert_later_runs, 0);
    RunDeferredCall();
    // The value 3 shows that the argument arrived and that the call ran once; a second run would
    // give 6.
    EXPECT_EQ(g_insert_later_runs, 3);
    const mizar::audio::InsertTrafficHooks& traffic = mizar::audio::InsertTrafficHooksOf();
    ASSERT_TRUE(traffic.song_open && traffic.mark_song_changed);
    mizar::song::ResetSongModel();
    EXPECT_FALSE(traffic.song_open());
    // Both hook tables outlive the test, so they are emptied for the tests that follow. The
    // reference above is no longer of use after this.
    mizar::audio::config::InsertMenus() = mizar::audio::config::InsertMenuState{};
    mizar::audio::InsertTrafficHooksOf() = mizar::audio::InsertTrafficHooks{};
}

// The program's song reader checks a loaded song's objects and takes the state of the session
// that saved it: a monitor's events are gone, an arpeggio no longer runs.
TEST_F(StartUp, ASongReadBackStartsItsObjectsAfresh) {
    namespace env = mizar::environment;
    InstallSubsystemServices();
    mizar::song::SongArena* song = mizar::song::CreateNewSong(1024 * 1024);
    ASSERT_NE(song, nullptr);
    mizar::song::SongArena* before = mizar::song::CurrentSong();
    mizar::song::SetCurrentSong(song);
    // Checks with EXPECT because a fatal assertion returns no value and would not compile in a
    // lambda that returns a number.
    auto make = [&](int type) {
        const mizar::song::Addr slot = env::EnvCreateObject(type, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        return int32_t(slot - mizar::song::TableStart(song, mizar::song::kTableEnvironment));
    };
    const int32_t monitor = make(env::kEnvTypeMonitor), arpeggio = make(env::kEnvTypeArpeggio);
    uint8_t* m = song->ptr(env::EnvObjectOfSong(song, monitor));
    // Nonzero bytes are planted before saving; otherwise the zeros found after reading would prove
    // nothing.
    m[160] = 3;
    m[162 + 18] = 0x90;
    song->ptr(env::EnvObjectOfSong(song, arpeggio))[153] = 1; // running
    const mizar::test::TempDir dir;
    const std::string path = dir.file("objects.MZG");
    ASSERT_EQ(mizar::song::file::SongFileWrite(song, path), 0);
    // The song must stop being current before its memory is freed.
    mizar::song::SetCurrentSong(before);
    mizar::song::FreeSongArena(song);
    int32_t error = 0;
    mizar::song::SongArena* read = mizar::song::file::OpenSongFile(path, &error);
    ASSERT_NE(read, nullptr) << error;
    // The numbers taken from the first song still find the objects here, since they are offsets
    // into the table and not pointers.
    const uint8_t* shown = read->ptr(env::EnvObjectOfSong(read, monitor));
    EXPECT_EQ(shown[160], 0);
    EXPECT_EQ(shown[162 + 18], 0);
    EXPECT_EQ(read->ptr(env::EnvObjectOfSong(read, arpeggio))[153], 0);
    // Reading may have made this song the current one; if so, the earlier song takes its place
    // before the arena is freed.
    if (mizar::song::CurrentSong() == read) mizar::song::SetCurrentSong(before);
    mizar::song::FreeSongArena(read);
}
