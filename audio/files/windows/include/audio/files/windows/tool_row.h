#pragma once
// The row of tool buttons the audio window and the sample editor show in their headers. The
// buttons and the tool lists belong to the editors' tool boxes, which install these routines.
#include <cstdint>

namespace mizar::audio::files {

struct WindowToolRow {
    // Draws the content's tools left to right from (x, y), as many as fit in width.
    void (*draw)(const uint8_t* content, int32_t x, int32_t y, int32_t width) = nullptr;
    // The tool of the button under (px, py) of a row drawn at (x, y, width), or -1.
    int (*tool_at)(const uint8_t* content, int32_t x, int32_t y, int32_t width, int32_t px,
                   int32_t py) = nullptr;
    // Makes a tool the content's current one (redrawing its window); false when it is not offered.
    bool (*choose)(uint8_t* content, uint8_t tool) = nullptr;
};
WindowToolRow& ToolRowOfWindows();

// The width a row of n tools takes.
constexpr int32_t ToolRowWidth(int n) {
    return n * 16;
}

} // namespace mizar::audio::files
