#pragma once
// Mouse polling and capture for the editors' click handling: whether the button is still held,
// tracking loops that follow the mouse until the button goes up, and delays in ticks of 1/60 s.
// Each loop keeps the queue running (a nested message loop) so windows paint meanwhile.
// GUI thread only.
#include "platform/gui/messages.h"

#include <cstdint>

namespace mizar::app {

// Milliseconds of `ticks` sixtieths of a second, computed in 32 bits without overflow for every
// delay below 71 minutes (n × 1000 / 60).
uint32_t DelayTicksToMs(uint32_t ticks);
// Waits `ticks` sixtieths of a second while the queue keeps running.
void DelayTicks(uint32_t ticks);

// True while the left button is held.
bool StillDown();
// True while any button is held.
bool AnyButtonDown();
// The mouse position in the window's client coordinates.
gui::Point MouseInClient(gui::HWND window);

// Captures the mouse for `window` and calls `step` with each new position (client coordinates)
// until the button is released or `step` answers false; the capture is released afterwards.
// Answers the last position.
using MouseTrackStep = bool (*)(gui::Point position, void* context);
gui::Point TrackMouseWhileDown(gui::HWND window, MouseTrackStep step, void* context);

} // namespace mizar::app
