// The Synchronisation and SMPTE View Offset windows: what each row shows and what a click on it
// changes, and the pages' pictures under a virtual X server.
#include "midiwindows/sync_windows.h"

#include "app/menu_items.h"
#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/sample_rate_follower.h"
#include "editors/event_list_window.h"
#include "environment/env_objects.h"
#include "midiengine/input_sync.h"
#include "midiengine/job_queue.h"
#include "midiengine/mmc.h"
#include "midiengine/portix.h"
#include "midiengine/sync_settings.h"
#include "midiengine/transport.h"
#include "midiwindows/performance_meters.h"
#include "midiwindows/transport_window.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/spec_window.h"
#include "windows_fixture.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace mizar;
using namespace mizar::midiwin;
namespace sh = mizar::midi::synchdr;

namespace {

void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

class SyncWindowsTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        environment::InstallEnvironmentSongServices();
        OpenFrameAndSong();
        // Both structures are global and outlive a test, so each test starts from their defaults.
        midi::Portix() = {};
        midi::SyncSettings() = {};
    }
    uint8_t* H() { return song::CurrentSong()->data(); }
    int Row(int page, const char* label) {
        const int r = SyncRowOf(page, label);
        // An EXPECT is used because an ASSERT cannot stand in a function that returns a value. On
        // a wrong label the caller therefore goes on with the negative row.
        EXPECT_GE(r, 0) << label;
        return r;
    }
    void Click(int page, const char* label, bool back = false) { SyncRowClick(page, Row(page, label), back); }
    std::string Text(int page, const char* label) { return SyncRowText(page, Row(page, label)); }
};

TEST_F(SyncWindowsTest, SyncModeGoesRoundThePopupItems) {
    // The popup's order is not that of the stored numbers: Internal is followed by MTC (8) and
    // then MIDI Clock (1). The scripted answers keep alerts from waiting for a user.
    app::AlertTestAnswers({1, 1});
    EXPECT_EQ(Text(kPageGeneral, "Sync Mode"), "Internal");
    Click(kPageGeneral, "Sync Mode");
    EXPECT_EQ(H()[sh::kSyncSource], 8);
    EXPECT_EQ(Text(kPageGeneral, "Sync Mode"), "MTC");
    Click(kPageGeneral, "Sync Mode");
    EXPECT_EQ(H()[sh::kSyncSource], 1);
    EXPECT_EQ(Text(kPageGeneral, "Sync Mode"), "MIDI Clock");
    Click(kPageGeneral, "Sync Mode", true);
    EXPECT_EQ(H()[sh::kSyncSource], 8) << "a right click steps back";
}

TEST_F(SyncWindowsTest, SwitchesReadTheirFlagsAsThePageNamesThem) {
    const uint8_t flags = H()[sh::kSyncFlags];
    // "Auto enable external Sync" is on while its bit is clear.
    EXPECT_EQ(Text(kPageGeneral, "Auto enable external Sync"), (flags & 0x02) ? "off" : "on");
    Click(kPageGeneral, "Auto enable external Sync");
    EXPECT_EQ(H()[sh::kSyncFlags] ^ flags, 0x02);
    // Both checks compare with the byte read at the start, so the second also shows that the first
    // switch kept its change.
    Click(kPageMidi, "Transmit MTC");
    EXPECT_EQ(H()[sh::kSyncFlags] ^ flags, 0x02 | 0x10);
    EXPECT_EQ(Text(kPageGeneral, "Frame Rate [fps]"), "25");
    Click(kPageGeneral, "Validate MTC", true);
    EXPECT_EQ(Text(kPageGeneral, "Validate MTC"), "never, Jam Sync");
}

TEST_F(SyncWindowsTest, FirstTempoEventShowsWhereItPlays) {
    EXPECT_NE(Text(kPageGeneral, "Bar Position").find("1  1  1"), std::string::npos)
        << Text(kPageGeneral, "Bar Position");
    EXPECT_FALSE(Text(kPageGeneral, "plays at SMPTE").empty());
}

// A bar step on the first tempo event moves the whole list; a new time anchors the event there.
TEST_F(SyncWindowsTest, FirstTempoEventTakesABarAndATime) {
    const int bar = Row(kPageGeneral, "Bar Position"), time = Row(kPageGeneral, "plays at SMPTE");
    const int32_t at = SyncRowValue(kPageGeneral, bar);
    Click(kPageGeneral, "Bar Position");
    EXPECT_EQ(SyncRowValue(kPageGeneral, bar), at + 983040);
    EXPECT_NE(Text(kPageGeneral, "Bar Position").find("2  1  1"), std::string::npos)
        << Text(kPageGeneral, "Bar Position");
    Click(kPageGeneral, "Bar Position", true);
    EXPECT_EQ(SyncRowValue(kPageGeneral, bar), at);
    // Times count in eightieths of a frame, so one click adds 80; at the song's 25 fps that makes
    // 2,000 units a second.
    const int32_t t = SyncRowValue(kPageGeneral, time);
    Click(kPageGeneral, "plays at SMPTE");
    EXPECT_EQ(SyncRowValue(kPageGeneral, time), t + 80) << "one frame later";
    const song::Addr e = view::CurrentTempoEvent();
    ASSERT_NE(e, 0u);
    EXPECT_NE(platform::le32(song::CurrentSong()->ptr(e + 6)) & 0x80000000u, 0u) << "a fixed time";
    // The pending list ends with an entry whose code is 0. Each comparison gives 0 or 1, so the
    // sum counts the 692 messages.
    int posted = 0;
    for (const view::InternalMessage* m = view::PendingMessages(); m->code; ++m)
        posted += m->code == 692;
    EXPECT_GE(posted, 1);
}

// The window is drawn anew when the sync source or flags change under it.
TEST_F(SyncWindowsTest, SyncMessagesRedrawTheWindow) {
    auto* r = static_cast<app::WindowRecord*>(OpenSynchronisationWindow(kPageGeneral));
    ASSERT_NE(r, nullptr);
    // Opening draws the window too, so those messages are worked off before the count is read;
    // later redraws can then be put down to the posted message.
    for (int i = 0; i < 5; ++i)
        Pump();
    const int before = view::EditorWindows().redraws;
    // Posting only queues the message. The swap and dispatch deliver it, and the rounds after that
    // let the window paint.
    view::MsgQueuePostShort(1035, nullptr, song::CurrentSong(), view::kNoSubject);
    view::SwapAndDispatchMessages();
    for (int i = 0; i < 5; ++i)
        Pump();
    EXPECT_GT(view::EditorWindows().redraws, before);
}

int g_reorganized = 0;

// A modified click asks to reorganize the memory; a plain one under MIDI time code shows the
// measured frequency instead of the free space, with a note the first time.
TEST_F(SyncWindowsTest, MemoryFieldClicks) {
    SyncPrefs() = {};
    g_reorganized = 0;
    SyncPrefs().reorganize_memory = [] { ++g_reorganized; };
    // The first modified click is answered with 1 (Cancel), the second with 2 (Reorganize), so the
    // callback runs once.
    app::AlertTestAnswers({1, 2});
    MemoryFieldClick(true);
    MemoryFieldClick(true);
    EXPECT_EQ(g_reorganized, 1) << "Cancel, then Reorganize";
    std::string text;
    MemoryFieldClick(false);
    EXPECT_FALSE(SyncPrefs().mtc_frequency_view) << "only under MIDI time code";
    H()[sh::kSyncSource] = midi::kSyncSourceTimecode;
    SyncPrefs().show_mtc_frequency = true;
    // The log already holds the two reorganize alerts, so the note is counted from here.
    const size_t alerts = app::AlertTestLog().size();
    app::AlertTestAnswers({1});
    // Three plain clicks turn the frequency view on, off and on again. MemoryFieldText gives false
    // while it is off, and the third click brings no second note.
    MemoryFieldClick(false);
    ASSERT_TRUE(MemoryFieldText(&text));
    EXPECT_EQ(text, "25.000 fps") << "the nominal interval gives the song's rate";
    MemoryFieldClick(false);
    EXPECT_FALSE(MemoryFieldText(&text));
    MemoryFieldClick(false);
    EXPECT_EQ(app::AlertTestLog().size(), alerts + 1) << "the note comes once";
    SyncPrefs() = {};
}

TEST_F(SyncWindowsTest, TwoClockOutputsOnOnePortAreCorrected) {
    // The first clock output must be on for the clash to exist, so its inverted bit is cleared.
    // With both ports at 3 the second output is off after the click and its alert; with port 4 the
    // bit stays set and the log does not grow.
    H()[sh::kSyncFlags] &= uint8_t(~midi::kSyncNoClockOut);
    H()[sh::kClockPort] = 3;
    H()[sh::kSecondClockPort] = 3;
    app::AlertTestAnswers({1});
    Click(kPageMidi, "Transmit second MIDI Clock");
    EXPECT_EQ(H()[sh::kSyncFlags] & midi::kSyncSecondClock, 0);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog().back().lines.at(0),
              "It is not useful to send MIDI Clock twice to the same port.");
    // On another port the second output stays.
    H()[sh::kSecondClockPort] = 4;
    Click(kPageMidi, "Transmit second MIDI Clock");
    EXPECT_NE(H()[sh::kSyncFlags] & midi::kSyncSecondClock, 0);
    EXPECT_EQ(app::AlertTestLog().size(), 1u);
}

// The two switches are bits of saved preference bytes (the stop switch on while its bit is clear);
// the other bits of those bytes stay as they were.
TEST_F(SyncWindowsTest, StopAndSppSwitchesAreSavedPreferences) {
    uint8_t* prefs = app::Preferences().bytes;
    const uint8_t stop_byte = prefs[339], spp_byte = prefs[351];
    // 0x41 has the stop bit 0x20 clear, so the switch shows on; the click gives 0x61 and off. 0x04
    // lacks 0x08, so the other switch is off and becomes 0x0C and on. The bits already set show
    // that the rest of each byte is kept.
    prefs[339] = 0x41;
    prefs[351] = 0x04;
    app::ClearPreferencesChanged();
    EXPECT_EQ(Text(kPageGeneral, "External Stop ends Record Mode"), "on");
    Click(kPageGeneral, "External Stop ends Record Mode");
    EXPECT_EQ(prefs[339], 0x61);
    EXPECT_TRUE(app::PreferencesChanged());
    EXPECT_EQ(Text(kPageGeneral, "External Stop ends Record Mode"), "off");
    EXPECT_EQ(Text(kPageMidi, "Allow Song Position Pointer while playing"), "off");
    Click(kPageMidi, "Allow Song Position Pointer while playing");
    EXPECT_EQ(prefs[351], 0x0C);
    EXPECT_EQ(Text(kPageMidi, "Allow Song Position Pointer while playing"), "on");
    prefs[339] = stop_byte;
    prefs[351] = spp_byte;
    app::ClearPreferencesChanged();
}

// The delays and the MMC ids are saved preference values: after a restart (the block read again)
// they are what was set, and the engine has them.
TEST_F(SyncWindowsTest, DelaysAndMmcIdsSurviveARestart) {
    uint8_t* prefs = app::Preferences().bytes;
    // The whole block is copied because the test changes several values and both marks in it; the
    // copy goes back at the end.
    std::vector<uint8_t> saved(prefs, prefs + app::PreferencesBlock::kSize);
    prefs[app::PreferencesBlock::kSyncValuesMark] = 0;
    ReadSyncPreferences();
    EXPECT_EQ(SyncPrefs().mmc_output_id, 127) << "a block without the values gives the defaults";
    EXPECT_EQ(SyncPrefs().mmc_input_id, 127);
    app::ClearPreferencesChanged();
    Click(kPageGeneral, "MTC Pickup Delay [frames]");
    Click(kPageMidi, "Delay all MIDI Output [ms]", true);
    Click(kPageMidi, "Transmit MTC Delay");
    Click(kPageMidi, "MMC Output ID (Transport)", true);
    H()[sh::kSyncFlags] |= midi::kSyncMmcIn;
    Click(kPageMidi, "MMC Input ID", true);
    EXPECT_TRUE(app::PreferencesChanged());
    const SyncPreferences set = SyncPrefs();
    EXPECT_EQ(set.mtc_pickup_delay, 1);
    EXPECT_EQ(set.midi_output_delay, -1000);
    EXPECT_EQ(set.mmc_output_id, 126);
    // Wiping the values in memory leaves the block as the only source. The mark was 0 when the
    // clicks came, so the read finds the new values only if a click also set the mark again.
    SyncPrefs() = {};
    ReadSyncPreferences();
    EXPECT_EQ(SyncPrefs().mtc_pickup_delay, set.mtc_pickup_delay);
    EXPECT_EQ(SyncPrefs().midi_output_delay, set.midi_output_delay);
    EXPECT_EQ(SyncPrefs().mtc_transmit_delay, set.mtc_transmit_delay);
    EXPECT_EQ(SyncPrefs().mmc_output_id, set.mmc_output_id);
    EXPECT_EQ(SyncPrefs().mmc_input_id, 126);
    // The delay is stored in microseconds and stepped in milliseconds: one step back from 0 gives
    // -1000, which shows as -1 and reaches the engine as -1000.
    EXPECT_EQ(Text(kPageMidi, "Delay all MIDI Output [ms]"), "-1");
    EXPECT_EQ(midi::OutputSettings().output_delay_us.load(), -1000);
    EXPECT_EQ(midi::Mmc().device_id.load(), 126);
    EXPECT_EQ(midi::InputSync().mmc_device, 126);
    // The MMC option bits are kept too; a block that has the values but not the bits keeps the
    // program's default (locate on a second Stop only).
    const struct {
        const char* row;
        uint8_t bit;
    } options[] = {{"Transmit MMC Locate commands when pressing Stop twice", 0x01},
                   {"Transmit MMC Locate commands when dragging objects", 0x02},
                   {"Transmit MMC Record enable commands for audio tracks", 0x04}};
    for (const auto& o : options) {
        SCOPED_TRACE(o.row);
        const uint8_t before = midi::TransportPreferences().mmc_options;
        Click(kPageMidi, o.row);
        const uint8_t after = midi::TransportPreferences().mmc_options;
        EXPECT_EQ(after, before ^ o.bit);
        // 0x55 replaces the byte in memory, so a match after the read can come only from the
        // block.
        midi::TransportPreferences().mmc_options = 0x55;
        ReadSyncPreferences();
        EXPECT_EQ(midi::TransportPreferences().mmc_options, after);
        EXPECT_EQ(Text(kPageMidi, o.row), after & o.bit ? "on" : "off");
    }
    prefs[app::PreferencesBlock::kMmcOptionsMark] = 0;
    ReadSyncPreferences();
    EXPECT_EQ(midi::TransportPreferences().mmc_options, 0x01);
    // Values out of range in a damaged file are brought into range.
    prefs[app::PreferencesBlock::kMmcOutputId] = 200;
    // The delay is stored as a two's complement number in four little-endian bytes and is read
    // back as the lower limit, -50,000 microseconds or -50 ms. The id 200 comes down to 127.
    platform::put_le32(prefs + app::PreferencesBlock::kMidiOutputDelay, uint32_t(-10'000'000));
    ReadSyncPreferences();
    EXPECT_EQ(SyncPrefs().mmc_output_id, 127);
    EXPECT_EQ(SyncPrefs().midi_output_delay, -50'000);
    // The order matters: the block is restored first and then read, so that the engine, which the
    // read also sets, gets the restored values.
    std::copy(saved.begin(), saved.end(), prefs);
    ReadSyncPreferences();
    app::ClearPreferencesChanged();
    SyncPrefs() = {};
}

TEST_F(SyncWindowsTest, MmcInputIdShowsOnlyWhileListening) {
    // 127 addresses all devices in MMC, hence the word instead of a number; one step back gives
    // the highest single id, 126.
    SyncPrefs().mmc_input_id = 127;
    EXPECT_EQ(Text(kPageMidi, "MMC Input ID"), "All ");
    Click(kPageMidi, "MMC Input ID", true);
    EXPECT_EQ(Text(kPageMidi, "MMC Input ID"), "126");
    SyncPrefs() = {};
}

TEST_F(SyncWindowsTest, PortixVersionOrNotRecognized) {
    midi::Portix().version = "";
    EXPECT_EQ(Text(kPagePortix, "PORTIX  Version"), "(not recognized)");
    midi::Portix().version = "1.2.3";
    EXPECT_EQ(Text(kPagePortix, "PORTIX  Version"), "1.2.3");
    midi::Portix().vitc_line1 = 5;
    EXPECT_EQ(Text(kPagePortix, "VITC line 1"), "Scan ");
    Click(kPagePortix, "VITC line 1", true);
    EXPECT_EQ(Text(kPagePortix, "VITC line 1"), " off");
    EXPECT_EQ(SyncRowCount(kPageAudio), 1) << "the nominal rate; the follower's gauges stand below it";
}

TEST_F(SyncWindowsTest, ViewOffsetKeepsItsBarFromOne) {
    EXPECT_EQ(Text(kViewOffsetPage, "Enable Separate SMPTE View Offset"), "off");
    // The bar here is a plain number counted from 1, unlike the row of the same name on the
    // General page, where one bar is 983,040 units. The step back from 1 is held, so the next step
    // forward gives 2.
    Click(kViewOffsetPage, "Enable Separate SMPTE View Offset");
    EXPECT_EQ(H()[sh::kViewOffsetFlags] & 0x01, 1);
    EXPECT_EQ(SyncRowValue(kViewOffsetPage, Row(kViewOffsetPage, "Bar Position")), 1);
    Click(kViewOffsetPage, "Bar Position", true);
    EXPECT_EQ(SyncRowValue(kViewOffsetPage, Row(kViewOffsetPage, "Bar Position")), 1) << "never below bar 1";
    Click(kViewOffsetPage, "Bar Position");
    EXPECT_EQ(SyncRowValue(kViewOffsetPage, Row(kViewOffsetPage, "Bar Position")), 2);
}

TEST_F(SyncWindowsTest, WindowsOpenAtTheirSizes) {
    auto* r = static_cast<app::WindowRecord*>(OpenSynchronisationWindow(kPageMidi));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(SyncWindowPage(), kPageMidi);
    const gui::Rect sync = gui::GetWindowRect(r->window);
    EXPECT_EQ(sync.width(), kSyncWindowWidth);
    EXPECT_EQ(sync.height(), kSyncWindowHeight);
    auto* v = static_cast<app::WindowRecord*>(OpenSmpteViewOffsetWindow());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(gui::GetWindowRect(v->window).width(), kViewOffsetWidth);
}

TEST_F(SyncWindowsTest, TheTempoListsOptionsMenuOpensTheViewOffsetWindow) {
    InstallTransportWindow();
    // The second menu of the bar is searched. Its entries end with kind 0, and the title pointer
    // is tested before the comparison because a string cannot be built from null.
    const app::MenuItem* options = static_cast<app::MenuItem*>(editors::EventListMenuBarOf(8331))[1].list;
    const app::MenuItem* item = nullptr;
    for (const app::MenuItem* m = options; m->kind; ++m)
        if (m->title && std::string(m->title) == " SMPTE View Offset...") item = m;
    ASSERT_NE(item, nullptr);
    // 0x100 added to the low byte of the parameter asks whether the command is available; the call
    // without it opens the window.
    EXPECT_EQ(item->handler(int16_t(item->parameter & 0xFF) | 0x100), 1);
    EXPECT_EQ(item->handler(int16_t(item->parameter & 0xFF)), 1);
    bool open = false;
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
        open |= r->window && gui::GetWindowText(r->window) == "SMPTE View Offset";
    EXPECT_TRUE(open);
}

std::string ShotDir() {
    return test::TestBinaryDir() + "/test-output";
}
// Entries 0 to 3 follow the page numbers, 4 and 5 are the view offset window before and after its
// box is switched on, and 6 is the load meters. The drawing test picks names by these indices.
const char* const kShots[] = {"sync-general",      "sync-audio",           "sync-midi", "sync-portix",
                              "smpte-view-offset", "smpte-view-offset-on", "cpu-meters"};

TEST(SyncWindowsScreenshot, PagesUnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(ShotDir());
    // Removing old pictures ties a file found later to this run; the exit code alone would not do,
    // as a skipped test also gives 0.
    for (const char* name : kShots)
        std::filesystem::remove(ShotDir() + "/" + name + ".png");
    EXPECT_EQ(test::RunSelfUnderXvfb("SyncWindowsTest.PagesUnderXvfb"), 0);
    for (const char* name : kShots)
        EXPECT_TRUE(std::filesystem::exists(ShotDir() + "/" + name + ".png")) << name;
}

TEST_F(SyncWindowsTest, PagesUnderXvfb) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 640, 480, true);
    auto shoot = [](app::WindowRecord* r, const char* name) {
        gui::InvalidateRect(r->window, nullptr, false);
        // Each picture waits 15 times 20 ms, 300 ms in all, so that paint messages are handled
        // before the grab. For the meters this spans more than one 100 ms sample.
        for (int i = 0; i < 15; ++i) {
            Pump();
            usleep(20000);
        }
        EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotDir() + "/" + name + ".png"));
    };
    // The audio page with a follower a little fast and ahead of the song.
    audio::AudioDrivers().first_family = 0;
    audio::AudioDriverSlot* slot = audio::AudioDriverSlotByFamily(0);
    slot->rate_follower = std::make_unique<audio::SampleRateFollower>();
    audio::SampleRateFollowerInit(slot->rate_follower.get(), 44100);
    // The follower runs 70 Hz above the nominal 44,100. Its smoothed value is shown with the sign
    // turned, so -300 puts the deviation marker to the right of the centre.
    slot->rate_follower->current = 44170;
    slot->rate_follower->smoothed = -300;
    auto* r = static_cast<app::WindowRecord*>(OpenSynchronisationWindow(kPageGeneral));
    ASSERT_NE(r, nullptr);
    for (int page = 0; page < 4; ++page) {
        SelectSyncPage(page);
        shoot(r, kShots[page]);
    }
    auto* v = static_cast<app::WindowRecord*>(OpenSmpteViewOffsetWindow());
    ASSERT_NE(v, nullptr);
    shoot(v, kShots[4]);
    SyncRowClick(kViewOffsetPage, SyncRowOf(kViewOffsetPage, "Enable Separate SMPTE View Offset"), false);
    shoot(v, kShots[5]);
    slot->rate_follower.reset();
    audio::AudioDrivers().first_family = -1;
    // The load meters: an audio load of 62 % and a disk load of 18 %, sampled twice.
    InstallTransportWindow();
    // The reset comes before the sample sources are set, so the shared meters start afresh, and
    // again at the end so that the fixed loads do not stay.
    ResetPerformanceMeters();
    PerformanceMeters().meters[0].sample = [] { return int32_t(62); };
    PerformanceMeters().meters[1].sample = [] { return int32_t(18); };
    auto* cpu = static_cast<app::WindowRecord*>(OpenSmallDisplayWindow(0, kSmallOpen, 420, 20));
    ASSERT_NE(cpu, nullptr);
    shoot(cpu, kShots[6]);
    ResetPerformanceMeters();
}

} // namespace
