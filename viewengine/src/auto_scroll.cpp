/*
 * Turns a pointer position outside a rectangle into a scroll direction and a signed distance, and
 * a distance into a signed step and a waiting time. The direction test reads the shared repeat
 * count and leaves its result in the shared state.
 */
#include "viewengine/auto_scroll.h"

#include <cstdlib>

namespace mizar::view {

AutoScrollState& AutoScroll() {
    static AutoScrollState s;
    return s;
}

void ResetAutoScroll() {
    AutoScroll() = AutoScrollState{};
}

int32_t AutoScrollStep(int32_t distance, int32_t* wait_ms) {
    const int32_t sign = distance < 0 ? -1 : 1;
    // Widened first, so the lowest 32-bit value has an absolute value too.
    int64_t d = std::llabs(int64_t(distance));
    if (d < 1) d = 1;
    int64_t step, wait;
    // Close to the edge only the wait shrinks: distances 1, 2, 3 and 4 give 480, 120, 80 and 40
    // ms.
    if (d <= 4) {
        step = 1;
        wait = 480 / ((d / 2 + 1) * d);
    } else {
        const int64_t e = d - 4;
        // Distance 14 gives e = 10 and a step of 21; both branches meet at 31, and 150 is reached
        // at distance 139.
        step = e < 16 ? (e / 8 + 1) * e + 1 : e + 15;
        if (step > 150) step = 150;
        wait = 40;
    }
    if (wait_ms) *wait_ms = int32_t(wait);
    return int32_t(step) * sign;
}

int AutoScrollDirection(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        const AutoScrollRoom& room, uint16_t flags, bool forced, int32_t* distance) {
    constexpr int32_t kReach = 32;
    // Beyond 32 pixels nothing scrolls until 16 repeats have run or the caller forces it.
    const bool near = forced || AutoScroll().repeats >= 16;
    auto within = [&](int32_t over) { return near || over <= kReach; };
    int direction = 0;
    int32_t over = 0;
    if (!(flags & 0x100)) {
        if (x < left && room.left && within(left - x))
            direction = 1, over = x - left;
        else if (x >= right && room.right && within(x - right + 1))
            direction = 2, over = x - right + 1;
    }
    // The vertical edges count only when no horizontal direction was found, so a corner scrolls
    // sideways first.
    if (!direction && !(flags & 0x200)) {
        if (y < top && room.up && within(top - y))
            direction = 3, over = y - top;
        else if (y >= bottom && room.down && within(y - bottom + 1))
            direction = 4, over = y - bottom + 1;
    }
    AutoScroll().direction = direction;
    if (distance) *distance = over;
    return direction;
}

} // namespace mizar::view
