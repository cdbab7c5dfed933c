#pragma once
// The matrix editor's mouse tools, its note bars and colour sets, and the switching of an
// editor window between a folder and a sequence. Current song, GUI thread.
#include <array>
#include <cstdint>
#include <string>

#include "app/platform/gdi.h"
#include "editors/automation_lane_edit.h"
#include "song/arena.h"

namespace mizar::gui {
class PlainWindow;
}

namespace mizar::editors {

// Tool numbers of the toolbox.
enum MatrixTool : uint8_t {
    kToolPointer = 0,
    kToolScissors = 1,
    kToolGlue = 2,
    kToolEraser = 3,
    kToolPencil = 14,
    kToolMute = 17,
    kToolLength = 19,
    kToolRubberBand = 29,
    kToolVelocity = 41,
    kToolQuantize = 42,
};

// A colour set of the preferences: five colours, then a flag byte (bit 0 filled in, 1..3 the
// dotted bar, beat and division lines).
struct MatrixColorSet {
    app::ColorRecord black_keys, white_keys, bar_lines, beat_lines, division_lines;
    uint8_t flags = 0;
};
constexpr size_t kMatrixDarkSetOffset = 43576, kMatrixWhiteSetOffset = 43614;
constexpr size_t kMatrixColorSetBytes = 31;
constexpr uint8_t kSetFilled = 0x01, kSetDottedBars = 0x02, kSetDottedBeats = 0x04,
                  kSetDottedDivisions = 0x08;
MatrixColorSet DefaultMatrixColorSet(bool white);
// The set in the preferences, its defaults written in when its bit 0 is clear.
MatrixColorSet MatrixColors(bool white);
void SetMatrixColors(bool white, const MatrixColorSet& set);
// The set's reset: bit 0 cleared so the defaults come back, and every window redrawn.
void ResetMatrixColors(bool white);
// One switch of a set's dotted bar, beat or division lines; one colour field (0 black keys, 1
// white keys, 2 bar, 3 beat, 4 division lines). Both redraw every matrix.
void SetMatrixDottedLines(bool white, uint8_t bit, bool dotted);
void SetMatrixColor(bool white, int field, const app::ColorRecord& colour);
// "Matrix Color Setup": both sets' colour fields, dotted switches and resets; an open one comes
// to the front.
gui::PlainWindow* MatrixColorSetup();
// The set a window draws with (bit 4 of its window flags: the white one).
MatrixColorSet MatrixColorsOf(const uint8_t* content);

// Line kinds of the grid.
enum class GridLine { Bar, Beat, Division };
// Selects the colour of a line kind in the window's set; draws a line solid or dotted as the
// set asks.
void MatrixLineColor(const uint8_t* content, GridLine kind);
void MatrixDrawLine(const uint8_t* content, GridLine kind, int32_t x, int32_t y, int32_t height);

// The palette entry of a velocity when the window colours by velocity.
int MatrixVelocityColourIndex(int velocity);
// One note bar at (x, y, width, height).
void MatrixDrawNote(const uint8_t* content, int32_t sequence, song::Addr note, int32_t x, int32_t y,
                    int32_t width, int32_t height);
// The width of the velocity line inside a bar, 0 when the bar is too small or the note is muted.
int32_t MatrixVelocityLineWidth(int32_t width, int32_t height, int velocity);

// The pitch under y (limited to 0..127), and the info field's text there ("C3  1 1 1 1").
int MatrixPitchAtPointer(const uint8_t* content, int32_t y);
std::string MatrixInfoText(const uint8_t* content, int32_t x, int32_t y);
// A position snapped to the window's grid (its quantize value, or the division at the zoom).
int32_t MatrixSnapPosition(const uint8_t* content, int32_t position);

// The velocity tool: one undo step for the window's sequence; `dy` pixels up from where the
// drag began. Relative: each selected note by dy; absolute (Shift+Ctrl): the clicked note's
// starting velocity + dy on every selected note, limited to 1..127. Answers the clicked note's
// new velocity.
int MatrixVelocityStep(int32_t sequence, song::Addr clicked, int start_velocity, int32_t dy, int32_t last_dy,
                       bool absolute);
void MatrixVelocityTool(uint8_t* content, int32_t sequence, song::Addr note, int32_t y0, int modifiers);
// The mute tool: every selected note gets the opposite of the clicked note's mute bit (or of
// the first selected note's). Notes changed.
int MatrixMuteNotes(int32_t sequence, song::Addr clicked);
// The glue tool on the selected notes of the sequence: each first note of a pitch ends where
// the last later selected note of that pitch ends; those later notes go. Notes removed.
int MatrixGlueNotes(int32_t sequence);

// Inserts a note from the note template at `position` with `pitch` in the sequence, selected
// alone, in one undo step ("Create Event"); fits the sequence's length. The new note, or 0.
song::Addr MatrixCreateNote(int32_t sequence, int32_t position, int pitch);

// The note area's click (`note`: the note under the mouse, or 0).
void MatrixClickTools(uint8_t* content, int32_t sequence, song::Addr note, int32_t x, int32_t y,
                      int modifiers, int clicks);
// The note under a point of the note area (its sequence in *sequence), or 0.
song::Addr MatrixNoteAt(const uint8_t* content, int32_t x, int32_t y, int32_t* sequence);
// The drag of the selected notes by whole rows and snapped positions: the moved (or copied)
// notes keep their distances. Answers the notes moved.
int MatrixMoveSelectedNotes(int32_t sequence, int32_t delta, int pitch_delta, bool copy);
// The length drag: each selected note's end moves by delta (at least one tick long).
int MatrixChangeSelectedLengths(int32_t sequence, int32_t delta);

// The hyper-draw area. A HyperDraw record's kind (byte 3): 1..127 a controller, 128 controller 0,
// 129 channel pressure, 130 pitch bend, 131 program change, 133 note velocity; byte 2 bit 4 gives
// the channel of its low bits. The value an event of the kind shows, or -1 for another event.
int HyperKindValue(const uint8_t* unit, uint8_t kind, uint8_t channel_byte);
// The value 0..127 at y of an area from `top`, `height` pixels high (the top row 127).
int MatrixHyperValueAtY(int32_t y, int32_t top, int32_t height);
// Velocities drawn along a line from (x0, v0) to (x1, v1): each shown note starting in between
// takes the line's value there (1..127, its mute bit kept). Notes changed.
int MatrixDrawVelocities(const uint8_t* content, int32_t x0, int v0, int32_t x1, int v1);
// A line of the kind's events from position `from` with v0 to `to` with v1 in one sequence: the
// kind's events in between go, new ones stand every `step` (the last at `to`). Events made.
int MatrixDrawControllerLine(int32_t sequence, uint8_t kind, uint8_t channel_byte, int32_t from, int v0,
                             int32_t to, int v1, int32_t step);
// A press in the area (window coordinates): velocities follow the mouse, a controller line goes
// from the press to the release. One undo step ("Hyper Draw").
// Controller kinds are edited as a line through nodes (`HyperDrawEdit`).
void MatrixHyperAreaClick(uint8_t* content, int32_t x, int32_t y, int32_t top, int32_t height,
                          int modifiers = 0);
// The area's geometry for the node operations: the matrix's position scale, values 0..127.
AutomationLaneArea MatrixHyperArea(uint8_t* content, int32_t top, int32_t height);

// Switches an arrange, matrix or hyper editor window to another subject (the folder and
// sequence forms keep their own view values).
void SwitchEditorSequence(uint8_t* content, int32_t sequence, bool reopen);

// The folder-wide count of selected events, one sequence at a time.
struct SelectedInFolder {
    int events = 0, sequences = 0;
    int32_t first = 0;
    int32_t wanted = 0;
    bool met_wanted = false;
};
void CountSelectedInFolder(SelectedInFolder& count, int32_t sequence);

} // namespace mizar::editors
