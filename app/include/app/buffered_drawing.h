#pragma once
// Drawing through an offscreen buffer: between the outermost begin and its end everything the
// drawing layer draws goes to a buffer of the current window's size, which then reaches the
// window's own device in one copy, so a drawing built in steps never shows half done. Only
// while the spec walker draws; nested calls share the one buffer. GUI thread only.
#include <cstdint>

namespace mizar::app {

struct BufferedDrawingState {
    int32_t nesting = 0;
    bool active = false;
    uint32_t last_flush = 0; // tick count of the last copy to the window
    int16_t allowed = 1;     // editors that draw straight to the window switch it off
    bool failed = false;     // set when a buffer could not be made
    int32_t repaint_level = 0;
    int32_t repaint_mode = 0;
};
BufferedDrawingState& BufferedDrawing();

// 1 when drawing goes to the buffer (also for a nested call), 0 when it stays on the device.
int32_t BeginBufferedDrawing();
void EndBufferedDrawing();
// Buffered drawing over an erased window: 1 when it began.
int32_t BeginWindowRepaint();
// The same with the field colours of `mode` (non-zero) for the outermost level.
void BeginWindowRepaintMode(int32_t mode);
void EndWindowRepaint();

// Inverts the three pixel columns x - 1 to x + 1 from `top` down `height` pixels, cut at the
// bottom of the port's area (the position markers).
void InvertColumn(int32_t x, int32_t top, int32_t height);

} // namespace mizar::app
