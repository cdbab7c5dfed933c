#pragma once
// The X server's view of the mouse buttons while a window's presses are watched.
#include <cstdint>

namespace mizar::gui::detail {

// Bit 0 left, 1 right, 2 middle as the X server holds them; -1 while nothing is watched or
// without an X server.
int32_t ServerPointerButtons();

} // namespace mizar::gui::detail
