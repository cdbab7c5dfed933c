/*
 * Steers a rate from the gap between measured and expected positions, using the latest gap plus a
 * running sum of them. Every call adds to the sum, but after the first call the rate moves only on
 * every third.
 */
#include "audio/engine/rate_tracker.h"

#include <algorithm>

namespace mizar::audio {

void RateTrackerInit(RateTracker* t, int32_t rate) {
    if (t == nullptr) return;
    *t = RateTracker{};
    t->words[0] = t->words[1] = t->words[2] = rate;
    t->words[3] = 65000;
    t->words[4] = 35000;
    t->words[5] = 3;
    t->words[6] = 1;
}

int32_t RateTrackerEstimate(int32_t measured, int32_t expected, RateTracker* t, uint32_t counter) {
    if (t == nullptr) return 0;
    int32_t* w = t->words;
    const int32_t diff = int32_t(std::clamp<int64_t>(int64_t(measured) - expected, -100, 100));
    w[7] = std::clamp(w[7] + diff, -100000, 100000);
    w[8] = diff;
    if (counter != 0) w[9] = int32_t(counter);
    if (--w[6] > 0) return w[2];
    w[6] = std::max(w[5], 1);
    // Audio ahead of the song: the device runs fast, so it is asked for less.
    const int64_t rate = int64_t(w[1]) - diff / 2 - w[7] / 32;
    w[0] = w[2];
    w[2] = int32_t(std::clamp<int64_t>(rate, w[4], w[3]));
    return w[2];
}

} // namespace mizar::audio
