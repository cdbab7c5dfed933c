// The level bar: its snapshot of the panel, clamped positions, direction from the placement,
// redraws straight into the panel window, and its picture against a reference.
#include "graph_fixture.h"

#include "widgets/controls/level_bars.h"

#include <gtest/gtest.h>

using namespace mizar::graphics;
using namespace mizar::widgets;
using namespace mizar::widgets::test;

namespace {

constexpr Color kPanel = ColorRgb(40, 60, 80);
constexpr Color kYellow = ColorRgb(255, 255, 0);

// The bar's rasterized fill may lose a few levels of coverage.
bool Near(uint32_t rgb, Color c) {
    auto close = [](uint32_t a, uint32_t b) { return (a > b ? a - b : b - a) <= 4; };
    return close(rgb & 0xFF, c.red) && close((rgb >> 8) & 0xFF, c.green) && close((rgb >> 16) & 0xFF, c.blue);
}

EnvelopeView* Bar(TestPanel& panel, int32_t x, int32_t y, int32_t w, int32_t h, int32_t maximum) {
    auto* bar = new EnvelopeView(panel.root.get(), Place(30, x, y, w, h), maximum);
    bar->bar.SetPaintColor(kYellow);
    return bar;
}

} // namespace

TEST(EnvelopeView, PositionsAreClampedAndAnUnchangedOneDrawsNothing) {
    TestPanel panel(300, 140, kPanel);
    EnvelopeView* bar = Bar(panel, 10, 10, 100, 10, 80);
    bar->EnvelopeViewSetPosition(30, true); // before the first show: stored, never drawn
    EXPECT_EQ(bar->position, 30);
    EXPECT_EQ(bar->drawCount, 0u);
    bar->EnvelopeViewSetPosition(0, false);
    panel.Open();
    ASSERT_TRUE(bar->snapshot);
    const uint32_t drawn = bar->drawCount;
    bar->EnvelopeViewSetPosition(-5, true);
    EXPECT_EQ(bar->position, 0);
    EXPECT_EQ(bar->drawCount, drawn);
    bar->EnvelopeViewSetPosition(90, true);
    EXPECT_EQ(bar->position, 80);
    EXPECT_EQ(bar->drawCount, drawn + 1);
    bar->EnvelopeViewSetPosition(80, true);
    EXPECT_EQ(bar->drawCount, drawn + 1);
    // The redraw went straight to the window.
    EXPECT_TRUE(Near(panel.Pixel(10 + 79, 15), kYellow));
    EXPECT_EQ(panel.Pixel(10 + 81, 15), Rgb(kPanel));
    // Position 0 shows the bare snapshot.
    bar->EnvelopeViewSetPosition(0, true);
    EXPECT_EQ(panel.Pixel(10 + 2, 15), Rgb(kPanel));
}

TEST(EnvelopeView, DirectionFollowsThePlacement) {
    TestPanel panel(300, 140, kPanel);
    EnvelopeView* wide = Bar(panel, 10, 10, 247, 10, 247);
    EnvelopeView* tall = Bar(panel, 10, 30, 10, 100, 100);
    EnvelopeView* square = Bar(panel, 30, 30, 20, 20, 20);
    EXPECT_TRUE(wide->horizontal);
    EXPECT_FALSE(tall->horizontal);
    EXPECT_FALSE(square->horizontal);
    panel.Open();
    tall->EnvelopeViewSetPosition(60, false);
    const RefPtr<GImage> p = panel.Render();
    EXPECT_EQ(Rgb(PixelOf(*p, 15, 30 + 59)), Rgb(kPanel));
    EXPECT_TRUE(Near(Rgb(PixelOf(*p, 15, 30 + 61)), kYellow));
    EXPECT_TRUE(Near(Rgb(PixelOf(*p, 15, 30 + 99)), kYellow));
}

TEST(EnvelopeView, BevelledBarsMatchTheReference) {
    TestPanel panel(300, 140, kPanel);
    EnvelopeView* wide = Bar(panel, 10, 10, 247, 10, 247);
    wide->bevel = true;
    EnvelopeView* tall = Bar(panel, 10, 30, 10, 100, 100);
    tall->bevel = true;
    tall->bar.SetPaintColor(ColorRgba(0, 0, 0, 128));
    tall->bar.SetPaintTransfer(PixelTransfer{});
    panel.Open();
    wide->EnvelopeViewSetPosition(100, false);
    tall->EnvelopeViewSetPosition(40, false);
    const RefPtr<GImage> p = panel.Render();
    // Light along the top (x 0 to 98) and the left, dark along x 99 and the bottom row.
    const Color top = PixelOf(*p, 10 + 50, 10), left = PixelOf(*p, 10, 15);
    const Color right = PixelOf(*p, 10 + 99, 15), bottom = PixelOf(*p, 10 + 50, 10 + 9);
    EXPECT_GT(top.blue, 100);
    EXPECT_GT(left.blue, 100);
    EXPECT_LT(right.red, 200);
    EXPECT_LT(bottom.red, 200);
    MaybeWritePng(*p, "level_bars");
    ExpectMatchesReference(*p, "level_bars");
}
