#pragma once
// The help tag: a small floating box near the mouse that shows what a drag does and where it
// lands ("Move Objects" and a position). Drags begin it, update its text on each step and end it.
// GUI thread only.
#include "platform/gui/window.h"

#include <cstdint>
#include <string>

namespace mizar::editors {

struct HelpTagState {
    bool shown = false;
    int format = 0;   // the position format the drag chose (1025, 1026, 1027)
    std::string text; // the operation and the value as last drawn, one line each
    gui::HWND window = nullptr;
};
HelpTagState& HelpTag();

void BeginHelpTagDrawing(int format);
// Shows `operation` over `value` at (x, y) in screen coordinates (the box sits below the right of
// the point); the same text again changes nothing.
void DrawHelpTagText(const std::string& operation, const std::string& value, int32_t x, int32_t y);
void EndHelpTagDrawing();

} // namespace mizar::editors
