#pragma once
// Drawing a staff's display list: one walk over its records draws chords (heads, seconds on
// opposite sides, accidental columns, dots, ledger lines, stems, flags, beams and ties), rests,
// bar lines and the staff's start (clef, key and time signature). Positions become pixels
// through the window's merged x map. Everything draws through the current drawing device at the
// current score size (the staff space is the score metrics' one). GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "score/layout/display_list.h"
#include "score/layout/xmap.h"

namespace mizar::score {

// Where a staff stands in the window and how map x becomes pixels.
struct StaffPlacement {
    int32_t top = 0; // pixel y of the top line
    int lines = 5;
    int clef = 2;
    int32_t left = 0;   // pixel x of map x 0
    int32_t scroll = 0; // pixels scrolled
    int32_t factor = 1024, shift = 10;
    int32_t clip_left = -(1 << 20), clip_right = 1 << 20;
    int32_t sequence = 0;        // the staff's sequence, for its signatures and note symbols
    int symbol_option = 0;       // the staff's symbol placement option (0 to 2)
    int32_t offset = 0;          // added to its positions to give map time
    uint8_t layout_flags = 0x04; // the staff's layout flags (bit 2: octave lines and bar repeats)
    // The map positions of the staff line being drawn (the page view's systems); unbounded in
    // the linear view.
    int32_t line_start = INT32_MIN, line_end = INT32_MAX;
    // Half spaces the staff's own rests move down (up when negative): a voice that shares its
    // staff lines with another keeps its rests on its stems' side.
    int rest_offset = 0;
};

// The walker's single mode value: what a walk over the records is for.
enum class ScoreDrawMode : uint8_t {
    Register = 0,
    Draw = 1,
    DragOffsets = 2,  // drag feedback at the drag offsets
    DragSelected = 3, // drag feedback of the selected objects only
    RubberBand = 4,   // select what lies inside the band
    Locate = 5,       // objects near a point
    NoSymbols = 6,
    Handles = 7, // the drag handles of one object
    Frame = 8,   // the current-object frame
    VoiceSeparation = 9,
    Runs = 10, // slur and crescendo runs
};

// What a click finds: a drawn object's box with its record and event (offset from its sequence's
// first event; -1 for records without one), and for a handle the parts its drag moves.
struct ScoreHit {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    uint8_t type = 0;
    const ScoreDisplayList* list = nullptr;
    size_t record = 0;
    int32_t sequence = 0;
    int32_t event = -1;
    int note = -1; // a chord's note entry
    uint32_t handle = 0;
    int32_t position = 0; // map time
};

struct ScoreDrawState {
    ScoreDrawMode mode = ScoreDrawMode::Draw;
    // The previous chord of the staff: its heads' right edge and its notes' steps, for ties.
    // kTieFromLineStart when it stood on the line before: its ties then start at line_start_x
    // (where the line's signs end), or a little before the head.
    int32_t previous_x = -1;
    int32_t line_start_x = INT32_MIN;
    std::vector<int> previous_steps;
    // The stem ends the beam under way gave its chords (pixels), by record offset.
    std::vector<std::pair<size_t, int32_t>> beam_ends;
    // The window's colour view (0 the notes' own colours, 1 pitch, 2 velocity, 3 and 5 none).
    int colour_view = 0;
    // What the last walk drew, for tests and the benchmark.
    int coloured_heads = 0;
    int heads = 0, stems = 0, flags = 0, ledgers = 0, ties = 0, tie_arcs = 0, beams = 0, rests = 0,
        accidentals = 0, dots = 0, bars = 0, signs = 0, tuplets = 0, symbols = 0;
    int brackets = 0, lines = 0, bar_rests = 0, handles = 0;
    struct TieSpan {
        int32_t x0 = 0, x1 = 0, y = 0;
        int half = 0;   // 1 the half that ends a line, 2 the half that starts the next
        int output = 0; // as `output` below, when it was drawn
    };
    std::vector<TieSpan> tie_spans;   // the ties drawn (logged as the glyphs are)
    std::vector<ScoreHit> rest_boxes; // the rests drawn, as boxes (logged as the glyphs are)
    int drawing_half = 0;             // the kind of tie DrawTie logs
    std::vector<uint16_t> glyphs;     // symbol glyphs drawn by the symbol pass
    std::vector<std::string> texts;   // numbers and texts drawn by the symbol pass
    std::vector<ScoreHit> own_clefs;  // the clefs staves start with (from their styles), cleared with hits
    std::vector<ScoreHit> hits;       // boxes registered by the walks since the last clear
    bool keep_logs = true;            // glyphs and texts are logged (tests, the benchmark)
    // Drag feedback offsets in pixels and the drag mask of the handle held (0: whole objects).
    int32_t drag_dx = 0, drag_dy = 0;
    uint32_t drag_mask = 0;
    // The rubber band of mode 4 (pixels, inclusive) and the events it selected.
    int32_t band_left = 0, band_top = 0, band_right = 0, band_bottom = 0;
    std::vector<std::pair<int32_t, int32_t>> band_selected; // (sequence, event offset)
    // The window's current object (sequence, event offset) for the frame of mode 8.
    int32_t current_sequence = -1, current_event = -1;
    // 0 screen, 1 printing, 2 graphic export.
    int output = 0;
    // The current octave shift index of octave lines (0 none, 1-4).
    int octave_shift = 0;
    bool inverted_boxes = false;
};
ScoreDrawState& ScoreDrawing();

// The records whose drawing belongs to the score's further passes (symbols, tuplet brackets,
// multiple-bar rests, texts); unset ones are not drawn, except tuplets, which show their number.
using RecordDrawer = void (*)(const ScoreDisplayList& list, size_t record, const ScoreXMap& map,
                              const StaffPlacement& at);
struct ScoreDrawHooks {
    RecordDrawer symbol = nullptr, tuplet = nullptr, multi_rest = nullptr, text = nullptr;
};
ScoreDrawHooks& ScoreDrawPasses();
// Clears the beam and tie state before a staff line is drawn (the counts stay).
void ResetBeamState();
void ResetScoreDrawing();

// Pixel x of a map position: exact on the map's points, interpolated between them.
int32_t MapPositionToPixel(const ScoreXMap& map, const StaffPlacement& at, int32_t position);
// The pixel y of a staff position in half spaces (0 the top line, rising upwards).
int32_t NoteY(const StaffPlacement& at, int line);

// The lines of a staff from x over width pixels.
void DrawStaffLines(const StaffPlacement& at, int32_t x, int32_t width);
// previous_x of a chord that stood on the line before the one drawn.
constexpr int32_t kTieFromLineStart = INT32_MAX / 2;
// The closing halves of the ties into chord `record`, the first chord after the drawn line's end,
// from the previous chord's heads to x (the line's end).
void DrawTiesToLineEnd(const ScoreDisplayList& list, size_t record, int32_t x, const StaffPlacement& at);
// Walks the list and draws every record that stands inside the clip.
void DrawDisplayList(const ScoreDisplayList& list, const ScoreXMap& map, const StaffPlacement& at);
void DrawDisplayRecord(const ScoreDisplayList& list, size_t record, const ScoreXMap& map,
                       const StaffPlacement& at);
// The palette entry the head of the note at `note` (of the sequence's list) takes in the colour
// view, -1 for none: the user palette (0-15), the pitch classes (16-27), the velocity steps of 16
// (28-35).
int HeadColourEntry(const ScoreDisplayList& list, size_t note, int32_t sequence);
// Whether the event of the note at `note` (of the sequence's list) is selected.
bool NoteSelected(const ScoreDisplayList& list, size_t note, int32_t sequence);
// x is the pixel of the chord's map point.
void DrawChord(const ScoreDisplayList& list, size_t record, int32_t x, const StaffPlacement& at);
void DrawRest(const ScoreDisplayList& list, size_t record, int32_t x, const StaffPlacement& at);

// The note symbols of a chord record: each by its placement class (stem end, beside the head, above
// or below, inside the staff in the nearest space or stacked outside it). Answers the outermost y
// used above (the smallest y) or, when every symbol went below, below.
struct ChordSpan {
    int32_t x = 0, head = 0;      // the heads' left edge and width
    int32_t top_y = 0, low_y = 0; // highest and lowest head
    int32_t stem_x = 0, stem_end = 0;
    int direction = 0; // -1 stem up, +1 down, 0 none
};
int32_t DrawNoteSymbols(const ScoreDisplayList& list, size_t record, const ChordSpan& chord,
                        const StaffPlacement& at);

// A tie from x0 to x1 at y, below the heads (direction +1) or above (-1); thickness in score
// thickness units: one arc up to 600, one more for every further 300. Answers the arcs drawn.
int DrawTie(int32_t x0, int32_t x1, int32_t y, int direction, int32_t thickness);
// Augmentation dots behind a head of the given width.
void DrawDots(int32_t x, int32_t y, int count, int size_change, int32_t head_width);
// Ledger lines for heads from `lowest` to `highest` (half spaces); at most 50. Answers the count.
int DrawLedgerLines(int32_t x, int32_t width, const StaffPlacement& at, int lowest, int highest);
// direction -1 up from y, +1 down.
void DrawStem(int32_t x, int32_t y, int32_t length, int direction);

// The beam line of a group: stem-end y of each chord (pixels) from the stems' natural ends,
// flattened when its slant falls below "Min. Slant:" and limited by "Max. Slant:" (half spaces
// per chord), then moved so that every stem keeps at least its length and, with `to_middle`, the
// beam reaches the middle line.
struct BeamInput {
    std::vector<int32_t> xs, natural_ends;
    bool up = true;
    int32_t half_space = 4;
    int min_slant = 1, max_slant = 4, slant_factor = 8;
    bool to_middle = false;
    int32_t middle_y = 0;
};
std::vector<int32_t> BeamLine(const BeamInput& in);

} // namespace mizar::score
