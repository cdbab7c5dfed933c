#pragma once
// Monitors, window positions on them, the desktop's interface font and its system colours, for
// the drawing layers that place windows and pick their faces and colours.
#include "platform/gui/messages.h"

#include <string>
#include <vector>

namespace mizar::gui {

struct MonitorInfo {
    Rect screen; // the whole monitor in virtual-screen coordinates
    Rect work;   // without the desktop's panels
    int32_t depth = 24;
    std::string name;
};

// Every monitor, the primary one first; empty while the toolkit is not running.
std::vector<MonitorInfo> EnumerateMonitors();
// The primary monitor (1024 x 768 at the origin while the toolkit is not running).
MonitorInfo PrimaryMonitor();

// A window's client area in screen coordinates, or, with `in_mdi_client`, in the coordinates of
// the MDI client that holds it (screen coordinates when none does). False for no window.
bool ClientRectOf(HWND window, bool in_mdi_client, Rect* out);

// The family of the desktop's interface font; with `japanese`, the family the font
// configuration offers for Japanese text (the interface family when it has none).
std::string DefaultGuiFontFamily(bool japanese);
// Whether the font database holds the family itself (a substitute does not count).
bool FontFamilyAvailable(const std::string& family);
// Every font family the system offers, in its order.
std::vector<std::string> FontFamilies();

// The desktop's colour for a system colour index (0-30, the classic numbering: 5 window,
// 8 window text, 15 button face, 16 button shadow, 17 grey text, ...), 0x00BBGGRR.
uint32_t SystemColour(int index);

} // namespace mizar::gui
