/*
 * Turns OMF edit units into song samples, and a dissolve between launches into trimmed regions
 * with a fade-out, in two functions that share no state.
 */
#include <algorithm>

#include "interchange/interchange.h"

namespace mizar::interchange {

namespace {
constexpr int64_t kOutOfRange = 0x7fff0000;
constexpr int32_t kFadeKindDissolve = 4;
} // namespace

// The edit rate is num/den units per second: 10 units at 30000/1001 and 48000 Hz give 10 * 1001 *
// 48000 / 30000 = 16016 samples.
int64_t OmfEditUnitsToSamples(int64_t value, int32_t num, int32_t den, int32_t rate) {
    if (num == 0) return kOutOfRange;
    // 128 bits, so a long clip at a fine edit rate neither overflows nor loses its rounding.
    const __int128 samples = __int128(value) * den * rate / num;
    // A result too far below zero also gives the positive kOutOfRange, as a zero num does.
    if (samples > kOutOfRange || samples < -kOutOfRange) return kOutOfRange;
    return int64_t(samples);
}

void OmfImportDissolve(std::vector<DissolveLaunch>& launches, int64_t boundary, int64_t length,
                       int32_t song_rate) {
    if (length <= 0 || song_rate <= 0) return;
    const int64_t shift = length >> 1;
    const int64_t fade = std::min<int64_t>(length * 1000 / song_rate, INT32_MAX);
    for (size_t i = 1; i < launches.size(); ++i) {
        DissolveLaunch& launch = launches[i];
        if (launch.position < boundary) continue;
        DissolveLaunch& previous = launches[i - 1];
        previous.region_length = std::max<int64_t>(0, previous.region_length - shift);
        previous.fade_out_kind = kFadeKindDissolve;
        previous.fade_out_ms = int32_t(fade);
        // Length, source start and position change by the same shift, so the region still ends
        // where it did and its audio keeps its place in time.
        launch.region_length = std::max<int64_t>(0, launch.region_length - shift);
        launch.region_start += shift;
        launch.position += shift;
    }
}

} // namespace mizar::interchange
