#pragma once
// Searches over runs of 6-byte event units, for the walks that every load makes over all lists.
// Each has a plain form and an SSE2 form that answer the same; the plain form also takes the tail.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mizar::song {

// The first of `units` units whose word is an end word (top byte 0x7f), or `units` when none is.
inline uint32_t FindEndUnitPlain(const uint8_t* p, uint32_t units, uint32_t from = 0) {
    for (uint32_t k = from; k < units; ++k)
        if (p[6 * k + 3] == 0x7f) return k;
    return units;
}

// The first unit that is an end unit or the first unit of a launch event (status 0x2n in a word
// that is no continuation), or `units` when none is.
inline uint32_t FindEndOrLaunchUnitPlain(const uint8_t* p, uint32_t units, uint32_t from = 0) {
    for (uint32_t k = from; k < units; ++k) {
        const uint8_t* u = p + 6 * k;
        if (u[3] == 0x7f || (u[3] < 0x80 && (u[0] & 0xF0) == 0x20)) return k;
    }
    return units;
}

#if defined(__SSE2__)
namespace unit_scan {
// Bit 6k of a 48-byte run: the first byte of each of its eight units.
constexpr uint64_t kUnitStarts = 0x041041041041ull;
struct Run {
    __m128i v[3];
    explicit Run(const uint8_t* p) {
        for (int i = 0; i < 3; ++i)
            v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    }
};
inline uint64_t bits(__m128i a, __m128i b, __m128i c) {
    return uint64_t(uint32_t(_mm_movemask_epi8(a))) | (uint64_t(uint32_t(_mm_movemask_epi8(b))) << 16) |
           (uint64_t(uint32_t(_mm_movemask_epi8(c))) << 32);
}
inline uint64_t equal_bits(const Run& r, char byte) {
    __m128i x = _mm_set1_epi8(byte);
    return bits(_mm_cmpeq_epi8(r.v[0], x), _mm_cmpeq_epi8(r.v[1], x), _mm_cmpeq_epi8(r.v[2], x));
}
inline uint64_t launch_status_bits(const Run& r) {
    __m128i hi = _mm_set1_epi8(char(0xF0)), launch = _mm_set1_epi8(0x20);
    return bits(_mm_cmpeq_epi8(_mm_and_si128(r.v[0], hi), launch),
                _mm_cmpeq_epi8(_mm_and_si128(r.v[1], hi), launch),
                _mm_cmpeq_epi8(_mm_and_si128(r.v[2], hi), launch));
}
} // namespace unit_scan

inline uint32_t FindEndUnit(const uint8_t* p, uint32_t units) {
    using namespace unit_scan;
    uint32_t k = 0;
    for (; k + 8 <= units; k += 8) {
        uint64_t end = equal_bits(Run(p + 6 * k), 0x7f) & (kUnitStarts << 3);
        if (end) return k + uint32_t(__builtin_ctzll(end)) / 6;
    }
    return FindEndUnitPlain(p, units, k);
}

inline uint32_t FindEndOrLaunchUnit(const uint8_t* p, uint32_t units) {
    using namespace unit_scan;
    uint32_t k = 0;
    for (; k + 8 <= units; k += 8) {
        Run r(p + 6 * k);
        // Top bytes (the fourth of each unit) moved onto their units' first bytes.
        uint64_t continuation = bits(r.v[0], r.v[1], r.v[2]) >> 3;
        uint64_t end = equal_bits(r, 0x7f) >> 3;
        uint64_t stop = (end | (launch_status_bits(r) & ~continuation)) & kUnitStarts;
        if (stop) return k + uint32_t(__builtin_ctzll(stop)) / 6;
    }
    return FindEndOrLaunchUnitPlain(p, units, k);
}
#else
inline uint32_t FindEndUnit(const uint8_t* p, uint32_t units) {
    return FindEndUnitPlain(p, units);
}
inline uint32_t FindEndOrLaunchUnit(const uint8_t* p, uint32_t units) {
    return FindEndOrLaunchUnitPlain(p, units);
}
#endif

} // namespace mizar::song
