#pragma once
// The help tag: a small frameless window near the mouse that shows what a drag does and where it
// lands ("Move Objects" over "Start" and "Length" with their values). It lives as long as the
// program; message 1033 (wParam 1 or 0) shows or hides it. Drags begin it, update its text on
// each step and end it. The cursor zones choose the mouse cursor over an editor while no button
// is down. GUI thread only.
#include "platform/gui/window.h"

#include <cstdint>
#include <string>

namespace mizar::editors {

constexpr uint32_t kHelpTagShowMessage = 1033; // WM_USER + 9

struct HelpTagState {
    bool shown = false;
    int format = 0;   // the position format the drag chose (1025, 1026, 1027)
    std::string text; // the operation and the value as last drawn, one line each
    gui::HWND window = nullptr;
    int32_t width = 0, height = 0; // of the window's client area
    int32_t text_x = 0, text_y = 3;
};
HelpTagState& HelpTag();

void BeginHelpTagDrawing(int format);
// Shows `operation` over `value` at (x, y) in screen coordinates (the box sits below the right of
// the point); the same text again changes nothing.
void DrawHelpTagText(const std::string& operation, const std::string& value, int32_t x, int32_t y);
void EndHelpTagDrawing();

// The object tag of moves and resizes: "Start" with the start in the short position format and
// "Length" with the signed length (position units).
std::string ObjectTagText(int32_t start, int32_t length);

// The cursor zones: 0 none, 7 the content's lower right corner, 18 an arrange row's left part
// (the open hand), 19 its zoom handle (the pointing finger). (x, y) in window coordinates.
constexpr int kZoneCorner = 7, kZoneTrackHand = 18, kZoneZoomHandle = 19;
int CursorZoneAt(uint8_t* content, int32_t x, int32_t y);
// The idle pass: with no button down and no tracking, over the current window's client area,
// sets the cursor of the zone under the mouse. Answers 1 when a zone was chosen.
int UpdateHelpTagAtMouse(uint8_t* content);
// The zone the last pass chose (-1: none).
int CurrentCursorZone();

} // namespace mizar::editors
