// Auto-scrolling during drags: the gate of its timing, the direction, and the loop.
#include "viewengine/auto_scroll.h"
#include "viewengine/editor_content.h"
#include "viewengine/scroll_areas.h"

namespace mizar::view {

// The direction alone decides the sign; a step of -5 in direction 2 still scrolls by +5.
bool SpecScrollByDrag(uint8_t* c, int direction, int32_t step) {
    if (!c || direction < 1 || direction > 4) return false;
    const int32_t magnitude = step < 0 ? -step : step;
    switch (direction) {
    case 1: return SpecScrollHorzTo(1, -magnitude, c);
    case 2: return SpecScrollHorzTo(1, magnitude, c);
    case 3: return SpecScrollVertTo(1, -magnitude, c);
    default: return SpecScrollVertTo(1, magnitude, c);
    }
}

int SpecAutoScroll(uint8_t* c, uint16_t flags, uint32_t now_ms, int32_t x, int32_t y, bool forced) {
    AutoScrollState& s = AutoScroll();
    if (!c) return 0;
    // A hold keeps a new scroll from starting, but one that already has a direction runs on.
    if (s.direction == 0 && s.hold) return 0;
    // Signed difference, so the gate survives the clock's wrap.
    if (int32_t(now_ms - s.next_time) < 0) return 0;
    const AreaRect body = SpecAreaBodyRect(c, 0, 0);
    // A side has room only while the position can still move that way, so at position 0 neither
    // left nor up is chosen.
    const uint32_t hpos = ContentU32(c, content::kHPosition), vpos = ContentU32(c, content::kVPosition);
    const AutoScrollRoom room{hpos > 0, hpos < ContentU32(c, content::kHRange), vpos > 0,
                              vpos < ContentU32(c, content::kVRange)};
    int32_t distance = 0;
    const int direction =
        AutoScrollDirection(x, y, body.x, body.y, body.x + body.w, body.y + body.h, room, flags, forced, &distance);
    if (direction == 0) {
        // Coming back inside ends the run of repeats, and the 32-pixel reach applies again.
        s.repeats = 0;
        return 0;
    }
    int32_t wait = 0;
    const int32_t step = AutoScrollStep(distance, &wait);
    // The next step is due a wait after this one, however often the caller polls meanwhile.
    s.next_time = now_ms + uint32_t(wait);
    ++s.repeats;
    SpecScrollByDrag(c, direction, step);
    return direction;
}

// Runs until `poll` answers false; `idle` may be missing, `poll` and `clock_ms` may not. The state
// is reset on both sides, so neither the time gate nor the repeats carry over from one drag to
// another.
void SpecTrackScroll(uint8_t* c, uint16_t flags, const TrackScrollSource& source) {
    if (!c || !source.poll || !source.clock_ms) return;
    ResetAutoScroll();
    int32_t x = 0, y = 0;
    while (source.poll(&x, &y)) {
        SpecAutoScroll(c, flags, source.clock_ms(), x, y, false);
        if (source.idle) source.idle();
    }
    ResetAutoScroll();
}

} // namespace mizar::view
