#pragma once
// Song positions and pixels in the plain editor windows (arrange, matrix, hyper and event
// editors): a constant number of ticks per pixel chosen by the window's horizontal zoom index.
// Positions are sequence-relative song positions (ticks x 256, bar 1 at 0x960000). GUI thread.
#include <cstddef>
#include <cstdint>

namespace mizar::score {

constexpr int32_t kBar1Position = 0x960000;
constexpr int32_t kMinClock = 0xF0000;
constexpr int32_t kNoClock = 0x7F000000;
constexpr int32_t kLeftLimitX = -20000, kRightLimitX = 10000;
constexpr int kHorizontalZoomSteps = 22;

// Where a window's content record keeps what the conversion reads (byte offsets).
namespace xmap {
constexpr size_t kScroll = 26;          // u32, pixels
constexpr size_t kColumnWidth = 76;     // i16, the left column
constexpr size_t kLeftInset = 88;       // i16
constexpr size_t kHorizontalZoom = 128; // u8 zoom index
} // namespace xmap

struct PositionMapGlobals {
    int32_t x_offset = 0;         // the drawing offset of the page view; 0 elsewhere
    int32_t last_unclamped_x = 0; // what the last position-to-x computed before its clamp
    // The x of the current input event in the window (the shell installs it); none: 0.
    int32_t (*mouse_x)() = nullptr;
    bool toolbox_shown = true;
    void (*toolbox_changed)() = nullptr; // redraws the window after a toggle
};
PositionMapGlobals& PositionMap();
void ResetPositionMap();

// 1 .. 1920 ticks per pixel; indices above 21 count as 21.
int32_t TicksPerPixel(int zoom_index);
int32_t TicksPerPixelOf(const uint8_t* content);

int32_t EditorClockToX(const uint8_t* content, int32_t position);
int32_t EditorXToClock(const uint8_t* content, int32_t x);
int32_t EditorLeftEdgeClock(const uint8_t* content);
// The "  Toolbox" view entry: 0x200 asks whether it is shown; otherwise it toggles.
int32_t ToggleToolbox(uint16_t argument);

} // namespace mizar::score
