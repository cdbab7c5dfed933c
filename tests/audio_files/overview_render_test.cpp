// Waveform pictures from overview bytes, compared bit for bit: spreading and gathering pairs over
// columns, the fill between the dots, the zero line, the start frame's byte offset, and the bit
// operations on one-bit pictures.
#include "audio/files/overview_render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace mizar::audio::files;
using Bytes = std::vector<uint8_t>;

// An overview image of `pairs` pairs made by a function of the pair's index.
template <typename F> Bytes Image(int32_t pairs, F pair) {
    // The image opens with 8 header bytes: the frame count in the first four, zero in the other
    // four. Two bytes a pair follow, low before high, so pair i sits at 8 + 2 * i. Counting 256
    // frames for every pair means the last block is a full one too.
    Bytes b(8 + 2 * size_t(pairs), 0);
    const uint32_t frames = uint32_t(pairs) * 256;
    std::memcpy(b.data(), &frames, 4);
    for (int32_t i = 0; i < pairs; ++i) {
        const auto [low, high] = pair(i);
        b[8 + 2 * size_t(i)] = uint8_t(int8_t(low));
        b[9 + 2 * size_t(i)] = uint8_t(int8_t(high));
    }
    return b;
}

// The leftmost pixel is the top bit of its byte: column 9 is byte 1, mask 0x40.
bool Bit(const OverviewPicture& p, int32_t row, int32_t column) {
    return p.bits[size_t(row) * size_t(p.row_bytes) + size_t(column / 8)] & (0x80 >> (column % 8));
}

// The rows a column covers, top first.
std::pair<int32_t, int32_t> Span(const OverviewPicture& p, int32_t column) {
    // An empty column gives (-1, -1). Otherwise only the outermost set rows count, so a gap
    // between them goes unnoticed. The walk goes two rows beyond height, which means p.bits has to
    // hold height + 2 rows.
    int32_t top = -1, bottom = -1;
    for (int32_t r = 0; r < p.height + 2; ++r) {
        if (!Bit(p, r, column)) continue;
        if (top < 0) top = r;
        bottom = r;
    }
    return {top, bottom};
}

TEST(OverviewRender, SpreadingGivesEveryPairItsShareOfColumnsAndWithoutStretchOneColumnAPair) {
    // 1000 frames: 4 pairs, each of a different height.
    const Bytes image = Image(4, [](int32_t i) { return std::pair{-(i + 1) * 20, (i + 1) * 20}; });
    OverviewPicture p;
    ASSERT_EQ(OverviewRenderPicture(&p, 400, 64, 400, 0, true, image.data(), int32_t(image.size()), 0, 1000),
              400);
    // At half height 32 the pairs reach 5, 10, 15 and 20 rows from the centre (20 * 32 >> 7 = 5).
    // No two neighbours look alike, so a border that is one column off fails one of the two
    // checks.
    for (int32_t pair = 0; pair < 4; ++pair) {
        const auto first = Span(p, pair * 100);
        for (int32_t c = pair * 100; c < pair * 100 + 100; ++c)
            ASSERT_EQ(Span(p, c), first) << c;
        if (pair > 0) {
            EXPECT_NE(first, Span(p, pair * 100 - 1));
        }
    }
    OverviewPicture q;
    EXPECT_EQ(OverviewRenderPicture(&q, 400, 64, 400, 0, false, image.data(), int32_t(image.size()), 0, 1000),
              4);
    EXPECT_EQ(q.row_bytes, 4) << "the width went down to the 4 pairs";
}

TEST(OverviewRender, GatheringTakesTheExtremesOfEveryColumnsPairs) {
    // 10,000 pairs: in each run of 100 one loud pair at a different place.
    const Bytes image = Image(10000, [](int32_t i) {
        // The loud pair of column c is pair 101 * c: the first of its run in column 0 and the last
        // in column 99. A run that loses its first or last pair therefore fails at one of the two
        // ends.
        const int32_t column = i / 100;
        return i % 100 == column % 100 ? std::pair{-100, 90} : std::pair{-1, 1};
    });
    OverviewPicture p;
    // Start 0 with length 0 stands for the whole overview: all 10,000 pairs go into the 100
    // columns.
    ASSERT_EQ(OverviewRenderPicture(&p, 100, 64, 100, 0, true, image.data(), int32_t(image.size()), 0, 0),
              100);
    // half 32: top = 90 * 32 >> 7 = 22, bottom = -100 * 32 >> 7 = -25: rows 10 .. 56.
    for (int32_t c = 0; c < 100; ++c)
        ASSERT_EQ(Span(p, c), (std::pair{10, 56})) << c;
}

TEST(OverviewRender, SilenceHeightOneAndTheStartFramesByteOffset) {
    const Bytes silent = Image(8, [](int32_t) { return std::pair{0, 0}; });
    OverviewPicture p;
    ASSERT_EQ(OverviewRenderPicture(&p, 8, 20, 8, 0, false, silent.data(), int32_t(silent.size()), 0, 0), 8);
    for (int32_t c = 0; c < 8; ++c)
        EXPECT_EQ(Span(p, c), (std::pair{10, 10})) << "the centre row only";
    OverviewPicture one;
    const Bytes loud = Image(8, [](int32_t) { return std::pair{-128, 127}; });
    // With a height of 1 the half is 0, so even the loudest pair scales to nothing and leaves just
    // row 0.
    ASSERT_EQ(OverviewRenderPicture(&one, 8, 1, 8, 0, false, loud.data(), int32_t(loud.size()), 0, 0), 8);
    for (int32_t c = 0; c < 8; ++c)
        EXPECT_EQ(Span(one, c), (std::pair{0, 0}));
    // Pair 0 quiet, pair 1 loud: frame 255 still reads pair 0, frame 256 begins at pair 1.
    const Bytes two = Image(2, [](int32_t i) { return i == 0 ? std::pair{0, 0} : std::pair{-128, 127}; });
    OverviewPicture a, b;
    ASSERT_EQ(OverviewRenderPicture(&a, 1, 20, 1, 0, false, two.data(), int32_t(two.size()), 255, 256), 1);
    ASSERT_EQ(OverviewRenderPicture(&b, 1, 20, 1, 0, false, two.data(), int32_t(two.size()), 256, 256), 1);
    EXPECT_EQ(Span(a, 0), (std::pair{10, 10}));
    // 127 * 10 >> 7 = 9 puts the top at row 1. -128 * 10 >> 7 = -10 would put the bottom at row
    // 20, so it is held at 19, the last of the 20 rows.
    EXPECT_EQ(Span(b, 0), (std::pair{1, 19}));
}

TEST(OverviewRender, BadBoxesAndShortImagesDrawNothingAndReadNothingBeyond) {
    const Bytes image = Image(4, [](int32_t) { return std::pair{-10, 10}; });
    OverviewPicture p;
    EXPECT_EQ(OverviewRenderPicture(&p, 0, 20, 10, 0, true, image.data(), int32_t(image.size()), 0, 0), 0);
    EXPECT_EQ(OverviewRenderPicture(&p, 10, -1, 10, 0, true, image.data(), int32_t(image.size()), 0, 0), 0);
    // 9 bytes are the header and half a pair.
    EXPECT_EQ(OverviewRenderPicture(&p, 10, 20, 10, 0, true, image.data(), 9, 0, 0), 0) << "no whole pair";
    EXPECT_EQ(OverviewRenderPicture(&p, 10, 20, 10, 0, true, image.data(), int32_t(image.size()), 100000, 0),
              0)
        << "a start past the overview";
    // A refusal is negative, while a box or range with nothing to draw gives 0. This box would
    // take more than 100 MB of bits.
    EXPECT_LT(
        OverviewRenderPicture(&p, 30000, 30000, 30000, 0, true, image.data(), int32_t(image.size()), 0, 0), 0)
        << "a huge box is refused, not allocated";
}

TEST(BitmapPrimitives, DimmingVLinesAndRuns) {
    OverviewPicture p;
    p.row_bytes = 4;
    p.height = 4;
    p.bits.assign(6 * 4, 0xFF);
    BitmapDimRange(8, 8, 4, 0, &p);
    // Every fourth pixel is cleared, and the next row is shifted by two: 0xDD clears pixels 2 and
    // 6 of the byte, 0x77 pixels 0 and 4.
    const uint8_t middle[4] = {0xDD, 0x77, 0xDD, 0x77};
    for (int32_t r = 0; r < 4; ++r) {
        EXPECT_EQ(p.bits[size_t(r) * 4], 0xFF) << "outside the range";
        EXPECT_EQ(p.bits[size_t(r) * 4 + 1], middle[r]);
    }
    std::fill(p.bits.begin(), p.bits.end(), 0);
    // Column 3 is mask 0x10. The length of 100 rows is cut at row 5, the last of the 6 rows in
    // bits, which starts at byte 20.
    BitmapVLine(3, 100, 0, &p);
    EXPECT_EQ(p.bits[0], 0x10);
    EXPECT_EQ(p.bits[20], 0x10) << "up to the end of the picture and no further";
    BitmapVLine(40, 3, 0, &p);
    // Six pixels from column -2 leave columns 0 to 3. Column 3 already carries the vertical line,
    // so 0xF0 also shows that a run sets pixels and does not flip them.
    BitmapHRun(-2, 1, 6, &p);
    EXPECT_EQ(p.bits[4], 0xF0);

    std::vector<uint8_t> all(4 * 8, 0xFF);
    BitmapDimColumns(0, 32, 8, all.data(), 4, int32_t(all.size()));
    for (int32_t r = 0; r < 8; ++r)
        EXPECT_EQ(all[size_t(r) * 4 + 2], r % 2 ? 0x77 : 0xDD);
}

TEST(BitmapPrimitives, WaveColumnsSpansAndRectangles) {
    std::vector<uint8_t> bits(4 * 100, 0);
    DrawBitmap b{bits.data(), 4, 100, 0, 0, 31, 99};
    // (-1000, 1000) at gain 16384 around 50: rows 550 and -450, the upper raised to the top.
    const int16_t pair[2] = {-1000, 1000};
    b.bottom = 100;
    b.right = 32;
    WaveColumnsToBitmap(0, 50, pair, b, 16384, 1);
    EXPECT_EQ(bits[0] & 0x80, 0x80) << "row 0";
    for (int32_t r = 1; r < 100; ++r)
        ASSERT_EQ(bits[size_t(r) * 4] & 0x80, 0) << r;
    // Equal values still give a one-row bar after the fill.
    std::fill(bits.begin(), bits.end(), 0);
    const int16_t flat[2] = {0, 0};
    WaveColumnsToBitmap(1, 50, flat, b, 16384, 1);
    // The wave call only marks where a bar begins and ends; the fill turns the marks into the bar.
    // The bar comes out as clear pixels among set ones, which is why the rows with a zero bit are
    // counted.
    BitmapXorFillDown(b);
    int32_t zero_rows = 0;
    for (int32_t r = 0; r < 100; ++r)
        zero_rows += (bits[size_t(r) * 4] & 0x40) == 0;
    EXPECT_EQ(zero_rows, 1);

    std::vector<uint8_t> row(8, 0);
    DrawBitmap s{row.data(), 8, 1, 0, 0, 63, 0};
    // Pixels 14 to 17 straddle two bytes: the last two of byte 1 and the first two of byte 2.
    BitmapSpan(s, 14, 0, 4, 0xFFFF);
    EXPECT_EQ(row[1], 0x03);
    EXPECT_EQ(row[2], 0xC0);
    std::fill(row.begin(), row.end(), 0);
    BitmapSpanClipped(s, 10, 0, -3, 0xFFFF);
    EXPECT_EQ(row[1], 0xE0) << "pixels 8, 9 and 10";
    // Inverting all of byte 1 turns the 0xE0 left by the clipped span into 0x1F.
    BitmapInvertRect(s, 8, 0, 8, 1);
    EXPECT_EQ(row[1], 0x1F);
}

} // namespace
