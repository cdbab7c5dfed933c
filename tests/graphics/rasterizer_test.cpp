// The polygon rasterizer: crossings of edges, coverage of pixels under both fill rules, the
// range limits of the crossing word, and the fills through an object's port.
#include "graphics/graphic_object.h"
#include "graphics/rasterizer.h"
#include "recording_port.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

using namespace mizar::graphics;

namespace {

using Coverage = std::map<std::pair<int32_t, int32_t>, int32_t>;

void Collect(void* context, int32_t x, int32_t y, int32_t count, int32_t coverage) {
    auto& out = *static_cast<Coverage*>(context);
    for (int32_t i = 0; i < count; ++i)
        out[{x + i, y}] = coverage;
}

// Clockwise on screen: right edge downward, left edge upward.
void Square(PolygonRasterizer& r, float x0, float y0, float x1, float y1) {
    r.AddEdge({x0, y0}, {x1, y0});
    r.AddEdge({x1, y0}, {x1, y1});
    r.AddEdge({x1, y1}, {x0, y1});
    r.AddEdge({x0, y1}, {x0, y0});
}

Coverage Render(PolygonRasterizer& r) {
    Coverage out;
    r.RenderSpans(Collect, &out);
    return out;
}

} // namespace

TEST(GfxScanConverter, SetupBuildsTheBlockOnceAndTheNineStepTable) {
    ScanConverterSetup();
    void* block = ScanScratchBlock().memory;
    ASSERT_NE(block, nullptr);
    EXPECT_GE(ScanScratchBlock().size, 0x3fff8);
    ScanConverterSetup();
    PolygonRasterizer r;
    EXPECT_EQ(ScanScratchBlock().memory, block);
    const uint8_t* t = CoverageTable();
    const int32_t cases[][2] = {{0, 0},     {30, 0},    {31, 98},   {61, 98},   {62, 134},
                                {93, 161},  {124, 184}, {155, 203}, {186, 221}, {217, 237},
                                {247, 237}, {248, 252}, {255, 252}};
    for (auto& c : cases)
        EXPECT_EQ(t[c[0]], c[1]) << c[0];
}

TEST(GfxRasterizer, UnitSquareCoversOnePixelUnderBothRules) {
    for (int32_t rule : {1, 0}) {
        PolygonRasterizer r;
        r.fillRule = rule;
        Square(r, 10, 10, 11, 11);
        EXPECT_EQ(r.CrossingCount(), 16);
        Coverage c = Render(r);
        EXPECT_EQ(c, (Coverage{{{10, 10}, 255}})) << rule;
    }
}

TEST(GfxRasterizer, DoubleSquareIsFullWithNonzeroAndEmptyWithEvenOdd) {
    PolygonRasterizer r;
    Square(r, 2, 2, 6, 4);
    Square(r, 2, 2, 6, 4);
    Coverage nonzero = Render(r);
    EXPECT_EQ(nonzero.size(), 8u);
    for (auto& [p, v] : nonzero)
        EXPECT_EQ(v, 255);
    r.fillRule = 0;
    EXPECT_TRUE(Render(r).empty());
}

TEST(GfxRasterizer, HalfPixelLeftEdgeGivesHalfCoverage) {
    PolygonRasterizer r;
    Square(r, 10.5f, 10, 11, 11);
    EXPECT_EQ(Render(r), (Coverage{{{10, 10}, 127}}));
    r.fillRule = 0;
    EXPECT_EQ(Render(r), (Coverage{{{10, 10}, 126}}));
}

TEST(GfxRasterizer, HorizontalEdgesAndShapesAboveTheTopAddNothing) {
    PolygonRasterizer r;
    r.AddEdge({1, 5}, {9, 5});
    r.AddEdge({3, 3}, {3, 3});
    Square(r, 1, -9, 5, -1);
    EXPECT_EQ(r.CrossingCount(), 0);
    // An edge from y = -1 to 1 starts at row 0 with x advanced by the skipped sub-rows.
    r.AddEdge({0, -1}, {2, 1});
    ASSERT_EQ(r.CrossingCount(), 8);
    uint32_t w = r.first[0];
    EXPECT_EQ(w >> 21, 0u);
    EXPECT_EQ(int32_t((w >> 1) & 0xFFFFF), 256); // x = 1.0
    EXPECT_EQ(w & 1, 1u);
}

TEST(GfxRasterizer, EdgesOutsideTheWordRangeAreClippedNotWrapped) {
    PolygonRasterizer r;
    // Columns past 4095 would carry into the row bits, rows past 2047 would wrap to row 0.
    Square(r, 4090, 2040, 5000, 3000);
    Coverage c = Render(r);
    for (auto& [p, v] : c) {
        EXPECT_GE(p.second, 2040);
        EXPECT_LT(p.second, 2048);
        EXPECT_LT(p.first, 4096);
    }
    EXPECT_EQ(c.count({4092, 2045}), 1u);
    // Huge and non-finite points add nothing harmful.
    r.Reset();
    r.AddEdge({1e30f, 1e30f}, {-1e30f, 5});
    r.AddEdge({NAN, 3}, {4, NAN});
    Render(r);
}

TEST(GfxRasterizer, FullBlockDropsLaterCrossings) {
    PolygonRasterizer r;
    for (int i = 0; i < 40; ++i)
        Square(r, 0, 0, 100, 1000);
    EXPECT_EQ(r.CrossingCount(), kScanHalfWords);
    EXPECT_EQ(ScanConverterMaxUsed(), kScanHalfWords);
    Render(r);
}

TEST(GfxRasterizer, FillsGoThroughThePortWithCoverageAsAlpha) {
    test::RecordingPort port;
    GraphicObject o;
    o.port = &port;
    o.SetPaintColor(Color{10, 20, 30, 255});
    o.SetStrokeColor(Color{1, 2, 3, 127});
    PolygonRasterizer r;
    ASSERT_TRUE(r.Begin(&o));
    Square(r, 10.5f, 10, 12, 11);
    r.FillWithPaint(&o);
    ASSERT_EQ(port.plots.size(), 2u);
    EXPECT_EQ(port.plots[0].colour, (Color{10, 20, 30, 127})); // (255 + 1) x 127 >> 8
    EXPECT_EQ(port.plots[1].colour.alpha, 255);
    EXPECT_FALSE(port.plots[0].stroke);
    port.plots.clear();
    r.FillWithStroke(&o);
    ASSERT_EQ(port.plots.size(), 2u);
    EXPECT_TRUE(port.plots[0].stroke);
    EXPECT_EQ(port.plots[1].colour, (Color{1, 2, 3, 127}));

    // Small outline text maps coverage through the table: 127 becomes 184.
    port.plots.clear();
    o.SetTextFont(1);
    o.SetTextSize(12.0f);
    r.FillWithPaint(&o);
    EXPECT_EQ(port.plots[0].colour.alpha, 184);
    EXPECT_EQ(port.plots[1].colour.alpha, 252);

    EXPECT_FALSE(r.Begin(nullptr));
}

// Crossings left of column 0 are counted per row rather than stored, and count as the words at
// column 0 without a fraction they stand for: overlapping squares reaching past the left edge
// cover what the same squares cut at x = 0 cover, under either fill rule.
TEST(GfxRasterizer, CrossingsLeftOfTheEdgeCountAsColumnZero) {
    for (int32_t rule : {0, 1}) {
        PolygonRasterizer r;
        auto shapes = [&](float left) {
            r.Reset();
            r.fillRule = rule;
            Square(r, left, 1, 10.5f, 9);
            Square(r, left - 7, 3.25f, 6.75f, 7);
            Square(r, 2.5f, 4, 4.5f, 12);
            return Render(r);
        };
        const Coverage past = shapes(-20);
        const int32_t stored = r.CrossingCount();
        const Coverage cut = shapes(0);
        EXPECT_EQ(past, cut) << "rule " << rule;
        EXPECT_GT(past.size(), 20u);
        EXPECT_LT(stored, r.CrossingCount()); // the left edges' crossings were only counted
    }
}
