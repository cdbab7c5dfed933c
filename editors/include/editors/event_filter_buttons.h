#pragma once
// The event filter buttons of the settings windows: seven 28-pixel toggle icons side by side,
// each one bit mask of a filter byte (a set bit filters that kind of event out). GUI thread.
#include <cstdint>

namespace mizar::editors {

constexpr int kEventFilterButtons = 7;
constexpr int32_t kEventFilterButtonSize = 28;
// Notes, program changes, pitch bend, controllers, channel pressure, poly pressure, SysEx.
constexpr uint8_t kEventFilterMasks[kEventFilterButtons] = {0x03, 0x10, 0x40, 0x08, 0x20, 0x04, 0x80};

// One icon at (x, y); a filtered kind is drawn inverted.
void DrawEventFilterIcon(int32_t x, int32_t y, int index, bool filtered);
// The seven icons on `filter` from (x, y); answers the x after the last.
int32_t EventFilterButtons(int32_t x, int32_t y, const uint8_t* filter);
// The button under x (relative to the first icon's left edge), or -1.
int EventFilterButtonAt(int32_t x);

} // namespace mizar::editors
