#pragma once
// The reference-picture step every instrument panel test shares: the panel window repainted and
// grabbed, written beside the test binary as <name>_grab.png, and compared pixel by pixel with
// <reference folder>/<name>.png; under a virtual X server (MIZAR_SCREEN_CHECK set) the screen must
// show the same pixels where the window is.
#include "platform/gui/window.h"

#include <string>

class QImage;

namespace mizar::plugins::test {

// The test binary's output folder (made when missing), ending in '/'.
std::string PanelOutputDir();
// Grabs and compares as above (failures are test failures); answers the grab, which the caller
// frees with gui::DeleteBitmap, or null when the window could not be grabbed.
gui::BitmapObject* GrabPanelAndCompare(gui::HWND window, const std::string& referenceDir,
                                       const std::string& name);
// The same, the grab freed.
void ExpectPanelReference(gui::HWND window, const std::string& referenceDir, const std::string& name);
// The screen check alone (nothing without MIZAR_SCREEN_CHECK).
void ExpectScreenShows(gui::HWND window, const QImage& reference, const std::string& name);

// Scripted mouse input on a panel window, delivered as the program's loop would.
enum class PanelMouse { Down, Move, Up };
void PanelSendMouse(gui::HWND window, PanelMouse what, int x, int y);
void PanelClick(gui::HWND window, int x, int y);
// Press, two moves (half way, then the end) and release.
void PanelDrag(gui::HWND window, int x0, int y0, int x1, int y1);

} // namespace mizar::plugins::test
