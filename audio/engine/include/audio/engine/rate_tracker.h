#pragma once
// The rate tracker a family that follows an external clock runs: each step compares the
// family's position with the position the song expects and answers the rate to set, a
// proportional and integral correction of the target rate within the tracker's limits. Words of
// the 40-byte record: 0 last rate, 1 target, 2 rate in effect, 3 and 4 upper and lower limit,
// 5 steps between changes, 6 steps left, 7 summed difference, 8 last difference, 9 the last
// high-resolution count. Any thread that owns the tracker; no allocation.
#include <cstdint>

#include "audio/engine/driver_slots.h"

namespace mizar::audio {

void RateTrackerInit(RateTracker* tracker, int32_t rate);
// Positions in samples; a high-resolution count of 0 is none. The difference counts at most
// +-100 samples per step, so one bad reading cannot swing the rate.
int32_t RateTrackerEstimate(int32_t measured, int32_t expected, RateTracker* tracker, uint32_t counter = 0);

} // namespace mizar::audio
