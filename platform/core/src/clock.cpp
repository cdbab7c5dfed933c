/*
 * Reads time from the monotonic clock, so setting the wall clock does not disturb intervals.
 */
#include "platform/core/clock.h"

#include <cerrno>
#include <ctime>

namespace mizar::platform {

uint64_t MicrosecondsNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

int64_t PerformanceCounter() { return int64_t(MicrosecondsNow()); }

// Wraps to 0 after 2^32 ms, about 49.7 days; unsigned differences survive one wrap.
uint32_t TickCount() { return uint32_t(MicrosecondsNow() / 1000u); }

void SleepMicroseconds(uint64_t us) {
    timespec ts{time_t(us / 1000000u), long(us % 1000000u) * 1000};
    // nanosleep stores the remaining time in ts, so a signal does not restart the full sleep.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void SleepMilliseconds(uint32_t ms) { SleepMicroseconds(uint64_t(ms) * 1000u); }

} // namespace mizar::platform
