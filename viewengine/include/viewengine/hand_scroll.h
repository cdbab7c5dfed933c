#pragma once
// Hand scrolling: while the hand tool is held the content follows the mouse. GUI thread only.
#include <cstdint>

namespace mizar::view {

// Cursor shapes of hand scrolling: at rest by the axes that can move, else by the direction.
constexpr int kHandCursorHorizontal = 300, kHandCursorVertical = 301, kHandCursorBoth = 302, kHandCursorUp = 303,
              kHandCursorUpRight = 304, kHandCursorRight = 305, kHandCursorDownRight = 306, kHandCursorDown = 307,
              kHandCursorDownLeft = 308, kHandCursorLeft = 309, kHandCursorUpLeft = 310;
int HandScrollCursor(int32_t dx, int32_t dy, bool can_scroll_h, bool can_scroll_v);
// Shows the shape as the nearest system cursor; the shape shown last.
void ShowHandScrollCursor(int shape);
int ShownHandScrollCursor();

struct HandScrollOptions {
    bool inverted = false;         // the content moves with the mouse instead of against it
    bool right_button = false;     // scaled to the ranges as if the thumb were dragged
    bool right_full_speed = false; // the preference that keeps the right button at half speed too
};
struct HandScrollMove {
    int32_t dx = 0, dy = 0; // how far the positions moved
    int cursor = kHandCursorBoth;
};
// One mouse movement of a hand scroll on the content.
HandScrollMove HandScrollStep(uint8_t* content, int32_t dx, int32_t dy, const HandScrollOptions& options);

// Where the loop reads the mouse: `poll` answers false once the button is up; `idle` runs the
// updates between moves.
struct HandScrollSource {
    bool (*poll)(int32_t* x, int32_t* y, bool* right_button) = nullptr;
    void (*idle)() = nullptr;
    bool right_full_speed = false;
};
void SpecHandScroll(bool inverted, const HandScrollSource& source);
// The real mouse over the current content's window, with update cycles between the moves.
HandScrollSource MouseHandScrollSource();

} // namespace mizar::view
