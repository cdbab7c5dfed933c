#pragma once
// Scrolling an area while the mouse is dragged beyond its edge: the farther beyond, the larger
// and more frequent the steps. GUI thread only.
#include <cstdint>

namespace mizar::view {

struct AutoScrollState {
    int direction = 0;      // 0 stay, 1 left, 2 right, 3 up, 4 down
    uint32_t next_time = 0; // no step before this tick
    bool hold = false;      // a resting mouse does not scroll
    int repeats = 0;        // steps since the mouse crossed the edge
};
AutoScrollState& AutoScroll();
void ResetAutoScroll();

// The step for a signed distance beyond the edge (its sign), and the wait before the next.
int32_t AutoScrollStep(int32_t distance, int32_t* wait_ms);

// Which way a mouse at (x, y) outside the rectangle scrolls, given whether each way can still
// move; flags 0x100 stop horizontal, 0x200 vertical scrolling. Unless forced, a mouse more than
// 32 pixels outside the window does not scroll. `distance` receives the signed overshoot.
struct AutoScrollRoom {
    bool left, right, up, down;
};
int AutoScrollDirection(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        const AutoScrollRoom& room, uint16_t flags, bool forced, int32_t* distance);

} // namespace mizar::view
