#pragma once
// The score window's mouse tools: a press in the linear view goes to the tool of the toolbox
// (the arrow drags notes and symbols in time and pitch, the velocity tool drags velocities, the
// eraser deletes, the voice separation tool checks its style); each drag is a tracking loop that
// shows XOR outlines and a help line and ends in one undo step. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/messages.h"
#include "score/draw/display_drawing.h"
#include "score/layout/xmap.h"
#include "score/window/score_edit.h"

namespace mizar::score {

namespace scoretool {
constexpr uint8_t kPointer = 0, kEraser = 3, kText = 8, kInsert = 14, kCopyPointer = 26, kZoom = 29,
                  kVoiceSeparation = 31, kGraphicExport = 32, kVelocity = 41;
}

// The drag under way (one program-wide record).
struct ScoreDragState {
    bool active = false;
    uint8_t* content = nullptr;
    ScoreHit object;
    int32_t start_x = 0, start_y = 0;
    int start_pitch = 0;     // of the dragged note
    int key = 7;             // the key its staff writes there (C major when none)
    int transposition = 0;   // its staff's, in semitones
    bool note = false;       // a note moves in pitch too; other objects in time only
    ScoreDragDelta delta;    // after the constraint
    int32_t vertical = 0;    // pixels moved up (positive) or down
    int velocity_change = 0; // the velocity tool's
    VelocityRange velocity_range;
    bool copy = false, cancelled = false;
    bool constraint = false; // the drag constraint preference
    std::string help;        // the help line
    std::string shown_help;  // what the window shows of it
    struct Box {
        int32_t x = 0, y = 0, w = 0, h = 0;
    };
    std::vector<Box> outlines;       // shown XOR
    std::vector<Box> selected_boxes; // the selected objects' boxes at the drag's start
    const ScoreXMap* map = nullptr;  // the window's map and the dragged object's staff
    StaffPlacement at;
    int steps = 0;
    int undo_refused = 0;
    // Called at every step with the drag as it stands (tests take their pictures there).
    void (*observer)(const ScoreDragState& drag) = nullptr;
};
ScoreDragState& ScoreDrag();

// The shown staves' sequences of a window.
ScoreSequences ScoreWindowSequences(const uint8_t* content);
// What the window's last paint drew at (x, y), or null.
const ScoreHit* ScoreHitAt(const uint8_t* content, int32_t x, int32_t y);
// The event of a hit, 0 when gone.
song::Addr ScoreHitEvent(const ScoreHit& hit);

// A press in the window's body: true when a tool took it.
bool ScoreClickDispatch(uint8_t* content, int32_t x, int32_t y, int clicks, uint8_t tool);
// Shows the folder the window's sequence lies in (never above the song's root folder) and posts
// 518; false when there is none.
bool ScoreShowParentFolder(uint8_t* content);
// Shows the sequence one folder level below the window's on the way to `sequence` (the clicked
// staff's); false when `sequence` does not lie below the window's.
bool ShowStaffSequence(uint8_t* content, int32_t sequence);
// The selected objects of a window drawn in not-XOR at the drag's offsets (pixels; the position and
// pitch deltas and a fifth value are kept to tell a change). Operations: 0 the objects as painted
// count as shown at offsets 0; 1 and 5 erase when shown; 2 and 6 show when hidden; 3 moves to the
// new offsets (nothing when unchanged and shown); 4 draws again at the stored offsets. The page
// view walks its systems' staves instead of the linear view's.
struct ObjectDragFeedbackState {
    int walks = 0; // drawing walks run, for tests
    bool shown = false;
    int32_t dx = 0, dy = 0, position = 0, pitch = 0, fifth = 0;
};
void ObjectDragFeedback(uint8_t* content, int operation, int32_t dx, int32_t dy, int32_t position,
                        int32_t pitch, int32_t fifth);
void HideObjectDragFeedback(uint8_t* content, int operation);
ObjectDragFeedbackState& ObjectDragFeedbackOf(const uint8_t* content);
void ForgetObjectDragFeedback(const uint8_t* content);

// The tools' tracking loops (they return when the button is up or Escape was pressed): 1 when
// the song changed, 0 when not, -1 when the undo step was refused.
int DragScoreObject(uint8_t* content, const ScoreHit& hit);
int VelocityTool(uint8_t* content, const ScoreHit& hit);
// The drag of one end of a line symbol or slur: the end's position by the time moved (the other
// end stays), its height by the vertical movement, in one undo step "Drag".
int DragSymbolHandle(uint8_t* content, const ScoreHit& hit);
// A press on empty space: every selection cleared (unless Shift is held), the band tracked in XOR
// within the window's body while the button is held, and every drawn object whose box lies
// inside it selected. True when it ran.
bool RubberBandClick(uint8_t* content, int32_t x, int32_t y, uint8_t tool = scoretool::kPointer);
// The band as it ends, corners ordered (inclusive).
struct ScoreBand {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int redraws = 0;
};
const ScoreBand& LastRubberBand();
// Selects the objects (click boxes with events) wholly inside the band; answers how many.
int SelectInsideBand(uint8_t* content, const ScoreBand& band);

// The objects near a point (x within four staff spaces): the distance measure dy + 2 dx with the
// distances under a threshold counted 0, objects beyond three thresholds across or sixteen up or
// down left out, at most `limit` (1 for mode 1, 1,000 else) reported; the nearest is `*nearest`.
int FindObjectsNear(const std::vector<ScoreHit>& hits, int32_t x, int32_t y, int mode,
                    const ScoreHit** nearest);
int32_t NearestObjectDistance(int32_t dx, int32_t dy, int32_t threshold);

// The voice separation tool: the alert when the staff's style is not polyphonic; else a line drawn
// to the right while the button is held (at most 1,999 points, taken back when the mouse goes
// left) splits the notes of the staff pair in its range: a note of the lower staff above the line
// takes the upper staff's voice channel, one of the upper staff below it the lower's, each then
// selected, in one undo step "Voice Separation". Answers the notes moved.
constexpr size_t kMaxVoiceLinePoints = 1999;
int VoiceSeparationTool(uint8_t* content, int32_t x, int32_t y);
const std::vector<gui::Point>& LastVoiceLine();

// Slur and Crescendo: runs of consecutive selected chords on one staff (at most 128) each get a
// slur above (mode 0) or below (1) or a crescendo (2) or decrescendo (3) hairpin, in one undo step
// ("Slur", "Crescendo"). Answers the symbols made.
constexpr int kMaxSymbolRuns = 128;
int InsertSlursOrHairpins(uint8_t* content, int mode);
struct ScoreRun {
    int32_t sequence = 0;
    int32_t first = 0, last = 0;        // the first and last chord's positions (the sequence's time)
    int highest = -1000, lowest = 1000; // note steps, half spaces from the top line
};
std::vector<ScoreRun> FindSelectedRuns(const uint8_t* content);

// One step of the arrow tool's loop at the mouse point: the deltas, the outlines of every selected
// object moved by them, the help line.
constexpr size_t kMaxDragOutlines = 4000;
void ScoreArrowDragStep(ScoreDragState& drag, gui::Point point);
// The boxes of the selected objects among the window's click boxes (the dragged one alone when
// none is selected).
void CollectDragOutlines(ScoreDragState& drag, const std::vector<ScoreHit>& hits);

// The help line's time shift: bars, beats, divisions and ticks with the sign on the first
// nonzero part (4/4, sixteenth divisions).
std::string DragTimeText(int32_t delta);

// Part box items placed in the window: where a point falls (the nearest staff within four
// spaces, the pitch of its line or space by the staff's clef, the position on a grid of
// sixteenths), and the insertion of an item there in one undo step "Insert", selected.
struct PaletteDrop {
    bool valid = false;
    int32_t sequence = 0, position = 0, offset = 0; // the sequence's position, its offset in map time
    int pitch = 60, channel = 0;
    int staff = 0;          // the staff's index in its sequence's style
    int rest_pitch = 71;    // a rest's: the middle of the staff's range
    int32_t rest_place = 0; // whole staff spaces above the middle line, for a rest
    int line = 0;           // half spaces above the top line
};
PaletteDrop PalettePlaceAt(const uint8_t* content, int32_t x, int32_t y);
// The note whose head the last paint drew nearest the point (0: none near it); with `rests` a
// rest the user put in counts as a note.
song::Addr PaletteNoteAt(const uint8_t* content, int32_t x, int32_t y, int32_t* sequence, bool rests = false);
// Notes (groups 0-2), the pedal (3), clef changes (4, on the staff they are let go on), dynamics
// and free symbols (5, 12, 15, 16), rests (13: user rests where a note would go, multiple bar rests
// and bar repeats at the bar), keys, time
// signatures and marks (9, 10, 11; into the song's signature list); note heads (6) and attached
// symbols (7, 17) go onto the note under the point, the tuplet item opens "Insert Tuplet" on it;
// 1 when done.
int PaletteInsertItem(uint8_t* content, int group, int index, int32_t x, int32_t y);
// The insert tool's click: the current group's selected item.
int PaletteClickToolInsert(uint8_t* content, int32_t x, int32_t y);

} // namespace mizar::score
