// The drawn parts of notation: thickness units at zoom, one-pixel lines below two units, boxes,
// inverted drawing that undoes itself, curves in fixed point, and slur pictures at three zooms.
#include "score/window/score_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/platform/gdi.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "score/layout/score_fonts.h"
#include "score/settings/score_settings.h"
#include "testsupport/testsupport.h"
#include "viewengine/draw/surface_device.h"

using namespace mizar;
using namespace mizar::score;

namespace {

// Draws into an in-memory surface through the global GDI device. The device refers to the surface,
// so it is declared after it and destroyed before it; a test that replaces the surface has to
// replace the device and register it again before it draws.
class ScoreLinesTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 400, kHeight = 300;
    static constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0;

    static void SetUpTestSuite() {
        // The final 0 keeps a platform that the environment has already chosen.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static char arg0[] = "score_lines_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
    }
    void SetUp() override {
        // Glyph state, score size, zoom and draft mode are shared by the whole process, so each
        // test starts by putting them back.
        ResetScoreGlyphState();
        ResetScoreSizePercent();
        SetScoreZoomFactor(72);
        SetScoreDraftCurves(false);
        surface = std::make_unique<gui::DrawSurface>(kWidth, kHeight, kWhite);
        device = std::make_unique<view::SurfaceDevice>(*surface);
        app::ResetGdi();
        app::SetGdiDevice(device.get());
    }
    void TearDown() override {
        // Unhooks the device while it still exists, since the fixture's members are destroyed only
        // after this.
        app::SetGdiDevice(nullptr);
        SetScoreZoomFactor(72);
    }
    // Counts pure black pixels only; a blended grey one would not be counted.
    int Ink() const {
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                n += surface->Pixel(x, y) == kBlack;
        return n;
    }
    // The ink's rows (top, bottom) in column x; (-1, -1) for none.
    std::pair<int, int> Rows(int x) const {
        // Only the outermost rows are kept, so a gap between them goes unnoticed.
        int top = -1, bottom = -1;
        for (int y = 0; y < kHeight; ++y)
            if (surface->Pixel(x, y) == kBlack) {
                if (top < 0) top = y;
                bottom = y;
            }
        return {top, bottom};
    }
    std::unique_ptr<gui::DrawSurface> surface;
    std::unique_ptr<view::SurfaceDevice> device;
};

TEST_F(ScoreLinesTest, ThicknessFollowsZoomAndScoreSize) {
    // The pixel counts follow thickness * zoom / unit: 2 * 600 / 300 = 4, and 2 * 72 / 300 = 0.48,
    // which becomes 0. Halving the score size doubles the unit to 600, so the same thickness gives
    // 2.
    EXPECT_EQ(ThicknessUnit(), 300);
    SetScoreZoomFactor(600);
    EXPECT_EQ(ThicknessPixels(2), 4);
    SetScoreZoomFactor(72);
    EXPECT_EQ(ThicknessPixels(2), 0);
    SetScoreSizePercent(50);
    EXPECT_EQ(ThicknessUnit(), 600);
    SetScoreZoomFactor(600);
    EXPECT_EQ(ThicknessPixels(2), 2) << "a smaller score draws thinner lines";
}

TEST_F(ScoreLinesTest, ThinLinesAreOnePixelThickOnesBoxes) {
    // At zoom 72 this thickness comes to 0 pixels, yet the line must not vanish.
    DrawThickHLine(10, 20, 50, 2);
    EXPECT_EQ(Ink(), 50) << "below two units: one pixel";
    EXPECT_EQ(Rows(30), std::make_pair(20, 20));

    // A clean surface for the next count. The old device still points at the surface freed here,
    // so nothing may be drawn until the new device is registered.
    surface = std::make_unique<gui::DrawSurface>(kWidth, kHeight, kWhite);
    device = std::make_unique<view::SurfaceDevice>(*surface);
    app::SetGdiDevice(device.get());
    SetScoreZoomFactor(600);
    DrawThickHLine(10, 20, 50, 2);
    EXPECT_EQ(Ink(), 50 * 4);
    EXPECT_EQ(Rows(30), std::make_pair(20, 23)) << "grows downwards from the line";

    surface = std::make_unique<gui::DrawSurface>(kWidth, kHeight, kWhite);
    device = std::make_unique<view::SurfaceDevice>(*surface);
    app::SetGdiDevice(device.get());
    DrawThickHLine(10, 40, 50, -2);
    // The line's own row counts as one of the four in either direction: 20 to 23 downwards, 37 to
    // 40 upwards.
    EXPECT_EQ(Rows(30), std::make_pair(37, 40)) << "a negative thickness grows upwards";
}

TEST_F(ScoreLinesTest, InvertedBoxTwiceLeavesThePictureAsItWas) {
    SetScoreZoomFactor(600);
    DrawThickVLine(50, 10, 100, 3);
    const int before = Ink();
    ASSERT_GT(before, 0);
    ScoreGlyphs().mode = app::kRopInvertSource;
    ASSERT_TRUE(ScoreInvertingMode());
    // The box crosses the vertical line, so both black and white pixels are flipped. The line is 3
    // * 600 / 300 = 6 pixels wide, which makes 120 of the box's 600 pixels black beforehand; the
    // count therefore has to change.
    FillScoreBox(40, 40, 30, 20);
    EXPECT_NE(Ink(), before);
    FillScoreBox(40, 40, 30, 20);
    EXPECT_EQ(Ink(), before);
    // Thick lines invert too, so drag feedback drawn twice goes away.
    DrawThickHLine(20, 80, 60, 2);
    DrawThickHLine(20, 80, 60, 2);
    EXPECT_EQ(Ink(), before);
    // And so do one-pixel ones.
    SetScoreZoomFactor(72);
    // Row 90 from x = 100 on is still white, so the inverted line adds exactly its 60 pixels.
    DrawThickHLine(100, 90, 60, 2);
    EXPECT_EQ(Ink(), before + 60);
    DrawThickHLine(100, 90, 60, 2);
    EXPECT_EQ(Ink(), before);
}

TEST_F(ScoreLinesTest, FrameSurroundsItsBox) {
    SetScoreZoomFactor(600);
    // The box covers columns 100 to 139, so the sides fall on 98 and 99 at the left and on 140 and
    // 141 at the right.
    DrawThickFrame(100, 100, 40, 30, 1); // two pixels a side, outside the box
    EXPECT_EQ(surface->Pixel(120, 115), kWhite) << "the inside stays clear";
    EXPECT_EQ(surface->Pixel(98, 115), kBlack);
    EXPECT_EQ(surface->Pixel(99, 115), kBlack);
    EXPECT_EQ(surface->Pixel(97, 115), kWhite);
    EXPECT_EQ(surface->Pixel(120, 98), kBlack);
    EXPECT_EQ(surface->Pixel(141, 115), kBlack);
}

TEST_F(ScoreLinesTest, CurvePointsStayWithinTheListAndEndWhereAsked) {
    CurvePointsStart(0, 0);
    CurvePointsCurveTo(200, 400, 400, 0);
    // This refers to the one shared point list, so it has to be read before the next
    // CurvePointsStart begins a new curve.
    const auto& pts = Curve().points;
    ASSERT_GE(pts.size(), 3u);
    EXPECT_LE(int(pts.size()), kCurvePointCapacity);
    EXPECT_EQ(pts.front().x, 0);
    EXPECT_EQ(pts.back().x, 400);
    EXPECT_EQ(pts.back().y, 0);
    // A quadratic through (200, 400) peaks at half the control's height.
    int peak = 0;
    for (const auto& p : pts)
        peak = std::max(peak, p.y);
    // At the middle of the curve y is 0 / 4 + 400 / 2 + 0 / 4 = 200; the tolerance allows for
    // fixed-point rounding and for points that miss the exact top.
    EXPECT_NEAR(peak, 200, 2);

    // Draft curves on screen use fewer points.
    CurvePointsStart(0, 0);
    CurvePointsCurveTo(2000, 4000, 4000, 0, CurveResolution());
    // Kept as a number, because the draft curve below reuses the same list.
    const size_t fine = Curve().points.size();
    SetScoreDraftCurves(true);
    CurvePointsStart(0, 0);
    CurvePointsCurveTo(2000, 4000, 4000, 0, CurveResolution());
    EXPECT_LT(Curve().points.size(), fine);
    // A straight "curve" needs only its end.
    CurvePointsStart(0, 0);
    CurvePointsCurveTo(50, 0, 100, 0);
    // The control point lies on the line between the ends, so the start and the end are enough.
    EXPECT_EQ(Curve().points.size(), 2u);
}

TEST_F(ScoreLinesTest, FullPointListKeepsTheEnd) {
    CurvePointsStart(0, 0);
    // Together with the start this offers 301 points. Once the list is full its size stays at the
    // capacity, but its last entry must still be the newest point, or a long curve would stop
    // short of its end.
    for (int i = 1; i <= 300; ++i)
        CurvePointsLineTo(i, i % 7);
    EXPECT_EQ(int(Curve().points.size()), kCurvePointCapacity);
    EXPECT_EQ(Curve().points.back().x, 300);
}

TEST_F(ScoreLinesTest, SlursAtThreeZooms) {
    std::filesystem::create_directories(test::TestBinaryDir() + "/test-output");
    WorkingScoreSettings()[ss::kSlurThickness] = 3;
    int last_ink = 0;
    for (int32_t f : {72, 150, 300}) {
        surface = std::make_unique<gui::DrawSurface>(kWidth, kHeight, kWhite);
        device = std::make_unique<view::SurfaceDevice>(*surface);
        app::SetGdiDevice(device.get());
        SetScoreZoomFactor(f);
        // Gives 2, 4 and 8. At zoom 300 the slur runs from x = 10 to 370 with its ends on row 100,
        // so it still fits the 400 by 300 surface.
        const int s = f / 36; // scale the slur with the zoom
        const app::GdiPoint p[4] = {
            {10, 20 + 10 * s}, {10 + 15 * s, 20}, {10 + 30 * s, 20}, {10 + 45 * s, 20 + 10 * s}};
        DrawSlurCurve(p);
        const int ink = Ink();
        EXPECT_GT(ink, last_ink) << "zoom " << f;
        last_ink = ink;
        // Ink at both ends and above the ends in the middle, nothing below the ends.
        EXPECT_NE(Rows(p[0].x).first, -1) << f;
        const auto mid = Rows((p[0].x + p[3].x) / 2);
        // Row 20 is the height of the two inner control points, and the ink may not rise above
        // them.
        EXPECT_GE(mid.first, 20) << f;
        EXPECT_LT(mid.second, p[0].y) << f;
        EXPECT_TRUE(
            surface->SavePng(test::TestBinaryDir() + "/test-output/slur-" + std::to_string(f) + ".png"));
    }
}

TEST_F(ScoreLinesTest, BracketAndBraceFillTheirHeight) {
    DrawBracketShape(20, 40, 4, 8, 120);
    // The height of 120 starts at row 40, so the last row is 40 + 120 - 1 = 159.
    EXPECT_EQ(Rows(21), std::make_pair(40, 159)) << "the bar spans the height";
    EXPECT_NE(Rows(28).first, -1) << "the hooks reach out";
    DrawBraceShape(100, 40, 12, 120);
    EXPECT_NE(Rows(100).first, -1) << "the point in the middle";
    // Column 111 is the last of the brace's 12 columns; its tips may miss the top and bottom rows
    // by a few pixels.
    const auto tip = Rows(111);
    EXPECT_LE(tip.first, 43);
    EXPECT_GE(tip.second, 157);
    EXPECT_TRUE(surface->SavePng(test::TestBinaryDir() + "/test-output/bracket-brace.png"));
}

TEST_F(ScoreLinesTest, BarLineWidthsAndShapes) {
    // At this zoom and full score size one thickness unit is one pixel, so the settings below can
    // be read directly as pixels.
    SetScoreZoomFactor(300);
    WorkingScoreSettings()[ss::kBarlines] = 2;  // 2 pixels at 300
    WorkingScoreSettings()[ss::kEndlines] = 12; // 12 pixels: thick lines of 12, gaps of 8
    using namespace barline;
    // A third of the staff space, which is taken as at least 4, and no less than 2 pixels. Each
    // dotted side of a repeat adds this width twice.
    const int32_t dot = std::max<int32_t>(2, std::max<int32_t>(4, ScoreMetrics().staff_space) / 3);
    const struct {
        int type;
        Place place;
        int32_t width;
    } cases[] = {
        {kSingle, kInside, 2},
        {kDouble, kInside, 2 + 8 + 2},
        {kFinal, kInside, 2 + 8 + 12},
        {kEndRepeat, kInside, dot + dot + 2 + 8 + 12},
        {kStartRepeat, kInside, 12 + 8 + 2 + dot + dot},
        {kStartRepeat, kLineEnd, 2 + 8 + 2},
        {kBothRepeat, kInside, dot + dot + 12 + 8 + 12 + dot + dot},
        {kBothRepeat, kLineStart, 12 + 8 + 2 + dot + dot},
        {kBothRepeat, kLineEnd, dot + dot + 2 + 8 + 12},
        {kDashed, kInside, 2},
        {kShort, kInside, 2},
    };
    // The place changes the shape: a start repeat at a line end shrinks to a plain double line of
    // 2 + 8 + 2 = 12, while a two-sided repeat is split into an end repeat at the line end and a
    // start repeat at the line start.
    for (const auto& c : cases) {
        // With the last argument true the width is only measured, which the empty surface confirms
        // afterwards.
        EXPECT_EQ(DrawBarLine(20, 40, 88, c.type, c.place, false, true), c.width) << c.type << " " << c.place;
    }
    EXPECT_EQ(Ink(), 0) << "measuring draws nothing";
    EXPECT_EQ(DrawBarLine(20, 40, 88, kDashed, kInside, true, false), 0) << "not printed";

    // A final bar: the thin line, the gap, the thick line, all the staff's height.
    DrawBarLine(20, 40, 88, kFinal, kInside, false, false);
    EXPECT_EQ(Rows(21), std::make_pair(40, 88));
    EXPECT_EQ(Rows(25).first, -1);
    EXPECT_EQ(Rows(30), std::make_pair(40, 88));
    EXPECT_EQ(Rows(41), std::make_pair(40, 88));
    EXPECT_EQ(Rows(42).first, -1);
    // A short bar line leaves the outer spaces.
    DrawBarLine(100, 40, 88, kShort, kInside, false, false);
    EXPECT_GT(Rows(100).first, 40);
    EXPECT_LT(Rows(100).second, 88);
}

} // namespace
