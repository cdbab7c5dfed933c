#pragma once
// Eight reads of a delay line and of the sample after each, for taps that move slowly: when all
// eight lie within sixteen consecutive samples from the first, two plain loads and lane permutes
// replace two gathers.
#include <cstdint>
#include <immintrin.h>

namespace mizar::plugins {

// line[i] and line[i + 1] for the eight lanes of `i`; false (nothing read) when the lanes do not
// fit one window of the line's `length` samples, and the caller gathers.
[[gnu::target("avx2"), gnu::always_inline]] inline bool
ReadLineWindow8(const float* line, __m256i i, int32_t length, __m256& v0, __m256& v1) noexcept {
    const int32_t base = _mm256_cvtsi256_si32(i);
    const __m256i rel = _mm256_sub_epi32(i, _mm256_set1_epi32(base));
    const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), rel),
                                            _mm256_cmpgt_epi32(rel, _mm256_set1_epi32(14)));
    if (base + 16 > length || !_mm256_testz_si256(outside, outside)) return false;
    const __m256 low = _mm256_loadu_ps(line + base), high = _mm256_loadu_ps(line + base + 8);
    const __m256i next = _mm256_add_epi32(rel, _mm256_set1_epi32(1));
    v0 = _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, rel), _mm256_permutevar8x32_ps(high, rel),
                          _mm256_castsi256_ps(_mm256_slli_epi32(rel, 28)));
    v1 = _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, next), _mm256_permutevar8x32_ps(high, next),
                          _mm256_castsi256_ps(_mm256_slli_epi32(next, 28)));
    return true;
}

} // namespace mizar::plugins
