/*
 * Converts sample buffers between 8, 16, 24 and 32-bit integers and 32-bit floats, swaps their
 * byte order, and answers questions about sample sizes and depths. Integer samples are
 * little-endian and line up at their top bytes, so 32 bits serve as the common scale, which floats
 * share. SampleBufferConvertBits picks a direct loop where there is one and otherwise calls itself
 * by way of 32 bits. Narrowing runs forwards and widening backwards, which lets both work in
 * place.
 */
#include "audio/files/sample_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <utility>

#include "platform/core/byteorder.h"

namespace mizar::audio::files {
namespace {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

constexpr int32_t kFloatPiece = 256;

// Float samples carry the scale of 32-bit integers; values beyond it saturate, NaN is silence.
int32_t float_to_int(float f) {
    // Only NaN differs from itself. It must be caught here, because the range tests below are
    // false for it and the cast would be undefined.
    if (!(f == f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int32_t(f); // truncation toward zero
}

// Keeps the top byte and rounds by the top bit of the byte below: 0x1280 becomes 0x13. At 127 it
// does not round up, so 0x7FFF gives 0x7F instead of wrapping to a negative value.
void narrow_to_8(uint8_t* d, const uint8_t* s, int32_t count, int32_t width) {
    for (int32_t i = 0; i < count; ++i, s += width) {
        int8_t top = int8_t(s[width - 1]);
        if ((s[width - 2] & 0x80) && top < 127) ++top;
        d[i] = uint8_t(top);
    }
}

// The same rounding with two bytes kept: 0x123480 becomes 0x1235, and 32767 stays as it is.
void narrow_to_16(uint8_t* d, const uint8_t* s, int32_t count, int32_t width) {
    for (int32_t i = 0; i < count; ++i, s += width, d += 2) {
        int16_t v = int16_t(le16(s + width - 2));
        if ((s[width - 3] & 0x80) && v < 32767) ++v;
        put_le16(d, uint16_t(v));
    }
}

// Drops the lowest byte without rounding: 0x123456FF becomes 0x123456.
void narrow_32_to_24(uint8_t* d, const uint8_t* s, int32_t count) {
    for (int32_t i = 0; i < count; ++i, s += 4, d += 3) {
        d[0] = s[1];
        d[1] = s[2];
        d[2] = s[3];
    }
}

// Widening puts the source's bytes at the top of each wider sample, zeros below; backwards, so
// that it works in place. The widths are fixed per loop, so each sample is one load and one store.
template <int F, int T> void widen_fixed(uint8_t* d, const uint8_t* s, int32_t count) {
    for (int32_t i = count - 1; i >= 0; --i) {
        const uint8_t* src = s + int64_t(i) * F;
        uint32_t v = 0;
        for (int k = 0; k < F; ++k)
            v |= uint32_t(src[k]) << (8 * k);
        // Moves the value to the top of the wider sample: 0x1234 from 16 to 24 bits becomes
        // 0x123400.
        v <<= 8 * (T - F);
        uint8_t* dst = d + int64_t(i) * T;
        for (int k = 0; k < T; ++k)
            dst[k] = uint8_t(v >> (8 * k));
    }
}

void widen(uint8_t* d, const uint8_t* s, int32_t count, int32_t from_width, int32_t to_width) {
    // The key joins both widths in one number; with widths up to 4, no two pairs share a key.
    switch (from_width * 8 + to_width) {
    case 1 * 8 + 2:
        return widen_fixed<1, 2>(d, s, count);
    case 1 * 8 + 3:
        return widen_fixed<1, 3>(d, s, count);
    case 1 * 8 + 4:
        return widen_fixed<1, 4>(d, s, count);
    case 2 * 8 + 3:
        return widen_fixed<2, 3>(d, s, count);
    case 2 * 8 + 4:
        return widen_fixed<2, 4>(d, s, count);
    case 3 * 8 + 4:
        return widen_fixed<3, 4>(d, s, count);
    default:
        break;
    }
    for (int32_t i = count - 1; i >= 0; --i) {
        const uint8_t* src = s + int64_t(i) * from_width;
        uint8_t* dst = d + int64_t(i) * to_width;
        // Copied out first, because in place the lowest samples overlap their own destination.
        uint8_t tmp[4];
        std::memcpy(tmp, src, size_t(from_width));
        std::memset(dst, 0, size_t(to_width - from_width));
        std::memcpy(dst + (to_width - from_width), tmp, size_t(from_width));
    }
}

// 16- or 24-bit samples as floats on the 32-bit scale, backwards so that it works in place.
template <int F> void narrow_to_float(uint8_t* d, const uint8_t* s, int32_t count) {
    for (int32_t i = count - 1; i >= 0; --i) {
        const uint8_t* src = s + int64_t(i) * F;
        uint32_t v = 0;
        for (int k = 0; k < F; ++k)
            v |= uint32_t(src[k]) << (8 * (4 - F + k));
        // Exact, because at most 24 bits are significant and a float holds that many. The 16-bit
        // sample 0x4000 becomes 1073741824.0.
        const float f = float(int32_t(v));
        std::memcpy(d + 4 * int64_t(i), &f, 4);
    }
}

// Floats on the 32-bit scale to 16 or 24 bits in one pass, as the two steps through 32 bits give
// (24 bits keep the top bytes, 16 bits round by the byte below).
template <int T> void float_to_narrow(uint8_t* d, const uint8_t* s, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        float f;
        std::memcpy(&f, s + 4 * int64_t(i), 4);
        uint32_t v = uint32_t(float_to_int(f));
        if constexpr (T == 2) {
            // Rounds as narrow_to_16 does: the float 32768.0 is 0x00008000, whose top half 0 goes
            // up to 1.
            int16_t top = int16_t(v >> 16);
            if ((v & 0x8000u) && top < 32767) ++top;
            v = uint32_t(uint16_t(top)) << 16;
        }
        uint8_t* dst = d + int64_t(i) * T;
        for (int k = 0; k < T; ++k)
            dst[k] = uint8_t(v >> (8 * (4 - T + k)));
    }
}

// Moves samples from the top of 32 bits down to the lowest significant bits, filling with the
// sign: with 24 significant bits, 0xFFFFFF00 becomes -1. A count of 0 or of 32 and more changes
// nothing.
void right_justify(uint8_t* d, int32_t count, int32_t significant) {
    int shift = 32 - significant;
    if (significant <= 0 || shift <= 0) return;
    for (int32_t i = 0; i < count; ++i, d += 4)
        put_le32(d, uint32_t(int32_t(le32(d)) >> shift));
}

// The reverse, written into the buffer it is given: with 24 significant bits, 0x00123456 becomes
// 0x12345600.
void left_justify(uint8_t* s, int32_t count, int32_t significant) {
    int shift = 32 - significant;
    if (shift <= 0 || shift >= 32) return;
    for (int32_t i = 0; i < count; ++i, s += 4)
        put_le32(s, le32(s) << shift);
}

int32_t width_of(int32_t bits) {
    switch (bits) {
    case 8:
        return 1;
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        return 0;
    }
}

} // namespace

// Rounds up to whole bytes, so 20 bits take 3. Zero and negative depths other than kFloatBits give
// 0.
int32_t AudioSampleBytes(int32_t bits) {
    if (bits == kFloatBits) return 4;
    if (bits <= 0) return 0;
    return (bits + 7) / 8;
}

int32_t AudioFrameBytes(int32_t n, int32_t bits) {
    return n * AudioSampleBytes(bits);
}

// An incomplete sample at the end is not counted: 10 bytes at 24 bits are 3 samples. A depth
// without a size gives 0 instead of a division by zero.
int32_t AudioBytesToSamples(int32_t bytes, int32_t bits) {
    if (bits == kFloatBits) return int32_t(uint32_t(bytes) / 4);
    int32_t width = AudioSampleBytes(bits);
    return width ? bytes / width : 0;
}

bool AudioBitsSupported(int32_t bits) {
    return bits == 16 || bits == 24;
}

// The largest positive sample of a depth, placed at the top of 32 bits.
uint32_t AudioFullScale(int32_t bits) {
    switch (bits) {
    case 8:
        return 0x7f000000u;
    case 16:
        return 0x7fff0000u;
    case 24:
        return 0x7fffff00u;
    default:
        return 0x7fffffffu;
    }
}

// One bit per depth: 8 gives 0x10000, 16 gives 0x20000, 24 gives 0x40000 and 32 gives 0x80000.
// Depths below 8, kFloatBits among them, give 0.
uint32_t AudioDepthMask(int32_t bits) {
    int32_t shift = bits / 8 - 1;
    if (shift < 0 || shift > 8) return 0;
    return 0x10000u << shift;
}

// Bit 20 selects float whatever was wanted, and with no depth bit set the answer is 16. Otherwise
// the wanted depth is tried first, then wider ones, then narrower ones: if 16 is wanted and only
// 0x40000 is set, the result is 24.
int32_t AudioChooseDepth(uint32_t capabilities, int32_t wanted) {
    if (capabilities & (1u << 20)) return kFloatBits;
    if (!(capabilities & 0xF0000u)) return 16;
    if (wanted < 8 || wanted > 32) return wanted;
    static constexpr int32_t kOrder8[] = {8, 16, 24, 32}, kOrder16[] = {16, 24, 32, 8},
                             kOrder24[] = {24, 32, 16, 8}, kOrder32[] = {32, 24, 16, 8};
    const int32_t* order = wanted == 8    ? kOrder8
                           : wanted == 16 ? kOrder16
                           : wanted == 24 ? kOrder24
                           : wanted == 32 ? kOrder32
                                          : nullptr;
    if (!order) return wanted;
    for (int k = 0; k < 4; ++k)
        if (capabilities & AudioDepthMask(order[k])) return order[k];
    return wanted;
}

// A positive significant says that 32-bit samples hold their value in that many low bits. An
// unsupported pair of different integer depths returns 0 and leaves the destination as it was.
int SampleBufferConvertBits(void* destination, void* source, int32_t count, int32_t to, int32_t from,
                            int32_t significant) {
    auto* d = static_cast<uint8_t*>(destination);
    auto* s = static_cast<uint8_t*>(source);
    if (count <= 0) return to == from ? 1 : 0;
    if (to == from) {
        // The buffers may overlap, hence memmove. The significant bits play no part when the
        // depths are equal.
        if (d != s) std::memmove(d, s, size_t(AudioFrameBytes(count, to)));
        return 1;
    }
    // This writes into the source buffer, so the caller's 32-bit samples are changed even when the
    // destination is a different one.
    if (from == 32 && significant > 0) {
        left_justify(s, count, significant);
    }
    if (from == kFloatBits) {
        if (significant <= 0 && (to == 16 || to == 24)) {
            // One pass: each float's 32-bit value keeps its top bytes; forward, as the narrower
            // samples never overtake the floats still to be read.
            if (to == 24)
                float_to_narrow<3>(d, s, count);
            else
                float_to_narrow<2>(d, s, count);
            return 0;
        }
        // A separate destination may be sized for the narrow samples only, so the 32-bit values go
        // through a small scratch buffer, 256 at a time, and the source stays untouched.
        if (d != s && (to == 8 || to == 16 || to == 24)) {
            uint8_t scratch[kFloatPiece * 4];
            for (int32_t done = 0; done < count;) {
                int32_t n = std::min(kFloatPiece, count - done);
                for (int32_t i = 0; i < n; ++i) {
                    float f;
                    std::memcpy(&f, s + 4 * int64_t(done + i), 4);
                    put_le32(scratch + 4 * i, uint32_t(float_to_int(f)));
                }
                SampleBufferConvertBits(d, scratch, n, to, 32, significant);
                d += AudioFrameBytes(n, to);
                done += n;
            }
            return 0;
        }
        // Here the 32-bit values can stand in the destination itself: it either receives 32-bit
        // samples or is the buffer that held the floats.
        for (int32_t i = 0; i < count; ++i) {
            float f;
            std::memcpy(&f, s + 4 * int64_t(i), 4);
            put_le32(d + 4 * int64_t(i), uint32_t(float_to_int(f)));
        }
        return SampleBufferConvertBits(d, d, count, to, 32, significant);
    }
    if (to == kFloatBits) {
        if (significant <= 0 && from == 24) return narrow_to_float<3>(d, s, count), 0;
        if (significant <= 0 && from == 16) return narrow_to_float<2>(d, s, count), 0;
        if (width_of(from) == 0) return 0;
        // Other cases first become 32-bit integers in the destination and are then turned into
        // floats of the same width where they stand.
        SampleBufferConvertBits(d, s, count, 32, from, significant);
        for (int32_t i = count - 1; i >= 0; --i) {
            float f = float(int32_t(le32(d + 4 * int64_t(i))));
            std::memcpy(d + 4 * int64_t(i), &f, 4);
        }
        return 0;
    }
    int32_t fw = width_of(from), tw = width_of(to);
    if (fw == 0 || tw == 0) return 0;
    if (to == 8) {
        narrow_to_8(d, s, count, fw);
    } else if (to == 16) {
        if (from == 8)
            widen(d, s, count, 1, 2);
        else
            narrow_to_16(d, s, count, fw);
    } else if (to == 24) {
        if (from == 32)
            narrow_32_to_24(d, s, count);
        else
            widen(d, s, count, fw, 3);
    } else {
        // Widening leaves the value at the top of each word; a positive significant then brings it
        // down to the low bits.
        widen(d, s, count, fw, 4);
        right_justify(d, count, significant);
    }
    return 0;
}

// Reverses the bytes of each sample in place, so a second call restores the buffer. The vector
// loads take unaligned addresses, and the scalar loops finish the samples left over.
int SampleBufferSwapBytes(void* buffer, int32_t count, int32_t bits) {
    auto* p = static_cast<uint8_t*>(buffer);
    if (count <= 0) return 1;
    switch (bits) {
    case 32:
    case kFloatBits: { // a float is reversed as a whole word too
        int32_t i = 0;
        for (; i + 4 <= count; i += 4, p += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // Bytes ABCD become CDAB here, and swapping the bytes within each half then gives
            // DCBA.
            v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1); // the halves of each word
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                             _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
        }
        for (; i < count; ++i, p += 4) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            v = __builtin_bswap32(v);
            std::memcpy(p, &v, 4);
        }
        break;
    }
    case 24:
        // The middle byte keeps its place, so exchanging the outer two is enough.
        for (int32_t i = 0; i < count; ++i, p += 3)
            std::swap(p[0], p[2]);
        break;
    case 8:
        for (int32_t i = 0; i < count; ++i)
            p[i] = uint8_t(p[i] + 128);
        break;
    // Depths not named above, 16 among them, are handled as two-byte samples.
    default: {
        int32_t i = 0;
        for (; i + 8 <= count; i += 8, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                             _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
        }
        for (; i < count; ++i, p += 2) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            v = __builtin_bswap16(v);
            std::memcpy(p, &v, 2);
        }
        break;
    }
    }
    return 1;
}

} // namespace mizar::audio::files
