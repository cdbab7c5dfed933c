// The Song Settings window: the cycle-record boxes' rules, the typed letters of page 0, the click
// flags' copy, the page byte and its picture under a virtual X server.
#include "midiwindows/song_settings_window.h"

#include "app/documents.h"
#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "midiwindows/metronome_window.h"
#include "platform/gui/window.h"
#include "viewengine/key_names.h"
#include "viewengine/messages.h"
#include "viewengine/spec_window.h"
#include "viewengine/value_popups.h"
#include "windows_fixture.h"

#include <filesystem>
#include <unistd.h>

using namespace mizar;
using namespace mizar::midiwin;
namespace ss = mizar::midiwin::songsettings;
namespace cb = mizar::midiwin::clickbytes;

namespace {

// These labels are lookup keys: SongSettingsCellOf finds a cell by its text and gives a negative
// number when the current page has no such cell. The tests below name the boxes by the letter in
// brackets.
constexpr const char* kR = "Merge New Recording With Selected Sequences (r)";
constexpr const char* kN = "Merge only New Sequences in Cycle Record (n)";
constexpr const char* kM = "Auto Mute in Cycle Record (m)";
constexpr const char* kC = "Auto Create Tracks in Cycle Record (c)";

void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

// Opens a song and drives the window through cell names and raw song bytes. Popups do not wait for
// a user: a replaced chooser records the offered entries and answers from a static, which it can
// reach although its lambda captures nothing.
class SongSettingsTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        OpenFrameAndSong();
        H()[ss::kPage] = 0;
        // The popups answer with the entry after the current one, as a user taking the next would.
        answer() = kNext;
        offered().clear();
        view::SetPopupChooser([](const std::vector<std::string>& items, int current) {
            offered() = items;
            // An answer other than kNext is handed back as it is, -1 standing for no choice.
            // Otherwise the entry after the current one is taken, and the last wraps to the first:
            // with 3 items, 2 gives 0. A current entry outside the list gives 0, and so does an
            // empty list, which keeps the remainder from dividing by 0.
            if (answer() != kNext) return answer();
            return current < 0 || current >= int(items.size()) ? 0 : (current + 1) % int(items.size());
        });
    }
    void TearDown() override {
        view::SetPopupChooser(nullptr);
        WindowsTest::TearDown();
    }
    static constexpr int kNext = -100;
    static int& answer() {
        static int a = kNext;
        return a;
    }
    static std::vector<std::string>& offered() {
        static std::vector<std::string> items;
        return items;
    }
    // Asks for the current song on each call instead of keeping the pointer, since a test that
    // closes and reopens the document gets another song.
    uint8_t* H() { return song::CurrentSong()->data(); }
    std::string Text(const char* name) { return SongSettingsCellText(SongSettingsCellOf(name)); }
    void Click(const char* name) {
        const int c = SongSettingsCellOf(name);
        ASSERT_GE(c, 0) << name;
        SongSettingsCellClick(c, false);
    }
    // Sets the four cycle-record boxes (r, n, m, c) as a user would have left them.
    void Boxes(bool r, bool n, bool m, bool c) {
        // Writes the bits directly, so none of the boxes' rules run, and leaves the byte's other
        // bits alone. The fourth bit is inverted: Boxes(false, false, true, false) sets kAutoMute
        // and kNoAutoCreate, and the last box shows off.
        uint8_t& b = H()[ss::kRecordFlags];
        b = uint8_t(b & ~(ss::kMergeSelected | ss::kMergeNewOnly | ss::kAutoMute | ss::kNoAutoCreate));
        b |= uint8_t((r ? ss::kMergeSelected : 0) | (n ? ss::kMergeNewOnly : 0) | (m ? ss::kAutoMute : 0) |
                     (c ? 0 : ss::kNoAutoCreate));
    }
    // Joins the four texts in the order r, n, m, c, so "offonoffon" reads off, on, off, on.
    std::string State() { return Text(kR) + Text(kN) + Text(kM) + Text(kC); }
};

TEST_F(SongSettingsTest, CycleRecordBoxesFollowEachOther) {
    // The cases keep two rules: (r) needs (n), and (n) needs (c) and excludes (m). The third case
    // runs through both: (r) turns (n) on, which turns (m) off and (c) on. In the last case (c)
    // stays on, because (m) does not depend on it.
    const struct {
        bool r, n, m, c;
        const char* click;
        const char* after; // r, n, m, c
    } cases[] = {
        {false, false, true, false, kN, "offonoffon"},  // (n) on: (m) off, (c) on
        {true, true, false, true, kN, "offoffoffon"},   // (n) off: (r) off
        {false, false, true, false, kR, "ononoffon"},   // (r) on checks (n), which does the rest
        {false, true, false, true, kC, "offoffoffoff"}, // (c) off: (n) off
        {true, true, false, true, kM, "offoffonon"},    // (m) on: (n) off, and with it (r)
    };
    for (const auto& c : cases) {
        Boxes(c.r, c.n, c.m, c.c);
        Click(c.click);
        EXPECT_EQ(State(), c.after) << c.click;
    }
}

TEST_F(SongSettingsTest, TypedLettersToggleOnPageZeroOnly) {
    Boxes(false, false, false, true);
    // A return of 0 means the key was taken, 0xFFFE that it was not, as with a letter that has no
    // box or with m on page 2.
    EXPECT_EQ(SongSettingsKeys('m'), 0);
    EXPECT_EQ(Text(kM), "on");
    EXPECT_EQ(SongSettingsKeys('m'), 0);
    EXPECT_EQ(Text(kM), "off");
    const uint8_t flags = H()[cb::kClickFlags];
    EXPECT_EQ(SongSettingsKeys('p'), 0);
    // XOR with the earlier byte leaves just the changed bits, so this also shows that no other
    // click flag moved.
    EXPECT_EQ(H()[cb::kClickFlags] ^ flags, cb::kWhilePlaying);
    EXPECT_EQ(H()[cb::kClickFlagsCopy], H()[cb::kClickFlags]);
    EXPECT_EQ(SongSettingsKeys('x'), 0xFFFE);
    H()[ss::kPage] = 2;
    EXPECT_EQ(SongSettingsKeys('m'), 0xFFFE);
}

// A key reaches the boxes through the key dispatch while the window is active.
TEST_F(SongSettingsTest, TypedKeyReachesTheActiveWindow) {
    Boxes(false, false, false, true);
    view::LastKey() = {};
    view::LastKey().character = 'm';
    // The letter comes from LastKey, as the hook itself gets a null pointer. This call must leave
    // the box alone: had it toggled, the dispatch below would turn it off again and the last check
    // would fail.
    EXPECT_FALSE(SongSettingsKeyHook(nullptr)) << "no window open";
    ASSERT_NE(OpenSongSettings(), nullptr);
    for (int i = 0; i < 5; ++i)
        Pump();
    ASSERT_EQ(app::ActiveWindowRecord(), view::SpecWindow().record);
    view::KeyDispatch().main_object_key = SongSettingsKeyHook;
    EXPECT_EQ(view::DispatchKeyCommand(nullptr), 0);
    view::KeyDispatch().main_object_key = nullptr;
    EXPECT_EQ(Text(kM), "on");
}

TEST_F(SongSettingsTest, ClickFlagChangeLandsInBothBytesAndPosts) {
    const int posted = Count(view::PendingMessages(), 1045);
    const uint8_t flags = H()[cb::kClickFlags];
    Click("MIDI Click");
    EXPECT_EQ(H()[cb::kClickFlags] ^ flags, cb::kMidiClick);
    EXPECT_EQ(H()[cb::kClickFlagsCopy], H()[cb::kClickFlags]);
    EXPECT_EQ(Count(view::PendingMessages(), 1045), posted + 1);
}

TEST_F(SongSettingsTest, PageByteSelectsThePageAndADamagedOneShowsTheFirst) {
    EXPECT_EQ(Text("Page"), "Recording Options");
    EXPECT_LT(SongSettingsCellOf("Chase Text Meta Events"), 0) << "not on this page";
    H()[ss::kPage] = 2;
    EXPECT_EQ(Text("Page"), "Chase Events");
    const uint8_t text = H()[ss::kChaseText];
    Click("Chase Text Meta Events");
    EXPECT_EQ(H()[ss::kChaseText] ^ text, 0x80);
    // An unknown page number is shown as page 0, cells included, so the recording boxes can be
    // found again.
    H()[ss::kPage] = 200;
    EXPECT_EQ(Text("Page"), "Recording Options");
    EXPECT_GE(SongSettingsCellOf(kN), 0);
    H()[ss::kPage] = 1;
    // Only the two low bits are set to 3, a value without a name, which shows as a dash; the other
    // six bits stay.
    H()[364] = uint8_t((H()[364] & ~3) | 3);
    EXPECT_EQ(Text("Controller Mode"), "-");
}

TEST_F(SongSettingsTest, MenuCodesOpenPagesAndTheMetronome) {
    // The code 0x100 asks whether the command is available: 1 with a song, 0 without one, as the
    // test without a song shows. Code 2 carries its page number, while 63 opens the metronome,
    // which is reached through the same SpecWindow, so the width tells which of the two is open.
    EXPECT_EQ(MenuSongSettings(0x100), 1);
    MenuSongSettings(2);
    EXPECT_EQ(H()[ss::kPage], 2);
    ASSERT_NE(view::SpecWindow().record, nullptr);
    const gui::Rect rect = gui::GetWindowRect(view::SpecWindow().record->window);
    EXPECT_EQ(rect.width(), kSongSettingsWidth);
    EXPECT_EQ(rect.height(), kSongSettingsHeight);
    MenuSongSettings(63);
    EXPECT_EQ(gui::GetWindowRect(view::SpecWindow().record->window).width(), kMetronomeWidth);
    EXPECT_EQ(H()[ss::kPage], 2) << "the metronome's code is no page";
}

// Stands outside the fixture, which would open a song. The scripted answer 1 closes the alert, and
// the log is read before the menu query, so its one entry belongs to the attempt to open.
TEST(SongSettingsNoSong, SaysNoSongActiveAndOpensNothing) {
    mizar::test::ScopedHome home;
    song::SetCurrentSong(nullptr);
    app::AlertTestReset();
    app::AlertTestAnswers({1});
    EXPECT_EQ(OpenSongSettings(), nullptr);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(MenuSongSettings(0x100), 0);
    app::AlertTestReset();
}

TEST_F(SongSettingsTest, FilterButtonsToggleTheirMasksAndDimTheirBoxes) {
    H()[ss::kPage] = 1;
    H()[302] = 0;
    EXPECT_EQ(Text("Sysex with MIDI Thru function"), "off");
    const struct {
        const char* name;
        uint8_t mask;
    } input[] = {{"Input Filter Note", 0x03}, {"Input Filter Prg", 0x10}, {"Input Filter PB", 0x40},
                 {"Input Filter Ctl", 0x08},  {"Input Filter CP", 0x20},  {"Input Filter PP", 0x04},
                 {"Input Filter Sys", 0x80}};
    // The expected byte gathers the masks, so each click must set its own bits and keep the
    // earlier ones. After all seven it is 0xFF; the second click on Note takes 0x03 away and
    // leaves 0xFC.
    uint8_t expected = 0;
    for (const auto& b : input) {
        Click(b.name);
        expected |= b.mask;
        EXPECT_EQ(H()[302], expected) << b.name;
        EXPECT_EQ(Text(b.name), "on");
    }
    Click("Input Filter Note");
    EXPECT_EQ(H()[302], 0xFC) << "both note bits go together";
    EXPECT_EQ(SongSettingsCellOf("Chase Filter Note"), -1) << "the chase filter shows on page 2";
    H()[ss::kPage] = 2;
    H()[343] = 0;
    Click("Chase Filter Ctl");
    EXPECT_EQ(H()[343], 0x08);
    // The chase filter uses the same masks in its own byte: 0x08 for Ctl and then 0x03 for Note
    // give 0x0B.
    Click("Chase Filter Note");
    EXPECT_EQ(H()[343], 0x0B);
}

TEST_F(SongSettingsTest, InstrumentWithoutThruStepsThroughTheSortedInstruments) {
    H()[ss::kPage] = 1;
    // The two bytes hold the instrument's number, low byte first, and 0 means none.
    H()[126] = H()[127] = 0;
    const char* chooser = "Instrument without MIDI Thru function";
    EXPECT_EQ(Text(chooser), "No Instrument");
    ASSERT_NE(environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0), 0u);
    ASSERT_NE(environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0), 0u);
    environment::EnvObjects().refresh_request = true;
    environment::EnvRefreshAfterChange();
    const int32_t first = environment::EnvSortedInstrumentNext(0);
    ASSERT_NE(first, environment::kSortedListEnd);
    Click(chooser);
    EXPECT_EQ(H()[126] | H()[127] << 8, first);
    EXPECT_NE(Text(chooser), "No Instrument");
    // The limit of 2000 ends the loop should the chooser not come round to none.
    int steps = 0;
    while (Text(chooser) != "No Instrument" && steps < 2000) {
        Click(chooser);
        ++steps;
    }
    EXPECT_EQ(H()[126] | H()[127] << 8, 0) << "after the last instrument comes none";
    // The popup lists no instrument first, then the instruments; choosing none clears the word.
    ASSERT_GE(offered().size(), 2u);
    EXPECT_EQ(offered().front(), "No Instrument");
    answer() = 1;
    Click(chooser);
    EXPECT_EQ(H()[126] | H()[127] << 8, first);
    answer() = -1;
    Click(chooser);
    EXPECT_EQ(H()[126] | H()[127] << 8, first) << "no choice, no change";
    answer() = 0;
    Click(chooser);
    EXPECT_EQ(H()[126] | H()[127] << 8, 0);
    // The Page popup lists ten pages, 0 to 9, and the chosen entry's number becomes the page byte.
    answer() = 4;
    H()[ss::kPage] = 0;
    Click("Page");
    EXPECT_EQ(H()[ss::kPage], 4);
    EXPECT_EQ(offered().size(), 10u);
    H()[ss::kPage] = 1;
    // A number of no object (a damaged song) shows a dash; its two low bits are not part of it.
    H()[126] = 0xF1, H()[127] = 0x7F;
    EXPECT_EQ(Text(chooser), "-");
}

TEST_F(SongSettingsTest, ChaseTextMetaEventsSurvivesASaveAndReopen) {
    test::TempDir dir;
    app::DocumentRecord* d = app::CurrentDocument();
    ASSERT_NE(d, nullptr);
    H()[ss::kPage] = 2;
    // The bit is inverted: 0x80 set shows off, clear shows on.
    H()[ss::kChaseText] = 0x80;
    EXPECT_EQ(Text("Chase Text Meta Events"), "off");
    Click("Chase Text Meta Events");
    EXPECT_EQ(H()[ss::kChaseText], 0x00);
    static std::string path;
    path = dir.file("Chase.MZG");
    app::SetFileNameAsker([](bool, const std::string&, const std::string&) { return path; });
    ASSERT_EQ(app::SaveDocument(d, app::kSaveAs), 0);
    // This closes the document d points to, so the checks below go through H(), which finds the
    // reopened song.
    ASSERT_EQ(app::CloseAllDocuments(app::kSaveBeforeQuit), 0);
    ASSERT_EQ(app::OpenDocumentPath(path), 0);
    app::SetFileNameAsker(nullptr);
    EXPECT_EQ(H()[ss::kChaseText] & 0x80, 0);
    EXPECT_EQ(Text("Chase Text Meta Events"), "on");
    EXPECT_EQ(Text("Page"), "Chase Events") << "the page byte is the song's too";
}

TEST_F(SongSettingsTest, ScorePagesShowTheirNames) {
    const char* const names[] = {"Score: Global Format",
                                 "Score: Numbers && Names",
                                 "Score: Guitar Tablature",
                                 "Score: Clefs && Signatures",
                                 "Score: Extended Layout Parameters",
                                 "Score: Midi Meaning",
                                 "Score: Colors"};
    for (int page = 3; page <= 9; ++page) {
        H()[ss::kPage] = uint8_t(page);
        EXPECT_EQ(Text("Page"), names[page - 3]);
        EXPECT_EQ(SongSettingsCellOf(kR), -1);
    }
}

std::string ShotDir() {
    return test::TestBinaryDir() + "/test-output";
}
// The index is the page number, so the order must follow the pages.
const char* const kShots[] = {"song-settings-recording", "song-settings-midi", "song-settings-chase",
                              "song-settings-score"};

TEST(SongSettingsScreenshot, UnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(ShotDir());
    // Old pictures go first, so a file found afterwards was written by this run. A skipped test
    // also ends with exit code 0, which makes the check for the files necessary.
    for (const char* name : kShots)
        std::filesystem::remove(ShotDir() + "/" + name + ".png");
    EXPECT_EQ(test::RunSelfUnderXvfb("SongSettingsTest.PagesUnderXvfb"), 0);
    for (const char* name : kShots)
        EXPECT_TRUE(std::filesystem::exists(ShotDir() + "/" + name + ".png")) << name;
}

TEST_F(SongSettingsTest, PagesUnderXvfb) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 700, 560, true);
    for (int page = 0; page < 4; ++page) {
        H()[ss::kPage] = uint8_t(page);
        OpenSongSettings();
        app::WindowRecord* r = view::SpecWindow().record;
        ASSERT_NE(r, nullptr);
        gui::InvalidateRect(r->window, nullptr, false);
        // Fifteen rounds of 20 ms give the window 300 ms to be painted before the picture is
        // taken.
        for (int i = 0; i < 15; ++i) {
            Pump();
            usleep(20000);
        }
        EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotDir() + "/" + kShots[page] + ".png"));
    }
}

} // namespace
