#pragma once
// Clocks from CLOCK_MONOTONIC: a microsecond performance counter and a 32-bit millisecond tick
// count that wraps like the system tick count; elapsed tests on it are wrap-safe.
#include <cstdint>

namespace mizar::platform {

// Microseconds since an arbitrary fixed point; never goes back.
uint64_t MicrosecondsNow();
// The performance counter and its frequency (counts per second: 1,000,000).
int64_t PerformanceCounter();
constexpr int64_t kPerformanceFrequency = 1000000;
// Milliseconds since an arbitrary fixed point, as a 32-bit count that wraps after 49.7 days.
uint32_t TickCount();
// Milliseconds from `since` to `now`, correct across one wrap of the 32-bit count.
constexpr uint32_t TicksSince(uint32_t since, uint32_t now) { return now - since; }
// True when at least `ms` milliseconds lie between `since` and `now`.
constexpr bool TicksElapsed(uint32_t since, uint32_t now, uint32_t ms) { return TicksSince(since, now) >= ms; }

void SleepMilliseconds(uint32_t ms);
void SleepMicroseconds(uint64_t us);

} // namespace mizar::platform
