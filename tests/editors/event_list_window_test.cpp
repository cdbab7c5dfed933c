// The event list window: the Start and End lines, continuation rows shown or hidden, the kind
// filter, muted launches drawn with '*' while the song keeps its name, and row clicks.
#include "arrange_fixture.h"

#include "editors/editor_contents.h"
#include "editors/event_list_window.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"

#include <cstring>
#include <string>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

constexpr uint16_t kEventListType = 8321;
const std::string kStart = " ------------- Start of List -------------";
const std::string kEnd = " ------------- End of List ---------------- ";

class EventListTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        InstallEventListWindow();
        seq = song::CreateNamedSequence(" Events");
        ASSERT_GT(seq, 0);
        // A plain sequence, not a folder.
        song->ptr(song::SequenceByNumber(seq))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
        list_record = view::OpenWindowOfType(kEventListType, seq);
        ASSERT_NE(list_record, nullptr);
        list = static_cast<uint8_t*>(list_record->content);
        ASSERT_EQ(view::ContentSubject(list), seq);
        Pump();
    }
    // Units at a position: the first carries the status, the others are continuation units.
    void Event(int32_t sequence, int32_t ticks, uint8_t status, uint8_t d1, uint8_t d2, int continuations) {
        std::vector<uint8_t> image(6 * size_t(1 + continuations), 0);
        const int32_t p = song::ev::kBar1 + ticks * 256;
        platform::put_le32(image.data(), uint32_t(p) | status);
        image[4] = d2, image[5] = d1;
        for (int k = 1; k <= continuations; ++k)
            platform::put_le32(image.data() + 6 * k, 0x80000000u | uint32_t(k));
        ASSERT_NE(
            song::InsertEventSorted(song::kTableSequences, sequence, p, image.data(), 1 + continuations, 0),
            0u);
        view::SetContentU32(list, evl::kListHeight, 0);
    }
    int32_t seq = 0;
    app::WindowRecord* list_record = nullptr;
    uint8_t* list = nullptr;
};

TEST_F(EventListTest, AnEmptyListShowsStartThenEnd) {
    EXPECT_EQ(EventListRowCount(list), 2);
    EXPECT_EQ(EventListRowText(list, 0), kStart);
    EXPECT_EQ(EventListRowText(list, 1), kEnd);
    Pump(); // drawn once without a fault
}

TEST_F(EventListTest, ContinuationRowsAreShownOrHiddenAndKindsFiltered) {
    Event(seq, 0, 0xF0, 0x41, 0x10, 4);
    Event(seq, 480, 0xB0, 7, 100, 0);
    list[evl::kHideContinuation] = evl::kPresets; // continuation rows shown
    EXPECT_EQ(EventListRowCount(list), 2 + 5 + 1) << "the SysEx takes five rows";
    list[evl::kHideContinuation] = evl::kPresets | evl::kHide;
    EXPECT_EQ(EventListRowCount(list), 2 + 2);
    view::SetContentU16(list, evl::kFilter, 1u << (0xB - 8));
    EXPECT_EQ(EventListRowCount(list), 2 + 1) << "control changes hidden";
    EXPECT_EQ(EventListRowText(list, 2), kEnd);
    // The song's own kinds go together with bit 15: a launch in the folder's list is hidden.
    view::SetContentU16(list, evl::kFilter, 0);
    Event(seq, 960, 0x20, 0, 0, 2);
    const int with = EventListRowCount(list);
    view::SetContentU16(list, evl::kFilter, 0x8000);
    EXPECT_EQ(EventListRowCount(list), with - 1);
}

TEST_F(EventListTest, AMutedLaunchShowsAStarAndTheNameStaysInTheSong) {
    const int32_t root = int32_t(song::HeaderU32(song, song::hdr::kRootFolder));
    const song::Addr e = song::CreateLaunch(root, song::ev::kBar1, -1, 1, false);
    ASSERT_NE(e, 0u);
    const int32_t inner = song::ReadI16(song, e + 12);
    song::SetSequenceName(song::SequenceByNumber(inner), "_Verse");
    song->ptr(song::FindSequenceLaunch(song::FirstEventOfSequence(root), inner))[4] |= 1; // muted
    view::SetContentU16(list, view::content::kSubject, uint16_t(root));
    view::SetContentU32(list, evl::kListHeight, 0);
    std::string rows;
    for (int r = 0; r < EventListRowCount(list); ++r)
        rows += EventListRowText(list, r) + "\n";
    EXPECT_NE(rows.find("*Verse"), std::string::npos) << rows;
    EXPECT_STREQ(song::SequenceNameOf(song::SequenceByNumber(inner)), "_Verse");
}

TEST_F(EventListTest, ClicksSelectRowsAndTheStartLineClears) {
    Event(seq, 0, 0x90, 60, 80, 0);
    Event(seq, 480, 0x90, 62, 80, 0);
    const song::Addr first = song::FirstEventOfSequence(seq), second = song::NextEvent(first);
    ASSERT_TRUE(EventListClickRow(list, 1, false));
    EXPECT_TRUE(song::UnitSelected(first));
    ASSERT_TRUE(EventListClickRow(list, 2, true));
    EXPECT_TRUE(song::UnitSelected(first));
    EXPECT_TRUE(song::UnitSelected(second));
    ASSERT_TRUE(EventListClickRow(list, 2, false));
    EXPECT_FALSE(song::UnitSelected(first));
    ASSERT_TRUE(EventListClickRow(list, 0, false));
    EXPECT_FALSE(song::UnitSelected(second));
    EXPECT_FALSE(EventListClickRow(list, 9, false));
}

TEST(EventListNames, KeysAreNamedFromCMinus2) {
    EXPECT_EQ(EventListNoteName(0), " C-2");
    EXPECT_EQ(EventListNoteName(13), "C#-1");
    EXPECT_EQ(EventListNoteName(60), "  C3");
    EXPECT_EQ(EventListNoteName(127), "  G8");
}

} // namespace

// ---- Edit commands -------------------------------------------------------------------------------

#include "editors/event_edit.h"
#include "viewengine/undo.h"

namespace {

std::vector<uint8_t> ListBytes(song::SongArena* s, int32_t n) {
    const song::Addr first = song::FirstEventOfSequence(n);
    const int32_t bytes = song::EventListBytes(first);
    return std::vector<uint8_t>(s->ptr(first), s->ptr(first) + bytes);
}

TEST_F(EventListTest, ACreatedNoteRepeatsTheLastEditedVelocity) {
    ResetEventEdits();
    view::UndoTrimForMemory();
    const std::vector<uint8_t> before = ListBytes(song, seq);
    const song::Addr e = EditCreateEvent(seq, 9, song::ev::kBar1);
    ASSERT_NE(e, 0u);
    // Storing the undo step may move the song's bytes: the event is found again.
    view::UndoTrimForMemory();
    const song::Addr made = song::FirstEventOfSequence(seq);
    EXPECT_EQ(song::UnitStatus(made), 0x90);
    EXPECT_EQ(song::UnitData1(made), 60) << "C3";
    EXPECT_EQ(song::UnitData2(made), 80);
    EXPECT_EQ(song::GetEventLength(made) >> 8, 240);
    EXPECT_TRUE(song::UnitSelected(made));

    const int steps = view::UndoStepCount();
    EXPECT_EQ(EditChangeSelection(seq, 4, 10), 1);
    view::UndoTrimForMemory();
    EXPECT_EQ(EditChangeSelection(seq, 4, 10), 1);
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 1) << "two velocity changes, one step";
    EXPECT_EQ(song::UnitData2(song::FirstEventOfSequence(seq)), 100);
    EXPECT_GE(EditChangeSelection(seq, 1, 3840), 0);
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 2) << "a position change is a step of its own";

    ASSERT_NE(EditCreateEvent(seq, 9, song::ev::kBar1), 0u);
    view::UndoTrimForMemory();
    const song::Addr next = song::FirstEventOfSequence(seq);
    EXPECT_TRUE(song::UnitSelected(next)) << "the new note at bar 1 comes first";
    EXPECT_EQ(song::UnitData2(next), 100) << "the velocity edited last";
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(ListBytes(song, seq), before);
}

TEST_F(EventListTest, CreatingIntoAFolderShowsTheFolderAlert) {
    const int32_t folder = song::CreateNamedSequence(" Folder");
    ASSERT_GT(folder, 0);
    song->ptr(song::SequenceByNumber(folder))[song::seq::kFolderByte] |= song::seq::kFolderBit;
    app::AlertTestReset();
    EXPECT_EQ(EditCreateEvent(folder, 9, song::ev::kBar1), 0u);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog().back().lines,
              (std::vector<std::string>{"Can't insert MIDI Events", "into Folders.",
                                        "Please create new Sequence!"}));
}

} // namespace

namespace {

TEST_F(EventListTest, ScrollToSelectionLeavesAVisibleSelectionAlone) {
    for (int k = 0; k < 200; ++k)
        Event(seq, 10 * k, 0xB0, 7, uint8_t(k & 127), 0);
    view::SetContentU16(list, evl::kRowHeight, 16);
    view::SetContentU16(list, view::content::kHeight, 320);
    ASSERT_TRUE(EventListClickRow(list, 5, false));
    view::SetContentU32(list, view::content::kVPosition, 0);
    EXPECT_FALSE(EventListScrollToSelection(list)) << "row 5 is in view";
    EXPECT_EQ(view::ContentU32(list, view::content::kVPosition), 0u);
    ASSERT_TRUE(EventListClickRow(list, 150, false));
    EXPECT_TRUE(EventListScrollToSelection(list));
    // Half of 320 is ten rows; less two rows: the row lies 8 rows below the top.
    EXPECT_EQ(view::ContentU32(list, view::content::kVPosition), uint32_t((150 - 8) * 16));
}

} // namespace
