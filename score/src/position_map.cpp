/*
 * Converts song clocks to window x coordinates and back for a score view, and keeps the toolbox
 * switch in the same shared state. Both directions use the same left_shift and zoom table, so a
 * change to either must suit both.
 */
#include "score/position_map.h"

#include "platform/core/byteorder.h"

#include <algorithm>

namespace mizar::score {

namespace {
constexpr int32_t kTicksPerPixel[kHorizontalZoomSteps] = {
    1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 60, 80, 120, 160, 240, 320, 480, 640, 960, 1280, 1920};
constexpr int32_t kBar1Ticks = 0x9600;
constexpr int32_t kLastTicks = 0x7E6A00;
constexpr int32_t kWindowSlack = 10;
constexpr uint16_t kAskChecked = 0x200;

// What lies left of the content-relative pixel 0 in window coordinates.
int64_t left_shift(const uint8_t* c) {
    // Widened to 64 bits so that the sum below cannot overflow.
    const int64_t scroll = int32_t(platform::le32(c + xmap::kScroll));
    const int32_t inset = int16_t(platform::le16(c + xmap::kLeftInset));
    const int32_t column = int16_t(platform::le16(c + xmap::kColumnWidth));
    return inset + column - scroll + PositionMap().x_offset + kWindowSlack;
}
} // namespace

PositionMapGlobals& PositionMap() {
    static PositionMapGlobals g;
    return g;
}
void ResetPositionMap() {
    PositionMap() = PositionMapGlobals{};
}

int32_t TicksPerPixel(int zoom_index) {
    // An index outside the table takes the nearest end.
    return kTicksPerPixel[std::clamp(zoom_index, 0, kHorizontalZoomSteps - 1)];
}
int32_t TicksPerPixelOf(const uint8_t* content) {
    // Without content, zoom step 0 applies: one tick per pixel.
    return TicksPerPixel(content ? content[xmap::kHorizontalZoom] : 0);
}

int32_t EditorClockToX(const uint8_t* content, int32_t position) {
    if (!content) return 0;
    // A clock holds ticks above its low 8 bits. At 4 ticks per pixel, 1024 ticks past bar 1 lie
    // 256 pixels to the right.
    const int64_t pixel = ((int64_t(position) - kBar1Position) >> 8) / TicksPerPixelOf(content);
    const int64_t x = pixel + left_shift(content);
    // Kept because the returned value no longer tells how far outside the limits the position
    // lies.
    PositionMap().last_unclamped_x = int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
    return int32_t(std::clamp<int64_t>(x, kLeftLimitX, kRightLimitX));
}

int32_t EditorXToClock(const uint8_t* content, int32_t x) {
    if (!content) return kMinClock;
    // Only the low 16 bits of x count, as a signed number: 0xFFFF is -1.
    const int64_t rel = int64_t(int16_t(x)) - left_shift(content);
    const int64_t v = rel * TicksPerPixelOf(content);
    // Past the last tick there is no clock, whereas a place too far left is raised to kMinClock.
    if (v > kLastTicks) return kNoClock;
    const int64_t clock = (v + kBar1Ticks) * 256;
    return int32_t(std::max<int64_t>(clock, kMinClock));
}

int32_t EditorLeftEdgeClock(const uint8_t* content) {
    const int32_t x = PositionMap().mouse_x ? PositionMap().mouse_x() : 0;
    return EditorXToClock(content, x);
}

int32_t ToggleToolbox(uint16_t argument) {
    PositionMapGlobals& g = PositionMap();
    // With this bit set the call only reports the state; otherwise it flips it and returns 1.
    if (argument & kAskChecked) return g.toolbox_shown ? 1 : 0;
    g.toolbox_shown = !g.toolbox_shown;
    if (g.toolbox_changed) g.toolbox_changed();
    return 1;
}

} // namespace mizar::score
