/*
 * Steers a rate towards a target using the gap between two readings. Each update feeds the gap
 * into a running average whose length adapts to how large and how one-sided the gaps are. A share
 * of that average is added to the nominal or MTC-scaled target, and the current rate moves there
 * within its limits.
 */
#include "audio/engine/sample_rate_follower.h"

#include <algorithm>
#include <cstdlib>

namespace mizar::audio {

void SampleRateFollowerInit(SampleRateFollower* f, int32_t nominal) {
    if (f == nullptr) return;
    f->nominal = f->target = f->current = nominal;
    f->maximum = kFollowerMaximum;
    f->minimum = kFollowerMinimum;
    f->length = 1;
    f->divider = 3;
}

int32_t SampleRateFollowerUpdate(int32_t first, int32_t second, SampleRateFollower* f,
                                 const MtcRatePair* mtc) {
    if (f == nullptr) return 0;
    const int32_t d = int32_t(std::clamp<int64_t>(int64_t(second) - first, -100, 100));
    // A change of sign first drops the run to 0, and only the next update counts the other way. A
    // gap of 0 counts as positive.
    if (d < 0)
        f->direction = f->direction > 0 ? 0 : f->direction - 1;
    else
        f->direction = f->direction < 0 ? 0 : f->direction + 1;
    // The counter saturates instead of wrapping after billions of updates of one sign.
    f->direction = std::clamp(f->direction, -0x7FFFFFF, 0x7FFFFFF);
    f->divider = 4;
    const int32_t m = std::abs(d);
    int32_t len = f->length;
    if (m < 50) {
        if (len < 40) len += 2;
    } else if (m < 80) {
        if (len < 10) len += 2;
    } else if (f->direction >= -5 && f->direction <= 5) {
        if (len < 40) len += 2;
    } else {
        // Large deviations of one sign: average over fewer readings so the rate reacts sooner.
        if (len > 30) len -= 10;
        len = std::max(len - 2, 6);
    }
    // A follower whose length was never set (zero-filled) still averages over one reading.
    f->length = len = std::clamp(len, 1, 41);
    // With len 10, an average of 20 and a gap of 60 this gives (9 * 20 + 60) / 10 = 24, and the
    // correction becomes 6.
    f->smoothed = int32_t((int64_t(len - 1) * f->smoothed + d) / len);
    f->correction = f->smoothed / f->divider;
    if (mtc == nullptr)
        f->target = f->nominal;
    else if (mtc->nominal == 0)
        f->target = kFollowerNoTarget;
    else
        f->target = int32_t(
            std::clamp<int64_t>(int64_t(f->nominal) * mtc->current / mtc->nominal, INT32_MIN, INT32_MAX));
    int64_t next = int64_t(f->target) + f->correction;
    const int64_t delta = next - f->current;
    // Near the goal the rate creeps: from 48000, a goal 40 higher is cut to 8, and a quarter of
    // that gives 48002. A difference of 100 or more is taken in one update.
    if (delta > -100 && delta < 100) {
        next = int64_t(f->current) + std::clamp<int64_t>(delta, -8, 8);
        next = (3 * int64_t(f->current) + next) / 4;
    }
    next = std::min<int64_t>(next, f->maximum);
    next = std::max<int64_t>(next, f->minimum);
    f->current = int32_t(next);
    return f->current;
}

} // namespace mizar::audio
