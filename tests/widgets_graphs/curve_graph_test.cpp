// Curve graphs and the lighting graph in a panel window: series bars and lines, the shared
// gradient background, the visible area, and pictures compared with references.
#include "graph_fixture.h"

#include "graphics/image_registry.h"
#include "graphics/stream.h"
#include "widgets/controls/graphs.h"

#include <gtest/gtest.h>

using namespace mizar::graphics;
using namespace mizar::widgets;
using namespace mizar::widgets::test;

namespace {

constexpr Color kPanel = ColorRgb(40, 60, 80);
// Worked from kLine: 196 * 128 / 255 is 98.4, 254 gives 127.5 and 228 gives 114.4, with the
// fractions dropped.
const uint32_t kBar = Rgb(ColorRgb(98, 127, 114)); // the line colour at alpha 128 over black
const uint32_t kLine = Rgb(ColorRgb(196, 254, 228));

// A graph at (10, 10) whose sample 0 sits at (0, 5) of its content.
CurveGraph* SeriesGraph(TestPanel& panel, int32_t w = 60, int32_t h = 40) {
    auto* g = new CurveGraph(panel.root.get(), Place(20, 10, 10, w, h));
    // Row 5 leaves room on both sides of the origin: a sample of 6 ends at row 11, and one of -3
    // still lands inside the graph at row 2.
    g->layerOrigin[0] = FloatPoint{0, 5};
    return g;
}

// Takes coordinates local to a graph placed at (10, 10), so it does not fit graphs placed
// elsewhere. Black comes back as 0.
uint32_t At(const RefPtr<GImage>& picture, int32_t x, int32_t y) {
    return Rgb(PixelOf(*picture, 10 + x, 10 + y));
}

} // namespace

TEST(CurveGraph, BarsHangFromTheOriginAndOnlyLongLayersGetALine) {
    TestPanel panel(100, 80, kPanel);
    CurveGraph* g = SeriesGraph(panel);
    panel.Open();

    // In column k the bar covers rows 5 to 5 + sample inclusive. The sample 6 therefore fills row
    // 11 and leaves row 12 clear, and the sample 3 ends at row 8.
    const int32_t three[] = {0, 6, 3};
    g->GraphSetLayerData(three, 3, 0);
    RefPtr<GImage> picture = panel.Render();
    EXPECT_EQ(At(picture, 0, 5), 0u) << "a sample of 0 draws no bar";
    EXPECT_EQ(At(picture, 1, 5), kBar);
    EXPECT_EQ(At(picture, 1, 11), kBar);
    EXPECT_EQ(At(picture, 1, 12), 0u);
    EXPECT_EQ(At(picture, 2, 8), kBar);
    // Row 11 is where a line would start, at 5 + data[1]; column 0 has no bar of its own, so any
    // colour here could only come from a line.
    EXPECT_EQ(At(picture, 0, 11), 0u) << "three samples draw no line";

    // Six samples: the line runs from (0, data[1]) through (k, data[k]) for k = 2..4; the last
    // sample stays unjoined.
    const int32_t six[] = {0, 6, 4, 5, 0, -3};
    g->GraphSetLayerData(six, 6, 0);
    picture = panel.Render();
    // The joined points sit at rows 5 + data[k]: 11, 9, 10 and 5. Where a point falls on the end
    // of a bar, the line colour wins.
    EXPECT_EQ(At(picture, 0, 11), kLine);
    EXPECT_EQ(At(picture, 2, 9), kLine);
    EXPECT_EQ(At(picture, 3, 10), kLine);
    EXPECT_EQ(At(picture, 4, 5), kLine);
    // Column 5 keeps the plain bar colour because the line stops at column 4. Its bar covers rows
    // 2 to 5, so row 6 is clear.
    EXPECT_EQ(At(picture, 5, 3), kBar) << "negative samples rise above the origin";
    EXPECT_EQ(At(picture, 5, 6), 0u);
    EXPECT_EQ(At(picture, 30, 20), 0u) << "no foreground: a black background";
}

TEST(CurveGraph, SameCountReusesTheArrayAndBadLayersAreIgnored) {
    TestPanel panel(100, 80, kPanel);
    CurveGraph* g = SeriesGraph(panel);
    const int32_t a[] = {1, 2, 3, 4}, b[] = {5, 6, 7, 8};
    g->GraphSetLayerData(a, 4, 1);
    const int32_t* first = g->GraphLayerArray(1);
    g->GraphSetLayerData(b, 4, 1);
    // An equal count overwrites the existing array in place, so the address stays and only the
    // contents change; element 3 goes from 4 to 8.
    EXPECT_EQ(g->GraphLayerArray(1), first);
    EXPECT_EQ(g->GraphLayerArray(1)[3], 8);
    g->GraphSetLayerData(a, 2, 1);
    EXPECT_EQ(g->layerCount[1], 2);
    EXPECT_EQ(g->GraphLayerArray(1)[1], 2);
    // A count of 0 drops the layer's array altogether, and the getter then answers null.
    g->GraphSetLayerData(a, 0, 1);
    EXPECT_EQ(g->GraphLayerArray(1), nullptr);
    // Valid layers are 0 and 1. Layer 0 was never filled and layer 1 has just been emptied, so a
    // call that strayed into either of them would show up as a count of 4.
    g->GraphSetLayerData(a, 4, 2);
    g->GraphSetLayerData(a, 4, -1);
    EXPECT_EQ(g->layerCount[0], 0);
    EXPECT_EQ(g->layerCount[1], 0);
}

TEST(CurveGraph, GraphsOfOneForegroundShareTheirGradient) {
    TestPanel panel(200, 80, kPanel);
    CurveGraph* a = SeriesGraph(panel);
    auto* b = new CurveGraph2(panel.root.get(), Place(21, 100, 10, 60, 40));
    auto* other = new CurveGraph(panel.root.get(), Place(22, 170, 10, 20, 20));
    a->AppearanceSetStateImage(0, "fx_arc_01");
    b->AppearanceSetStateImage(0, "fx_arc_01");
    other->AppearanceSetStateImage(0, "fx_thumb_01");
    panel.Open();
    ASSERT_NE(a->AppearanceGetStateImage(1), nullptr);
    // The two graphs are of different classes, yet they hold the same image object: sharing
    // depends on the foreground and not on the graph's type.
    EXPECT_EQ(a->AppearanceGetStateImage(1), b->AppearanceGetStateImage(1));
    EXPECT_EQ(a->AppearanceGetStateImage(1)->name, "fx_arc_01_Gradient");
    // Starts as null so that a failed lookup cannot pass the pointer comparison below by accident.
    GImage* found = nullptr;
    EXPECT_TRUE(GImageCacheFind("fx_arc_01_Gradient", found));
    EXPECT_EQ(found, a->AppearanceGetStateImage(1));
    ASSERT_NE(other->AppearanceGetStateImage(1), nullptr);
    EXPECT_NE(other->AppearanceGetStateImage(1), a->AppearanceGetStateImage(1));
    // Light at the top-left, black at the bottom-right.
    const GImage& gradient = *a->AppearanceGetStateImage(1);
    // Both sharing graphs are 60 x 40, which makes (59, 39) the far corner.
    const Color light = PixelOf(gradient, 0, 0), dark = PixelOf(gradient, 59, 39);
    EXPECT_GT(light.blue, 200);
    EXPECT_GT(light.blue, light.red + 50);
    EXPECT_LE(dark.red + dark.green + dark.blue, 3);
}

TEST(CurveGraph, AnAreaOutsideTheViewKeepsOnlyBackgroundAndForeground) {
    TestPanel panel(100, 80, kPanel);
    CurveGraph* g = SeriesGraph(panel);
    g->AppearanceSetStateImage(0, "fx_arc_01");
    panel.Open();
    // Taken before any samples are set, this picture is the baseline of background and foreground
    // that the later renders are compared with.
    const RefPtr<GImage> bare = panel.Render();
    const int32_t data[] = {0, 6, 3, 8, 9, 2, 0};
    g->GraphSetLayerData(data, 7, 0);
    EXPECT_NE(At(panel.Render(), 3, 5), At(bare, 3, 5));
    // The rectangle lies wholly beyond the 60 x 40 graph, so the stored area collapses to an empty
    // one with its right edge at 0.
    g->GraphSetVisibleArea(FloatRect{200, 200, 300, 300});
    EXPECT_EQ(g->area.right, 0.0f);
    const RefPtr<GImage> clipped = panel.Render();
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 60; ++x)
            ASSERT_EQ(At(clipped, x, y), At(bare, x, y)) << x << ", " << y;
    // A partial area clips the series to it.
    g->GraphSetVisibleArea(FloatRect{2, -10, 30, 20});
    // The requested top of -10 is cut to the graph's own edge.
    EXPECT_EQ(g->area.top, 0.0f);
    const RefPtr<GImage> partial = panel.Render();
    // Column 1 has a sample of 6 but lies left of the area's edge at 2, so its bar vanishes;
    // column 3 is inside and keeps its bar.
    EXPECT_EQ(At(partial, 1, 5), At(bare, 1, 5));
    EXPECT_NE(At(partial, 3, 5), At(bare, 3, 5));
}

TEST(CurveGraph, BandsAndLightingMatchTheirReferences) {
    TestPanel panel(200, 90, kPanel);
    auto* bands = new CurveGraph2(panel.root.get(), Place(20, 10, 10, 100, 70));
    bands->AppearanceSetStateImage(0, "fx_arc_01");
    // The area is 96 wide (2 to 98). Band centres and widths are given as fractions of that width,
    // so it is set before them: 0.3 is stored as 28.8.
    bands->GraphSetVisibleArea(FloatRect{2, 2, 98, 68});
    bands->layerOrigin[0] = FloatPoint{0, 10};
    bands->layerOrigin[1] = FloatPoint{0, 60};
    int32_t top[90], bottom[90];
    for (int32_t k = 0; k < 90; ++k) {
        // These samples run from 0 to 22 and reach down from row 10 to at most row 32. The others
        // run from 0 to -18 and reach up from row 60 to row 42, so the two series never overlap.
        top[k] = (k * 7) % 23;
        bottom[k] = -((k * 5) % 19);
    }
    bands->GraphSetLayerData(top, 90, 0);
    bands->GraphSetLayerData(bottom, 90, 1);
    bands->CurveGraphSetBandCentre(0.3f, 0);
    bands->CurveGraphSetBandWidth(0.2f, 0);
    bands->CurveGraphSetBandCentre(0.7f, 1);
    bands->CurveGraphSetBandWidth(0.1f, 1);
    EXPECT_FLOAT_EQ(bands->bandCentre[0], 96 * 0.3f);
    // Only bands 0 and 1 exist; the check that follows makes sure band 0 still has its 19.2.
    bands->CurveGraphSetBandWidth(0.5f, 2); // ignored
    EXPECT_FLOAT_EQ(bands->bandWidth[0], 96 * 0.2f);

    auto* lit = new GraphControl(panel.root.get(), Place(21, 120, 10, 60, 50), 32.0f);
    lit->AppearanceSetStateImage(0, "fx_arc_01");
    const std::vector<uint8_t> record = TwoLightStyle(32);
    MemoryStream in(record.data(), uint32_t(record.size()), ByteOrder::Little);
    in.Open();
    // The description has to be read into the graph's lighting before a layer can be picked from
    // it and rendered.
    StyleRead(in, lit->lighting);
    ASSERT_TRUE(LayerRender(*LightingPickLayer(lit->lighting, 0)));
    panel.Open();
    const RefPtr<GImage> picture = panel.Render();
    MaybeWritePng(*picture, "curve_graphs");
    ExpectMatchesReference(*picture, "curve_graphs");
}
