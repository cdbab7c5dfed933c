#pragma once
// The time grid the editors and bar rulers draw: bar, beat and division lines over an area, and
// the bar ruler's ticks, numbers and signatures. Positions go through the window's position map
// (linear, or the score's). GUI thread only.
#include <climits>
#include <cstdint>

namespace mizar::editors {

// How the lines are coloured: plain, in the matrix colour set, in the arrange's colours.
enum class GridStyle : uint8_t { Plain = 0, Matrix = 1, Arrange = 2 };

// What an editor area asks of the grid (null for a bar ruler).
struct EditorRulerRecord {
    int16_t quantize = 0; // the quantize value whose positions make the division lines
    bool hide_divisions = false;
    bool in_ruler = false; // style 0 draws short lines: 3/8 bars, 2/8 beats, 1/8 + 1 divisions
};

// The bars the grid walks at most in one drawing.
constexpr int kMostGridBars = 3000;

// Which bars of a compact ruler get a number at a bar width: 1 every bar, else every 4th, 8th
// or 16th.
int RulerNumberEvery(int32_t bar_width);
// The number font size of a ruler height (0 the small size).
int RulerFontSize(int32_t ruler_height);

struct TimeGridPass {
    const uint8_t* content = nullptr;
    int32_t offset = 0; // added to the window's positions to give song positions (signatures)
    GridStyle style = GridStyle::Plain;
    const EditorRulerRecord* record = nullptr;
    bool compact = true;
    int32_t ruler_height = 16;
    // Counts of the last drawing (tests, measurements).
    int bars = 0, beats = 0, divisions = 0, numbers = 0;
    int first_number = 0; // the first bar number the ruler drew (0: none)
    // The right end of the last ruler text: a bar number or signature that would start on it
    // is left out.
    int32_t text_end = INT32_MIN;
};
// Draws the grid over (x, y, width, height): with a record the editor area's lines, without
// one the bar ruler. flags 3 draws everything, 0 while printing.
void DrawTimeGridLines(TimeGridPass& pass, int32_t x, int32_t y, int32_t width, int32_t height, int flags);
void DrawTimeGrid(TimeGridPass& pass, int32_t x, int32_t y, int32_t width, int32_t height);
// The division positions of a quantize value within one bar (song ticks from the bar's start),
// each more than 2 pixels right of the previous at `ticks_per_pixel`, at most 200.
int DivisionTicks(int16_t quantize, int32_t bar_ticks, int32_t ticks_per_pixel, int32_t* out, int most);

} // namespace mizar::editors
