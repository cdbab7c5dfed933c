#pragma once
// Word layout of RFXfiltStruct and the look-ups into its tables.
#include "rfx/words.h"

#include <algorithm>

namespace mizar::plugins::rfx_detail::filt {

constexpr int32_t kFlag = 0;
constexpr int32_t kPresets = 2; // 8 records of (b0, a1, a2, 0, -1)
constexpr int32_t kPresetWords = 5;
constexpr int32_t kPresetCount = 8;
constexpr int32_t kPeakSpan = 602; // 600 used
constexpr int32_t kPeakUsed = 600;
constexpr int32_t kSweepSpan = 1002; // 1000 used
constexpr int32_t kSweepUsed = 1000;
constexpr int32_t kShelfGSpan = 102;
constexpr int32_t kShelfDSpan = 100;
constexpr int32_t kShelfUsed = 100;

constexpr int32_t kPeakB0 = kPresets + kPresetCount * kPresetWords;
constexpr int32_t kPeakA1 = kPeakB0 + kPeakSpan;
constexpr int32_t kPeakA2 = kPeakA1 + kPeakSpan;
constexpr int32_t kSweepB0 = kPeakA2 + kPeakSpan;
constexpr int32_t kSweepA1 = kSweepB0 + kSweepSpan;
constexpr int32_t kSweepA2 = kSweepA1 + kSweepSpan;
constexpr int32_t kShelfG = kSweepA2 + kSweepSpan;
constexpr int32_t kShelfD = kShelfG + kShelfGSpan;
constexpr int32_t kB0 = kShelfD + kShelfDSpan + 1; // after one spare word
constexpr int32_t kA1 = kB0 + 1;
constexpr int32_t kA2 = kB0 + 2;
constexpr int32_t kY1 = kB0 + 3;
constexpr int32_t kY2 = kB0 + 4;
constexpr int32_t kSmoothFreq = kB0 + 5;
constexpr int32_t kSmoothGain = kB0 + 6;
constexpr int32_t kGain = kB0 + 7;
constexpr int32_t kGainSpare = kB0 + 8;
constexpr int32_t kS1 = kB0 + 9; // s1..s4 follow
constexpr int32_t kTrailingSpare = kS1 + 4;
constexpr int32_t kTrailingSpareCount = 7;
constexpr int32_t kWords = kTrailingSpare + kTrailingSpareCount;
static_assert(kWords * 4 == kRFXfiltStructBytes);

// Added to every recursion input so that silence never decays into denormal numbers.
constexpr double kRecursionOffset = 1.0 / 64.0;

// One coefficient set of a two-pole resonator plus the output gain factor.
struct Resonator {
    float b0, a1, a2, g;
};

// Index -1 is a valid look-up: it reads the word just before each table (see the record layout), which
// the tables' neighbours leave at b0 = -1, a1 = a2 = 0 for the peak tables and 0 elsewhere. Indices
// beyond the table are limited to its last entry, so a record left by another routine stays inside.
inline int32_t TableIndex(double position, int32_t used) noexcept {
    if (!(position >= 0.0)) return -1; // also NaN, before any conversion to an integer
    if (position >= used) return used - 1;
    return int32_t(position) - 1;
}

inline float GainFactor(float smoothedGain) noexcept {
    return smoothedGain > 0.0f ? float(smoothedGain / 6.0) : float(smoothedGain / 18.0);
}

inline Resonator Lookup(const uint32_t* w, int32_t b0, int32_t a1, int32_t a2, int32_t i, float sg) noexcept {
    return {LoadF(w, b0 + i), LoadF(w, a1 + i), LoadF(w, a2 + i), GainFactor(sg)};
}
inline Resonator PeakAt(const uint32_t* w, float sf, float sg) noexcept {
    return Lookup(w, kPeakB0, kPeakA1, kPeakA2, TableIndex(10.0 * sf, kPeakUsed), sg);
}
inline Resonator SweepAt(const uint32_t* w, float sf, float sg) noexcept {
    return Lookup(w, kSweepB0, kSweepA1, kSweepA2, TableIndex(0.1 * sf, kSweepUsed), sg);
}

// The moving target of the peak, sweep (k = 100) and pole filters (k = 1000).
inline float Glide(float smoothed, float target, double k) noexcept {
    return float((target + k * smoothed) / (k + 1.0));
}

} // namespace mizar::plugins::rfx_detail::filt

namespace mizar::plugins::rfx_detail {
// The pole filters with conversions only (no integer rounding), beside which the vector form is tested.
void PoleFilterScalar(int32_t poles, bool highPass, float freq, const float* in, float* out, int32_t n,
                      RFXfiltStruct* r) noexcept;

// Groups of four samples the fused-recursion form kept and ran again with conversions, on the
// calling thread since it started (none where the machine lacks fused multiply-adds).
struct FusedStretchCounts {
    uint64_t kept = 0, redone = 0;
};
FusedStretchCounts FusedStretchGroups() noexcept;
} // namespace mizar::plugins::rfx_detail
