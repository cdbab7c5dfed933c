// The Mapped Instrument window: arrange objects dropped for Touch Tracks assign their sequence
// to the pitches, rows and their names, the selection, edits that follow the selection, and the
// window's picture with its columns and "same as above" bars.
#include "arrange_fixture.h"

#include "app/menus.h"
#include "app/platform/alert.h"
#include "editors/arrange_clicks.h"
#include "editors/environment_window.h"
#include "editors/mapped_instrument_window.h"
#include "environment/env_objects.h"
#include "platform/gui/paint.h"
#include "song/events.h"
#include "song/sequence.h"
#include "viewengine/undo.h"
#include "viewengine/value_formats.h"

#include <cstring>
#include <filesystem>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;
namespace env = mizar::environment;

namespace {

// Each test starts with a launch in the folder and the sequence it plays. The sequence number
// stays valid throughout, while launch is an address that must be found again whenever the song's
// tables move. Obj, Entry and Sequence read the object's bytes directly, so results are checked in
// the song and not only in the window.
class MappedWindowTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        EnsureTracks(2);
        const song::Addr e =
            song::CreateLaunch(folder, int32_t(song::HeaderU32(song, song::hdr::kSongStart)), -1, 1, true);
        ASSERT_NE(e, 0u);
        // The launch keeps its sequence number in the 16 bits at offset 12, which LaunchOf
        // compares as well.
        sequence = song::ReadI16(song, e + 12);
        const song::Addr seq = song::SequenceByNumber(sequence);
        ASSERT_NE(seq, 0u);
        // The whole field is cleared first, so nothing of the default name remains behind the
        // seven characters.
        std::memset(song->ptr(seq + song::seq::kName), 0, song::seq::kNameSize);
        std::memcpy(song->ptr(seq + song::seq::kName), "*Groove", 7);
        launch = LaunchOf(sequence);
        view::Formats().octave_from_c_minus_1 = false;
    }
    // The octave setting is shared by the whole program. Resetting it here keeps a test that stops
    // halfway from changing the note names of later ones.
    void TearDown() override {
        view::Formats().octave_from_c_minus_1 = false;
        ArrangeTest::TearDown();
    }
    // Walks the folder's events until a word reaches the end threshold. The low byte of the word
    // is the status, and only a launch with the wanted sequence number matches. Returns 0 when
    // there is none.
    song::Addr LaunchOf(int32_t n) {
        for (song::Addr e = song::FirstEventOfSequence(folder);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch &&
                song::ReadI16(song, e + 12) == n)
                return e;
        return 0;
    }
    // A new object moves the tables after the environment: the launch is found again.
    int32_t Make(int type) {
        const song::Addr slot = env::EnvCreateObject(type, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        // An object's number is the distance of its slot from the start of the environment table,
        // so it stays valid when the table itself moves.
        const int32_t n = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
        launch = LaunchOf(sequence);
        return n;
    }
    // The pointer is worked out on each call because the song's data can move. Do not keep it
    // across a call that creates an object or undoes one.
    uint8_t* Obj(int32_t n) { return song->ptr(env::EnvObjectOfSong(song, n)); }
    // Rows are pitches from 0 to 127. As used below, byte 0 is the output note or transposition,
    // byte 4 holds the flags and bytes 18 and 19 the sequence.
    uint8_t* Entry(int32_t n, int row) { return Obj(n) + kMappedEntries + kMappedEntryBytes * uint32_t(row); }
    int16_t Sequence(int32_t n, int row) { return platform::le16s(Entry(n, row) + 18); }
    // Opens the window through its menu command, as a user would, and takes whichever window is
    // active afterwards. Returns null if there is none.
    uint8_t* EnvironmentContent() {
        gui::SendMessage(app::Shell().frameWindow, gui::WM_COMMAND,
                         app::MenuCommandOfTitle("Open &Environment|^8"), 0);
        Pump();
        app::WindowRecord* r = app::ActiveWindowRecord();
        return r ? static_cast<uint8_t*>(r->content) : nullptr;
    }
    int32_t sequence = -1;
    song::Addr launch = 0;
};

TEST_F(MappedWindowTest, ASequenceDroppedIntoTheEnvironmentPlaysOnEveryPitchTransposed) {
    uint8_t* environment = EnvironmentContent();
    ASSERT_NE(environment, nullptr);
    // With -1 for the object and an environment given, the drop makes a new object at the point.
    // The other tests pass null and an existing object with a row instead.
    const int32_t made = MappedDropObject(environment, -1, 0, launch, 200, 120);
    ASSERT_GE(made, 0);
    EXPECT_EQ(Obj(made)[env::envobj::kType], env::kEnvTypeTouchTracks);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Obj(made) + env::envobj::kName)), "*Groove");
    EXPECT_EQ(MappedInstrumentWindowObject(), made) << "the new object's window opens";
    // The transposition is the row minus 60, so row 60 plays the sequence as it is and row 127
    // plays it 67 higher. It is stored in one byte, which is why it is read as signed: -1 is kept
    // as 255.
    const struct { int row, transpose; } rows[] = {{60, 0}, {61, 1}, {59, -1}, {127, 67}, {0, -60}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(int8_t(Entry(made, r.row)[0]), r.transpose);
        EXPECT_EQ(Sequence(made, r.row), sequence);
        EXPECT_TRUE(Entry(made, r.row)[4] & kMappedAssigned);
        EXPECT_EQ(Entry(made, r.row)[1], 2);
        EXPECT_EQ(Entry(made, r.row)[2], 2);
    }
    // The star at the start of the name is not shown in this field, though the object's own name
    // keeps it.
    EXPECT_EQ(MappedSequenceNameField(made, 5), " Groove");
    EXPECT_EQ(MappedNoteNameField(made, 5), "") << "an assigned row names no pitch";
}

TEST_F(MappedWindowTest, ADropOnAnUnselectedRowAssignsThatRowAlone) {
    const int32_t touch = Make(env::kEnvTypeTouchTracks);
    ASSERT_NE(OpenMappedInstrumentWindow(100, 100, touch), nullptr);
    // The first toggle selects row 70 alone and the second adds 71, so there is a selection that
    // the drop on row 40 must not use.
    MappedToggleRow(touch, 70, 0);
    MappedToggleRow(touch, 71, kModifierAddToSelection);
    ASSERT_TRUE(Entry(touch, 70)[4] & kMappedSelected);
    EXPECT_EQ(MappedDropObject(nullptr, touch, 40, launch), touch);
    EXPECT_EQ(Sequence(touch, 40), sequence);
    // A single row plays the sequence untransposed, not at 40 - 60 = -20 as it would if all rows
    // were assigned together.
    EXPECT_EQ(int8_t(Entry(touch, 40)[0]), 0);
    for (int row : {39, 41, 70, 71}) {
        EXPECT_EQ(Sequence(touch, row), 0) << row;
        EXPECT_FALSE(Entry(touch, row)[4] & kMappedSelected) << row << ": the walk cleared it";
    }
    EXPECT_EQ(MappedSequenceNameField(touch, 41), " (unassigned)");
    // Nothing happens for a Mapped Instr., a launch that is not one, or no object.
    const int32_t mapped = Make(env::kEnvTypeMappedInstrument);
    EXPECT_EQ(MappedDropObject(nullptr, mapped, 40, launch), -1);
    EXPECT_EQ(MappedDropObject(nullptr, touch, 40, 0), -1);
    EXPECT_EQ(MappedDropObject(nullptr, -1, 40, launch), -1);
    // A double click on the sequence offers Delete, which unassigns the row.
    app::AlertTestAnswers({2});
    EXPECT_EQ(MappedSequenceClicked(touch, 40, true), 1);
    EXPECT_EQ(MappedSequenceNameField(touch, 40), " (unassigned)");
}

TEST_F(MappedWindowTest, NoteNamesRowsSelectionAndEditsOfTheSelection) {
    const int32_t mapped = Make(env::kEnvTypeMappedInstrument);
    // Pitch 60 is C3 when octaves count from -2 and C4 when they count from -1; only the names
    // change, not the stored notes.
    EXPECT_EQ(MappedNoteNameField(mapped, 60), "  C3");
    EXPECT_EQ(MappedNoteNameField(mapped, 0), " C-2");
    view::Formats().octave_from_c_minus_1 = true;
    EXPECT_EQ(MappedNoteNameField(mapped, 60), "  C4");
    EXPECT_EQ(MappedNoteNameField(mapped, 0), " C-1");
    view::Formats().octave_from_c_minus_1 = false;
    // Entries begin at byte 160 of the object and are 32 bytes apart, so an offset gives its row
    // as (offset - 160) / 32.
    EXPECT_EQ(MappedRowOfEntry(160), 0);
    EXPECT_EQ(MappedRowOfEntry(160 + 32 * 127), 127);
    // Edits of a selected row go to every selected row; others keep theirs.
    MappedToggleRow(mapped, 36, 0);
    MappedToggleRow(mapped, 38, kModifierAddToSelection);
    // Column 3 is stored in byte 2, counted from 0: the 9 is shown as "10". Row 37 is not selected
    // and keeps 255, which is shown as "Ins".
    MappedValueChanged(mapped, 36, 3, 9); // " Cha"
    EXPECT_EQ(Entry(mapped, 36)[2], 9);
    EXPECT_EQ(Entry(mapped, 38)[2], 9);
    EXPECT_EQ(Entry(mapped, 37)[2], 255);
    EXPECT_EQ(MappedCellText(mapped, 38, 3), "10");
    EXPECT_EQ(MappedCellText(mapped, 37, 3), "Ins");
    // Initialize "Output Notes" on the selection after the notes moved.
    Entry(mapped, 36)[0] = 10;
    Entry(mapped, 37)[0] = 11;
    // Command 2 gives each selected row its own number as output note, so row 36 goes from 10 back
    // to 36.
    MappedInitCommand(mapped, 2);
    EXPECT_EQ(Entry(mapped, 36)[0], 36);
    EXPECT_EQ(Entry(mapped, 37)[0], 11) << "not selected";
    // Toggling without Shift leaves the one row.
    MappedToggleRow(mapped, 100, 0);
    EXPECT_FALSE(Entry(mapped, 36)[4] & kMappedSelected);
    EXPECT_TRUE(Entry(mapped, 100)[4] & kMappedSelected);
    // The window closes itself for an object of another type.
    EXPECT_EQ(OpenMappedInstrumentWindow(0, 0, Make(env::kEnvTypeFader)), nullptr);
}

TEST_F(MappedWindowTest, TheWindowShowsItsColumnsAndSameAsAboveBars) {
    const int32_t touch = Make(env::kEnvTypeTouchTracks);
    // The flags are set directly in the data. With every row selected, the drop on row 60 assigns
    // all 128 and not just the one.
    for (int row = 0; row < 128; ++row)
        Entry(touch, row)[4] |= kMappedSelected;
    ASSERT_EQ(MappedDropObject(nullptr, touch, 60, launch), touch);
    app::WindowRecord* r = OpenMappedInstrumentWindow(80, 80, touch);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(MappedColumnCount(touch), 7);
    bool same = false;
    // Row 127 is at the top of the window and the numbers fall going down, so the row above 126 is
    // 127.
    EXPECT_EQ(MappedCellText(touch, 126, 4, &same), "Gate");
    EXPECT_TRUE(same) << "the trigger equals the row above's";
    // same is still true from the call before, so this also shows that it is written when the
    // answer is no.
    MappedCellText(touch, 127, 4, &same);
    EXPECT_FALSE(same) << "the first row shows its value";
    // Row 126 has 66 and row 127 has 67.
    MappedCellText(touch, 126, 2, &same);
    EXPECT_FALSE(same) << "transpositions differ";
    gui::InvalidateRect(r->window, nullptr, true);
    gui::UpdateWindow(r->window);
    Pump();
    gui::BitmapObject* shot = gui::GrabWindowToBitmap(r->window);
    ASSERT_NE(shot, nullptr);
    const std::string out = test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(out);
    gui::SaveBitmapToPng(shot, out + "/mapped-instrument-window.png");
    gui::DeleteBitmap(shot);
    // Following the input: a note scrolls its row into view.
    MappedFollowNote(20);
    // The top row must have moved down from 127, but not past 20, or the followed note would be
    // out of sight above the window.
    EXPECT_LT(MappedTopRow(), 127);
    EXPECT_GE(MappedTopRow(), 20);
}

} // namespace

namespace {

// An arrange object dragged and let go in a window that takes sequences: nothing moves in the
// arrange, and the sequence goes to a new Touch Tracks object where it was let go in the
// environment, or to the row under the mouse of the Touch Tracks window, each in one undo step.
TEST_F(MappedWindowTest, AnArrangeObjectLetGoInTheEnvironmentOrOnARowAssignsItsSequence) {
    uint8_t* environment = EnvironmentContent();
    ASSERT_NE(environment, nullptr);
    view::EditorWindow* env_window = view::EditorWindowOfContent(environment);
    ASSERT_NE(env_window, nullptr);
    song->ptr(launch)[5] |= song::ev::kSelected;
    // The mask removes the status byte and the top bit, leaving only the position to compare after
    // the drop.
    const int32_t position = int32_t(song::ReadU32(song, launch) & 0x7fffff00u);
    view::UndoTrimForMemory();
    // Counted before the drag, so that the difference afterwards is the drop alone.
    const int steps = view::UndoStepCount();

    ObjectDrag d;
    ASSERT_EQ(BeginObjectDrag(d, content, launch, 300, 60, 0, 0), 0);
    PauseObjectDrag(d);
    const int32_t made = EndObjectDragOnSequenceWindow(d, env_window->record, 250, 140);
    ASSERT_GE(made, 0);
    EXPECT_EQ(Obj(made)[env::envobj::kType], env::kEnvTypeTouchTracks);
    int32_t x = 250, y = 140;
    // Turns the window point into object coordinates in place, so the check does not depend on how
    // far the window is scrolled.
    EnvPointToObjects(environment, &x, &y);
    EXPECT_EQ(platform::le16s(Obj(made) + env::envobj::kX), x) << "at the drop";
    EXPECT_EQ(platform::le16s(Obj(made) + env::envobj::kY), y);
    EXPECT_EQ(Sequence(made, 60), sequence);
    // The new object has moved the tables, so the old address cannot be used to read the position.
    launch = LaunchOf(sequence);
    ASSERT_NE(launch, 0u);
    EXPECT_EQ(int32_t(song::ReadU32(song, launch) & 0x7fffff00u), position) << "the object stays";
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    ASSERT_TRUE(view::UndoLastStep());
    // A state other than 0 means the slot no longer holds an object.
    EXPECT_NE(env::EnvObjectSlotState(made), 0) << "undone in one step";

    // On a row of the Touch Tracks window: that row alone.
    const int32_t touch = Make(env::kEnvTypeTouchTracks);
    app::WindowRecord* window = OpenMappedInstrumentWindow(100, 100, touch);
    ASSERT_NE(window, nullptr);
    Pump();
    // Three rows below the top is in view and has a neighbour on either side to check.
    const int row = MappedTopRow() - 3;
    int32_t row_y = -1;
    // Finds a height for the row by trying each one from the top down. row_y stays -1 if the row
    // is not in view.
    for (int32_t at = 0; at < kMappedWindowHeight && row_y < 0; ++at)
        if (MappedRowOfY(at) == row) row_y = at;
    ASSERT_GE(row_y, 0);
    view::UndoTrimForMemory();
    // The object's first 16 bits give its size, so this copies the whole object and the undo is
    // compared byte for byte.
    const std::vector<uint8_t> before(Obj(touch), Obj(touch) + platform::le16(Obj(touch)));
    song->ptr(launch)[5] |= song::ev::kSelected;
    ASSERT_EQ(BeginObjectDrag(d, content, launch, 300, 60, 0, 0), 0);
    EXPECT_EQ(EndObjectDragOnSequenceWindow(d, window, 200, row_y), touch);
    EXPECT_EQ(Sequence(touch, row), sequence);
    EXPECT_EQ(int8_t(Entry(touch, row)[0]), 0);
    EXPECT_EQ(Sequence(touch, row + 1), 0);
    EXPECT_EQ(Sequence(touch, row - 1), 0);
    view::UndoTrimForMemory();
    EXPECT_EQ(view::Undo().last_text, "Assign Touch Tracks");
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(std::vector<uint8_t>(Obj(touch), Obj(touch) + platform::le16(Obj(touch))), before);

    // Another song's environment takes nothing: the sequence is this song's.
    app::DocumentRecord* second = nullptr;
    ASSERT_EQ(app::NewDocumentFromAutoload(false, &second), 0);
    // The new document is current now, so this opens the environment of the second song.
    uint8_t* elsewhere = EnvironmentContent();
    ASSERT_NE(elsewhere, nullptr);
    app::WindowRecord* elsewhere_record = view::EditorWindowOfContent(elsewhere)->record;
    // The first document is made current again before the launch is looked up, as the drag has to
    // start in its arrange.
    app::SetCurrentDocument(document);
    launch = LaunchOf(sequence);
    song->ptr(launch)[5] |= song::ev::kSelected;
    ASSERT_EQ(BeginObjectDrag(d, content, launch, 300, 60, 0, 0), 0);
    // The refusal is reported as -1, and the first song must still be the current one afterwards.
    EXPECT_EQ(EndObjectDragOnSequenceWindow(d, elsewhere_record, 250, 140), -1);
    EXPECT_EQ(song::CurrentSong(), song);
}

} // namespace
