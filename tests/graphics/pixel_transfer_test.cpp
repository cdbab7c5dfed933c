// The transfer modes against a direct reading of their formulas, the shared tables, the span and
// per-pixel forms against each other, the callback protocol and the grey operations.
#include "graphics/hsl.h"
#include "graphics/pixel_transfer.h"
#include "platform/core/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace mizar::graphics;
using M = TransferMode;

namespace {

// Weighted mean of two bytes in integers. The +1 on both sides makes the ends exact: w 255 returns
// x and w 0 returns y for each byte value, and equal inputs come back unchanged. Mix(200, 10, 128)
// is (201 * 128 + 11 * 127) >> 8 = 27125 >> 8 = 105. The expectations below call it too, so a
// change here moves them all.
int Mix(int x, int y, int w) {
    return ((x + 1) * w + (y + 1) * (255 - w)) >> 8;
}

// One pixel by the formulas, channel by channel: blue, green, red, then alpha.
struct Reference {
    // Held as a plain number so that a test can walk the modes with a counter and compare it with
    // the TransferMode constants.
    uint32_t mode;
    // Opacity of the record, 0 to 255. Apply scales it by a pixel's alpha, while SquareMultiply
    // and SquareScreen also change their formula when it is exactly 255.
    int A;
    // Channel mask as a number: 7 lets the colour bytes through, 8 the alpha byte and 15 all four.
    // With another value Apply writes nothing, except in the two xor modes, which ignore the mask.
    int mask;
    int noise = 0;
    // Read by Tint alone, which dereferences it without a check, so it must be set for that mode.
    const Color* tint = nullptr;

    // Colour result of one channel before any opacity is applied; Apply mixes it with the
    // destination afterwards. c counts in memory order, blue 0, green 1, red 2. The whole source
    // pixel comes along because AddSubtract and HardLight choose their branch for all channels by
    // its red byte, and x and y serve the dither lookups.
    int Result(int c, int s, int d, const Color& sp, int x, int y) const {
        switch (mode) {
        case M::Over:
        case M::Blend:
            return s;
        case M::Multiply:
            return s * d >> 8;
        case M::Screen:
            return 255 - ((255 - s) * (255 - d) >> 8);
        // Blends a multiply term m and a screen term 255 - q by the destination. With s 100 and d
        // 200, m is 78 and q is 33, so the result is (222 * 200 + 78 * 55) / 255 = 190. Each
        // division truncates on its own, so merging them would change results.
        case M::SoftLight: {
            const int m = s * d / 255, q = (255 - s) * (255 - d) / 255;
            return ((255 - q) * d + m * (255 - d)) / 255;
        }
        case M::Add:
            return std::min(s + d, 255);
        case M::Subtract:
            return std::max(d - s, 0);
        case M::Difference:
            return std::abs(d - s);
        case M::Darken:
            return std::min(s, d);
        case M::Lighten:
            return std::max(s, d);
        case M::AddSubtract:
            return sp.red < 128 ? std::min(s + d, 255) : std::max(d - s, 0);
        // The shift by 7 doubles the product, which can leave the byte range when this channel is
        // bright but red is below 128. The result then wraps instead of saturating: 255 * 255 >> 7
        // is 508, and the mask leaves 252.
        case M::HardLight:
            return (sp.red < 128 ? s * d >> 7 : 255 - ((255 - s) * (255 - d) >> 7)) & 0xFF;
        case M::Tint: {
            const uint8_t* k = &tint->blue;
            return std::min(s + k[c], 255);
        }
        // Yields 1 rather than 255 for a zero byte, so this is a logical not and no inversion of
        // the colour.
        case M::Not:
            return s == 0 ? 1 : 0;
        case M::Or:
            return s | d;
        // At full opacity the source is multiplied by itself and the destination plays no part. At
        // a lower opacity it is the ordinary Multiply, so A 254 and A 255 differ by more than one
        // step of weight.
        case M::SquareMultiply:
            return A == 255 ? s * s >> 8 : s * d >> 8;
        case M::SquareScreen:
            return A == 255 ? 255 - ((255 - s) * (255 - s) >> 8) : 255 - ((255 - s) * (255 - d) >> 8);
        // Keeps the top five bits of the channel. Without noise that is plain truncation, 7
        // becoming 0; with noise the byte is first rounded up or not by a threshold, then moved by
        // a random number of steps of 8. Values from 248 up pass through whole, low bits included.
        case M::Dither: {
            if (noise == 0) return s & 0xF8;
            if (s >= 248) return s;
            const TransferTables& t = PixelTransferTables();
            const int k = 2 - c; // red 0, green 1, blue 2
            int v = s;
            // Scales a threshold to a whole number to compare with the three bits about to be
            // lost. Masking with 1023 keeps the index inside the table for negative rows too: for
            // row -3 the term 4 * y is -12, and -12 & 1023 is 1012. The channel shift k gives each
            // colour its own pattern.
            const int th =
                int(t.ditherThresholds[(t.ditherPermutation[(x + k) & 1023] + 4 * y + x) & 1023] * 9.0);
            if ((v & 7) <= th) v += 8;
            // The offsets lie below 1, so with noise 3 this rounds to 0 through 6 and n - noise
            // runs from -3 to 3, a shift of at most 24 either way. For s 100, whose low bits are
            // 4, a threshold of 7 gives 108; n equal to noise adds nothing, and the mask leaves
            // 104.
            const int n = int(
                t.ditherOffsets[(t.ditherPermutation[(y + k) & 1023] + 4 * x + y) & 1023] * 2 * noise + 0.5);
            v = std::clamp(v + (n - noise) * 8, 0, 255);
            return v & 0xF8;
        }
        // Marks a mode without a formula here. The value is no colour, so callers have to keep
        // such modes out.
        default:
            return -1;
        }
    }

    // Answers the output pixel given the destination as the output's former value.
    Color Apply(Color s, Color d, int x, int y, int random = 0) const {
        // The loops index bytes from blue onwards, which relies on Color storing blue, green, red
        // and alpha next to each other in that order.
        const uint8_t* sb = &s.blue;
        const uint8_t* db = &d.blue;
        // Starts as the destination so that a mode which sets fewer than four bytes keeps the
        // rest, as XorFixed does with alpha.
        int o[4] = {d.blue, d.green, d.red, d.alpha};
        bool write = true, allBytes = false;
        // Source alpha scaled by the record's opacity. The +1 makes 255 neutral on either side:
        // alpha 200 at A 255 stays 200, and at A 128 it becomes 201 * 128 >> 8 = 100.
        const int a = ((s.alpha + 1) * A) >> 8;
        // Converts both pixels, rebuilds one from a mixture of their hue, saturation and
        // lightness, and answers one byte of it. It runs afresh for each channel, which is slow
        // but lets these modes share the per-channel loop of the standard rule.
        auto hsl = [&](int c) {
            int hs, ss, ls, hd, sd, ld;
            RgbToHsl(&s, &hs, &ss, &ls);
            RgbToHsl(&d, &hd, &sd, &ld);
            Color r{};
            if (mode == M::Hue) HslToRgb(hs, sd, ld, &r);
            if (mode == M::Saturation) HslToRgb(hd, ss, ld, &r);
            if (mode == M::Luminosity) HslToRgb(hd, sd, ls, &r);
            if (mode == M::HueSaturation) HslToRgb(hs, ss, ld, &r);
            return int((&r.blue)[c]);
        };
        switch (mode) {
        case M::White:
            o[0] = o[1] = o[2] = 255, o[3] = A;
            break;
        // Takes the source alpha unscaled whatever the opacity; only the colours are weighted, by
        // the smaller of source alpha and A. At A 255 the bytes are copied without a weight, so
        // even a source pixel with alpha 0 replaces the colours.
        case M::Copy:
            for (int c = 0; c < 3; ++c)
                o[c] = A == 255 ? sb[c] : Mix(sb[c], db[c], std::min<int>(s.alpha, A));
            o[3] = s.alpha;
            break;
        // The destination stays in front, so the weight comes from its alpha. Where that is 0, w
        // is 1 * 255 >> 8 = 0 and the source shows unchanged.
        case M::Behind: {
            const int w = ((d.alpha + 1) * A) >> 8;
            for (int c = 0; c < 3; ++c)
                o[c] = Mix(db[c], sb[c], w);
            o[3] = std::max(s.alpha, d.alpha);
            break;
        }
        // Scales the source towards black by the destination's coverage and takes in no
        // destination colour. The result is 0 where w is 0 and the source byte itself where w is
        // 255.
        case M::SourceIn: {
            const int w = ((d.alpha + 1) * A) >> 8;
            for (int c = 0; c < 3; ++c)
                o[c] = (sb[c] + 1) * w >> 8;
            o[3] = std::min(s.alpha, d.alpha);
            break;
        }
        // The pair shares one formula with complementary weights, a and 255 - a, applied to the
        // destination. Both store the smaller alpha; the weight does not reach the alpha byte.
        case M::DestinationIn:
        case M::DestinationOut:
            for (int c = 0; c < 3; ++c)
                o[c] = (db[c] + 1) * (mode == M::DestinationIn ? a : 255 - a) >> 8;
            o[3] = std::min(s.alpha, d.alpha);
            break;
        case M::Xor:
            for (int c = 0; c < 3; ++c)
                o[c] = sb[c] ^ db[c];
            o[3] = s.alpha;
            allBytes = true;
            break;
        case M::XorFixed:
            for (int c = 0; c < 3; ++c)
                o[c] = db[c] ^ 0x85;
            allBytes = true;
            break;
        // One random number decides the whole pixel. Its low byte is compared with <=, so A 255
        // accepts each draw and A 0 still accepts those ending in 0, one value in 256. A refused
        // pixel keeps its colours through weight 0, yet its alpha is still raised to the larger of
        // the two.
        case M::Dissolve: {
            const int w = (random & 255) <= A ? s.alpha : 0;
            for (int c = 0; c < 3; ++c)
                o[c] = Mix(sb[c], db[c], w);
            o[3] = std::max(s.alpha, d.alpha);
            break;
        }
        // The standard rule, shared by Over, the arithmetic modes and the HSL modes: compute a
        // colour, then mix it in with weight a. At weight 0 nothing is written at all, alpha
        // included, which sets these modes apart from Copy.
        default:
            if (a == 0) {
                write = false;
                break;
            }
            for (int c = 0; c < 3; ++c) {
                const int r =
                    mode >= M::Hue && mode <= M::HueSaturation ? hsl(c) : Result(c, sb[c], db[c], s, x, y);
                o[c] = a == 255 ? r : Mix(r, db[c], a);
            }
            // Coverage never lowers the stored alpha: at weight 100 over a destination alpha of
            // 200 the result keeps 200.
            o[3] = a == 255 ? 255 : std::max<int>(a, d.alpha);
        }
        if (!write) return d;
        Color out = d;
        uint8_t* ob = &out.blue;
        for (int c = 0; c < 4; ++c) {
            // allBytes lets Xor and XorFixed past the mask, so they change colour bytes even under
            // the alpha mask 8. A mask other than 7, 8 or 15 selects nothing and the destination
            // comes back.
            const bool selected = allBytes || mask == 15 || (mask == 7 && c < 3) || (mask == 8 && c == 3);
            if (selected) ob[c] = uint8_t(o[c]);
        }
        return out;
    }
};

// Fifty pixels: ten colours under each of five alphas. The steps 3 and 7 share no factor with 10,
// so each channel meets all ten levels in a different order. The levels sit around the places
// where formulas branch: 127 and 128 for the red test, 248 for Dither, and both ends of the byte.
std::vector<Color> SamplePixels() {
    std::vector<Color> v;
    const uint8_t levels[] = {0, 1, 7, 100, 127, 128, 200, 248, 254, 255};
    for (uint8_t a : {uint8_t(0), uint8_t(1), uint8_t(128), uint8_t(254), uint8_t(255)})
        for (int i = 0; i < 10; ++i)
            v.push_back(ColorRgba(levels[i], levels[(i * 3 + 1) % 10], levels[(i * 7 + 4) % 10], a));
    return v;
}

// Builds a record for the tests. noise has to be assigned after the initialiser, because
// PixelTransferInit leaves that field as it found it.
PixelTransfer Record(uint32_t mode, uint8_t channels, uint8_t alpha, uint8_t noise = 0) {
    PixelTransfer t;
    PixelTransferInit(t, mode, channels, alpha);
    t.noise = noise;
    return t;
}

TEST(GfxTransferTables, RandomDerivedValues) {
    const TransferTables& t = PixelTransferTables();
    // Pins the first values drawn from the generator. Dissolve and Dither take their patterns from
    // these tables, so another seed or draw order would change rendered pixels.
    EXPECT_EQ(t.dissolveSeeds[0], 10124u);
    EXPECT_EQ(t.dissolveSeeds[1], 13215u);
    EXPECT_EQ(t.dissolveSeeds[2], 6645u);
    EXPECT_EQ(t.dissolveSeeds[3], 20104u);
    EXPECT_EQ(t.ditherPermutation[0], 720);
    EXPECT_EQ(t.ditherPermutation[1], 879);
    EXPECT_EQ(t.ditherPermutation[2], 793);
    EXPECT_EQ(t.ditherPermutation[3], 441);
    // Exact comparison of doubles is sound here, since the three values are 104, 904 and 46
    // divided by 1024 and have exact binary forms.
    EXPECT_EQ(t.ditherThresholds[0], 0.1015625);
    EXPECT_EQ(t.ditherThresholds[1], 0.8828125);
    EXPECT_EQ(t.ditherThresholds[2], 0.044921875);
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(t.channelTables[k][i], i);
    for (int i = 0; i < 1024; ++i) {
        // Dither depends on these bounds. An offset below 1 keeps the rounded shift within twice
        // the noise, and a permutation entry is below 1024. The next check shows that each offset
        // is a whole multiple of 1/1024.
        ASSERT_LT(t.ditherOffsets[i], 1.0);
        ASSERT_EQ(t.ditherOffsets[i] * 1024, double(int(t.ditherOffsets[i] * 1024)));
        ASSERT_LT(t.ditherPermutation[i], 1024);
    }
}

TEST(GfxPixelTransfer, InitialisersSetTheirFields) {
    PixelTransfer t;
    // noise and param are set to stray values first, so the checks can tell a field that is reset,
    // param, from one that is left alone, noise.
    t.noise = 9;
    t.param = &t;
    PixelTransferInit(t, M::Dither, ChannelMask::Colour, 100);
    EXPECT_EQ(t.mode, M::Dither);
    EXPECT_EQ(t.channels, ChannelMask::Colour);
    EXPECT_EQ(t.alpha, 100);
    EXPECT_EQ(t.noise, 9); // kept
    EXPECT_EQ(t.param, nullptr);
    PixelTransferInitAlpha(t, M::Copy, 7);
    EXPECT_EQ(t.channels, ChannelMask::All);
    // Unlike the two initialisers above, this one also clears noise.
    PixelTransferInitDefault(t);
    EXPECT_EQ(t.mode, M::Over);
    EXPECT_EQ(t.noise, 0);
    EXPECT_EQ(t.alpha, 255);
    EXPECT_EQ(t.channels, 15);
    EXPECT_EQ(t.callback, nullptr);
}

// Every mode under every accepted span mask and several opacities, on a table of pixel pairs.
TEST(GfxPixelTransfer, EveryModeMatchesItsFormula) {
    const std::vector<Color> samples = SamplePixels();
    std::vector<Color> src, dst;
    for (const Color& s : samples)
        for (size_t k = 0; k < samples.size(); k += 3) {
            src.push_back(s);
            // src has already grown when its size is read, so the index drifts by one with each
            // pair. The sources therefore meet changing destinations instead of the same
            // seventeen: 50 sources times 17 steps give 850 pairs.
            dst.push_back(samples[(k * 7 + src.size()) % samples.size()]);
        }
    const Color tint = ColorRgba(30, 140, 250, 9);
    for (uint32_t mode = 0; mode < M::Count; ++mode) {
        // Reference has no formula for these three modes and would answer -1 for them.
        if (mode == M::Callback || mode == M::Unused18 || mode == M::Unused19) continue;
        for (uint8_t mask : {ChannelMask::Colour, ChannelMask::Alpha, ChannelMask::All})
            for (uint8_t A : {0, 1, 128, 254, 255})
                for (uint8_t noise : {0, 3}) {
                    if (noise && mode != M::Dither) continue;
                    PixelTransfer t = Record(mode, mask, A, noise);
                    if (mode == M::Tint) t.param = const_cast<Color*>(&tint);
                    const Reference ref{mode, A, mask, noise, &tint};
                    const int32_t y = 5;
                    // Begins as a copy of the destination because Apply assumes that bytes held
                    // back by the mask already carry the destination's value.
                    std::vector<Color> out = dst;
                    // Seeded with the same number before the span and again before the reference
                    // loop, so both see one random sequence. For Dissolve this also fixes the
                    // protocol: the span must draw once per pixel, from left to right, or the two
                    // fall out of step.
                    mizar::platform::SeedRand15(77);
                    PixelTransferSpan(t, out.data(), dst.data(), src.data(), uint32_t(src.size()), y);
                    mizar::platform::SeedRand15(77);
                    for (size_t i = 0; i < src.size(); ++i) {
                        const int random = mode == M::Dissolve ? mizar::platform::Rand15() : 0;
                        const Color want = ref.Apply(src[i], dst[i], int(i), y, random);
                        ASSERT_EQ(out[i], want)
                            << "mode " << mode << " mask " << int(mask) << " A " << int(A) << " pixel " << i;
                    }
                    // The per-pixel form gives the same bytes, and the identity tables change nothing.
                    if (mode == M::Dissolve) continue;
                    // Passes i as the column, since Dither reads its tables by position and the
                    // span counts columns from 0. Dissolve does not get this far, as its extra
                    // draws would not match those of the span.
                    for (size_t i = 0; i < src.size(); i += 7) {
                        Color one = dst[i];
                        PixelTransferPixel(t, &one, &dst[i], &src[i], int32_t(i), y);
                        ASSERT_EQ(one, out[i]) << "mode " << mode << " pixel " << i;
                        // The two table masks tried here stand beside All and Colour, so an
                        // alpha-only record has nothing to compare.
                        if (mask == ChannelMask::Alpha) continue;
                        PixelTransfer tables = t;
                        tables.channels =
                            mask == ChannelMask::All ? ChannelMask::AllTables : ChannelMask::ColourTables;
                        Color via = dst[i];
                        PixelTransferPixel(tables, &via, &dst[i], &src[i], int32_t(i), y);
                        ASSERT_EQ(via, out[i]) << "tables, mode " << mode;
                    }
                }
    }
}

// The vector spans (AVX-512, AVX2 and SSE2, as far as the processor has them) against the scalar
// loop for every mode and span mask, on every pair of sample pixels: into a separate output row
// whose bytes must survive where nothing is written, and in place. The counts leave tails of
// every length behind each vector width.
TEST(GfxPixelTransfer, VectorAndScalarSpansAgree) {
    for (const int bits : {512, 256, 128}) {
        // A width the processor lacks is passed over, so how many widths are tested depends on the
        // machine.
        if (bits > PixelTransferVectorBitsAvailable()) continue;
        PixelTransferSetVectorBits(bits);
        const std::vector<Color> samples = SamplePixels();
        std::vector<Color> src, dst;
        for (const Color& s : samples)
            for (const Color& d : samples) {
                src.push_back(s);
                dst.push_back(d);
            }
        const Color tint = ColorRgba(30, 140, 250, 9);
        for (uint32_t mode = 0; mode < M::Count; ++mode) {
            // Dissolve is left out because each run draws from the shared generator and the vector
            // and scalar calls would see different numbers. The unused modes stay in: no formula
            // is needed to demand that both paths agree.
            if (mode == M::Callback || mode == M::Dissolve) continue;
            for (uint8_t mask : {ChannelMask::Colour, ChannelMask::Alpha, ChannelMask::All})
                for (uint8_t A : {0, 1, 100, 254, 255})
                    for (uint32_t count : {uint32_t(src.size()), 1u, 3u, 5u, 6u, 7u, 0u, 8u, 13u, 15u, 16u, 29u}) {
                        PixelTransfer t = Record(mode, mask, A);
                        if (mode == M::Tint) t.param = const_cast<Color*>(&tint);
                        // The filler pixel makes stray writes visible. The comparison covers the
                        // whole row, so pixels beyond count and bytes held back by the mask must
                        // still hold 1, 2, 3, 4.
                        std::vector<Color> vector(src.size(), ColorRgba(1, 2, 3, 4)), scalar = vector;
                        std::vector<Color> vectorInPlace = dst, scalarInPlace = dst;
                        PixelTransferSetVectorPath(true);
                        PixelTransferSpan(t, vector.data(), dst.data(), src.data(), count, 0);
                        PixelTransferSpan(t, vectorInPlace.data(), vectorInPlace.data(), src.data(), count, 0);
                        // The path switch is state outside the record and affects each later span
                        // call, so it is turned off just for the scalar pair and then on again.
                        PixelTransferSetVectorPath(false);
                        PixelTransferSpan(t, scalar.data(), dst.data(), src.data(), count, 0);
                        PixelTransferSpan(t, scalarInPlace.data(), scalarInPlace.data(), src.data(), count, 0);
                        PixelTransferSetVectorPath(true);
                        ASSERT_EQ(vector, scalar) << "mode " << mode << " mask " << int(mask) << " A " << int(A)
                                                  << " count " << count << " bits " << bits;
                        ASSERT_EQ(vectorInPlace, scalarInPlace)
                            << "in place, mode " << mode << " mask " << int(mask) << " A " << int(A) << " count " << count
                            << " bits " << bits;
                    }
        }
    }
    // The width setting outlives the loop, which may have ended at 128, so it is put back to 512
    // for the tests that follow.
    PixelTransferSetVectorBits(512);
}

// The vector mixes against the scalar loop on every pair of colour bytes (three pairs a pixel)
// under every source alpha: Copy below full opacity (weight min(s.alpha, A)), Over and a mode of
// the standard rule with its own colour result (weight ((s.alpha + 1) A) >> 8), the alpha byte
// taken or maximised beside them. At A 254 both weights take every value below 255.
TEST(GfxPixelTransfer, VectorMixesAgreeOnEveryByteAndWeight) {
    // 65536 byte pairs at three per pixel, rounded up to 21846 pixels. The last pixel runs past
    // the end: its counters 65536 and 65537 wrap to the pairs (0, 0) and (1, 0), which merely
    // repeat.
    constexpr uint32_t kPixels = (65536 + 2) / 3;
    std::vector<Color> src(kPixels), dst(kPixels);
    for (uint32_t alpha = 0; alpha < 256; ++alpha) {
        for (uint32_t k = 0; k < kPixels; ++k) {
            const uint32_t p = 3 * k; // the byte pairs p, p + 1 and p + 2: source low byte, destination high
            // The low byte of the counter is the source and the high byte the destination. For k
            // 100, p is 300, so blue mixes 44 with 1, green 45 with 1 and red 46 with 1. Counting
            // p over all 16-bit values thus reaches each combination in some channel.
            src[k] = ColorRgba(uint8_t(p + 2), uint8_t(p + 1), uint8_t(p), uint8_t(alpha));
            dst[k] = ColorRgba(uint8_t((p + 2) >> 8), uint8_t((p + 1) >> 8), uint8_t(p >> 8), uint8_t(p * 7 >> 8));
        }
        for (uint32_t mode : {uint32_t(M::Copy), uint32_t(M::Over), uint32_t(M::Multiply)})
            for (uint8_t A : {254, 255}) {
                const PixelTransfer t = Record(mode, ChannelMask::All, A);
                // The scalar row does not depend on the vector width, so it is computed once and
                // serves as the answer for all widths.
                std::vector<Color> scalar(kPixels, ColorRgba(1, 2, 3, 4));
                PixelTransferSetVectorPath(false);
                PixelTransferSpan(t, scalar.data(), dst.data(), src.data(), kPixels, 0);
                PixelTransferSetVectorPath(true);
                for (const int bits : {512, 256, 128}) {
                    if (bits > PixelTransferVectorBitsAvailable()) continue;
                    PixelTransferSetVectorBits(bits);
                    std::vector<Color> vector(kPixels, ColorRgba(1, 2, 3, 4));
                    PixelTransferSpan(t, vector.data(), dst.data(), src.data(), kPixels, 0);
                    ASSERT_EQ(vector, scalar) << "mode " << mode << " A " << int(A) << " alpha " << alpha
                                              << " bits " << bits;
                }
            }
    }
    PixelTransferSetVectorBits(512);
}

// A row of one colour through the vector path against the scalar span of that colour.
TEST(GfxPixelTransfer, VectorColourSpansAgree) {
    const std::vector<Color> samples = SamplePixels();
    for (uint32_t mode : {uint32_t(M::Over), uint32_t(M::Blend), uint32_t(M::Copy), uint32_t(M::Add)})
        for (uint8_t A : {0, 1, 100, 254, 255})
            for (const Color& colour : samples) {
                const PixelTransfer t = Record(mode, ChannelMask::All, A);
                std::vector<Color> vector = samples, scalar = samples;
                PixelTransferSetVectorPath(true);
                // The count is one short, 49 of 50 pixels, so the last pixel must keep its sample
                // value and the run does not divide evenly into vector blocks.
                PixelTransferSpanColor(t, vector.data(), vector.data(), colour, uint32_t(vector.size()) - 1, 0);
                PixelTransferSetVectorPath(false);
                PixelTransferSpanColor(t, scalar.data(), scalar.data(), colour, uint32_t(scalar.size()) - 1, 0);
                PixelTransferSetVectorPath(true);
                ASSERT_EQ(vector, scalar) << "mode " << mode << " A " << int(A);
            }
}

// Over and Blend spans from every starting alignment of the output (long spans first take the
// pixels before a 32-byte boundary) over blocks of eight that are opaque, clear or mixed in every
// order, so each block kind follows a mixed one (which mixes the next blocks untested).
TEST(GfxPixelTransfer, OverSpansAgreeFromEveryAlignment) {
    std::vector<Color> src, dst;
    const uint8_t kinds[] = {255, 0, 90, 255, 255, 77, 0, 0, 160, 160, 255, 0, 255, 12, 0, 255, 1, 254};
    for (int block = 0; block < 40; ++block)
        for (int k = 0; k < 8; ++k) {
            const int i = block * 8 + k;
            uint8_t alpha = kinds[block % std::size(kinds)];
            // Spreads a partial alpha over the block with wrapping to a byte, so such a block can
            // hold opaque pixels too. Kind 160 gives 160, 179, 198, 217, 236, 255, 18, 37.
            if (alpha != 0 && alpha != 255) alpha = uint8_t(alpha + k * 19); // mixed within the block
            src.push_back(ColorRgba(uint8_t(i * 7), uint8_t(i * 13), uint8_t(255 - i), alpha));
            dst.push_back(ColorRgba(uint8_t(i * 5), uint8_t(90 + i), uint8_t(i * 11), uint8_t(i * 3)));
        }
    for (const int bits : {512, 256, 128}) {
        if (bits > PixelTransferVectorBitsAvailable()) continue;
        PixelTransferSetVectorBits(bits);
        for (uint32_t mode : {uint32_t(M::Over), uint32_t(M::Blend)})
            for (uint8_t A : {255, 200, 0})
                for (uint32_t offset = 0; offset < 8; ++offset)
                    for (uint32_t count : {64u, 75u, 300u}) {
                        const PixelTransfer t = Record(mode, ChannelMask::All, A);
                        std::vector<Color> vector(src.size(), ColorRgba(1, 2, 3, 4)), scalar = vector;
                        std::vector<Color> vectorInPlace = dst, scalarInPlace = dst;
                        // The source start moves down as the output start moves up, so their
                        // relative alignment changes with each offset as well. The furthest start
                        // is 7 and the longest span 300, which ends at 307 and stays inside the
                        // 320 pixels.
                        const Color* s = src.data() + (7 - offset);
                        const Color* d = dst.data() + offset;
                        PixelTransferSetVectorPath(true);
                        PixelTransferSpan(t, vector.data() + offset, d, s, count, 0);
                        PixelTransferSpan(t, vectorInPlace.data() + offset, vectorInPlace.data() + offset, s,
                                          count, 0);
                        PixelTransferSetVectorPath(false);
                        PixelTransferSpan(t, scalar.data() + offset, d, s, count, 0);
                        PixelTransferSpan(t, scalarInPlace.data() + offset, scalarInPlace.data() + offset, s,
                                          count, 0);
                        PixelTransferSetVectorPath(true);
                        ASSERT_EQ(vector, scalar) << "mode " << mode << " A " << int(A) << " offset "
                                                  << offset << " count " << count << " bits " << bits;
                        ASSERT_EQ(vectorInPlace, scalarInPlace)
                            << "in place, mode " << mode << " A " << int(A) << " offset " << offset
                            << " count " << count << " bits " << bits;
                    }
    }
    PixelTransferSetVectorBits(512);
}

// Scaled rows read by the column table against the pixels gathered first and run through the
// scalar span: enlargements (one load and a permute per block), reductions and tables out of order
// (gathers), columns at the end of the row and rows narrower than a block. Records without a
// direct form answer false and leave the output alone.
TEST(GfxPixelTransfer, ColumnSpansEqualTheGatheredSpan) {
    constexpr uint32_t kWidth = 53;
    std::vector<Color> row(kWidth);
    // The test for 5 comes before the test for 7, so x 35 is opaque rather than clear. The
    // remaining columns get x * 29 cut to a byte, which leaves opaque, clear and partial pixels
    // close together.
    for (uint32_t x = 0; x < kWidth; ++x)
        row[x] = ColorRgba(uint8_t(x * 37), uint8_t(x * 11), uint8_t(200 - x),
                           uint8_t(x % 5 == 0   ? 255
                                   : x % 7 == 0 ? 0
                                                : x * 29));
    // The error-term walk of the scaled blitter: `count` columns over the first `width` pixels.
    auto walk = [](uint32_t width, uint32_t count, uint32_t skip) {
        std::vector<int32_t> columns;
        // Since i + skip stays below count + skip, the quotient is below width and each column is
        // a valid index. A skip drops the start of a longer walk: width 53, count 40 and skip 100
        // run from 100 * 53 / 140 = 37 up to 52, the end of the row. The product is formed in 64
        // bits.
        for (uint32_t i = 0; i < count; ++i)
            columns.push_back(int32_t(uint64_t(i + skip) * width / (count + skip)));
        return columns;
    };
    std::vector<int32_t> shuffled = walk(kWidth, 61, 0);
    // A fixed reordering in place of a random one, so a failure repeats. Swapping keeps the same
    // columns, all inside the row, and only breaks their rising order.
    for (size_t i = 0; i < shuffled.size(); ++i)
        std::swap(shuffled[i], shuffled[(i * 17 + 5) % shuffled.size()]);
    struct Table {
        const char* name;
        uint32_t width;
        std::vector<int32_t> columns;
    };
    const Table tables[] = {
        {"enlarged", kWidth, walk(kWidth, 149, 0)},
        {"enlarged tail", kWidth, walk(kWidth, 40, 100)},
        {"reduced", kWidth, walk(kWidth, 23, 0)},
        {"slightly reduced", kWidth, walk(kWidth, 31, 0)},
        {"one column", kWidth, std::vector<int32_t>(19, 52)},
        {"out of order", kWidth, shuffled},
        {"narrow row", 5, walk(5, 27, 0)},
        {"block-sized row", 8, walk(8, 8, 0)},
    };
    struct Case {
        uint32_t mode;
        uint8_t channels;
        uint8_t alpha;
        // Whether PixelTransferSpanColumns is expected to handle the record itself. By the table
        // below, Copy qualifies at full opacity and Over also below it, while a colour-only mask
        // or Add does not.
        bool direct;
    };
    const Case cases[] = {{M::Over, ChannelMask::All, 255, true},  {M::Over, ChannelMask::All, 200, true},
                          {M::Blend, ChannelMask::All, 255, true}, {M::Copy, ChannelMask::All, 255, true},
                          {M::Copy, ChannelMask::All, 90, false},  {M::Over, ChannelMask::Colour, 255, false},
                          {M::Add, ChannelMask::All, 255, false}};
    // The direct form needs vectors of at least 256 bits. On a narrower machine each case must
    // answer false, even those marked direct.
    const bool wide = PixelTransferVectorBitsAvailable() >= 256;
    for (const Table& table : tables)
        for (const Case& c : cases) {
            const PixelTransfer t = Record(c.mode, c.channels, c.alpha);
            const auto count = uint32_t(table.columns.size());
            std::vector<Color> gathered, dst;
            for (uint32_t i = 0; i < count; ++i) {
                gathered.push_back(row[size_t(table.columns[i])]);
                dst.push_back(ColorRgba(uint8_t(i * 3), uint8_t(i * 7), 60, uint8_t(255 - i)));
            }
            // The expected rows come from the scalar span over gathered pixels, once in place and
            // once into filler, with the same row number as the calls under test.
            std::vector<Color> want = dst, wantSeparate(count, ColorRgba(1, 2, 3, 4));
            PixelTransferSetVectorPath(false);
            PixelTransferSpan(t, want.data(), want.data(), gathered.data(), count, 4);
            PixelTransferSpan(t, wantSeparate.data(), dst.data(), gathered.data(), count, 4);
            // With the vector path off the direct form must refuse. It gets dst itself as output,
            // and dst is the starting row for the calls below, so a write here would upset those
            // comparisons.
            EXPECT_FALSE(PixelTransferSpanColumns(t, dst.data(), dst.data(), row.data(), table.width,
                                                  table.columns.data(), count, 4));
            PixelTransferSetVectorPath(true);
            std::vector<Color> inPlace = dst, separate(count, ColorRgba(1, 2, 3, 4));
            const bool direct = PixelTransferSpanColumns(t, inPlace.data(), inPlace.data(), row.data(),
                                                         table.width, table.columns.data(), count, 4);
            // The answer is not needed again, because the record and table are those of the call
            // above; only the written pixels matter.
            PixelTransferSpanColumns(t, separate.data(), dst.data(), row.data(), table.width,
                                     table.columns.data(), count, 4);
            ASSERT_EQ(direct, c.direct && wide) << table.name << " mode " << c.mode;
            if (direct) {
                ASSERT_EQ(inPlace, want) << table.name << " mode " << c.mode << " alpha " << int(c.alpha);
                ASSERT_EQ(separate, wantSeparate)
                    << table.name << " mode " << c.mode << " alpha " << int(c.alpha);
            } else {
                // A refusal must leave no partial output, so that a caller can fall back to
                // gathering the pixels and running the ordinary span.
                ASSERT_EQ(inPlace, dst) << table.name << " mode " << c.mode;
                ASSERT_EQ(separate, std::vector<Color>(count, ColorRgba(1, 2, 3, 4)))
                    << table.name << " mode " << c.mode;
            }
        }
}

TEST(GfxPixelTransfer, WorkedExamples) {
    // Takes d by value and uses it as both destination and output, so each example runs in place
    // and the caller's pixel stays as it was.
    auto one = [](uint32_t mode, uint8_t mask, uint8_t A, Color s, Color d, int x = 0, int y = 0) {
        PixelTransfer t = Record(mode, mask, A);
        PixelTransferPixel(t, &d, &d, &s, x, y);
        return d;
    };
    const Color d = ColorRgba(10, 20, 30, 40);
    EXPECT_EQ(one(M::Over, 15, 255, ColorRgba(200, 100, 50, 255), d), ColorRgba(200, 100, 50, 255));
    // One step below opaque the mix is used: the weight is 255 * 255 >> 8 = 254, red becomes (201
    // * 254 + 11) >> 8 = 199, and alpha is the larger of 254 and 40.
    EXPECT_EQ(one(M::Over, 15, 255, ColorRgba(200, 100, 50, 254), d),
              ColorRgba(Mix(200, 10, 254), Mix(100, 20, 254), Mix(50, 30, 254), 254));
    EXPECT_EQ(one(M::Over, 15, 0, ColorRgba(200, 100, 50, 255), d), d);
    // The same clear source gives opposite results here and in the next line: Over has weight 0
    // and writes nothing, while Copy at full opacity takes all four bytes, alpha 0 included.
    EXPECT_EQ(one(M::Over, 15, 255, ColorRgba(200, 100, 50, 0), d), d);
    EXPECT_EQ(one(M::Copy, 15, 255, ColorRgba(200, 100, 50, 0), d), ColorRgba(200, 100, 50, 0));
    // The weight is the smaller of 200 and 128, but the stored alpha stays 200. Red is Mix(200,
    // 10, 128) = 105.
    EXPECT_EQ(one(M::Copy, 15, 128, ColorRgba(200, 100, 50, 200), d),
              ColorRgba(Mix(200, 10, 128), Mix(100, 20, 128), Mix(50, 30, 128), 200));
    EXPECT_EQ(one(M::Behind, 15, 255, ColorRgba(200, 100, 50, 90), ColorRgba(1, 2, 3, 0)),
              ColorRgba(200, 100, 50, 90));
    EXPECT_EQ(one(M::White, 8, 77, ColorRgba(1, 2, 3, 4), d), ColorRgba(10, 20, 30, 77));
    // Mask 8 would hold the colours back in the standard modes. Here they change regardless and
    // alpha keeps its 66, since XorFixed does not touch it.
    EXPECT_EQ(one(M::XorFixed, 8, 255, ColorRgba(1, 2, 3, 4), ColorRgba(0, 0, 0, 66)),
              ColorRgba(0x85, 0x85, 0x85, 66));
    EXPECT_EQ(one(M::Xor, 8, 255, ColorRgba(1, 2, 3, 4), ColorRgba(3, 2, 1, 66)), ColorRgba(2, 0, 2, 4));
    // Red 100 picks the multiplying branch for green as well, and 255 * 255 >> 7 = 508 wraps to
    // 252.
    EXPECT_EQ(one(M::HardLight, 15, 255, ColorRgba(100, 255, 0, 255), ColorRgba(0, 255, 0, 255)).green, 252);
    EXPECT_EQ(one(M::Not, 15, 255, ColorRgba(0, 9, 0, 255), d), ColorRgba(1, 0, 1, 255));
    EXPECT_EQ(one(M::Dither, 15, 255, ColorRgba(255, 7, 128, 255), d), ColorRgba(248, 0, 128, 255));
    // Masks the per-pixel transfer does not know write nothing.
    EXPECT_EQ(one(M::White, 16, 255, ColorRgba(1, 2, 3, 4), d), d);
    EXPECT_EQ(one(M::White, 24, 255, ColorRgba(1, 2, 3, 4), d), d);
    // A mode number outside those handled leaves the pixel alone, just as an unused mode does.
    EXPECT_EQ(one(34, 15, 255, ColorRgba(1, 2, 3, 4), d), d);
    EXPECT_EQ(one(M::Unused18, 15, 255, ColorRgba(1, 2, 3, 4), d), d);
}

TEST(GfxPixelTransfer, DitherWithNoiseKeepsHighChannelsAndMatchesTheSpan) {
    PixelTransfer t = Record(M::Dither, 15, 255, 5);
    std::vector<Color> src(300), dst(300, ColorRgba(0, 0, 0, 0));
    // Green runs from 248 to 255 and so takes the early exit of Dither, while red and blue sweep
    // values that do get rounded. Full alpha at full opacity keeps the dithered bytes free of
    // mixing.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = ColorRgba(uint8_t(i), uint8_t(248 + i % 8), uint8_t(i * 7), 255);
    std::vector<Color> out = dst;
    // The row is negative on purpose: the table lookups have to wrap it into range, and in the
    // same way for the span and the single pixel.
    PixelTransferSpan(t, out.data(), dst.data(), src.data(), 300, -3);
    for (size_t i = 0; i < src.size(); ++i) {
        EXPECT_EQ(out[i].green, src[i].green);
        Color one = dst[i];
        PixelTransferPixel(t, &one, &dst[i], &src[i], int32_t(i), -3);
        ASSERT_EQ(one, out[i]);
    }
}

TEST(GfxPixelTransfer, DissolveFollowsTheSeededGenerator) {
    PixelTransfer t = Record(M::Dissolve, 15, 255);
    const Color s = ColorRgba(200, 100, 50, 180), d = ColorRgba(0, 0, 0, 255);
    std::vector<Color> src(64, s), out(64, d);
    ASSERT_TRUE(PixelTransferPrepareRect(t, IntRect{3, 4101, 10, 4200})); // top wraps to 5
    PixelTransferSpan(t, out.data(), out.data(), src.data(), 64, 0);
    // At opacity 255 each draw is accepted, so the result is the same whatever the generator
    // yields. The pixels mix by the source alpha: Mix(200, 0, 180) = (201 * 180 + 75) >> 8 = 141.
    for (const Color& o : out)
        EXPECT_EQ(o, ColorRgba(Mix(200, 0, 180), Mix(100, 0, 180), Mix(50, 0, 180), 255));

    // Record alpha 0: only draws whose low byte is 0 take the source.
    t.alpha = 0;
    PixelTransferPrepareRect(t, IntRect{3, 5, 10, 10});
    std::vector<Color> out0(2000, d), src0(2000, ColorRgba(255, 255, 255, 255));
    PixelTransferSpan(t, out0.data(), out0.data(), src0.data(), 2000, 0);
    // Replays the span's draws by hand: the seed chosen by the top edge 5, then one discarded draw
    // for each column left of 3. This has to come after the span, because both use the one shared
    // generator.
    mizar::platform::SeedRand15(PixelTransferTables().dissolveSeeds[5]);
    for (int i = 0; i < 3; ++i)
        mizar::platform::Rand15();
    for (const Color& o : out0) {
        const bool take = (mizar::platform::Rand15() & 255) == 0;
        EXPECT_EQ(o, take ? ColorRgba(255, 255, 255, 255) : d);
    }
}

TEST(GfxPixelTransfer, DissolvePositioningSkipsAsManyDrawsAsTheLeftEdge) {
    PixelTransfer t = Record(M::Dissolve, 15, 255);
    for (int32_t left : {0, 1, 2, 3, 1000, 65537}) {
        PixelTransferPrepareRect(t, IntRect{left, 9, left + 1, 10});
        // The next draw must be read before the generator is reseeded for the comparison, since
        // that overwrites its state.
        const int after = mizar::platform::Rand15();
        mizar::platform::SeedRand15(PixelTransferTables().dissolveSeeds[9]);
        for (int32_t i = 0; i < left; ++i)
            mizar::platform::Rand15();
        EXPECT_EQ(after, mizar::platform::Rand15()) << left;
    }
    // A rectangle far to the right positions the generator at once, as a long loop would.
    PixelTransferPrepareRect(t, IntRect{1 << 24, 0, (1 << 24) + 1, 1});
    const uint32_t skipped = mizar::platform::ProgramRandom().state();
    // A generator of its own, so stepping it 2^24 times leaves the shared one alone. Comparing the
    // states is stricter than comparing one draw of 15 bits.
    mizar::platform::Random15 loop(PixelTransferTables().dissolveSeeds[0]);
    for (int i = 0; i < (1 << 24); ++i)
        loop.next();
    EXPECT_EQ(skipped, loop.state());
    // No result is compared. The call merely has to return for the largest left edge, even though
    // the rectangle is empty.
    PixelTransferPrepareRect(t, IntRect{INT32_MAX, 0, INT32_MAX, 1});
}

TEST(GfxPixelTransfer, TintAddsItsColourAndWithoutOneDoesNothing) {
    const Color tint = ColorRgba(100, 0, 250, 0);
    PixelTransfer t = Record(M::Tint, 15, 255);
    t.param = const_cast<Color*>(&tint);
    Color s = ColorRgba(100, 50, 10, 255), d = ColorRgba(1, 1, 1, 1);
    PixelTransferSpan(t, &d, &d, &s, 1, 0);
    // Red is 100 + 100, and blue stops at 255 instead of 260. Alpha comes from the standard rule
    // at full weight, not from the tint, whose alpha is 0.
    EXPECT_EQ(d, ColorRgba(200, 50, 255, 255));
    // Tint is refused by the rectangle check even with its colour set, although the span just
    // above works with the same record.
    EXPECT_FALSE(PixelTransferPrepareRect(t, IntRect{0, 0, 1, 1}));
    t.param = nullptr; // the initialisers leave it so
    d = ColorRgba(1, 1, 1, 1);
    PixelTransferSpan(t, &d, &d, &s, 1, 0);
    PixelTransferPixel(t, &d, &d, &s, 0, 0);
    EXPECT_EQ(d, ColorRgba(1, 1, 1, 1));
}

TEST(GfxPixelTransfer, PrepareRectAnswers) {
    // Runs past the last accepted number, 33, so that mode numbers beyond the known ones are
    // checked as refused.
    for (uint32_t mode = 0; mode < 40; ++mode) {
        PixelTransfer t = Record(mode, 15, 255);
        const bool expected = !(mode == 18 || mode == 19 || mode == 24 || mode > 33);
        EXPECT_EQ(PixelTransferPrepareRect(t, IntRect{0, 0, 4, 4}), expected) << mode;
    }
}

// Collects the messages of a callback record. The function is static so that it can be stored as a
// plain pointer, and the object travels in param. Each message is copied as it arrives, so the
// list does not depend on the sender's storage.
struct Recorder {
    std::vector<TransferMessage> messages;
    static void Callback(void* param, const TransferMessage* m) {
        static_cast<Recorder*>(param)->messages.push_back(*m);
    }
};

TEST(GfxPixelTransfer, CallbackProtocol) {
    Recorder rec;
    PixelTransfer t = Record(M::Callback, 15, 255);
    t.callback = &Recorder::Callback;
    t.param = &rec;
    EXPECT_TRUE(PixelTransferPrepareRect(t, IntRect{2, 3, 12, 8}));
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].kind, TransferMessageKind::BeginRect);
    // In a BeginRect message x and y carry the size of the rectangle, not its position: 12 - 2 =
    // 10 wide and 8 - 3 = 5 high.
    EXPECT_EQ(rec.messages[0].x, 10);
    EXPECT_EQ(rec.messages[0].y, 5);
    EXPECT_EQ(rec.messages[0].record, &t);

    Color px[3] = {}, src[3] = {ColorRgba(9, 9, 9, 9), ColorRgba(9, 9, 9, 9), ColorRgba(9, 9, 9, 9)};
    rec.messages.clear();
    PixelTransferSpan(t, px, px, src, 3, 7);
    ASSERT_EQ(rec.messages.size(), 4u);
    EXPECT_EQ(rec.messages[0].kind, TransferMessageKind::BeginSpan);
    // In a BeginSpan message x is the number of pixels and y the row. In the Pixel messages that
    // follow x is the column, counted from 0.
    EXPECT_EQ(rec.messages[0].x, 3);
    EXPECT_EQ(rec.messages[0].y, 7);
    for (int i = 0; i < 3; ++i) {
        const TransferMessage& m = rec.messages[1 + i];
        EXPECT_EQ(m.kind, TransferMessageKind::Pixel);
        EXPECT_EQ(m.output, px + i);
        EXPECT_EQ(m.source, src + i);
        EXPECT_EQ(m.x, i);
        EXPECT_EQ(m.y, 7);
    }
    EXPECT_EQ(px[0], Color{}); // the callback does the writing

    rec.messages.clear();
    PixelTransferSpan(t, px, px, src, 0, 1);
    // An empty span is still announced with a count of 0, so a callback cannot assume that a pixel
    // follows.
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].x, 0);

    rec.messages.clear();
    t.channels = ChannelMask::AllTables; // spans refuse the table masks: not even BeginSpan
    PixelTransferSpan(t, px, px, src, 3, 1);
    EXPECT_TRUE(rec.messages.empty());
    // The single-pixel form does accept the table masks and sends its one message with the given
    // coordinates and no opening message.
    PixelTransferPixel(t, px, px, src, 4, 6);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].x, 4);

    t.callback = nullptr;
    // A callback record without a function is still accepted; there is simply nobody to notify.
    EXPECT_TRUE(PixelTransferPrepareRect(t, IntRect{0, 0, 1, 1}));
}

TEST(GfxPixelTransfer, InPlaceEqualsSeparateOutput) {
    const std::vector<Color> samples = SamplePixels();
    // The source is the sample list backwards, so most pixels meet a different colour and alpha
    // than their own.
    std::vector<Color> src(samples.rbegin(), samples.rend());
    for (uint32_t mode = 0; mode < M::Count; ++mode) {
        // Dissolve would draw different numbers in its two runs, and Callback and Tint depend on
        // fields that Record does not fill.
        if (mode == M::Callback || mode == M::Dissolve || mode == M::Tint) continue;
        PixelTransfer t = Record(mode, 15, 200, 2);
        // Both rows start as the destination, so bytes that a mode leaves unwritten agree without
        // any special handling.
        std::vector<Color> separate = samples, inPlace = samples;
        PixelTransferSpan(t, separate.data(), samples.data(), src.data(), uint32_t(src.size()), 3);
        PixelTransferSpan(t, inPlace.data(), inPlace.data(), src.data(), uint32_t(src.size()), 3);
        EXPECT_EQ(separate, inPlace) << mode;
    }
}

TEST(GfxGreyTransfer, PerPixelGreyOperations) {
    auto grey8 = [](uint32_t mode, uint8_t A, uint8_t s, uint8_t d) {
        PixelTransfer t = Record(mode, 0, A); // the mask is not read
        PixelTransferGrey8(t, &d, &d, &s, 0, 0);
        return int(d);
    };
    // Grey Copy is all or nothing: one step below full opacity it leaves the destination, whereas
    // colour Copy would mix.
    EXPECT_EQ(grey8(M::Copy, 254, 200, 10), 10);
    EXPECT_EQ(grey8(M::Copy, 255, 200, 10), 200);
    EXPECT_EQ(grey8(M::White, 99, 200, 10), 99);
    EXPECT_EQ(grey8(M::Over, 128, 200, 10), Mix(200, 10, 128));
    EXPECT_EQ(grey8(M::Multiply, 255, 200, 100), 200 * 100 >> 8);
    EXPECT_EQ(grey8(M::Darken, 255, 200, 100), 100);
    // The larger byte is chosen first and mixed afterwards: (201 * 100 + 101 * 155) >> 8 = 139.
    EXPECT_EQ(grey8(M::Lighten, 100, 200, 100), Mix(200, 100, 100));
    // The destination's 100 stays. The colour formula for Screen would give 255 - (55 * 155 >> 8)
    // = 222, so the grey operations do not follow it.
    EXPECT_EQ(grey8(M::Screen, 255, 200, 100), 100);

    auto toGrey = [](uint32_t mode, uint8_t A, Color s, uint8_t d) {
        PixelTransfer t = Record(mode, 15, A);
        PixelTransferToGrey(t, &d, &d, &s, 0, 0);
        return int(d);
    };
    // The three primaries show a weighted grey that favours green, 76, 149 and 29, with fractions
    // cut off. Copy further down takes another route: pure red gives 85, a third of 255.
    EXPECT_EQ(toGrey(M::Over, 255, ColorRgb(255, 0, 0), 0), 76);
    EXPECT_EQ(toGrey(M::Over, 255, ColorRgb(0, 255, 0), 0), 149);
    EXPECT_EQ(toGrey(M::Over, 255, ColorRgb(0, 0, 255), 0), 29);
    EXPECT_EQ(toGrey(M::Copy, 255, ColorRgb(255, 0, 0), 0), 85);
    EXPECT_EQ(toGrey(M::Over, 255, ColorRgba(255, 0, 0, 0), 33), 33);
    EXPECT_EQ(toGrey(M::Darken, 255, ColorRgb(255, 255, 255), 40), 40);
    EXPECT_EQ(toGrey(M::Darken, 100, ColorRgb(0, 0, 0), 200), Mix(0, 200, 100));
    EXPECT_EQ(toGrey(M::Multiply, 255, ColorRgb(255, 255, 255), 128), (255 * 128 >> 8));
    // Lighten leaves the destination alone when a colour goes into grey, although the grey-to-grey
    // form above does blend it.
    EXPECT_EQ(toGrey(M::Lighten, 255, ColorRgb(255, 255, 255), 3), 3);

    PixelTransfer none;
    Color p = ColorRgba(1, 2, 3, 4);
    BlendGreyIntoPixel(none, &p, &p, 99, 0);
    EXPECT_EQ(p, ColorRgba(1, 2, 3, 4));
    BlendGreyIntoPixel(none, &p, &p, 99, 255);
    EXPECT_EQ(p, ColorRgba(99, 99, 99, 255));
    p = ColorRgba(0, 100, 200, 10);
    BlendGreyIntoPixel(none, &p, &p, 50, 128);
    // The alpha argument is both the weight and the candidate for the stored alpha, where the
    // larger wins: 128 over 10. Red is (51 * 128 + 1 * 127) >> 8 = 25.
    EXPECT_EQ(p, ColorRgba(Mix(50, 0, 128), Mix(50, 100, 128), Mix(50, 200, 128), 128));
    uint8_t g = 10;
    BlendGreyByte(none, &g, &g, 200, 255);
    EXPECT_EQ(g, 200);
}

TEST(GfxGreyTransfer, GreySpanKernels) {
    const uint8_t src[4] = {0, 60, 200, 255};
    struct Case {
        uint32_t mode;
        uint8_t A;
        uint8_t grey[4]; // from destination bytes 100
        Color colour[4]; // from destination pixels (40, 80, 120, 90) as r, g, b, a
    };
    const Color d = ColorRgba(40, 80, 120, 90);
    // Expected result of a grey byte blended over the colour d: each channel is mixed on its own
    // with weight A, and alpha is the larger of A and the 90 already there.
    auto over = [&](uint8_t g, uint8_t A) {
        return ColorRgba(uint8_t(Mix(g, 40, A)), uint8_t(Mix(g, 80, A)), uint8_t(Mix(g, 120, A)),
                         std::max<uint8_t>(A, 90));
    };
    // The level that Multiply takes from a colour destination: red plus twice green over three,
    // (40 + 160) / 3 = 66, with blue left out. A grey source of 60 then gives 66 * 60 >> 8 = 15 in
    // all three channels, so the hue of the destination is lost.
    const int v = (40 + 2 * 80) / 3;
    // The two rows do not cover the same modes. Lighten changes grey bytes but leaves colour
    // pixels as they are, Screen changes neither, and Copy writes only at full opacity. White
    // stores A itself in a grey byte, but full white with A as alpha in a pixel.
    const Case cases[] = {
        {M::White,
         128,
         {128, 128, 128, 128},
         {ColorRgba(255, 255, 255, 128), ColorRgba(255, 255, 255, 128), ColorRgba(255, 255, 255, 128),
          ColorRgba(255, 255, 255, 128)}},
        {M::Copy, 200, {100, 100, 100, 100}, {d, d, d, d}},
        {M::Copy,
         255,
         {0, 60, 200, 255},
         {ColorRgb(0, 0, 0), ColorRgb(60, 60, 60), ColorRgb(200, 200, 200), ColorRgb(255, 255, 255)}},
        {M::Over, 0, {100, 100, 100, 100}, {d, d, d, d}},
        {M::Over,
         128,
         {uint8_t(Mix(0, 100, 128)), uint8_t(Mix(60, 100, 128)), uint8_t(Mix(200, 100, 128)),
          uint8_t(Mix(255, 100, 128))},
         {over(0, 128), over(60, 128), over(200, 128), over(255, 128)}},
        {M::Multiply,
         255,
         {0, 60 * 100 >> 8, 200 * 100 >> 8, 255 * 100 >> 8},
         {ColorRgb(0, 0, 0), ColorRgb(uint8_t(v * 60 >> 8), uint8_t(v * 60 >> 8), uint8_t(v * 60 >> 8)),
          ColorRgb(uint8_t(v * 200 >> 8), uint8_t(v * 200 >> 8), uint8_t(v * 200 >> 8)),
          ColorRgb(uint8_t(v * 255 >> 8), uint8_t(v * 255 >> 8), uint8_t(v * 255 >> 8))}},
        {M::Lighten, 255, {100, 100, 200, 255}, {d, d, d, d}},
        {M::Screen, 255, {100, 100, 100, 100}, {d, d, d, d}},
    };
    for (const Case& c : cases) {
        PixelTransfer t = Record(c.mode, 15, c.A);
        uint8_t grey[4] = {100, 100, 100, 100};
        GreySpanToGrey(t, grey, grey, src, 4, 0);
        Color colour[4] = {d, d, d, d};
        GreySpanToColor(t, colour, colour, src, 4, 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(grey[i], c.grey[i]) << "mode " << c.mode << " pixel " << i;
            EXPECT_EQ(colour[i], c.colour[i]) << "mode " << c.mode << " pixel " << i;
        }
        uint8_t untouched[1] = {7};
        GreySpanToGrey(t, untouched, untouched, src, 0, 0);
        EXPECT_EQ(untouched[0], 7);
    }
    // Darken blends the grey level of the channel-wise minimum.
    PixelTransfer t = Record(M::Darken, 15, 255);
    Color px = ColorRgba(40, 80, 120, 90);
    const uint8_t g = 60;
    GreySpanToColor(t, &px, &px, &g, 1, 0);
    // The minimum of 60 with 40, 80 and 120 is 40, 60, 60. PixelGrey reduces that to one level,
    // which lands in all three channels with full alpha, so even the red that was darker than the
    // source changes.
    const uint8_t level = PixelGrey(ColorRgba(40, 60, 60, 90));
    EXPECT_EQ(px, ColorRgba(level, level, level, 255));
}

TEST(GfxGreyTransfer, CallbackMessagesStepByThePixelSizeOfEachRow) {
    Recorder rec;
    PixelTransfer t = Record(M::Callback, 15, 255);
    t.callback = &Recorder::Callback;
    t.param = &rec;
    uint8_t grey[3] = {}, src[3] = {};
    GreySpanToGrey(t, grey, grey, src, 3, 2);
    ASSERT_EQ(rec.messages.size(), 4u);
    EXPECT_EQ(rec.messages[0].kind, TransferMessageKind::BeginSpan);
    for (int i = 0; i < 3; ++i) {
        // Output and source both advance by one byte per pixel here. In the colour case below
        // output advances by a whole Color while source still moves by a byte, so a callback must
        // know the row type to write through the pointer.
        EXPECT_EQ(rec.messages[1 + i].output, grey + i);
        EXPECT_EQ(rec.messages[1 + i].source, src + i);
    }
    rec.messages.clear();
    Color colour[3] = {};
    GreySpanToColor(t, colour, colour, src, 3, 2);
    ASSERT_EQ(rec.messages.size(), 4u);
    // Message 0 opens the span, so index 3 is the third pixel, at offset 2 in both rows.
    EXPECT_EQ(rec.messages[3].output, colour + 2);
    EXPECT_EQ(rec.messages[3].source, src + 2);
    rec.messages.clear();
    GreySpanToColor(t, colour, colour, src, 0, 2);
    EXPECT_EQ(rec.messages.size(), 1u);
}

} // namespace
