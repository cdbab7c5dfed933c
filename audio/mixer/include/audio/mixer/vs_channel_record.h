#pragma once
// The VS recorder family's channel records set from values the recorder reports. GUI thread.
#include <cstdint>

namespace mizar::audio {

// Sets a field of the recorder family's channel record of (kind 0..15, index) by a
// controller-style number (7 level, 10 pan, 16-18, 20-22 and 48-50 the EQ bands' frequency, Q
// and gain, 28-31 the send levels) and commits it with its change flags. A value for a mono
// channel with an even index also goes to the stereo channel of half that index, with its pan
// centred. Answers the change flags raised (0: nothing set).
uint32_t ChannelRecordSetByController(int kind, int index, int controller, int value);

} // namespace mizar::audio
