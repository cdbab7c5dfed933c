#pragma once
// The "MIDI Monitor" window's panel: the 0-F column header, then one row per line of the log
// (the SysEx offset in the margin, the header text, the bytes in hexadecimal and as characters),
// and its Edit and View menus. Drawn inside a surface window's panel. GUI thread.
#include <cstdint>

#include "hardware/surface/surface_windows.h"

namespace mizar::app {
struct MenuItem;
}

namespace mizar::hardware::surface {

// Wide enough for the header texts, the 16 byte columns and their characters.
constexpr int32_t kMonitorWindowWidth = 1040;
// Draws the rows inside the window's scroll position; answers the height of all rows (at least
// 64) and sets `header` to the height of the column header above them.
int32_t DrawMonitorWindow(SurfaceWindow& w, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t* header);
int32_t MonitorRowHeight();
// The scroll position that shows the last row in `visible` pixels.
int32_t MonitorScrollToEnd(int32_t visible);
app::MenuItem* MonitorWindowMenus();

} // namespace mizar::hardware::surface
