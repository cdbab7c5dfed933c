// The event list window: the Start and End lines, continuation rows shown or hidden, the kind
// filter, muted launches drawn with '*' while the song keeps its name, and row clicks.
#include "arrange_fixture.h"

#include "app/menu_items.h"
#include "app/platform/deferred_calls.h"
#include "app/window_management.h"
#include "editors/editor_contents.h"
#include "editors/event_list_window.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/typed_entry.h"

#include <cstring>
#include <filesystem>
#include <string>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// The window type that OpenWindowOfType takes and that a content keeps as its own type. The tempo
// list is 8331, the signature list 34 and the object list 151; all of them are driven by the same
// EventList functions, so a change to those functions touches four kinds of window.
constexpr uint16_t kEventListType = 8321;
// Row texts are compared whole, so the blanks count: both lines start with one, and the End line
// also closes with one.
const std::string kStart = " ------------- Start of List -------------";
const std::string kEnd = " ------------- End of List ---------------- ";

// Gives each test a song from ArrangeTest, one plain empty sequence `seq` and an open event list
// showing it. `list` is the raw content block of that window. The tests read and write its fields
// by offset and call the list functions on it directly, mostly without real mouse or key input.
class EventListTest : public ArrangeTest {
protected:
    // The base set-up comes first because everything here works on its song. The window type is
    // installed before a window of it is opened. A fatal assertion in SetUp keeps the test body
    // from running, so the bodies can use `seq` and `list` unchecked.
    void SetUp() override {
        ArrangeTest::SetUp();
        InstallEventListWindow();
        seq = song::CreateNamedSequence(" Events");
        ASSERT_GT(seq, 0);
        // A plain sequence, not a folder.
        song->ptr(song::SequenceByNumber(seq))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
        // The window is opened after the folder bit is cleared, so that it comes up on an ordinary
        // sequence. EditCreateEvent, for one, refuses folders with an alert.
        list_record = view::OpenWindowOfType(kEventListType, seq);
        ASSERT_NE(list_record, nullptr);
        list = static_cast<uint8_t*>(list_record->content);
        ASSERT_EQ(view::ContentSubject(list), seq);
        Pump();
    }
    // Units at a position: the first carries the status, the others are continuation units.
    void Event(int32_t sequence, int32_t ticks, uint8_t status, uint8_t d1, uint8_t d2, int continuations) {
        // A unit is six bytes: a little-endian word, then data byte 2 at offset 4 and data byte 1
        // at offset 5. The word holds the position from bit 8 up and the status in the low byte,
        // which is why ticks are multiplied by 256. 480 ticks with status 0xB0 gives kBar1 +
        // 122880, or'ed with 0xB0.
        std::vector<uint8_t> image(6 * size_t(1 + continuations), 0);
        const int32_t p = song::ev::kBar1 + ticks * 256;
        platform::put_le32(image.data(), uint32_t(p) | status);
        image[4] = d2, image[5] = d1;
        // Bit 31 marks a unit that continues the one before it, and NextEvent steps over such
        // units. The low bits just number them 1, 2, 3, so that the units differ.
        for (int k = 1; k <= continuations; ++k)
            platform::put_le32(image.data() + 6 * k, 0x80000000u | uint32_t(k));
        // The insert answers 0 on failure. As this is a helper, a failed ASSERT leaves the helper
        // but not the test that called it.
        ASSERT_NE(
            song::InsertEventSorted(song::kTableSequences, sequence, p, image.data(), 1 + continuations, 0),
            0u);
        // The units were put into the song without the window being told. Clearing the stored list
        // height keeps the list from going on with the height it had before the event came in.
        // Tests that change events or the subject by hand do the same before they count rows.
        view::SetContentU32(list, evl::kListHeight, 0);
    }
    int32_t seq = 0;
    app::WindowRecord* list_record = nullptr;
    uint8_t* list = nullptr;
};

TEST_F(EventListTest, AnEmptyListShowsStartThenEnd) {
    // The two fixed lines count as rows, hence the "2 +" in the row counts of the other tests. The
    // first event is row 1 and the last row is the End line.
    EXPECT_EQ(EventListRowCount(list), 2);
    EXPECT_EQ(EventListRowText(list, 0), kStart);
    EXPECT_EQ(EventListRowText(list, 1), kEnd);
    Pump(); // drawn once without a fault
}

TEST_F(EventListTest, ContinuationRowsAreShownOrHiddenAndKindsFiltered) {
    // One event of five units and one of a single unit. With continuation rows shown that is 5 + 1
    // rows between the fixed lines, eight in all; with them hidden each event takes one row, four
    // in all.
    Event(seq, 0, 0xF0, 0x41, 0x10, 4);
    Event(seq, 480, 0xB0, 7, 100, 0);
    list[evl::kHideContinuation] = evl::kPresets; // continuation rows shown
    EXPECT_EQ(EventListRowCount(list), 2 + 5 + 1) << "the SysEx takes five rows";
    list[evl::kHideContinuation] = evl::kPresets | evl::kHide;
    EXPECT_EQ(EventListRowCount(list), 2 + 2);
    // A filter bit hides a kind, and its number is the status's upper digit less 8. Controllers,
    // 0xB0, are bit 3 (0x0008); note-offs and notes are bits 0 and 1, which the panel test sees as
    // 0x03. The SysEx keeps row 1, so the End line moves up to row 2.
    view::SetContentU16(list, evl::kFilter, 1u << (0xB - 8));
    EXPECT_EQ(EventListRowCount(list), 2 + 1) << "control changes hidden";
    EXPECT_EQ(EventListRowText(list, 2), kEnd);
    // The song's own kinds go together with bit 15: a launch in the folder's list is hidden.
    view::SetContentU16(list, evl::kFilter, 0);
    // A status below 0x80 has no filter bit of its own by the rule above. The count is taken first
    // without a filter and then with bit 15, so the difference of one row is this event alone.
    Event(seq, 960, 0x20, 0, 0, 2);
    const int with = EventListRowCount(list);
    view::SetContentU16(list, evl::kFilter, 0x8000);
    EXPECT_EQ(EventListRowCount(list), with - 1);
}

TEST_F(EventListTest, AMutedLaunchShowsAStarAndTheNameStaysInTheSong) {
    const int32_t root = int32_t(song::HeaderU32(song, song::hdr::kRootFolder));
    // With -1 as the sequence the launch gets a new sequence made for it. The number of that
    // sequence stands at the start of the launch's third unit, 12 bytes in, and is read from
    // there.
    const song::Addr e = song::CreateLaunch(root, song::ev::kBar1, -1, 1, false);
    ASSERT_NE(e, 0u);
    const int32_t inner = song::ReadI16(song, e + 12);
    song::SetSequenceName(song::SequenceByNumber(inner), "_Verse");
    // The launch is looked up again by the sequence it starts instead of through `e`, as addresses
    // may shift when the song changes. For a launch the mute flag is bit 0 of byte 4; a note keeps
    // its own in bit 7 of that byte.
    song->ptr(song::FindSequenceLaunch(song::FirstEventOfSequence(root), inner))[4] |= 1; // muted
    // The list is turned to the root folder by writing its subject field, with no message sent.
    // Its height still belongs to the old subject and is cleared with it.
    view::SetContentU16(list, view::content::kSubject, uint16_t(root));
    view::SetContentU32(list, evl::kListHeight, 0);
    std::string rows;
    for (int r = 0; r < EventListRowCount(list); ++r)
        rows += EventListRowText(list, r) + "\n";
    // The star takes the place of the name's first character: "_Verse" is drawn as "*Verse". The
    // check on the stored name after it makes sure that the drawing worked on a copy and did not
    // write the star into the song.
    EXPECT_NE(rows.find("*Verse"), std::string::npos) << rows;
    EXPECT_STREQ(song::SequenceNameOf(song::SequenceByNumber(inner)), "_Verse");
}

TEST_F(EventListTest, ClicksSelectRowsAndTheStartLineClears) {
    Event(seq, 0, 0x90, 60, 80, 0);
    Event(seq, 480, 0x90, 62, 80, 0);
    // Both addresses are kept through the whole test. That works because a click only turns
    // selection flags on and off and moves no bytes; after an edit they would have to be fetched
    // again.
    const song::Addr first = song::FirstEventOfSequence(seq), second = song::NextEvent(first);
    ASSERT_TRUE(EventListClickRow(list, 1, false));
    EXPECT_TRUE(song::UnitSelected(first));
    // The last argument extends: with true, row 2 joins the selection and row 1 stays in it. With
    // false the clicked row is selected alone. Row 0 holds no event, so a click there selects
    // nothing and clears the rest.
    ASSERT_TRUE(EventListClickRow(list, 2, true));
    EXPECT_TRUE(song::UnitSelected(first));
    EXPECT_TRUE(song::UnitSelected(second));
    ASSERT_TRUE(EventListClickRow(list, 2, false));
    EXPECT_FALSE(song::UnitSelected(first));
    ASSERT_TRUE(EventListClickRow(list, 0, false));
    EXPECT_FALSE(song::UnitSelected(second));
    // Two events make rows 0 to 3. A click on row 9 is refused with false, where a click on the
    // Start line is taken.
    EXPECT_FALSE(EventListClickRow(list, 9, false));
}

TEST_F(EventListTest, TheViewMenuShowsSongOrLocalPositionsTimesAndEndPositions) {
    // The sequence plays from bar 5 of the song: four bars after its own bar 1.
    song::WriteU32(song, song::SequenceByNumber(seq) + song::seq::kOffset, 4 * 3840 * 256);
    uint8_t note[12] = {};
    platform::put_le32(note, uint32_t(song::ev::kBar1) | 0x90u);
    note[4] = 100, note[5] = 60;
    // The note's second unit starts as a placeholder, and SetEventLength then puts the length
    // there. 960 ticks are one beat, so the note runs from beat 1 to beat 2 of its bar.
    platform::put_le32(note + 6, song::ev::kNotePlaceholder);
    song::SetEventLength(song::InsertEventSorted(song::kTableSequences, seq, song::ev::kBar1, note, 2, 0),
                         960 * 256);
    view::SetContentU32(list, evl::kListHeight, 0);
    // The third menu of the bar is View, after Edit and Functions. An item list ends at the entry
    // whose kind is 0, and the search below relies on that.
    app::MenuItem* view_menu = static_cast<app::MenuItem*>(EventListMenuBarOf(kEventListType))[2].list;
    auto item = [&](const char* title) -> const app::MenuItem& {
        for (const app::MenuItem* m = view_menu; m->kind; ++m)
            if (m->title && std::string(m->title) == title) return *m;
        // A missing title is recorded as a failure, and the first item is handed back so that the
        // reference stays valid. The later checks then run on that item, so the first failure
        // reported is the one to read.
        ADD_FAILURE() << title;
        return *view_menu;
    };
    // A menu handler gets only a command number, so it acts on the current content; this has to be
    // set before the first call. The plain low byte of the parameter carries the command out,
    // while the same number with 0x200 only asks whether the item is checked.
    view::SetCurrentContent(list);
    auto toggle = [&](const char* title) { item(title).handler(int16_t(item(title).parameter & 0xFF)); };
    auto checked = [&](const char* title) {
        return item(title).handler(int16_t((item(title).parameter & 0xFF) | 0x200));
    };
    const std::string song_row = EventListRowText(list, 1);
    toggle("  &Local Position");
    EXPECT_EQ(checked("  &Local Position"), 1);
    const std::string local_row = EventListRowText(list, 1);
    EXPECT_NE(song_row, local_row);
    // The first 14 characters are the position: bar, beat, division and ticks, each counted from
    // 1. Song and local row differ just in the bar, 5 against 1.
    EXPECT_EQ(song_row.substr(0, 14), "   5  1  1   1") << song_row;
    EXPECT_EQ(local_row.substr(0, 14), "   1  1  1   1") << local_row;
    // The length column: as a length, then as the end position.
    toggle("  Length as &absolute Position");
    const std::string end_row = EventListRowText(list, 1);
    // The search starts behind the position column, so that the position cannot be taken for the
    // length. With local positions on, a one-beat note from 1 1 1 1 ends at 1 2 1 1.
    EXPECT_NE(end_row.find("  1  2  1   1", 14), std::string::npos) << end_row;
    toggle("  Length as &absolute Position");
    // Both options go back, so the list again shows song positions and plain lengths. The time
    // display below is therefore tested by itself first, then together with local positions.
    toggle("  &Local Position");
    // SMPTE: bar 5 at 120 bpm is 8 seconds into the song; locally the note starts at 0.
    toggle("  Position && Length in &SMPTE units ");
    // Four bars of four beats at half a second a beat make the 8 seconds looked for as ":08:". The
    // local row must be without it, as its time starts at 0.
    const std::string time_row = EventListRowText(list, 1);
    EXPECT_NE(time_row.find(":08:"), std::string::npos) << time_row;
    toggle("  &Local Position");
    const std::string local_time = EventListRowText(list, 1);
    EXPECT_EQ(local_time.find(":08:"), std::string::npos) << local_time;
    EXPECT_NE(local_time, time_row);
    // The window's options stay its own: the shared length view is as it was after the rows.
    EXPECT_FALSE(view::Fields().lengths_as_time);

    // "  Parameters" is checked while the panel shows; hidden, the rows start at the left edge.
    EXPECT_EQ(checked("  Parameters"), 1);
    EXPECT_EQ(EventListPanelWidthOf(list), kEventListPanelWidth);
    toggle("  Parameters");
    EXPECT_EQ(checked("  Parameters"), 0);
    EXPECT_EQ(EventListPanelWidthOf(list), 0);
    // The list is drawn with the panel hidden before its picture is taken. The picture goes to a
    // file to be looked at; all that is asserted is that writing it worked.
    Pump();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(gui::GrabWindowToPng(list_record->window, out + "event_list_view_options.png"));
}

TEST_F(EventListTest, TheEventFloatShowsTheSelectedEventOfTheSequenceLastSelectedIn) {
    Event(seq, 0, 0x90, 60, 80, 0);
    Event(seq, 480, 0xB0, 7, 100, 0);
    // With 0x200 the command answers whether a float is open, and with 0 it opens one. It is asked
    // before and after, so that the first answer of 0 shows the float was not there already.
    EXPECT_EQ(EventFloatCommand(0x200), 0);
    view::SetCurrentContent(list);
    ASSERT_EQ(EventFloatCommand(0), 1);
    Pump();
    EXPECT_EQ(EventFloatCommand(0x200), 1);
    // The float is found by walking the application's windows. Some records may belong to no
    // editor window, so the pointer is checked before its content is read. The content found here
    // is used to the end of the test, which also requires that the float is kept and not made
    // anew.
    uint8_t* f = nullptr;
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
        if (view::EditorWindow* w = view::EditorWindowOfRecord(r); w && IsEventFloat(w->content()))
            f = w->content();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(view::ContentSubject(f), seq);
    EXPECT_FALSE(IsEventFloat(list)) << "the list itself stays a list";
    EXPECT_EQ(EventListPanelWidthOf(f), 0);
    // Opening again brings the same float up.
    ASSERT_EQ(EventFloatCommand(0), 1);
    // The floats are counted over all windows instead of comparing pointers, since a second float
    // next to the first would leave `f` unchanged.
    int floats = 0;
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
        if (view::EditorWindow* w = view::EditorWindowOfRecord(r); w && IsEventFloat(w->content())) ++floats;
    EXPECT_EQ(floats, 1);
    // A selection in another sequence takes the float there.
    const int32_t other = song::CreateNamedSequence(" Other");
    song->ptr(song::SequenceByNumber(other))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
    view::MessageQueue().skip_counter = 0; // an opening skips the next cycles
    // Message 563 reports a selection. It comes from the list but names the other sequence as its
    // subject, and the float goes by that subject. Posting only queues the message; the float
    // moves when the update cycle delivers it.
    view::PostMsgEx(563, list, other, 0, 0, 0, 0);
    view::RunUpdateCycle();
    EXPECT_EQ(view::ContentSubject(f), other);
}

TEST_F(EventListTest, TempoAlternativesSwitchTheActiveTempoList) {
    app::MenuItem* options = static_cast<app::MenuItem*>(EventListMenuBarOf(8331))[1].list;
    // The submenu is looked up by title and kept by its item list. Its entries are then addressed
    // by index from 0, in step with the byte in the song that holds the active alternative.
    const app::MenuItem* alternatives = nullptr;
    for (const app::MenuItem* m = options; m->kind; ++m)
        if (m->title && std::string(m->title) == " Tempo Alternatives") alternatives = m->list;
    ASSERT_NE(alternatives, nullptr);
    auto checked = [&](int n) {
        return alternatives[n].handler(int16_t(alternatives[n].parameter & 0xFF) | 0x200);
    };
    app::WindowRecord* tempo = view::OpenWindowOfType(8331, 0);
    ASSERT_NE(tempo, nullptr);
    uint8_t* tempo_list = static_cast<uint8_t*>(tempo->content);
    const int rows = EventListRowCount(tempo_list);
    EXPECT_GT(rows, 2) << "the song's tempo event";
    EXPECT_EQ(checked(0), 1);
    // Choosing entry 2 makes the third alternative active: byte 351 of the song reads 2 and the
    // check mark moves from entry 0. The open tempo list shows the active alternative, so it drops
    // to its two fixed lines without being opened again.
    EXPECT_EQ(alternatives[2].handler(int16_t(alternatives[2].parameter & 0xFF)), 1);
    EXPECT_EQ(checked(2), 1);
    EXPECT_EQ(checked(0), 0);
    EXPECT_EQ(song->data()[351], 2);
    EXPECT_EQ(EventListRowCount(tempo_list), 2) << "a new alternative starts empty";
    // The key command's window counts from 1.
    ASSERT_TRUE(OpenTempoAlternativeDialog());
    // The dialog counts from 1 and the song from 0, so 1 stores 0. The row count must then equal
    // the one taken at the start, which shows that switching leaves the events of the first
    // alternative in place.
    EXPECT_TRUE(TempoAlternativeDialogSet(1));
    EXPECT_EQ(song->data()[351], 0);
    EXPECT_EQ(EventListRowCount(tempo_list), rows) << "the first list is back";
    EXPECT_FALSE(TempoAlternativeDialogSet(10));
    CloseTempoAlternativeDialog();
}

// The octave is the key divided by 12, less 2, and the rest picks the note. Key 60 gives 5 - 2 = 3
// and rest 0, so C3; key 127 gives 10 - 2 = 8 and rest 7, so G8. Names are filled with blanks on
// the left to four characters, which keeps the column straight.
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

// Copies a sequence's event bytes out of the song. A copy is needed because edits and undo can
// change or move the bytes in place, while the tests compare the state before with the state
// after.
std::vector<uint8_t> ListBytes(song::SongArena* s, int32_t n) {
    const song::Addr first = song::FirstEventOfSequence(n);
    const int32_t bytes = song::EventListBytes(first);
    return std::vector<uint8_t>(s->ptr(first), s->ptr(first) + bytes);
}

TEST_F(EventListTest, ACreatedNoteRepeatsTheLastEditedVelocity) {
    // Creating takes its values from the last edit. The reset makes the first note come out with
    // the defaults checked below, whatever earlier tests edited.
    ResetEventEdits();
    view::UndoTrimForMemory();
    const std::vector<uint8_t> before = ListBytes(song, seq);
    // The kind is the upper digit of the status: 9 makes a 0x90 note. On success the address of
    // the event is returned, and 0 when nothing was created.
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
    // Field 4 is the second data byte, here the velocity, and 10 is the amount: 80, 90, 100.
    // Changes of the same field in a row share one undo step. UndoTrimForMemory is called after
    // each edit so that the step is stored before the steps are counted.
    EXPECT_EQ(EditChangeSelection(seq, 4, 10), 1);
    view::UndoTrimForMemory();
    EXPECT_EQ(EditChangeSelection(seq, 4, 10), 1);
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 1) << "two velocity changes, one step";
    EXPECT_EQ(song::UnitData2(song::FirstEventOfSequence(seq)), 100);
    EXPECT_GE(EditChangeSelection(seq, 1, 3840), 0);
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 2) << "a position change is a step of its own";

    // The first note was moved away from bar 1 just before, so the new note stands alone there and
    // is first in the list. Its velocity of 100 is where the two changes of 10 left the old note,
    // not the default of 80.
    ASSERT_NE(EditCreateEvent(seq, 9, song::ev::kBar1), 0u);
    view::UndoTrimForMemory();
    const song::Addr next = song::FirstEventOfSequence(seq);
    EXPECT_TRUE(song::UnitSelected(next)) << "the new note at bar 1 comes first";
    EXPECT_EQ(song::UnitData2(next), 100) << "the velocity edited last";
    // Four steps were made: a note, the velocity run, the move and the second note. Undoing all
    // four must bring back the sequence byte for byte as it was, which here means empty.
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(ListBytes(song, seq), before);
}

TEST_F(EventListTest, CreatingIntoAFolderShowsTheFolderAlert) {
    const int32_t folder = song::CreateNamedSequence(" Folder");
    ASSERT_GT(folder, 0);
    song->ptr(song::SequenceByNumber(folder))[song::seq::kFolderByte] |= song::seq::kFolderBit;
    // The log is emptied first, so that the single entry expected below is the alert of this call.
    // The call reports the refusal through its return value of 0 as well.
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
    // 200 events give rows 1 to 200, far more than the window holds. The data byte is masked with
    // 127 to keep it within seven bits. Twenty rows of 16 pixels fit into the height of 320 set
    // below, so row 5 at 80 pixels is in view from the top and row 150 at 2400 is not.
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

// ---- Quantize, Delete, Duplicate, stepping and the window's menus -----------------------------------

namespace {

TEST_F(EventListTest, QuantizeStepsWrapAndDeQuantizeKeepsTheValue) {
    Event(seq, 7, 0x90, 60, 80, 1);
    // Bit 7 of byte 5 is the selection flag, next to the seven bits of data byte 1. Setting it by
    // hand selects the event without a click, and the quantize functions work on selected events.
    song->ptr(song::FirstEventOfSequence(seq))[5] |= 0x80;
    // The third argument of EditQuantize picks the action: 0 applies the value, 1 and 2 step it
    // first, and 3 takes the quantizing off. The value goes in by pointer because stepping writes
    // the new one back. The answer is 0 when done and 1 without a sequence.
    int16_t value = -34; // the last built-in value
    EXPECT_EQ(EditQuantize(seq, &value, 2), 0);
    EXPECT_EQ(value, -6) << "stepping past the last value wraps to the first";
    value = 5; // a template code without a sequence
    EXPECT_EQ(EditQuantize(seq, &value, 1), 0);
    EXPECT_EQ(value, -6);
    value = -3;
    EXPECT_EQ(EditQuantize(seq, &value, 3), 0);
    EXPECT_EQ(value, -3) << "De-Quantize keeps the shown value";
    EXPECT_EQ(EditQuantize(0, &value, 0), 1) << "no sequence";
}

TEST_F(EventListTest, DeleteTakesTheClickedEventWithTheSelectionAndUndoRestoresIt) {
    Event(seq, 0, 0x90, 60, 80, 1);
    Event(seq, 480, 0xB0, 7, 100, 0);
    Event(seq, 960, 0xF0, 0x41, 0, 2);
    view::UndoTrimForMemory();
    const std::vector<uint8_t> before = ListBytes(song, seq);
    // Inserted events come in selected, so this click is needed to leave just row 1 selected. The
    // third event is then passed as the clicked one: selection and clicked event together make the
    // 2 that are deleted, and the controller between them stays.
    ASSERT_TRUE(EventListClickRow(list, 1, false));
    const song::Addr third = song::NextEvent(song::NextEvent(song::FirstEventOfSequence(seq)));
    EXPECT_EQ(EditDeleteEvents(seq, third), 2);
    view::UndoTrimForMemory();
    view::SetContentU32(list, evl::kListHeight, 0);
    EXPECT_EQ(EventListRowCount(list), 3);
    EXPECT_EQ(song::UnitStatus(song::FirstEventOfSequence(seq)), 0xB0);
    // One undo brings back both deleted events, so the two removals were stored as one step. The
    // first event is a note again, where it was the controller after the delete.
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(ListBytes(song, seq).size(), before.size());
    EXPECT_EQ(song::UnitStatus(song::FirstEventOfSequence(seq)), 0x90);
    ASSERT_TRUE(EventListClickRow(list, 0, false));
    // -1 tells apart "there was nothing to delete" from a count of deleted events.
    EXPECT_EQ(EditDeleteEvents(seq, 0), -1) << "nothing selected, nothing clicked";
}

TEST_F(EventListTest, DuplicatePastesTheSelectionAtAPositionSelected) {
    Event(seq, 0, 0x90, 60, 80, 1);
    Event(seq, 240, 0x90, 64, 90, 1);
    const song::Addr first = song::FirstEventOfSequence(seq);
    song->ptr(first)[5] |= 0x80;
    song->ptr(song::NextEvent(first))[5] |= 0x80;
    view::UndoTrimForMemory();
    // Bar 2. The earliest selected note lands on the given position and the others keep their
    // distance from it, so the copies come to `at` and 240 ticks later.
    const int32_t at = song::ev::kBar1 + 3840 * 256;
    EXPECT_EQ(EditDuplicate(seq, at), 2);
    view::UndoTrimForMemory();
    std::vector<std::pair<int32_t, bool>> seen;
    // The mask 0x7fffff00 drops bit 31 and the status byte and leaves the position. Pairing it
    // with the selection flag checks both at once: the originals are let go and the copies are
    // selected, ready to be moved on.
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        seen.push_back({int32_t(song::UnitWord(e) & 0x7fffff00u), song::UnitSelected(e)});
    const int32_t b = song::ev::kBar1;
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, bool>>{
                        {b, false}, {b + 240 * 256, false}, {at, true}, {at + 240 * 256, true}}));
    // Four events in order, so the fourth is the copy of the second note; its pitch of 64 shows
    // that the data came along with the position.
    EXPECT_EQ(
        song::UnitData1(song::NextEvent(song::NextEvent(song::NextEvent(song::FirstEventOfSequence(seq))))),
        64);
    ASSERT_TRUE(view::UndoLastStep());
    view::SetContentU32(list, evl::kListHeight, 0);
    EXPECT_EQ(EventListRowCount(list), 4);
}

TEST_F(EventListTest, SteppingSelectsTheTopEventAndStopsAtTheEnds) {
    for (int k = 0; k < 5; ++k)
        Event(seq, 10 * k, 0xB0, 7, uint8_t(k), 0);
    view::SetContentU16(list, evl::kRowHeight, 16);
    // Catch is switched on beforehand so that its going off can be seen. If it stayed on, the next
    // song position message could scroll the list away from the event just stepped to.
    list[view::content::kLinks] |= evl::kLinkCatch;
    EXPECT_TRUE(EventListStepEvent(list, 1));
    EXPECT_FALSE(list[view::content::kLinks] & evl::kLinkCatch) << "stepping switches Catch off";
    // Stepping puts the event's row at the top edge. From the Start line one step reaches row 1,
    // at 16 pixels; four more reach row 5, at 80. A step beyond either end answers false.
    EXPECT_EQ(view::ContentU32(list, view::content::kVPosition), 16u);
    EXPECT_TRUE(song::UnitSelected(song::FirstEventOfSequence(seq)));
    EXPECT_FALSE(EventListStepEvent(list, -1)) << "the first event is the limit";
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(EventListStepEvent(list, 1));
    EXPECT_FALSE(EventListStepEvent(list, 1)) << "the last event is the limit";
    EXPECT_EQ(view::ContentU32(list, view::content::kVPosition), 5u * 16u);
    // Each step selects its event alone. The five events came in selected, so a count of 1 shows
    // that stepping cleared the others too.
    EXPECT_EQ(song::CountSelectedEvents(song::kTableSequences, seq), 1);
    // The last event is found by walking up to the end unit, independently of the rows, and must
    // be the one selected.
    song::Addr last = 0;
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        last = e;
    EXPECT_TRUE(song::UnitSelected(last));
}

TEST_F(EventListTest, TheWindowBringsItsMenusToTheBar) {
    // The record carries the menus of its window, and for the event list this must be the very
    // same bar that EventListMenuBar returns.
    ASSERT_EQ(list_record->menus, EventListMenuBar());
    const auto* bar = static_cast<const app::MenuItem*>(EventListMenuBar());
    std::vector<std::string> titles;
    for (const app::MenuItem* m = bar; m->kind; ++m)
        titles.push_back(m->title);
    EXPECT_EQ(titles, (std::vector<std::string>{" &Edit ", " F&unctions ", " &View "}));
}

} // namespace

// ---- Catch, Link and the panel switches ------------------------------------------------------------

#include "editors/editor_link.h"
#include "viewengine/messages.h"

#include <array>

namespace {

TEST_F(EventListTest, LinkFollowsTheSequenceAnotherWindowShows) {
    const int32_t other = song::CreateNamedSequence(" Other");
    ASSERT_GT(other, 0);
    view::MessageQueue().skip_counter = 0; // an opening skips the next cycles
    // The link byte is assigned, not or'ed, so that Link is the one switch on and Catch or content
    // catch cannot move the list as well.
    list[view::content::kLinks] = link::kLink;
    // A selection elsewhere, with no event named, about the other sequence.
    view::PostMsgEx(563, content, other, 0, 0, 0, 0);
    view::RunUpdateCycle();
    EXPECT_EQ(view::ContentSubject(list), other);
    // The list's own messages and those of no window leave it where it is.
    view::PostMsgEx(563, list, seq, 0, 0, 0, 0);
    view::PostMsgEx(563, nullptr, seq, 0, 0, 0, 0);
    view::RunUpdateCycle();
    EXPECT_EQ(view::ContentSubject(list), other);
    // Without Link nothing follows.
    list[view::content::kLinks] = 0;
    view::PostMsgEx(563, content, seq, 0, 0, 0, 0);
    view::RunUpdateCycle();
    EXPECT_EQ(view::ContentSubject(list), other);
}

TEST_F(EventListTest, ContentCatchShowsTheSequenceOfASelectedLaunchOnly) {
    const int32_t other = song::CreateNamedSequence(" Launched");
    ASSERT_GT(other, 0);
    const song::Addr launch = song::CreateLaunch(folder, song::ev::kBar1, other, 1, false);
    ASSERT_NE(launch, 0u);
    list[view::content::kLinks] = link::kContentCatch;
    // The message is filled in by hand and the deciding function is called directly, with no queue
    // in between. It carries the launch's address in value1, and the function answers the sequence
    // to show, or -1 to stay.
    view::InternalMessage m;
    m.code = 563, m.target = content, m.subject = folder, m.value1 = intptr_t(launch);
    EXPECT_EQ(GetLinkedContentSequence(list, &m), -1) << "the launch is not selected";
    song->ptr(launch)[5] |= 0x80;
    EXPECT_EQ(GetLinkedContentSequence(list, &m), other);
    // The launch stays selected from here on, so the code of the message, and after that its
    // window, are what turn the answer into -1.
    m.code = 518;
    EXPECT_EQ(GetLinkedContentSequence(list, &m), -1) << "an opened sequence is Link's alone";
    m.code = 569;
    EXPECT_EQ(GetLinkedContentSequence(list, &m), -1) << "a value change never links";
    m.code = 563, m.target = list;
    EXPECT_EQ(GetLinkedContentSequence(list, &m), -1) << "the window's own message";
}

TEST(EditorLinkButtons, ClicksAndDoubleClicksSetTheirBits) {
    // A zeroed block of the right size is enough for these functions, as they read just the type
    // and the link byte. The lambda reads the byte afresh at each use, since the clicks change it.
    std::array<uint8_t, view::kContentSize> c{};
    auto links = [&] { return c[view::content::kLinks]; };
    view::SetContentU16(c.data(), view::content::kType, 8321);
    LinkButtonClicked(c.data(), false);
    EXPECT_EQ(links(), link::kLink);
    LinkButtonClicked(c.data(), true);
    EXPECT_EQ(links(), link::kContentCatch) << "a double click: content catch in place of Link";
    LinkButtonClicked(c.data(), false);
    EXPECT_EQ(links(), link::kLink) << "a click drops content catch";
    // In these two window types a double click turns on Link as a single click would. The byte is
    // cleared for each round, so the result does not depend on the type tried before.
    for (uint16_t type : {kEnvironmentWindowType, kMarkerListWindowType}) {
        c[view::content::kLinks] = 0;
        view::SetContentU16(c.data(), view::content::kType, type);
        LinkButtonClicked(c.data(), true);
        EXPECT_EQ(links(), link::kLink) << type << ": no content catch";
    }
    int cleared = 0;
    // The hook's lambda captures nothing, so it reaches the local count through a static pointer.
    static int* counter = &cleared;
    EditorLink().clear_input = [] { ++*counter; };
    c[view::content::kLinks] = 0;
    // The two MIDI In modes replace each other: a click sets plain MIDI In, a double click sets
    // the mode that takes values, and the next click goes back. MIDI Out, clicked further down, is
    // a bit of its own and leaves MIDI In standing.
    MidiInButtonClicked(c.data(), false);
    EXPECT_EQ(links(), link::kMidiIn);
    MidiInButtonClicked(c.data(), true);
    EXPECT_EQ(links(), link::kMidiInSetsValues);
    MidiInButtonClicked(c.data(), false);
    EXPECT_EQ(links(), link::kMidiIn);
    EXPECT_EQ(cleared, 3) << "each click empties the input monitor";
    // The hooks are shared by the whole program, so each is taken out after use. This one would
    // otherwise go on counting into a variable that ends with the test.
    EditorLink().clear_input = nullptr;
    MidiOutButtonClicked(c.data());
    EXPECT_EQ(links(), link::kMidiIn | link::kMidiOut);
    static int abouts = 0;
    EditorLink().about = [] { ++abouts; };
    CatchButtonClicked(c.data(), false);
    EXPECT_TRUE(links() & link::kCatch);
    CatchButtonClicked(c.data(), true);
    EXPECT_FALSE(links() & link::kCatch) << "Shift+Ctrl: off, with the about alert";
    EXPECT_EQ(abouts, 1);
    EditorLink().about = nullptr;
}

TEST_F(EventListTest, CatchBringsTheSongPositionIntoViewAndStepsLetGoOfIt) {
    // Event k stands at tick 480 * k and in row k + 1. The song position set below is that of k =
    // 150, so row 151 is the one to bring into view, in a window ten rows high.
    for (int k = 0; k < 200; ++k)
        Event(seq, 480 * k, 0xB0, 7, uint8_t(k & 0x7F), 0);
    view::SetContentU16(list, evl::kRowHeight, 16);
    view::SetContentU16(list, view::content::kHeight, 160);
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 + 480 * 150 * 256));
    list[view::content::kLinks] = link::kCatch;
    view::MessageQueue().skip_counter = 0;
    view::PostSongMsg(1046);
    view::RunUpdateCycle();
    // The check allows a range and leaves open where in the window the row lands. The upper bound
    // says that row 151 has not gone out above the top edge, the lower one that the list really
    // scrolled down.
    const uint32_t top = view::ContentU32(list, view::content::kVPosition);
    EXPECT_GT(top, 100u * 16u);
    EXPECT_LE(top, 151u * 16u);
    EXPECT_FALSE(EventListCatch(list)) << "a row in view leaves the list alone";
    EXPECT_TRUE(EventListStepEvent(list, 1));
    EXPECT_FALSE(list[view::content::kLinks] & link::kCatch);
}

} // namespace

// ---- The parameter panel -------------------------------------------------------------------------

namespace {

TEST_F(EventListTest, PanelKindButtonsFilterOrCreateAndTheSwitchesSetTheLinkByte) {
    // The kind buttons sit below the four switches, three to a row of 28 pixels.
    constexpr int32_t kKinds = 2 * 20 + 8 + 14, kColumn = 4 + 14;
    Event(seq, 0, 0x90, 60, 80, 1);
    // One button stands for two filter bits, as notes and note-offs are hidden together: 0x01 and
    // 0x02. A second click on it takes both bits away again.
    EXPECT_TRUE(EventListPanelClick(list, kColumn, kKinds, 0, false));
    EXPECT_EQ(view::ContentU16(list, evl::kFilter), 0x03u) << "notes and note-offs hidden";
    EXPECT_EQ(EventListRowCount(list), 2);
    EXPECT_TRUE(EventListPanelClick(list, kColumn, kKinds, 0, false));
    EXPECT_EQ(view::ContentU16(list, evl::kFilter), 0u);
    // The second button creates at the song position (here before bar 1: at bar 1).
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 + 960 * 256));
    // The 32 turns the click from filtering into creating. One button further right is program
    // change, so an event of status 0xC0 must appear at the song position, 960 ticks after bar 1,
    // and the filter must still be 0.
    EXPECT_TRUE(EventListPanelClick(list, kColumn + 28, kKinds, 32, false)); // program change
    song::Addr made = 0;
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        if (song::UnitStatus(e) == 0xC0) made = e;
    ASSERT_NE(made, 0u);
    EXPECT_EQ(song::UnitWord(made) & 0x7fffff00u, uint32_t(song::ev::kBar1 + 960 * 256));
    EXPECT_EQ(view::ContentU16(list, evl::kFilter), 0u) << "creating leaves the filter";
    // Switches: Catch, Link (double: content catch), MIDI In, MIDI Out.
    list[view::content::kLinks] = 0;
    // The switches are two by two: Catch and Link above, MIDI In and MIDI Out below. The byte is
    // cleared first and then collects one bit per click, so the last check also shows that no
    // switch pushes out one of another kind.
    EXPECT_TRUE(EventListPanelClick(list, 10, 5, 0, false));
    EXPECT_EQ(list[view::content::kLinks], link::kCatch);
    EXPECT_TRUE(EventListPanelClick(list, 60, 5, 0, true));
    EXPECT_EQ(list[view::content::kLinks], link::kCatch | link::kContentCatch);
    EXPECT_TRUE(EventListPanelClick(list, 10, 25, 0, false));
    EXPECT_TRUE(EventListPanelClick(list, 60, 25, 0, false));
    EXPECT_EQ(list[view::content::kLinks],
              link::kCatch | link::kContentCatch | link::kMidiIn | link::kMidiOut);
    EXPECT_FALSE(EventListPanelClick(list, 200, 5, 0, false)) << "the list, not the panel";
    // The tool buttons below the quantize selector, five to a row of 16 pixels: pointer, pencil,
    // eraser, text, solo; mute and marker.
    constexpr int32_t kToolsY = 2 * 20 + 8 + 3 * 28 + 8 + 20 + 4;
    const struct {
        int32_t x, y;
        int tool;
    } kButtons[] = {{4 + 2 * 16 + 5, kToolsY + 5, 3},
                    {4 + 4 * 16 + 5, kToolsY + 5, 12},
                    {4 + 0 * 16 + 5, kToolsY + 21, 17},
                    {4 + 1 * 16 + 5, kToolsY + 21, 19},
                    {4 + 5, kToolsY + 5, 0}};
    for (const auto& b : kButtons) {
        EXPECT_TRUE(EventListPanelClick(list, b.x, b.y, 0, false));
        EXPECT_EQ(list[evl::kTool], b.tool) << b.x << "," << b.y;
    }
    // The pencil's number is put in beforehand so that a refused click can be seen to leave the
    // tool alone. x = 19 is the last pixel of the first button's 16, where the dividing line runs;
    // the second row has just two buttons, so its third place is empty.
    list[evl::kTool] = 14;
    EXPECT_FALSE(EventListPanelClick(list, 4 + 15, kToolsY + 5, 0, false)) << "the line between buttons";
    EXPECT_FALSE(EventListPanelClick(list, 4 + 2 * 16 + 5, kToolsY + 21, 0, false)) << "past the last";
    EXPECT_EQ(list[evl::kTool], 14);
    Pump(); // the panel draws
}

} // namespace

// ---- The tempo, signature and object lists -------------------------------------------------------

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "song/file/tempo.h"

namespace {

TEST_F(EventListTest, TheTempoListShowsTheSongsTempoEventsAndCreatesAtTheSongPosition) {
    app::WindowRecord* r = view::OpenWindowOfType(8331, 0);
    ASSERT_NE(r, nullptr);
    uint8_t* tempo = static_cast<uint8_t*>(r->content);
    Pump();
    EXPECT_EQ(view::ContentType(tempo), 8331);
    // Each list type has a menu bar of its own, found by type, and asking twice for the same type
    // gives the same bar.
    EXPECT_EQ(EventListMenuBarOf(8331), EventListMenuBarOf(view::ContentType(tempo)));
    EXPECT_NE(EventListMenuBarOf(8331), EventListMenuBar());
    const int before = EventListRowCount(tempo);
    EXPECT_GE(before, 3) << "a new song's tempo at bar 1";
    EXPECT_NE(EventListRowText(tempo, 1).find("Tempo"), std::string::npos) << EventListRowText(tempo, 1);
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 + 3840 * 256));
    // "Create" sits below Catch, at the left of the second row of switches.
    EXPECT_TRUE(EventListPanelClick(tempo, 10, 25, 0, false));
    // The new event is counted at once, without clearing the list height by hand, because creating
    // through the panel goes through the window itself.
    EXPECT_EQ(EventListRowCount(tempo), before + 1);
    // The frame-rate selector steps through the rates; 30 asks, and "29.97" is taken.
    song->data()[song::kFrameRateByte] = 2;
    // The answer is queued before the click, because the alert comes up and is answered inside it.
    // From rate 2 the step leads to the question, and answer 1 stores 5.
    app::AlertTestAnswers({1});
    EXPECT_TRUE(EventListPanelClick(tempo, 10, 2 * 20 + 8 + 4, 0, false));
    EXPECT_EQ(song->data()[song::kFrameRateByte], 5);
    // In the event list a click with 32 at this height would create an event. Here it falls on
    // nothing and answers false.
    EXPECT_FALSE(EventListPanelClick(tempo, 10, 100, 32, false)) << "no kind buttons in the tempo list";
}

TEST_F(EventListTest, TheSignatureListIsGlobalAndTheObjectListShowsAnObjectsEvents) {
    app::WindowRecord* r = view::OpenWindowOfType(34, 0);
    ASSERT_NE(r, nullptr);
    uint8_t* signatures = static_cast<uint8_t*>(r->content);
    Pump();
    EXPECT_EQ(view::ContentSubject(signatures), 0);
    EXPECT_GE(EventListRowCount(signatures), 2);
    EXPECT_EQ(EventListRowText(signatures, 0), kStart);
    // Opening this list must not bring up an alert. Any that was logged is turned into a failure
    // that shows its first line, or an empty text if it has none.
    for (const auto& a : app::AlertTestLog())
        ADD_FAILURE() << "alert: " << (a.lines.empty() ? std::string() : a.lines[0]);

    // A Fader with room for a stored message list after its fixed part.
    const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeFader, -1, -1, 200);
    ASSERT_NE(slot, 0u);
    // An object's number is its slot's distance from the start of the environment table, not a
    // running count. The window takes that number as its subject, and EnvObjectByNumber turns it
    // back into an address.
    const int32_t fader = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
    app::WindowRecord* o = view::OpenWindowOfType(151, fader);
    ASSERT_NE(o, nullptr);
    uint8_t* objects = static_cast<uint8_t*>(o->content);
    Pump();
    EXPECT_EQ(view::ContentSubject(objects), fader);
    EXPECT_EQ(EventListRowCount(objects), 2) << "no list yet";
    // F0 41 ... with one continuation unit, then the end unit.
    const uint8_t list[] = {0xF0, 0,    0x96, 0,    0x10, 0x41, 0x01, 0, 0,
                            0x80, 0x7F, 0xF7, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0};
    uint8_t* fo = song->ptr(song::EnvObjectByNumber(fader));
    std::memcpy(fo + 170, list, sizeof list);
    // The cable offset marks where the stored list stops, so it has to move behind the 18 bytes
    // just copied, to 188. Until then the object counted as having no list and the window showed
    // its two fixed lines.
    platform::put_le16(fo + environment::envobj::kCableOffset, uint16_t(170 + sizeof list));
    view::SetContentU32(objects, evl::kListHeight, 0);
    EXPECT_EQ(EventListRowCount(objects), 2 + 2) << "the object list shows continuation rows";
    Pump(); // drawn once
    // The Fader's " Checksum" selector below the kind buttons: a click takes the next name.
    constexpr int32_t kChecksumY = 2 * 20 + 8 + 3 * 28 + 8 + 16 + 4;
    // The object is fetched again because opening and drawing have run since the last use of the
    // pointer. For the same reason the checks below look it up at each read.
    fo = song->ptr(song::EnvObjectByNumber(fader));
    fo[161] = 5;
    // The names form a ring: from 5 a click goes on to 0, and with Shift, the 4, it goes back from
    // 0 to 5. The selector 20 pixels lower works on byte 156 and not on this one.
    EXPECT_TRUE(EventListPanelClick(objects, 10, kChecksumY, 0, false));
    EXPECT_EQ(song->ptr(song::EnvObjectByNumber(fader))[161], 0) << "after 1's com comes off";
    EXPECT_TRUE(EventListPanelClick(objects, 10, kChecksumY, 4, false));
    EXPECT_EQ(song->ptr(song::EnvObjectByNumber(fader))[161], 5) << "Shift: the one before";
    EXPECT_TRUE(EventListPanelClick(objects, 10, kChecksumY + 20, 0, false));
    EXPECT_EQ(song->ptr(song::EnvObjectByNumber(fader))[156], 1) << "the Value selector";
    // Painted again: a unit whose count byte reads 7 draws as six bytes.
    gui::InvalidateRect(o->window, nullptr, false);
    Pump();
}

} // namespace

// ---- The plus and minus keys ---------------------------------------------------------------------

#include "editors/event_edit.h"

namespace {

TEST_F(EventListTest, PlusAndMinusStepTheLastFieldAndShiftAPitchByAnOctave) {
    Event(seq, 0, 0x90, 60, 80, 1);
    const song::Addr note = song::FirstEventOfSequence(seq);
    song->ptr(note)[5] |= 0x80;
    // Without an earlier edit the keys work on the value. The reset makes sure that a field edited
    // by a test before this one is forgotten.
    ResetEventEdits();
    EXPECT_TRUE(EventListNudge(list, '+', false));
    EXPECT_EQ(song::UnitData2(song::FirstEventOfSequence(seq)), 81) << "the value without an earlier edit";
    EXPECT_TRUE(EventListNudge(list, '-', true));
    EXPECT_EQ(song::UnitData2(song::FirstEventOfSequence(seq)), 71) << "Shift: ten steps";
    // The field is set directly where an edit of the pitch would have set it. The size of the
    // Shift step depends on the field: ten for a value, 81 to 71, but twelve for a pitch, 60 to
    // 72.
    EventEdits().last_field = 65; // the pitch was edited last
    EXPECT_TRUE(EventListNudge(list, '+', true));
    EXPECT_EQ(song::UnitData1(song::FirstEventOfSequence(seq)), 72) << "Shift on a pitch: an octave";
    EXPECT_TRUE(EventListNudge(list, '-', false));
    EXPECT_EQ(song::UnitData1(song::FirstEventOfSequence(seq)), 71);
    EXPECT_FALSE(EventListNudge(list, 'x', false));
}

} // namespace

// ---- Tools on rows -------------------------------------------------------------------------------

namespace {

TEST_F(EventListTest, TheEraserMuteAndTextToolsOnRows) {
    Event(seq, 0, 0x90, 60, 80, 1);
    Event(seq, 480, 0xB0, 7, 100, 0);
    Event(seq, 960, 0x90, 64, 90, 1);
    list[evl::kTool] = 0;
    // The answer tells whether the tool took the click. With the pointer it is false, and
    // selecting is left to the ordinary row click that follows.
    EXPECT_FALSE(EventListToolClick(list, 1, 0)) << "the pointer selects as a plain click";
    ASSERT_TRUE(EventListClickRow(list, 1, false)); // the new events come selected
    list[evl::kTool] = 17;                          // mute
    ASSERT_TRUE(EventListToolClick(list, 3, 0));
    view::UndoTrimForMemory();
    const song::Addr third = song::NextEvent(song::NextEvent(song::FirstEventOfSequence(seq)));
    // A note's mute flag is bit 7 of byte 4, above the seven bits of its velocity, so the velocity
    // survives muting.
    EXPECT_TRUE(song->ptr(third)[4] & 0x80) << "the note is muted";
    app::AlertTestReset();
    // A tool that cannot work on the event still takes the click and answers true; the alert is
    // the only sign of the refusal. The log is not emptied in between, so the text tool's alert is
    // the second entry.
    ASSERT_TRUE(EventListToolClick(list, 2, 0)); // a controller cannot be muted
    EXPECT_EQ(app::AlertTestLog().size(), 1u);
    list[evl::kTool] = 8; // text on a controller: the same alert
    ASSERT_TRUE(EventListToolClick(list, 2, 0));
    EXPECT_EQ(app::AlertTestLog().size(), 2u);
    list[evl::kTool] = 3; // eraser
    // One event is selected at this point, and the eraser on row 2 takes away a single event: the
    // rows fall from five to four.
    EXPECT_EQ(song::CountSelectedEvents(song::kTableSequences, seq), 1);
    ASSERT_TRUE(EventListToolClick(list, 2, 0));
    view::UndoTrimForMemory();
    EXPECT_EQ(EventListRowCount(list), 2 + 2);
    ASSERT_TRUE(view::UndoLastStep());
    view::SetContentU32(list, evl::kListHeight, 0);
    EXPECT_EQ(EventListRowCount(list), 2 + 3) << "undo brings the erased event back";
}

} // namespace

namespace {

TEST(EditorLinkCatch, ScrollingLetsGoOfCatchOnlyWhereTheLinkByteHoldsIt) {
    // Two windows of different types with the same byte in use. In the second type the bit 0x01
    // means something of its own, so letting go of Catch must go by the window type and not just
    // clear the bit.
    std::array<uint8_t, view::kContentSize> list{}, styles{};
    view::SetContentU16(list.data(), view::content::kType, 8321);
    view::SetContentU16(styles.data(), view::content::kType, 0x100f); // keeps bits of its own there
    list[view::content::kLinks] = link::kCatch | link::kLink;
    styles[view::content::kLinks] = 0x01;
    view::SetCurrentContent(list.data());
    // Saving, clearing and restoring go in this order: the saved state is that of the current
    // window, and restoring puts Catch back without touching Link.
    SaveWindowCatch();
    ClearCurrentWindowCatch();
    EXPECT_EQ(list[view::content::kLinks], link::kLink);
    RestoreWindowCatch();
    EXPECT_EQ(list[view::content::kLinks], link::kCatch | link::kLink) << "put back after a tracking loop";
    view::SetCurrentContent(styles.data());
    ClearCurrentWindowCatch();
    EXPECT_EQ(styles[view::content::kLinks], 0x01);
    // The current content points into an array that ends with this test, so it is let go before
    // the array is gone.
    view::SetCurrentContent(nullptr);
}

} // namespace

namespace {

TEST_F(EventListTest, TheStartLineMovesUpToTheParentFolderOrCreatesWithThePencil) {
    Event(seq, 480, 0x90, 60, 80, 1);
    // Another note is selected first. After the pencil's click the count of 1 shows that the new
    // note took over the selection and did not join it.
    ASSERT_TRUE(EventListClickRow(list, 1, false));
    list[evl::kTool] = 14; // pencil: a note at bar 1, selected alone
    ASSERT_TRUE(EventListStartLineClick(list, 0, false));
    view::UndoTrimForMemory();
    const song::Addr first = song::FirstEventOfSequence(seq);
    EXPECT_EQ(int32_t(song::UnitWord(first) & 0x7fffff00u), song::ev::kBar1);
    EXPECT_EQ(song::CountSelectedEvents(song::kTableSequences, seq), 1);
    EXPECT_TRUE(song::UnitSelected(first));
    // A double click clears the selection and shows the folder holding the sequence.
    list[evl::kTool] = 0;
    // A sequence gets its parent through a launch in a folder. `seq` was made without one, so the
    // launch is created here before the parent is asked for.
    ASSERT_NE(song::CreateLaunch(folder, song::ev::kBar1, seq, 1, false), 0u);
    const int32_t parent = song::ParentFolderOf(seq);
    ASSERT_EQ(parent, folder);
    ASSERT_TRUE(EventListStartLineClick(list, 0, true));
    EXPECT_EQ(song::CountSelectedEvents(song::kTableSequences, seq), 0);
    EXPECT_EQ(view::ContentSubject(list), parent);
    // The root has no parent: the list stays.
    if (song::ParentFolderOf(parent) <= 0 || song::ParentFolderOf(parent) == parent) {
        EXPECT_FALSE(EventListShowParentFolder(list));
        EXPECT_EQ(view::ContentSubject(list), parent);
    }
}

TEST_F(EventListTest, SimilarEqualAndChannelSelectionsFromTheClickedEvent) {
    Event(seq, 0, 0xB0, 7, 100, 0);    // row 1: volume 100, channel 1
    Event(seq, 120, 0xB1, 7, 90, 0);   // row 2: volume 90, channel 2
    Event(seq, 240, 0xB0, 10, 100, 0); // row 3: pan, channel 1
    Event(seq, 360, 0x90, 60, 80, 1);  // row 4: C3, channel 1
    Event(seq, 480, 0x91, 60, 20, 1);  // row 5: C3 softer, channel 2
    Event(seq, 600, 0x90, 62, 80, 1);  // row 6: D3
    // Answers the row numbers of the selected events. It counts one row per event from 1, which
    // fits the list as long as continuation rows are hidden.
    auto selected = [&] {
        std::vector<int> rows;
        int row = 1;
        for (song::Addr e = song::FirstEventOfSequence(seq); !song::EventListEndsAt(e);
             e = song::NextEvent(e), ++row)
            if (song::UnitSelected(e)) rows.push_back(row);
        return rows;
    };
    // Picks the row to compare with by selecting it alone, then widens the selection. Kind 0 is
    // equal, 1 is similar and 2 is the same channel.
    auto pick = [&](int row, int kind) {
        ASSERT_TRUE(EventListClickRow(list, row, false));
        SelectSimilarEvents(seq, kind);
    };
    pick(1, 1);
    // Row 3 is a controller on the same channel as row 1 but with number 10 instead of 7, so it
    // stays out. For notes, similar goes by the kind alone and takes in D3 as well.
    EXPECT_EQ(selected(), (std::vector<int>{1, 2})) << "similar: the same controller on any channel";
    pick(1, 0);
    EXPECT_EQ(selected(), (std::vector<int>{1})) << "equal: the value counts for a controller";
    pick(4, 1);
    EXPECT_EQ(selected(), (std::vector<int>{4, 5, 6})) << "similar: every note";
    // Rows 4 and 5 share pitch 60 though velocity and channel differ. Row 6 has the velocity and
    // channel of row 4 but another pitch, and is left out.
    pick(4, 0);
    EXPECT_EQ(selected(), (std::vector<int>{4, 5})) << "equal: a note's pitch, not its velocity";
    pick(2, 2);
    EXPECT_EQ(selected(), (std::vector<int>{2, 5})) << "equal channels";
    ASSERT_TRUE(EventListClickRow(list, 0, false));
    EXPECT_EQ(SelectSimilarEvents(seq, 1), 0) << "nothing selected, nothing to compare";
}

TEST_F(EventListTest, WithLinkTheListGoesOnToTheSequencePlayingAfterItsOwn) {
    const int32_t bar = 3840 * 256, b = song::ev::kBar1;
    const int32_t first = song::CreateNamedSequence(" First"), second = song::CreateNamedSequence(" Second");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    for (int32_t n : {first, second})
        song->ptr(song::SequenceByNumber(n))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
    ASSERT_NE(song::CreateLaunch(folder, b, first, 1, false), 0u);
    ASSERT_NE(song::CreateLaunch(folder, b + bar, second, 1, false), 0u);
    // The sequences are empty, so each is given its length of one bar by hand. The first then ends
    // exactly where the second starts.
    song::SetSequenceLength(first, bar, 0);
    song::SetSequenceLength(second, bar, 0);
    ASSERT_EQ(song::ParentFolderOf(first), folder);
    view::SetContentU16(list, view::content::kSubject, uint16_t(first));
    list[view::content::kLinks] = link::kCatch | link::kLink;
    // With -1 the next check is due at once. After a check has been made, another one soon after
    // answers 0 without looking, unless it is forced by the second argument.
    EditorLink().last_checked = -1;
    // The sequences play from their offsets on: a launch's bar 1 is the song start's bar.
    const int32_t at =
        int32_t(song::ReadU32(song, song::SequenceByNumber(first) + song::seq::kOffset)) & ~255;
    // The launches stand a bar apart, so half a bar past the start lies inside the first sequence
    // and one and a half bars past it in the middle of the second. Testing the middles keeps clear
    // of the borders between them.
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(b + at + bar / 2));
    EXPECT_EQ(FollowPlayingSequence(list, false), 0) << "still inside its own sequence";
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(b + at + bar + bar / 2));
    EXPECT_EQ(FollowPlayingSequence(list, false), second);
    EXPECT_EQ(FollowPlayingSequence(list, false), 0) << "the next check waits its turn";
    EXPECT_EQ(FollowPlayingSequence(list, true), second) << "forced: at once";
    // Two brakes are released before the message is posted: the cycles skipped after an opening
    // and the wait between two checks. With either still on, the list could stay on its first
    // sequence.
    view::MessageQueue().skip_counter = 0;
    EditorLink().last_checked = -1;
    view::PostSongMsg(1046);
    view::RunUpdateCycle();
    EXPECT_EQ(view::ContentSubject(list), second) << "the Catch message follows it";
}

} // namespace

namespace {

TEST_F(EventListTest, AListWhoseSequenceIsGoneClosesAfterTheDelivery) {
    view::MessageQueue().skip_counter = 0;
    song::FreeSequenceSlot(seq, true);
    // A state above 1 means the slot no longer holds a sequence. It is checked first, since
    // otherwise the list would be right to stay open.
    ASSERT_GT(song::SequenceSlotState(seq), 1);
    view::PostMsgToWindow(72, nullptr, seq);
    view::RunUpdateCycle();
    // Closing is put off until the message has been delivered, because the window is still in use
    // while it handles it. The deferred calls are run here by hand, at most ten, so that a call
    // queueing another cannot keep the test going for ever.
    for (int k = 0; k < 10 && app::CountDeferredCalls() > 0; ++k)
        app::RunDeferredCall();
    Pump();
    // The record may be gone by now, so the pointer is compared with the open windows but not
    // followed.
    bool open = false;
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
        open |= r == list_record;
    EXPECT_FALSE(open);
}

} // namespace

namespace {

// The tempo list's Options menu opens the tempo's graphic editor.
TEST_F(EventListTest, TheTempoListOpensTheTempoGraphicEditor) {
    const auto* bar = static_cast<const app::MenuItem*>(EventListMenuBarOf(8331));
    const app::MenuItem* item = nullptr;
    // Goes through every submenu of the bar and takes the item by its title. An item may have no
    // title, as a dividing line has, so that is checked before comparing.
    for (const app::MenuItem* m = bar; m->kind && !item; ++m)
        if (m->kind == app::kMenuSubmenu)
            for (const app::MenuItem* i = m->list; i->kind; ++i)
                if (i->title && std::string(i->title) == " Tempo Graphic Editor...") item = i;
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->handler, app::MenuNotBuilt);
    // The full parameter asks whether the item is enabled and opens nothing; its low byte alone
    // carries the command out. Both answer 1, so the search for a window of type 28761 is what
    // shows that the editor opened.
    EXPECT_EQ(item->handler(int16_t(item->parameter)), 1) << "enabled with a song";
    EXPECT_EQ(item->handler(int16_t(item->parameter & 0xFF)), 1);
    bool open = false;
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
        open |= r->content && view::ContentType(static_cast<uint8_t*>(r->content)) == 28761;
    EXPECT_TRUE(open);
}

} // namespace

// ---- The quantize selector and the solo and marker tools ----------------------------------------

#include "editors/event_list_tools.h"
#include "midiengine/multitask.h"
#include "midiengine/sync_settings.h"
#include "midiengine/transport.h"
#include "midifunctions/quantize.h"
#include "platform/core/clock.h"
#include "platform/gui/menu.h"
#include "song/markers.h"
#include "viewengine/mouse_tracking.h"
#include "viewengine/value_editing.h"

#include <vector>

namespace {

// Takes the on and off calls of the solo tool in their order. It is a global because the hook that
// fills it captures nothing.
std::vector<bool> g_solo_calls;

// The press-and-hold wait answers at once (the button is down and the click long past); the
// button is let go after a few more reads.
int g_held_reads = 0;
// Holds the mouse button down for as long as the object lives in its block. Reads 1 to 3 answer
// pressed and the fourth released, so a loop that waits for the release ends. The destructor takes
// the hook out again, also when an assertion leaves the block early.
struct HeldButton {
    HeldButton() {
        g_held_reads = 0;
        view::ValueEditing().mouse = [](int32_t*, int32_t*) -> uint8_t { return g_held_reads++ < 3 ? 1 : 0; };
        view::MouseTimes().click_time = platform::TickCount() - 1000;
    }
    ~HeldButton() { view::ValueEditing().mouse = nullptr; }
};

TEST_F(EventListTest, TheQuantizeSelectorAppliesTheShownValueOrOneChosenByHolding) {
    Event(seq, 7, 0x90, 60, 80, 1);
    song->ptr(song::FirstEventOfSequence(seq))[5] |= 0x80;
    // The note sits 7 ticks behind the beat. Its position is kept here to show later that
    // quantizing to a quarter moves it to bar 1 and that taking it off gives back the 7 ticks.
    const int32_t original = song::WordPosition(song::UnitWord(song::FirstEventOfSequence(seq)));
    view::SetContentU16(list, evl::kQuantize, uint16_t(int16_t(-3))); // 1/4
    EXPECT_EQ(QuantizeSelectorClick(list, evl::kQuantize, seq, 0), -3) << "a click: the shown value";
    EXPECT_EQ(song::WordPosition(song::UnitWord(song::FirstEventOfSequence(seq))), song::ev::kBar1);
    EXPECT_EQ(QuantizeSelectorClick(list, evl::kQuantize, seq, 8), 0) << "Ctrl: off once";
    EXPECT_EQ(song::WordPosition(song::UnitWord(song::FirstEventOfSequence(seq))), original);
    EXPECT_EQ(view::ContentI16(list, evl::kQuantize), -3) << "and the selector keeps its value";
    {
        HeldButton held;
        const auto values = midifunctions::QuantizeValueMenu();
        ASSERT_GT(values.size(), 2u);
        // Popup commands count from 1 and the values from 0, so command 2 is values[1]. Command 0
        // stands for closing the popup without a choice.
        gui::ChoosePopupCommandForTest(2); // the second value of the list
        EXPECT_EQ(QuantizeSelectorClick(list, evl::kQuantize, seq, 0), values[1].first);
        EXPECT_EQ(view::ContentI16(list, evl::kQuantize), values[1].first);
        gui::ChoosePopupCommandForTest(0); // dismissed: nothing is applied
        // A dismissed popup answers INT32_MIN and not 0, because 0 already means that quantizing
        // was switched off.
        EXPECT_EQ(QuantizeSelectorClick(list, evl::kQuantize, seq, 0), INT32_MIN);
        EXPECT_EQ(view::ContentI16(list, evl::kQuantize), values[1].first);
    }
}

TEST_F(EventListTest, SoloAndMarkerToolsPlayFromTheClickedEventAndPutTheSongBack) {
    Event(seq, 0, 0x90, 60, 80, 1);
    Event(seq, 480, song::kMarkerStatus, 0, 0, 2);
    Event(seq, 960, 0xB0, 7, 100, 0);
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1));
    g_solo_calls.clear();
    // The hook in place is kept and put back at the end. In between, each switch of solo is
    // written down instead of being carried out.
    const auto solo_structure = midi::SyncSettings().solo_structure;
    midi::SyncSettings().solo_structure = [](bool on) { g_solo_calls.push_back(on); };
    ASSERT_FALSE(midi::TransportPlaying());

    // The solo tool on the controller: solo while held, the song located there, then stopped
    // again with solo off as before.
    const uint32_t job1 = midi::Multitask().posted.load();
    list[evl::kTool] = 12;
    ASSERT_TRUE(EventListToolClick(list, 3, 0)); // rows: start, note, marker, controller
    EXPECT_EQ(g_solo_calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(song->data()[midi::synchdr::kSoloState], 0);
    EXPECT_FALSE(midi::TransportPlaying());
    EXPECT_GT(midi::Multitask().posted.load(), job1) << "the stop resets the playback";
    const song::Addr controller = song::NextEvent(song::NextEvent(song::FirstEventOfSequence(seq)));
    ASSERT_EQ(song::UnitStatus(controller), 0xB0);
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kSongPosition)),
              EventListEventSongPosition(list, controller));

    // A locked solo is left alone.
    song->data()[midi::synchdr::kSoloState] = song->data()[midi::synchdr::kSoloChosen] = 3;
    g_solo_calls.clear();
    ASSERT_TRUE(EventListToolClick(list, 1, 0));
    EXPECT_TRUE(g_solo_calls.empty());
    EXPECT_EQ(song->data()[midi::synchdr::kSoloState], 3);
    song->data()[midi::synchdr::kSoloState] = song->data()[midi::synchdr::kSoloChosen] = 0;

    // The marker tool: a marker locates, another event does not; Catch is let go either way.
    list[evl::kTool] = 19;
    view::SetCurrentContent(list);
    // Catch is turned on so that the marker tool can be seen to let go of it. If it held on, the
    // list would follow the song position that the tool sets.
    SetWindowCatch(list, true);
    ASSERT_TRUE(EventListToolClick(list, 2, 0));
    const song::Addr marker = song::NextEvent(song::FirstEventOfSequence(seq));
    const int32_t at_marker = EventListEventSongPosition(list, marker);
    // The song position of an event is its own position plus where its sequence plays. In the
    // difference of two events of one sequence that offset falls out, and 480 ticks are left.
    EXPECT_EQ(at_marker - EventListEventSongPosition(list, song::FirstEventOfSequence(seq)), 480 * 256);
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kSongPosition)), at_marker);
    EXPECT_FALSE(WindowLinks(list) & link::kCatch);
    ASSERT_TRUE(EventListToolClick(list, 1, 0));
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kSongPosition)), at_marker)
        << "a note locates nothing";
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1));
    EXPECT_TRUE(EventListToolClick(list, 2, 4)) << "Shift: the tool does nothing";
    EXPECT_EQ(song::HeaderU32(song, song::hdr::kSongPosition), uint32_t(song::ev::kBar1));
    {
        // Held: the song plays while the button is down and stands again after.
        HeldButton held;
        ASSERT_TRUE(EventListToolClick(list, 2, 0));
        EXPECT_EQ(g_held_reads, 4) << "held through the hold wait and two more reads";
        EXPECT_FALSE(midi::TransportPlaying());
    }
    midi::SyncSettings().solo_structure = solo_structure;
}

} // namespace

// ---- Value fields of rows and of the float ------------------------------------------------------

#include "app/mouse_input.h"

namespace {

// A click with the left (or right) button on character column `column` of row `row`.
bool FieldClick(uint8_t* content, int row, double column, bool right = false, bool double_click = false) {
    const int32_t h =
        view::ContentU16(content, evl::kRowHeight) ? view::ContentU16(content, evl::kRowHeight) : 16;
    const int32_t scroll = int32_t(view::ContentU32(content, view::content::kVPosition));
    const int32_t x = EventListColumnX(content, 0) +
                      int32_t(column * (EventListColumnX(content, 1) - EventListColumnX(content, 0)));
    // The float shows one event, so its row is at the top whatever row number is passed. In a list
    // the point lies two pixels below the row's upper edge, with the scrolling taken off.
    const int32_t y = IsEventFloat(content) ? 2 : row * h - scroll + 2;
    // The field click reads the button from the shared mouse state, 1 for left and 2 for right. It
    // is set for this call and cleared after it, so that no later step finds a button still down.
    app::Mouse().lastMouseKeys = right ? 2 : 1;
    const bool took = EventListFieldClick(content, row, x, y, 0, double_click);
    app::Mouse().lastMouseKeys = 0;
    return took;
}

// Counts from 0, so event n is in row n + 1. It does not look for the end of the list, so n has to
// be within it. The tests call it afresh after each edit instead of keeping addresses, since edits
// move and re-sort the events.
song::Addr NthEvent(int32_t sequence, int n) {
    song::Addr e = song::FirstEventOfSequence(sequence);
    while (n-- > 0)
        e = song::NextEvent(e);
    return e;
}

TEST_F(EventListTest, ARowsValueFieldsEditTheSelectionWithOneUndoStepPerRunOfAField) {
    Event(seq, 0, 0x90, 60, 80, 1);
    Event(seq, 480, 0x90, 64, 90, 1);
    Event(seq, 960, 0xB0, 7, 100, 0);
    ASSERT_TRUE(EventListClickRow(list, 0, false)); // nothing selected
    song->ptr(NthEvent(seq, 0))[5] |= 0x80;
    song->ptr(NthEvent(seq, 1))[5] |= 0x80;
    ResetEventEdits();
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    const int32_t x0 = EventListColumnX(list, 0), cw = EventListColumnX(list, 1) - x0;
    ASSERT_GT(cw, 0);
    // Where the fields lie on a note's row.
    EXPECT_EQ(EventListFieldAt(list, 1, x0 + 3 * cw), 1);
    EXPECT_EQ(EventListFieldAt(list, 1, x0 + 22 * cw), 0);
    EXPECT_EQ(EventListFieldAt(list, 1, x0 + 26 * cw), 5);
    EXPECT_EQ(EventListFieldAt(list, 1, x0 + 30 * cw), 4);
    EXPECT_EQ(EventListFieldAt(list, 1, x0 + 36 * cw), 6);
    EXPECT_EQ(EventListFieldAt(list, 1, x0 + 17 * cw), -1) << "the kind's name is no field";
    EXPECT_FALSE(FieldClick(list, 1, 17.5));

    // The velocity of the clicked note goes up, and so does every selected one; twice is one step.
    ASSERT_TRUE(FieldClick(list, 1, 30.5));
    ASSERT_TRUE(FieldClick(list, 1, 30.5));
    view::UndoTrimForMemory();
    EXPECT_EQ(song::UnitData2(NthEvent(seq, 0)), 82);
    EXPECT_EQ(song::UnitData2(NthEvent(seq, 1)), 92);
    EXPECT_EQ(song::UnitData2(NthEvent(seq, 2)), 100) << "the unselected controller stays";
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    EXPECT_EQ(view::UndoStepText(steps + 1), "Value Change");

    // The pitch is a run of its own; undo takes back only it, and the next pitch change is a new
    // step again.
    ASSERT_TRUE(FieldClick(list, 1, 26.5));
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 2);
    EXPECT_EQ(song::UnitData1(NthEvent(seq, 0)), 61);
    EXPECT_EQ(song::UnitData1(NthEvent(seq, 1)), 65);
    // The undo brings the pitch back from 61 to 60 but leaves the velocity at 82, as the two runs
    // are separate steps.
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(song::UnitData1(NthEvent(seq, 0)), 60);
    EXPECT_EQ(song::UnitData2(NthEvent(seq, 0)), 82);
    ASSERT_TRUE(FieldClick(list, 1, 26.5, true));
    view::UndoTrimForMemory();
    EXPECT_EQ(song::UnitData1(NthEvent(seq, 0)), 59) << "the right button steps down";
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(song::UnitData1(NthEvent(seq, 0)), 60);
    EXPECT_EQ(EventFloatCommand(0x200), 0);

    // A click on an unselected event's values selects it alone and changes only it.
    ASSERT_TRUE(FieldClick(list, 3, 30.5));
    EXPECT_TRUE(song::UnitSelected(NthEvent(seq, 2)));
    EXPECT_FALSE(song::UnitSelected(NthEvent(seq, 0)));
    EXPECT_EQ(song::UnitData2(NthEvent(seq, 2)), 101);
    EXPECT_EQ(song::UnitData2(NthEvent(seq, 0)), 82);

    // A position step past the next event puts it after it in the list.
    song->ptr(NthEvent(seq, 2))[5] &= 0x7F;
    song->ptr(NthEvent(seq, 0))[5] |= 0x80;
    // A division is 240 ticks, as tick 480 reads 1 1 3 1. Three steps carry the note from 0 to
    // 720, past its neighbour at 480, and the list must then hold pitch 64 before pitch 60.
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(FieldClick(list, 1, 8.5)) << "the position's division digits";
    EXPECT_EQ(song::UnitData1(NthEvent(seq, 0)), 64) << "the moved note sorts after the other";
    EXPECT_EQ(song::UnitData1(NthEvent(seq, 1)), 60);
}

// A double click as the window system hands it over: two presses, each stepping the value as a
// click does, and the double click, which opens typing.
bool DoubleClickField(uint8_t* content, int row, double column) {
    // The calls run in order and stop at the first one that no field took, so true means that all
    // three were taken.
    return FieldClick(content, row, column) && FieldClick(content, row, column) &&
           FieldClick(content, row, column, false, true);
}

TEST_F(EventListTest, ADoubleClickTypesAFieldsValueReturnSetsItAndEscapeLeavesIt) {
    Event(seq, 0, 0x90, 60, 80, 1);
    Event(seq, 480, 0x90, 64, 90, 1);
    Event(seq, 960, 0xE0, 0, 64, 0);
    ASSERT_TRUE(EventListClickRow(list, 2, false)); // the second note alone
    ResetEventEdits();
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();

    // The field opens with the value as it was before the double click's first press, though the
    // song moved the list's bytes in between.
    ASSERT_TRUE(FieldClick(list, 2, 30.5));
    ASSERT_TRUE(FieldClick(list, 2, 30.5));
    const song::Addr was = song::FirstEventOfSequence(seq);
    // An event put into the root folder's list makes the song's bytes move. The check after it
    // makes sure that they did, as the test would prove nothing if the address had stayed the
    // same.
    Event(int32_t(song::HeaderU32(song, song::hdr::kRootFolder)), 0, 0xB0, 7, 100, 0);
    ASSERT_NE(song::FirstEventOfSequence(seq), was);
    ASSERT_TRUE(FieldClick(list, 2, 30.5, false, true));
    ASSERT_TRUE(view::EntryField().open);
    EXPECT_EQ(view::EntryField().text, "90");
    EXPECT_EQ(song::UnitData2(NthEvent(seq, 1)), 90);
    view::SpecEntrySetText("117");
    ASSERT_TRUE(view::SpecEndTextEntry()); // Return
    EXPECT_EQ(song::UnitData2(NthEvent(seq, 1)), 117);
    EXPECT_EQ(song::UnitData2(NthEvent(seq, 0)), 80) << "the unselected note stays";
    view::UndoTrimForMemory();
    // The two presses, their taking back and the typed 117 leave a single step. One undo therefore
    // leads straight to 90 and not to a value in between.
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(song::UnitData2(NthEvent(seq, 1)), 90);

    // Escape: nothing changes, whatever was typed.
    ASSERT_TRUE(DoubleClickField(list, 2, 30.5));
    // The typed text differs from the old value, so a cancel that still applied it would show.
    view::SpecEntrySetText("5");
    ASSERT_TRUE(view::SpecCancelTextEntry());
    EXPECT_FALSE(view::EntryField().open);
    EXPECT_EQ(song::UnitData2(NthEvent(seq, 1)), 90);

    // Each field takes its own text: a note name, a channel, a signed bend, a step after "+", a
    // length (two beats for a note that had none) and a position (the note then sorts last).
    struct Case {
        int row;
        double column;
        const char* shown;
        const char* typed;
    };
    // The position comes last because it moves the note from row 2 behind the bend, and the rows
    // of the cases before it would no longer fit. Column 42.5 is the bend's combined value; 30.5
    // and 36.5 are velocity and length.
    const Case cases[] = {
        {2, 26.5, "E3", "G#4"},
        {2, 22.5, "1", "10"},
        {3, 42.5, "0", "-4096"},
        {2, 30.5, "90", "+7"},
        {2, 36.5, "without len.", "0 2 0 0"},
        {2, 8.5, "1  1  3   1", "3 1 1 1"},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(EventListClickRow(list, k.row, false));
        ASSERT_TRUE(DoubleClickField(list, k.row, k.column)) << k.typed;
        EXPECT_EQ(view::EntryField().text, k.shown) << k.typed;
        view::SpecEntrySetText(k.typed);
        view::SpecEndTextEntry();
    }
    // The note is now the last of three. Channel 10 is stored as 9 in the status, G#4 is 80
    // because (4 + 2) * 12 + 8 = 80, and "+7" turned 90 into 97. "3 1 1 1" is two bars after bar
    // 1.
    const song::Addr note = NthEvent(seq, 2);
    EXPECT_EQ(song::UnitStatus(note), 0x99);
    EXPECT_EQ(song::UnitData1(note), 80);
    EXPECT_EQ(song::UnitData2(note), 97);
    EXPECT_EQ(song::GetEventLength(note) >> 8, 2 * 960);
    EXPECT_EQ(int32_t(song::UnitWord(note) & 0x7fffff00u) - song::ev::kBar1, 2 * 3840 * 256);
    const song::Addr bend = NthEvent(seq, 1);
    // A bend is 14 bits with the upper seven in data byte 2, and 8192 is its middle. The bend made
    // at the start, 64 and 0, was therefore shown as 0, and -4096 is stored as 4096.
    EXPECT_EQ((song::UnitData2(bend) << 7 | song::UnitData1(bend)) - 8192, -4096);
}

TEST_F(EventListTest, ADoubleClickThatOpensALaunchLeavesItWhereItWas) {
    const int32_t root = int32_t(song::HeaderU32(song, song::hdr::kRootFolder));
    const song::Addr e = song::CreateLaunch(root, song::ev::kBar1, -1, 1, false);
    ASSERT_NE(e, 0u);
    const int32_t inner = song::ReadI16(song, e + 12);
    // The new sequence is made a folder, so that opening its row shows it in this list.
    song->ptr(song::SequenceByNumber(inner))[song::seq::kFolderByte] |= song::seq::kFolderBit;
    view::SetContentU16(list, view::content::kSubject, uint16_t(root));
    view::SetContentU32(list, evl::kListHeight, 0);
    // The double click's two presses land on the position's ticks and step them.
    ASSERT_TRUE(FieldClick(list, 1, 12.5));
    ASSERT_TRUE(FieldClick(list, 1, 12.5));
    const song::Addr launch = song::FindSequenceLaunch(song::FirstEventOfSequence(root), inner);
    // The two ticks are asserted first. Otherwise the last check, that the launch is back at bar
    // 1, would also pass if the presses had changed nothing.
    ASSERT_EQ(int32_t(song::UnitWord(launch) & 0x7fffff00u), song::ev::kBar1 + 2 * 256);
    // Opening a row has to take back what the presses of its double click did to the field under
    // the mouse, just as opening a typing field does. The launch is looked up through the root
    // folder because the list already shows the inner one.
    ASSERT_TRUE(EventListOpenRow(list, 1, 0));
    EXPECT_EQ(view::ContentSubject(list), inner) << "the folder opens in the list";
    EXPECT_EQ(int32_t(song::UnitWord(song::FindSequenceLaunch(song::FirstEventOfSequence(root), inner)) &
                      0x7fffff00u),
              song::ev::kBar1);
}

TEST_F(EventListTest, ATempoTypedIntoTheTempoListAndUndoneShowsTheTempoPutBack) {
    app::WindowRecord* r = view::OpenWindowOfType(8331, 0);
    ASSERT_NE(r, nullptr);
    uint8_t* tempo = static_cast<uint8_t*>(r->content);
    Pump();
    ResetEventEdits();
    view::UndoTrimForMemory();
    const std::string shown = EventListRowText(tempo, 1);
    ASSERT_TRUE(DoubleClickField(tempo, 1, 25.5));
    view::SpecEntrySetText("140");
    view::SpecEndTextEntry();
    view::UndoTrimForMemory();
    view::MessageQueue().skip_counter = 0; // the opening skipped cycles
    view::RunUpdateCycle();
    // The row shows the tempo with four decimals and no point between, so 140 reads as 1400000.
    EXPECT_NE(EventListRowText(tempo, 1).find("1400000"), std::string::npos) << EventListRowText(tempo, 1);
    // The redraws are counted from here, after the cycle that followed the typing. A higher count
    // after the undo must then come from the undo itself; the right row text alone would not show
    // that the window was painted again.
    const int redraws = ContentRedrawCount(tempo);
    ASSERT_TRUE(view::UndoLastStep());
    view::RunUpdateCycle();
    EXPECT_EQ(EventListRowText(tempo, 1), shown);
    EXPECT_GT(ContentRedrawCount(tempo), redraws) << "the list draws the tempo put back";
}

TEST_F(EventListTest, AnObjectListsDataByteEditIsUndoneWithTheEnvironment) {
    const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeFader, -1, -1, 200);
    ASSERT_NE(slot, 0u);
    const int32_t fader = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
    const uint8_t message[] = {0xF0, 0,    0x96, 0,    0x10, 0x41, 0x01, 0, 0,
                               0x80, 0x7F, 0xF7, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0};
    uint8_t* fo = song->ptr(song::EnvObjectByNumber(fader));
    std::memcpy(fo + 170, message, sizeof message);
    // The same kind of stored list as in the object list test: the bytes go to offset 170, and the
    // cable offset moves behind them to make them count.
    platform::put_le16(fo + environment::envobj::kCableOffset, uint16_t(170 + sizeof message));
    app::WindowRecord* o = view::OpenWindowOfType(151, fader);
    ASSERT_NE(o, nullptr);
    uint8_t* objects = static_cast<uint8_t*>(o->content);
    Pump();
    ASSERT_EQ(EventListRowCount(objects), 4);
    view::UndoTrimForMemory();
    // The first data byte of the continuation row steps up; undo puts it back.
    ASSERT_TRUE(FieldClick(objects, 2, 11.5));
    // Offset 176 is 170 plus one unit of six bytes, the first byte of the continuation unit. The
    // edit goes into the environment object and not into a sequence, so its undo has to put the
    // object back.
    EXPECT_EQ(song->ptr(song::EnvObjectByNumber(fader))[176], 0x02);
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(song->ptr(song::EnvObjectByNumber(fader))[176], 0x01);
    // A SysEx data byte takes no typing: each press of a double click steps it.
    ASSERT_TRUE(DoubleClickField(objects, 2, 11.5));
    EXPECT_FALSE(view::EntryField().open);
    EXPECT_EQ(song->ptr(song::EnvObjectByNumber(fader))[176], 0x04);
}

TEST_F(EventListTest, TheFloatEditsItsEventAsTheListsRowDoesAndTheListFollows) {
    Event(seq, 0, 0x90, 60, 80, 1);
    Event(seq, 480, 0xB0, 7, 100, 0);
    view::SetCurrentContent(list);
    // The float takes the selected event, so the controller in row 2 is selected before it is
    // opened.
    ASSERT_TRUE(EventListClickRow(list, 2, false));
    ASSERT_EQ(EventFloatCommand(0), 1);
    Pump();
    uint8_t* f = nullptr;
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
        if (view::EditorWindow* w = view::EditorWindowOfRecord(r); w && IsEventFloat(w->content()))
            f = w->content();
    ASSERT_NE(f, nullptr);
    // The float's fields stand where the list's do, from its own left edge.
    EXPECT_EQ(EventListColumnX(f, 0), 4);
    ResetEventEdits();
    view::UndoTrimForMemory();
    // The row's text is kept to compare the list before the edit, after it and after the undo. The
    // list must follow a change made in the float without being told by the test.
    const std::string row_before = EventListRowText(list, 2);
    ASSERT_TRUE(FieldClick(f, 2, 30.5, true));
    EXPECT_EQ(song::UnitData2(NthEvent(seq, 1)), 99);
    EXPECT_NE(EventListRowText(list, 2), row_before) << "the list shows the float's change";
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(song::UnitData2(NthEvent(seq, 1)), 100);
    EXPECT_EQ(EventListRowText(list, 2), row_before);

    // A row clicked in a list of another sequence takes the float there, title and all.
    const int32_t other = song::CreateNamedSequence(" Other");
    song->ptr(song::SequenceByNumber(other))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
    Event(other, 0, 0xB0, 10, 64, 0);
    app::WindowRecord* other_record = view::OpenWindowOfType(kEventListType, other);
    ASSERT_NE(other_record, nullptr);
    uint8_t* other_list = static_cast<uint8_t*>(other_record->content);
    Pump();
    view::MessageQueue().skip_counter = 0;
    // The click itself reports the selection to the other windows, so no message is posted by hand
    // here. The skipped cycles of the opening are cleared just before it.
    ASSERT_TRUE(EventListClickRow(other_list, 1, false));
    view::RunUpdateCycle();
    EXPECT_EQ(view::ContentSubject(f), other);
    view::EditorWindow* fw = view::EditorWindowOfContent(f);
    ASSERT_TRUE(fw && fw->record);
    // rfind with position 0 tests just the start of the text: the float's title has to begin with
    // the title of the list it now follows, whatever comes after it.
    EXPECT_EQ(gui::GetWindowText(fw->record->window).rfind(view::WindowTitleOfContent(other_list), 0), 0u)
        << gui::GetWindowText(fw->record->window);
}

} // namespace

// ---- Sweeping rows and the marker tool's end mark -----------------------------------------------

#include "editors/event_list_tools.h"
#include "platform/core/clock.h"
#include "viewengine/value_editing.h"

namespace {

// A scripted mouse: each read takes the next point (buttons, y); past the end the button is up.
struct ScriptedMouse {
    static inline std::vector<std::pair<uint8_t, int32_t>> points;
    static inline size_t next = 0;
    static inline int32_t song_end_seen = 0;
    explicit ScriptedMouse(std::vector<std::pair<uint8_t, int32_t>> p) {
        points = std::move(p), next = 0;
        view::ValueEditing().mouse = [](int32_t* x, int32_t* y) -> uint8_t {
            // The song's end is noted at each read, which is the one moment at which the test can
            // look into the song while the tool is still holding.
            if (song::CurrentSong())
                song_end_seen = int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kSongEnd));
            if (next >= points.size()) return 0;
            *x = 300, *y = points[next].second;
            return points[next++].first;
        };
        // The click is dated back so that the wait that tells a click from a hold is over at once.
        view::MouseTimes().click_time = platform::TickCount() - 1000;
    }
    ~ScriptedMouse() { view::ValueEditing().mouse = nullptr; }
};

// Leaves out the Start and End lines and asks the list itself which event a row shows, so the
// answer holds for rows as drawn.
std::vector<int> SelectedRows(uint8_t* list) {
    std::vector<int> rows;
    for (int r = 1; r < EventListRowCount(list) - 1; ++r) {
        song::Addr e = 0;
        if (EventListRowAt(list, r, &e, nullptr) && song::UnitSelected(e)) rows.push_back(r);
    }
    return rows;
}

TEST_F(EventListTest, ADragOverRowsSelectsTheRowsSweptAndScrollsPastTheEdges) {
    for (int k = 0; k < 5; ++k)
        Event(seq, 240 * k, 0xB0, uint8_t(k), 64, 0);
    view::SetContentU16(list, view::content::kHeight, 200);
    view::SetContentU32(list, view::content::kVPosition, 0);
    const int32_t h = view::ContentU16(list, evl::kRowHeight) ? view::ContentU16(list, evl::kRowHeight) : 16;
    // The middle of a row in window coordinates. It uses the scroll position at the moment of the
    // call, so the points of a script are worked out before the sweep begins to scroll.
    auto y_of = [&](int row) {
        return row * h + h / 2 - int32_t(view::ContentU32(list, view::content::kVPosition));
    };
    ASSERT_TRUE(EventListClickRow(list, 0, false));
    {
        // The sweep selects from the pressed row to the row under the mouse, both included.
        ScriptedMouse m({{1, y_of(1)}, {1, y_of(2)}, {1, y_of(3)}, {0, y_of(3)}});
        EXPECT_TRUE(EventListSweepRows(list, 1, false));
    }
    EXPECT_EQ(SelectedRows(list), (std::vector<int>{1, 2, 3}));
    {
        // Back up again: the rows left behind are let go.
        ScriptedMouse m({{1, y_of(4)}, {1, y_of(2)}, {0, 0}});
        EXPECT_TRUE(EventListSweepRows(list, 4, false));
    }
    EXPECT_EQ(SelectedRows(list), (std::vector<int>{2, 3, 4}));
    {
        // With Shift the sweep joins the selection held before.
        ASSERT_TRUE(EventListClickRow(list, 5, false));
        // Row 5 is outside the rows swept, 2 to 1, and stays because of the last argument. Without
        // it, as in the sweep before, what was selected earlier is replaced.
        ScriptedMouse m({{1, y_of(2)}, {1, y_of(1)}, {0, 0}});
        EXPECT_TRUE(EventListSweepRows(list, 2, true));
    }
    EXPECT_EQ(SelectedRows(list), (std::vector<int>{1, 2, 5}));
    {
        // A press that stays on its row sweeps nothing.
        ScriptedMouse m({{1, y_of(3)}, {1, y_of(3)}, {0, 0}});
        EXPECT_FALSE(EventListSweepRows(list, 3, false));
    }
    EXPECT_EQ(SelectedRows(list), (std::vector<int>{1, 2, 5}));
    {
        // From the Start line.
        ScriptedMouse m({{1, y_of(0)}, {1, y_of(2)}, {0, 0}});
        EXPECT_TRUE(EventListSweepRows(list, 0, false));
    }
    EXPECT_EQ(SelectedRows(list), (std::vector<int>{1, 2}));
    {
        // Above the top edge a list longer than its window scrolls up and the sweep reaches the
        // rows that come in.
        view::SetContentU16(list, view::content::kHeight, uint16_t(3 * h));
        view::SetContentU32(list, view::content::kVPosition, uint32_t(3 * h));
        ScriptedMouse m({{1, 4 * h - 3 * h + 2}, {1, -5}, {0, 0}});
        EXPECT_TRUE(EventListSweepRows(list, 4, false));
        EXPECT_EQ(view::ContentU32(list, view::content::kVPosition), uint32_t(2 * h));
    }
    EXPECT_EQ(SelectedRows(list), (std::vector<int>{2, 3, 4}));
}

TEST_F(EventListTest, TheMarkerToolPlaysUpToTheMarkersEndAndTheSongKeepsItsEnd) {
    // A marker a bar long: its position, minus its length, minus its text block's number.
    uint8_t image[18] = {};
    const int32_t p = song::ev::kBar1 + 480 * 256;
    platform::put_le32(image, uint32_t(p) | song::kMarkerStatus);
    // A negative number has bit 31 set, and that is the mark of a continuation unit. Length and
    // text number are stored with a minus sign for this reason, and MarkerLength gives the length
    // back as a positive number.
    platform::put_le32(image + 6, uint32_t(-(3840 * 256)));
    platform::put_le32(image + 12, uint32_t(-1));
    ASSERT_NE(song::InsertEventSorted(song::kTableSequences, seq, p, image, 3, 2), 0u);
    view::SetContentU32(list, evl::kListHeight, 0);
    const song::Addr marker = song::FirstEventOfSequence(seq);
    ASSERT_EQ(song::MarkerLength(marker), 3840 * 256);
    const uint32_t song_end = song::HeaderU32(song, song::hdr::kSongEnd);
    list[evl::kTool] = 19;
    view::SetCurrentContent(list);
    {
        // The button stays down for three reads, long enough for the tool to pass from click to
        // hold and set the song's end. The last value noted is compared after the call.
        ScriptedMouse m({{1, 0}, {1, 0}, {1, 0}, {0, 0}});
        const int32_t at = EventListEventSongPosition(list, marker);
        ASSERT_TRUE(EventListToolClick(list, 1, 0));
        EXPECT_EQ(ScriptedMouse::song_end_seen, at + 3840 * 256)
            << "while held the song ends where the marker does";
    }
    // The end borrowed for the hold must be put back, but the song position stays at the marker.
    EXPECT_EQ(song::HeaderU32(song, song::hdr::kSongEnd), song_end);
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kSongPosition)),
              EventListEventSongPosition(list, song::FirstEventOfSequence(seq)));
}

} // namespace

// ---- The tempo list's tool box ------------------------------------------------------------------

#include "editors/tool_box.h"

namespace {

TEST_F(EventListTest, TheTempoListsToolBoxErasesCopiesAndTakesOnlyItsTools) {
    app::WindowRecord* r = view::OpenWindowOfType(8331, 0);
    ASSERT_NE(r, nullptr);
    uint8_t* tempo = static_cast<uint8_t*>(r->content);
    Pump();
    const int rows = EventListRowCount(tempo);
    ASSERT_GE(rows, 3);
    // The tempo is in the word of the event's third unit, 12 bytes in. Its bit 31 is the
    // continuation mark and is masked off before the value is compared.
    const int32_t tempo_at_bar1 = int32_t(
        song::UnitWord(song::FirstEventAt(song::EventsOfObject(song::kTableTempo, 0)) + 12) & 0x7fffffff);
    // The box below "Detect": pointer, pencil, eraser, solo; other tools are not the list's.
    constexpr int32_t kToolsTop = 112, kLeft = 4;
    // Third button, the eraser, then the second, the pencil. SetContentTool must refuse tools that
    // the box does not show, so a tool number from another window cannot get in here.
    ASSERT_TRUE(EventListPanelClick(tempo, kLeft + 2 * kToolButtonSize + 5, kToolsTop + 5, 0, false));
    EXPECT_EQ(ContentTool(tempo), 3);
    EXPECT_TRUE(EventListPanelClick(tempo, kLeft + 1 * kToolButtonSize + 5, kToolsTop + 5, 0, false));
    EXPECT_EQ(ContentTool(tempo), 14);
    EXPECT_FALSE(SetContentTool(tempo, 17)) << "no mute tool in the tempo list";
    EXPECT_FALSE(SetContentTool(tempo, 19));

    // The pencil copies the clicked tempo change to the song position, in one undo step.
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 + 2 * 3840 * 256));
    ASSERT_TRUE(EventListToolClick(tempo, 1, 0));
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    ASSERT_EQ(EventListRowCount(tempo), rows + 1);
    song::Addr copy = 0;
    // `rows` was counted with both fixed lines before the copy. Now the End line is row `rows`,
    // and the copy, two bars after bar 1, is the last event just above it.
    ASSERT_TRUE(EventListRowAt(tempo, rows - 1, &copy, nullptr));
    EXPECT_EQ(song::WordPosition(song::UnitWord(copy)), song::ev::kBar1 + 2 * 3840 * 256);
    EXPECT_EQ(int32_t(song::UnitWord(copy + 12) & 0x7fffffff), tempo_at_bar1);

    // The pointer on a tempo row's tempo steps it, as an undo step of the tempo list.
    ASSERT_TRUE(SetContentTool(tempo, 0));
    // Field 7 is the tempo. EventListColumnX gives the left edge of character 25, inside the
    // tempo's digits.
    EXPECT_EQ(EventListFieldAt(tempo, rows - 1, EventListColumnX(tempo, 25)), 7);
    view::UndoTrimForMemory();
    const int before_tempo_edit = view::UndoStepCount();
    ASSERT_TRUE(FieldClick(tempo, rows - 1, 25.5));
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), before_tempo_edit + 1);
    // The copy's address is fetched from its row again after the edit and after the undo, as
    // either may have moved the events.
    ASSERT_TRUE(EventListRowAt(tempo, rows - 1, &copy, nullptr));
    const int32_t stepped = int32_t(song::UnitWord(copy + 12) & 0x7fffffff);
    EXPECT_NE(stepped, tempo_at_bar1);
    ASSERT_TRUE(view::UndoLastStep());
    ASSERT_TRUE(EventListRowAt(tempo, rows - 1, &copy, nullptr));
    EXPECT_EQ(int32_t(song::UnitWord(copy + 12) & 0x7fffffff), tempo_at_bar1);

    // The eraser takes it away again; undo brings it back.
    ASSERT_TRUE(SetContentTool(tempo, 3));
    ASSERT_TRUE(EventListToolClick(tempo, rows - 1, 0));
    // The eraser tells the window, so the count is right at once. The undo below goes past it, and
    // the list height is cleared by hand before counting.
    EXPECT_EQ(EventListRowCount(tempo), rows);
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    view::SetContentU32(tempo, evl::kListHeight, 0);
    EXPECT_EQ(EventListRowCount(tempo), rows + 1);
}

} // namespace

#include "environment/env_objects.h"
#include "song/event_texts.h"

namespace {

// A naming hook that knows one parameter. It looks at data byte 1 without the selection bit and
// answers just when the name is asked for; with false the event keeps its usual text. The name is
// filled with blanks to 14 characters.
bool mute_named(uint32_t flags, song::Addr, const uint8_t* e, song::EventTextRecord* r) {
    if ((e[5] & 0x7F) != 9 || !(flags & song::kEventFieldName)) return false;
    std::snprintf(r->name, sizeof r->name, "%-14s", " Mute");
    return true;
}

// The list of a sequence on a track that plays to an audio object names the mixer events as the
// channel strip does; on a track of another object they keep their meta names.
TEST_F(EventListTest, AnAudioTracksMixerEventsReadAsTheStripNamesThem) {
    const int32_t root = int32_t(song::HeaderU32(song, song::hdr::kRootFolder));
    const song::Addr e = song::CreateLaunch(root, song::ev::kBar1, -1, 1, false);
    ASSERT_NE(e, 0u);
    const int32_t inner = song::ReadI16(song, e + 12);
    // An object's number is its distance from the table's start, so the first one would get 0,
    // which a track reads as no object. Another object is put in front when the table is empty, so
    // that the audio object's number is above 0.
    if (song::TableByteSize(song::kTableEnvironment) < 8) // object 0 stands for none
        mizar::environment::EnvCreateObject(mizar::environment::kEnvTypeNoOutput, -1, -1, 0);
    const song::Addr slot = mizar::environment::EnvCreateObject(mizar::environment::kEnvTypeAudio, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    const int32_t audio = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
    // The launch was created on track 1 of the root folder, and this track's record names the
    // object it plays to. That is the path from a sequence to the audio object: sequence, launch,
    // track, object.
    platform::put_le16(song->ptr(song::FolderTrackRecordOf(root, 1)) + song::trk::kObject, uint16_t(audio));
    song::EventTexts().audio_parameter = mute_named;
    view::SetContentU16(list, view::content::kSubject, uint16_t(inner));
    Event(inner, 0, 0x50, 9, 1, 0);
    const auto rows = [&] {
        std::string all;
        for (int r = 0; r < EventListRowCount(list); ++r)
            all += EventListRowText(list, r) + "\n";
        return all;
    };
    EXPECT_NE(rows().find("   9   1 Mute"), std::string::npos) << rows();
    // Nothing but the track's object changes, while the hook stays in place. That the name goes
    // away shows that the hook is asked by the object the track plays to, not by the event alone.
    platform::put_le16(song->ptr(song::FolderTrackRecordOf(root, 1)) + song::trk::kObject, 0);
    view::SetContentU32(list, evl::kListHeight, 0);
    EXPECT_EQ(rows().find("Mute"), std::string::npos) << rows();
    song::EventTexts().audio_parameter = nullptr;
}

} // namespace
