/*
 * Searches lists of six-byte units for the first end unit, or for the first end, launch or text
 * unit, and returns its index. The plain-named finders choose the AVX2 or SSE2 walk by asking the
 * processor; outside x86 they use the plain walk. An AVX2 walk tests sixteen units at once,
 * dismisses runs without a possible match cheaply, and works out the exact unit from bit masks for
 * the others. Fewer than sixteen units left over go to the SSE2 walk.
 */
#include "song/unit_scan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Elsewhere the name stays undefined, which #if reads as 0, so the plain versions at the end are
// built.
#define MIZAR_UNIT_SCAN_AVX2 1
#endif

namespace mizar::song {

#if MIZAR_UNIT_SCAN_AVX2
namespace {

// A run of 96 bytes is sixteen units; its bit masks come in a low word (bytes 0 to 63) and a high
// one (bytes 64 to 95). Bits 6k of each: the units' first bytes.
constexpr uint64_t kStartsLow = 0x1041041041041041ull;
// Bit 2 is byte 66, the start of unit 11; the low word holds the starts of units 0 to 10.
constexpr uint64_t kStartsHigh = 0x04104104ull;

// The unaligned load is needed because a list may start at any address. The target attribute
// allows AVX2 in these functions without turning it on for the whole program.
__attribute__((target("avx2"))) __m256i load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// Joins the byte masks of two vectors, with a in bits 0 to 31. The cast to 32 bits matters: a
// match in byte 31 makes the mask negative, and widening it directly would fill the upper half
// with ones.
__attribute__((target("avx2"))) uint64_t low_bits(__m256i a, __m256i b) {
    return uint64_t(uint32_t(_mm256_movemask_epi8(a))) | (uint64_t(uint32_t(_mm256_movemask_epi8(b))) << 32);
}
// Marks the bytes at place `at` of each unit in one of a run's three vectors. As 32 is no multiple
// of 6, each vector needs its own mask: in vector 1 the first unit start is byte 4, since 32 + 4 =
// 36.
__attribute__((target("avx2"))) __m256i unit_bytes(int vector, int at) {
    alignas(32) uint8_t m[32];
    for (int j = 0; j < 32; ++j)
        m[j] = (32 * vector + j) % 6 == at ? 0xff : 0;
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
}
// A mask and a pattern that pick out, in one and and one compare, the end byte at each unit's
// fourth byte and a launch status at its first; other bytes never match (0 against 1).
__attribute__((target("avx2"))) __m256i stop_mask(int vector) {
    alignas(32) uint8_t m[32];
    for (int j = 0; j < 32; ++j) {
        int at = (32 * vector + j) % 6;
        // The status keeps its high four bits, so 0x20 to 0x2f all match, while the end byte is
        // compared whole.
        m[j] = at == 0 ? 0xF0 : at == 3 ? 0xFF : 0;
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
}
__attribute__((target("avx2"))) __m256i stop_pattern(int vector) {
    alignas(32) uint8_t m[32];
    for (int j = 0; j < 32; ++j) {
        int at = (32 * vector + j) % 6;
        m[j] = at == 0 ? 0x20 : at == 3 ? 0x7f : 1;
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
}
// The same for the end byte alone.
__attribute__((target("avx2"))) __m256i end_mask(int vector) {
    alignas(32) uint8_t m[32];
    for (int j = 0; j < 32; ++j)
        m[j] = (32 * vector + j) % 6 == 3 ? 0xFF : 0;
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
}
__attribute__((target("avx2"))) __m256i end_pattern(int vector) {
    alignas(32) uint8_t m[32];
    for (int j = 0; j < 32; ++j)
        m[j] = (32 * vector + j) % 6 == 3 ? 0x7f : 1;
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
}
__attribute__((target("avx2"))) __m256i launch_status(__m256i v) {
    return _mm256_cmpeq_epi8(_mm256_and_si256(v, _mm256_set1_epi8(char(0xF0))), _mm256_set1_epi8(0x20));
}
__attribute__((target("avx2"))) __m256i text_status(__m256i v) {
    // 0x12 must match whole, but 0x70 to 0x7f match by their high four bits. The test covers all
    // bytes of the vector, so callers must pick out the units' first bytes.
    return _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x12)),
                           _mm256_cmpeq_epi8(_mm256_and_si256(v, _mm256_set1_epi8(char(0xF0))),
                                             _mm256_set1_epi8(0x70)));
}
// The first unit of a run whose bits (moved onto the units' first bytes) are set, or 16.
uint32_t first_unit(uint64_t low, uint64_t high) {
    // The other bits are accidental matches inside units and would give a wrong index.
    low &= kStartsLow;
    high &= kStartsHigh;
    if (low) return uint32_t(__builtin_ctzll(low)) / 6;
    // The high word starts at byte 64: its bit 2 gives (64 + 2) / 6 = 11.
    if (high) return (64 + uint32_t(__builtin_ctzll(high))) / 6;
    return 16;
}

// The bytes of a run of sixteen units that match a mask and pattern pair, as 0xff.
__attribute__((target("avx2"))) __m256i candidates(const uint8_t* q, const __m256i* mask, const __m256i* pattern) {
    // The three vectors are laid over one another, so the result tells that something matched but
    // not where. The walks work out the place separately.
    return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(_mm256_and_si256(load(q), mask[0]), pattern[0]),
                                           _mm256_cmpeq_epi8(_mm256_and_si256(load(q + 32), mask[1]), pattern[1])),
                           _mm256_cmpeq_epi8(_mm256_and_si256(load(q + 64), mask[2]), pattern[2]));
}

// Whether two runs from q hold no candidate; the walks spend nearly all their time on such runs.
__attribute__((target("avx2"))) bool two_runs_quiet(const uint8_t* q, const __m256i* mask, const __m256i* pattern) {
    __m256i any = _mm256_or_si256(candidates(q, mask, pattern), candidates(q + 96, mask, pattern));
    // testz gives 1 when the and of its operands is all zero, here when neither run has a
    // candidate.
    return _mm256_testz_si256(any, any);
}

} // namespace

__attribute__((target("avx2"))) uint32_t FindEndUnitAvx2(const uint8_t* p, uint32_t units) {
    const __m256i end_byte = _mm256_set1_epi8(0x7f);
    const __m256i mask[3] = {end_mask(0), end_mask(1), end_mask(2)};
    const __m256i pattern[3] = {end_pattern(0), end_pattern(1), end_pattern(2)};
    uint32_t k = 0;
    // A run is loaded whole, so at least sixteen units must be left, or the loads would read past
    // the list.
    while (k + 16 <= units) {
        const uint8_t* q = p + 6 * k;
        // Two runs need 32 units. If either has a candidate, just the first run is examined below,
        // and the second gets its turn in the next round.
        if (k + 32 <= units && two_runs_quiet(q, mask, pattern)) {
            k += 32;
            continue;
        }
        __m256i a = _mm256_cmpeq_epi8(load(q), end_byte), b = _mm256_cmpeq_epi8(load(q + 32), end_byte),
                c = _mm256_cmpeq_epi8(load(q + 64), end_byte);
        uint64_t low = low_bits(a, b), high = uint32_t(_mm256_movemask_epi8(c));
        // Moving the bits down by three puts each fourth byte onto its unit's first: byte 63
        // becomes 60, unit 10. The high word's lowest three bits pass into the low word, as in one
        // long shift.
        uint32_t u = first_unit((low >> 3) | (high << 61), high >> 3);
        if (u < 16) return k + u;
        k += 16;
    }
    // The tail's result counts from unit k, so k is added to give an index into the whole list.
    return k + FindEndUnitSse2(p + 6 * k, units - k);
}

// Stops at whichever comes first, an end unit or a launch status in a unit that is not a
// continuation.
__attribute__((target("avx2"))) uint32_t FindEndOrLaunchUnitAvx2(const uint8_t* p, uint32_t units) {
    const __m256i mask[3] = {stop_mask(0), stop_mask(1), stop_mask(2)};
    const __m256i pattern[3] = {stop_pattern(0), stop_pattern(1), stop_pattern(2)};
    const __m256i end_byte = _mm256_set1_epi8(0x7f);
    uint32_t k = 0;
    while (k + 16 <= units) {
        const uint8_t* q = p + 6 * k;
        // Most runs hold neither an end word nor a launch status, continuation words or not: one
        // test passes them, two runs at a time.
        if (k + 32 <= units && two_runs_quiet(q, mask, pattern)) {
            k += 32;
            continue;
        }
        // Candidates may include continuation units whose first byte merely looks like a launch
        // status, so a hit leads to the exact test, which can still find nothing.
        __m256i any = candidates(q, mask, pattern);
        if (_mm256_testz_si256(any, any)) {
            k += 16;
            continue;
        }
        __m256i a = load(q), b = load(q + 32), c = load(q + 64);
        __m256i ea = _mm256_cmpeq_epi8(a, end_byte), eb = _mm256_cmpeq_epi8(b, end_byte),
                ec = _mm256_cmpeq_epi8(c, end_byte);
        __m256i la = launch_status(a), lb = launch_status(b), lc = launch_status(c);
        // Top bytes (the fourth of each unit) moved onto their units' first bytes.
        uint64_t top_low = low_bits(a, b), top_high = uint32_t(_mm256_movemask_epi8(c));
        // movemask takes each byte's top bit, so after the shift a set bit at a unit's start means
        // its fourth byte is 0x80 or more, the sign of a continuation unit.
        uint64_t cont_low = (top_low >> 3) | (top_high << 61), cont_high = top_high >> 3;
        uint64_t end_low = low_bits(ea, eb), end_high = uint32_t(_mm256_movemask_epi8(ec));
        uint64_t launch_low = low_bits(la, lb), launch_high = uint32_t(_mm256_movemask_epi8(lc));
        // Continuation bits are removed from the launches but not from the ends: 0x7f has its top
        // bit clear, so an end unit is never a continuation.
        uint32_t u = first_unit(((end_low >> 3) | (end_high << 61)) | (launch_low & ~cont_low),
                                (end_high >> 3) | (launch_high & ~cont_high));
        if (u < 16) return k + u;
        k += 16;
    }
    return k + FindEndOrLaunchUnitSse2(p + 6 * k, units - k);
}

// Text has two forms, one compared whole and one by its high bits, which a single mask and compare
// cannot cover. So this walk builds its own quick test and takes one run at a time.
__attribute__((target("avx2"))) uint32_t FindEndOrTextUnitAvx2(const uint8_t* p, uint32_t units) {
    const __m256i a0 = unit_bytes(0, 0), b0 = unit_bytes(1, 0), c0 = unit_bytes(2, 0);
    const __m256i a3 = unit_bytes(0, 3), b3 = unit_bytes(1, 3), c3 = unit_bytes(2, 3);
    const __m256i end_byte = _mm256_set1_epi8(0x7f);
    uint32_t k = 0;
    for (; k + 16 <= units; k += 16) {
        const uint8_t* q = p + 6 * k;
        __m256i a = load(q), b = load(q + 32), c = load(q + 64);
        __m256i ea = _mm256_cmpeq_epi8(a, end_byte), eb = _mm256_cmpeq_epi8(b, end_byte),
                ec = _mm256_cmpeq_epi8(c, end_byte);
        __m256i ta = text_status(a), tb = text_status(b), tc = text_status(c);
        // The place masks keep end bytes at fourth bytes and text statuses at first bytes. Without
        // them 0x7f, which passes both tests, would match anywhere in a unit.
        __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(ea, a3), _mm256_and_si256(ta, a0)),
                                      _mm256_or_si256(_mm256_and_si256(eb, b3), _mm256_and_si256(tb, b0)));
        any = _mm256_or_si256(any, _mm256_or_si256(_mm256_and_si256(ec, c3), _mm256_and_si256(tc, c0)));
        // The loop header still moves k on by sixteen here.
        if (_mm256_testz_si256(any, any)) continue;
        uint64_t top_low = low_bits(a, b), top_high = uint32_t(_mm256_movemask_epi8(c));
        uint64_t cont_low = (top_low >> 3) | (top_high << 61), cont_high = top_high >> 3;
        uint64_t end_low = low_bits(ea, eb), end_high = uint32_t(_mm256_movemask_epi8(ec));
        uint64_t text_low = low_bits(ta, tb), text_high = uint32_t(_mm256_movemask_epi8(tc));
        // As with launches, a text status in a continuation unit is struck out, and the earliest
        // unit left is taken.
        uint32_t u = first_unit(((end_low >> 3) | (end_high << 61)) | (text_low & ~cont_low),
                                (end_high >> 3) | (text_high & ~cont_high));
        if (u < 16) return k + u;
    }
    return k + FindEndOrTextUnitSse2(p + 6 * k, units - k);
}

bool HasUnitScanAvx2() {
    // The processor is asked on the first call, and the static keeps the answer for later ones.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The check must come before the AVX2 call, since a processor without these instructions would
// stop with an illegal instruction.
uint32_t FindEndUnit(const uint8_t* p, uint32_t units) {
    return HasUnitScanAvx2() ? FindEndUnitAvx2(p, units) : FindEndUnitSse2(p, units);
}
uint32_t FindEndOrLaunchUnit(const uint8_t* p, uint32_t units) {
    return HasUnitScanAvx2() ? FindEndOrLaunchUnitAvx2(p, units) : FindEndOrLaunchUnitSse2(p, units);
}
uint32_t FindEndOrTextUnit(const uint8_t* p, uint32_t units) {
    return HasUnitScanAvx2() ? FindEndOrTextUnitAvx2(p, units) : FindEndOrTextUnitSse2(p, units);
}

#else

// The AVX2 names exist on other processors too and give the plain walk's result, so a caller that
// names them needs no platform test.
uint32_t FindEndUnitAvx2(const uint8_t* p, uint32_t units) {
    return FindEndUnitPlain(p, units);
}
uint32_t FindEndOrLaunchUnitAvx2(const uint8_t* p, uint32_t units) {
    return FindEndOrLaunchUnitPlain(p, units);
}
uint32_t FindEndOrTextUnitAvx2(const uint8_t* p, uint32_t units) {
    return FindEndOrTextUnitPlain(p, units);
}
// False here means no AVX2 code was built, whatever the processor.
bool HasUnitScanAvx2() {
    return false;
}
uint32_t FindEndUnit(const uint8_t* p, uint32_t units) {
    return FindEndUnitPlain(p, units);
}
uint32_t FindEndOrLaunchUnit(const uint8_t* p, uint32_t units) {
    return FindEndOrLaunchUnitPlain(p, units);
}
uint32_t FindEndOrTextUnit(const uint8_t* p, uint32_t units) {
    return FindEndOrTextUnitPlain(p, units);
}

#endif

} // namespace mizar::song
