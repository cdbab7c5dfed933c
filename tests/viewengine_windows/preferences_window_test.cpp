// The Preferences window: its page popup, the Global and Display cells on the preferences block
// with their change routines, and its picture under a virtual X server.
#include "viewengine/preferences_window.h"

#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/platform/preference_readers.h"
#include "app/platform/preferences_block.h"
#include "app/platform/texts.h"
#include "audio/engine/audio_prefs.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "viewengine/catch_switch.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/preferences.h"
#include "viewengine/spec_window.h"
#include "viewengine/typed_entry.h"
#include "viewengine/value_popups.h"
#include "windows_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace mizar;
using namespace mizar::view;

namespace {

// Delivers at most 50 waiting messages, so a window that keeps posting to itself cannot hang the
// test, and then lets the window layer handle its pending events.
void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

// Fixture with the Preferences window open on its Global page. Tests seed bytes of the preferences
// block through P(), act on a cell found by its label, and compare the cell's text with the stored
// bytes. A scripted chooser takes the place of the popup lists, so a click on a popup returns at
// once.
class PreferencesWindowTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        OpenFrameAndSong();
        OpenPreferencesAtPage(kPrefsGlobalPage);
        // The popups answer with the entry after the current one, as a user taking the next would.
        answer() = kNext;
        offered().clear();
        // Keeps the list offered, for tests that check the names, and returns a fixed answer or
        // the next index. With three items, current 2 gives 0; a current outside the list also
        // gives 0, so a damaged value starts again at the first name.
        SetPopupChooser([](const std::vector<std::string>& items, int current) {
            offered() = items;
            if (answer() != kNext) return answer();
            return current < 0 || current >= int(items.size()) ? 0 : (current + 1) % int(items.size());
        });
    }
    void TearDown() override {
        // The chooser is removed before the base class takes the windows down, so no later popup
        // is answered by this fixture.
        SetPopupChooser(nullptr);
        WindowsTest::TearDown();
    }
    // Lies outside both the list indexes and -1, which stands for a list closed without a choice,
    // so it cannot be mistaken for either.
    static constexpr int kNext = -100;
    // A function static rather than a member, because the captureless chooser lambda has no
    // fixture object to read from. It outlives a test, so SetUp resets it.
    static int& answer() {
        static int a = kNext;
        return a;
    }
    static std::vector<std::string>& offered() {
        static std::vector<std::string> items;
        return items;
    }
    // Writing through this pointer changes the block directly and runs none of the cells' change
    // routines, which is how tests set a starting value without side effects.
    uint8_t* P() { return app::Preferences().bytes; }
    // Finds only cells of the page now open, so the page has to be opened first. A wrong label is
    // reported but does not stop the test, and -1 is then passed on.
    int Cell(const char* name) {
        const int c = PreferencesCellOf(name);
        EXPECT_GE(c, 0) << name;
        return c;
    }
    std::string Text(const char* name) { return PreferencesCellText(Cell(name)); }
    // The false stands for the primary button; passing true, as the popup test does, steps
    // backwards.
    void Click(const char* name) { PreferencesCellClick(Cell(name), false); }
};

TEST_F(PreferencesWindowTest, GlobalBoxesSetTheirBitsAsTheyShow) {
    P()[337] = 0;
    EXPECT_EQ(Text("Empty Trash after Saving a Song"), "on") << "inverted: checked while clear";
    Click("Empty Trash after Saving a Song");
    // Unchecking sets bit 3, since this box shows the opposite of its bit: 0x00 reads as on, 0x08
    // as off.
    EXPECT_EQ(P()[337], 0x08);
    Click("Empty Trash after Saving a Song");
    EXPECT_EQ(P()[337], 0x00) << "checking clears bit 3";
    EXPECT_TRUE(app::PreferencesChanged());
    P()[339] = 0;
    Click("Hide Windows of inactive songs");
    // This box is not inverted: a click from 0 checks it and sets bit 7.
    EXPECT_EQ(P()[339], 0x80);
}

TEST_F(PreferencesWindowTest, SortByLayersRaisesTheEnvironmentsRefresh) {
    OpenPreferencesAtPage(kPrefsDisplayPage);
    P()[337] = 0;
    // Lowered first, so that finding it raised after the click can only be the change routine's
    // doing.
    environment::EnvObjects().refresh_request = false;
    Click("Sort Instrument menu by Layers");
    EXPECT_EQ(P()[337], 0x10);
    EXPECT_TRUE(environment::EnvObjects().refresh_request);
    // The preferences file written at quit holds it.
    ASSERT_TRUE(SavePreferences());
    std::ifstream in(home_.path() + kPreferencesName, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    // Guards the index below: a short file ends the test here instead of being read past its end.
    // The block's byte 337 is expected at the same offset in the file.
    ASSERT_GT(file.size(), 337u);
    EXPECT_EQ(uint8_t(file[337]) & 0x10, 0x10);
}

TEST_F(PreferencesWindowTest, ChoicesOutOfTheirListsShowADash) {
    // Each row stores one raw byte and names the text its cell must show. Auto Backup is read as
    // signed: 255 is -1 and means off, while 254 is -2 and has no name. The Language list starts
    // above 0, so there a zero byte shows the dash too.
    const struct {
        int page;
        const char* cell;
        uint32_t at;
        uint8_t stored;
        const char* shown;
    } cases[] = {
        {kPrefsGlobalPage, "Auto Backup", app::prefbytes::kAutoBackup, uint8_t(-1), "Auto Backup off"},
        {kPrefsGlobalPage, "Auto Backup", app::prefbytes::kAutoBackup, 7, "-"},
        {kPrefsGlobalPage, "Auto Backup", app::prefbytes::kAutoBackup, uint8_t(-2), "-"},
        {kPrefsGlobalPage, "Double Click", 8837, 4, "-"},
        {kPrefsDisplayPage, "SMPTE Display", 347, 6, "-"},
        {kPrefsDisplayPage, "SMPTE Display", 347, 5, "Display SMPTE with milliseconds"},
        {kPrefsDisplayPage, "Tempo Display", 346, 4, "-"},
        {kPrefsDisplayPage, "Clock Format", 8847, 8, "-"},
        {kPrefsDisplayPage, "Language", app::prefbytes::kLanguage, 0, "-"},
        {kPrefsDisplayPage, "Language", app::prefbytes::kLanguage, 2, "English"},
        {kPrefsDisplayPage, "Look", 8849, 2, "-"},
    };
    for (const auto& c : cases) {
        // Comes before the lookup because Cell finds only labels of the open page.
        OpenPreferencesAtPage(c.page);
        P()[c.at] = c.stored;
        EXPECT_EQ(Text(c.cell), c.shown) << c.cell << " " << int(c.stored);
    }
    // A click on a damaged choice starts again at the first.
    P()[347] = 200;
    // The stored 200 is no position to step on from, so the click stores 0 rather than 201 or a
    // wrapped value.
    Click("SMPTE Display");
    EXPECT_EQ(P()[347], 0);
}

TEST_F(PreferencesWindowTest, AutoBackupFeedsTheDocuments) {
    PreferencesCellSet(Cell("Auto Backup"), 2);
    EXPECT_EQ(int8_t(P()[app::prefbytes::kAutoBackup]), 2);
    // The byte holds the position in the list, not the number of backups: choice 2 stands for five
    // of them, and -1 for none.
    EXPECT_EQ(app::BackupCount(), 5);
    PreferencesCellSet(Cell("Auto Backup"), -1);
    EXPECT_EQ(app::BackupCount(), 0);
}

TEST_F(PreferencesWindowTest, UndoLimitShowsNoLimitAndStopsAtTenThousand) {
    // The limit is a little-endian 16-bit word in which 0 means unlimited, not zero steps.
    platform::put_le16(P() + 43276, 0);
    EXPECT_EQ(Text("Limit Multiple Undo Steps"), "No Limit");
    // 20000 would fit the word, so the stop at 10000 comes from the cell's own range.
    PreferencesCellSet(Cell("Limit Multiple Undo Steps"), 20000);
    EXPECT_EQ(platform::le16(P() + 43276), 10000);
    // A click at the upper limit leaves 10000 in place; the number neither grows past it nor wraps
    // round to No Limit.
    Click("Limit Multiple Undo Steps");
    EXPECT_EQ(Text("Limit Multiple Undo Steps"), "10000");
}

TEST_F(PreferencesWindowTest, LanguageNoticesAndDisplayMessages) {
    OpenPreferencesAtPage(kPrefsDisplayPage);
    P()[app::prefbytes::kLanguage] = 1;
    // Queues one answer for each of the two language changes, as both bring up a notice that has
    // to be answered.
    app::AlertTestAnswers({1, 1});
    PreferencesCellSet(Cell("Language"), 4);
    PreferencesCellSet(Cell("Language"), 2);
    const auto& log = app::AlertTestLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].lines.size(), 2u) << "the notice about the 2 byte font";
    EXPECT_EQ(log[1].lines.size(), 2u);
    EXPECT_NE(log[0].lines[1].find("2 byte font"), std::string::npos);
    EXPECT_EQ(log[1].lines[1], "to activate new language.");
    // A new display format runs one update cycle with the format flag set.
    static int cycles_with_flag;
    cycles_with_flag = 0;
    // Runs after a cycle's dispatch and adds 1 only if the format flag is up at that moment, so
    // the total counts cycles that saw the flag, not cycles in general.
    MessageQueue().services.score_after_dispatch = [] { cycles_with_flag += DisplayFormatChanged(); };
    // Opening a window makes the next update cycles skip their work. With the counter at 0, the
    // cycle started by the format change really runs.
    MessageQueue().skip_counter = 0;
    PreferencesCellSet(Cell("SMPTE Display"), 1);
    MessageQueue().services.score_after_dispatch = nullptr;
    EXPECT_EQ(cycles_with_flag, 1);
    // The flag lasts only for that one cycle; left up, it would mark later cycles as format
    // changes too.
    EXPECT_FALSE(DisplayFormatChanged());
    EXPECT_EQ(Count(PendingMessages(), 1047), 0) << "delivered in that cycle";
}

TEST_F(PreferencesWindowTest, PageNamesComeFromTheTextList) {
    EXPECT_EQ(Text("Page"), "Global");
    PreferencesCellSet(Cell("Page"), kPrefsDriver2Page);
    EXPECT_EQ(Text("Page"), "Audio Driver 2");
    PreferencesCellSet(Cell("Page"), kPrefsSurroundPage);
    EXPECT_EQ(Text("Page"), "Surround");
    // Entries the list lacks read "-"; the maximum is the count - 1.
    const int16_t entries[] = {11, 400, 0, -1};
    int32_t maximum = 0;
    const std::string list = app::BuildNameListFromTexts(app::MakeTextId('H', 'b', 'j'), entries, &maximum);
    // The list starts with a zero byte and ends each name with another: 1 + 9 + 2 + 14 = 26. The
    // length must be given, as the literal would otherwise end at its first zero.
    EXPECT_EQ(list, std::string("\0Surround\0-\0Communication\0", 26));
    EXPECT_EQ(maximum, 2);
    EXPECT_EQ(app::NameListEntry(list, 2), "Communication");
    // An index past the last name gives an empty text, not the dash used for a missing one.
    EXPECT_EQ(app::NameListEntry(list, 3), "");
    const int16_t none[] = {-1};
    EXPECT_EQ(app::BuildNameListFromTexts(app::MakeTextId('H', 'b', 'j'), none, &maximum),
              std::string(1, '\0'));
    // With no names the maximum becomes -1, which still equals the count minus 1, and the list is
    // its leading zero byte alone.
    EXPECT_EQ(maximum, -1);
}

TEST_F(PreferencesWindowTest, OpeningAndTheUnifiedEngineBoxLeaveWordsForTheAudioEngine) {
    // Both words are cleared before the page opens, so each 1 found later belongs to the step just
    // before it.
    audio::AudioShared().driver_state = 0;
    audio::AudioShared().reconfigure_request = 0;
    OpenPreferencesAtPage(kPrefsCommunicationPage);
    EXPECT_EQ(audio::AudioShared().driver_state, 1);
    Click("Use Unified Virtual and Classic MIDI Engine");
    EXPECT_EQ(audio::AudioShared().reconfigure_request, 1);
}

// The catch switch of the test's window type: counts the windows it was set in.
int g_switched = 0;
// Acts as the catch switch of the window type under test. It receives a window's content bytes, so
// it can count the call and leave a mark in that window.
void count_switch(uint8_t* c) {
    ++g_switched;
    c[131] |= 1;
}

TEST_F(PreferencesWindowTest, CatchGoesOnInTheOtherWindowsAsThePreferencesAsk) {
    constexpr uint16_t kType = 1;
    SetCatchSwitch(kType, count_switch);
    app::WindowRecord* a = OpenWindowOfType(kType, -1);
    // The second window is needed because the current one is passed over; the switch can only be
    // counted in another window.
    app::WindowRecord* b = OpenWindowOfType(kType, -1);
    ASSERT_TRUE(a && b && a != b);
    uint8_t* ca = static_cast<uint8_t*>(a->content);
    uint8_t* cb = static_cast<uint8_t*>(b->content);
    struct Case {
        const char* what;
        void (*enable)();
        // These go to preference bytes 339 and 325, then to byte 106 and the options of both
        // windows.
        uint8_t start_byte, move_byte, held, options;
        int waits;
        int switched;
        bool linked;
    };
    static int waits;
    CatchSwitchHooks().send_wait_count = [] { return waits; };
    // Bit 0x10 works inverted: clear means catch is wanted. Starting reads byte 339 and moving
    // reads byte 325, so the first and third rows give the two bytes opposite values. A waiting
    // send or a window's 0x20 in byte 106 stops the switch although the preference asks for it.
    const Case cases[] = {
        {"start, preferred", EnableCatchInWindows, 0x00, 0x10, 0, 0, 0, 1, false},
        {"start, not preferred", EnableCatchInWindows, 0x10, 0x00, 0, 0, 0, 0, false},
        {"move, preferred", EnableCatchOnMove, 0x10, 0x00, 0, 0, 0, 1, false},
        {"a send waits", EnableCatchInWindows, 0x00, 0x00, 0, 0, 1, 0, false},
        {"the window holds its catch off", EnableCatchInWindows, 0x00, 0x00, 0x20, 0, 0, 0, false},
        {"a floating variant is linked", EnableCatchInWindows, 0x00, 0x00, 0, content::kOptFloatingVariant, 0,
         1, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        P()[339] = k.start_byte;
        P()[325] = k.move_byte;
        waits = k.waits;
        ca[106] = cb[106] = k.held;
        ca[content::kOptions] = cb[content::kOptions] = k.options;
        ca[content::kLinks] = cb[content::kLinks] = 0;
        SetCurrentContent(ca);
        g_switched = 0;
        // Notices of earlier cases are still pending, so only the increase over this count says
        // anything about the present case.
        const int posted = Count(PendingMessages(), 1046);
        k.enable();
        EXPECT_EQ(g_switched, k.switched) << "the current window keeps its own";
        EXPECT_EQ(ca[content::kLinks], 0);
        EXPECT_EQ(cb[content::kLinks] & 1, k.linked ? 1 : 0);
        // The 1046 is posted once the windows have been gone through, even if the only candidate
        // held its catch off. It stays away when the preference or a waiting send ends the call
        // early.
        const bool ran = k.switched || k.held;
        EXPECT_EQ(Count(PendingMessages(), 1046), posted + (ran ? 1 : 0));
    }
    CatchSwitchHooks() = {};
    // The switch is registered per window type and not per test, so it has to be taken out again.
    SetCatchSwitch(kType, nullptr);
}

TEST_F(PreferencesWindowTest, DriverPageRequestKeepsTheSecondDriverPage) {
    OpenPreferencesAtPage(kPrefsDriver2Page);
    // With the second driver page showing, a request for the driver page leaves it there; coming
    // from the Global page, the same request opens the first one.
    OpenPreferencesAtPage(kPrefsDriverPage);
    EXPECT_EQ(PreferencesPage(), kPrefsDriver2Page);
    OpenPreferencesAtPage(kPrefsGlobalPage);
    OpenPreferencesAtPage(kPrefsDriverPage);
    EXPECT_EQ(PreferencesPage(), kPrefsDriverPage);
    EXPECT_EQ(Text("Page"), "Audio Driver");
    ASSERT_NE(SpecWindow().record, nullptr);
    EXPECT_EQ(gui::GetWindowRect(SpecWindow().record->window).width(), kPreferencesWidth);
}

// Held in a function static so that the captureless hook can write to it; the test clears it
// before use.
std::vector<std::string>& RestartLog() {
    static std::vector<std::string> log;
    return log;
}

TEST_F(PreferencesWindowTest, CommunicationBoxesAndTheMatesyncNoticeAfterThePortsReopened) {
    OpenPreferencesAtPage(kPrefsCommunicationPage);
    RestartLog().clear();
    PreferencesWindowHooks().restart_midi_ports = [] {
        // Writes down how many alerts had been shown when the ports reopened. "alerts 0" next to a
        // final count of 1 proves that the notice came after the reopening.
        RestartLog().push_back("ports reopened, alerts " + std::to_string(app::AlertTestLog().size()));
    };
    P()[336] = 0;
    app::AlertTestAnswers({1});
    EXPECT_EQ(Text("Use MATESYNC with PatchHaven or PatchRoamer if available"), "on");
    Click("Use MATESYNC with PatchHaven or PatchRoamer if available");
    EXPECT_EQ(P()[336], 0x08);
    ASSERT_EQ(RestartLog(), std::vector<std::string>{"ports reopened, alerts 0"});
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines.at(0), "Changes take effect after");
    // Boxes outside the communication bytes leave the ports alone.
    P()[351] = 0;
    Click("Allow Song Position Pointer while playing");
    EXPECT_EQ(P()[351], 0x08);
    P()[339] = 0;
    Click("External Stop ends Record Mode");
    EXPECT_EQ(P()[339], 0x20);
    // Still the single entry from the MATESYNC click: neither of the two boxes above reopened the
    // ports.
    EXPECT_EQ(RestartLog().size(), 1u);
    // The QMV version list holds three names; the range reaches two.
    P()[355] = 5;
    EXPECT_EQ(Text("QMV Version"), "-");
    Click("QMV Version");
    // Only the low three bits hold the version, so the checks mask the rest. 5 has no name, and
    // the first click brings it to 0.
    EXPECT_EQ(P()[355] & 0x07, 0);
    Click("QMV Version");
    Click("QMV Version");
    EXPECT_EQ(P()[355] & 0x07, 0) << "wraps at version 2";
    PreferencesWindowHooks() = {};
}

TEST_F(PreferencesWindowTest, ResetMessagesBoxesOneBitEach) {
    OpenPreferencesAtPage(kPrefsResetPage);
    P()[348] = 0;
    // The order matters: the position of a label is the number of its bit in byte 348.
    const char* const boxes[] = {"Control 123 (All Notes Off)",        "Control 121 (Reset Controls)",
                                 "Control 64 off (Sustain)",           "Control 4 (Foot Control) to zero",
                                 "Control 2 (Breath Control) to zero", "Control 1 (Modulation) to zero",
                                 "Channel Pressure to zero",           "Pitch Bend to center position"};
    for (int bit = 0; bit < 8; ++bit) {
        Click(boxes[bit]);
        // The boxes stay checked as the loop goes on, so the byte fills from below: (2 << 0) - 1
        // is 0x01 after the first, (2 << 3) - 1 is 0x0F after the fourth, and 0xFF after the last.
        EXPECT_EQ(P()[348], (2 << bit) - 1) << boxes[bit];
    }
    P()[351] = 0;
    EXPECT_EQ(Text("Reset Port"), "Send globally to Port Zero");
    Click("Reset Port");
    EXPECT_EQ(Text("Reset Port"), "Send individually to each Port");
    Click("Send Used Instrument Settings On Reset");
    // Reset Port and this box share byte 351. Each sets one bit, and 0x05 shows that the second
    // click kept the first one's.
    EXPECT_EQ(P()[351], 0x05);
    EXPECT_EQ(PreferencesCellOf("Control 123 (All Notes Off)"), Cell("Control 123 (All Notes Off)"));
    OpenPreferencesAtPage(kPrefsGlobalPage);
    EXPECT_EQ(PreferencesCellOf("Control 123 (All Notes Off)"), -1) << "cells of other pages are not shown";
}

TEST_F(PreferencesWindowTest, AudioPagesShowTheAudioEnginesLines) {
    OpenPreferencesAtPage(kPrefsAudioPage);
    P()[384] = 0;
    EXPECT_EQ(Text("Warning before closing Sample Edit"), "on") << "inverted";
    Click("Warning before closing Sample Edit");
    EXPECT_EQ(P()[384], 0x01);
    // The driver page's ASIO switch edits the family's bit in the big-endian enabled mask.
    OpenPreferencesAtPage(kPrefsDriver2Page);
    const int asio = PreferencesCellOf("ASIO");
    ASSERT_GE(asio, 0);
    const uint32_t before = platform::be32(P() + 8812);
    PreferencesCellClick(asio, false);
    // The exclusive or leaves just the bits that changed, so the check holds whether ASIO was on
    // or off before, and it fails if another driver's bit moves.
    EXPECT_EQ(platform::be32(P() + 8812) ^ before, 0x200u);
    OpenPreferencesAtPage(kPrefsSurroundPage);
    EXPECT_GE(PreferencesCellOf("Bounce Extensions"), 0);
    EXPECT_EQ(PreferencesCellOf("ASIO"), -1);
    // The grid's cells stand side by side and each takes its own clicks: "R" steps its output.
    const int right = PreferencesCellOf("R");
    ASSERT_GE(right, 0);
    const int8_t left = int8_t(P()[12836]), output = int8_t(P()[12837]);
    PreferencesCellClick(right, false);
    EXPECT_NE(int8_t(P()[12837]), output);
    EXPECT_EQ(int8_t(P()[12836]), left) << "L is left alone";

    // The bounce extensions are typed in place: 8 bytes kept zero-padded, a longer text cut.
    auto extension = [this](int speaker) {
        return std::string(reinterpret_cast<const char*>(P() + 12876 + 8 * speaker), 8);
    };
    // Gives speaker 1 a known text, because the extension cells are told apart by what they show:
    // the search below looks for "-R" among the eight cells from the group's first.
    std::memcpy(P() + 12876 + 8, "-R\0\0\0\0\0\0", 8);
    const int group = PreferencesCellOf("Bounce Extensions");
    int ext_r = -1;
    for (int c = group; c < group + 8 && ext_r < 0; ++c)
        if (PreferencesCellText(c) == "-R") ext_r = c;
    ASSERT_GE(ext_r, 0);
    const std::string ext_l = extension(0);
    PreferencesCellClick(ext_r, false);
    SpecEntrySetText("_right_side");
    ASSERT_TRUE(SpecEndTextEntry());
    // The 11 characters are cut to 8, which fills the slot and leaves no closing zero. Readers of
    // these bytes must stop at 8 by themselves.
    EXPECT_EQ(extension(1), "_right_s");
    EXPECT_EQ(PreferencesCellText(ext_r), "_right_s");
    PreferencesCellClick(ext_r, false);
    SpecEntrySetText("R2");
    ASSERT_TRUE(SpecEndTextEntry());
    // The shorter text follows a full slot on purpose: if the rest were not zeroed, this would
    // read "R2ight_s".
    EXPECT_EQ(extension(1), std::string("R2\0\0\0\0\0\0", 8));
    EXPECT_EQ(extension(0), ext_l) << "only the clicked speaker's extension changes";
}

TEST_F(PreferencesWindowTest, AudioPageUnitFollowsItsNumber) {
    OpenPreferencesAtPage(kPrefsAudioPage);
    PreferencesCellPlace tune, cent, after;
    ASSERT_TRUE(PreferencesAudioCellPlace(PreferencesCellOf("Global Instrument Tune:"), tune));
    ASSERT_TRUE(PreferencesAudioCellPlace(PreferencesCellOf("cent"), cent));
    EXPECT_EQ(cent.y, tune.y) << "the unit stands on its number's row";
    // field_x counts from the cell's own x, so the sum is the right edge of the number's field,
    // and the unit must not start before it.
    EXPECT_GE(cent.x, tune.x + tune.field_x + tune.field_width);
    // The line after the number comes on the next row, not one further down.
    ASSERT_TRUE(PreferencesAudioCellPlace(
        PreferencesCellOf("Plug-In delay compensation (Audio tracks + instruments)"), after));
    EXPECT_GT(after.y, tune.y);
    // A unit that took a row of its own would push this line two rows down, beyond the 20 allowed.
    EXPECT_LE(after.y - tune.y, 20);
}

std::string ShotDir() {
    return test::TestBinaryDir() + "/test-output";
}
// Indexed by page number when the pictures are saved, so the names must stay in page order, with
// one for each page.
const char* const kShots[] = {"preferences-communication", "preferences-global",  "preferences-display",
                              "preferences-score",         "preferences-reset",   "preferences-audio",
                              "preferences-driver",        "preferences-driver2", "preferences-surround"};

// Runs this test binary again under a virtual X server, with only the page drawing test selected.
// Old pictures are removed first, so that a file found afterwards was made by this run.
TEST(PreferencesWindowScreenshot, UnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(ShotDir());
    for (const char* name : kShots)
        std::filesystem::remove(ShotDir() + "/" + name + ".png");
    // Exit code 0 is not enough, as a googletest run whose only test was skipped also ends with 0.
    // The check for the files catches that.
    EXPECT_EQ(test::RunSelfUnderXvfb("PreferencesWindowTest.PagesUnderXvfb"), 0);
    for (const char* name : kShots)
        EXPECT_TRUE(std::filesystem::exists(ShotDir() + "/" + name + ".png")) << name;
}

TEST_F(PreferencesWindowTest, PagesUnderXvfb) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 700, 600, true);
    for (int page = 0; page < kPreferencesPages; ++page) {
        OpenPreferencesAtPage(page);
        app::WindowRecord* r = SpecWindow().record;
        ASSERT_NE(r, nullptr);
        gui::InvalidateRect(r->window, nullptr, false);
        // X events arrive asynchronously, so one pass could grab the window half drawn. 15 rounds
        // with 20 ms pauses give it about 300 ms.
        for (int i = 0; i < 15; ++i) {
            Pump();
            usleep(20000);
        }
        EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotDir() + "/" + kShots[page] + ".png"));
    }
    // Measured in the drawing, the fields of a column stand after its longest label and a popup's
    // field widens to its longest choice; clicks find the cells where they were drawn.
    OpenPreferencesAtPage(kPrefsAudioPage);
    // These places are read after the page has been drawn, since drawing is what measures the
    // labels and choices.
    PreferencesCellPlace automation, tune;
    ASSERT_TRUE(PreferencesAudioCellPlace(PreferencesCellOf("Sample accurate automation:"), automation));
    ASSERT_TRUE(PreferencesAudioCellPlace(PreferencesCellOf("Global Instrument Tune:"), tune));
    EXPECT_GT(automation.field_x, 140) << "past the label, not where the field covered it";
    EXPECT_EQ(automation.field_x, tune.field_x) << "the column's fields line up";
    EXPECT_GT(automation.field_width, 96) << "the longest choice shows whole";
}

} // namespace

// A click on a popup opens its list of names and stores the one chosen; closing the list without
// a choice keeps the value, and the secondary button steps back through the names.
TEST_F(PreferencesWindowTest, PopupsOpenTheirListOfNames) {
    // A fixed answer replaces the stepping one, so the page reached is the one chosen, not simply
    // the next.
    answer() = 3;
    Click("Page");
    EXPECT_EQ(PreferencesPage(), 3);
    ASSERT_EQ(offered().size(), 9u);
    EXPECT_EQ(offered()[0], "Communication");
    EXPECT_EQ(offered()[8], "Surround");
    answer() = -1;
    Click("Page");
    EXPECT_EQ(PreferencesPage(), 3) << "no choice, no change";
    // The answer is still -1, yet the page goes from 3 to 2: stepping back does not depend on a
    // choice from the list.
    PreferencesCellClick(Cell("Page"), true);
    EXPECT_EQ(PreferencesPage(), 2);
    // The audio pages' popups open theirs too.
    OpenPreferencesAtPage(kPrefsSurroundPage);
    const int right = PreferencesCellOf("R");
    ASSERT_GE(right, 0);
    // Emptied because it still holds the page names; otherwise the check at the end would pass
    // without the output popup opening.
    offered().clear();
    answer() = 0;
    PreferencesCellClick(right, false);
    EXPECT_FALSE(offered().empty());
}
