#pragma once
// The engine's sample-rate conversion filter: a Kaiser-windowed sinc in polyphase rows, its cutoff
// below the lower of the two rates' Nyquist frequencies, so a file going down in rate is low-passed
// before it is resampled (no aliasing) and one going up leaves no images. Output positions are
// source frame `index` plus `rem` / `to`; an output reads the source frames index - half + 1 to
// index + half. Rows are exact for every phase a pair of rates can reach when there are few of
// them (to / gcd at most kRateFilterExactRows), else interpolated between 2,048 rows.
#include <cstdint>
#include <vector>

namespace mizar::audio {

constexpr int32_t kRateFilterZeroCrossings = 16; // per side, at the lower rate
constexpr int32_t kRateFilterExactRows = 2048;
constexpr int32_t kRateFilterMaxPairs = 32;
constexpr int32_t kRateFilterMaxTaps = 512; // rates more than 16 times apart get no filter

struct RateFilter {
    int32_t from = 0, to = 0;
    int32_t half = 0;  // taps on each side of the position
    int32_t taps = 0;  // 2 x half, the length of a row
    int32_t rows = 0;  // phases
    int64_t unit = 1;  // exact rows: `rem` / unit is the row; else rem x rows / to
    bool exact = true; // interpolated rows keep one row more (the phase 1.0)
    std::vector<float> weights;

    const float* row(int32_t r) const { return weights.data() + size_t(r) * size_t(taps); }
};

// The filter of a pair of rates (1 to 768,000 Hz, not equal, at most 16 times apart): built on the
// first call (it takes a lock and allocates), kept for the rest of the run. Null for rates out of
// range or when the table of pairs is full.
const RateFilter* RateFilterFor(int32_t from, int32_t to);
// The filter if built already: never locks or allocates (the real-time side asks with this).
const RateFilter* RateFilterFind(int32_t from, int32_t to);

// One output from interleaved frames (`channels` floats each): `at` points at the channel's sample
// in the frame of the first tap (index - half + 1). The checked form reads channel `c` of `src`
// with the first tap at local frame `first`, frames below 0 or from `frames` on being silence.
inline float RateFilterDot(const float* weights, int32_t taps, const float* at, int32_t channels) {
    float s0 = 0.0f, s1 = 0.0f;
    int32_t j = 0;
    for (; j + 1 < taps; j += 2) {
        s0 += weights[j] * at[size_t(j) * size_t(channels)];
        s1 += weights[j + 1] * at[size_t(j + 1) * size_t(channels)];
    }
    if (j < taps) s0 += weights[j] * at[size_t(j) * size_t(channels)];
    return s0 + s1;
}
inline float RateFilterDotChecked(const float* weights, int32_t taps, const float* src, int64_t first,
                                  int64_t frames, int32_t channels, int32_t c) {
    float s = 0.0f;
    for (int32_t j = 0; j < taps; ++j) {
        const int64_t i = first + j;
        if (i >= 0 && i < frames) s += weights[j] * src[size_t(i) * size_t(channels) + size_t(c)];
    }
    return s;
}

// The row weights for phase `rem` / to; interpolated rows are mixed into `scratch` (taps floats).
inline const float* RateFilterWeights(const RateFilter& f, int64_t rem, float* scratch) {
    if (f.exact) return f.row(int32_t(rem / f.unit));
    const int64_t scaled = rem * f.rows;
    const int32_t r = int32_t(scaled / f.to);
    const float u = float(scaled - int64_t(r) * f.to) / float(f.to);
    const float* a = f.row(r);
    const float* b = f.row(r + 1);
    for (int32_t j = 0; j < f.taps; ++j)
        scratch[j] = a[j] + u * (b[j] - a[j]);
    return scratch;
}

} // namespace mizar::audio
