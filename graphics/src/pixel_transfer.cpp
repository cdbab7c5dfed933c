#include "graphics/pixel_transfer.h"

#include "graphics/hsl.h"
#include "platform/core/random.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include <emmintrin.h>
#include <immintrin.h>

namespace mizar::graphics {
namespace {

constexpr uint32_t kTableSeed = 314159265u;
constexpr uint32_t kXorFixedValue = 0x85;

// What every record shares: the tables and the choice of the SSE2 span path.
struct TransferShared {
    TransferTables tables;
    bool vectorPath = true;
    int vectorBits = 512; // the widest vectors used, where the processor has them
};

TransferShared& Shared() {
    static TransferShared shared;
    return shared;
}

TransferTables& SharedTables() {
    return Shared().tables;
}

using M = TransferMode;

inline uint8_t mix8(uint32_t x, uint32_t y, uint32_t w) {
    return uint8_t(PixelMix(x, y, w));
}

// What a rule needs besides the two pixels.
struct Context {
    const PixelTransfer& t;
    const TransferTables& tables;
    int32_t x;
    int32_t y;
};

// ---- colour results of the standard modes ----

template <typename F> inline Color PerChannel(Color d, Color s, F f) {
    return Color{uint8_t(f(s.blue, d.blue)), uint8_t(f(s.green, d.green)), uint8_t(f(s.red, d.red)), 0};
}

inline Color HslCombine(uint32_t mode, Color d, Color s) {
    int32_t hs, ss, ls, hd, sd, ld;
    RgbToHsl(&s, &hs, &ss, &ls);
    RgbToHsl(&d, &hd, &sd, &ld);
    Color r{};
    switch (mode) {
    case M::Hue:
        HslToRgb(hs, sd, ld, &r);
        break;
    case M::Saturation:
        HslToRgb(hd, ss, ld, &r);
        break;
    case M::Luminosity:
        HslToRgb(hd, sd, ls, &r);
        break;
    default:
        HslToRgb(hs, ss, ld, &r);
        break;
    }
    return r;
}

// The source quantised to 5 bits per channel, with the table noise when the record asks for it.
inline Color DitherColour(const Context& c, Color s) {
    const uint32_t noise = c.t.noise;
    if (noise == 0) return Color{uint8_t(s.blue & 0xF8), uint8_t(s.green & 0xF8), uint8_t(s.red & 0xF8), 0};
    const TransferTables& tb = c.tables;
    const uint32_t x = uint32_t(c.x), y = uint32_t(c.y);
    auto channel = [&](uint32_t v, uint32_t k) -> uint8_t {
        if (v >= 248) return uint8_t(v);
        const uint32_t ti = (uint32_t(tb.ditherPermutation[(x + k) & 1023]) + 4 * y + x) & 1023;
        const int32_t threshold = int32_t(tb.ditherThresholds[ti] * 9.0);
        if (int32_t(v & 7) <= threshold) v += 8;
        const uint32_t oi = (uint32_t(tb.ditherPermutation[(y + k) & 1023]) + 4 * x + y) & 1023;
        const int32_t n = int32_t(tb.ditherOffsets[oi] * 2.0 * noise + 0.5);
        const int32_t value = std::clamp(int32_t(v) + (n - int32_t(noise)) * 8, 0, 255);
        return uint8_t(value & 0xF8);
    };
    return Color{channel(s.blue, 2), channel(s.green, 1), channel(s.red, 0), 0};
}

template <uint32_t Mode> inline Color Result(const Context& c, Color d, Color s) {
    if constexpr (Mode == M::Over || Mode == M::Blend) {
        return s;
    } else if constexpr (Mode == M::Multiply) {
        return PerChannel(d, s, [](uint32_t a, uint32_t b) { return (a * b) >> 8; });
    } else if constexpr (Mode == M::Screen) {
        return PerChannel(d, s, [](uint32_t a, uint32_t b) { return 255 - (((255 - a) * (255 - b)) >> 8); });
    } else if constexpr (Mode == M::SoftLight) {
        return PerChannel(d, s, [](uint32_t a, uint32_t b) {
            const uint32_t m = a * b / 255, q = (255 - a) * (255 - b) / 255;
            return ((255 - q) * b + m * (255 - b)) / 255;
        });
    } else if constexpr (Mode == M::Add) {
        return PerChannel(d, s, [](uint32_t a, uint32_t b) { return std::min(a + b, 255u); });
    } else if constexpr (Mode == M::Subtract) {
        return PerChannel(d, s, [](uint32_t a, uint32_t b) { return b > a ? b - a : 0u; });
    } else if constexpr (Mode == M::Difference) {
        return PerChannel(d, s, [](uint32_t a, uint32_t b) { return b > a ? b - a : a - b; });
    } else if constexpr (Mode == M::Darken) {
        return PerChannel(d, s, [](uint32_t a, uint32_t b) { return std::min(a, b); });
    } else if constexpr (Mode == M::Lighten) {
        return PerChannel(d, s, [](uint32_t a, uint32_t b) { return std::max(a, b); });
    } else if constexpr (Mode == M::AddSubtract) {
        if (s.red < 128) return Result<M::Add>(c, d, s);
        return Result<M::Subtract>(c, d, s);
    } else if constexpr (Mode == M::HardLight) {
        if (s.red < 128) return PerChannel(d, s, [](int32_t a, int32_t b) { return ((a * b) >> 7) & 0xFF; });
        return PerChannel(d, s,
                          [](int32_t a, int32_t b) { return (255 - (((255 - a) * (255 - b)) >> 7)) & 0xFF; });
    } else if constexpr (Mode >= M::Hue && Mode <= M::HueSaturation) {
        return HslCombine(Mode, d, s);
    } else if constexpr (Mode == M::Tint) {
        const Color k = *static_cast<const Color*>(c.t.param);
        return PerChannel(k, s, [](uint32_t a, uint32_t b) { return std::min(a + b, 255u); });
    } else if constexpr (Mode == M::Not) {
        return PerChannel(d, s, [](uint32_t a, uint32_t) { return a == 0 ? 1u : 0u; });
    } else if constexpr (Mode == M::Or) {
        return PerChannel(d, s, [](uint32_t a, uint32_t b) { return a | b; });
    } else if constexpr (Mode == M::SquareMultiply) {
        if (c.t.alpha == 255) return PerChannel(s, s, [](uint32_t a, uint32_t b) { return (a * b) >> 8; });
        return Result<M::Multiply>(c, d, s);
    } else if constexpr (Mode == M::SquareScreen) {
        if (c.t.alpha == 255) return Result<M::Screen>(c, s, s);
        return Result<M::Screen>(c, d, s);
    } else {
        static_assert(Mode == M::Dither);
        return DitherColour(c, s);
    }
}

// ---- the rules: compute the output pixel, answer whether it is written ----

template <uint32_t Mode> inline bool Rule(const Context& c, Color d, Color s, Color& o) {
    const uint32_t A = c.t.alpha;
    if constexpr (Mode == M::White) {
        o = Color{255, 255, 255, uint8_t(A)};
        return true;
    } else if constexpr (Mode == M::Copy) {
        if (A == 255) {
            o = s;
            return true;
        }
        const uint32_t w = std::min<uint32_t>(s.alpha, A);
        o = Color{mix8(s.blue, d.blue, w), mix8(s.green, d.green, w), mix8(s.red, d.red, w), s.alpha};
        return true;
    } else if constexpr (Mode == M::Behind) {
        const uint32_t w = ((d.alpha + 1u) * A) >> 8;
        o = Color{mix8(d.blue, s.blue, w), mix8(d.green, s.green, w), mix8(d.red, s.red, w),
                  std::max(s.alpha, d.alpha)};
        return true;
    } else if constexpr (Mode == M::SourceIn) {
        const uint32_t w = ((d.alpha + 1u) * A) >> 8;
        o = Color{uint8_t(((s.blue + 1u) * w) >> 8), uint8_t(((s.green + 1u) * w) >> 8),
                  uint8_t(((s.red + 1u) * w) >> 8), std::min(s.alpha, d.alpha)};
        return true;
    } else if constexpr (Mode == M::DestinationIn || Mode == M::DestinationOut) {
        uint32_t w = ((s.alpha + 1u) * A) >> 8;
        if constexpr (Mode == M::DestinationOut) w = 255 - w;
        o = Color{uint8_t(((d.blue + 1u) * w) >> 8), uint8_t(((d.green + 1u) * w) >> 8),
                  uint8_t(((d.red + 1u) * w) >> 8), std::min(s.alpha, d.alpha)};
        return true;
    } else if constexpr (Mode == M::Xor) {
        o = Color{uint8_t(s.blue ^ d.blue), uint8_t(s.green ^ d.green), uint8_t(s.red ^ d.red), s.alpha};
        return true;
    } else if constexpr (Mode == M::XorFixed) {
        o = Color{uint8_t(d.blue ^ kXorFixedValue), uint8_t(d.green ^ kXorFixedValue),
                  uint8_t(d.red ^ kXorFixedValue), d.alpha};
        return true;
    } else if constexpr (Mode == M::Dissolve) {
        const uint32_t n = uint32_t(platform::Rand15());
        const uint32_t w = (n & 255) <= A ? s.alpha : 0u;
        o = Color{mix8(s.blue, d.blue, w), mix8(s.green, d.green, w), mix8(s.red, d.red, w),
                  std::max(s.alpha, d.alpha)};
        return true;
    } else {
        // The standard write rule over the mode's colour result.
        const uint32_t a = ((s.alpha + 1u) * A) >> 8;
        if (a == 0) return false;
        const Color r = Result<Mode>(c, d, s);
        if (a == 255) {
            o = Color{r.blue, r.green, r.red, 255};
        } else {
            o = Color{mix8(r.blue, d.blue, a), mix8(r.green, d.green, a), mix8(r.red, d.red, a),
                      uint8_t(std::max<uint32_t>(a, d.alpha))};
        }
        return true;
    }
}

constexpr bool WritesAllBytes(uint32_t mode) {
    return mode == M::Xor || mode == M::XorFixed;
}

enum MaskVariant { kColour, kAlpha, kAll, kColourTables, kAllTables, kVariantCount };

template <int Variant, bool AllBytes> inline void Store(const Context& c, Color* out, Color o) {
    if constexpr (AllBytes) {
        *out = o;
    } else if constexpr (Variant == kAll) {
        *out = o;
    } else if constexpr (Variant == kColour) {
        out->blue = o.blue;
        out->green = o.green;
        out->red = o.red;
    } else if constexpr (Variant == kAlpha) {
        out->alpha = o.alpha;
    } else {
        const auto& ct = c.tables.channelTables;
        out->blue = ct[1][o.blue];
        out->green = ct[2][o.green];
        out->red = ct[3][o.red];
        if constexpr (Variant == kAllTables) out->alpha = ct[0][o.alpha];
    }
}

void SendPixelMessage(const PixelTransfer& t, void* out, const void* dst, const void* src, int32_t x,
                      int32_t y) {
    TransferMessage message{&t, TransferMessageKind::Pixel, out, dst, src, x, y};
    t.callback(t.param, &message);
}

// Over and Blend of one colour under the all-channel mask: the source's share of every channel,
// with the mix's rounding constants, is the same for the whole row and is made once; per pixel only
// the destination's share is added: the sums of PixelMix, exactly. Answers the pixels done.
uint32_t OverConstSpanSse2(uint8_t recordAlpha, Color* out, const Color* dst, Color colour, uint32_t n) {
    const uint32_t w = ((uint32_t(colour.alpha) + 1u) * recordAlpha) >> 8;
    if (w == 0) return n; // nothing is drawn: every output keeps its bytes
    if (w == 255) {
        // Full weight: (c + 1) * 255 >> 8 is c and the alpha byte's maximum 255, so the rule's
        // bytes are the colour itself, opaque.
        const __m128i solid = _mm_set1_epi32(int32_t(uint32_t(colour.blue) | uint32_t(colour.green) << 8 |
                                                     uint32_t(colour.red) << 16 | 0xFF000000u));
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), solid);
        return i;
    }
    const __m128i zero = _mm_setzero_si128();
    // The alpha lanes come out 0 and take the byte maximum below.
    const int16_t share = int16_t(255 - w);
    const __m128i shares = _mm_set_epi16(0, share, share, share, 0, share, share, share);
    auto lane = [&](uint8_t c) { return int16_t((c + 1u) * w + (255 - w)); };
    const __m128i source = _mm_set_epi16(0, lane(colour.red), lane(colour.green), lane(colour.blue), 0,
                                         lane(colour.red), lane(colour.green), lane(colour.blue));
    const __m128i weight = _mm_set1_epi32(int32_t(w << 24));
    const __m128i alphaBytes = _mm_set1_epi32(int32_t(0xFF000000u));
    auto four = [&](__m128i d8) {
        const __m128i lo =
            _mm_srli_epi16(_mm_add_epi16(source, _mm_mullo_epi16(_mm_unpacklo_epi8(d8, zero), shares)), 8);
        const __m128i hi =
            _mm_srli_epi16(_mm_add_epi16(source, _mm_mullo_epi16(_mm_unpackhi_epi8(d8, zero), shares)), 8);
        return _mm_or_si128(_mm_packus_epi16(lo, hi), _mm_and_si128(_mm_max_epu8(d8, weight), alphaBytes));
    };
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), four(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), four(b));
    }
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         four(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i))));
    return i;
}

// ---- SSE2 spans of the other modes, four pixels per step ----
//
// Each step forms the four output pixels as the scalar rule would, with byte operations where the
// rule is one and 16-bit lanes where it multiplies (every product and sum stays below 2^16), then
// stores them under the channel mask. Modes left out here (the HSL modes, SoftLight, Dither,
// Dissolve, Callback) run the scalar loop only.

namespace sse {

inline __m128i Load(const Color* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Put(Color* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// ((alpha + 1) * A) >> 8 of each pixel, in its 32-bit lane.
inline __m128i Weight(__m128i v8, __m128i opacity) {
    return _mm_srli_epi32(_mm_mullo_epi16(_mm_add_epi32(_mm_srli_epi32(v8, 24), _mm_set1_epi32(1)), opacity),
                          8);
}

// The weight of each pixel in the four 16-bit lanes of its channels, for pixels 0-1 and 2-3.
inline void Spread(__m128i w32, __m128i& lo, __m128i& hi) {
    const __m128i w2 = _mm_or_si128(w32, _mm_slli_epi32(w32, 16));
    lo = _mm_unpacklo_epi32(w2, w2);
    hi = _mm_unpackhi_epi32(w2, w2);
}

// PixelMix(x, y, w) of every byte, w per pixel in its 32-bit lane. The bytes are split by parity
// into 16-bit lanes (blue and red; green and alpha) with shifts and masks, where
// x w + y (255 - w) + 255 stays below 2^16, so the lanes give the scalar results exactly.
inline __m128i Mix(__m128i x8, __m128i y8, __m128i w32) {
    const __m128i even = _mm_set1_epi32(0x00FF00FF);
    const __m128i round = _mm_set1_epi16(255);
    const __m128i w2 = _mm_or_si128(w32, _mm_slli_epi32(w32, 16));
    const __m128i nw2 = _mm_sub_epi16(round, w2);
    const __m128i lowSums = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(x8, even), w2),
                                                        _mm_mullo_epi16(_mm_and_si128(y8, even), nw2)),
                                          round);
    const __m128i highSums = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(x8, 8), w2),
                                                         _mm_mullo_epi16(_mm_srli_epi16(y8, 8), nw2)),
                                           round);
    return _mm_or_si128(_mm_srli_epi16(lowSums, 8), _mm_andnot_si128(even, highSums));
}

// ((x + 1) w) >> 8 of every byte.
inline __m128i Scale(__m128i x8, __m128i w32) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    __m128i wlo, whi;
    Spread(w32, wlo, whi);
    const __m128i lo =
        _mm_srli_epi16(_mm_mullo_epi16(_mm_add_epi16(_mm_unpacklo_epi8(x8, zero), one), wlo), 8);
    const __m128i hi =
        _mm_srli_epi16(_mm_mullo_epi16(_mm_add_epi16(_mm_unpackhi_epi8(x8, zero), one), whi), 8);
    return _mm_packus_epi16(lo, hi);
}

// (x y) >> Shift of every byte, the low byte kept.
template <int Shift> inline __m128i Product(__m128i x8, __m128i y8) {
    const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(0xFF);
    const __m128i lo = _mm_and_si128(
        _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x8, zero), _mm_unpacklo_epi8(y8, zero)), Shift),
        low);
    const __m128i hi = _mm_and_si128(
        _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x8, zero), _mm_unpackhi_epi8(y8, zero)), Shift),
        low);
    return _mm_packus_epi16(lo, hi);
}

inline __m128i Not(__m128i v) {
    return _mm_xor_si128(v, _mm_set1_epi32(-1));
}

// All ones in the pixels whose red is below 128.
inline __m128i RedBelowHalf(__m128i s8) {
    return _mm_cmplt_epi32(_mm_and_si128(_mm_srli_epi32(s8, 16), _mm_set1_epi32(0xFF)), _mm_set1_epi32(128));
}

inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The colour result of a mode of the standard write rule; false for the modes without a form here.
template <uint32_t Mode> constexpr bool HasResult() {
    return Mode == M::Over || Mode == M::Blend || Mode == M::Multiply || Mode == M::Screen ||
           Mode == M::Add || Mode == M::Subtract || Mode == M::Difference || Mode == M::Darken ||
           Mode == M::Lighten || Mode == M::AddSubtract || Mode == M::HardLight || Mode == M::Tint ||
           Mode == M::Not || Mode == M::Or || Mode == M::SquareMultiply || Mode == M::SquareScreen;
}

template <uint32_t Mode> inline __m128i Result(__m128i d8, __m128i s8, __m128i tint, bool opaqueRecord) {
    if constexpr (Mode == M::Over || Mode == M::Blend) {
        return s8;
    } else if constexpr (Mode == M::Multiply) {
        return Product<8>(s8, d8);
    } else if constexpr (Mode == M::Screen) {
        return Not(Product<8>(Not(s8), Not(d8)));
    } else if constexpr (Mode == M::Add) {
        return _mm_adds_epu8(s8, d8);
    } else if constexpr (Mode == M::Subtract) {
        return _mm_subs_epu8(d8, s8);
    } else if constexpr (Mode == M::Difference) {
        return _mm_or_si128(_mm_subs_epu8(d8, s8), _mm_subs_epu8(s8, d8));
    } else if constexpr (Mode == M::Darken) {
        return _mm_min_epu8(s8, d8);
    } else if constexpr (Mode == M::Lighten) {
        return _mm_max_epu8(s8, d8);
    } else if constexpr (Mode == M::AddSubtract) {
        return Select(RedBelowHalf(s8), _mm_adds_epu8(s8, d8), _mm_subs_epu8(d8, s8));
    } else if constexpr (Mode == M::HardLight) {
        return Select(RedBelowHalf(s8), Product<7>(s8, d8), Not(Product<7>(Not(s8), Not(d8))));
    } else if constexpr (Mode == M::Tint) {
        return _mm_adds_epu8(s8, tint);
    } else if constexpr (Mode == M::Not) {
        return _mm_and_si128(_mm_cmpeq_epi8(s8, _mm_setzero_si128()), _mm_set1_epi8(1));
    } else if constexpr (Mode == M::Or) {
        return _mm_or_si128(s8, d8);
    } else if constexpr (Mode == M::SquareMultiply) {
        return Product<8>(s8, opaqueRecord ? s8 : d8);
    } else {
        static_assert(Mode == M::SquareScreen);
        return Not(Product<8>(Not(s8), Not(opaqueRecord ? s8 : d8)));
    }
}

template <uint32_t Mode> constexpr bool HasSpan() {
    return HasResult<Mode>() || Mode == M::White || Mode == M::Copy || Mode == M::Behind ||
           Mode == M::SourceIn || Mode == M::DestinationIn || Mode == M::DestinationOut || Mode == M::Xor ||
           Mode == M::XorFixed;
}

// Four output pixels of a mode, and in `written` the pixels the rule writes (all ones) or skips.
template <uint32_t Mode>
inline __m128i Rule(__m128i d8, __m128i s8, __m128i opacity, uint32_t A, __m128i tint, __m128i& written) {
    const __m128i alphaBytes = _mm_set1_epi32(int32_t(0xFF000000u));
    const __m128i colourBytes = _mm_set1_epi32(0x00FFFFFF);
    written = _mm_set1_epi32(-1);
    if constexpr (Mode == M::White) {
        return _mm_set1_epi32(int32_t(0x00FFFFFFu | (A << 24)));
    } else if constexpr (Mode == M::Copy) {
        if (A == 255) return s8;
        const __m128i w = _mm_min_epi16(_mm_srli_epi32(s8, 24), opacity);
        return _mm_or_si128(_mm_and_si128(Mix(s8, d8, w), colourBytes), _mm_and_si128(s8, alphaBytes));
    } else if constexpr (Mode == M::Behind) {
        return _mm_or_si128(_mm_and_si128(Mix(d8, s8, Weight(d8, opacity)), colourBytes),
                            _mm_and_si128(_mm_max_epu8(s8, d8), alphaBytes));
    } else if constexpr (Mode == M::SourceIn) {
        return _mm_or_si128(_mm_and_si128(Scale(s8, Weight(d8, opacity)), colourBytes),
                            _mm_and_si128(_mm_min_epu8(s8, d8), alphaBytes));
    } else if constexpr (Mode == M::DestinationIn || Mode == M::DestinationOut) {
        __m128i w = Weight(s8, opacity);
        if constexpr (Mode == M::DestinationOut) w = _mm_sub_epi32(_mm_set1_epi32(255), w);
        return _mm_or_si128(_mm_and_si128(Scale(d8, w), colourBytes),
                            _mm_and_si128(_mm_min_epu8(s8, d8), alphaBytes));
    } else if constexpr (Mode == M::Xor) {
        return _mm_xor_si128(s8, _mm_and_si128(d8, colourBytes));
    } else if constexpr (Mode == M::XorFixed) {
        return _mm_xor_si128(d8, _mm_set1_epi32(int32_t(kXorFixedValue * 0x010101u)));
    } else {
        // The standard write rule over the mode's colour result.
        const __m128i a = Weight(s8, opacity);
        written = Not(_mm_cmpeq_epi32(a, _mm_setzero_si128()));
        const __m128i r = Result<Mode>(d8, s8, tint, A == 255);
        return _mm_or_si128(_mm_and_si128(Mix(r, d8, a), colourBytes),
                            _mm_and_si128(_mm_max_epu8(d8, _mm_slli_epi32(a, 24)), alphaBytes));
    }
}

// The bytes a channel mask lets a rule write.
template <int Variant> inline __m128i VariantBytes() {
    if constexpr (Variant == kColour) return _mm_set1_epi32(0x00FFFFFF);
    if constexpr (Variant == kAlpha) return _mm_set1_epi32(int32_t(0xFF000000u));
    return _mm_set1_epi32(-1);
}

// Answers the pixels done, a multiple of four; the caller runs the rest.
template <uint32_t Mode, int Variant>
uint32_t Span(const PixelTransfer& t, Color* out, const Color* dst, const Color* src, uint32_t n) {
    if constexpr (!HasSpan<Mode>()) {
        return 0;
    } else {
        const uint32_t A = t.alpha;
        __m128i tint = _mm_setzero_si128();
        if constexpr (Mode == M::Tint) {
            Color k = *static_cast<const Color*>(t.param);
            k.alpha = 0;
            uint32_t word;
            std::memcpy(&word, &k, 4);
            tint = _mm_set1_epi32(int32_t(word));
        }
        const __m128i opacity = _mm_set1_epi32(int32_t(A));
        const __m128i mask = VariantBytes < WritesAllBytes(Mode) ? int(kAll) : Variant > ();
        const bool inPlace = out == dst;
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const __m128i d8 = Load(dst + i);
            __m128i written;
            const __m128i o = Rule<Mode>(d8, Load(src + i), opacity, A, tint, written);
            // In place under the all-channel mask a skipped pixel's result is its own bytes already.
            if (inPlace && (Variant == kAll || WritesAllBytes(Mode))) {
                Put(out + i, o);
                continue;
            }
            const __m128i keep = _mm_and_si128(written, mask);
            if (_mm_movemask_epi8(keep) == 0xFFFF) {
                Put(out + i, o);
            } else {
                const __m128i old = inPlace ? d8 : Load(out + i);
                Put(out + i, Select(keep, o, old));
            }
        }
        return i;
    }
}

} // namespace sse

// ---- AVX2 spans: the SSE2 forms eight pixels at a time ----
//
// The same operations on 256-bit vectors, chosen at run time where the processor has them. Byte
// unpacks and packs work within each 128-bit half, so every unpack-pack pair gives the pixels back
// in their order and each result byte equals the SSE2 one.

#define MIZAR_AVX2 __attribute__((target("avx2")))

namespace avx {

MIZAR_AVX2 inline __m256i Load(const Color* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
MIZAR_AVX2 inline void Put(Color* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
// The record alpha as Weight takes it: A << 8 in every 32-bit lane.
MIZAR_AVX2 inline __m256i Opacity(uint32_t A) {
    return _mm256_set1_epi32(int32_t(A << 8));
}
// ((alpha + 1) * A) >> 8 of each pixel as the high half of (alpha + 1) (A << 8): one multiply in
// place of a multiply and a shift; the product stays below 2^24, so the high half is exact.
MIZAR_AVX2 inline __m256i Weight(__m256i v8, __m256i opacity) {
    return _mm256_mulhi_epu16(_mm256_add_epi32(_mm256_srli_epi32(v8, 24), _mm256_set1_epi32(1)), opacity);
}
MIZAR_AVX2 inline void Spread(__m256i w32, __m256i& lo, __m256i& hi) {
    const __m256i w2 = _mm256_or_si256(w32, _mm256_slli_epi32(w32, 16));
    lo = _mm256_unpacklo_epi32(w2, w2);
    hi = _mm256_unpackhi_epi32(w2, w2);
}
// PixelMix of every byte as one multiply-add per channel pair: with x' = x - 128 and y' = y - 128
// (signed bytes) and the weights (w, 255 - w) as unsigned bytes, w x' + (255 - w) y' lies within
// [-32640, 32385], so the pair sum does not saturate, and adding 128 * 255 + 255 gives
// x w + y (255 - w) + 255 in [255, 65280]: its high byte is the mix. The pairs are formed by byte
// parity with shifts and byte blends, so no shuffle is needed.
MIZAR_AVX2 inline __m256i MixPairs(__m256i x8, __m256i y8, __m256i weights) {
    const __m256i bias = _mm256_set1_epi8(char(0x80));
    const __m256i odd = _mm256_set1_epi16(int16_t(0xFF00));
    const __m256i xb = _mm256_xor_si256(x8, bias), yb = _mm256_xor_si256(y8, bias);
    const __m256i evenPairs = _mm256_blendv_epi8(xb, _mm256_slli_epi16(yb, 8), odd);
    const __m256i oddPairs = _mm256_blendv_epi8(_mm256_srli_epi16(xb, 8), yb, odd);
    const __m256i offset = _mm256_set1_epi16(int16_t(128 * 255 + 255));
    const __m256i lo =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(weights, evenPairs), offset), 8);
    const __m256i hi = _mm256_add_epi16(_mm256_maddubs_epi16(weights, oddPairs), offset);
    return _mm256_blendv_epi8(lo, hi, odd);
}
// The weight pairs (w, 255 - w) of each pixel in both 16-bit lanes of its 32 bits, from byte
// `Byte` of the pixel: the byte copied over the four, then the odd copies inverted.
template <int Byte> MIZAR_AVX2 inline __m256i WeightPairs(__m256i v) {
    const __m256i spread =
        _mm256_setr_epi8(Byte, Byte, Byte, Byte, Byte + 4, Byte + 4, Byte + 4, Byte + 4, Byte + 8, Byte + 8,
                         Byte + 8, Byte + 8, Byte + 12, Byte + 12, Byte + 12, Byte + 12, Byte, Byte, Byte,
                         Byte, Byte + 4, Byte + 4, Byte + 4, Byte + 4, Byte + 8, Byte + 8, Byte + 8, Byte + 8,
                         Byte + 12, Byte + 12, Byte + 12, Byte + 12);
    return _mm256_xor_si256(_mm256_shuffle_epi8(v, spread), _mm256_set1_epi32(int32_t(0xFF00FF00u)));
}
// PixelMix of every byte with the weight pairs (w, 255 - w) given per byte: wLo for pixels 0-1 of
// each 128-bit half, wHi for pixels 2-3. The biased bytes of x and y are interleaved by unpacking,
// so each channel is one multiply-add (the sums as in MixPairs) and a pack gives the pixels back in
// order: no blends, and the alpha byte comes out of the same mix by its own pair.
MIZAR_AVX2 inline __m256i MixUnpacked(__m256i x8, __m256i y8, __m256i wLo, __m256i wHi) {
    const __m256i bias = _mm256_set1_epi8(char(0x80));
    const __m256i offset = _mm256_set1_epi16(int16_t(128 * 255 + 255));
    const __m256i xb = _mm256_xor_si256(x8, bias), yb = _mm256_xor_si256(y8, bias);
    const __m256i lo = _mm256_add_epi16(_mm256_maddubs_epi16(wLo, _mm256_unpacklo_epi8(xb, yb)), offset);
    const __m256i hi = _mm256_add_epi16(_mm256_maddubs_epi16(wHi, _mm256_unpackhi_epi8(xb, yb)), offset);
    return _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8));
}
// The weight pairs of MixUnpacked from byte `Byte` of each pixel of v: (w, 255 - w) for the colour
// bytes, and for the alpha byte (255, 0) when KeepX (the mix gives x's alpha exactly) else (0, 255)
// (y's alpha).
template <int Byte, bool KeepX> MIZAR_AVX2 inline void UnpackedWeights(__m256i v, __m256i& lo, __m256i& hi) {
    constexpr char Z = char(0x80); // a shuffle index that gives 0
    constexpr char B = char(Byte);
    const __m256i spreadLo =
        _mm256_setr_epi8(B, B, B, B, B, B, Z, Z, B + 4, B + 4, B + 4, B + 4, B + 4, B + 4, Z, Z, B, B, B, B,
                         B, B, Z, Z, B + 4, B + 4, B + 4, B + 4, B + 4, B + 4, Z, Z);
    const __m256i spreadHi = _mm256_setr_epi8(
        B + 8, B + 8, B + 8, B + 8, B + 8, B + 8, Z, Z, B + 12, B + 12, B + 12, B + 12, B + 12, B + 12, Z, Z,
        B + 8, B + 8, B + 8, B + 8, B + 8, B + 8, Z, Z, B + 12, B + 12, B + 12, B + 12, B + 12, B + 12, Z, Z);
    const __m256i invert = _mm256_set1_epi64x(int64_t(KeepX ? 0x00FFFF00FF00FF00ull : 0xFF00FF00FF00FF00ull));
    lo = _mm256_xor_si256(_mm256_shuffle_epi8(v, spreadLo), invert);
    hi = _mm256_xor_si256(_mm256_shuffle_epi8(v, spreadHi), invert);
}
// The standard write rule's bytes: the colour mixed by the weights a (in the low byte of each
// pixel's 32 bits), the alpha max(a, y.alpha).
MIZAR_AVX2 inline __m256i MixUnder(__m256i x8, __m256i y8, __m256i a32) {
    __m256i lo, hi;
    UnpackedWeights<0, false>(a32, lo, hi);
    return _mm256_max_epu8(MixUnpacked(x8, y8, lo, hi), _mm256_slli_epi32(a32, 24));
}
MIZAR_AVX2 inline __m256i Mix(__m256i x8, __m256i y8, __m256i w32) {
    return MixPairs(x8, y8, WeightPairs<0>(w32));
}
MIZAR_AVX2 inline __m256i Scale(__m256i x8, __m256i w32) {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi16(1);
    __m256i wlo, whi;
    Spread(w32, wlo, whi);
    const __m256i lo =
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_add_epi16(_mm256_unpacklo_epi8(x8, zero), one), wlo), 8);
    const __m256i hi =
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_add_epi16(_mm256_unpackhi_epi8(x8, zero), one), whi), 8);
    return _mm256_packus_epi16(lo, hi);
}
template <int Shift> MIZAR_AVX2 inline __m256i Product(__m256i x8, __m256i y8) {
    const __m256i zero = _mm256_setzero_si256(), low = _mm256_set1_epi16(0xFF);
    const __m256i lo = _mm256_and_si256(
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(x8, zero), _mm256_unpacklo_epi8(y8, zero)),
                          Shift),
        low);
    const __m256i hi = _mm256_and_si256(
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(x8, zero), _mm256_unpackhi_epi8(y8, zero)),
                          Shift),
        low);
    return _mm256_packus_epi16(lo, hi);
}
MIZAR_AVX2 inline __m256i Not(__m256i v) {
    return _mm256_xor_si256(v, _mm256_set1_epi32(-1));
}
MIZAR_AVX2 inline __m256i RedBelowHalf(__m256i s8) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(128),
                              _mm256_and_si256(_mm256_srli_epi32(s8, 16), _mm256_set1_epi32(0xFF)));
}
MIZAR_AVX2 inline __m256i Select(__m256i mask, __m256i yes, __m256i no) {
    return _mm256_blendv_epi8(no, yes, mask);
}

template <uint32_t Mode>
MIZAR_AVX2 inline __m256i Result(__m256i d8, __m256i s8, __m256i tint, bool opaqueRecord) {
    if constexpr (Mode == M::Over || Mode == M::Blend) {
        return s8;
    } else if constexpr (Mode == M::Multiply) {
        return Product<8>(s8, d8);
    } else if constexpr (Mode == M::Screen) {
        return Not(Product<8>(Not(s8), Not(d8)));
    } else if constexpr (Mode == M::Add) {
        return _mm256_adds_epu8(s8, d8);
    } else if constexpr (Mode == M::Subtract) {
        return _mm256_subs_epu8(d8, s8);
    } else if constexpr (Mode == M::Difference) {
        return _mm256_or_si256(_mm256_subs_epu8(d8, s8), _mm256_subs_epu8(s8, d8));
    } else if constexpr (Mode == M::Darken) {
        return _mm256_min_epu8(s8, d8);
    } else if constexpr (Mode == M::Lighten) {
        return _mm256_max_epu8(s8, d8);
    } else if constexpr (Mode == M::AddSubtract) {
        return Select(RedBelowHalf(s8), _mm256_adds_epu8(s8, d8), _mm256_subs_epu8(d8, s8));
    } else if constexpr (Mode == M::HardLight) {
        return Select(RedBelowHalf(s8), Product<7>(s8, d8), Not(Product<7>(Not(s8), Not(d8))));
    } else if constexpr (Mode == M::Tint) {
        return _mm256_adds_epu8(s8, tint);
    } else if constexpr (Mode == M::Not) {
        return _mm256_and_si256(_mm256_cmpeq_epi8(s8, _mm256_setzero_si256()), _mm256_set1_epi8(1));
    } else if constexpr (Mode == M::Or) {
        return _mm256_or_si256(s8, d8);
    } else if constexpr (Mode == M::SquareMultiply) {
        return Product<8>(s8, opaqueRecord ? s8 : d8);
    } else {
        static_assert(Mode == M::SquareScreen);
        return Not(Product<8>(Not(s8), Not(opaqueRecord ? s8 : d8)));
    }
}

template <uint32_t Mode, bool FullCopy>
MIZAR_AVX2 inline __m256i Rule(__m256i d8, __m256i s8, __m256i opacity, uint32_t A, __m256i tint,
                               __m256i& written) {
    const __m256i alphaBytes = _mm256_set1_epi32(int32_t(0xFF000000u));
    const __m256i colourBytes = _mm256_set1_epi32(0x00FFFFFF);
    written = _mm256_set1_epi32(-1);
    if constexpr (Mode == M::White) {
        return _mm256_set1_epi32(int32_t(0x00FFFFFFu | (A << 24)));
    } else if constexpr (Mode == M::Copy) {
        if constexpr (FullCopy) return s8;
        // The weight min(s.alpha, A) in the alpha byte; the colour bytes of the minimum are unused.
        __m256i lo, hi;
        UnpackedWeights<3, true>(_mm256_min_epu8(s8, _mm256_set1_epi8(char(A))), lo, hi);
        return MixUnpacked(s8, d8, lo, hi);
    } else if constexpr (Mode == M::Behind) {
        return _mm256_or_si256(_mm256_and_si256(Mix(d8, s8, Weight(d8, opacity)), colourBytes),
                               _mm256_and_si256(_mm256_max_epu8(s8, d8), alphaBytes));
    } else if constexpr (Mode == M::SourceIn) {
        return _mm256_or_si256(_mm256_and_si256(Scale(s8, Weight(d8, opacity)), colourBytes),
                               _mm256_and_si256(_mm256_min_epu8(s8, d8), alphaBytes));
    } else if constexpr (Mode == M::DestinationIn || Mode == M::DestinationOut) {
        __m256i w = Weight(s8, opacity);
        if constexpr (Mode == M::DestinationOut) w = _mm256_sub_epi32(_mm256_set1_epi32(255), w);
        return _mm256_or_si256(_mm256_and_si256(Scale(d8, w), colourBytes),
                               _mm256_and_si256(_mm256_min_epu8(s8, d8), alphaBytes));
    } else if constexpr (Mode == M::Xor) {
        return _mm256_xor_si256(s8, _mm256_and_si256(d8, colourBytes));
    } else if constexpr (Mode == M::XorFixed) {
        return _mm256_xor_si256(d8, _mm256_set1_epi32(int32_t(kXorFixedValue * 0x010101u)));
    } else {
        const __m256i a = Weight(s8, opacity);
        written = Not(_mm256_cmpeq_epi32(a, _mm256_setzero_si256()));
        return MixUnder(Result<Mode>(d8, s8, tint, A == 255), d8, a);
    }
}

template <int Variant> MIZAR_AVX2 inline __m256i VariantBytes() {
    if constexpr (Variant == kColour) return _mm256_set1_epi32(0x00FFFFFF);
    if constexpr (Variant == kAlpha) return _mm256_set1_epi32(int32_t(0xFF000000u));
    return _mm256_set1_epi32(-1);
}

// Answers the pixels done, a multiple of eight; the SSE2 and scalar loops run the rest. A Copy at
// full opacity takes its own loop, so the blocks test nothing.
template <uint32_t Mode, int Variant, bool FullCopy = false>
MIZAR_AVX2 uint32_t Span(const PixelTransfer& t, Color* out, const Color* dst, const Color* src, uint32_t n) {
    if constexpr (!sse::HasSpan<Mode>()) {
        return 0;
    } else {
        const uint32_t A = t.alpha;
        if constexpr (Mode == M::Copy && !FullCopy)
            if (A == 255) return Span<Mode, Variant, true>(t, out, dst, src, n);
        __m256i tint = _mm256_setzero_si256();
        if constexpr (Mode == M::Tint) {
            Color k = *static_cast<const Color*>(t.param);
            k.alpha = 0;
            uint32_t word;
            std::memcpy(&word, &k, 4);
            tint = _mm256_set1_epi32(int32_t(word));
        }
        const __m256i opacity = Opacity(A);
        const __m256i mask = VariantBytes < WritesAllBytes(Mode) ? int(kAll) : Variant > ();
        const bool inPlace = out == dst;
        uint32_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m256i d8 = Load(dst + i);
            __m256i written;
            const __m256i o = Rule<Mode, FullCopy>(d8, Load(src + i), opacity, A, tint, written);
            if (inPlace && (Variant == kAll || WritesAllBytes(Mode))) {
                Put(out + i, o);
                continue;
            }
            const __m256i keep = _mm256_and_si256(written, mask);
            if (_mm256_movemask_epi8(keep) == -1) {
                Put(out + i, o);
            } else {
                const __m256i old = inPlace ? d8 : Load(out + i);
                Put(out + i, Select(keep, o, old));
            }
        }
        return i;
    }
}

// Over of eight pixels under the all-channel mask, as OverSpanSse2 forms it: the colour bytes
// mixed by the weights w, the alpha bytes max(w, d.alpha). At full record opacity w is the source
// alpha byte itself.
template <bool FullOpacity> MIZAR_AVX2 inline __m256i OverEight(__m256i s8, __m256i d8, __m256i opacity) {
    const __m256i alphaBytes = _mm256_set1_epi32(int32_t(0xFF000000u));
    if constexpr (FullOpacity) {
        return _mm256_blendv_epi8(MixPairs(s8, d8, WeightPairs<3>(s8)), _mm256_max_epu8(d8, s8), alphaBytes);
    } else {
        return MixUnder(s8, d8, Weight(s8, opacity));
    }
}

// One block of eight pixels with its source loaded; into another row the pixels of weight 0 keep
// the output's bytes.
template <bool FullOpacity, bool InPlace>
MIZAR_AVX2 inline void OverBlock(Color* out, const Color* dst, __m256i s8, __m256i opacity) {
    __m256i result = OverEight<FullOpacity>(s8, Load(dst), opacity);
    if constexpr (!InPlace) {
        const __m256i weight = FullOpacity ? _mm256_srli_epi32(s8, 24) : Weight(s8, opacity);
        const __m256i skip = _mm256_cmpeq_epi32(weight, _mm256_setzero_si256());
        if (_mm256_movemask_epi8(skip) != 0) result = Select(skip, Load(out), result);
    }
    Put(out, result);
}

// The source pixels of a span: eight from pixel i on of a row.
struct RowSource {
    const Color* pixels;
    MIZAR_AVX2 __m256i operator()(uint32_t i) const { return Load(pixels + i); }
};

// The source pixels row[columns[i]], row[columns[i + 1]], ... of a scaled row: where the eight
// columns lie within eight pixels of the row, as they do in an enlargement, one load and a
// permute, else a gather.
struct ColumnSource {
    const Color* row;
    uint32_t width;
    const int32_t* columns;
    MIZAR_AVX2 __m256i operator()(uint32_t i) const {
        const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + i));
        if (width >= 8) {
            const int32_t base = std::clamp<int32_t>(columns[i], 0, int32_t(width - 8));
            const __m256i offset = _mm256_sub_epi32(index, _mm256_set1_epi32(base));
            if (_mm256_testz_si256(offset, _mm256_set1_epi32(~7)))
                return _mm256_permutevar8x32_epi32(Load(row + base), offset);
        }
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), index, 4);
    }
};

template <bool FullOpacity, bool InPlace, typename Source>
MIZAR_AVX2 uint32_t OverLoop(uint8_t recordAlpha, Color* out, const Color* dst, const Source& src,
                             uint32_t n) {
    const __m256i opacity = Opacity(recordAlpha);
    const __m256i alphaBytes = _mm256_set1_epi32(int32_t(0xFF000000u));
    uint32_t i = 0;
    if constexpr (FullOpacity) {
        // Blocks of only opaque or only transparent source pixels need no mix: the weight is the
        // source alpha, 255 gives the source itself and 0 leaves the output alone; one test tells
        // both from a mixed block. Mixed blocks come in runs, and the mix gives the same bytes for
        // the other kinds, so after a mixed block the next three are mixed untested.
        while (i + 32 <= n) {
            const __m256i s8 = src(i);
            if (!_mm256_testnzc_si256(s8, alphaBytes)) {
                if (_mm256_testc_si256(s8, alphaBytes)) Put(out + i, s8);
                i += 8;
                continue;
            }
            OverBlock<true, InPlace>(out + i, dst + i, s8, opacity);
            OverBlock<true, InPlace>(out + i + 8, dst + i + 8, src(i + 8), opacity);
            OverBlock<true, InPlace>(out + i + 16, dst + i + 16, src(i + 16), opacity);
            OverBlock<true, InPlace>(out + i + 24, dst + i + 24, src(i + 24), opacity);
            i += 32;
        }
    }
    for (; i + 8 <= n; i += 8)
        OverBlock<FullOpacity, InPlace>(out + i, dst + i, src(i), opacity);
    return i;
}

// Over and Blend under the all-channel mask, as OverSpanSse2.
template <bool FullOpacity>
MIZAR_AVX2 uint32_t OverSpan(uint8_t recordAlpha, Color* out, const Color* dst, const Color* src,
                             uint32_t n) {
    const RowSource source{src};
    return out == dst ? OverLoop<FullOpacity, true>(recordAlpha, out, dst, source, n)
                      : OverLoop<FullOpacity, false>(recordAlpha, out, dst, source, n);
}

// Over and Blend (or a full-opacity Copy) of a scaled row under the all-channel mask, straight
// from the source row by the column table. Answers the pixels done, a multiple of eight.
MIZAR_AVX2 uint32_t ColumnSpan(uint8_t recordAlpha, bool copy, Color* out, const Color* dst, const Color* row,
                               uint32_t width, const int32_t* columns, uint32_t n) {
    const ColumnSource source{row, width, columns};
    if (copy) {
        uint32_t i = 0;
        for (; i + 8 <= n; i += 8)
            Put(out + i, source(i));
        return i;
    }
    if (recordAlpha == 255)
        return out == dst ? OverLoop<true, true>(recordAlpha, out, dst, source, n)
                          : OverLoop<true, false>(recordAlpha, out, dst, source, n);
    return out == dst ? OverLoop<false, true>(recordAlpha, out, dst, source, n)
                      : OverLoop<false, false>(recordAlpha, out, dst, source, n);
}

// The processor's answer, asked once.
bool Available() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

} // namespace avx

#undef MIZAR_AVX2

// ---- AVX-512 Over spans: the AVX2 form sixteen pixels at a time ----
//
// Over carries the plain image draws; it, Copy, Add, Not and Or have 512-bit forms, byte masks
// taking the place of the AND and OR merges.

#define MIZAR_AVX512 __attribute__((target("avx512f,avx512bw")))

// GCC 12's own 512-bit intrinsics start from an undefined register and warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace avx512 {

template <bool FullOpacity>
MIZAR_AVX512 uint32_t OverSpan(uint8_t recordAlpha, Color* out, const Color* dst, const Color* src,
                               uint32_t n) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i opacity = _mm512_set1_epi32(recordAlpha);
    const __m512i alphaBytes = _mm512_set1_epi32(int32_t(0xFF000000u));
    const __m512i bias = _mm512_set1_epi8(char(0x80));
    const __m512i even = _mm512_set1_epi32(0x00FF00FF);
    const __m512i offset = _mm512_set1_epi16(int16_t(128 * 255 + 255));
    const __m512i invertOdd = _mm512_set1_epi32(int32_t(0xFF00FF00u));
    const __m512i spreadAlpha =
        _mm512_broadcast_i32x4(_mm_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15));
    const __m512i spreadLow =
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
    constexpr __mmask64 kOddBytes = 0xAAAAAAAAAAAAAAAAull, kAlphaBytes = 0x8888888888888888ull;
    const bool inPlace = out == dst;
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512i s8 = _mm512_loadu_si512(src + i);
        const __m512i d8 = _mm512_loadu_si512(dst + i);
        __m512i w32, weights, alpha;
        if constexpr (FullOpacity) {
            if (_mm512_cmpeq_epi32_mask(_mm512_and_si512(s8, alphaBytes), alphaBytes) == 0xFFFF) {
                _mm512_storeu_si512(out + i, s8);
                continue;
            }
            if (_mm512_test_epi32_mask(s8, alphaBytes) == 0) continue;
            w32 = _mm512_srli_epi32(s8, 24);
            weights = _mm512_xor_si512(_mm512_shuffle_epi8(s8, spreadAlpha), invertOdd);
            alpha = _mm512_max_epu8(d8, s8);
        } else {
            w32 = _mm512_srli_epi32(
                _mm512_mullo_epi16(_mm512_add_epi32(_mm512_srli_epi32(s8, 24), _mm512_set1_epi32(1)),
                                   opacity),
                8);
            weights = _mm512_xor_si512(_mm512_shuffle_epi8(w32, spreadLow), invertOdd);
            alpha = _mm512_max_epu8(d8, _mm512_slli_epi32(w32, 24));
        }
        const __m512i xb = _mm512_xor_si512(s8, bias), yb = _mm512_xor_si512(d8, bias);
        const __m512i evenPairs = _mm512_or_si512(_mm512_and_si512(xb, even), _mm512_slli_epi16(yb, 8));
        const __m512i oddPairs = _mm512_or_si512(_mm512_srli_epi16(xb, 8), _mm512_andnot_si512(even, yb));
        const __m512i lo =
            _mm512_srli_epi16(_mm512_add_epi16(_mm512_maddubs_epi16(weights, evenPairs), offset), 8);
        const __m512i hi = _mm512_add_epi16(_mm512_maddubs_epi16(weights, oddPairs), offset);
        __m512i result =
            _mm512_mask_blend_epi8(kAlphaBytes, _mm512_mask_blend_epi8(kOddBytes, lo, hi), alpha);
        if (!inPlace) {
            const __mmask16 skip = _mm512_cmpeq_epi32_mask(w32, zero);
            if (skip != 0) result = _mm512_mask_mov_epi32(result, skip, _mm512_loadu_si512(out + i));
        }
        _mm512_storeu_si512(out + i, result);
    }
    return i;
}

// PixelMix of every byte as the AVX2 Mix forms it.
MIZAR_AVX512 inline __m512i Mix(__m512i x8, __m512i y8, __m512i w32) {
    const __m512i bias = _mm512_set1_epi8(char(0x80));
    const __m512i even = _mm512_set1_epi32(0x00FF00FF);
    const __m512i offset = _mm512_set1_epi16(int16_t(128 * 255 + 255));
    const __m512i spreadLow =
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
    const __m512i weights =
        _mm512_xor_si512(_mm512_shuffle_epi8(w32, spreadLow), _mm512_set1_epi32(int32_t(0xFF00FF00u)));
    const __m512i xb = _mm512_xor_si512(x8, bias), yb = _mm512_xor_si512(y8, bias);
    const __m512i evenPairs = _mm512_or_si512(_mm512_and_si512(xb, even), _mm512_slli_epi16(yb, 8));
    const __m512i oddPairs = _mm512_or_si512(_mm512_srli_epi16(xb, 8), _mm512_andnot_si512(even, yb));
    const __m512i lo =
        _mm512_srli_epi16(_mm512_add_epi16(_mm512_maddubs_epi16(weights, evenPairs), offset), 8);
    const __m512i hi = _mm512_add_epi16(_mm512_maddubs_epi16(weights, oddPairs), offset);
    return _mm512_mask_blend_epi8(0xAAAAAAAAAAAAAAAAull, lo, hi);
}

// Copy below full opacity and the standard rule of Add, Not and Or under the all-channel mask, as
// the AVX2 Span forms them; other modes answer 0. Answers the pixels done.
template <uint32_t Mode>
MIZAR_AVX512 uint32_t Span(const PixelTransfer& t, Color* out, const Color* dst, const Color* src,
                           uint32_t n) {
    if constexpr (Mode != M::Copy && Mode != M::Add && Mode != M::Not && Mode != M::Or) {
        return 0;
    } else {
        const __m512i zero = _mm512_setzero_si512();
        const __m512i opacity = _mm512_set1_epi32(t.alpha);
        constexpr __mmask64 kAlphaBytes = 0x8888888888888888ull;
        const bool inPlace = out == dst;
        uint32_t i = 0;
        for (; i + 16 <= n; i += 16) {
            const __m512i s8 = _mm512_loadu_si512(src + i);
            const __m512i d8 = _mm512_loadu_si512(dst + i);
            __m512i result;
            if constexpr (Mode == M::Copy) {
                const __m512i w = _mm512_min_epi16(_mm512_srli_epi32(s8, 24), opacity);
                result = _mm512_mask_blend_epi8(kAlphaBytes, Mix(s8, d8, w), s8);
            } else {
                const __m512i a = _mm512_srli_epi32(
                    _mm512_mullo_epi16(_mm512_add_epi32(_mm512_srli_epi32(s8, 24), _mm512_set1_epi32(1)),
                                       opacity),
                    8);
                __m512i r;
                if constexpr (Mode == M::Add)
                    r = _mm512_adds_epu8(s8, d8);
                else if constexpr (Mode == M::Not)
                    r = _mm512_maskz_set1_epi8(_mm512_cmpeq_epi8_mask(s8, zero), 1);
                else
                    r = _mm512_or_si512(s8, d8);
                result = _mm512_mask_blend_epi8(kAlphaBytes, Mix(r, d8, a),
                                                _mm512_max_epu8(d8, _mm512_slli_epi32(a, 24)));
                // A weight of 0 gives the destination back; into another row such pixels are not written.
                if (!inPlace) {
                    const __mmask16 skip = _mm512_cmpeq_epi32_mask(a, zero);
                    if (skip != 0) result = _mm512_mask_mov_epi32(result, skip, _mm512_loadu_si512(out + i));
                }
            }
            _mm512_storeu_si512(out + i, result);
        }
        return i;
    }
}

bool Available() {
    static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return available;
}

} // namespace avx512

#pragma GCC diagnostic pop
#undef MIZAR_AVX512

// The standard rule of Over and Blend under the all-channel mask: o.c = PixelMix(s.c, d.c, w) as
// sse::Mix forms it, o.alpha = max(w, d.alpha) as a byte maximum. A weight of 0 gives back d
// itself, so in place there is nothing to skip; into another row such pixels keep the output's
// bytes. At full record opacity ((a + 1) 255) >> 8 is a itself, so the weight is the source alpha
// byte. Answers the pixels done.
template <bool FullOpacity>
uint32_t OverSpanSse2(uint8_t recordAlpha, Color* out, const Color* dst, const Color* src, uint32_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i opacity = _mm_set1_epi32(recordAlpha);
    const __m128i colourBytes = _mm_set1_epi32(0x00FFFFFF);
    const bool inPlace = out == dst;
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i d8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i sa = _mm_srli_epi32(s8, 24);
        const __m128i w32 =
            FullOpacity ? sa
                        : _mm_srli_epi32(_mm_mullo_epi16(_mm_add_epi32(sa, _mm_set1_epi32(1)), opacity), 8);
        const __m128i alpha = _mm_andnot_si128(colourBytes, _mm_max_epu8(d8, _mm_slli_epi32(w32, 24)));
        __m128i result = _mm_or_si128(_mm_and_si128(sse::Mix(s8, d8, w32), colourBytes), alpha);
        if (!inPlace) {
            const __m128i skip = _mm_cmpeq_epi32(w32, zero);
            if (_mm_movemask_epi8(skip) != 0) {
                const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
                result = _mm_or_si128(_mm_andnot_si128(skip, result), _mm_and_si128(skip, old));
            }
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), result);
    }
    return i;
}

// A full-opacity copy under the all-channel mask is the source row itself; overlapping rows are
// left to the pixel loop, which copies forward. Answers the pixels done.
uint32_t CopySpan(Color* out, const Color* src, uint32_t n) {
    const auto* o = reinterpret_cast<const uint8_t*>(out);
    const auto* s = reinterpret_cast<const uint8_t*>(src);
    if (o < s + sizeof(Color) * n && s < o + sizeof(Color) * n && o != s) return 0;
    if (o != s) std::memcpy(out, src, sizeof(Color) * n);
    return n;
}

// ---- span loops: one per mode and mask, chosen once per call ----

using SpanFn = void (*)(const PixelTransfer&, Color*, const Color*, const Color*, uint32_t, int32_t);

template <uint32_t Mode, int Variant>
void SpanLoop(const PixelTransfer& t, Color* out, const Color* dst, const Color* src, uint32_t n, int32_t y) {
    if constexpr (Mode == M::Unused18 || Mode == M::Unused19) {
        return;
    } else if constexpr (Mode == M::Callback) {
        if (!t.callback) return;
        for (uint32_t i = 0; i < n; ++i)
            SendPixelMessage(t, out + i, dst + i, src + i, int32_t(i), y);
    } else {
        if constexpr (Mode == M::Tint) {
            if (!t.param) return; // a Tint record without its colour has nothing to add
        }
        if constexpr (Mode == M::Dither || Mode == M::Dissolve) PixelTransferInitTables();
        Context c{t, SharedTables(), 0, y};
        auto one = [&](uint32_t k) {
            c.x = int32_t(k);
            const Color d = dst[k];
            Color o;
            if (Rule<Mode>(c, d, src[k], o)) Store<Variant, WritesAllBytes(Mode)>(c, out + k, o);
        };
        uint32_t i = 0;
        if (Shared().vectorPath) {
            const bool wide = Shared().vectorBits >= 256 && avx::Available();
            if constexpr ((Mode == M::Over || Mode == M::Blend) && Variant == kAll) {
                const bool full = t.alpha == 255;
                // A long row first takes the pixels before a 32-byte boundary of its output, so the
                // wide stores after them do not straddle cache lines.
                const auto address = reinterpret_cast<uintptr_t>(out);
                const uint32_t head =
                    wide && n >= 64 && address % 4 == 0 ? uint32_t((32 - address % 32) % 32 / 4) : 0;
                if (head >= 4)
                    i = full ? OverSpanSse2<true>(t.alpha, out, dst, src, 4)
                             : OverSpanSse2<false>(t.alpha, out, dst, src, 4);
                for (; i < head; ++i)
                    one(i);
                if (Shared().vectorBits >= 512 && avx512::Available())
                    i += full ? avx512::OverSpan<true>(t.alpha, out + i, dst + i, src + i, n - i)
                              : avx512::OverSpan<false>(t.alpha, out + i, dst + i, src + i, n - i);
                // Each narrower form takes what is left, when anything is.
                if (wide && n - i >= 8)
                    i += full ? avx::OverSpan<true>(t.alpha, out + i, dst + i, src + i, n - i)
                              : avx::OverSpan<false>(t.alpha, out + i, dst + i, src + i, n - i);
                if (n - i >= 4)
                    i += full ? OverSpanSse2<true>(t.alpha, out + i, dst + i, src + i, n - i)
                              : OverSpanSse2<false>(t.alpha, out + i, dst + i, src + i, n - i);
            } else if constexpr (Mode == M::Copy && Variant == kAll) {
                if (t.alpha == 255) {
                    i = CopySpan(out, src, n);
                } else {
                    if (Shared().vectorBits >= 512 && avx512::Available())
                        i = avx512::Span<Mode>(t, out, dst, src, n);
                    if (wide && n - i >= 8)
                        i += avx::Span<Mode, Variant>(t, out + i, dst + i, src + i, n - i);
                    if (n - i >= 4) i += sse::Span<Mode, Variant>(t, out + i, dst + i, src + i, n - i);
                }
            } else {
                if constexpr (Variant == kAll)
                    if (Shared().vectorBits >= 512 && avx512::Available())
                        i = avx512::Span<Mode>(t, out, dst, src, n);
                if (wide && n - i >= 8) i += avx::Span<Mode, Variant>(t, out + i, dst + i, src + i, n - i);
                if (n - i >= 4) i += sse::Span<Mode, Variant>(t, out + i, dst + i, src + i, n - i);
            }
        }
        for (; i < n; ++i)
            one(i);
    }
}

using PixelFn = void (*)(const PixelTransfer&, Color*, const Color*, const Color*, int32_t, int32_t);

template <uint32_t Mode, int Variant>
void PixelOne(const PixelTransfer& t, Color* out, const Color* dst, const Color* src, int32_t x, int32_t y) {
    if constexpr (Mode == M::Unused18 || Mode == M::Unused19) {
        return;
    } else if constexpr (Mode == M::Callback) {
        if (t.callback) SendPixelMessage(t, out, dst, src, x, y);
    } else {
        if constexpr (Mode == M::Tint) {
            if (!t.param) return;
        }
        if constexpr (Mode == M::Dither || Mode == M::Dissolve || Variant >= kColourTables)
            PixelTransferInitTables();
        const Context c{t, SharedTables(), x, y};
        const Color d = *dst;
        Color o;
        if (Rule<Mode>(c, d, *src, o)) Store<Variant, WritesAllBytes(Mode)>(c, out, o);
    }
}

template <int Variant, size_t... Modes> constexpr auto MakeSpanRow(std::index_sequence<Modes...>) {
    return std::array<SpanFn, sizeof...(Modes)>{&SpanLoop<uint32_t(Modes), Variant>...};
}
template <int Variant, size_t... Modes> constexpr auto MakePixelRow(std::index_sequence<Modes...>) {
    return std::array<PixelFn, sizeof...(Modes)>{&PixelOne<uint32_t(Modes), Variant>...};
}

using ModeSeq = std::make_index_sequence<M::Count>;
const std::array<SpanFn, M::Count> kSpanLoops[3] = {
    MakeSpanRow<kColour>(ModeSeq{}), MakeSpanRow<kAlpha>(ModeSeq{}), MakeSpanRow<kAll>(ModeSeq{})};
const std::array<PixelFn, M::Count> kPixelOps[kVariantCount] = {
    MakePixelRow<kColour>(ModeSeq{}), MakePixelRow<kAlpha>(ModeSeq{}), MakePixelRow<kAll>(ModeSeq{}),
    MakePixelRow<kColourTables>(ModeSeq{}), MakePixelRow<kAllTables>(ModeSeq{})};

int VariantOf(uint8_t channels) {
    switch (channels) {
    case ChannelMask::Colour:
        return kColour;
    case ChannelMask::Alpha:
        return kAlpha;
    case ChannelMask::All:
        return kAll;
    case ChannelMask::ColourTables:
        return kColourTables;
    case ChannelMask::AllTables:
        return kAllTables;
    default:
        return -1;
    }
}

void SendGreyMessage(const PixelTransfer& t, void* out, const void* dst, const void* src, int32_t x,
                     int32_t y) {
    if (t.callback) SendPixelMessage(t, out, dst, src, x, y);
}

// The grey over of a Color: its grey level mixed in by its alpha under the record alpha.
inline void GreyOver(uint32_t A, uint8_t* out, uint8_t d, Color t) {
    const uint32_t a = ((t.alpha + 1u) * A) >> 8;
    if (a == 255)
        *out = PixelGrey(t);
    else if (a > 0)
        *out = mix8(PixelGrey(t), d, a);
}

// Advances the program generator by n draws in O(log n): the composition of n steps of
// state * a + c, so a far-right rectangle positions the dissolve pattern without a long loop.
void SkipRand15(uint32_t n) {
    uint32_t mul = 1, add = 0;                      // the accumulated map: state * mul + add
    uint32_t stepMul = 214013u, stepAdd = 2531011u; // the map of 2^k draws
    for (; n != 0; n >>= 1) {
        if (n & 1) {
            mul *= stepMul;
            add = add * stepMul + stepAdd;
        }
        stepAdd = stepAdd * stepMul + stepAdd;
        stepMul *= stepMul;
    }
    mizar::platform::Random15& generator = mizar::platform::ProgramRandom();
    generator.seed(generator.state() * mul + add);
}

} // namespace

// ---- records and tables ----

void PixelTransferInitTables() {
    TransferTables& tb = SharedTables();
    if (tb.built) return;
    platform::SeedRand15(kTableSeed);
    for (uint32_t& seed : tb.dissolveSeeds)
        seed = uint32_t(platform::Rand15());
    for (uint32_t i = 0; i < 4096; ++i) {
        const uint32_t j = i + uint32_t(platform::Rand15()) % (4096 - i);
        std::swap(tb.dissolveSeeds[i], tb.dissolveSeeds[j]);
    }
    for (double& v : tb.ditherThresholds)
        v = double(platform::Rand15() % 1024) / 1024.0;
    for (double& v : tb.ditherOffsets)
        v = double(platform::Rand15() % 1024) / 1024.0;
    for (int32_t& v : tb.ditherPermutation)
        v = platform::Rand15() % 1024;
    for (auto& table : tb.channelTables)
        for (int i = 0; i < 256; ++i)
            table[i] = uint8_t(i);
    tb.built = true;
}

void PixelTransferSetVectorBits(int bits) {
    Shared().vectorBits = bits;
}

int PixelTransferVectorBitsAvailable() {
    return avx512::Available() ? 512 : avx::Available() ? 256 : 128;
}

void PixelTransferSetVectorPath(bool on) {
    Shared().vectorPath = on;
}

const TransferTables& PixelTransferTables() {
    PixelTransferInitTables();
    return SharedTables();
}

PixelTransfer& PixelTransferInitDefault(PixelTransfer& r) {
    PixelTransferInitTables();
    r = PixelTransfer{};
    return r;
}

PixelTransfer& PixelTransferInit(PixelTransfer& r, uint32_t mode, uint8_t channels, uint8_t alpha) {
    PixelTransferInitTables();
    r.mode = mode;
    r.channels = channels;
    r.alpha = alpha;
    r.callback = nullptr;
    r.param = nullptr;
    return r;
}

PixelTransfer& PixelTransferInitAlpha(PixelTransfer& r, uint32_t mode, uint8_t alpha) {
    return PixelTransferInit(r, mode, ChannelMask::All, alpha);
}

bool PixelTransferPrepareRect(const PixelTransfer& r, const IntRect& rect) {
    if (r.mode == M::Unused18 || r.mode == M::Unused19 || r.mode == M::Tint || r.mode >= M::Count)
        return false;
    if (r.mode == M::Callback && r.callback) {
        TransferMessage message{&r,
                                TransferMessageKind::BeginRect,
                                nullptr,
                                nullptr,
                                nullptr,
                                int32_t(uint32_t(rect.right) - uint32_t(rect.left)),
                                int32_t(uint32_t(rect.bottom) - uint32_t(rect.top))};
        r.callback(r.param, &message);
    } else if (r.mode == M::Dissolve) {
        const TransferTables& tb = PixelTransferTables();
        platform::SeedRand15(tb.dissolveSeeds[uint32_t(rect.top) & 4095]);
        if (rect.left > 0) SkipRand15(uint32_t(rect.left));
    }
    return true;
}

void PixelTransferBeginSpan(const PixelTransfer& r, uint32_t count, int32_t y) {
    if (r.mode != M::Callback || !r.callback) return;
    TransferMessage message{&r, TransferMessageKind::BeginSpan, nullptr, nullptr, nullptr, int32_t(count), y};
    r.callback(r.param, &message);
}

// ---- applying a record ----

void PixelTransferSpan(const PixelTransfer& r, Color* out, const Color* dst, const Color* src, uint32_t count,
                       int32_t y) {
    const int variant = VariantOf(r.channels);
    if (variant < 0 || variant > kAll) return;
    PixelTransferBeginSpan(r, count, y);
    if (r.mode >= M::Count) return;
    kSpanLoops[variant][r.mode](r, out, dst, src, count, y);
}

void PixelTransferSpanColor(const PixelTransfer& r, Color* out, const Color* dst, Color colour,
                            uint32_t count, int32_t y) {
    if (count == 0) return;
    uint32_t done = 0;
    if ((r.mode == M::Over || r.mode == M::Blend) && r.channels == ChannelMask::All && Shared().vectorPath) {
        done = OverConstSpanSse2(r.alpha, out, dst, colour, count);
        if (done == count) return;
    }
    thread_local std::vector<Color> source;
    const uint32_t rest = count - done;
    if (source.size() < rest) source.resize(rest);
    std::fill(source.begin(), source.begin() + rest, colour);
    PixelTransferSpan(r, out + done, dst + done, source.data(), rest, y);
}

bool PixelTransferSpanColumns(const PixelTransfer& r, Color* out, const Color* dst, const Color* row,
                              uint32_t width, const int32_t* columns, uint32_t count, int32_t y) {
    const bool over = r.mode == M::Over || r.mode == M::Blend, copy = r.mode == M::Copy && r.alpha == 255;
    if (r.channels != ChannelMask::All || !(over || copy) || !Shared().vectorPath ||
        Shared().vectorBits < 256 || !avx::Available())
        return false;
    const uint32_t done = avx::ColumnSpan(r.alpha, copy, out, dst, row, width, columns, count);
    Color rest[8];
    for (uint32_t i = done; i < count; ++i)
        rest[i - done] = row[columns[i]];
    if (done < count) PixelTransferSpan(r, out + done, dst + done, rest, count - done, y);
    return true;
}

void PixelTransferPixel(const PixelTransfer& r, Color* out, const Color* dst, const Color* src, int32_t x,
                        int32_t y) {
    const int variant = VariantOf(r.channels);
    if (variant < 0 || r.mode >= M::Count) return;
    kPixelOps[variant][r.mode](r, out, dst, src, x, y);
}

void PixelTransferGrey8(const PixelTransfer& r, uint8_t* out, const uint8_t* dst, const uint8_t* src,
                        int32_t x, int32_t y) {
    const uint32_t A = r.alpha;
    const uint8_t s = *src, d = *dst;
    switch (r.mode) {
    case M::White:
        *out = uint8_t(A);
        break;
    case M::Copy:
        if (A == 255) *out = s;
        break;
    case M::Over:
    case M::Blend:
        *out = A < 255 ? mix8(s, d, A) : s;
        break;
    case M::Multiply:
        BlendGreyByte(r, out, dst, uint8_t((d * s) >> 8), uint8_t(A));
        break;
    case M::Darken:
        *out = A < 255 ? mix8(std::min(d, s), d, A) : std::min(d, s);
        break;
    case M::Lighten:
        *out = A < 255 ? mix8(std::max(d, s), d, A) : std::max(d, s);
        break;
    case M::Callback:
        SendGreyMessage(r, out, dst, src, x, y);
        break;
    default:
        break;
    }
}

void PixelTransferToGrey(const PixelTransfer& r, uint8_t* out, const uint8_t* dst, const Color* src,
                         int32_t x, int32_t y) {
    const uint32_t A = r.alpha;
    const Color s = *src;
    const uint8_t d = *dst;
    switch (r.mode) {
    case M::White:
        *out = uint8_t(A);
        break;
    case M::Copy:
        if (A == 255) *out = uint8_t((s.red + s.green + s.blue) / 3);
        break;
    case M::Over:
    case M::Blend:
        GreyOver(A, out, d, s);
        break;
    case M::Multiply: {
        const Color t{uint8_t((s.blue * d) >> 8), uint8_t((s.green * d) >> 8), uint8_t((s.red * d) >> 8),
                      s.alpha};
        GreyOver(A, out, d, t);
        break;
    }
    case M::Darken: {
        const uint8_t m = std::min(PixelGrey(s), d);
        GreyOver(A, out, d, Color{m, m, m, 255});
        break;
    }
    case M::Callback:
        SendGreyMessage(r, out, dst, src, x, y);
        break;
    default:
        break;
    }
}

void BlendGreyByte(const PixelTransfer&, uint8_t* out, const uint8_t* dst, uint8_t source, uint8_t alpha) {
    *out = alpha == 255 ? source : mix8(source, *dst, alpha);
}

void BlendGreyIntoPixel(const PixelTransfer&, Color* out, const Color* dst, uint8_t grey, uint8_t alpha) {
    if (alpha == 255) {
        *out = Color{grey, grey, grey, 255};
    } else if (alpha > 0) {
        const Color d = *dst;
        *out = Color{mix8(grey, d.blue, alpha), mix8(grey, d.green, alpha), mix8(grey, d.red, alpha),
                     std::max(alpha, d.alpha)};
    }
}

void GreySpanToGrey(const PixelTransfer& r, uint8_t* out, const uint8_t* dst, const uint8_t* src,
                    uint32_t count, int32_t y) {
    PixelTransferBeginSpan(r, count, y);
    const uint32_t A = r.alpha;
    switch (r.mode) {
    case M::White:
        std::memset(out, int(A), count);
        break;
    case M::Copy:
        if (A == 255) std::memmove(out, src, count);
        break;
    case M::Over:
    case M::Blend:
        for (uint32_t i = 0; i < count; ++i)
            out[i] = mix8(src[i], dst[i], A);
        break;
    case M::Multiply:
        for (uint32_t i = 0; i < count; ++i)
            BlendGreyByte(r, out + i, dst + i, uint8_t((dst[i] * src[i]) >> 8), A);
        break;
    case M::Darken:
        for (uint32_t i = 0; i < count; ++i)
            out[i] = mix8(std::min(dst[i], src[i]), dst[i], A);
        break;
    case M::Lighten:
        for (uint32_t i = 0; i < count; ++i)
            BlendGreyByte(r, out + i, dst + i, std::max(dst[i], src[i]), A);
        break;
    case M::Callback:
    case M::Dither:
        if (r.callback)
            for (uint32_t i = 0; i < count; ++i)
                SendPixelMessage(r, out + i, dst + i, src + i, int32_t(i), y);
        break;
    default:
        break;
    }
}

void GreySpanToColor(const PixelTransfer& r, Color* out, const Color* dst, const uint8_t* src, uint32_t count,
                     int32_t y) {
    PixelTransferBeginSpan(r, count, y);
    const uint8_t A = r.alpha;
    switch (r.mode) {
    case M::White:
        for (uint32_t i = 0; i < count; ++i)
            out[i] = Color{255, 255, 255, A};
        break;
    case M::Copy:
        if (A == 255)
            for (uint32_t i = 0; i < count; ++i)
                out[i] = Color{src[i], src[i], src[i], 255};
        break;
    case M::Over:
    case M::Blend:
        for (uint32_t i = 0; i < count; ++i)
            BlendGreyIntoPixel(r, out + i, dst + i, src[i], A);
        break;
    case M::Multiply:
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t v = (dst[i].red + 2u * dst[i].green) / 3;
            BlendGreyIntoPixel(r, out + i, dst + i, uint8_t((v * src[i]) >> 8), A);
        }
        break;
    case M::Darken:
        // The channel-wise minimum, blended in as its grey level.
        for (uint32_t i = 0; i < count; ++i) {
            const Color d = dst[i];
            const uint8_t g = src[i];
            const Color m{std::min(d.blue, g), std::min(d.green, g), std::min(d.red, g), d.alpha};
            BlendGreyIntoPixel(r, out + i, dst + i, PixelGrey(m), A);
        }
        break;
    case M::Callback:
    case M::Dither:
        if (r.callback)
            for (uint32_t i = 0; i < count; ++i)
                SendPixelMessage(r, out + i, dst + i, src + i, int32_t(i), y);
        break;
    default:
        break;
    }
}

} // namespace mizar::graphics
