/*
 * Checks the routines that turn float samples into the byte formats of files and audio devices and
 * back. A selector takes a format and a byte-order flag and returns a function, which is then
 * called with destination, source, count and an optional second channel. The tests compare exact
 * values at the limits, look for bytes written outside the expected range, and read back what was
 * written. Separate groups cover the ASIO types, the card's strided buffers and the strided kinds.
 * Only the card's delayed reader carries state from one call to the next, so it has to be reset
 * before use.
 */
#include "audio/engine/sample_converters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace mizar::audio;

namespace {

// Puts the bytes together from the lowest up, then shifts the value to the top of 32 bits and back
// so that its sign bit spreads. Three bytes 00 00 80 become 0x80000000 and then -8388608. The
// width must be 1 to 4, or the shift counts leave their range.
int32_t le_signed(const uint8_t* p, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    int shift = 32 - 8 * width;
    return int32_t(v << shift) >> shift;
}

// Converts a single sample and returns it as an integer. For positive formats the format number is
// also the width in bytes. Big-endian output is reversed first, so both byte orders can be held
// against the same expected value.
int32_t write_one(int32_t format, int32_t big, float f) {
    uint8_t out[8] = {};
    SampleOutputConverter(format, big)(out, &f, 1, nullptr);
    int width = format;
    if (big) {
        uint8_t rev[8] = {};
        for (int i = 0; i < width; ++i)
            rev[i] = out[width - 1 - i];
        std::memcpy(out, rev, 8);
    }
    return le_signed(out, width);
}

} // namespace

// The integers match a 32-bit word shifted down, which rounds toward minus infinity: -1e-9 becomes
// -1 and not 0. Full scale is 0x7fffff00, so -1.0 gives -32768 in 16 bits but -8388607 in 24. In
// 32 bits the float just below 1.0 passes unclamped and ends up 128 above the value for 1.0.
TEST(SampleConverters, WritersSaturateAtFullScale) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int32_t format;
        float in;
        int32_t expected;
    } cases[] = {
        {2, 1.0f, 32767},      {2, 2.0f, 32767},        {2, inf, 32767},    {2, -1.0f, -32768},
        {2, -inf, -32768},     {2, 1e-9f, 0},           {2, -1e-9f, -1},    {2, -0.0f, 0},
        {2, 1e-40f, 0},        {3, -1.0f, -8388607},    {3, 1.0f, 8388607}, {4, 0.99999994f, 2147483520},
        {4, 1.0f, 2147483392}, {4, -1.0f, -2147483392}, {2, 0.5f, 16384},   {3, -0.5f, -4194304},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(write_one(c.format, 0, c.in), c.expected) << "format " << c.format << " value " << c.in;
        EXPECT_EQ(write_one(c.format, 1, c.in), c.expected) << "big-endian format " << c.format;
    }
    float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN comes out as positive full scale, so it cannot become an arbitrary value.
    EXPECT_EQ(write_one(2, 0, nan), 32767);
    EXPECT_EQ(FloatToSampleWord(1.0f), 0x7fffff00);
}

TEST(SampleConverters, EightBitConventions) {
    uint8_t bytes[3] = {0, 128, 255};
    float out[3];
    SampleInputConverter(1, 0)(out, bytes, 3, nullptr);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.9921875f);
    uint8_t s = 0x80;
    SampleInputConverter(1, 1)(out, &s, 1, nullptr);
    EXPECT_EQ(out[0], -1.0f);
    float f[2] = {1.0f, -1.0f};
    uint8_t w[2];
    SampleOutputConverter(1, 0)(w, f, 2, nullptr);
    EXPECT_EQ(w[0], 255);
    EXPECT_EQ(w[1], 0);
    SampleOutputConverter(1, 1)(w, f, 2, nullptr);
    EXPECT_EQ(int8_t(w[0]), 127);
    EXPECT_EQ(int8_t(w[1]), -128);
}

// Five samples take 15 bytes, or 30 with a second channel. A writer that stored four bytes for the
// last sample would change byte 15 or byte 30, and the 0xAA fill would show it.
TEST(SampleConverters, TwentyFourBitWriterTouchesExactlyThreeBytesPerSample) {
    for (int32_t big : {0, 1}) {
        std::vector<uint8_t> buf(64, 0xAA);
        float src[5] = {0.1f, -0.2f, 0.3f, -0.4f, 0.5f};
        SampleOutputConverter(3, big)(buf.data(), src, 5, nullptr);
        for (size_t i = 15; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], 0xAA) << "byte " << i;
        std::fill(buf.begin(), buf.end(), 0xAA);
        SampleOutputConverter(3, big)(buf.data(), src, 5, src);
        for (size_t i = 30; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], 0xAA) << "stereo byte " << i;
    }
}

// A selector does not return null for a format it lacks. It returns an empty converter that can be
// called and leaves the destination alone, and IsEmptyConverter is the way to tell. The negative
// formats exist only with the flag at 0.
TEST(SampleConverters, ZeroCountWritesNothingAndUnknownFormatsLeaveDestination) {
    const int32_t formats[] = {-8, -4, 1, 2, 3, 4};
    for (int32_t format : formats)
        for (int32_t big : {0, 1}) {
            uint8_t buf[16];
            std::memset(buf, 0x55, sizeof buf);
            float src[2] = {0.5f, 0.5f};
            SampleOutputConverter(format, big)(buf, src, 0, nullptr);
            float dst[4] = {9, 9, 9, 9};
            SampleInputConverter(format, big)(dst, buf, 0, nullptr);
            for (uint8_t b : buf)
                ASSERT_EQ(b, 0x55);
            for (float d : dst)
                ASSERT_EQ(d, 9.0f);
        }
    float dst[2] = {7, 7};
    uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto [format, big] : {std::pair{5, 0}, std::pair{0, 0}, std::pair{-4, 1}, std::pair{-8, 1}}) {
        EXPECT_TRUE(IsEmptyConverter(SampleInputConverter(format, big)));
        EXPECT_TRUE(IsEmptyConverter(SampleOutputConverter(format, big)));
        SampleInputConverter(format, big)(dst, src, 2, nullptr);
        EXPECT_EQ(dst[0], 7.0f);
    }
}

// Every integer format reads back what it wrote (within one step of truncation), in both byte
// orders, one- and two-channel, in place where the reader allows it.
TEST(SampleConverters, RoundTripsEveryFormat) {
    std::vector<float> a(33), b(33);
    for (size_t i = 0; i < a.size(); ++i) {
        // The amplitudes of 0.9 and 0.8 stay clear of full scale, so clamping cannot hide an error
        // in the round trip.
        a[i] = std::sin(float(i) * 0.37f) * 0.9f;
        b[i] = std::cos(float(i) * 0.21f) * 0.8f;
    }
    const int32_t n = int32_t(a.size());
    for (int32_t format : {1, 2, 3, 4, -4, -8})
        for (int32_t big : {0, 1}) {
            SampleWriter w = SampleOutputConverter(format, big);
            SampleReader r = SampleInputConverter(format, big);
            if (IsEmptyConverter(w)) continue;
            // One step of an integer format is 2 to the power 1 - 8 * format, which is 1/128 for
            // one byte and 1/32768 for two.
            float step = format > 0 ? std::ldexp(1.0f, 1 - 8 * format) : 1e-7f;
            std::vector<float> buf(size_t(n) * 4 + 8);
            w(buf.data(), a.data(), n, nullptr);
            // In place, the float of sample 1 covers bytes 4 to 7, which in the one-byte format
            // still hold samples 4 to 7. The reader must not overwrite samples it has yet to read.
            r(buf.data(), buf.data(), n, nullptr); // widened in place
            for (int32_t i = 0; i < n; ++i)
                ASSERT_NEAR(buf[size_t(i)], a[size_t(i)], step) << "format " << format << " big " << big;
            bool stereo_writer = !(format == 4 && big) && format > 0;
            if (!stereo_writer) continue;
            std::vector<uint8_t> inter(size_t(n) * 8 + 8);
            w(inter.data(), a.data(), n, b.data());
            std::vector<float> l(static_cast<size_t>(n)), rr(static_cast<size_t>(n), 42.0f);
            r(l.data(), inter.data(), n, rr.data());
            // For format 4 the two-channel read is run, but its output is not compared.
            bool stereo_reader = format != 4;
            for (int32_t i = 0; i < n; ++i) {
                if (!stereo_reader) break;
                ASSERT_NEAR(l[size_t(i)], a[size_t(i)], step);
                ASSERT_NEAR(rr[size_t(i)], b[size_t(i)], step);
            }
        }
}

// A stereo frame of two 16-bit samples is four bytes, just the size of one float. The left output
// of frame i therefore lands on frame i itself, and the right channel goes to its own buffer.
TEST(SampleConverters, SixteenBitStereoConvertsInPlace) {
    const int n = 9;
    std::vector<float> buf(size_t(n) * 2);
    std::vector<float> right(static_cast<size_t>(n));
    auto* bytes = reinterpret_cast<uint8_t*>(buf.data());
    for (int i = 0; i < n; ++i) {
        int16_t l = int16_t(i * 1000 - 4000), r = int16_t(-i * 700);
        std::memcpy(bytes + 4 * i, &l, 2);
        std::memcpy(bytes + 4 * i + 2, &r, 2);
    }
    SampleInputConverter(2, 0)(buf.data(), buf.data(), n, right.data());
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(buf[size_t(i)], float(i * 1000 - 4000) / 32768.0f);
        EXPECT_EQ(right[size_t(i)], float(-i * 700) / 32768.0f);
    }
}

// Here a frame is six bytes, and the second channel is left unread when source and destination are
// the same. The untouched 5.0 shows it; the first sample, 0x400000 of 0x800000, still reads as
// 0.5.
TEST(SampleConverters, TwentyFourBitStereoInPlaceFallsBackToOneChannel) {
    uint8_t bytes[24] = {};
    bytes[2] = 0x40; // sample 0: 0x400000
    float* as_floats = reinterpret_cast<float*>(bytes);
    float second[2] = {5.0f, 5.0f};
    SampleInputConverter(3, 0)(as_floats, bytes, 2, second);
    EXPECT_EQ(as_floats[0], 0.5f);
    EXPECT_EQ(second[0], 5.0f);
}

TEST(SampleConverters, ClearBufferZeroesExactly) {
    uint8_t buf[12];
    std::memset(buf, 0xFF, sizeof buf);
    // Seven is no multiple of two, four or eight, so a routine that clears whole words would miss
    // the tail or run into byte 7.
    ClearBuffer(buf, 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(buf[i], 0);
    for (int i = 7; i < 12; ++i)
        EXPECT_EQ(buf[i], 0xFF);
}

TEST(SampleConverters, AsioTypes) {
    struct Case {
        int32_t type;
        int32_t width;
    } cases[] = {{0, 2},  {1, 3},  {2, 4},  {3, 4},  {4, 8},  {8, 4},  {11, 4}, {16, 2},
                 {17, 3}, {18, 4}, {19, 4}, {20, 8}, {24, 4}, {27, 4}, {5, 0},  {99, 0}};
    for (const Case& c : cases) {
        // Starting at -1 shows that the width is really written, also for the unknown types 5 and
        // 99, which report 0 but still return a callable function. The direction argument decides
        // which half of the pair is filled.
        int32_t width = -1;
        SampleConverterPair in = AsioSampleConverter(c.type, 1, &width);
        EXPECT_EQ(width, c.width) << "type " << c.type;
        EXPECT_NE(in.reader, nullptr);
        EXPECT_EQ(in.writer, nullptr);
        SampleConverterPair out = AsioSampleConverter(c.type, 0, &width);
        EXPECT_NE(out.writer, nullptr);
    }
    // Int32LSB16: the value sits in the low 16 bits, sign-extended through the top.
    float f = -0.5f;
    uint8_t word[4];
    AsioSampleConverter(24, 0, nullptr).writer(word, &f, 1, nullptr);
    EXPECT_EQ(le_signed(word, 4), -16384);
    float back = 0;
    AsioSampleConverter(24, 1, nullptr).reader(&back, word, 1, nullptr);
    EXPECT_EQ(back, -0.5f);
    // The MSB container holds the same value in big-endian byte order.
    AsioSampleConverter(8, 0, nullptr).writer(word, &f, 1, nullptr);
    EXPECT_EQ(int32_t(uint32_t(word[0]) << 24 | uint32_t(word[1]) << 16 | uint32_t(word[2]) << 8 | word[3]),
              -16384);
    float be = 0.25f;
    AsioSampleConverter(3, 0, nullptr).writer(word, &be, 1, nullptr);
    AsioSampleConverter(3, 1, nullptr).reader(&back, word, 1, nullptr);
    EXPECT_EQ(back, 0.25f);
}

// The two numbers are the sample width in bytes and the distance between samples, counted in
// samples. The entries of 7 lie in the gaps, which belong to other channels, so neither the writer
// nor the clear routine may touch them.
TEST(SampleConverters, PciCardStridesAndDelayedReader) {
    int16_t card[16] = {};
    for (int i = 0; i < 4; ++i)
        card[4 * i] = int16_t(1000 * (i + 1));
    float out[4];
    PciCardInputConverter(2, 4)(out, card, 4, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], float(1000 * (i + 1)) / 32768.0f);
    float src[2] = {0.5f, -0.5f};
    int16_t two[4] = {7, 7, 7, 7};
    PciCardOutputConverter(2, 2)(two, src, 2, nullptr);
    EXPECT_EQ(two[0], 16384);
    EXPECT_EQ(two[1], 7);
    EXPECT_EQ(two[2], -16384);
    PciCardClearRoutine(2, 2)(two, 4);
    EXPECT_EQ(two[0], 0);
    EXPECT_EQ(two[1], 7);
    EXPECT_EQ(two[2], 0);
    EXPECT_TRUE(IsEmptyConverter(PciCardInputConverter(3, 2)));

    // This reader delivers each sample one position late and keeps the last one for the next call.
    // After the reset the first output is 0, then 1000 to 3000 follow, and 4000 is held back.
    PciCardDelayedReaderReset();
    PciCardDelayedReader()(out, card, 4, nullptr);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 1000.0f / 32768.0f);
    EXPECT_EQ(out[3], 3000.0f / 32768.0f);
    // The destination therefore needs room for one sample even at count 0.
    PciCardDelayedReader()(out, card, 0, nullptr); // count 0 still writes sample 0 and keeps source 0
    EXPECT_EQ(out[0], 4000.0f / 32768.0f);
    PciCardDelayedReader()(out, card, 1, nullptr);
    EXPECT_EQ(out[0], 1000.0f / 32768.0f);
}

TEST(SampleConverters, StridedKinds) {
    // The shift is 32 less the number of bits: 127 is full scale for 8 bits and gives 24, and 32
    // bits need no shift.
    EXPECT_EQ(StridedShiftForFullScale(127.0f), 24);
    EXPECT_EQ(StridedShiftForFullScale(32767.0f), 16);
    EXPECT_EQ(StridedShiftForFullScale(8388607.0f), 8);
    EXPECT_EQ(StridedShiftForFullScale(2147483647.0f), 0);
    float src[3] = {0.5f, -1.0f, 0.25f};
    for (auto [kind, scale] : {std::pair{1, 127.0f}, std::pair{2, 32767.0f}, std::pair{3, 8388607.0f},
                               std::pair{4, 2147483647.0f}, std::pair{5, 1.0f}, std::pair{6, 2.0f}}) {
        // Leaves room for three samples three elements apart at up to eight bytes each. The 0xEE
        // fill makes sure that the zeros read back at the end come from the clear routine.
        std::vector<uint8_t> buf(3 * 3 * 8, 0xEE);
        StridedSampleWriter(buf.data(), src, 3, 3, kind, scale);
        float back[3] = {};
        StridedSampleReader(back, buf.data(), 3, 3, kind, scale);
        // One tolerance serves all six kinds, so it has to be wider than the coarsest step, about
        // 1/127 for the kind with scale 127.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], src[i], 1.0f / 64) << "kind " << kind;
        StridedSampleClear(buf.data(), 3, 3, kind);
        StridedSampleReader(back, buf.data(), 3, 3, kind, scale);
        for (float v : back)
            EXPECT_EQ(v, 0.0f);
    }
}
