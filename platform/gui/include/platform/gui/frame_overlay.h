#pragma once
// A frame shown over part of a window on a layer of its own, for marking what a drag would drop
// on: the window's own paints leave it alone and it takes no mouse input. One frame at a time.
// GUI thread only.
#include <cstdint>

#include "platform/gui/messages.h"

namespace mizar::gui {

// Frames `rect` (client coordinates of `window`) in `rgb`, two pixels wide just outside it; a frame
// shown elsewhere goes.
void ShowFrameOverlay(HWND window, const Rect& rect, uint32_t rgb);
void HideFrameOverlay();
// Where the frame is shown; false when none is.
bool FrameOverlayShown(HWND* window, Rect* rect);

} // namespace mizar::gui
