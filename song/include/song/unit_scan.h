#pragma once
// Searches over runs of 6-byte event units, for the walks that every load makes over all lists.
// Each has a plain form, an SSE2 form and an AVX2 form that answer the same; the plain form also
// takes the tail. FindEndUnit, FindEndOrLaunchUnit and FindEndOrTextUnit take the best form the
// processor has.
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

// The same for the first unit of a text-carrying event: a marker (status 0x12) or a meta event
// (status 0x7n), in a word that is no continuation.
inline uint32_t FindEndOrTextUnitPlain(const uint8_t* p, uint32_t units, uint32_t from = 0) {
    for (uint32_t k = from; k < units; ++k) {
        const uint8_t* u = p + 6 * k;
        if (u[3] == 0x7f || (u[3] < 0x80 && (u[0] == 0x12 || (u[0] & 0xF0) == 0x70))) return k;
    }
    return units;
}

#if defined(__SSE2__)
namespace unit_scan {
// Bit 6k of a 48-byte run: the first byte of each of its eight units.
constexpr uint64_t kUnitStarts = 0x041041041041ull;
inline __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline uint64_t bits(__m128i a, __m128i b, __m128i c) {
    return uint64_t(uint32_t(_mm_movemask_epi8(a))) | (uint64_t(uint32_t(_mm_movemask_epi8(b))) << 16) |
           (uint64_t(uint32_t(_mm_movemask_epi8(c))) << 32);
}
// A run's bytes at `at` bytes into their units, as 0xff in each of its three vectors.
inline __m128i unit_bytes(int vector, int at) {
    alignas(16) uint8_t m[16];
    for (int j = 0; j < 16; ++j)
        m[j] = (16 * vector + j) % 6 == at ? 0xff : 0;
    return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}
// Launch statuses (0x2n) are the bytes whose high nibble is 2.
inline __m128i launch_status(__m128i v) {
    return _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xF0))), _mm_set1_epi8(0x20));
}
// Marker and meta statuses.
inline __m128i text_status(__m128i v) {
    return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x12)),
                        _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xF0))), _mm_set1_epi8(0x70)));
}
} // namespace unit_scan

inline uint32_t FindEndUnitSse2(const uint8_t* p, uint32_t units) {
    using namespace unit_scan;
    const __m128i end_byte = _mm_set1_epi8(0x7f);
    uint32_t k = 0;
    for (; k + 8 <= units; k += 8) {
        const uint8_t* q = p + 6 * k;
        uint64_t end = bits(_mm_cmpeq_epi8(load(q), end_byte), _mm_cmpeq_epi8(load(q + 16), end_byte),
                            _mm_cmpeq_epi8(load(q + 32), end_byte)) &
                       (kUnitStarts << 3);
        if (end) return k + uint32_t(__builtin_ctzll(end)) / 6;
    }
    return FindEndUnitPlain(p, units, k);
}

inline uint32_t FindEndOrLaunchUnitSse2(const uint8_t* p, uint32_t units) {
    using namespace unit_scan;
    const __m128i a0 = unit_bytes(0, 0), b0 = unit_bytes(1, 0), c0 = unit_bytes(2, 0);
    const __m128i a3 = unit_bytes(0, 3), b3 = unit_bytes(1, 3), c3 = unit_bytes(2, 3);
    const __m128i end_byte = _mm_set1_epi8(0x7f);
    uint32_t k = 0;
    for (; k + 8 <= units; k += 8) {
        const uint8_t* q = p + 6 * k;
        __m128i a = load(q), b = load(q + 16), c = load(q + 32);
        __m128i ea = _mm_cmpeq_epi8(a, end_byte), eb = _mm_cmpeq_epi8(b, end_byte),
                ec = _mm_cmpeq_epi8(c, end_byte);
        __m128i la = launch_status(a), lb = launch_status(b), lc = launch_status(c);
        // Most runs hold neither an end word nor a launch status, continuation words or not: one
        // test passes them.
        __m128i any = _mm_or_si128(_mm_or_si128(_mm_and_si128(ea, a3), _mm_and_si128(la, a0)),
                                   _mm_or_si128(_mm_and_si128(eb, b3), _mm_and_si128(lb, b0)));
        any = _mm_or_si128(any, _mm_or_si128(_mm_and_si128(ec, c3), _mm_and_si128(lc, c0)));
        if (!_mm_movemask_epi8(any)) continue;
        // Top bytes (the fourth of each unit) moved onto their units' first bytes.
        uint64_t continuation = bits(a, b, c) >> 3;
        uint64_t stop = ((bits(ea, eb, ec) >> 3) | (bits(la, lb, lc) & ~continuation)) & kUnitStarts;
        if (stop) return k + uint32_t(__builtin_ctzll(stop)) / 6;
    }
    return FindEndOrLaunchUnitPlain(p, units, k);
}
inline uint32_t FindEndOrTextUnitSse2(const uint8_t* p, uint32_t units) {
    using namespace unit_scan;
    const __m128i a0 = unit_bytes(0, 0), b0 = unit_bytes(1, 0), c0 = unit_bytes(2, 0);
    const __m128i a3 = unit_bytes(0, 3), b3 = unit_bytes(1, 3), c3 = unit_bytes(2, 3);
    const __m128i end_byte = _mm_set1_epi8(0x7f);
    uint32_t k = 0;
    for (; k + 8 <= units; k += 8) {
        const uint8_t* q = p + 6 * k;
        __m128i a = load(q), b = load(q + 16), c = load(q + 32);
        __m128i ea = _mm_cmpeq_epi8(a, end_byte), eb = _mm_cmpeq_epi8(b, end_byte),
                ec = _mm_cmpeq_epi8(c, end_byte);
        __m128i ta = text_status(a), tb = text_status(b), tc = text_status(c);
        __m128i any = _mm_or_si128(_mm_or_si128(_mm_and_si128(ea, a3), _mm_and_si128(ta, a0)),
                                   _mm_or_si128(_mm_and_si128(eb, b3), _mm_and_si128(tb, b0)));
        any = _mm_or_si128(any, _mm_or_si128(_mm_and_si128(ec, c3), _mm_and_si128(tc, c0)));
        if (!_mm_movemask_epi8(any)) continue;
        uint64_t continuation = bits(a, b, c) >> 3;
        uint64_t stop = ((bits(ea, eb, ec) >> 3) | (bits(ta, tb, tc) & ~continuation)) & kUnitStarts;
        if (stop) return k + uint32_t(__builtin_ctzll(stop)) / 6;
    }
    return FindEndOrTextUnitPlain(p, units, k);
}
#endif

// The AVX2 forms; the SSE2 (or plain) ones where the processor has no AVX2.
uint32_t FindEndUnitAvx2(const uint8_t* p, uint32_t units);
uint32_t FindEndOrLaunchUnitAvx2(const uint8_t* p, uint32_t units);
uint32_t FindEndOrTextUnitAvx2(const uint8_t* p, uint32_t units);
bool HasUnitScanAvx2();

uint32_t FindEndUnit(const uint8_t* p, uint32_t units);
uint32_t FindEndOrLaunchUnit(const uint8_t* p, uint32_t units);
uint32_t FindEndOrTextUnit(const uint8_t* p, uint32_t units);

} // namespace mizar::song
