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

// The selector as a window at the click (screen coordinates). While the button that opened it is
// held the highlighted clef follows the pointer, and a release over the selector chooses it; when
// the button comes up before the pointer reached it, the selector waits for a click on a clef
// (a click elsewhere, the right button or Escape closes it). `track_record` is the window record
// whose press opened it. Answers the clef chosen, -1 for none.
int RunClefSelector(void* track_record, int32_t screen_x, int32_t screen_y, int current);
struct ClefSelectorState {
    void* window = nullptr;                               // the open selector (a gui::HWND)
    int32_t left = 0, top = 0;                            // its screen place
    int hover = -1;                                       // the highlighted clef
    int opened = 0;                                       // times opened, for tests
    bool waiting = false;                                 // the button came up: it waits for a click
    void (*observer)(const ClefSelectorState&) = nullptr; // on opening and each pointer step, for tests
};
ClefSelectorState& ClefSelector();

} // namespace mizar::score
