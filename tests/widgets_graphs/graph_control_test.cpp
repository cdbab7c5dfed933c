// The graph controls: the hatched gradient graph from four values, the group graph, the spectral
// gate graph's elements, and their pictures against a reference.
#include "graph_fixture.h"

#include "graphics/vector_path.h"
#include "widgets/controls/graphs.h"

#include <gtest/gtest.h>

using namespace mizar::graphics;
using namespace mizar::widgets;
using namespace mizar::widgets::test;

namespace {

constexpr Color kPanel = ColorRgb(40, 60, 80);
const uint32_t kGrey = Rgb(ColorRgb(192, 192, 192));

// Defines controls 0 to 3 over the range 0 to 100, so a value of 100 stands for a ratio of 1. It
// can be called again on an open panel to change the picture.
void DefineValues(Control& c, int32_t v0, int32_t v1, int32_t v2, int32_t v3) {
    const int32_t v[4] = {v0, v1, v2, v3};
    for (int32_t id = 0; id < 4; ++id)
        c.ControlDefineValue(v[id], 0, 100, id);
}

// A spectral gate graph of 150 x 98 with its four images and a frame.
GraphControl4* SpectralGate(TestPanel& panel) {
    auto* g = new GraphControl4(panel.root.get(), Place(27, 10, 10, 150, 98));
    g->AppearanceSetStateImage(0, "fx_arc_01");
    // The images are more than decoration: the level positions are worked out from their size, so
    // their dimensions enter the expected numbers in the tests.
    g->AppearanceSetStateImage(1, "fx_vert_01"); // 8 x 130
    g->AppearanceSetStateImage(2, "fx_vert_01");
    g->AppearanceSetStateImage(3, "fx_track_01"); // 220 x 24
    g->AppearanceSetStateImage(4, "fx_track_02");
    return g;
}

} // namespace

TEST(GraphControl2, AreasFollowTheValuesOverTheHatching) {
    TestPanel panel(100, 200, kPanel);
    // Placed at (0, 0), so picture coordinates are also the graph's own.
    auto* g = new GraphControl2(panel.root.get(), Place(20, 0, 0, 60, 170), 0);
    DefineValues(*g, 0, 0, 0, 0);
    panel.Open();
    // All at their minimum: the top area fills rows 0 to 144, nothing below but the hatching.
    RefPtr<GImage> p = panel.Render();
    EXPECT_NE(Rgb(PixelOf(*p, 1, 143)), 0u);
    // On this row the grey falls on columns divisible by 3, such as 3 and 57, and leaves 1 and 58
    // black. Column 1 is therefore a good place to look for an area without meeting the hatching.
    EXPECT_EQ(Rgb(PixelOf(*p, 1, 150)), 0u);
    EXPECT_EQ(Rgb(PixelOf(*p, 3, 150)), kGrey);
    EXPECT_EQ(Rgb(PixelOf(*p, 0, 169)), kGrey);
    EXPECT_EQ(Rgb(PixelOf(*p, 58, 150)), 0u);
    EXPECT_EQ(Rgb(PixelOf(*p, 57, 150)), kGrey) << "hatching at 0, 3, ... below the plot right";

    // r0 = 1 empties the top area; r1 = 1 starts the bottom area at yA (the plot top).
    DefineValues(*g, 100, 0, 0, 0);
    p = panel.Render();
    EXPECT_EQ(Rgb(PixelOf(*p, 1, 5)), 0u);
    DefineValues(*g, 100, 100, 0, 0);
    p = panel.Render();
    EXPECT_NE(Rgb(PixelOf(*p, 1, 5)), 0u);

    // No press is ever tracked.
    panel.Down(30, 80);
    panel.Up(30, 80);
    // The log is empty for the whole test, so redefining the values has not been reported either.
    EXPECT_TRUE(panel.link.log.empty());
    EXPECT_EQ(g->ControlGetValue(0), 100);
}

TEST(GraphControl4, ElementsPlaceLevelsBandAndThreshold) {
    TestPanel panel(200, 140, kPanel);
    GraphControl4* g = SpectralGate(panel);
    // The step count is the value at which an element reaches the end of its travel, so it is set
    // before the element. Elements 0 and 8 are not adjustable, and entry 0 keeps its 127.
    g->GraphSetElementSteps(5, 100);
    g->GraphSetElementSteps(7, 119);
    g->GraphSetElementSteps(0, 5);
    g->GraphSetElementSteps(8, 5);
    EXPECT_EQ(g->elementSteps[0], 127);
    EXPECT_EQ(g->elementSteps[7], 119);

    g->GraphSetElement(6, 20000);
    // The width is 150, so the full travel is 149 pixels; 20000 maps to all of it.
    EXPECT_NEAR(g->bandHalfWidth, 149.0f, 1e-3f);
    g->GraphSetElement(7, 119);
    // Step 119 of 119 puts the centre at the right end, 149.
    EXPECT_FLOAT_EQ(g->bandCentre, 149.0f);
    g->GraphSetElement(5, 100);
    EXPECT_FLOAT_EQ(g->thresholdY, 19.0f);
    g->GraphSetElement(5, 0);
    EXPECT_FLOAT_EQ(g->thresholdY, 100.0f);
    g->GraphSetElement(1, 120);
    EXPECT_FLOAT_EQ(g->positions[1].y, 0.0f);
    g->GraphSetElement(1, 0);
    // Level 0 moves the position down by the full image height of 130; level 120 brings it back to
    // 0.
    EXPECT_NEAR(g->positions[1].y, 130.0f, 1e-3f);
    g->GraphSetElement(3, 100);
    g->GraphSetElement(4, 100);
    EXPECT_FLOAT_EQ(g->aboveShift, 0.0f);
    EXPECT_FLOAT_EQ(g->belowShift, 0.0f);
    // Elements 0 and 8 lie outside the valid 1 to 7, so setting them must leave the threshold
    // alone.
    const float before = g->thresholdY;
    g->GraphSetElement(0, 50);
    g->GraphSetElement(8, 50);
    EXPECT_EQ(g->thresholdY, before);

    // Without its images an element is left unchanged.
    auto* bare = new GraphControl4(panel.root.get(), Place(28, 0, 0, 150, 98));
    bare->GraphSetElement(1, 0);
    EXPECT_EQ(bare->positions[1].y, 0.0f);
}

TEST(GraphControl4, LowLevelBlacksOutTheWholeLeftBarAndTheCanvasIsKept) {
    TestPanel panel(200, 140, kPanel);
    GraphControl4* g = SpectralGate(panel);
    g->GraphSetElementSteps(5, 100);
    g->GraphSetElementSteps(7, 100);
    // 149 * 50 / 100 is 74.5, and the half width below is 149 * 2000 / 20000, or 14.9.
    g->GraphSetElement(7, 50); // centre 74.5
    g->GraphSetElement(6, 2000); // half width 14.9
    g->GraphSetElement(5, 50);
    g->GraphSetElement(2, 120); // no row right of the band blacked out
    // The position becomes 130, past the graph's height of 98, so the black covers every row of
    // the left bar.
    g->GraphSetElement(1, 0);
    panel.Open();
    RefPtr<GImage> p = panel.Render();
    // The left bar ends where the band begins, at 59.6, and is 8 wide: it starts at 51.6, cut to
    // 51, plus 10 for the graph's place. Adding 4 probes its middle.
    const int32_t barLeft = 10 + int32_t(74.5f - 14.9f - 8.0f);
    for (int32_t y = 0; y < 98; y += 7)
        EXPECT_EQ(Rgb(PixelOf(*p, barLeft + 4, 10 + y)), 0u) << y;
    // The right bar starts at 74.5 + 14.9 = 89.4 and is 8 wide, so column 94 is well inside it.
    EXPECT_EQ(Rgb(PixelOf(*p, 10 + 94, 10 + 50)), Rgb(ColorRgb(0, 0, 255))) << "the right bar shows";
    // Kept only to compare addresses. After the graph shrinks to 100 x 50, the same canvas must
    // still be there at its first width of 150.
    GImage* canvas = g->canvas.get();
    g->ViewSetSize(FloatPoint{100, 50}, false);
    panel.Render();
    EXPECT_EQ(g->canvas.get(), canvas);
    EXPECT_EQ(g->canvas->width, 150);
}

TEST(GraphControls, PicturesMatchTheirReference) {
    TestPanel panel(340, 190, kPanel);
    auto* hatched = new GraphControl2(panel.root.get(), Place(20, 5, 5, 60, 170), 0);
    DefineValues(*hatched, 30, 50, 60, 40);
    hatched->AppearanceSetStateImage(0, "fx_arc_01");
    GraphControl4* gate = SpectralGate(panel);
    gate->GraphSetElementSteps(5, 100);
    gate->GraphSetElementSteps(7, 100);
    // Step counts are already in place, so 40 of 100 puts the centre at 59.6, and 3000 gives a
    // half width of 22.35.
    for (auto [k, v] : {std::pair{7, 40}, {6, 3000}, {5, 60}, {1, 70}, {2, 90}, {3, 90}, {4, 80}})
        gate->GraphSetElement(k, v);
    // Moves the gate graph off the hatched one, which spans x 5 to 65. It now covers 75 to 225 and
    // stays clear of the group graph at 235.
    gate->ViewMoveTo(FloatPoint{75, 5}, false);

    auto* group = new GraphControl3(panel.root.get(), Place(21, 235, 5, 100, 80), 0);
    group->AppearanceSetStateImage(0, "fx_thumb_01");
    VectorPath curve;
    PathMoveTo(curve, FloatPoint{10, 70});
    PathLineTo(curve, FloatPoint{40, 20});
    PathLineTo(curve, FloatPoint{90, 60});
    PathClose(curve);
    curve.SetPaintColor(ColorRgba(255, 169, 1, 200));
    // The group receives the address of a local, so the curve must stay in scope until the panel
    // has been rendered.
    group->group->children.push_back(&curve);
    panel.Open();
    const RefPtr<GImage> picture = panel.Render();
    MaybeWritePng(*picture, "graph_controls");
    ExpectMatchesReference(*picture, "graph_controls");
}
