/*
 * Works in three passes over eight registers: neighbouring rows are interleaved, pairs joined into
 * fours, then 128-bit halves exchanged, the last because the first two passes cannot cross the
 * middle of a register.
 */
#pragma once
// Eight rows of eight floats turned into eight columns with AVX2.
#include <cstdint>
#include <immintrin.h>

namespace mizar::plugins {

// t[j] lane i is rows[i * stride + j]; rows 32-byte aligned, stride a multiple of 8.
[[gnu::target("avx2"), gnu::always_inline]] inline void Transpose8x8(const float* rows, int32_t stride,
                                                                     __m256* t) noexcept {
    __m256 r[8];
    // All rows are read before t is written, so t may lie over the rows themselves.
    for (int32_t i = 0; i < 8; ++i)
        r[i] = _mm256_load_ps(rows + i * stride);
    const __m256 a0 = _mm256_unpacklo_ps(r[0], r[1]), a1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 a2 = _mm256_unpacklo_ps(r[2], r[3]), a3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 a4 = _mm256_unpacklo_ps(r[4], r[5]), a5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 a6 = _mm256_unpacklo_ps(r[6], r[7]), a7 = _mm256_unpackhi_ps(r[6], r[7]);
    // b0 now holds column 0 of rows 0 to 3 in its lower half and column 4 of the same rows in its
    // upper half.
    const __m256 b0 = _mm256_shuffle_ps(a0, a2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 b1 = _mm256_shuffle_ps(a0, a2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 b2 = _mm256_shuffle_ps(a1, a3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 b3 = _mm256_shuffle_ps(a1, a3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 b4 = _mm256_shuffle_ps(a4, a6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 b5 = _mm256_shuffle_ps(a4, a6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 b6 = _mm256_shuffle_ps(a5, a7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 b7 = _mm256_shuffle_ps(a5, a7, _MM_SHUFFLE(3, 2, 3, 2));
    // 0x20 joins the lower halves, giving columns 0 to 3; 0x31 below joins the upper ones, giving
    // 4 to 7.
    t[0] = _mm256_permute2f128_ps(b0, b4, 0x20);
    t[1] = _mm256_permute2f128_ps(b1, b5, 0x20);
    t[2] = _mm256_permute2f128_ps(b2, b6, 0x20);
    t[3] = _mm256_permute2f128_ps(b3, b7, 0x20);
    t[4] = _mm256_permute2f128_ps(b0, b4, 0x31);
    t[5] = _mm256_permute2f128_ps(b1, b5, 0x31);
    t[6] = _mm256_permute2f128_ps(b2, b6, 0x31);
    t[7] = _mm256_permute2f128_ps(b3, b7, 0x31);
}

} // namespace mizar::plugins
