// Vector paths: records and builders, the walk, flattening of curves and arcs, stroking, and
// drawn output compared with a reference picture.
#include "graphics/gradient.h"
#include "graphics/matrix.h"
#include "graphics/ports.h"
#include "graphics/vector_path.h"
#include "png_output.h"
#include "testsupport/checkout_paths.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace mizar::graphics;

namespace {

struct Rec {
    int32_t code;
    std::vector<float> v;
    bool operator==(const Rec&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rec& r) {
    o << r.code;
    for (float f : r.v)
        o << ' ' << f;
    return o;
}

std::vector<Rec> Records(const VectorPath& p) {
    std::vector<Rec> out;
    for (const uint32_t* w = p.records; w && w < p.records + p.count; w = PathRecordNext(w)) {
        Rec r{int32_t(*w), {}};
        for (const uint32_t* f = w + 1; f < PathRecordNext(w); ++f) {
            float x;
            std::memcpy(&x, f, 4);
            r.v.push_back(x);
        }
        out.push_back(r);
    }
    return out;
}

// Records the segments a walk produces.
struct Segments : PathFlattener {
    void Segment(const FloatPoint& a, const FloatPoint& b) override { seen.push_back({a.x, a.y, b.x, b.y}); }
    std::vector<FloatSegment> seen;
};

} // namespace

TEST(GfxPath, CircleAndBufferGrowth) {
    VectorPath p;
    EXPECT_EQ(p.records, nullptr);
    PathAddOval(p, {50, 50}, 10);
    EXPECT_EQ(p.count, 32u);
    EXPECT_EQ(p.capacity, 256u);
    auto r = Records(p);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0], (Rec{1, {40, 50}}));
    EXPECT_EQ(r[1].code, 4);
    EXPECT_NEAR(r[1].v[1], 44.477152f, 1e-4);
    EXPECT_NEAR(r[1].v[2], 44.477152f, 1e-4);
    EXPECT_EQ(r[5], (Rec{15, {}}));

    VectorPath lines;
    for (int i = 0; i < 86; ++i)
        PathLineTo(lines, {float(i), 0});
    EXPECT_EQ(lines.count, 258u);
    EXPECT_EQ(lines.capacity, 512u);
    PathClear(lines);
    EXPECT_EQ(lines.records, nullptr);
    EXPECT_EQ(lines.capacity, 0u);
}

TEST(GfxPath, BuildersOfEdgeShapes) {
    VectorPath p;
    PathSetPolygon(p, {});
    EXPECT_EQ(p.count, 0u);
    PathSetPolygon(p, {{3, 4}});
    EXPECT_EQ(Records(p), (std::vector<Rec>{{1, {3, 4}}, {15, {}}}));
    PathSetSector(p, {5, 5}, 3, 0, 90, -1, 1);
    EXPECT_EQ(Records(p), (std::vector<Rec>{{1, {5, 5}}, {2, {5, 5}}, {15, {}}}));
    PathSetRoundRect(p, {0, 0, 10, 10}, 0, 5); // one radius 0 still rounds
    EXPECT_EQ(Records(p).size(), 9u);
    PathSetRoundRect(p, {0, 0, 10, 10}, 0, 0);
    EXPECT_EQ(Records(p).size(), 5u);
    // A quarter sector of 2 steps: centre, three rim points (right, diagonal, top), centre.
    PathSetSector(p, {0, 0}, 10, 0, 90, 2, 1);
    auto r = Records(p);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_NEAR(r[1].v[0], 10, 1e-4);
    EXPECT_NEAR(r[3].v[1], -10, 1e-4);

    VectorPath pre;
    PathMoveTo(pre, {1, 1});
    PathInsertLineTo(pre, 0, {2, 2});
    PathInsertClose(pre, 5);
    EXPECT_EQ(Records(pre), (std::vector<Rec>{{2, {2, 2}}, {1, {1, 1}}, {15, {}}}));
}

TEST(GfxPath, WalkStopsAtAnUnknownCodeWithoutEnd) {
    VectorPath p;
    PathMoveTo(p, {0, 0});
    PathLineTo(p, {5, 0});
    Segments s;
    EXPECT_EQ(PathWalk(p, &s, false), 1u);
    *PathReserve(p, 1) = 7;
    PathLineTo(p, {5, 5});
    EXPECT_EQ(PathWalk(p, &s, false), 0u);
    EXPECT_EQ(PathWalk(p, nullptr, false), 0u);
    // The walk can pass points through the transform.
    VectorPath q;
    PathMoveTo(q, {1, 1});
    PathLineTo(q, {2, 1});
    q.MoveByXY(10, 20);
    Segments t;
    PathWalk(q, &t, true);
    ASSERT_EQ(t.seen.size(), 1u);
    EXPECT_FLOAT_EQ(t.seen[0].x1, 11);
    EXPECT_FLOAT_EQ(t.seen[0].y1, 21);
}

TEST(GfxFlattener, CurvesAndArcsBreakIntoTheRightPieces) {
    Segments s;
    s.Begin();
    s.MoveTo({0, 0});
    s.CubicTo({1, 0}, {2, 0}, {3, 0}); // control points on the chord
    EXPECT_EQ(s.End(), 1u);
    EXPECT_FLOAT_EQ(s.current.x, 3);

    s.Begin();
    s.MoveTo({0, 0});
    s.CubicTo({0, 100}, {100, 100}, {100, 0});
    EXPECT_EQ(s.End(), 17u);

    s.Begin();
    s.seen.clear();
    s.MoveTo({0, 0});
    s.QuadTo({5, 10}, {10, 0});
    EXPECT_EQ(s.End(), 32u);
    EXPECT_EQ(s.seen.back().x2, 10);
    EXPECT_EQ(s.seen.back().y2, 0);

    s.Begin();
    s.seen.clear();
    s.MoveTo({0, 0});
    s.ArcTo({5, 5}, {10, 0}, 0, 0, 0);
    EXPECT_NEAR(double(s.End()), 314, 2);
    EXPECT_NEAR(s.seen[157].y2, -5, 0.1); // half way: the top of the circle about (5, 0), clockwise on screen

    // A move after an unclosed subpath keeps its start; close goes back to it.
    s.Begin();
    s.seen.clear();
    s.MoveTo({0, 0});
    s.LineTo({10, 0});
    s.MoveTo({20, 0});
    s.LineTo({30, 0});
    s.Close();
    EXPECT_EQ(s.seen.back().x1, 30);
    EXPECT_EQ(s.seen.back().x2, 0);
}

TEST(GfxFlattener, HugeAndNonFiniteCurvesStayBounded) {
    Segments s;
    s.Begin();
    s.MoveTo({0, 0});
    s.CubicTo({0, 1e30f}, {1e30f, 1e30f}, {1e30f, 0});
    EXPECT_LE(s.End(), uint32_t(kMaxCubicSteps));
    s.CubicTo({NAN, 0}, {0, INFINITY}, {4, 4});
    s.ArcTo({NAN, 1}, {0, 0}, 0, 0, 0);
    for (const FloatSegment& g : s.seen)
        EXPECT_TRUE(std::isfinite(g.x1 + g.y1 + g.x2 + g.y2));
}

TEST(GfxStroker, OpenLineBecomesOneBandUnderBothStyles) {
    for (uint32_t style : {0u, 272u}) {
        VectorPath p;
        PathMoveTo(p, {0, 0});
        PathLineTo(p, {10, 0});
        PathStroker s;
        s.paint.SetStrokeWidth(2);
        s.paint.SetStrokeStyle(style);
        PathStrokerReset(s, p);
        EXPECT_EQ(Records(s.outline),
                  (std::vector<Rec>{
                      {1, {0, -1}}, {2, {0, -1}}, {2, {10, -1}}, {2, {10, 1}}, {2, {0, 1}}, {15, {}}}))
            << style;
    }
}

TEST(GfxStroker, JoinsAndRings) {
    auto stroke = [](const std::vector<FloatPoint>& pts, bool closed, uint32_t style) {
        VectorPath p;
        PathMoveTo(p, pts[0]);
        for (size_t i = 1; i < pts.size(); ++i)
            PathLineTo(p, pts[i]);
        if (closed) PathClose(p);
        PathStroker s;
        s.paint.SetStrokeWidth(2);
        s.paint.SetStrokeStyle(style);
        PathStrokerReset(s, p);
        return Records(s.outline);
    };
    auto has = [](const std::vector<Rec>& r, float x, float y) {
        for (const Rec& e : r)
            if (e.v.size() == 2 && std::fabs(e.v[0] - x) < 1e-4 && std::fabs(e.v[1] - y) < 1e-4) return true;
        return false;
    };
    auto count = [](const std::vector<Rec>& r, int32_t code) {
        int n = 0;
        for (const Rec& e : r)
            n += e.code == code;
        return n;
    };
    const std::vector<FloatPoint> ell = {{0, 0}, {10, 0}, {10, 10}};
    EXPECT_TRUE(has(stroke(ell, false, 64), 11, -1));
    EXPECT_FALSE(has(stroke(ell, false, 0), 11, -1));

    const std::vector<FloatPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    auto rings = stroke(square, true, 0);
    EXPECT_EQ(count(rings, 1), 2);
    EXPECT_EQ(count(rings, 15), 2);
    auto bands = stroke(square, true, 16);
    EXPECT_EQ(count(bands, 1), 4);
    EXPECT_EQ(count(bands, 15), 4);

    // A turn straight back makes no infinite mitre point.
    auto back = stroke({{0, 0}, {10, 0}, {0, 0}}, false, 64);
    for (const Rec& e : back)
        for (float f : e.v)
            EXPECT_TRUE(std::isfinite(f));
    EXPECT_TRUE(stroke({{5, 5}, {5, 5}}, false, 0).empty());
}

TEST(GfxStroker, LineOutlineWithAndWithoutRoundedCorners) {
    VectorPath p;
    PathSetLineOutline(p, {0, 0}, {10, 0}, 4, 0, 0);
    EXPECT_EQ(Records(p),
              (std::vector<Rec>{{1, {0, 2}}, {2, {0, -2}}, {2, {10, -2}}, {2, {10, 2}}, {15, {}}}));
    PathSetLineOutline(p, {0, 0}, {10, 0}, 4, 1, 0);
    auto r = Records(p);
    ASSERT_EQ(r.size(), 10u); // move, four lines and four corner curves, close
    EXPECT_EQ(r[0].code, 1);
    EXPECT_NEAR(r[8].v[4], r[0].v[0], 1e-5); // the last curve ends where the outline began
    EXPECT_NEAR(r[8].v[5], r[0].v[1], 1e-5);
    PathSetLineOutline(p, {0, 0}, {0, 0}, 4, 0, 0);
    EXPECT_EQ(p.count, 0u);
}

namespace {

constexpr int32_t kPathSheetW = 160, kPathSheetH = 80;

RefPtr<GImage> DrawPathSheet() {
    RefPtr<GImage> im = GImageCreateSized(kPathSheetW, kPathSheetH, ImageFormat::Bgra32);
    GImageFill(*im, ColorRgba(30, 34, 40, 255), ChannelMask::All);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);

    VectorPath circle;
    PathSetOval(circle, {30, 40}, 22);
    circle.SetPaintColor(ColorRgb(230, 120, 40));
    circle.SetStrokeWidth(0); // the engine's defaults may give new objects a pen
    circle.Draw(port.get());

    // A knob: its ring sector, a pie of the value and a stroked pointer.
    VectorPath ring, pie, pointer;
    PathSetRingSector(ring, {90, 40}, 18, 24, 225, -45, 40, 0);
    ring.SetPaintColor(ColorRgb(90, 96, 110));
    ring.SetStrokeWidth(0);
    ring.Draw(port.get());
    PathSetSector(pie, {90, 40}, 16, 225, 60, 30, 0);
    pie.SetPaintColor(ColorRgba(80, 200, 120, 200));
    pie.SetStrokeWidth(0);
    pie.Draw(port.get());
    PathMoveTo(pointer, {90, 40});
    PathLineTo(pointer, {100, 28});
    pointer.SetStrokeWidth(3);
    pointer.SetStrokeStyle(0);
    pointer.DisablePaint();
    pointer.SetStrokeColor(ColorRgb(250, 250, 250));
    pointer.Draw(port.get());

    // A filled and framed rounded rectangle with a curve.
    VectorPath frame;
    PathSetRoundRect(frame, {124, 10, 152, 70}, 6, 6);
    frame.SetPaintColor(ColorRgb(40, 90, 200));
    frame.SetStrokeWidth(2);
    frame.SetStrokeStyle(64);
    frame.SetStrokeColor(ColorRgb(255, 220, 0));
    frame.Draw(port.get());
    return im;
}

} // namespace

TEST(GfxPath, DrawnShapesMatchTheirReference) {
    RefPtr<GImage> sheet = DrawPathSheet();
    const std::string written = test::WriteTestPng(*sheet, "path_sheet");
    QImage reference(QString(MIZAR_TEST_REFERENCE_DIR) + "path_sheet.png");
    ASSERT_FALSE(reference.isNull()) << "reference missing; compare " << written;
    reference = reference.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(reference.width(), sheet->width);
    int differing = 0;
    for (int32_t row = 0; row < sheet->height; ++row)
        differing +=
            std::memcmp(reference.constScanLine(row), sheet->Row(row), 4 * size_t(sheet->width)) != 0;
    EXPECT_EQ(differing, 0) << "rows differ from the reference; see " << written;
}

namespace {

// A pie and a ring sector far larger than the image, drawn with the port's origin `shiftY` rows
// down: the image shows port rows from -shiftY.
RefPtr<GImage> DrawLargeShapes(int32_t height, int32_t shiftY, int32_t width = 64) {
    RefPtr<GImage> im = GImageCreateSized(width, height, ImageFormat::Bgra32);
    GImageFill(*im, ColorRgba(30, 34, 40, 255), ChannelMask::All);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    port->SetPortOrigin(FloatPoint{0, float(shiftY)});
    VectorPath pie, ring;
    PathSetSector(pie, {-90.3f, 221.7f}, 160.4f, 300, 75, 9, 1);
    pie.SetPaintColor(ColorRgba(80, 200, 120, 200));
    pie.SetStrokeWidth(0);
    pie.Draw(port.get());
    PathSetRingSector(ring, {120.2f, 230.1f}, 101.5f, 117.3f, 100, 260, 12, 1);
    ring.SetPaintColor(ColorRgba(250, 120, 40, 230));
    ring.SetStrokeWidth(0);
    ring.Draw(port.get());
    return im;
}

// A path drawn on a dark 96 x 64 image.
RefPtr<GImage> DrawnOnDark(VectorPath& p) {
    RefPtr<GImage> im = GImageCreateSized(96, 64, ImageFormat::Bgra32);
    GImageFill(*im, ColorRgba(30, 34, 40, 255), ChannelMask::All);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    p.Draw(port.get());
    return im;
}

} // namespace

// The scan converter skips the rows its port cannot change: the rows an image of 40 holds come out
// as the same rows of an image tall enough for the whole shapes, and its columns as those of a
// wider one.
TEST(GfxPath, RowsOutsideThePortAreSkippedWithoutChangingTheOthers) {
    constexpr int32_t kShift = 200;
    RefPtr<GImage> small = DrawLargeShapes(40, -kShift), tall = DrawLargeShapes(440, 0);
    RefPtr<GImage> plain = GImageCreateSized(64, 1, ImageFormat::Bgra32);
    GImageFill(*plain, ColorRgba(30, 34, 40, 255), ChannelMask::All);
    auto drawnIn = [&](const GImage& im, int32_t from, int32_t to) {
        int32_t drawn = 0;
        for (int32_t row = from; row < to; ++row)
            for (int32_t x = 0; x < im.width; ++x)
                drawn += std::memcmp(im.Row(row) + 4 * x, plain->Row(0), 4) != 0;
        return drawn;
    };
    int differing = 0;
    for (int32_t row = 0; row < 40; ++row)
        differing += std::memcmp(small->Row(row), tall->Row(row + kShift), 4 * size_t(small->width)) != 0;
    EXPECT_EQ(differing, 0);
    EXPECT_GT(drawnIn(*small, 0, 40), 200); // the shapes cross the small image
    // The tall image's rows above and below the small one's hold the shapes too.
    EXPECT_GT(drawnIn(*tall, 0, kShift), 1000);
    EXPECT_GT(drawnIn(*tall, kShift + 40, 440), 1000);
    // Columns likewise: crossings right of the image are counted, not stored, and those left of
    // column 0 too; a wider image shows the same first 64 columns.
    RefPtr<GImage> wide = DrawLargeShapes(440, 0, 300);
    differing = 0;
    for (int32_t row = 0; row < 440; ++row)
        differing += std::memcmp(tall->Row(row), wide->Row(row), 4 * size_t(tall->width)) != 0;
    EXPECT_EQ(differing, 0);
    EXPECT_GT(drawnIn(*wide, 0, 440), drawnIn(*tall, 0, 440) + 1000);
}

// A redraw takes the edges kept from the last fill while the records and the transform are
// unchanged, and walks afresh when either changed: each drawing equals a new path's first one,
// gradients (which follow the edges' bounds) included.
TEST(GfxPath, RedrawsFromKeptEdgesEqualAFreshWalk) {
    auto shape = [](VectorPath& p, int kind, float size) {
        if (kind == 0) PathSetOval(p, {40.3f, 30.6f}, size);
        if (kind == 1) PathSetSector(p, {40, 30}, size, 225, 30, 40, 0);
        if (kind == 2) PathSetRoundRect(p, {10.2f, 8.7f, 10.2f + 2 * size, 8.7f + size}, 6, 5);
        p.SetStrokeWidth(kind == 2 ? 1.5f : 0);
        p.SetStrokeColor(ColorRgb(250, 250, 250));
        if (kind == 1) {
            RefPtr<Gradient> ramp = GradientCreate();
            GradientSetKind(*ramp, GradientKind::Horizontal);
            GradientSetStop(*ramp, ColorRgb(255, 0, 0), 0, 0.0f);
            GradientSetStop(*ramp, ColorRgba(0, 0, 255, 90), 1, 1.0f);
            p.SetPaintGradient(ramp);
        } else {
            p.SetPaintColor(ColorRgba(200, 120, 40, 220));
        }
    };
    auto drawn = DrawnOnDark;
    auto same = [](const RefPtr<GImage>& a, const RefPtr<GImage>& b) {
        return a->pixelBytes == b->pixelBytes && std::memcmp(a->pixels, b->pixels, a->pixelBytes) == 0;
    };
    for (int kind = 0; kind < 3; ++kind) {
        VectorPath kept;
        shape(kept, kind, 22);
        const RefPtr<GImage> first = drawn(kept);
        ASSERT_TRUE(kept.fillEdges.valid);
        EXPECT_FALSE(kept.fillEdges.edges.empty());
        EXPECT_TRUE(same(first, drawn(kept))) << kind; // from the kept edges
        // New records: the redraw walks them and keeps theirs.
        VectorPath fresh, scaled;
        shape(kept, kind, 17.5f);
        shape(fresh, kind, 17.5f);
        const RefPtr<GImage> smaller = drawn(fresh);
        EXPECT_FALSE(same(first, smaller)) << kind;
        EXPECT_TRUE(same(drawn(kept), smaller)) << kind;
        EXPECT_TRUE(same(drawn(kept), smaller)) << kind;
        // A new transform likewise.
        MatrixScale(kept.transform, 1.25f, 1.1f);
        kept.flags |= kGraphicDirty;
        shape(scaled, kind, 17.5f);
        MatrixScale(scaled.transform, 1.25f, 1.1f);
        const RefPtr<GImage> zoomed = drawn(scaled);
        EXPECT_FALSE(same(smaller, zoomed)) << kind;
        EXPECT_TRUE(same(drawn(kept), zoomed)) << kind;
        EXPECT_TRUE(same(drawn(kept), zoomed)) << kind;
    }
    // A path of very many edges is walked at every draw and keeps none.
    VectorPath zigzag;
    std::vector<FloatPoint> points;
    for (int i = 0; i < 5000; ++i)
        points.push_back({8 + 80 * float(i) / 5000, i % 2 ? 50.5f : 10.25f});
    points.push_back({8, 60});
    PathSetPolygon(zigzag, points);
    zigzag.SetPaintColor(ColorRgba(90, 200, 60, 255));
    zigzag.SetStrokeWidth(0);
    const RefPtr<GImage> once = drawn(zigzag);
    EXPECT_FALSE(zigzag.fillEdges.valid);
    EXPECT_TRUE(zigzag.fillEdges.edges.empty());
    EXPECT_TRUE(same(once, drawn(zigzag)));
}

// Every call that rewrites a path's records leaves nothing of the old shape behind: a path drawn
// with a gradient and then reshaped has the bounds, and draws the pixels, of a new path built
// with the same calls (the gradient follows the bounds, so stale bounds show as a shifted ramp).
TEST(GfxPath, ReshapedPathKeepsNothingOfTheOldShape) {
    struct Reshape {
        const char* name;
        void (*build)(VectorPath& p);
    };
    const Reshape reshapes[] = {
        {"polygon",
         [](VectorPath& p) {
             PathSetPolygon(p, {{30.5f, 20}, {70, 24.5f}, {52, 50}});
         }},
        {"oval",
         [](VectorPath& p) {
             PathSetOval(p, {60.4f, 40.2f}, 12);
         }},
        {"oval at",
         [](VectorPath& p) {
             PathSetOvalAt(p, {30.2f, 30}, 20, 9.5f);
         }},
        {"round rect",
         [](VectorPath& p) {
             PathSetRoundRect(p, {40.5f, 12, 84, 44.5f}, 5, 4);
         }},
        {"plain rect",
         [](VectorPath& p) {
             PathSetRoundRect(p, {20, 30.5f, 50.5f, 58}, 0, 0);
         }},
        {"sector",
         [](VectorPath& p) {
             PathSetSector(p, {50, 34}, 20, 10, 160, 12, 1);
         }},
        {"ring sector",
         [](VectorPath& p) {
             PathSetRingSector(p, {48, 40}, 8, 18, 0, 200, 10, 1);
         }},
        {"line outline",
         [](VectorPath& p) {
             PathSetLineOutline(p, {24, 20}, {70, 48}, 9, 2, 1);
         }},
        {"cleared and built",
         [](VectorPath& p) {
             PathClear(p);
             PathMoveTo(p, {36, 16});
             PathLineTo(p, {80, 30});
             PathCurveTo(p, {70, 60}, {40, 60}, {36, 40});
             PathClose(p);
         }},
        {"grown",
         [](VectorPath& p) {
             PathAddOval(p, {80, 52}, 10);
         }},
        {"prepended",
         [](VectorPath& p) {
             PathInsertClose(p, 0);
             PathInsertLineTo(p, 0, {92, 4});
             PathInsertLineTo(p, 0, {70, 62});
             PathInsertMoveTo(p, 0, {60, 2});
         }},
        {"moved", [](VectorPath& p) { p.MoveTo(20.5f, 14.25f); }},
    };
    auto paint = [](VectorPath& p) {
        RefPtr<Gradient> ramp = GradientCreate();
        GradientSetKind(*ramp, GradientKind::Horizontal);
        GradientSetStop(*ramp, ColorRgb(255, 0, 0), 0, 0.0f);
        GradientSetStop(*ramp, ColorRgb(0, 0, 255), 1, 1.0f);
        p.SetPaintGradient(ramp);
        p.SetStrokeWidth(0);
    };
    auto drawn = DrawnOnDark;
    auto differing = [](const RefPtr<GImage>& a, const RefPtr<GImage>& b) {
        int n = 0;
        for (int32_t row = 0; row < a->height; ++row)
            n += std::memcmp(a->Row(row), b->Row(row), 4 * size_t(a->width)) != 0;
        return n;
    };
    auto old = [](VectorPath& p) { PathSetRoundRect(p, {2, 3, 40, 20}, 0, 0); };
    for (const Reshape& r : reshapes) {
        SCOPED_TRACE(r.name);
        VectorPath reshaped, fresh;
        paint(reshaped);
        paint(fresh);
        old(reshaped);
        old(fresh); // the calls that only add to a shape add to the same one
        const RefPtr<GImage> before = drawn(reshaped);
        ASSERT_TRUE(reshaped.fillEdges.valid);
        const FloatRect oldBounds = reshaped.Bounds();
        r.build(reshaped);
        EXPECT_FALSE(reshaped.fillEdges.valid);
        r.build(fresh);
        const RefPtr<GImage> expected = drawn(fresh);
        EXPECT_GT(differing(before, expected), 10);
        EXPECT_EQ(differing(drawn(reshaped), expected), 0);
        EXPECT_EQ(differing(drawn(reshaped), expected), 0); // from the edges kept for the new shape
        const FloatRect& b = reshaped.Bounds();
        const FloatRect& f = fresh.Bounds();
        EXPECT_NE(std::memcmp(&b, &oldBounds, sizeof b), 0);
        EXPECT_EQ(std::memcmp(&b, &f, sizeof b), 0)
            << b.left << ' ' << b.top << ' ' << b.right << ' ' << b.bottom << " vs " << f.left << ' ' << f.top
            << ' ' << f.right << ' ' << f.bottom;
        const FloatRect& db = reshaped.DeviceBounds();
        const FloatRect& df = fresh.DeviceBounds();
        EXPECT_EQ(std::memcmp(&db, &df, sizeof db), 0);
    }
}
