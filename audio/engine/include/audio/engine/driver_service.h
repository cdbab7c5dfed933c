#pragma once
// The periodic service of the active drivers from the program's idle task: each driver's slot 6
// (Idle) at most every 30 ms, its nonzero answers reported as driver errors. GUI thread.
#include <cstdint>

namespace mizar::audio {

constexpr uint32_t kDriverServiceIntervalMs = 30;

// Runs the service when 30 ms have passed since the last run (by `now`, a millisecond tick
// count). Answers the number of errors reported, or -1 when it was not yet time.
int AudioDriversService(uint32_t now);
// Forgets the last run, so the next call runs at once.
void AudioDriversServiceReset();

} // namespace mizar::audio
