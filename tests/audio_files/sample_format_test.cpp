// Depth and byte-order conversion of sample buffers, and the sample size helpers.
#include "audio/files/sample_format.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <limits>
#include <vector>

using namespace mizar::audio::files;

namespace {

// Converts into a separate buffer and returns just the converted bytes. The source is taken by
// value because a conversion with sig set rewrites its source, which must not reach the caller's
// vector.
std::vector<uint8_t> convert(std::vector<uint8_t> src, int32_t count, int32_t to, int32_t from,
                             int32_t sig = 0) {
    // Four bytes a sample is room for the widest depth used here; the 0xEE filler makes a byte
    // that was never written differ from a zero result.
    std::vector<uint8_t> dst(size_t(count) * 4 + 8, 0xEE);
    SampleBufferConvertBits(dst.data(), src.data(), count, to, from, sig);
    dst.resize(size_t(AudioFrameBytes(count, to)));
    return dst;
}

// Gives the raw bytes of the floats in machine order, the form in which the converter takes float
// samples.
std::vector<uint8_t> floats(std::initializer_list<float> v) {
    std::vector<uint8_t> b(v.size() * 4);
    std::memcpy(b.data(), std::data(v), b.size());
    return b;
}

} // namespace

TEST(SampleBufferConvertBits, NarrowingRoundsOnTheFirstDroppedBitAndSaturates) {
    // Bytes are little-endian and values signed. 0x123480 narrowed to 16 bits has its first
    // dropped bit set, so 0x1234 becomes 0x1235; 0x7FFF80 would round to 32768 and stays at 32767.
    // Going from 32 to 24 bits is the exception, with no rounding.
    struct Case {
        std::vector<uint8_t> in;
        int32_t to, from;
        std::vector<uint8_t> out;
    } cases[] = {
        {{0x80, 0xFF, 0x7F}, 16, 24, {0xFF, 0x7F}},             // 32767 stays
        {{0x80, 0x34, 0x12}, 16, 24, {0x35, 0x12}},             // 4660 -> 4661
        {{0x80, 0x7F, 0xFF}, 16, 24, {0x80, 0xFF}},             // -129 -> -128
        {{0xFF, 0xFF}, 8, 16, {0x00}},                          // -1 rounds to 0
        {{0x00, 0x80, 0x7F}, 8, 24, {0x7F}},                    // 127 stays
        {{0xFF, 0x12, 0x34, 0x56}, 24, 32, {0x12, 0x34, 0x56}}, // low byte dropped, unrounded
        {{0x00, 0x80, 0x34, 0x12}, 16, 32, {0x35, 0x12}},
        {{0x12}, 16, 8, {0x00, 0x12}},
        {{0x34, 0x12}, 24, 16, {0x00, 0x34, 0x12}},
        {{0x56, 0x34, 0x12}, 32, 24, {0x00, 0x56, 0x34, 0x12}},
    };
    for (const Case& c : cases) {
        int32_t count = int32_t(c.in.size()) / AudioSampleBytes(c.from);
        EXPECT_EQ(convert(c.in, count, c.to, c.from), c.out) << c.from << " -> " << c.to;
    }
}

TEST(SampleBufferConvertBits, WideningWorksInPlaceFromTheEnd) {
    std::vector<uint8_t> buf = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Sample 2 moves from bytes 4-5 to bytes 8-11. Working from the front would fail: writing
    // sample 0 to bytes 0-3 would destroy sample 1, still waiting in bytes 2-3.
    SampleBufferConvertBits(buf.data(), buf.data(), 3, 32, 16, 0);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 12),
              (std::vector<uint8_t>{0, 0, 1, 2, 0, 0, 3, 4, 0, 0, 5, 6}));
    // Right-justified 16-bit samples in 32-bit words, sign-extended.
    std::vector<uint8_t> s = {0x00, 0x80, 0x34, 0x12};
    // With 16 significant bits given, the value stays in the low half of the word: 0x8000 becomes
    // 0xFFFF8000 instead of 0x80000000.
    EXPECT_EQ(convert(s, 2, 32, 16, 16), (std::vector<uint8_t>{0x00, 0x80, 0xFF, 0xFF, 0x34, 0x12, 0, 0}));
}

TEST(SampleBufferConvertBits, SignificantBitsLeftJustifyTheSourceInPlace) {
    std::vector<uint8_t> src = {0x56, 0x34, 0x12, 0x00}; // 0x123456 right-justified 24 bits
    std::vector<uint8_t> dst(4);
    // The source word 0x00123456 is first shifted to 0x12345600 in its own buffer, then its top
    // three bytes are taken. Callers therefore cannot count on an unchanged source when sig is
    // set.
    SampleBufferConvertBits(dst.data(), src.data(), 1, 24, 32, 24);
    EXPECT_EQ(src, (std::vector<uint8_t>{0x00, 0x56, 0x34, 0x12}));
    EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 3), (std::vector<uint8_t>{0x56, 0x34, 0x12}));
}

TEST(SampleBufferConvertBits, FloatTruncatesTowardZeroAndSaturates) {
    // Floats here are on the 32-bit integer scale, not -1 to 1. Rounding down would turn -1.5 into
    // -2, and 3e9 lies beyond INT32_MAX.
    auto to32 = convert(floats({1.5f, -1.5f, 3e9f, -3e9f}), 4, 32, kFloatBits);
    int32_t v[4];
    std::memcpy(v, to32.data(), 16);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], -1);
    EXPECT_EQ(v[2], INT32_MAX);
    EXPECT_EQ(v[3], INT32_MIN);
    // 65536.0 on the 32-bit scale is 1 at 16 bits, into another buffer and in place.
    EXPECT_EQ(convert(floats({65536.0f}), 1, 16, kFloatBits), (std::vector<uint8_t>{0x01, 0x00}));
    auto in_place = floats({65536.0f, 1e12f});
    SampleBufferConvertBits(in_place.data(), in_place.data(), 2, 16, kFloatBits, 0);
    EXPECT_EQ(std::vector<uint8_t>(in_place.begin(), in_place.begin() + 4),
              (std::vector<uint8_t>{0x01, 0x00, 0xFF, 0x7F}));
    // More than one 256-sample piece of the float path.
    std::vector<float> many(700);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = float(i) * 65536.0f;
    std::vector<uint8_t> m(many.size() * 4);
    std::memcpy(m.data(), many.data(), m.size());
    auto out = convert(m, 700, 16, kFloatBits);
    // 700 samples make pieces of 256, 256 and 188; 255 and 256 stand on either side of the first
    // seam, and 699 is the last sample of the short piece.
    for (int i : {0, 255, 256, 699})
        EXPECT_EQ(int16_t(out[size_t(2 * i)] | out[size_t(2 * i + 1)] << 8), i);
    // And back to float: no scaling.
    auto back = convert({0x01, 0x00}, 1, kFloatBits, 16);
    float f;
    std::memcpy(&f, back.data(), 4);
    EXPECT_EQ(f, 65536.0f);
}

// The one-pass float conversions of 16 and 24 bits give what the two steps through 32-bit
// integers give, in place and into another buffer, over seeded random samples and floats.
TEST(SampleBufferConvertBits, OnePassFloatConversionsEqualTheStepsThrough32Bits) {
    uint32_t seed = 12345;
    // A linear congruential generator that relies on unsigned wraparound. The fixed seed repeats
    // the same sample bytes on each run, and those are taken from the top eight bits, which vary
    // better than the low ones.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    constexpr int32_t kCount = 1000;
    for (const int32_t bits : {16, 24}) {
        SCOPED_TRACE(bits);
        const int32_t width = bits / 8;
        std::vector<uint8_t> ints(size_t(kCount * width));
        for (uint8_t& b : ints)
            b = uint8_t(next() >> 24);
        // Integers to floats: widened to 32 bits, then each value as a float.
        std::vector<uint8_t> want = convert(ints, kCount, 32, bits);
        for (int32_t i = 0; i < kCount; ++i) {
            int32_t v;
            std::memcpy(&v, want.data() + 4 * i, 4);
            const float f = float(v);
            std::memcpy(want.data() + 4 * i, &f, 4);
        }
        EXPECT_EQ(convert(ints, kCount, kFloatBits, bits), want);
        // Sized for the result, four bytes a sample, although the integers fill just the first two
        // or three bytes of each.
        std::vector<uint8_t> in_place(size_t(kCount) * 4);
        std::memcpy(in_place.data(), ints.data(), ints.size());
        SampleBufferConvertBits(in_place.data(), in_place.data(), kCount, kFloatBits, bits, 0);
        EXPECT_EQ(in_place, want);
        // Floats (some beyond the scale, some NaN) to integers: truncated to 32 bits, then narrowed.
        std::vector<float> f(kCount);
        for (float& x : f)
            x = float(int32_t(next())) * (next() % 8 == 0 ? 3.0f : 0.999f);
        // Set by hand, as the generator's integers cannot produce a NaN; the reference below maps
        // it to 0.
        f[7] = std::numeric_limits<float>::quiet_NaN();
        std::vector<uint8_t> fb(f.size() * 4);
        std::memcpy(fb.data(), f.data(), fb.size());
        std::vector<uint8_t> as32(fb.size());
        for (int32_t i = 0; i < kCount; ++i) {
            const float x = f[size_t(i)];
            // The order matters: NaN and out-of-range values are sorted out before the cast, whose
            // result would be undefined for them. The bound is 2147483648 because a float cannot
            // hold INT32_MAX.
            const int32_t v = !(x == x)             ? 0
                              : x >= 2147483648.0f  ? INT32_MAX
                              : x <= -2147483648.0f ? INT32_MIN
                                                    : int32_t(x);
            std::memcpy(as32.data() + 4 * i, &v, 4);
        }
        const std::vector<uint8_t> narrow = convert(as32, kCount, bits, 32);
        EXPECT_EQ(convert(fb, kCount, bits, kFloatBits), narrow);
        // Runs last because it overwrites fb; the conversion before it worked on a copy.
        SampleBufferConvertBits(fb.data(), fb.data(), kCount, bits, kFloatBits, 0);
        EXPECT_EQ(std::vector<uint8_t>(fb.begin(), fb.begin() + kCount * width), narrow);
    }
}

TEST(SampleBufferSwapBytes, SwapsEachDepthAndIsItsOwnInverse) {
    std::vector<uint8_t> b8 = {0x00, 0x7F, 0x80, 0xFF};
    // A single byte has no order to swap, so at 8 bits the call flips the top bit, turning
    // unsigned samples into signed ones and back.
    SampleBufferSwapBytes(b8.data(), 4, 8);
    EXPECT_EQ(b8, (std::vector<uint8_t>{0x80, 0xFF, 0x00, 0x7F}));
    SampleBufferSwapBytes(b8.data(), 4, 8);
    EXPECT_EQ(b8, (std::vector<uint8_t>{0x00, 0x7F, 0x80, 0xFF}));
    std::vector<uint8_t> b = {1, 2, 3, 4, 5, 6};
    SampleBufferSwapBytes(b.data(), 3, 16);
    EXPECT_EQ(b, (std::vector<uint8_t>{2, 1, 4, 3, 6, 5}));
    SampleBufferSwapBytes(b.data(), 2, 24);
    // The input is what the 16-bit swap left, 2 1 4 and 3 6 5; in each group the outer bytes
    // change places and the middle one stays.
    EXPECT_EQ(b, (std::vector<uint8_t>{4, 1, 2, 5, 6, 3}));
    std::vector<uint8_t> w = {1, 2, 3, 4};
    SampleBufferSwapBytes(w.data(), 1, 32);
    EXPECT_EQ(w, (std::vector<uint8_t>{4, 3, 2, 1}));
    // Runs long enough for the blocks of several samples, with a tail, against the bytes reversed.
    for (int32_t bits : {16, 24, 32, int32_t(kFloatBits)})
        for (int32_t count : {7, 8, 9, 37}) {
            const size_t width = bits == 24 ? 3 : (bits == 16 ? 2 : 4);
            std::vector<uint8_t> run(size_t(count) * width), want(run.size());
            // The multiplier is odd, so byte values repeat after 256 steps at the earliest. The
            // longest run has 148 bytes, so a misplaced byte always shows.
            for (size_t i = 0; i < run.size(); ++i)
                run[i] = uint8_t(i * 37 + 11);
            for (size_t i = 0; i < run.size(); i += width)
                std::reverse_copy(run.begin() + std::ptrdiff_t(i), run.begin() + std::ptrdiff_t(i + width),
                                  want.begin() + std::ptrdiff_t(i));
            SampleBufferSwapBytes(run.data(), count, bits);
            EXPECT_EQ(run, want) << bits << " " << count;
        }
}

TEST(SampleSizes, BytesScalesAndDepthChoice) {
    EXPECT_EQ(AudioFrameBytes(10, 20), 30); // 20 bits take 3 bytes, not 20 / 8
    EXPECT_EQ(AudioFrameBytes(10, kFloatBits), 40);
    EXPECT_EQ(AudioBytesToSamples(9, 24), 3);
    // A depth of 0 gives no samples instead of a division by zero.
    EXPECT_EQ(AudioBytesToSamples(9, 0), 0);
    // The largest 16-bit value, left-justified in 32 bits; 20 bits is given the full 32-bit
    // maximum instead.
    EXPECT_EQ(AudioFullScale(16), 0x7fff0000u);
    EXPECT_EQ(AudioFullScale(20), 0x7fffffffu);
    EXPECT_EQ(AudioDepthMask(24), 1u << 18);
    EXPECT_TRUE(AudioBitsSupported(24));
    EXPECT_FALSE(AudioBitsSupported(8));
    EXPECT_EQ(AudioChooseDepth(1u << 20, 16), kFloatBits);
    EXPECT_EQ(AudioChooseDepth(0, 24), 16);
    // 24 is not in the mask, and the deeper 32 is preferred to 16, which would lose bits. An empty
    // mask falls back to 16.
    EXPECT_EQ(AudioChooseDepth(AudioDepthMask(32) | AudioDepthMask(16), 24), 32);
    EXPECT_EQ(AudioChooseDepth(AudioDepthMask(8), 16), 8);
    // 20 and 40 come back unchanged although the mask offers just 16 bits.
    EXPECT_EQ(AudioChooseDepth(AudioDepthMask(16), 20), 20);
    EXPECT_EQ(AudioChooseDepth(AudioDepthMask(16), 40), 40);
}
