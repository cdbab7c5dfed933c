// Angles, sweeps, rounding, segment and polygon clipping, and gradients.
#include "graphics/geometry.h"
#include "graphics/gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace mizar::graphics;

// Checks the geometry and gradient helpers against values worked out by hand. The geometry tests
// call free functions and compare results; the two clippers hand their output back through
// arguments that the caller supplies. The gradient tests follow one path: create, set stops and
// kind, prepare for a rectangle, then read colours through the tables that preparing fills. A
// setter called after that shows its effect only once the gradient is prepared again.
TEST(GfxGeometry, AnglesSweepsAndRounding) {
    struct Angle {
        float x1, y1, x2, y2, degrees;
    };
    for (Angle a :
         {Angle{0, 0, 1, -1, 45}, Angle{0, 0, -1, 1, 225}, Angle{0, 0, 0, 0, 180}, Angle{0, 0, 5, 0, 0},
          Angle{0, 0, 0, -3, 90}, Angle{0, 0, 0, 3, 270}, Angle{0, 0, -1, -1, 135}, Angle{0, 0, 1, 1, 315}})
        EXPECT_NEAR(AngleOfSegment(a.x1, a.y1, a.x2, a.y2), a.degrees, 1e-4) << a.x2 << "," << a.y2;

    EXPECT_FLOAT_EQ(ArcSweep(350, 10, false), 340);
    EXPECT_FLOAT_EQ(ArcSweep(350, 10, true), 20);
    EXPECT_FLOAT_EQ(ArcSweepDeg(180, 180, 0, true), 360);
    EXPECT_FLOAT_EQ(ArcSweepDeg(45, 45.004f, 1, false), 0);
    EXPECT_FLOAT_EQ(ArcSweepDeg(45, 45.004f, 1, true), 0);
    EXPECT_FLOAT_EQ(ArcSweepDeg(45, 45.004f, 0, true), 0);
    EXPECT_FLOAT_EQ(ArcSweepDeg(0, 360, 0, true), 0);
    EXPECT_FLOAT_EQ(ArcSweepDeg(360, 0, 0, true), 360);
    EXPECT_FLOAT_EQ(ArcSweepDeg(0, 360, 1, true), 360);
    EXPECT_FLOAT_EQ(ArcSweepDeg(360, 0, 1, true), 0);

    EXPECT_FLOAT_EQ(AngleWrap360(30), 330);
    EXPECT_FLOAT_EQ(AngleWrap360(400), 320);
    EXPECT_FLOAT_EQ(AngleWrap360(-30), 390);

    EXPECT_FLOAT_EQ(RoundToDecimals(2.346f, 2), 2.35f);
    EXPECT_FLOAT_EQ(RoundToDecimals(2.344f, 2), 2.34f);
    EXPECT_FLOAT_EQ(SqrtF(9), 3);
}

TEST(GfxGeometry, SegmentClippingUsesTheInclusiveWindow) {
    struct Case {
        FloatPoint a, b;
        bool visible;
        FloatPoint ca, cb;
    };
    // The window's last column and row are origin plus size minus one, so a width of 10 covers 0
    // to 9. That is why the segment from x -5 to 15 is expected to end at 9, not 10.
    const FloatRect box{0, 0, 10, 10};
    const Case cases[] = {
        {{-5, 5}, {15, 5}, true, {0, 5}, {9, 5}}, {{5, -5}, {5, 15}, true, {5, 0}, {5, 9}},
        {{2, 2}, {3, 3}, true, {2, 2}, {3, 3}},   {{-5, -1}, {15, -1}, false, {}, {}},
        {{11, 0}, {20, 9}, false, {}, {}},        {{-10, -10}, {20, 20}, true, {0, 0}, {9, 9}},
    };
    for (const Case& c : cases) {
        // The clipper rewrites both end points in place, so it works on copies and the table keeps
        // its inputs for the failure message.
        FloatPoint a = c.a, b = c.b;
        ASSERT_EQ(ClipSegmentToRect(box, a, b), c.visible) << c.a.x << "," << c.a.y;
        if (!c.visible) continue;
        EXPECT_FLOAT_EQ(a.x, c.ca.x);
        EXPECT_FLOAT_EQ(a.y, c.ca.y);
        EXPECT_FLOAT_EQ(b.x, c.cb.x);
        EXPECT_FLOAT_EQ(b.y, c.cb.y);
    }
    // With zero width the window would run from 0 to -1, so nothing can be visible, even for a
    // segment with ordinary coordinates.
    FloatPoint a{1, 1}, b{2, 2};
    EXPECT_FALSE(ClipSegmentToRect(FloatRect{0, 0, 0, 10}, a, b));
}

TEST(GfxGeometry, PolygonClipping) {
    const FloatRect box{0, 0, 11, 11}; // window 0..10
    // Polygons are passed closed, the first point repeated at the end; the result drops that
    // repeat, so four input points give three.
    const std::vector<FloatPoint> inside = {{2, 2}, {8, 2}, {5, 7}, {2, 2}};
    std::vector<FloatPoint> out;
    ASSERT_TRUE(ClipPolygonToRect(box, inside, out));
    // Each edge hands on its end point: the same triangle, starting at its second point.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FLOAT_EQ(out[0].x, 8);
    EXPECT_FLOAT_EQ(out[1].y, 7);
    EXPECT_FLOAT_EQ(out[2].x, 2);
    EXPECT_FLOAT_EQ(out[2].y, 2);

    // A square larger than the window comes out as the window's corners.
    const std::vector<FloatPoint> big = {{-5, -5}, {15, -5}, {15, 15}, {-5, 15}, {-5, -5}};
    out.clear();
    ASSERT_TRUE(ClipPolygonToRect(box, big, out));
    for (const FloatPoint& p : out) {
        EXPECT_TRUE(p.x == 0 || p.x == 10) << p.x;
        EXPECT_TRUE(p.y == 0 || p.y == 10) << p.y;
    }
    // A lower bound only, because the clipper may emit a corner more than once.
    EXPECT_GE(out.size(), 4u);

    // A triangle wholly outside on one side leaves nothing.
    out.clear();
    EXPECT_FALSE(ClipPolygonToRect(box, {{20, 1}, {30, 1}, {25, 8}, {20, 1}}, out));
    // Both points lie inside the window, so the refusal comes from having too few points, not from
    // clipping.
    EXPECT_FALSE(ClipPolygonToRect(box, {{1, 1}, {2, 2}}, out));
}

namespace {

// The ramp has to be set before preparing, since preparing is what computes the colour table from
// stops and ramp.
RefPtr<Gradient> BlackToWhite(int32_t ramp) {
    RefPtr<Gradient> g = GradientCreate();
    GradientSetStop(*g, ColorBlack, 0, 0.0f);
    GradientSetStop(*g, ColorWhite, 1, 1.0f);
    GradientSetRamp(*g, ramp);
    GradientPrepare(*g, 0, 0, 10, 10);
    return g;
}

} // namespace

TEST(GfxGradient, StopsRampsAndTables) {
    RefPtr<Gradient> fresh = GradientCreate();
    EXPECT_EQ(fresh->Kind(), 0x47524132u);
    GradientPrepare(*fresh, 0, 0, 5, 5);
    EXPECT_EQ(fresh->ColorAt(2, 2), ColorBlack);

    // Entry i stands for position i/1023, so entry 512 is about 0.5005 and 255 times that is
    // 127.6; the tolerance of 1 allows either rounding. The byte is copied out before the
    // temporary gradient is released at the end of the statement.
    const uint8_t linear = BlackToWhite(0)->colorTable[512].red;
    EXPECT_NEAR(linear, 127, 1);
    EXPECT_EQ(BlackToWhite(0)->colorTable[512].green, linear);
    EXPECT_LT(BlackToWhite(4)->colorTable[512].red, linear); // circle in
    EXPECT_GT(BlackToWhite(3)->colorTable[512].red, linear); // circle out
    EXPECT_EQ(BlackToWhite(0)->colorTable[0], ColorBlack);
    EXPECT_EQ(BlackToWhite(0)->colorTable[1023], ColorWhite);

    RefPtr<Gradient> one = GradientCreate();
    const Color c = ColorRgba(10, 20, 30, 40);
    // A single stop colours the whole table, on both sides of its position 0.3.
    GradientSetStop(*one, c, 0, 0.3f);
    GradientPrepare(*one, 0, 0, 4, 4);
    for (const Color& entry : one->colorTable)
        ASSERT_EQ(entry, c);

    RefPtr<Gradient> g = GradientCreate();
    GradientSetStop(*g, c, 0, -0.5f);
    EXPECT_EQ(g->stopPosition[0], 0.0f);
    GradientSetStop(*g, c, 1, 2.0f);
    EXPECT_EQ(g->stopPosition[1], 1.0f);
    // Stop slots run from 0 to 7. Index 8 is ignored, and slot 7 still holds -1, the mark of an
    // unset stop.
    GradientSetStop(*g, c, 8, 0.5f);
    EXPECT_EQ(g->stopPosition[7], -1.0f);
}

TEST(GfxGradient, KindsAndPreparedRectangles) {
    // Radial: the last stop's colour from distance 100 on.
    RefPtr<Gradient> radial = GradientCreate();
    GradientSetStop(*radial, ColorBlack, 0, 0.0f);
    GradientSetStop(*radial, ColorWhite, 1, 1.0f);
    GradientSetKind(*radial, GradientKind::Radial);
    GradientPrepare(*radial, 0, 0, 300, 300);
    // The radial centre here is (100, 100). The point (200, 100) is exactly 100 away and already
    // takes the last colour, (100, 250) is 150 away, and (150, 100) falls halfway.
    EXPECT_EQ(radial->ColorAt(100, 100), ColorBlack);
    EXPECT_EQ(radial->ColorAt(200, 100), ColorWhite);
    EXPECT_EQ(radial->ColorAt(100, 250), ColorWhite);
    EXPECT_LT(radial->ColorAt(150, 100).red, 200);

    // Reflected: equal colours at equal distances on both sides of the start.
    RefPtr<Gradient> reflected = BlackToWhite(0);
    GradientSetKind(*reflected, GradientKind::Reflected);
    // The start is at x 50, so x 20 and x 80 are both 30 away from it and must match.
    reflected->geometry = FloatSegment{50, 50, 150, 50};
    GradientPrepare(*reflected, 0, 0, 200, 100);
    EXPECT_EQ(reflected->ColorAt(20, 50), reflected->ColorAt(80, 50));
    EXPECT_NE(reflected->ColorAt(20, 50), reflected->ColorAt(50, 50));

    // A second prepare of the same rectangle rebuilds nothing; a setter makes it rebuild.
    RefPtr<Gradient> g = BlackToWhite(0);
    // A colour planted by hand acts as a marker: it survives only while the table is not
    // recomputed.
    g->colorTable[5] = ColorRgb(1, 2, 3);
    GradientPrepare(*g, 0, 0, 10, 10);
    EXPECT_EQ(g->colorTable[5], ColorRgb(1, 2, 3));
    GradientSetParam(*g, 7);
    GradientPrepare(*g, 0, 0, 10, 10);
    EXPECT_NE(g->colorTable[5], ColorRgb(1, 2, 3));

    // The vertical kind over a grown rectangle; pixels outside it read the nearest entry.
    RefPtr<Gradient> v = BlackToWhite(0);
    GradientPrepare(*v, 0, 0, 10, 10);
    // Preparing widens the rectangle by one pixel on each side, so 0 to 10 becomes -1 to 11 and
    // the span table needs 11 - (-1) = 12 entries, one per row.
    EXPECT_EQ(v->preparedRect, (IntRect{-1, -1, 11, 11}));
    EXPECT_EQ(v->spanTable.size(), 12u);
    EXPECT_EQ(v->ColorAt(0, -1), ColorBlack);
    EXPECT_EQ(v->ColorAt(0, 500), v->spanTable.back());
    EXPECT_EQ(v->ColorAt(0, -500), v->spanTable.front());

    // Without a table (never prepared) the span kinds give the first table colour.
    RefPtr<Gradient> unprepared = GradientCreate();
    GradientSetKind(*unprepared, GradientKind::Horizontal);
    unprepared->colorTable[0] = ColorRgb(9, 8, 7);
    EXPECT_EQ(unprepared->ColorAt(3, 3), ColorRgb(9, 8, 7));

    // Kinds 2 and above 8 are opaque black; explicit bounds replace the shape's rectangle.
    RefPtr<Gradient> none = BlackToWhite(0);
    GradientSetKind(*none, 12);
    GradientPrepare(*none, 0, 0, 4, 4);
    EXPECT_EQ(none->ColorAt(1, 1), ColorBlack);
    RefPtr<Gradient> bounded = BlackToWhite(0);
    GradientSetBounds(*bounded, 0, 0, 40, 40);
    GradientPrepare(*bounded, 0, 0, 4, 4);
    EXPECT_EQ(bounded->preparedRect, (IntRect{-1, -1, 41, 41}));
}
