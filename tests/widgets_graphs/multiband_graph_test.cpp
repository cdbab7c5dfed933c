// The multiband graph in a panel window: band geometry from the values, dragging levels and
// crossovers (which push each other and spring back), its labels and its picture.
#include "graph_fixture.h"

#include "widgets/controls/multiband_graph.h"
#include "widgets/core/text_label.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace mizar::graphics;
using namespace mizar::widgets;
using namespace mizar::widgets::test;

namespace {

constexpr Color kPanel = ColorRgb(40, 60, 80);

// At (10, 10), 300 x 200, levels 0..100 and crossovers 0..300 (one value per plot pixel).
MultibandGraph* Graph(TestPanel& panel, int32_t bands, int32_t c4, int32_t c5, int32_t c6) {
    auto* g = panel.Add(new MultibandGraph(panel.root.get(), Place(40, 10, 10, 300, 200), 7));
    // Value ids 0 to 3 are the band levels and 4 to 6 the crossovers; a crossover with no band to
    // its right is simply passed as 0 by some tests.
    for (int32_t id = 0; id < 4; ++id)
        g->ControlDefineValue(50, 0, 100, id);
    g->ControlDefineValue(c4, 0, 300, 4);
    g->ControlDefineValue(c5, 0, 300, 5);
    g->ControlDefineValue(c6, 0, 300, 6);
    g->MultibandGraphSetBandCount(bands);
    return g;
}

} // namespace

TEST(MultibandGraph, BandPointsAndCountsAreClamped) {
    TestPanel panel(320, 220, kPanel);
    MultibandGraph* g = Graph(panel, 3, 100, 200, 250);
    // The arguments are three x values, then three y values. Each is clamped to 0..1 on its own: x
    // -0.5 becomes 0 and 1.7 becomes 1, y 2.0 becomes 1, and the rest stay.
    g->MultibandGraphSetBandPoints(0, -0.5f, 0.3f, 1.7f, 0.2f, 0.4f, 2.0f);
    EXPECT_EQ(g->bands[0].points[0].x, 0.0f);
    EXPECT_EQ(g->bands[0].points[0].y, 0.2f);
    EXPECT_EQ(g->bands[0].points[1].x, 0.3f);
    EXPECT_EQ(g->bands[0].points[1].y, 0.4f);
    EXPECT_EQ(g->bands[0].points[2].x, 1.0f);
    EXPECT_EQ(g->bands[0].points[2].y, 1.0f);
    // The count is held to 2..4, so 7 gives 4, and 1, 0 and -3 all give 2.
    for (auto [asked, kept] : {std::pair{7, 4}, {0, 2}, {-3, 2}, {1, 2}, {3, 3}}) {
        g->MultibandGraphSetBandCount(asked);
        EXPECT_EQ(g->bandCount, kept) << asked;
    }
}

TEST(MultibandGraph, GeometryFollowsLevelsAndCrossovers) {
    TestPanel panel(320, 220, kPanel);
    // With three bands, the crossover at 100 of 300 puts the first boundary at 1 + 99 = 100. A
    // level of 50 puts the top at 75 of 200, and a level of 100 puts it at 0.
    MultibandGraph* g = Graph(panel, 3, 100, 200, 250);
    // right = 1 + normalized x (plot width - band count)
    EXPECT_FLOAT_EQ(g->bands[0].rect.right, 1 + 100.0f / 300 * 297);
    EXPECT_FLOAT_EQ(g->bands[1].rect.left, g->bands[0].rect.right);
    EXPECT_FLOAT_EQ(g->bands[2].rect.right, 300.0f);
    EXPECT_FLOAT_EQ(g->bands[1].rect.top, 75.0f);
    EXPECT_FLOAT_EQ(g->bands[1].rect.bottom, 200.0f);
    g->ControlSetValueFromUser(100, false, false, false, 1, 1);
    EXPECT_FLOAT_EQ(g->bands[1].rect.top, 0.0f);
    // Band 3's level is not shown with three bands.
    g->bands[3].rect.top = -1;
    // The -1 written into the hidden band's rectangle must survive, which shows that the change
    // did not lay that band out again.
    g->ControlSetValueFromUser(10, false, false, false, 3, 1);
    EXPECT_EQ(g->bands[3].rect.top, -1.0f);
}

TEST(MultibandGraph, HitsPreferTheBoundaryStrip) {
    TestPanel panel(320, 220, kPanel);
    MultibandGraph* g = Graph(panel, 2, 150, 0, 0);
    // The crossover at 150 of 300 puts the boundary at 1 + 0.5 * 298 = 150. From 5 pixels left to
    // 4 right the crossover answers; 6 to the right it is band 1. In these hits the part is the
    // value id plus one.
    const float xr = g->bands[0].rect.right;
    EXPECT_EQ(Hit(*g, FloatPoint{xr + 4, 100}), (ControlPart{5, 4}));
    EXPECT_EQ(Hit(*g, FloatPoint{xr + 6, 100}), (ControlPart{2, 1}));
    EXPECT_EQ(Hit(*g, FloatPoint{xr - 5, 100}), (ControlPart{5, 4}));
    // The content height is exclusive: y 200 is already outside, even on the boundary.
    EXPECT_EQ(Hit(*g, FloatPoint{xr, 200}), (ControlPart{0, 0})) << "py at the content height";
    // Level 50 has its line at y 75, so 60 misses the band and 80 hits it.
    EXPECT_EQ(Hit(*g, FloatPoint{20, 60}), (ControlPart{0, 0})) << "above the level line";
    EXPECT_EQ(Hit(*g, FloatPoint{20, 80}), (ControlPart{1, 0}));
    // Asking for hits starts no drag, so the stored press value stays at -1.
    EXPECT_EQ(g->crossoverPress[1], -1);
}

TEST(MultibandGraph, DraggedCrossoversPushTheNextOneAndLetItSpringBack) {
    TestPanel panel(320, 220, kPanel);
    MultibandGraph* g = Graph(panel, 3, 100, 200, 0);
    panel.Open();
    // Presses right on the first boundary, in window coordinates, where the graph starts at 10.
    const int32_t x = 10 + int32_t(g->bands[0].rect.right);
    panel.Down(x, 100);
    panel.Move(10 + 250, 100);
    // 150 pixels to the right add 150 to the crossover's 100. It passes the next one at 200, which
    // is pushed along to 250.
    EXPECT_EQ(g->ControlGetValue(4), 250);
    EXPECT_EQ(g->ControlGetValue(5), 250);
    panel.Move(10 + 150, 100);
    // Back at 150 the dragged crossover is below 200 again, so the pushed one returns to the value
    // it had before the drag, not to where it was last pushed.
    EXPECT_EQ(g->ControlGetValue(4), 150);
    EXPECT_EQ(g->ControlGetValue(5), 200);
    panel.Up(10 + 150, 100);
    const std::vector<Report> values = panel.link.Values();
    // Must stop the test on an empty list, since back() needs an element.
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), (Report{7, 4, 150, true}));
}

TEST(MultibandGraph, DraggingALevelMakesItsBandActive) {
    TestPanel panel(320, 220, kPanel);
    // The crossovers at 150 and 225 put band 2 between x 149 and 223, so a press at 190 is well
    // clear of both boundary strips.
    MultibandGraph* g = Graph(panel, 4, 75, 150, 225);
    panel.Open();
    // Band 2's column from its level line (top 75) down.
    panel.Down(10 + 190, 10 + 100);
    panel.Move(10 + 190, 10 + 100 - 30);
    // The level moves by the distance dragged and does not jump to the pointer: 100 steps span 150
    // pixels, so 30 pixels up add 20 to the 50.
    EXPECT_EQ(g->ControlGetValue(2), 70);
    EXPECT_EQ(g->activeBand, 2);
    EXPECT_EQ(g->drawnActiveBand, 2);
    panel.Up(10 + 190, 10 + 70);
    // The active band keeps its white outline.
    const RefPtr<GImage> p = panel.Render();
    EXPECT_EQ(Rgb(PixelOf(*p, 10 + int32_t(g->bands[2].rect.left), 10 + 120)), Rgb(ColorWhite));
}

TEST(MultibandGraph, PictureMatchesTheReference) {
    TestPanel panel(320, 220, kPanel);
    MultibandGraph* g = Graph(panel, 3, 90, 210, 0);
    g->AppearanceSetStateImage(0, "fx_arc_01");
    // A plot that ends at 172 leaves the 28 rows below it for the labels.
    g->MultibandGraphSetPlotRect(FloatRect{4, 4, 296, 172});
    g->MultibandGraphSetBandCount(3);
    g->MultibandGraphSetBandPoints(0, 0.2f, 0.5f, 0.8f, 0.3f, 0.5f, 0.6f);
    g->MultibandGraphSetBandPoints(1, 0.4f, 0.4f, 0.9f, 0.4f, 0.8f, 0.9f);
    g->MultibandGraphSetBandPoints(2, 0.1f, 0.6f, 0.7f, 0.6f, 0.7f, 0.7f);
    for (int32_t id = 0; id < 3; ++id) {
        const float aux = -6.5f * float(id + 1);
        uint32_t word;
        // Copies the float's bits unchanged into the word; a cast would convert the number
        // instead. The three values are -6.5, -13 and -19.5.
        std::memcpy(&word, &aux, 4);
        g->ControlSetValueAux(word, id);
        g->ControlSetValueUnit(" dB", id);
    }
    panel.Open();
    const RefPtr<GImage> picture = panel.Render();
    MaybeWritePng(*picture, "multiband_graph");
    ExpectMatchesReference(*picture, "multiband_graph");
}

TEST(MultibandGraph, TwoBandLabelsSitAtBothEnds) {
    TestPanel panel(320, 220, kPanel);
    MultibandGraph* g = Graph(panel, 2, 150, 0, 0);
    g->MultibandGraphSetPlotRect(FloatRect{4, 4, 296, 172});
    g->MultibandGraphSetBandCount(2);
    for (int32_t id = 0; id < 2; ++id)
        g->ControlSetValueUnit(" dB", id);
    panel.Open();
    const RefPtr<GImage> p = panel.Render();
    // The label row below the plot: green text from the plot left, blue text up to the width.
    int32_t greenLeft = 1000, blueRight = -1;
    for (int32_t y = 172 + 14; y < 200; ++y)
        for (int32_t x = 0; x < 300; ++x) {
            const Color c = PixelOf(*p, 10 + x, 10 + y);
            // The colour tests leave out the panel's own 40, 60, 80: its green is too low for the
            // first and its blue for the second.
            if (c.green > 120 && c.red > 80 && c.blue > 120 && c.red < c.green - 60) greenLeft = std::min(greenLeft, x);
            if (c.blue > 150 && c.red < 80) blueRight = std::max(blueRight, x);
        }
    // If no green pixel was found, the starting 1000 fails the upper bound; likewise -1 fails the
    // lower bound for blue.
    EXPECT_GE(greenLeft, 4);
    EXPECT_LE(greenLeft, 6);
    EXPECT_GE(blueRight, 288);
    EXPECT_LT(blueRight, 292);
}

TEST(TextLabel, NumbersAndBoundsFollowTheText) {
    TextLabel label;
    struct {
        float value;
        uint32_t decimals;
        const char* text;
    } const cases[] = {{123456, 2, "123,456.00"},       {-123, 1, "-123.0"},  {999.999f, 2, "999.99"},
                       {0.5f, 0, "0.500000"},          {1234567.891f, 2, "1,234,567.87"}, {-1234.5f, 1, "-1,234.5"}};
    // Digits past the asked count are cut off, not rounded: 999.999 gives 999.99. The float
    // nearest 1234567.891 is 1234567.875, hence .87. Zero decimals gives six places.
    for (const auto& c : cases) {
        label.TextValueSetNumber(c.value, c.decimals);
        EXPECT_EQ(label.text, c.text);
    }
    // The number texts above are made without the engine; it is started before a font is chosen
    // and the text measured.
    StartEngineWithFixtures();
    label.SetTextFont(1);
    label.SetTextSize(10.0f);
    label.TextValueSetNumber(12.5f, 2);
    const FloatRect b = label.Bounds();
    ASSERT_GT(b.right - b.left, 0.0f);
    EXPECT_EQ(b.left, 0.0f);
    label.SetPosition(FloatPoint{10, 5});
    EXPECT_EQ(label.Bounds().left, 10.0f);
    EXPECT_EQ(label.Bounds().top, 5.0f);
    // Moving the label shifts its bounds but must not change their width.
    EXPECT_FLOAT_EQ(label.Bounds().right - label.Bounds().left, b.right - b.left);
    label.TextValueAppend(" dB");
    // The label was moved right by 10, so only a right edge beyond b.right + 10 proves that the
    // appended unit widened the text.
    EXPECT_GT(label.Bounds().right, b.right + 10);
}
