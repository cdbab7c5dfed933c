#include "port_fixture.h"

using namespace mizar::app;

namespace {
constexpr uint32_t kRed = 0x0000FF;
} // namespace

TEST_F(PortTest, PolygonFillsItsInsideInBlackAndOutlinesWithThePen) {
    SetPenColorRef(0x020000FF);
    const GdiPoint square[] = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
    FillPolygon(4, square);
    EXPECT_EQ(px(20, 20), kBlack);
    EXPECT_EQ(px(11, 11), kBlack);
    EXPECT_EQ(px(29, 29), kBlack);
    // The outline runs on every edge, the right and bottom ones included.
    for (auto [x, y] :
         {std::pair{10, 10}, {20, 10}, {30, 10}, {30, 20}, {30, 30}, {20, 30}, {10, 30}, {10, 20}})
        EXPECT_EQ(px(x, y), kRed) << x << "," << y;
    EXPECT_EQ(px(31, 20), kWhite);
    EXPECT_EQ(px(20, 31), kWhite);
    EXPECT_EQ(px(9, 20), kWhite);
}

TEST_F(PortTest, PolygonFillLeavesOutRightAndBottomEdgePixelsAndFollowsTheAlternateRule) {
    // A white pen shows what the fill alone covers.
    SetPenColorRef(0x02FFFFFF);
    const GdiPoint square[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    FillPolygon(4, square);
    EXPECT_EQ(count(10, 10, 11, 11, kBlack), 9 * 9); // inside the outline: x and y 11..19
    // A five-pointed star drawn in one stroke: its middle crosses the outline twice, so it is out.
    const GdiPoint star[] = {{100, 10}, {124, 80}, {62, 36}, {138, 36}, {76, 80}};
    FillPolygon(5, star);
    EXPECT_EQ(px(100, 50), kWhite); // the pentagon in the middle
    EXPECT_EQ(px(100, 25), kBlack); // the top point
    EXPECT_EQ(px(75, 39), kBlack);  // the left point
}

TEST_F(PortTest, PolygonStaysInsideTheClip) {
    Gdi().clip = GdiRect{0, 0, 320, 15};
    const GdiPoint tall[] = {{40, 5}, {60, 5}, {60, 40}, {40, 40}};
    FillPolygon(4, tall);
    EXPECT_EQ(px(50, 14), kBlack);
    EXPECT_EQ(px(50, 16), kWhite);
}

TEST_F(PortTest, HalfEllipseDrawsOnlyItsHalf) {
    SetPenColorRef(0x020000FF);
    DrawHalfEllipse(GdiRect{10, 10, 51, 31}, true); // centre (30, 20), radii 20 and 10
    EXPECT_EQ(px(30, 10), kRed);                    // top
    EXPECT_EQ(px(10, 20), kRed);                    // left end
    EXPECT_EQ(px(50, 20), kRed);                    // right end
    EXPECT_EQ(count(10, 21, 41, 10, kRed), 0);      // nothing below the middle
    DrawHalfEllipse(GdiRect{60, 10, 101, 31}, false);
    EXPECT_EQ(px(80, 30), kRed); // bottom
    EXPECT_EQ(count(60, 10, 41, 10, kRed), 0);
}

TEST_F(PortTest, PolylineJoinsThePointsAndSetsTheLastOne) {
    const GdiPoint pts[] = {{10, 50}, {30, 50}, {30, 70}};
    DrawPolyline(3, pts);
    EXPECT_EQ(px(10, 50), kBlack);
    EXPECT_EQ(px(30, 50), kBlack);
    EXPECT_EQ(px(30, 70), kBlack);
    EXPECT_EQ(px(31, 70), kWhite);
}

TEST_F(PortTest, ScrollMovesPixelsAndErasesTheUncoveredStrip) {
    const uint32_t back = 0x00FF00;
    SetBackColorRef(0x02000000 | back);
    FillBox(20, 20, 10, 10); // a black square inside the scrolled area
    GdiRect update;
    ASSERT_TRUE(ScrollRectBy(GdiRect{10, 10, 110, 60}, 15, -5, &update));
    EXPECT_EQ(px(36, 16), kBlack); // moved by (15, -5)
    EXPECT_EQ(px(44, 24), kBlack);
    EXPECT_EQ(px(28, 28), kWhite); // where it was: what lay left of it moved in
    // The uncovered part: the left 15 columns and the bottom 5 rows of the area.
    EXPECT_EQ(count(10, 10, 15, 50, back), 15 * 50);
    EXPECT_EQ(count(25, 55, 85, 5, back), 85 * 5);
    EXPECT_EQ(px(25, 54), kWhite);
    EXPECT_EQ(px(9, 30), kWhite); // outside the area nothing changed
    EXPECT_EQ(px(110, 30), kWhite);
    EXPECT_EQ(update.left, 10);
    EXPECT_EQ(update.top, 10);
    EXPECT_EQ(update.right, 110);
    EXPECT_EQ(update.bottom, 60);

    // A vertical move inside the clip only: the rows move and the uncovered strip is the top.
    Gdi().clip = GdiRect{0, 100, 320, 150};
    FillBox(50, 120, 5, 5);
    ASSERT_TRUE(ScrollRectToPoint(GdiRect{40, 80, 80, 200}, GdiPoint{40, 90}, &update)); // down by 10
    EXPECT_EQ(px(52, 132), kBlack);
    EXPECT_EQ(count(40, 100, 40, 10, back), 40 * 10);
    EXPECT_EQ(px(52, 95), kWhite); // above the clip: untouched
    EXPECT_EQ(update.top, 100);
    EXPECT_EQ(update.bottom, 110);
    EXPECT_EQ(update.left, 40);
    EXPECT_EQ(update.right, 80);
}

TEST_F(PortTest, ScrollFurtherThanTheAreaUncoversAllOfIt) {
    FillBox(10, 10, 20, 20);
    GdiRect update;
    ScrollRectBy(GdiRect{10, 10, 30, 30}, 50, 0, &update);
    EXPECT_EQ(count(10, 10, 20, 20, kWhite), 400);
    EXPECT_EQ(update.right - update.left, 20);
    ScrollRectBy(GdiRect{10, 10, 30, 30}, 0, 0, &update);
    EXPECT_EQ(update.right, update.left); // nothing uncovered
}

TEST_F(PortTest, PatternLinesAndGreyFramesAlternatePixelsAndStopAtTheClip) {
    Gdi().clip = GdiRect{0, 0, 320, 40};
    DrawPatternVLine(10, 30, 20);
    EXPECT_NE(px(10, 30), px(10, 31));
    EXPECT_EQ(count(10, 30, 1, 10, kBlack), 5);
    EXPECT_EQ(px(10, 40), kWhite);
    FrameBoxGrey(50, 10, 10, 10);
    EXPECT_EQ(count(49, 9, 12, 1, kBlack), 6);
    EXPECT_EQ(count(50, 10, 10, 10, kBlack), 0);
}

TEST_F(PortTest, BevelBoxEdgesSwapWhenSunken) {
    FillBox(0, 0, 100, 40);
    DrawBevelBox(10, 10, 20, 20, true);
    DrawBevelBox(50, 10, 20, 20, false);
    EXPECT_EQ(px(10, 10), kWhite);
    EXPECT_EQ(px(29, 29), 0x808080u);
    EXPECT_EQ(px(50, 10), 0x808080u);
    EXPECT_EQ(px(69, 29), kWhite);
}

TEST_F(PortTest, MonoImageVariantsScaleInvertAndCut) {
    const uint8_t bits[2] = {0x80, 0x40}; // 2 x 2 diagonal in one byte a row
    DrawMonoBitsScaled(10, 10, 2, 2, 1, bits, 8, 8, 12);
    EXPECT_EQ(count(10, 10, 4, 4, kBlack), 16);
    EXPECT_EQ(count(14, 14, 4, 4, kBlack), 16);
    EXPECT_EQ(count(14, 10, 4, 4, kBlack), 0);
    DrawMonoBitsInverted(30, 10, 2, 2, 1, bits, 12);
    EXPECT_EQ(px(30, 10), kWhite);
    EXPECT_EQ(px(31, 10), kBlack);
    // The 20 x 20 square starts at (4, 4) of a 32-pixel pattern: mark pixel (4, 4) only.
    uint8_t pattern[4 * 24] = {};
    pattern[4 * 4] = 0x08;
    DrawMonoBits20(50, 10, pattern, 24, 12);
    EXPECT_EQ(px(50, 10), kBlack);
    EXPECT_EQ(count(50, 10, 20, 20, kBlack), 1);
    DrawMonoBits20(80, 10, pattern, 23, 12); // too few rows: nothing
    EXPECT_EQ(count(80, 10, 20, 20, kBlack), 0);
}

TEST_F(PortTest, BitmapRecordsAreCheckedDrawnAtTheirOffsetAndCached) {
    // Height 2, width 3, offset (1, 2), rows of 2 bytes.
    const uint8_t record[] = {2, 0, 3, 0, 1, 0, 2, 0, 0xE0, 0, 0xA0, 0};
    EXPECT_TRUE(DrawBitmapRecord(10, 10, record, sizeof record, 12));
    EXPECT_EQ(px(11, 12), kBlack);
    EXPECT_EQ(px(13, 12), kBlack);
    EXPECT_EQ(px(12, 13), kWhite);
    EXPECT_FALSE(DrawBitmapRecord(30, 10, record, sizeof record - 1, 12)); // short
    const uint8_t negative[] = {0xFF, 0xFF, 3, 0, 0, 0, 0, 0};
    EXPECT_FALSE(DrawBitmapRecord(30, 10, negative, sizeof negative, 12));
    EXPECT_EQ(count(28, 8, 10, 10, kBlack), 0);
    EXPECT_TRUE(DrawBitmapRecordCached(40, 10, record, sizeof record, 12));
    EXPECT_TRUE(DrawBitmapRecordCached(50, 10, record, sizeof record, 12));
    EXPECT_EQ(Gdi().bitmap_cache.size(), 1u);
    EXPECT_EQ(px(51, 13), kBlack);
    ReleaseFonts();
    EXPECT_TRUE(Gdi().bitmap_cache.empty());
}

TEST_F(PortTest, ScaledImageIsOnlyWorkedOutWhereTheClipShowsIt) {
    Gdi().clip = GdiRect{0, 0, 40, 40};
    const uint8_t bits[1] = {0x80}; // one set pixel stretched over a huge square
    DrawMonoBitsScaled(-1000000, -1000000, 1, 1, 1, bits, 2000000, 2000000, 12);
    EXPECT_EQ(count(0, 0, 40, 40, kBlack), 1600);
    EXPECT_EQ(px(41, 10), kWhite);
}

TEST_F(PortTest, StyleBitFiveWidensAsBitOneDoes) {
    SetFontSize(12);
    Gdi().style = 0x20;
    const GdiFont wide = CurrentFont();
    Gdi().style = kStyleWide;
    EXPECT_EQ(CurrentFont().width, wide.width);
    EXPECT_GT(wide.width, 0);
    Gdi().style = 0;
}

TEST_F(PortTest, SmallAndPlainTextFormsRestoreSizeAndStyle) {
    SetFontSize(12);
    Gdi().style = kStyleBold;
    const int32_t bold = TextWidth("Marker 12"), plain = TextWidthPlain("Marker 12");
    EXPECT_GT(bold, plain);
    EXPECT_EQ(Gdi().style, kStyleBold);
    DrawStringSmallPlain(10, 10, "Marker");
    EXPECT_EQ(Gdi().size_index, 12);
    EXPECT_EQ(Gdi().style, kStyleBold);
    EXPECT_LT(count(10, 10, 60, 16, kWhite), 60 * 16); // something was drawn
}
