#pragma once
// The surface windows on screen: MDI children of the frame whose panel draws a device window (the
// link toggle, the device's fields, the data-type strip and one row per element). Installing the
// views makes the layer's window records open real windows. GUI thread only.
#include "hardware/surface/surface_windows.h"

namespace mizar::app {
struct WindowRecord;
}

namespace mizar::hardware::surface {

void InstallSurfaceWindowViews();
// The key a device window is handling goes to the panel's key handling: -1 while a name entry is
// open, 1 when the panel did not use the key, else 0. The window's device stays locked meanwhile.
int32_t PassKeyToSurfacePanel();
void SetSurfacePanelKey(intptr_t key); // the key PassKeyToSurfacePanel hands on
// The shell's record of a surface window, or null.
app::WindowRecord* SurfaceWindowRecord(const SurfaceWindow& window);
// The middle of a part the last paint drew, in client coordinates: part -3 the link toggle, -1
// "All", 0.. the tab of that type, -2 the row of `element`; in the Install window -10 - c the title
// of column c, -20 - b button b ("Scan", "Scan all", "Add", "Done"), -30 row `element`; -60 the
// value box or button of row `element` of the module's settings panel, -61 the value box of row
// `element` of the group settings panel. False when it was not drawn.
bool SurfaceWindowPartAt(const SurfaceWindow& window, int part, int32_t element, int32_t* x, int32_t* y);
// Where the panel lays its parts out (window coordinates), for clicks and tests.
constexpr int32_t kDeviceRowHeight = 16, kDeviceHeaderIcon = 24;

} // namespace mizar::hardware::surface
