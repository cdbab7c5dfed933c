#pragma once
// The little state the panel toolkit shares process-wide: one panel operation runs at a time, so
// controls keep the last pointer event, the last press and a few scratch items here. Tests reset it.
#include "graphics/values.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mizar::widgets {

struct ControlSharedState {
    graphics::FloatPoint lastPoint; // in the local coordinates of the control that handled it
    uint32_t lastModifiers = 0;     // Shift 1, Ctrl 2, Alt 4
    int32_t lastPressedPart = 0;    // '+' and '-' step the value id of the last press
    int32_t lastPressedId = 0;
    uint8_t pressActive = 0; // hover reports wait while a press is tracked
    std::vector<int32_t> cursorIds;
    size_t cursor = 0;
    std::string fullText; // valid until the next value text is asked for
};

struct ToolkitState {
    ControlSharedState control;
};

ToolkitState& WidgetsState();
void WidgetsStateReset();

} // namespace mizar::widgets
