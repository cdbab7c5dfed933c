#pragma once
// The engine's sample-rate conversion filter: a Kaiser-windowed sinc in polyphase rows, its cutoff
// below the lower of the two rates' Nyquist frequencies, so a file going down in rate is low-passed
// before it is resampled (no aliasing) and one going up leaves no images. Output positions are
// source frame `index` plus `rem` / `to`; an output reads the source frames index - half + 1 to
// index + half. Rows are exact for every phase a pair of rates can reach when there are few of
// them (to / gcd at most kRateFilterExactRows), else interpolated between 2,048 rows.
#include <xmmintrin.h>

#include <cstdint>
#include <vector>

namespace mizar::audio {

constexpr int32_t kRateFilterZeroCrossings = 16; // per side, at the lower rate
constexpr int32_t kRateFilterExactRows = 2048;
constexpr int32_t kRateFilterMaxPairs = 32;
constexpr int32_t kRateFilterMaxTaps = 512; // rates more than 16 times apart get no filter

struct RateFilter {
    int32_t from = 0, to = 0;
    int32_t half = 0;  // taps on each side of the position (even: a row is whole vectors of four)
    int32_t taps = 0;  // 2 x half, the length of a row
    int32_t rows = 0;  // phases
    int64_t unit = 1;  // exact rows: `rem` / unit is the row; else rem x rows / to
    bool exact = true; // interpolated rows keep one row more (the phase 1.0)
    std::vector<float> weights;
    std::vector<float> pairs; // each weight twice, for interleaved stereo frames

    const float* row(int32_t r) const { return weights.data() + size_t(r) * size_t(taps); }
    const float* pair_row(int32_t r) const { return pairs.data() + size_t(r) * 2 * size_t(taps); }
};

// The filter of a pair of rates (1 to 768,000 Hz, not equal, at most 16 times apart): built on the
// first call (it takes a lock and allocates), kept for the rest of the run. Null for rates out of
// range or when the table of pairs is full.
const RateFilter* RateFilterFor(int32_t from, int32_t to);
// The filter if built already: never locks or allocates (the real-time side asks with this).
const RateFilter* RateFilterFind(int32_t from, int32_t to);

// The row for phase `rem` / to (`pairs`: the doubled one); interpolated rows are mixed into
// `scratch` (2 x kRateFilterMaxTaps floats).
inline const float* RateFilterWeights(const RateFilter& f, int64_t rem, float* scratch, bool pairs = false) {
    const int32_t n = pairs ? 2 * f.taps : f.taps;
    if (f.exact) {
        const int32_t r = int32_t(rem / f.unit);
        return pairs ? f.pair_row(r) : f.row(r);
    }
    const int64_t scaled = rem * f.rows;
    const int32_t r = int32_t(scaled / f.to);
    const float u = float(scaled - int64_t(r) * f.to) / float(f.to);
    const float* a = pairs ? f.pair_row(r) : f.row(r);
    const float* b = a + n;
    for (int32_t j = 0; j < n; ++j)
        scratch[j] = a[j] + u * (b[j] - a[j]);
    return scratch;
}

// The four lanes of the products of `n` weights and samples (n a multiple of 4), summed in two
// chains that overlap.
inline __m128 RateFilterDotLanes(const float* w, const float* at, int32_t n) {
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps();
    int32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_loadu_ps(w + j), _mm_loadu_ps(at + j)));
        s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_loadu_ps(w + j + 4), _mm_loadu_ps(at + j + 4)));
    }
    if (j < n) s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_loadu_ps(w + j), _mm_loadu_ps(at + j)));
    return _mm_add_ps(s0, s1);
}
// One output of a mono source: `at` is the frame of the first tap (index - half + 1).
inline float RateFilterDotMono(const float* w, int32_t taps, const float* at) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, RateFilterDotLanes(w, at, taps));
    return (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
}
// Both channels of an interleaved stereo source from the doubled row.
inline void RateFilterDotStereo(const float* w2, int32_t taps, const float* at, float* left, float* right) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, RateFilterDotLanes(w2, at, 2 * taps));
    *left = lanes[0] + lanes[2];
    *right = lanes[1] + lanes[3];
}
// Channel `c` of `channels` with the first tap at local frame `first`: frames below 0 or from
// `frames` on are silence (a read at a file's edge).
inline float RateFilterDotChecked(const float* w, int32_t taps, const float* src, int64_t first,
                                  int64_t frames, int32_t channels, int32_t c) {
    float s = 0.0f;
    for (int32_t j = 0; j < taps; ++j) {
        const int64_t i = first + j;
        if (i >= 0 && i < frames) s += w[j] * src[size_t(i) * size_t(channels) + size_t(c)];
    }
    return s;
}

} // namespace mizar::audio
