// The matrix editor on a sequence of notes: its rows and areas, what it draws, its tools' edits
// with their undo steps, the menus' switches, the bar ruler's numbers and the colour sets.
#include "arrange_fixture.h"

#include <filesystem>
#include <set>

#include "app/menu_items.h"
#include "app/platform/preferences_block.h"
#include "editors/arrange_clicks.h"
#include "editors/event_edit.h"
#include "editors/event_list_window.h"
#include "editors/hyper_draw_edit.h"
#include "editors/matrix_tools.h"
#include "editors/matrix_window.h"
#include "editors/time_grid.h"
#include "editors/tool_box.h"
#include "platform/gui/paint.h"
#include "platform/gui/plain_window.h"
#include "score/layout/xmap.h"
#include "song/events.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/command_run.h"
#include "viewengine/preferences.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// Positions and lengths count 256ths of a tick, which leaves the low byte of a position word free
// for the event's status. A quarter of 960 ticks is 245760.
constexpr int32_t kTick = 256;

// Opens a matrix window on an empty sequence and gives the tests helpers to write notes straight
// into the event list and read them back. Expected values are thus compared with the stored
// events, not with what the editor believes.
class MatrixTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        app::AlertTestAnswers({});
        InstallMatrixWindow();
        seq = song::CreateNamedSequence(" Notes");
        ASSERT_GT(seq, 0);
        // With the folder bit cleared the object is a plain sequence that holds events. The menu
        // test relies on this when it expects a row to be greyed.
        song->ptr(song::SequenceByNumber(seq))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
        matrix_record = view::OpenWindowOfType(kMatrixWindowType, seq);
        ASSERT_NE(matrix_record, nullptr);
        matrix = static_cast<uint8_t*>(matrix_record->content);
        ASSERT_EQ(view::ContentSubject(matrix), seq);
        // Both windows get fixed sizes, because rows, areas and pixel positions are computed from
        // them. The pump lets the resize arrive before a test measures anything.
        gui::MoveWindow(app::Shell().frameWindow, 0, 0, 900, 700, true);
        gui::MoveWindow(matrix_record->window, 0, 0, 760, 520, true);
        Pump();
    }
    // A note-on with its length unit, at `ticks` from bar 1.
    void Note(int32_t ticks, int pitch, int velocity, int32_t length_ticks, bool selected = false,
              int32_t sequence = 0) {
        // A note takes two units of 6 bytes. The first holds position and status, then velocity in
        // byte 4 and key in byte 5, whose top bit means selected. The second holds the negated
        // length with 0x80 in its low byte: 240 ticks is 61440, stored as 0xFFFF1080.
        uint8_t image[12] = {};
        const int32_t p = song::ev::kBar1 + ticks * kTick;
        platform::put_le32(image, uint32_t(p) | 0x90);
        image[4] = uint8_t(velocity);
        image[5] = uint8_t(pitch | (selected ? 0x80 : 0));
        platform::put_le32(image + 6, uint32_t(-(length_ticks * kTick)) | 0x80);
        const song::Addr e =
            song::InsertEventSorted(song::kTableSequences, sequence ? sequence : seq, p, image, 2, 2);
        ASSERT_NE(e, 0u);
        if (!selected) song->ptr(e)[5] &= 0x7F; // an insertion comes selected
    }
    // Velocity is the raw byte 4, so a muted note shows its 0x80 bit here: velocity 70 muted reads
    // as 198.
    struct Seen {
        int32_t ticks, length;
        int pitch, velocity;
        bool selected;
        bool operator==(const Seen&) const = default;
    };
    // Reads the notes in list order and turns positions back into ticks from bar 1. Masking the
    // status with 0xF0 accepts notes of every channel; other events are passed over.
    std::vector<Seen> Notes(int32_t sequence = 0) {
        std::vector<Seen> out;
        for (song::Addr e = song::FirstEventOfSequence(sequence ? sequence : seq);
             e && !song::EventListEndsAt(e); e = song::NextEvent(e))
            if ((song::UnitStatus(e) & 0xF0) == 0x90)
                out.push_back({(song::WordPosition(song::UnitWord(e)) - song::ev::kBar1) / kTick,
                               song::GetEventLength(e) / kTick, song->ptr(e)[5] & 0x7F, song->ptr(e)[4],
                               song::UnitSelected(e)});
        return out;
    }
    // The index counts note-ons from 0 in list order, and 0 comes back when there are too few.
    // Edits can reorder or move events, so the tests look a note up afresh and do not hold on to
    // its address.
    song::Addr NoteAt(int index) {
        int i = 0;
        for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if ((song::UnitStatus(e) & 0xF0) == 0x90 && i++ == index) return e;
        return 0;
    }
    // Forces the paint to happen now, so that a following picture shows the state just set.
    void Redraw() {
        gui::InvalidateRect(matrix_record->window, nullptr, false);
        gui::UpdateWindow(matrix_record->window);
        Pump();
    }
    // Searches the menu bar first and then the submenus, level by level. Submenus are appended to
    // the vector while it is being walked, so the loop uses an index; an iterator could be left
    // dangling by push_back. Titles must match exactly, leading spaces included.
    app::MenuItem* FindItem(const std::string& title) {
        std::vector<app::MenuItem*> lists{static_cast<app::MenuItem*>(MatrixMenuBar())};
        for (size_t k = 0; k < lists.size(); ++k)
            for (app::MenuItem* m = lists[k]; m->kind; ++m) {
                if (m->kind == app::kMenuSubmenu && m->list) lists.push_back(m->list);
                if (m->title && title == m->title) return m;
            }
        return nullptr;
    }
    // The low byte stays the item's own parameter and the bits above it carry the question; with 0
    // the item runs. Handlers work on the current content, so the matrix must be made current
    // first.
    int Ask(app::MenuItem* m, int what) {
        view::SetCurrentContent(matrix);
        return m->handler(int16_t((m->parameter & 0xFF) | what));
    }
    int32_t seq = 0;
    app::WindowRecord* matrix_record = nullptr;
    uint8_t* matrix = nullptr;
};

TEST_F(MatrixTest, KeysLieOnTheirRowsAndTheHyperDrawAreaTakesHalfWhenShown) {
    const int32_t row = MatrixRowHeight(matrix), top = MatrixNotesTop(matrix);
    view::SetContentU32(matrix, view::content::kVPosition, 0);
    EXPECT_EQ(MatrixKeyY(matrix, 127), top) << "key 127 on the top row";
    EXPECT_EQ(MatrixKeyY(matrix, 0), top + 127 * row) << "key 0 on the 128th";
    // The pointer is put half a row below each key's top edge, so the reading does not hang on
    // which row owns the border pixel.
    for (int key : {0, 60, 127})
        EXPECT_EQ(MatrixPitchAtPointer(matrix, MatrixKeyY(matrix, key) + row / 2), key);
    // A zoom index beyond the table reads as its last entry, never past it.
    const uint8_t zoom = matrix[mtx::kVZoom];
    matrix[mtx::kVZoom] = 250;
    // 24 is the height of the table's last entry. The old index is put back before the heights
    // below are measured.
    EXPECT_EQ(MatrixRowHeight(matrix), 24);
    matrix[mtx::kVZoom] = zoom;

    // Everything below the top of the notes. Hidden, the hyper-draw area leaves all of it to the
    // notes; shown, it takes half, rounded down.
    const int32_t area = view::ContentU16(matrix, view::content::kHeight) - top;
    EXPECT_FALSE(MatrixHyperDrawShown(matrix));
    EXPECT_EQ(MatrixVisibleNotesHeight(matrix), area);
    app::MenuItem* velocity = FindItem(" Note Velocity");
    ASSERT_NE(velocity, nullptr);
    Ask(velocity, 0);
    EXPECT_TRUE(MatrixHyperDrawShown(matrix));
    EXPECT_EQ(MatrixHyperDrawHeight(matrix), area / 2);
    EXPECT_EQ(Ask(velocity, app::kMenuAsksChecked), 1);
    // Kinds a song may hold that are no kind: 132 (a request) and anything past 133.
    for (uint8_t kind : {uint8_t(132), uint8_t(134), uint8_t(255)}) {
        // The kind is the fourth byte of the window's hyper-draw record. It comes from the song
        // and can hold any byte, so unknown values must read as hidden.
        matrix[mtx::kHyperDraw + 3] = kind;
        EXPECT_FALSE(MatrixHyperDrawShown(matrix)) << int(kind);
    }
}

TEST_F(MatrixTest, AHeldRecordedNoteIsNotDrawnAndScrollToSelectionFindsTheFirstNote) {
    Note(0, 40, 90, 480);
    Note(960, 72, 90, 480);
    // A recording's open note: its length unit still the placeholder.
    uint8_t open[12] = {};
    platform::put_le32(open, uint32_t(song::ev::kBar1 + 1920 * kTick) | 0x90);
    open[4] = 100, open[5] = 50;
    // The second unit holds the placeholder where a finished note has its length, so there is no
    // end to draw to.
    platform::put_le32(open + 6, song::ev::kNotePlaceholder);
    ASSERT_NE(song::InsertEventSorted(song::kTableSequences, seq, song::ev::kBar1 + 1920 * kTick, open, 2, 2),
              0u);
    std::vector<int> drawn;
    // The callback is a plain function, so the vector reaches it through the void pointer.
    // Returning true keeps the walk going to the last note.
    ForEachMatrixNote(
        matrix,
        [](void* v, int32_t, song::Addr e) {
            static_cast<std::vector<int>*>(v)->push_back(song::CurrentSong()->ptr(e)[5] & 0x7F);
            return true;
        },
        &drawn);
    // The list holds three notes, but the one on key 50 is not reported.
    EXPECT_EQ(drawn, (std::vector<int>{40, 72}));

    // Nothing selected: the first note's row comes into the middle of the view.
    view::SetContentU32(matrix, view::content::kVPosition, 0);
    // The result tells whether the view had to move: true here, and false for the same request
    // straight after, when the note is already visible.
    EXPECT_TRUE(MatrixScrollToSelection(matrix));
    const int32_t y = MatrixKeyY(matrix, 40);
    EXPECT_GE(y, MatrixNotesTop(matrix));
    EXPECT_LE(y + MatrixRowHeight(matrix), MatrixNotesTop(matrix) + MatrixVisibleNotesHeight(matrix));
    EXPECT_FALSE(MatrixScrollToSelection(matrix)) << "already in view";
    // With a selection, its note instead.
    song->ptr(NoteAt(1))[5] |= 0x80;
    EXPECT_TRUE(MatrixScrollToSelection(matrix));
    EXPECT_GE(MatrixKeyY(matrix, 72), MatrixNotesTop(matrix));
}

TEST_F(MatrixTest, TheQuantizeKeysQuantizeTheSelectedNotesByTheWindowsValue) {
    view::InstallCommandCatalogue();
    InstallEventListCommands();
    Note(10, 60, 100, 200, true);
    Note(500, 62, 90, 200, true);
    Note(1000, 64, 80, 200, false);
    // A sixteenth is 240 ticks, so 10 goes to 0 and 500 to 480. The note at 1000 would go to 960
    // if it were selected.
    view::SetContentU16(matrix, mtx::kQuantize, 0); // the default: sixteenths
    view::SetCurrentContent(matrix);
    // Collects just the start positions, so that each step can be compared with one short list.
    auto ticks = [&] {
        std::vector<int32_t> t;
        for (const Seen& n : Notes())
            t.push_back(n.ticks);
        return t;
    };
    view::RunCommand(110, view::kCommandFromKey); // Quantize Again (Q)
    EXPECT_EQ(ticks(), (std::vector<int32_t>{0, 480, 1000})) << "the unselected note stays";
    view::RunCommand(381, view::kCommandFromKey); // De-Quantize
    // The exact starting places 10 and 500 return, so quantizing must keep the original position
    // and not overwrite it for good.
    EXPECT_EQ(ticks(), (std::vector<int32_t>{10, 500, 1000}));
    view::RunCommand(377, view::kCommandFromKey); // the next value, which the window keeps
    // The value is read as a signed 16-bit number. The step has to change the window's stored
    // value, not just the notes.
    EXPECT_EQ(view::ContentI16(matrix, mtx::kQuantize), -5);
}

TEST_F(MatrixTest, VelocityMuteAndGlueEditTheSelectionInOneUndoStepEach) {
    Note(0, 60, 100, 240, true);
    Note(480, 62, 40, 240, true);
    Note(960, 64, 90, 240, false);
    // Shift+Ctrl, 200 pixels up from 100: every selected note gets 127; relative moves each.
    EXPECT_EQ(MatrixVelocityStep(seq, NoteAt(0), 100, 200, 0, true), 127);
    EXPECT_EQ(Notes()[0].velocity, 127);
    EXPECT_EQ(Notes()[1].velocity, 127);
    EXPECT_EQ(Notes()[2].velocity, 90) << "unselected";
    // In relative mode each note changes by the difference to the offset already applied: 127 - 30
    // gives 97.
    MatrixVelocityStep(seq, NoteAt(0), 127, -30, 0, false);
    EXPECT_EQ(Notes()[0].velocity, 97);
    // The offset goes from -30 to -500, so 470 is taken away this time. The floor is 1, since in
    // MIDI a note-on with velocity 0 means a note-off.
    MatrixVelocityStep(seq, NoteAt(0), 127, -500, -30, false);
    EXPECT_EQ(Notes()[1].velocity, 1) << "never below 1";

    // Mute on a muted note unmutes every selected note; on an unmuted one mutes them.
    song->ptr(NoteAt(0))[4] |= 0x80;
    EXPECT_EQ(MatrixMuteNotes(seq, NoteAt(0)), 1);
    EXPECT_FALSE(Notes()[0].velocity & 0x80);
    EXPECT_FALSE(Notes()[1].velocity & 0x80);
    // The clicked note decides for the whole selection. Neither selected note is muted now, so
    // both are, and the result is 2.
    EXPECT_EQ(MatrixMuteNotes(seq, NoteAt(1)), 2);
    EXPECT_TRUE(Notes()[0].velocity & 0x80 && Notes()[1].velocity & 0x80);
    EXPECT_FALSE(Notes()[2].velocity & 0x80);

    // Glue: three selected notes of 60 around an unselected one leave one note to the third's end.
    song::ClearSequenceEvents(seq);
    Note(0, 60, 80, 240, true);
    Note(480, 60, 80, 240, false);
    Note(960, 60, 80, 240, true);
    Note(1920, 60, 80, 480, true);
    // Selected too, but the one selected note on its key, so there is nothing to join it with and
    // it has to survive.
    Note(1920, 64, 80, 240, true);
    const int steps = view::UndoStepCount();
    // The notes at 960 and 1920 are absorbed by the one at 0, hence 2. The third ended at 1920 +
    // 480 = 2400, which becomes the length of the first. The unselected note at 480 stays although
    // it now lies under the long one.
    EXPECT_EQ(MatrixGlueNotes(seq), 2);
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    const std::vector<Seen> glued = Notes();
    ASSERT_EQ(glued.size(), 3u);
    EXPECT_EQ(glued[0], (Seen{0, 2400, 60, 80, true})) << "ends where the third ended";
    EXPECT_EQ(glued[1], (Seen{480, 240, 60, 80, false}));
    EXPECT_EQ(glued[2].pitch, 64);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Notes().size(), 5u) << "undo brings the glued notes back";
}

TEST_F(MatrixTest, ThePencilMakesNotesAndADragMovesOrCopiesTheSelection) {
    // The new note comes selected, so it takes part in the moves further down.
    const song::Addr made = MatrixCreateNote(seq, song::ev::kBar1 + 960 * kTick, 67);
    ASSERT_NE(made, 0u);
    std::vector<Seen> notes = Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].ticks, 960);
    EXPECT_EQ(notes[0].pitch, 67);
    EXPECT_TRUE(notes[0].selected);
    // A note made past the sequence's end has to stretch the sequence, or it would lie outside it.
    EXPECT_GE(song::GetSequenceLength(seq), (960 + notes[0].length) * kTick) << "the length fits the note";
    // A sixteenth grid snaps to the nearest step.
    EXPECT_EQ(MatrixSnapPosition(matrix, song::ev::kBar1 + 130 * kTick), song::ev::kBar1 + 240 * kTick);
    EXPECT_EQ(MatrixSnapPosition(matrix, song::ev::kBar1 + 100 * kTick), song::ev::kBar1);

    Note(0, 60, 80, 240, true);
    Note(1920, 62, 80, 240, false);
    // Move: a beat later and two keys up, the distances kept, the order restored.
    EXPECT_EQ(MatrixMoveSelectedNotes(seq, 960 * kTick, 2, false), 2);
    notes = Notes();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ((std::vector<int>{notes[0].ticks, notes[1].ticks, notes[2].ticks}),
              (std::vector<int>{960, 1920, 1920}));
    EXPECT_EQ(notes[0].pitch, 62);
    // Two notes now share position 1920 and either order is fine, so key 69 may be in either
    // place.
    EXPECT_EQ(notes[1].pitch == 69 || notes[2].pitch == 69, true);
    // Copy: the originals stay, unselected; the copies come selected.
    EXPECT_EQ(MatrixMoveSelectedNotes(seq, -960 * kTick, -12, true), 2);
    notes = Notes();
    ASSERT_EQ(notes.size(), 5u);
    int selected = 0;
    for (const Seen& n : notes)
        selected += n.selected;
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(notes[0], (Seen{0, 240, 50, 80, true}));
    // Length: each selected note's end moves, never below a tick.
    EXPECT_EQ(MatrixChangeSelectedLengths(seq, -100000 * kTick), 2);
    EXPECT_EQ(Notes()[0].length, 1);
}

TEST_F(MatrixTest, TheNoteBoxFollowsTheNoteSelectedAloneWhenItMoves) {
    Note(0, 60, 80, 240, true);
    Note(1920, 64, 90, 240, false);
    // The window keeps a copy of the note's bytes, with the position word first and the key in
    // byte 5. That copy goes stale when the event is edited and must be refreshed.
    MatrixTrackNote(matrix, NoteAt(0));
    ASSERT_EQ(MatrixMoveSelectedNotes(seq, 960 * kTick, 2, false), 1);
    // The refresh travels as a message, so the box still shows the old note until the queue has
    // been dispatched.
    view::SwapAndDispatchMessages();
    EXPECT_EQ(matrix[mtx::kTrackedNote + 5] & 0x7F, 62);
    EXPECT_EQ(song::WordPosition(platform::le32(matrix + mtx::kTrackedNote)), song::ev::kBar1 + 960 * kTick);
    // With two moved, which one was clicked is not known: the box empties.
    song->ptr(NoteAt(1))[5] |= 0x80;
    ASSERT_EQ(MatrixMoveSelectedNotes(seq, 960 * kTick, 0, false), 2);
    view::SwapAndDispatchMessages();
    // A zero first byte marks the box as empty; a note's status byte would stand there otherwise.
    EXPECT_EQ(matrix[mtx::kTrackedNote], 0);
}

// A moved note leaves the rest of the list as it was: a program change and a controller that a
// MIDI file put ahead of the note at their position stay ahead of it, so that note still plays
// with its sound.
TEST_F(MatrixTest, AMoveKeepsTheOrderOfTheEventsAtOnePosition) {
    std::vector<uint8_t> units;
    // Builds raw units, 12 bytes with a length and 6 without. The list is written as a whole
    // because inserting events one by one would let the sorted insertion choose the order at a
    // shared position.
    auto add = [&](int32_t ticks, int status, int d1, int d2, int32_t length_ticks, bool selected) {
        uint8_t u[12] = {};
        platform::put_le32(u, uint32_t(song::ev::kBar1 + ticks * kTick) | uint32_t(status));
        u[4] = uint8_t(d2);
        u[5] = uint8_t(d1 | (selected ? 0x80 : 0));
        if (length_ticks) platform::put_le32(u + 6, uint32_t(-(length_ticks * kTick)) | 0x80);
        units.insert(units.end(), u, u + (length_ticks ? 12 : 6));
    };
    add(0, 0xC0, 5, 0, 0, false);
    add(0, 0xB0, 7, 100, 0, false);
    add(0, 0x90, 60, 80, 240, false);
    add(960, 0x90, 62, 80, 240, true);
    // The replaced list has to bring its own end unit, since the walks over the events stop there.
    uint8_t end[6] = {};
    platform::put_le32(end, song::ev::kEndWritten);
    units.insert(units.end(), end, end + 6);
    ASSERT_TRUE(song::ReplaceEventUnits(song::kTableSequences, seq, units));
    ASSERT_EQ(MatrixMoveSelectedNotes(seq, 960 * kTick, 0, false), 1);
    std::vector<int> statuses;
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        statuses.push_back(song::UnitStatus(e));
    // The first three events still share position 0 in the order given. Sorting the whole list
    // again by position and status could put the note ahead of its program change.
    EXPECT_EQ(statuses, (std::vector<int>{0xC0, 0xB0, 0x90, 0x90}));
    EXPECT_EQ(Notes()[1].ticks, 1920);
}

TEST_F(MatrixTest, TheHyperDrawAreaDrawsVelocitiesAndControllerLines) {
    for (int i = 0; i < 5; ++i)
        Note(i * 960, 60, 64, 240);
    song->ptr(NoteAt(2))[4] |= 0x80; // muted: keeps its bit
    const int32_t x0 = score::EditorClockToX(matrix, song::ev::kBar1);
    const int32_t x4 = score::EditorClockToX(matrix, song::ev::kBar1 + 4 * 960 * kTick);
    // A line from 20 at the first note to 120 at the last.
    EXPECT_EQ(MatrixDrawVelocities(matrix, x4, 120, x0, 20), 5);
    std::vector<int> v;
    for (const Seen& n : Notes())
        v.push_back(n.velocity);
    EXPECT_EQ(v, (std::vector<int>{20, 45, 0x80 | 70, 95, 120}));
    // The area's values: the top row 127, the bottom 0.
    EXPECT_EQ(MatrixHyperValueAtY(102, 100, 130), 127);
    EXPECT_EQ(MatrixHyperValueAtY(229, 100, 130), 0);

    // Controller 7 from 0 to 127 over a bar, an event every 60 ticks; other kinds stay.
    uint8_t cc[6] = {};
    platform::put_le32(cc, uint32_t(song::ev::kBar1 + 480 * kTick) | 0xB0);
    cc[4] = 99, cc[5] = 7;
    ASSERT_NE(song::InsertEventSorted(song::kTableSequences, seq, song::ev::kBar1 + 480 * kTick, cc, 1, 0),
              0u);
    cc[5] = 10;
    ASSERT_NE(song::InsertEventSorted(song::kTableSequences, seq, song::ev::kBar1 + 480 * kTick, cc, 1, 0),
              0u);
    // A 4/4 bar of 3840 ticks in steps of 60 gives 64 gaps, and with both ends 65 events.
    EXPECT_EQ(MatrixDrawControllerLine(seq, 7, 0, song::ev::kBar1, 0, song::ev::kBar1 + 3840 * kTick, 127,
                                       60 * kTick),
              65);
    std::vector<std::pair<int, int>> volume;
    int pan = 0;
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        // A negative result means the event is not of the kind asked for, which makes the same
        // call serve as a filter and as a reader.
        const int value = HyperKindValue(song->ptr(e), 7, 0);
        if (value >= 0)
            volume.push_back({(song::WordPosition(song::UnitWord(e)) - song::ev::kBar1) / kTick, value});
        pan += HyperKindValue(song->ptr(e), 10, 0) >= 0;
        EXPECT_FALSE(value >= 0 && song::UnitSelected(e)) << "a drawn line leaves the selection alone";
    }
    // 480 is itself a step of the line. If the old event of value 99 had stayed, there would be
    // 66.
    ASSERT_EQ(volume.size(), 65u) << "the old value at 480 is gone";
    EXPECT_EQ(volume.front(), std::make_pair(0, 0));
    // Halfway the line is at 63.5, which is cut down to 63.
    EXPECT_EQ(volume[32], std::make_pair(1920, 63));
    EXPECT_EQ(volume.back(), std::make_pair(3840, 127));
    EXPECT_EQ(pan, 1) << "pan untouched";
    // Pitch bend and channel pressure keep their values in their own bytes.
    EXPECT_EQ(MatrixDrawControllerLine(seq, 130, 0x12, song::ev::kBar1, 64, song::ev::kBar1, 64, 60 * kTick),
              1);
    EXPECT_EQ(MatrixDrawControllerLine(seq, 132, 0, song::ev::kBar1, 0, song::ev::kBar1, 0, 60 * kTick), 0)
        << "no kind";
    bool bend = false;
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        bend |= song::UnitStatus(e) == 0xE2 && HyperKindValue(song->ptr(e), 130, 0x12) == 64;
    EXPECT_TRUE(bend) << "on the record's channel 3";
}

TEST_F(MatrixTest, TheViewMenusSwitchesAndTheirStates) {
    app::MenuItem* only = FindItem("  Show Selected Sequences Only");
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(Ask(only, app::kMenuAsksEnabled), 0) << "greyed for a sequence";
    const int32_t root = int32_t(song::HeaderU32(song, song::hdr::kRootFolder));
    // The window's subject is switched in place to the root folder, as the answer depends on what
    // the window shows at the moment of asking.
    view::SetContentU16(matrix, view::content::kSubject, uint16_t(root));
    EXPECT_EQ(Ask(only, app::kMenuAsksEnabled), 1) << "enabled for a folder";
    app::MenuItem* colours = FindItem("  Sequence Colors");
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(Ask(colours, app::kMenuAsksChecked), 1);
    Ask(colours, 0);
    EXPECT_EQ(Ask(colours, app::kMenuAsksChecked), 0);
    // The flag is stored the other way round: set means no colours, so the checked row goes with a
    // cleared bit.
    EXPECT_TRUE(matrix[mtx::kViewFlags] & kMatrixNoSequenceColors);
    app::MenuItem* parameters = FindItem("  Parameters");
    ASSERT_NE(parameters, nullptr);
    // Measured before the switch, since hiding the panel moves the notes left by exactly its
    // width.
    const int32_t left = MatrixNotesLeft(matrix);
    Ask(parameters, 0);
    EXPECT_EQ(MatrixNotesLeft(matrix), left - kMatrixPanelWidth) << "the panel hidden";
}

TEST_F(MatrixTest, TheRulerNumbersBarsByWidthAndTheColourSetsComeWithDefaults) {
    // Bar widths and the bars that get numbers: every bar, every 4th, 8th, 16th.
    const std::pair<int32_t, int> every[] = {{40, 1}, {33, 1}, {32, 4}, {9, 4},
                                             {8, 8},  {5, 8},  {4, 16}, {1, 16}};
    // Each pair of widths sits on both sides of a limit: above 32 pixels every bar has a number,
    // from 9 to 32 every 4th, from 5 to 8 every 8th, and below that every 16th.
    for (auto [width, n] : every)
        EXPECT_EQ(RulerNumberEvery(width), n) << width;
    EXPECT_EQ(RulerFontSize(16), 0);
    EXPECT_EQ(RulerFontSize(20), 1);
    EXPECT_EQ(RulerFontSize(30), 2);
    // 640 ticks a pixel: a 4/4 bar is 6 pixels wide; bars 1, 9, 17 and 25 are numbered.
    matrix[mtx::kHZoom] = 18;
    // 3840 / 640 gives 6 pixels a bar, which falls in the range with a number at every 8th.
    ASSERT_EQ(score::TicksPerPixelOf(matrix), 640);
    view::SetContentU32(matrix, view::content::kHPosition, 0);
    TimeGridPass pass;
    pass.content = matrix;
    const int32_t left = MatrixNotesLeft(matrix);
    const int32_t x_bar1 = score::EditorClockToX(matrix, song::ev::kBar1);
    // The width ends one pixel short of the 33rd bar line, so 32 bars are counted and not 33.
    DrawTimeGridLines(pass, left, 0, x_bar1 - left + 6 * 32 - 1, 16, 3);
    EXPECT_EQ(pass.bars, 32);
    EXPECT_EQ(pass.numbers, 4);
    EXPECT_EQ(pass.first_number, 1);
    // A sequence launched at bar 5 numbers its bars as the song does: its first bar is 5.
    matrix[mtx::kHZoom] = 10;
    const int32_t four_bars = 4 * 3840 * kTick;
    // The offset is the launch position measured from bar 1. Four bars of 3840 ticks shift the
    // first number from 1 to 5.
    for (const auto& [offset, first] : {std::pair{0, 1}, {four_bars, 5}}) {
        pass.offset = offset;
        DrawTimeGridLines(pass, score::EditorClockToX(matrix, song::ev::kBar1), 0, 600, 16, 3);
        EXPECT_EQ(pass.first_number, first) << offset;
    }
    pass.offset = 0;

    // Fresh preferences: the sets hold nothing, and reading them gives the defaults.
    uint8_t* prefs = app::Preferences().bytes;
    // All-zero bytes are what a set looks like before it was ever stored, so both reads below have
    // to fill in the defaults.
    std::memset(prefs + kMatrixDarkSetOffset, 0, kMatrixColorSetBytes);
    std::memset(prefs + kMatrixWhiteSetOffset, 0, kMatrixColorSetBytes);
    const MatrixColorSet dark = MatrixColors(false), white = MatrixColors(true);
    EXPECT_EQ(dark.black_keys.red, 15104);
    EXPECT_EQ(dark.bar_lines.green, 36864);
    EXPECT_EQ(dark.flags, 1);
    EXPECT_EQ(white.white_keys.blue, 56064);
    EXPECT_EQ(white.division_lines.red, 24576);
    EXPECT_EQ(white.flags, 13) << "dotted beat and division lines";
    EXPECT_EQ(platform::le16(prefs + kMatrixDarkSetOffset), 15104) << "written into the preferences";
    // A changed set stays until its reset brings the defaults back.
    MatrixColorSet changed = dark;
    // dark is kept unchanged and a copy is edited, so the reset is judged against stored
    // preferences and not against this variable.
    changed.bar_lines = {1, 2, 3};
    SetMatrixColors(false, changed);
    EXPECT_EQ(MatrixColors(false).bar_lines.blue, 3);
    ResetMatrixColors(false);
    EXPECT_EQ(MatrixColors(false).bar_lines.blue, 36864);
    // Division positions of the sixteenth grid in a 4/4 bar at one tick a pixel, beats included.
    int32_t ticks[200];
    // The bar has 16 sixteenths, but the line at its very start belongs to the bar, which leaves
    // 15, the first at 240.
    EXPECT_EQ(DivisionTicks(-6, 3840, 1, ticks, 200), 15);
    EXPECT_EQ(ticks[0], 240);
    // At 200 ticks a pixel a sixteenth is 1.2 pixels: only every other line stands apart enough.
    EXPECT_EQ(DivisionTicks(-6, 3840, 200, ticks, 200), 7);
    EXPECT_EQ(ticks[0], 480);
}

TEST_F(MatrixTest, ItDrawsVelocityColouredAndMutedNotesWithTheKeyboardAndHyperDrawArea) {
    // The palette entries of the eight velocity ranges, in colours of their own.
    for (int i : {7, 10, 12, 14, 17, 21, 23, 1}) {
        const uint16_t rgb[3] = {uint16_t(i * 2500), uint16_t(65535 - i * 2000), uint16_t(i * 1000)};
        view::SetPreferenceColour(i, rgb);
    }
    for (int i = 0; i < 8; ++i)
        Note(i * 480, 60 + i, 8 + 16 * i, 400, i == 3);
    Note(3840, 55, 100, 960);
    // Index 8 is the note at 3840, the last in the list, and its velocity stays 100 under the mute
    // bit.
    song->ptr(NoteAt(8))[4] |= 0x80; // muted
    // Control changes for the hyper-draw area's velocity view's neighbour kind.
    matrix[mtx::kWindowFlags] |= kMatrixVelocityColors;
    // Kind 133 shows the notes' velocities, so the lower area is filled without any controller
    // events.
    matrix[mtx::kHyperDraw + 3] = 133;
    view::SetContentU16(matrix, mtx::kHyperHeight, 0);
    matrix[mtx::kScrolledOnce] = 0;
    Redraw();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(gui::GrabWindowToPng(matrix_record->window, out + "matrix_window.png"));
    gui::BitmapObject* img = gui::GrabWindowToBitmap(matrix_record->window);
    ASSERT_NE(img, nullptr);
    // The image holds the frame: client points lie by the client origin's offset in it.
    gui::Point origin{0, 0};
    gui::ClientToScreen(matrix_record->window, &origin);
    const gui::Rect frame = gui::GetWindowRect(matrix_record->window);
    const int32_t ox = origin.x - frame.left, oy = origin.y - frame.top;
    auto pixel = [&](int32_t px, int32_t py) { return gui::BitmapPixel(img, px + ox, py + oy); };
    // Reads the note from the list and turns it into window coordinates. It has to run after the
    // redraw, because painting may scroll the view and shift every position. The point lies
    // slightly off the exact middle.
    auto centre_of = [&](int index, int32_t* x, int32_t* y) {
        const song::Addr e = NoteAt(index);
        const int32_t x0 = score::EditorClockToX(matrix, song::WordPosition(song::UnitWord(e)));
        const int32_t x1 =
            score::EditorClockToX(matrix, song::WordPosition(song::UnitWord(e)) + song::GetEventLength(e));
        *x = (x0 + x1) / 2 + 3;
        *y = MatrixKeyY(matrix, song->ptr(e)[5] & 0x7F) + MatrixRowHeight(matrix) / 2 - 1;
    };
    int32_t x = 0, y = 0, mx = 0, my = 0;
    centre_of(0, &x, &y);
    const uint32_t quiet = pixel(x, y);
    centre_of(7, &x, &y);
    EXPECT_NE(pixel(x, y), quiet) << "velocities 8 and 120 in different colours";
    // The muted note is hollow: inside it the row's background shows.
    centre_of(8, &mx, &my);
    // Packs a colour the way bitmap pixels are read, with blue in the high byte and red in the low
    // one. Colour components have 16 bits, of which the upper 8 count.
    auto bgr = [](const app::ColorRecord& c) {
        return uint32_t(c.blue >> 8) << 16 | uint32_t(c.green >> 8) << 8 | uint32_t(c.red >> 8);
    };
    EXPECT_EQ(pixel(mx, my), bgr(MatrixColors(true).white_keys)) << "G2's white-key row";
    // The keyboard column: a black key's row is dark at its left.
    const int32_t kx = view::ContentI16(matrix, mtx::kPanelWidth) + 3;
    // 61 is C sharp and 62 is D, so the two samples come from neighbouring rows of different key
    // colour.
    const uint32_t black = pixel(kx, MatrixKeyY(matrix, 61) + 2);
    const uint32_t white = pixel(kx, MatrixKeyY(matrix, 62) + 2);
    EXPECT_NE(black, white);
    // The hyper-draw area below the notes shows the velocities as bars.
    EXPECT_TRUE(MatrixHyperDrawShown(matrix));
    gui::DeleteBitmap(img);

    // The dark set.
    matrix[mtx::kWindowFlags] &= uint8_t(~kMatrixWhiteBackground);
    Redraw();
    ASSERT_TRUE(gui::GrabWindowToPng(matrix_record->window, out + "matrix_window_dark.png"));
    img = gui::GrabWindowToBitmap(matrix_record->window);
    ASSERT_NE(img, nullptr);
    // Reads the inside of the hollow muted note again, at the same point, which shows the row's
    // background in the second set as well.
    EXPECT_NE(pixel(mx, my), white);
    gui::DeleteBitmap(img);
}

TEST_F(MatrixTest, TheColorSetupWindowEditsBothSetsAndResetsThem) {
    ASSERT_NE(FindItem("Matrix Color Setup..."), nullptr);
    gui::PlainWindow* w = MatrixColorSetup();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->IsOpen());
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    EXPECT_TRUE(w->SavePicture(out + "matrix_color_setup.png"));
    EXPECT_EQ(MatrixColorSetup(), w) << "an open window comes to the front";
    // Each colour's button shows its colour: the "White" set's first field after its heading.
    const app::ColorRecord keys = MatrixColors(true).black_keys;
    // The button's colour is packed with red on top, the reverse of the bitmap order, and keeps
    // the upper 8 bits of each component.
    EXPECT_EQ(w->SwatchColour(1), int32_t((keys.red >> 8) << 16 | (keys.green >> 8) << 8 | (keys.blue >> 8)));
    EXPECT_EQ(w->SwatchColour(0), -1) << "the heading has none";

    const uint8_t* white = app::Preferences().bytes + kMatrixWhiteSetOffset;
    // Each set has its own flag bits, so a switch made in one must leave the same bit of the other
    // alone.
    SetMatrixDottedLines(true, kSetDottedBars, true);
    EXPECT_TRUE(MatrixColors(true).flags & kSetDottedBars);
    EXPECT_EQ(MatrixColors(false).flags & kSetDottedBars, 0) << "the dark set is its own";
    SetMatrixColor(true, 2, app::ColorRecord{1000, 2000, 3000});
    // A colour takes 6 bytes, three components of 2 bytes each, so field 2 starts at byte 12 and
    // its blue is at 16.
    EXPECT_EQ(platform::le16(white + 12), 1000);
    EXPECT_EQ(platform::le16(white + 16), 3000);
    // Fields are numbered from 0 to 4. A write for field 5 would land on the bytes after the
    // colours, so it must be ignored.
    SetMatrixColor(true, 5, app::ColorRecord{1, 1, 1}); // no such field: nothing
    ResetMatrixColors(true);
    const MatrixColorSet back = MatrixColors(true), want = DefaultMatrixColorSet(true);
    // A stored set carries the filled bit, which is added to the expected flags so that the
    // comparison does not hang on whether the defaults include it.
    EXPECT_EQ(back.flags, want.flags | kSetFilled);
    EXPECT_EQ(back.bar_lines.red, want.bar_lines.red);
    w->Close();
}

// The hyper-draw area's nodes: each gesture from the press to the release, on controller lines.
class HyperDrawNodesTest : public MatrixTest {
protected:
    void SetUp() override {
        MatrixTest::SetUp();
        Show(7);
    }
    // Switches the window to another kind and rebuilds lane and area. X, Y, Cc and Events all go
    // by these two, so changing the kind byte alone would leave them working on the old line.
    void Show(uint8_t kind) {
        matrix[mtx::kHyperDraw + 2] = 0;
        matrix[mtx::kHyperDraw + 3] = kind;
        view::SetContentU16(matrix, mtx::kHyperHeight, 0);
        lane = HyperDrawLaneOfRecord(matrix + mtx::kHyperDraw);
        const int32_t top = MatrixNotesTop(matrix) + MatrixVisibleNotesHeight(matrix);
        area = MatrixHyperArea(matrix, top, view::ContentU16(matrix, view::content::kHeight) - top);
    }
    int32_t X(int32_t ticks) const { return score::EditorClockToX(matrix, song::ev::kBar1 + ticks * kTick); }
    int32_t Y(int value) const { return AutomationLaneYOfValue(area, value); }
    // The tick a mouse x lands on, as the gesture reads it.
    int32_t TicksAt(int32_t x) const {
        // A pixel covers several ticks, so going to x and back may give another tick than the one
        // put in. Expected nodes are therefore written as TicksAt(X(960)) and not as 960.
        return (AutomationLanePositionOfX(area, x) - song::ev::kBar1) / kTick;
    }
    // Writes a node: an event whose value byte has its top bit clear. Values must stay within 0 to
    // 127, as a higher one would read as a generated event. The selection bit is cleared, because
    // insertion sets it.
    void Cc(int32_t ticks, int value) {
        uint8_t u[6] = {};
        platform::put_le32(u, uint32_t(song::ev::kBar1 + ticks * kTick) | lane.status);
        u[4] = uint8_t(value), u[5] = lane.number & 0x7F;
        const song::Addr e =
            song::InsertEventSorted(song::kTableSequences, seq, song::ev::kBar1 + ticks * kTick, u, 1, 0);
        ASSERT_NE(e, 0u);
        song->ptr(e)[5] &= 0x7F;
    }
    struct Ev {
        int32_t ticks;
        int value;
        bool generated;
        bool operator==(const Ev&) const = default;
        // Makes a failed comparison readable: a generated event of value 100 at tick 960 prints as
        // 960:100g.
        friend void PrintTo(const Ev& e, std::ostream* os) {
            *os << e.ticks << ":" << e.value << (e.generated ? "g" : "");
        }
    };
    // Keeps the events of the current lane, matching the full status byte with its channel and the
    // number. By default the generated ones are left out, so what remains are the points a user
    // placed.
    std::vector<Ev> Events(bool nodes_only = true) {
        std::vector<Ev> out;
        for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e)) {
            const uint8_t* u = song->ptr(e);
            if (u[0] != lane.status || (u[5] & 0x7F) != (lane.number & 0x7F)) continue;
            if (nodes_only && (u[4] & 0x80)) continue;
            out.push_back({(song::WordPosition(song::UnitWord(e)) - song::ev::kBar1) / kTick, u[4] & 0x7F,
                           bool(u[4] & 0x80)});
        }
        return out;
    }
    // One mouse gesture as data. held is passed to the release and separates a long press from a
    // quick click, which can delete a node.
    struct Gesture {
        int32_t x, y;
        int modifiers = 0, tool = 0;
        std::vector<std::pair<int32_t, int32_t>> moves = {};
        bool held = false;
    };
    void Run(const Gesture& g) {
        HyperDrawGesture h;
        // A press may decline to start a gesture; moving or releasing is then skipped.
        if (!h.Press(seq, lane, area, g.x, g.y, g.modifiers, g.tool)) return;
        for (auto [x, y] : g.moves)
            h.Move(x, y, g.modifiers);
        h.Release(g.held);
    }
    AutomationLane lane;
    AutomationLaneArea area;
};

TEST_F(HyperDrawNodesTest, ClicksSetDeleteAndDragNodesAndTheLineIsGeneratedBetween) {
    ASSERT_EQ(lane.status, 0xB0);
    ASSERT_GT(area.height, 60);
    // The places the mouse can really hit near these ticks. Starting nodes are put there as well,
    // so a click on X(1920) meets the node at t2 exactly.
    const int32_t t1 = TicksAt(X(960)), t2 = TicksAt(X(1920)), t3 = TicksAt(X(2880));
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int>> before;
        Gesture gesture;
        std::vector<Ev> nodes;
    };
    const Case cases[] = {
        {"a click on an empty line: a start node at bar 1 and one at the mouse",
         {},
         {X(960), Y(100)},
         {{0, 100, false}, {t1, 100, false}}},
        {"a click beside the line sets a node there",
         {{0, 0}, {t3, 0}},
         {X(1920), Y(64)},
         {{0, 0, false}, {t2, 64, false}, {t3, 0, false}}},
        {"a quick click on a node deletes it",
         {{0, 0}, {t2, 64}, {t3, 0}},
         {X(1920), Y(64)},
         {{0, 0, false}, {t3, 0, false}}},
        {"a held click keeps it",
         {{0, 0}, {t2, 64}, {t3, 0}},
         {.x = X(1920), .y = Y(64), .held = true},
         {{0, 0, false}, {t2, 64, false}, {t3, 0, false}}},
        {"a node dragged up takes the value under the mouse",
         {{0, 0}, {t2, 64}, {t3, 0}},
         {.x = X(1920), .y = Y(64), .moves = {{X(1920), Y(80)}, {X(1920), Y(100)}}},
         {{0, 0, false}, {t2, 100, false}, {t3, 0, false}}},
        {"dragged sideways past a neighbour, the neighbour goes",
         {{0, 0}, {t1, 30}, {t2, 64}, {t3, 0}},
         {.x = X(1920), .y = Y(64), .moves = {{X(960), Y(64)}}},
         {{0, 0, false}, {t1, 64, false}, {t3, 0, false}}},
        {"the eraser sweeps the nodes it passes",
         {{0, 0}, {t1, 30}, {t2, 64}, {t3, 0}},
         {.x = X(900), .y = Y(10), .tool = kLaneToolEraser, .moves = {{X(2000), Y(10)}}},
         {{0, 0, false}, {t3, 0, false}}},
        {"a click on a segment sets a node on the line",
         {{0, 0}, {t2, 100}},
         {X(960), Y(50)},
         {{0, 0, false}, {t1, 50, false}, {t2, 100, false}}},
        {"Shift only selects",
         {{0, 0}, {t2, 64}},
         {.x = X(1920), .y = Y(64), .modifiers = kModShiftKey},
         {{0, 0, false}, {t2, 64, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        song::ClearSequenceEvents(seq);
        for (auto [t, v] : c.before)
            Cc(t, v);
        HyperDrawRegenerate(seq, lane, 0, 127); // a line as an earlier edit left it
        const int steps = view::UndoStepCount();
        Run(c.gesture);
        EXPECT_EQ(Events(), c.nodes);
        view::UndoTrimForMemory();
        // Shift changes just the selection and leaves no undo step. Each of the other gestures
        // leaves one, even the held click after which the nodes are the same as before.
        EXPECT_EQ(view::UndoStepCount(), steps + (c.gesture.modifiers == kModShiftKey ? 0 : 1));
    }
}

TEST_F(HyperDrawNodesTest, GeneratedEventsFollowTheNodesAndUndoRestoresTheLine) {
    Cc(0, 0);
    Cc(3840, 0);
    const std::vector<Ev> before = Events(false);
    // The second node dragged to 127: the line from 0 to 127 over 3840 ticks fills in.
    Run({.x = X(3840), .y = Y(0), .moves = {{X(3840), Y(127)}}});
    std::vector<Ev> all = Events(false);
    ASSERT_GT(all.size(), 100u);
    EXPECT_EQ(all.front(), (Ev{0, 0, false}));
    EXPECT_EQ(all.back(), (Ev{TicksAt(X(3840)), 127, false}));
    // Controller 7: one event per value step, no two in a row with the same value.
    EXPECT_EQ(all[1], (Ev{60, 1, true}));
    for (size_t i = 2; i + 1 < all.size(); ++i) {
        EXPECT_TRUE(all[i].generated);
        EXPECT_EQ(all[i].ticks - all[i - 1].ticks, 30);
        EXPECT_EQ(all[i].value, all[i - 1].value + 1);
    }
    // A second gesture takes the old generated events away before writing new ones.
    Run({.x = X(3840), .y = Y(127), .moves = {{X(3840), Y(0)}}});
    // Comparing the full list, generated events included, shows that none of the old ramp is left
    // behind.
    EXPECT_EQ(Events(false), before) << "equal values: nothing between";
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Events(false), all) << "undo brings the ramp back";

    // The sustain pedal draws switch values only.
    song::ClearSequenceEvents(seq);
    Show(64);
    // 60 is the value the node began with and stays; 40 goes down to 0 and 90 up to 127. The
    // detour through 75 makes each row a real drag, because a quick click in place would delete
    // the node.
    for (auto [value, want] : std::vector<std::pair<int, int>>{{60, 60}, {40, 0}, {90, 127}}) {
        song::ClearSequenceEvents(seq);
        Cc(0, 0);
        Cc(1920, 60);
        HyperDrawRegenerate(seq, lane, 0, 127);
        Run({.x = X(1920), .y = Y(60), .moves = {{X(1920), Y(75)}, {X(1920), Y(value)}}});
        const std::vector<Ev> nodes = Events(false);
        ASSERT_EQ(nodes.size(), 2u) << "no generated events for a switch";
        EXPECT_EQ(nodes[1].value, want) << value;
    }
}

TEST_F(HyperDrawNodesTest, AShiftDragOverEmptySpaceSelectsTheNodesItSpans) {
    for (int32_t t : {0, 960, 1920, 2880})
        Cc(t, t == 1920 ? 100 : 20);
    HyperDrawRegenerate(seq, lane, 0, 127);
    // Reads selected nodes of this lane back from the events, leaving out generated ones so the
    // result lists just placed points.
    auto selected = [&] {
        std::vector<int32_t> out;
        for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if (song->ptr(e)[0] == lane.status && !(song->ptr(e)[4] & 0x80) && song::UnitSelected(e))
                out.push_back((song::WordPosition(song::UnitWord(e)) - song::ev::kBar1) / kTick);
        return out;
    };
    HyperDrawGesture g;
    // The press is at value 110, above every node, so it starts on empty space and opens a band.
    ASSERT_TRUE(g.Press(seq, lane, area, X(700), Y(110), kModShiftKey, 0));
    EXPECT_TRUE(g.Banding());
    g.Move(X(2200), Y(110), kModShiftKey);
    EXPECT_TRUE(HyperDrawRubberBand().active);
    g.Release(true);
    EXPECT_FALSE(HyperDrawRubberBand().active);
    // The band covers the ticks from 700 to 2200. Nodes at values 20 and 100 are both taken
    // although the mouse stayed at 110, so the time range decides and not the height.
    EXPECT_EQ(selected(), (std::vector<int32_t>{960, 1920}));
    // Ctrl adds border nodes at the range's edges first (one undo step), then selects them too
    // (with selected nodes near, Shift and Ctrl would drag them instead).
    AutomationDeselectAll(seq);
    const int steps = view::UndoStepCount();
    HyperDrawGesture borders;
    // No node lies between 1200 and 1700, so what the range selects has to come from the new
    // border nodes.
    ASSERT_TRUE(borders.Press(seq, lane, area, X(1200), Y(110), kModShiftKey | kModCtrlKey, 0));
    borders.Move(X(1700), Y(110), kModShiftKey | kModCtrlKey);
    borders.Release(true);
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    const std::vector<int32_t> now = selected();
    ASSERT_GE(now.size(), 2u);
    EXPECT_EQ(now.front(), TicksAt(X(1200)));
    int value = 0;
    int32_t position = 0;
    // Once released, the gesture has no value to show beside the mouse.
    EXPECT_FALSE(borders.TagValue(&value, &position)) << "the gesture is over";
}

TEST_F(HyperDrawNodesTest, CtrlSelectsTheKindFromTheMouseOnAndADoubleClickAllOfIt) {
    for (int32_t t : {0, 960, 1920, 2880})
        Cc(t, t == 1920 ? 100 : 20);
    HyperDrawRegenerate(seq, lane, 0, 127);
    const std::vector<Ev> nodes = Events();
    auto selected = [&] {
        std::vector<int32_t> out;
        for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if (song->ptr(e)[0] == lane.status && !(song->ptr(e)[4] & 0x80) && song::UnitSelected(e))
                out.push_back((song::WordPosition(song::UnitWord(e)) - song::ev::kBar1) / kTick);
        return out;
    };
    const struct {
        const char* what;
        bool double_click, held;
        std::vector<int32_t> selected;
    } cases[] = {{"a click: from the mouse to the end", false, false, {1920, 2880}},
                 {"a double click: the whole kind", true, false, {0, 960, 1920, 2880}},
                 {"a double click held: from the mouse on", true, true, {1920, 2880}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        AutomationDeselectAll(seq);
        HyperDrawGesture g;
        // The press at tick 1500 is between the nodes at 960 and 1920 and at value 5, below all of
        // them, so no node is hit. From there on lie 1920 and 2880.
        ASSERT_TRUE(g.Press(seq, lane, area, X(1500), Y(5), kModCtrlKey, 0, k.double_click));
        // A double click selects everything when it is let go quickly. Held, it falls back to the
        // range a single click gives.
        g.Release(k.held);
        EXPECT_EQ(selected(), k.selected);
        EXPECT_EQ(Events(), nodes) << "no node set, moved or deleted";
    }
}

TEST_F(HyperDrawNodesTest, PressureBendAndProgramLinesAreEditedThroughTheirValueBytes) {
    struct Case {
        uint8_t kind, status;
        bool generated; // program changes play as steps
    };
    // The three kinds stand for channel pressure, pitch bend and program change, told apart by
    // their status bytes.
    for (const Case& c : {Case{129, 0xD0, true}, Case{130, 0xE0, true}, Case{131, 0xC0, false}}) {
        SCOPED_TRACE(int(c.kind));
        song::ClearSequenceEvents(seq);
        Show(c.kind);
        ASSERT_EQ(lane.status, c.status);
        Cc(0, 0);
        Cc(1920, 0);
        Run({.x = X(1920), .y = Y(0), .moves = {{X(1920), Y(100)}}});
        EXPECT_EQ(Events(), (std::vector<Ev>{{0, 0, false}, {TicksAt(X(1920)), 100, false}}));
        // Counts the nodes together with the generated events between them. A program line jumps
        // at its nodes, so it must hold nothing else.
        const size_t all = Events(false).size();
        if (c.generated)
            EXPECT_GT(all, 20u);
        else
            EXPECT_EQ(all, 2u) << "no generated events";
        // The value sits in the value byte, the number byte stays 0.
        for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            EXPECT_EQ(song->ptr(e)[5] & 0x7F, 0);
        // The first event has to be recognised as the kind being shown, or a negative value would
        // come back.
        EXPECT_GE(HyperKindValue(song->ptr(song::FirstEventOfSequence(seq)), c.kind, 0), 0);
        // A quick click on the second node deletes it.
        Run({X(1920), Y(100)});
        EXPECT_EQ(Events(), (std::vector<Ev>{{0, 0, false}}));
    }
    // A bend's low 7 bits in the number byte do not make it another parameter.
    Show(130);
    song::ClearSequenceEvents(seq);
    Cc(0, 10);
    uint8_t u[6] = {};
    platform::put_le32(u, uint32_t(song::ev::kBar1 + 960 * kTick) | 0xE0);
    // A bend has 14 bits, the upper 7 in byte 4 and the lower 7 in byte 5: 90 * 128 + 37 = 11557.
    // For a controller byte 5 would be its number, so a search comparing it with the lane's number
    // would miss this event.
    u[4] = 90, u[5] = 37;
    ASSERT_NE(song::InsertEventSorted(song::kTableSequences, seq, song::ev::kBar1 + 960 * kTick, u, 1, 0),
              0u);
    EXPECT_TRUE(AutomationFindNearestNode(seq, lane, song::ev::kBar1 + 900 * kTick,
                                          song::ev::kBar1 + 1000 * kTick, song::ev::kBar1 + 960 * kTick, 0,
                                          127)
                    .found());
}

TEST_F(HyperDrawNodesTest, CtrlAltBendsASegmentAndAClickOnItStraightensIt) {
    Cc(0, 0);
    Cc(1920, 100);
    HyperDrawRegenerate(seq, lane, 0, 127);
    const int32_t first = song::ev::kBar1;
    // The press is on the first node and the drag goes 30 pixels up. The amount of bend is stored
    // with the node that begins the segment, so it is read at bar 1.
    Run({.x = X(0), .y = Y(0), .modifiers = kModCtrlKey | kModAltKey, .moves = {{X(0), Y(0) - 30}}});
    const int bent = AutomationCurveOfNodeAt(seq, lane, first);
    EXPECT_NE(bent, 0);
    EXPECT_GE(bent, -100);
    EXPECT_LE(bent, 98);
    EXPECT_EQ(Events().size(), 2u) << "a bend moves no node";
    // A click on the segment straightens the selected node's curve.
    // The hit test goes by the straight line between the nodes.
    Run({.x = X(960), .y = Y(50), .modifiers = kModCtrlKey | kModAltKey});
    // The line from 0 to 100 passes 50 at tick 960, and that is where the click goes, even though
    // the bent curve runs elsewhere. Zero means straight.
    EXPECT_EQ(AutomationCurveOfNodeAt(seq, lane, first), 0);
}

TEST_F(HyperDrawNodesTest, TheAreaShowsTheLineWithItsNodes) {
    for (int i = 0; i < 4; ++i)
        Note(i * 960, 60 + 2 * i, 100, 480);
    Cc(0, 20);
    Cc(960, 100);
    Cc(2880, 40);
    HyperDrawRegenerate(seq, lane, 0, 127);
    // Between 100 and 40 the line is at 70 at tick 1920, so a click at 110 is clear of it and sets
    // a new node.
    Run({.x = X(1920), .y = Y(110)}); // a fourth node, drawn through the generated events
    Run({.x = X(960), .y = Y(100), .modifiers = kModShiftKey}); // and one selected
    matrix[mtx::kScrolledOnce] = 0;
    Redraw();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(gui::GrabWindowToPng(matrix_record->window, out + "matrix_hyper_nodes.png"));
    gui::BitmapObject* img = gui::GrabWindowToBitmap(matrix_record->window);
    ASSERT_NE(img, nullptr);
    gui::Point origin{0, 0};
    gui::ClientToScreen(matrix_record->window, &origin);
    const gui::Rect frame = gui::GetWindowRect(matrix_record->window);
    auto pixel = [&](int32_t px, int32_t py) {
        return gui::BitmapPixel(img, px + origin.x - frame.left, py + origin.y - frame.top);
    };
    // A background sample near the top of the area. At tick 2400 the line is at about 75, well
    // below this point.
    const uint32_t back = pixel(X(2400), area.top + 3);
    // A handle's frame at each node, the selected one filled.
    EXPECT_NE(pixel(X(960) - 3, Y(100) + 1), back);
    EXPECT_NE(pixel(X(960), Y(100)), back) << "selected: filled";
    EXPECT_NE(pixel(X(2880) - 3, Y(40) + 1), back);
    // One pixel left of and above the node's centre is inside the handle's frame, where an
    // unselected node lets the background through.
    EXPECT_EQ(pixel(X(2880) - 1, Y(40) - 1), back) << "unselected: hollow";
    gui::DeleteBitmap(img);
}

} // namespace

#include "editors/song_position_line.h"
#include "viewengine/messages.h"

namespace {

// The song-position line moves through the shown image when the position changes (1046): the
// old place is restored and the new one inverted, without a repaint.
TEST_F(MatrixTest, TheSongPositionLineMovesWithThePosition) {
    // The line has to be on the screen before it can be moved, so a paint comes first and the
    // starting place is read from it.
    gui::InvalidateRect(matrix_record->window, nullptr, false);
    gui::UpdateWindow(matrix_record->window);
    Pump();
    const int32_t before = SongPositionLineDrawnX(matrix);
    ASSERT_GE(before, MatrixNotesLeft(matrix)) << "the paint drew the line at bar 1";
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 + 960 * kTick));
    // Changing the song header moves nothing by itself. The window learns of it when message 1046
    // is posted and then dispatched.
    view::PostSongMsg(1046);
    view::SwapAndDispatchMessages();
    const int32_t after = SongPositionLineDrawnX(matrix);
    EXPECT_EQ(after, score::EditorClockToX(matrix, song::ev::kBar1 + 960 * kTick));
    EXPECT_GT(after, before);
}

} // namespace

#include "editors/step_input_keyboard.h"

namespace {

// The panel's division selector steps the note value that step input uses, kept in song byte
// 622 while no keyboard window is open.
TEST_F(MatrixTest, TheDivisionSelectorStepsTheStepInputValue) {
    ResetStepKeyboard();
    // The byte is an index into the list of note values: 7 is 1/16 and 8 is 1/24, whose length is
    // 3840 / 24 = 160 ticks.
    song->data()[kSongStepValueByte] = 7;
    EXPECT_EQ(MatrixStepDivisionText(), "1/16");
    MatrixStepDivisionClick(1, false);
    EXPECT_EQ(song->data()[kSongStepValueByte], 8);
    EXPECT_EQ(MatrixStepDivisionText(), "1/24");
    EXPECT_EQ(StepLength(), 160 * kTick);
    // The second argument reverses the direction, so two clicks go from 8 back to 6.
    MatrixStepDivisionClick(1, true);
    MatrixStepDivisionClick(1, true);
    EXPECT_EQ(MatrixStepDivisionText(), "1/12");
    song->data()[kSongStepValueByte] = 13;
    // 13 is the last index, so one more step wraps round to the first value.
    MatrixStepDivisionClick(1, false);
    EXPECT_EQ(MatrixStepDivisionText(), "1/1") << "past the last value the first";
    song->data()[kSongStepValueByte] = 200;
    EXPECT_EQ(MatrixStepDivisionText(), "1/192") << "a damaged byte reads as the nearest value";
}

} // namespace

#include "editors/editor_edit_menu.h"
#include "editors/editor_key_commands.h"
#include "viewengine/clipboard.h"
#include "viewengine/command_catalogue.h"

namespace {

// The matrix's Edit menu copies and pastes notes at the song position; the shared SMPTE ruler
// row toggles the window's SMPTE ruler.
TEST_F(MatrixTest, TheEditMenuCopiesAndPastesAndTheSmpteRulerRowToggles) {
    view::ClipboardClear();
    Note(0, 60, 100, 240, true);
    view::SetCurrentContent(matrix);
    // 2 is Paste and 1 is Copy. Adding 0x100 asks whether the row is enabled, which for Paste
    // depends on the clipboard; that is why it was cleared first.
    EXPECT_EQ(EditorClipboardMenuItem(int16_t(2 | 0x100)), 0) << "Paste waits for a copy";
    EXPECT_EQ(EditorClipboardMenuItem(1), 0);
    EXPECT_EQ(EditorClipboardMenuItem(int16_t(2 | 0x100)), 1);
    // Paste puts the notes at the song position, so moving it a beat on gives a second note at 960
    // beside the original at 0.
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 + 960 * kTick));
    EXPECT_EQ(EditorClipboardMenuItem(2), 0);
    std::vector<int32_t> starts;
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        starts.push_back((song::WordPosition(song::UnitWord(e)) - song::ev::kBar1) / kTick);
    EXPECT_EQ(starts, (std::vector<int32_t>{0, 960}));
    view::InstallCommandCatalogue();
    InitKeyCommandTable();
    const view::CommandRecord* row = view::FindCatalogueCommand(302, nullptr);
    ASSERT_NE(row, nullptr);
    const bool before = matrix[mtx::kViewFlags] & kMatrixSmpteRuler;
    EXPECT_EQ(row->handler(row->parameter), 1);
    EXPECT_NE(bool(matrix[mtx::kViewFlags] & kMatrixSmpteRuler), before);
    // 0x200 asks for the check mark. It must show the state after the toggle, so a ruler that was
    // on before now answers 0.
    EXPECT_EQ(row->handler(0x200), before ? 0 : 1) << "checked while shown";
}

} // namespace

namespace {

// The panel's tool buttons, two to a 92-pixel row, show each tool as its picture: every
// button's dark pixels fit a centred icon square, and no two buttons look alike.
TEST_F(MatrixTest, TheToolButtonsShowTheToolsPicturesWithinTheirButtons) {
    matrix[mtx::kTool] = kToolVelocity;
    Redraw();
    gui::BitmapObject* img = gui::GrabWindowToBitmap(matrix_record->window);
    ASSERT_NE(img, nullptr);
    gui::Point origin{0, 0};
    gui::ClientToScreen(matrix_record->window, &origin);
    const gui::Rect frame = gui::GetWindowRect(matrix_record->window);
    const int32_t ox = origin.x - frame.left, oy = origin.y - frame.top;
    const int32_t width = view::ContentI16(matrix, mtx::kPanelWidth);
    ASSERT_EQ(width, kMatrixPanelWidth);
    // The panel's width less 8 pixels of margin is shared by two columns, with 2 pixels taken off
    // each as a gap. At 92 pixels a button is 40 wide.
    const int32_t bw = (width - 8) / 2 - 2, bh = 15;
    std::set<std::vector<bool>> looks;
    for (int i = 0; i < 10; ++i) {
        // Buttons run left to right and then down, the rows 17 pixels apart from y 132. Button 3
        // is in the right column of the second row, at x 46 and y 149.
        const int32_t bx = 4 + (i % 2) * ((width - 8) / 2), by = 132 + (i / 2) * (bh + 2);
        std::vector<bool> dark;
        // The bounds start inside out, so the first dark pixel sets all four. If there is none,
        // right stays at -1 and the button counts as blank.
        int32_t left = bw, right = -1, top = bh, bottom = -1;
        // The outermost pixel on every side is left out, so a button's border is not taken for
        // part of its picture.
        for (int32_t y = 1; y < bh - 1; ++y)
            for (int32_t x = 1; x < bw - 1; ++x) {
                const uint32_t p = gui::BitmapPixel(img, bx + x + ox, by + y + oy);
                // A pixel counts as dark when red, green and blue are all below 0x60, so strongly
                // coloured pixels do not count.
                const bool d = (p & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && ((p >> 16) & 0xFF) < 0x60;
                dark.push_back(d);
                if (d)
                    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                    bottom = std::max(bottom, y);
            }
        ASSERT_GE(right, 0) << "button " << i << " shows something";
        EXPECT_LE(right - left + 1, kToolIconSize) << "button " << i << ": no word runs across it";
        EXPECT_GE(left, (bw - kToolIconSize) / 2) << i;
        EXPECT_LT(right, (bw - kToolIconSize) / 2 + kToolIconSize) << i;
        EXPECT_LE(bottom - top + 1, kToolIconSize) << i;
        // The dark pattern stands for the picture. The set keeps equal patterns once, so ten
        // entries at the end mean ten different pictures.
        looks.insert(dark);
    }
    EXPECT_EQ(looks.size(), 10u) << "each tool its own picture";
    gui::DeleteBitmap(img);
}

} // namespace
