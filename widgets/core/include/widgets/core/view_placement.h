#pragma once
// The record every view is created from: identifier, rectangle (relative to the parent's
// content until the tree is laid out), size hints, sticky edges and initial states.
#include "graphics/values.h"

#include <cstddef>
#include <cstdint>

namespace mizar::widgets {

struct ViewPlacement {
    int32_t id = 0;
    graphics::FloatRect frame;
    graphics::FloatPoint scrollOffset;
    graphics::FloatPoint contentSize;
    graphics::FloatPoint sizeHintA, sizeHintB, sizeHintC;
    graphics::FloatPoint marginB, marginC;
    uint8_t stickyEdges[4] = {0, 0, 0, 0}; // left, top, right, bottom
    uint8_t initiallyShown = 0;
    uint8_t initiallyEnabled = 0;
};

// The frame is (x, y, x + w, y + h) with the sums taken in integers.
ViewPlacement& MakeViewPlacement(ViewPlacement& out, int32_t id, int32_t x, int32_t y, int32_t w, int32_t h,
                                 uint8_t shown, uint8_t enabled, uint8_t stickyLeft, uint8_t stickyTop,
                                 uint8_t stickyRight, uint8_t stickyBottom);

// Memory for a panel object; the byte count of all of them is kept. Null when the allocation fails.
void* WidgetAlloc(size_t size);
void WidgetFree(void* memory, size_t size);
uint64_t WidgetBytesAllocated();

} // namespace mizar::widgets
