/*
 * Stamps the shared timing record for a mouse press, sets the update deadline 30 ticks later, runs
 * one update cycle, then sets no_reuse if the button is already up.
 */
#include "viewengine/mouse_tracking.h"

#include "app/mouse_input.h"
#include "platform/core/clock.h"
#include "viewengine/hit_test.h"
#include "viewengine/messages.h"

namespace mizar::view {

MouseTiming& MouseTimes() {
    static MouseTiming t;
    return t;
}

void SpecBeginMouseTracking() {
    MouseTiming& t = MouseTimes();
    t.click_time = platform::TickCount();
    t.update_deadline = t.click_time + 30;
    RunUpdateCycle();
    if (!app::StillDown()) Hits().no_reuse = true;
}

} // namespace mizar::view
