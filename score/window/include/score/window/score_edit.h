#pragma once
// The score window's selection and the edits of the selection: the selection routines over the
// shown staves' sequences, the parameter edit of every selected event in one undo step with its
// change messages (at most four a cycle, then one for the whole window), the clear with the
// attribute units, the note attribute commands, alignment, stepping through objects, and the
// arithmetic of the tools (drag deltas with the drag constraint, the velocity range). Sequences
// are given as the shown staves' sequences of the window. GUI thread only, current song.
#include <cstdint>
#include <vector>

#include "song/arena.h"

namespace mizar::score {

using ScoreSequences = std::vector<int32_t>;

constexpr int kAbsoluteParameter = 0x100;
constexpr int kMaxCycleMessages = 4;
constexpr const char* kAlertNothingToAlign = "[1][Nothing to align][Cancel]";
constexpr const char* kAlertAlignOne =
    "[1][Only one object is selected.Do you want to align all similar objects to this one?][OK|Cancel]";
constexpr const char* kAlertPolyphonicStyle =
    "[1][You have to choose a polyphonic Score Style before using the voice separation tool.][Cancel]";
constexpr const char* kAlertResetSizes = "[1][Reset Object Sizes?][Cancel|OK]";

// The change bookkeeping and the message budget of the update cycle.
struct ScoreEditState {
    song::Addr changed[2] = {0, 0};
    int changed_count = 0;
    bool many_changes = false;
    int cycle_messages = 0; // change messages posted this cycle
    bool whole_window = false;
    int undo_steps = 0; // made, for tests
    // Called with every change message, before the change goes on: the windows' lists and click
    // boxes that may name the changed events are dropped at once (the score window installs it).
    void (*lists_stale)(int32_t sequence, int32_t from) = nullptr;
};
ScoreEditState& ScoreEdits();
// A new update cycle: the budget is full again.
void ResetScoreMessageBudget();
// A change message for the sequence from a position (INT32_MIN: all of it); the fifth and later
// ones of a cycle become one message for the whole window.
void PostScoreChange(int32_t sequence, int32_t from);

// 1 when the user cancelled or no step could be made, else 0.
int PrepareScoreUndo(const char* text, const ScoreSequences& sequences);

// Applies the parameter (low byte; kAbsoluteParameter sets instead of adding) to the selected
// events of the sequences; answers the sequences changed.
int ApplyToSelection(const ScoreSequences& sequences, int32_t value, int parameter, bool post = true);

// Selection.
bool ScoreSelectable(song::Addr event); // a note, a score meta event or a sustain pedal event
int SelectAllScoreEvents(const ScoreSequences& sequences, bool invert);
int DeselectNonScoreEvents(int32_t sequence);
int SelectSimilar(const ScoreSequences& sequences, int mode);
int SelectFollowing(const ScoreSequences& sequences, int32_t song_position);
struct ScoreSelectedRange {
    int32_t first = INT32_MAX, last = INT32_MIN;
    int count = 0;
};
ScoreSelectedRange SelectedRange(const ScoreSequences& sequences);
// Exclusive (every other selection dropped) or toggling.
void SelectScoreEvent(const ScoreSequences& sequences, song::Addr event, bool exclusive);

// Commands.
int ClearScoreSelection(const ScoreSequences& sequences);
int ApplyAccidentals(const ScoreSequences& sequences, int item);
int ApplySyncopation(const ScoreSequences& sequences, int item);
int AlignScoreSymbols(const ScoreSequences& sequences, int mode);
// 0 next, 1 previous: the event now selected, 0 when the selection stayed.
song::Addr StepToObject(const ScoreSequences& sequences, int direction);

// Selection by range and inside chords.
int SelectInsideLocators(const ScoreSequences& sequences, int32_t left, int32_t right, bool deselect);
int ToggleScoreSelection(const ScoreSequences& sequences);
// Mode bits 0-2: 0 the first selected note of each chord alone, 1 and 2 the notes carrying an
// attribute unit of `kind` (2: the chord's first note when none does), 3 every note of a chord
// with a selected note. Chords are the notes that start together.
int SelectChordNotes(const ScoreSequences& sequences, int mode, uint8_t kind);
// 0 up, 1 down, 2 left, 3 right: the graphic offsets moved by one.
int NudgeScoreObjects(const ScoreSequences& sequences, int direction);

// Clipboard commands: Copy (no undo), Cut ("Cut"), Paste ("Paste"; mode bits: 1 once per
// clipboard sequence, 2 at the clipboard's own positions, 4 the selection deleted first) at a
// position in the sequences' own time (the window gives the song position through its staff's
// offset), snapped to sixteenths. The paste places the clipboard's events itself, so the
// clipboard never moves. Answers the sequences pasted into, -1 when nothing was.
int CopyScoreSelection(const ScoreSequences& sequences);
int CutScoreSelection(const ScoreSequences& sequences);
int PasteScoreClipboard(const ScoreSequences& sequences, int mode, int32_t position);
// The accents' effects on velocity and length: removed from the notes (the selected ones, or
// those whose symbols are selected), or refreshed from the settings' tables and applied again.
int ApplyAccentEffects(const ScoreSequences& sequences, bool remove);

// The note attribute commands, each one undo step named as shown.
int ResetNoteAttributes(const ScoreSequences& sequences);
int MuteScoreNotes(const ScoreSequences& sequences, bool on);
int ApplyStemDirection(const ScoreSequences& sequences, int item);
int ApplyStemLength(const ScoreSequences& sequences, int item);
int ApplyTieDirection(const ScoreSequences& sequences, int item);
int ApplyIndependent(const ScoreSequences& sequences, int value);
int ApplyBeaming(const ScoreSequences& sequences, int value); // 8, 7 or 0
int ApplyVoiceStaff(const ScoreSequences& sequences, int value);
int ApplyNoteHeads(const ScoreSequences& sequences, int shape);
int ApplyAccent(const ScoreSequences& sequences, int symbol);
int ApplyScoreColour(const ScoreSequences& sequences, int choice);
int QuantizeScoreSelection(const ScoreSequences& sequences, int32_t value);

// Tools.
// The velocity change every selected note allows (each stays within 1..127).
struct VelocityRange {
    int low = 0, high = 0;
};
VelocityRange SelectedVelocityRange(const ScoreSequences& sequences);
// The drag's deltas after the drag constraint: a mostly vertical drag keeps only the pitch.
struct ScoreDragDelta {
    int32_t time = 0; // SongPosition units
    int pitch = 0;
    int32_t shift_y = 0; // symbols: the vertical offset, sixteenths of a staff space (up positive)
};
ScoreDragDelta ConstrainDrag(int32_t vertical_pixels, ScoreDragDelta delta, bool constraint);
// Applies a drag's deltas to the selection under one undo step ("Drag", "Copy and Drag"): 1 when
// the song changed, 0 when nothing was to change (no undo step), -1 when the undo was refused.
int ApplyScoreDrag(const ScoreSequences& sequences, ScoreDragDelta delta, bool copy);
// The size tool's double click: asks, then sets every selected object's size to 0.
int ResetObjectSizes(const ScoreSequences& sequences);
// Whether a style can take the voice separation tool; shows the alert when not.
bool CheckVoiceSeparationStyle(int polyphonic_staves);

} // namespace mizar::score
