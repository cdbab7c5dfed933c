// The instrument set window: the default set's two lines, a set's rows and group columns, the set
// menu and the edit commands on the selected rows, the song-wide instrument question, and its
// pictures under a virtual X server.
#include "score/window/instrument_set_window.h"

#include <filesystem>
#include <unistd.h>

#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/gui/paint.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "score/window/instrument_sets.h"
#include "score/window/staff_table.h"
#include "song/arena.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "windows_fixture.h"

using namespace mizar;
using namespace mizar::score;

namespace {

// Handles at most 50 messages a call, so a window that keeps posting to itself cannot hang the
// test.
void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

// Puts four instruments on tracks 1 to 4 of the root folder. The window's rows are checked against
// this order, and inst[k] belongs to track k + 1.
class SetWindowTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        environment::InstallEnvironmentSongServices();
        ResetScoreStyleState();
        ResetScoreWindows();
        ResetInstrumentSetWindow();
        InstallInstrumentSetWindow();
        OpenFrameAndSong();
        song = song::CurrentSong();
        // A table under 8 bytes gets a no-output object first, ahead of the four instruments.
        if (song::TableByteSize(song::kTableEnvironment) < 8)
            environment::EnvCreateObject(environment::kEnvTypeNoOutput, -1, -1, 0);
        for (const char* name : {"Violin", "Viola", "Cello", "Bass"})
            inst.push_back(Instrument(name));
        for (size_t t = 0; t < inst.size(); ++t)
            OnTrack(int(t) + 1, inst[t]);
    }
    void TearDown() override {
        // The windows go first, while the song they show still exists.
        ResetScoreWindows();
        WindowsTest::TearDown();
    }
    // An object's number is the distance of its slot from the start of the environment table. The
    // name field is cleared, then filled with a space and the name, and the cells later show the
    // name without that space.
    int32_t Instrument(const char* name) {
        const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        const int32_t n = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
        uint8_t* o = song->ptr(song::EnvObjectByNumber(n));
        std::memset(o + environment::envobj::kName, 0, 32);
        o[environment::envobj::kName] = ' ';
        std::memcpy(o + environment::envobj::kName + 1, name, std::strlen(name));
        return n;
    }
    void OnTrack(int t, int32_t object) {
        // Only the tracks still lacking are appended, so calls with rising track numbers add one
        // each at most.
        if (song::GetFolderTrackCount(kRootFolderNumber) < t)
            song::AppendFolderTracks(kRootFolderNumber, t - song::GetFolderTrackCount(kRootFolderNumber), -1);
        platform::put_le16(song->ptr(song::FolderTrackRecordOf(kRootFolderNumber, t) + song::trk::kObject),
                           uint16_t(object));
    }
    // Returns the window's content block, which the SetWindow functions take, or null if the
    // window did not open. The pumping lets it handle its first messages.
    uint8_t* Open() {
        auto* r = static_cast<app::WindowRecord*>(OpenInstrumentSetWindow());
        EXPECT_NE(r, nullptr);
        if (!r) return nullptr;
        for (int i = 0; i < 5; ++i)
            Pump();
        return view::EditorWindowOfRecord(r)->content();
    }
    // Asks the window for its set on each call, so the result follows a menu command that switches
    // to another set.
    std::vector<std::string> Column(uint8_t* c, SetColumn column) {
        std::vector<std::string> out;
        const int32_t set = SetWindowSubject(c);
        for (int k = 0; k < SetEntryCount(InstrumentSetRecord(set)); ++k)
            out.push_back(SetCellText(set, k, column));
        return out;
    }
    song::SongArena* song = nullptr;
    std::vector<int32_t> inst;
};

TEST_F(SetWindowTest, TheDefaultSetShowsNoRowsAndTheSetMenuMakesAndShowsSets) {
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SetWindowSubject(c), 0);
    EXPECT_EQ(SetEntryCount(InstrumentSetRecord(0)), 0);
    EXPECT_FALSE(SetWindowSetMenu(c, 5, true)) << "set 0 is not deleted";
    // The rows of the complete set come out in track order, Violin to Bass, and the window changes
    // to the new set.
    ASSERT_EQ(SetWindowSetMenu(c, 2), 1); // New Complete Set
    const int32_t set = SetWindowSubject(c);
    ASSERT_GT(set, 0);
    EXPECT_EQ(InstrumentSetName(set), "* Complete Set");
    EXPECT_EQ(Column(c, SetColumn::Instrument),
              (std::vector<std::string>{"Violin", "Viola", "Cello", "Bass"}));
    EXPECT_EQ(Column(c, SetColumn::FullName), (std::vector<std::string>{"Violin", "Viola", "Cello", "Bass"}));
    // Duplicate: a new set showing the same rows.
    ASSERT_EQ(SetWindowSetMenu(c, 0), 1);
    const int32_t copy = SetWindowSubject(c);
    EXPECT_NE(copy, set);
    EXPECT_EQ(Column(c, SetColumn::Instrument).size(), 4u);
    // Delete: the window falls back to the default set.
    ASSERT_EQ(SetWindowSetMenu(c, 5), 1);
    EXPECT_EQ(SetWindowSubject(c), 0);
    // A deleted set's number can still be asked for its name.
    EXPECT_EQ(InstrumentSetName(copy), "(deleted)");
}

TEST_F(SetWindowTest, EditCommandsWorkOnTheSelectedRowsAndGroupColumnsToggle) {
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(SetWindowSetMenu(c, 2), 1);
    const int32_t set = SetWindowSubject(c);
    EXPECT_FALSE(SetWindowEditMenu(c, 0, true)) << "nothing selected";
    // A plain click selects row 1, and the second click, with true, extends the selection to row
    // 2. The range is half open, so it reads 1 to 3.
    SetWindowRowClick(c, 1, false);
    SetWindowRowClick(c, 2, true);
    int first = 0, end = 0;
    SetWindowSelection(c, &first, &end);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(end, 3);
    // Cutting rows 1 and 2 takes out Viola and Cello, which the paste below puts back in place of
    // Violin.
    ASSERT_EQ(SetWindowEditMenu(c, 0), 1); // cut
    EXPECT_EQ(Column(c, SetColumn::Instrument), (std::vector<std::string>{"Violin", "Bass"}));
    SetWindowRowClick(c, 0, false);
    ASSERT_EQ(SetWindowEditMenu(c, 2), 1); // paste over the first row
    EXPECT_EQ(Column(c, SetColumn::Instrument), (std::vector<std::string>{"Viola", "Cello", "Bass"}));
    SetWindowSelection(c, &first, &end);
    EXPECT_EQ(end - first, 2) << "the selection covers the pasted rows";
    // A click toggles the brace on a row; a double click clears it everywhere.
    auto groups = [&](int row) {
        return InstrumentSetRecord(set)[iset::kHeader + size_t(row) * isetentry::kSize + isetentry::kGroups];
    };
    SetWindowGroupClick(c, 1, SetColumn::Brace, false);
    EXPECT_TRUE(groups(1) & 0x20);
    // Row 1 has the brace, so the double click clears it on all rows.
    SetWindowGroupClick(c, 1, SetColumn::Brace, true);
    for (int row = 0; row < 3; ++row)
        EXPECT_FALSE(groups(row) & 0x20) << row;
    // Now no row has the brace, so the same double click sets it. The bit means joined to the row
    // above, so rows 1 and 2 get it and row 0 does not.
    SetWindowGroupClick(c, 2, SetColumn::Brace, true);
    EXPECT_FALSE(groups(0) & 0x20) << "the first row joins no row above";
    for (int row = 1; row < 3; ++row)
        EXPECT_TRUE(groups(row) & 0x20) << row;
    // Below the list a double click adds an entry, which becomes the selection.
    SetWindowClickBelowList(c);
    SetWindowSelection(c, &first, &end);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(Column(c, SetColumn::Instrument).back(), "Violin");
}

TEST_F(SetWindowTest, AnInstrumentChosenWithCtrlReplacesItThroughTheSongAfterTheQuestion) {
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(SetWindowSetMenu(c, 2), 1);
    const int32_t set = SetWindowSubject(c);
    // Row 0 changes to Bass in the set alone, while track 1 keeps Violin.
    SetWindowChooseInstrument(c, 0, inst[3], false);
    EXPECT_EQ(SetEntryInstrument(InstrumentSetRecord(set), 0), inst[3]);
    EXPECT_EQ(platform::le16(song->ptr(song::FolderTrackRecordOf(kRootFolderNumber, 1) + song::trk::kObject)),
              inst[0])
        << "without Ctrl only the set changes";
    // The answer must be queued before the call that asks. Answer 1 cancels and leaves the row on
    // Viola.
    app::AlertTestAnswers({1});
    SetWindowChooseInstrument(c, 1, inst[2], true);
    EXPECT_EQ(SetEntryInstrument(InstrumentSetRecord(set), 1), inst[1]) << "cancelled";
    // Answer 2 goes ahead: Viola becomes Cello both in row 1 of the set and on track 2, which is
    // where the replacement reaches the song.
    app::AlertTestAnswers({2});
    SetWindowChooseInstrument(c, 1, inst[2], true);
    EXPECT_EQ(SetEntryInstrument(InstrumentSetRecord(set), 1), inst[2]);
    EXPECT_EQ(platform::le16(song->ptr(song::FolderTrackRecordOf(kRootFolderNumber, 2) + song::trk::kObject)),
              inst[2]);
}

std::string ShotDir() {
    return test::TestBinaryDir() + "/test-output";
}

TEST(SetWindowScreenshot, DefaultAndGroupedSetsUnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(ShotDir());
    const char* names[] = {"sets-default", "sets-grouped"};
    // Pictures from an earlier run are removed first, so that a file found afterwards was made by
    // this run.
    for (const char* n : names)
        std::filesystem::remove(ShotDir() + "/" + n + ".png");
    // Runs the picture test in a second process. A skipped test also ends with 0, so the check for
    // the files is what shows that it really drew.
    EXPECT_EQ(test::RunSelfUnderXvfb("SetWindowTest.PicturesUnderXvfb"), 0);
    for (const char* n : names)
        EXPECT_TRUE(std::filesystem::exists(ShotDir() + "/" + n + ".png")) << n;
}

// Skips itself without MIZAR_SCREEN_CHECK, so an ordinary run of all tests passes over it.
TEST_F(SetWindowTest, PicturesUnderXvfb) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    auto* r = view::EditorWindowOfContent(c)->record;
    // Brings the window to a fixed size and gives it 20 rounds of at least 20 ms, 400 ms in all,
    // to paint before the picture is taken.
    auto shoot = [&](const char* name) {
        gui::MoveWindow(r->window, 0, 0, 760, 300, true);
        gui::InvalidateRect(r->window, nullptr, false);
        for (int i = 0; i < 20; ++i) {
            Pump();
            usleep(20000);
        }
        EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotDir() + "/" + name + ".png")) << name;
        gui::BitmapObject* grab = gui::GrabWindowToBitmap(r->window);
        // A failed ASSERT leaves only the lambda; the test itself goes on with the next step.
        ASSERT_NE(grab, nullptr);
        // More than 200 dark pixels are needed, so a blank window fails even though its file was
        // written.
        int dark = 0;
        for (int32_t y = 0; y < gui::BitmapHeight(grab); ++y)
            for (int32_t x = 0; x < gui::BitmapWidth(grab); ++x)
                dark += (gui::BitmapPixel(grab, x, y) & 0xFF) < 80;
        // The grabbed bitmap belongs to the caller and is freed before the check.
        gui::DeleteBitmap(grab);
        EXPECT_GT(dark, 200) << name;
    };
    shoot("sets-default");
    ASSERT_EQ(SetWindowSetMenu(c, 2), 1);
    const int32_t set = SetWindowSubject(c);
    // A brace over the first two rows and a bracket over all four.
    DragSetGroup(set, 0, 1, 0x20);
    // First and last row are both included: rows 0 to 1 for the brace 0x20 and 0 to 3 for the
    // bracket 0x40. They are separate bits, so the first two rows can carry both.
    DragSetGroup(set, 0, 3, 0x40);
    SetEntryName(set, 2, false, "Vc.");
    shoot("sets-grouped");
}

} // namespace
