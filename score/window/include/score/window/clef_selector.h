#pragma once
// The Clef Selector: the clefs 0-9 side by side on a five-line staff, 24 pixels apart, the
// current one highlighted; the chosen clef goes into a style's stave or a clef event.
// GUI thread only.
#include <cstdint>

#include "song/arena.h"

namespace mizar::score {

constexpr int32_t kClefSelectorWidth = 244, kClefSelectorHeight = 82, kClefSelectorStep = 24;
constexpr int kClefChanged = 564;

// The clef under the pointer, counted from the selector's left edge.
int ClefAtPointer(int32_t x, int32_t left);
// Draws the selector with its top left corner at (x, y).
void DrawClefSelector(int32_t x, int32_t y, int current);
// Where the choice goes: a stave of a style, or a clef event (byte 4, bit 7 kept).
struct ClefTarget {
    int32_t style = -1, stave = 0; // style >= 0: that style's stave
    song::Addr event = 0;
};
// Writes the clef and answers 1; 0 when the target is gone.
int ApplyClefChoice(const ClefTarget& target, int clef);
// Where the selector opens: 12 pixels left of and below the last click.
void ClefSelectorOrigin(int32_t click_x, int32_t click_y, int32_t* x, int32_t* y);

} // namespace mizar::score
