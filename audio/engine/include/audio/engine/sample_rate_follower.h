#pragma once
// The sample-rate follower: a small control loop that steers a driver's sample rate so that
// audio time keeps pace with the song's time. The engine feeds it two time readings (ms) at a
// time and applies the rate it answers. One zero-filled follower per driver slot (40 bytes, ten
// i32 fields in this order). Any thread that owns the follower; no allocation.
#include <cstdint>

namespace mizar::audio {

struct SampleRateFollower {
    int32_t nominal = 0;    // the nominal sample rate (Hz)
    int32_t target = 0;     // the nominal rate, or the nominal rate scaled by the MTC rate pair
    int32_t current = 0;    // the rate answered, steered toward target + correction
    int32_t maximum = 0;    // 65,000 once initialised
    int32_t minimum = 0;    // 35,000 once initialised
    int32_t correction = 0; // smoothed / divider
    int32_t smoothed = 0;   // the smoothed deviation (ms)
    int32_t divider = 0;    // 4 after every update (3 after initialisation)
    int32_t length = 0;     // the averaging length, 1 to 41
    int32_t direction = 0;  // run counter: > 0 while deviations are not negative, < 0 while negative
};
static_assert(sizeof(SampleRateFollower) == 40);

// The engine's measured and nominal MIDI time code frame rates, frames per second x 10,000.
struct MtcRatePair {
    int32_t current = 0;
    int32_t nominal = 0;
};

constexpr int32_t kFollowerMaximum = 65000, kFollowerMinimum = 35000;
constexpr int32_t kFollowerNoTarget = 0x7FFF0000;

// Sets nominal, target and current to the rate, the limits, length 1 and divider 3; the other
// fields keep what they hold. A null follower is ignored.
void SampleRateFollowerInit(SampleRateFollower* follower, int32_t nominal);
// The deviation is second - first (ms, counted within +-100). With the MTC pair the target
// follows the time code's measured rate. Answers the new current rate; 0 for a null follower.
int32_t SampleRateFollowerUpdate(int32_t first, int32_t second, SampleRateFollower* follower,
                                 const MtcRatePair* mtc);

} // namespace mizar::audio
