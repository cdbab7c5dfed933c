// The polygon rasterizer: crossings of edges, coverage of pixels under both fill rules, the
// range limits of the crossing word, and the fills through an object's port.
#include "graphics/graphic_object.h"
#include "graphics/rasterizer.h"
#include "recording_port.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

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

namespace {

using Edges = std::vector<std::pair<FloatPoint, FloatPoint>>;

Edges Polygon(const std::vector<FloatPoint>& p) {
    Edges e;
    for (size_t i = 0; i < p.size(); ++i)
        e.push_back({p[i], p[(i + 1) % p.size()]});
    return e;
}

Edges Circle(float cx, float cy, float radius, int points) {
    std::vector<FloatPoint> p;
    for (int i = 0; i < points; ++i) {
        const float a = 6.2831855f * float(i) / float(points);
        p.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    return Polygon(p);
}

Edges Pie(float cx, float cy, float radius, float from, float to) {
    std::vector<FloatPoint> p{{cx, cy}};
    for (int i = 0; i <= 40; ++i) {
        const float a = (from + (to - from) * float(i) / 40.0f) * 0.017453292f;
        p.push_back({cx + radius * std::cos(a), cy - radius * std::sin(a)});
    }
    return Polygon(p);
}

// A five-pointed star drawn in one stroke crosses itself: its middle has winding two.
Edges Star(float cx, float cy, float radius) {
    std::vector<FloatPoint> p;
    for (int i = 0; i < 5; ++i) {
        const float a = 6.2831855f * float(i * 2) / 5.0f - 1.5707964f;
        p.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    return Polygon(p);
}

Edges Join(std::initializer_list<Edges> parts) {
    Edges all;
    for (const Edges& e : parts)
        all.insert(all.end(), e.begin(), e.end());
    return all;
}

using Spans = std::vector<std::array<int32_t, 4>>;
void RecordSpan(void* context, int32_t x, int32_t y, int32_t count, int32_t coverage) {
    static_cast<Spans*>(context)->push_back({x, y, count, coverage});
}

} // namespace

// The per-row cell sums give the very spans, in the very order, of the words sorted whole and
// summed in order: circles, pies, self-crossing stars under both rules, slivers, shapes past every
// limit of the port and of the word, huge and empty outlines.
TEST(GfxRasterizer, CellSumsGiveTheSortedWordsSpans) {
    struct Case {
        const char* name;
        Edges edges;
        int64_t top = INT64_MIN, bottom = INT64_MAX, right = INT64_MAX;
    };
    const std::vector<Case> cases = {
        {"circle", Circle(40.3f, 30.6f, 22, 64)},
        {"small circles",
         Join({Circle(3.2f, 3.7f, 1.3f, 12), Circle(8, 3.5f, 0.4f, 8), Circle(12.5f, 4, 2, 24)})},
        {"pies", Join({Pie(30, 30, 22, 225, 185), Pie(80, 30, 22, 225, -45), Pie(130, 30, 22, 225, 224)})},
        {"star", Star(50, 50, 40)},
        {"overlapping stars", Join({Star(50, 50, 40), Star(61.3f, 47.9f, 33)})},
        {"slivers",
         Join({Polygon({{10, 2}, {10.05f, 2}, {10.3f, 60}, {10.2f, 60}}),
               Polygon({{2, 20}, {90, 20.1f}, {90, 20.15f}}), Polygon({{5, 5}, {5.01f, 70}, {5, 70}})})},
        {"same column many times",
         Join({Polygon({{7.1f, 1}, {7.9f, 9}, {7.2f, 9}}), Polygon({{7.3f, 1}, {7.5f, 9}, {7.2f, 9}}),
               Polygon({{7, 0}, {8, 0}, {8, 10}, {7, 10}})})},
        {"past the left edge", Join({Circle(2, 20, 15, 48), Star(-3, 40, 20)})},
        {"clipped by the port", Join({Circle(30, 30, 28, 64), Star(45, 10, 30)}), 8, 50, 40},
        {"right limit at a crossing", Polygon({{10, 1}, {40, 1}, {40, 9}, {10, 9}}), INT64_MIN, INT64_MAX,
         40},
        {"whole word range",
         Join({Polygon({{-50, -50}, {5000, -40}, {4100, 3000}, {-20, 2500}}), Star(2000, 1000, 900)})},
        {"huge coordinates", Join({Polygon({{-1e8f, 3}, {1e8f, 5}, {3e7f, 1e9f}}),
                                   Polygon({{1e30f, 1e30f}, {-1e30f, 5}, {4, 9}})})},
        {"empty", {}},
        {"points only", Polygon({{5, 5}, {5, 5}, {9, 5}})},
    };
    for (const Case& c : cases) {
        for (int32_t rule : {1, 0}) {
            Spans cells, sorted;
            PolygonRasterizer r;
            r.Reset();
            r.fillRule = rule;
            r.rowTop = c.top, r.rowBottom = c.bottom, r.colRight = c.right;
            for (auto& [a, b] : c.edges)
                r.AddEdge(a, b);
            r.RenderSpans(RecordSpan, &cells);
            r.RenderSpansSorted(RecordSpan, &sorted);
            EXPECT_EQ(cells, sorted) << c.name << " rule " << rule;
            // A second pass over the same words finds the cells cleared.
            Spans again;
            r.RenderSpans(RecordSpan, &again);
            EXPECT_EQ(again, sorted) << c.name << " rule " << rule;
            if (c.edges.size() > 3) {
                EXPECT_FALSE(sorted.empty()) << c.name;
            }
        }
    }
}

namespace {

// The crossing walk of one edge a sub-row at a time, as the rasterizer first did it: the words of
// an edge inside the columns and rows the words hold, from the first sub-row at or below `top`.
std::vector<uint32_t> WalkOneSubRowAtATime(FloatPoint from, FloatPoint to, int64_t top) {
    std::vector<uint32_t> words;
    const int64_t x0 = int64_t(std::floor(double(from.x * 256.0f))),
                  y0 = int64_t(std::floor(double(from.y * 8.0f)));
    const int64_t x1 = int64_t(std::floor(double(to.x * 256.0f))),
                  y1 = int64_t(std::floor(double(to.y * 8.0f)));
    const uint32_t dir = from.y < to.y ? 1 : 0;
    const int64_t xt = dir ? x0 : x1, yt = dir ? y0 : y1, xb = dir ? x1 : x0, yb = dir ? y1 : y0;
    if (yt >= yb) return words;
    const int64_t step = xb > xt ? 1 : -1, dx = xb > xt ? xb - xt : xt - xb, dy = yb - yt;
    int64_t err = dy, x = xt, s = yt;
    const int64_t lowest = std::max<int64_t>(top, 0) * 8;
    if (yt < lowest) {
        err = dy + dx * (lowest - yt);
        if (err > dy) {
            const int64_t k = (err - 1) / dy;
            x += k * step;
            err -= k * dy;
        }
        s = lowest;
    }
    for (; s < yb; ++s) {
        words.push_back(((uint32_t(s / 8) << 20) | uint32_t(x)) << 1 | dir);
        err += dx; // x moves on while the error passes a sub-row's height
        while (err > dy) {
            x += step;
            err -= dy;
        }
    }
    return words;
}

} // namespace

// Edges of every slope and length inside the word range, some starting above the port's first
// row, give the words of the plain walk: the same x at every sub-row.
TEST(GfxRasterizer, EdgeWalksGiveThePlainWalksWords) {
    uint32_t seed = 12345;
    auto next = [&](float range) {
        seed = seed * 1103515245u + 12345u;
        return float(seed >> 8) / float(1u << 24) * range;
    };
    PolygonRasterizer r;
    for (int i = 0; i < 3000; ++i) {
        const float span = i % 3 == 0 ? 2.0f : (i % 3 == 1 ? 40.0f : 500.0f);
        const FloatPoint a{600 + next(span), 300 + next(span)};
        FloatPoint b{600 + next(span), 300 + next(span)};
        if (i % 7 == 0) b.x = a.x + next(0.01f); // near vertical
        if (i % 11 == 0) b.y = a.y + next(0.4f); // near flat
        const int64_t top = i % 5 == 0 ? int64_t(std::min(a.y, b.y) + next(span / 2)) : INT64_MIN;
        r.Reset();
        r.rowTop = top;
        r.AddEdge(a, b);
        const std::vector<uint32_t> want = WalkOneSubRowAtATime(a, b, top == INT64_MIN ? 0 : top);
        ASSERT_EQ(std::vector<uint32_t>(r.first, r.write), want)
            << i << ": " << a.x << ',' << a.y << " to " << b.x << ',' << b.y;
    }
}

// The crossing block is shared: a rasterizer whose words another one overwrote still reads the
// block within its bounds and sums what it finds as the sorted form does.
TEST(GfxRasterizer, ABlockTakenOverByAnotherRasterizerIsReadSafely) {
    PolygonRasterizer first;
    Square(first, 2, 2, 6, 5);
    PolygonRasterizer second;
    Square(second, 300.5f, 900.25f, 1900.75f, 1400);
    Spans cells, sorted;
    first.RenderSpans(RecordSpan, &cells);
    first.RenderSpansSorted(RecordSpan, &sorted);
    EXPECT_EQ(cells, sorted);
    EXPECT_FALSE(cells.empty());
}
