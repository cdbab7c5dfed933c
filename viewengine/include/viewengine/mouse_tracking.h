#pragma once
// The start of the mouse-over update of an editor window, run by its idle handler.
#include <cstdint>

namespace mizar::view {

struct MouseTiming {
    uint32_t click_time = 0;
    uint32_t update_deadline = 0;
};
MouseTiming& MouseTimes();

// Notes the time, arms the 30 ms update deadline and runs one update cycle; with the button
// already up the hit test may not reuse its last answer.
void SpecBeginMouseTracking();

} // namespace mizar::view
