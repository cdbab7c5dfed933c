#pragma once
// Window services the shell and the editors share: an 8 x 8 pattern fill in the current device,
// the posted close of the active window, the switch that allows off-screen drawing, and the move
// of the current window by its caption. GUI thread only.
#include <cstdint>

namespace mizar::editors {

// The pattern last filled with, kept by the reference to the caller's bytes (not their contents),
// with the bitmap and brush made from it.
struct PatternCache {
    const uint8_t* reference = nullptr;
    uint8_t bitmap[8] = {};
    bool brush = false;
    uint32_t brushes_built = 0; // for checks
};
struct WindowUtilsGlobals {
    PatternCache pattern;
    // 0 while XOR drawing is on: XOR lines must land on the window itself, where a second XOR
    // removes them again.
    int16_t buffered_drawing_enabled = 1;
};
WindowUtilsGlobals& WindowUtils();
void ResetWindowUtils();

// Fills [left, left + width) x [top, top + height) in the current device: a 0 bit of the pattern
// (one byte a row, the top row first, bit 7 leftmost) in the text colour, a 1 bit in the
// background colour, aligned to the device's origin. A pattern reference other than the cached
// one builds a new brush; none releases the cached one and draws nothing.
void FillRectWithPattern(int32_t left, int32_t top, int32_t width, int32_t height, const uint8_t* pattern);

// Posts WM_CLOSE to the open form window, else the current window, else the mouse capture holder,
// else the active MDI child; answers 0 when there was none.
int32_t CloseActiveWindow();

inline int16_t& BufferedDrawingEnabled() {
    return WindowUtils().buffered_drawing_enabled;
}
int16_t IsBufferedDrawingEnabled();

// Sends the caption click to the current window with the last polled mouse position: the window
// follows the mouse until the button is released. Answers the send's result (0 without a window).
intptr_t DragWindowByCaption();

} // namespace mizar::editors
