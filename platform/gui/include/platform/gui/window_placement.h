#pragma once
// Window placement: the normal rectangle a window returns to, and whether it is shown normally,
// minimised or maximised.
#include "platform/gui/window.h"

namespace mizar::gui {

struct WindowPlacement {
    int show = SW_SHOWNORMAL; // SW_SHOWNORMAL, SW_SHOWMINIMIZED or SW_SHOWMAXIMIZED
    Point min_position{-1, -1}, max_position{-1, -1};
    Rect normal; // frame rectangle: in the parent's client area for children, else on the screen
};

bool GetWindowPlacement(HWND window, WindowPlacement* out);
// The normal rectangle first, then the show state.
bool SetWindowPlacement(HWND window, const WindowPlacement& placement);

} // namespace mizar::gui
