// The port's lines, shapes, decorations and state saver: which pixels each operation plots, with
// which colour and transfer.
#include "graphics/bitmap_font.h"
#include "graphics/builtin_items.h"
#include "graphics/gradient.h"
#include "graphics/port_state.h"
#include "graphics/ports.h"
#include "recording_port.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

using namespace mizar::graphics;
using test::Plot;
using test::RecordingPort;
using Points = std::vector<std::pair<int32_t, int32_t>>;

// Opening a port fills the shared line tables, so the port has to exist before they are read here.
TEST(GfxPortLines, TablesAreBuiltWithTheFirstPort) {
    RefPtr<GImage> im = GImageCreateSized(2, 2, ImageFormat::Bgra32);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    const PortLineTables& t = GfxPortTables();
    ASSERT_TRUE(t.built);
    EXPECT_EQ(t.lineThickness[0], 181);
    EXPECT_EQ(t.lineThickness[31], 254);
    const int32_t falloff[] = {255, 255, 253, 250, 247, 242};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(t.lineFalloff[i], falloff[i]) << i;
    EXPECT_EQ(t.lineFalloff[47], 5);
    // Entries 57 to 63 must be zero while entry 56 must not be, so the two checks together pin the
    // exact index where the falloff ends.
    for (int i = 57; i < 64; ++i)
        EXPECT_EQ(t.lineFalloff[i], 0) << i;
    EXPECT_NE(t.lineFalloff[56], 0);
    // Entries 0 and 31 add up to 255 + 38 = 293, the same sum the Wu line test expects from the
    // two pixels of a row.
    EXPECT_EQ(t.wuAlpha[0], 255);
    EXPECT_EQ(t.wuAlpha[31], 38);
}

TEST(GfxPortLines, PlainLines) {
    // The expected pixels are listed in plotting order, so each comparison checks the direction of
    // travel as well as the positions.
    struct Case {
        FloatPoint a, b;
        Points plotted;
    };
    // From (0,0) to (4,2) the ideal row is 0.5 at x = 1 and 1.5 at x = 3, and both ties go to the
    // larger row. Equal end points still plot one pixel, and swapping the ends of a horizontal
    // line reverses the order.
    const Case cases[] = {
        {{2, 2}, {5, 2}, {{2, 2}, {3, 2}, {4, 2}, {5, 2}}},
        {{5, 2}, {2, 2}, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
        {{3, 3}, {3, 3}, {{3, 3}}},
        {{0, 0}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {{1, 0}, {1, 3}, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
        {{-5, 20}, {-1, 30}, {}},                            // both ends left of the clip
        {{6, 5}, {30, 5}, {{6, 5}, {7, 5}, {8, 5}, {9, 5}}}, // cut at right - 1
    };
    for (const Case& c : cases) {
        // A fresh port for each case keeps plots from piling up, and its small clip is what cuts
        // the last two lines.
        RecordingPort port(IntRect{0, 0, 10, 10});
        port.StrokeLine(c.a, c.b, false);
        EXPECT_EQ(port.Points(), c.plotted) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
    }
    // Every octant: end points included, one pixel per major step, in order from p1.
    for (auto [dx, dy] : {std::pair{7, 3}, {3, 7}, {-7, 3}, {-3, 7}, {7, -3}, {3, -7}, {-7, -3}, {-3, -7}}) {
        RecordingPort port;
        port.StrokeLine(FloatPoint{50, 50}, FloatPoint{float(50 + dx), float(50 + dy)}, false);
        // For (7, 3) the major axis is x, so the count is 7 + 1 = 8 pixels; (3, 7) gives 8 as
        // well, counted along y.
        ASSERT_EQ(port.plots.size(), size_t(std::max(std::abs(dx), std::abs(dy)) + 1));
        EXPECT_EQ(port.Points().front(), (std::pair{50, 50}));
        EXPECT_EQ(port.Points().back(), (std::pair{50 + dx, 50 + dy}));
    }
    // The plain line takes each pixel's colour from the stroke gradient; the others do not.
    RecordingPort port;
    // Both stops have blue 0 while the stroke colour set below has blue 255, so a pixel's blue
    // value tells which of the two sources coloured it.
    RefPtr<Gradient> g = GradientCreate();
    GradientSetStop(*g, ColorRgb(0, 0, 0), 0, 0.0f);
    GradientSetStop(*g, ColorRgb(255, 0, 0), 1, 1.0f);
    GradientSetKind(*g, GradientKind::Horizontal);
    GradientPrepare(*g, 0, 0, 20, 20);
    port.SetStrokeColor(ColorRgb(0, 0, 255));
    port.SetStrokeGradient(g);
    port.StrokeLine(FloatPoint{0, 1}, FloatPoint{19, 1}, false);
    // Red climbs from 0 towards 255 along the line, so the first pixel must be darker than the
    // last.
    EXPECT_LT(port.plots.front().colour.red, port.plots.back().colour.red);
    EXPECT_EQ(port.plots.front().colour.blue, 0);
    // The plots of the plain line have blue 0 and would fail the loop below, so they are dropped
    // before the other two kinds of line are drawn.
    port.plots.clear();
    port.StrokeLine(FloatPoint{0, 1}, FloatPoint{19, 1}, true);
    port.StrokeWuLine(FloatPoint{0, 5}, FloatPoint{19, 7});
    for (const Plot& p : port.plots)
        ASSERT_EQ(p.colour.blue, 255);
}

TEST(GfxPortLines, AntialiasedHorizontalLine) {
    RecordingPort port;
    port.SetStrokeColor(ColorRgb(10, 20, 30));
    port.StrokeLine(FloatPoint{0, 10}, FloatPoint{20, 10}, true);
    std::map<int32_t, std::map<int32_t, uint8_t>> columns; // column -> row -> alpha
    std::vector<int32_t> order;
    for (const Plot& p : port.plots) {
        // A column is noted only when x differs from the previous plot. If the walk came back to
        // an earlier column, it would be noted twice and the count of 22 would fail.
        if (order.empty() || order.back() != p.x) order.push_back(p.x);
        columns[p.x][p.y] = p.colour.alpha;
        EXPECT_EQ(p.colour.red, 10);
    }
    // Walked from p2 to p1: columns 21 down to 0.
    ASSERT_EQ(order.size(), 22u);
    EXPECT_EQ(order.front(), 21);
    EXPECT_EQ(order.back(), 0);
    // Inside the line every column has the same profile of three rows, with slightly different
    // alphas above and below. Comparing whole maps also rules out a fourth row. Columns 0, 1, 20
    // and 21 are left out because the ends fade them.
    for (int32_t x = 2; x <= 19; ++x) {
        EXPECT_EQ(columns[x], (std::map<int32_t, uint8_t>{{9, 28}, {10, 180}, {11, 31}})) << x;
    }
    // Coverage 4, 132, 252 and 124 at the ends scale the same falloff.
    EXPECT_LT(columns[21][10], columns[20][10]);
    EXPECT_LT(columns[20][10], 180);
    EXPECT_LT(columns[0][10], columns[1][10]);

    // Without any length the antialiased line plots nothing, unlike the plain line, which still
    // plots its single point.
    RecordingPort point;
    point.StrokeLine(FloatPoint{4, 4}, FloatPoint{4, 4}, true);
    EXPECT_TRUE(point.plots.empty());
}

TEST(GfxPortLines, AntialiasedLinesBeyondTwelveBitCoordinates) {
    // 12.20 fixed point ends at 2,048 pixels; far out the line must still land where it is drawn.
    RecordingPort port(IntRect{0, 0, 6000, 6000});
    port.StrokeLine(FloatPoint{4000, 5000}, FloatPoint{4010, 5000}, true);
    ASSERT_FALSE(port.plots.empty());
    std::set<int32_t> columns, rows;
    for (const Plot& p : port.plots) {
        columns.insert(p.x);
        rows.insert(p.y);
    }
    EXPECT_EQ(*columns.begin(), 4000);
    // The last column is one past the end point, just as the line from 0 to 20 reaches column 21.
    EXPECT_EQ(*columns.rbegin(), 4011);
    EXPECT_EQ(rows, (std::set<int32_t>{4999, 5000, 5001}));
    RecordingPort steep(IntRect{0, 0, 6000, 6000});
    // A mostly vertical line takes the other major axis. Its x range of 3000 to 3004 may spill by
    // one pixel on each side, and its y range by one row at the far end.
    steep.StrokeLine(FloatPoint{3000, 2500}, FloatPoint{3004, 2600}, true);
    for (const Plot& p : steep.plots) {
        ASSERT_GE(p.x, 2999);
        ASSERT_LE(p.x, 3005);
        ASSERT_GE(p.y, 2500);
        ASSERT_LE(p.y, 2601);
    }
}

TEST(GfxPortLines, WuLines) {
    struct Case {
        FloatPoint a, b;
        size_t count;
    };
    // Horizontal, diagonal and vertical lines run exactly through pixel centres, so each step
    // plots one opaque pixel instead of a blended pair. The vertical line covers rows 5 to 1,
    // hence 5 plots.
    for (Case c : {Case{{0, 0}, {3, 0}, 4}, Case{{0, 0}, {3, 3}, 4}, Case{{3, 5}, {3, 1}, 5}}) {
        RecordingPort port;
        port.StrokeWuLine(c.a, c.b);
        ASSERT_EQ(port.plots.size(), c.count);
        for (const Plot& p : port.plots)
            EXPECT_EQ(p.colour.alpha, 255);
    }
    RecordingPort port;
    port.StrokeWuLine(FloatPoint{0, 0}, FloatPoint{2, 8});
    // Rows 0 to 7 take two pixels each and the end point takes one: 8 * 2 + 1 = 17.
    ASSERT_EQ(port.plots.size(), 17u);
    // The two pixels of a row are plotted one after the other, so row n owns plots 2n and 2n + 1;
    // row 3 owns plots 6 and 7.
    for (int32_t row = 0; row < 8; ++row) {
        EXPECT_EQ(port.plots[2 * row].y, row);
        EXPECT_EQ(port.plots[2 * row + 1].y, row);
        // Entries w and w ^ 31 of the table: their alphas always add up to 293.
        EXPECT_EQ(port.plots[2 * row].colour.alpha + port.plots[2 * row + 1].colour.alpha, 293);
    }
    // The end point is plotted last, alone and opaque, because it falls exactly on a pixel.
    EXPECT_EQ(port.plots.back().x, 2);
    EXPECT_EQ(port.plots.back().y, 8);
    EXPECT_EQ(port.plots.back().colour.alpha, 255);
}

TEST(GfxPortShapes, RectanglesAndEllipses) {
    RecordingPort rect;
    // The stroke stops one pixel short of the right and bottom edges, covering columns 0 to 3 and
    // rows 0 to 2. It runs clockwise from the top-left and visits each corner once, which gives 2
    // * (4 + 3) - 4 = 10 pixels.
    rect.StrokeRect(FloatRect{0, 0, 4, 3});
    EXPECT_EQ(rect.Points(),
              (Points{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}));

    RecordingPort fill;
    // Unlike the stroke, the fill includes the right and bottom edges: 5 columns by 4 rows make 20
    // pixels, and the last one is (4, 3).
    fill.FillRect(FloatRect{0, 0, 4, 3});
    EXPECT_EQ(fill.plots.size(), 20u);
    EXPECT_EQ(fill.SortedPoints().back(), (std::pair{4, 3}));

    RecordingPort ellipse;
    ellipse.StrokeEllipse(FloatPoint{10, 10}, 3, 2);
    ASSERT_GE(ellipse.plots.size(), 4u);
    const Points drawn = ellipse.Points();
    // The four axis points come first, as top, bottom, left and right: 10 - 2 = 8, 10 + 2 = 12, 10
    // - 3 = 7 and 10 + 3 = 13.
    EXPECT_EQ(Points(drawn.begin(), drawn.begin() + 4), (Points{{10, 8}, {10, 12}, {7, 10}, {13, 10}}));
    for (auto [x, y] : ellipse.Points()) {
        // Every pixel lies near the ellipse (x-10)^2/9 + (y-10)^2/4 = 1.
        const double v = (x - 10) * (x - 10) / 9.0 + (y - 10) * (y - 10) / 4.0;
        // Whole pixels cannot sit exactly on the curve, so a band around 1 is accepted. An axis
        // point such as (10, 8) gives 0 + 4/4 = 1.
        EXPECT_GT(v, 0.4);
        EXPECT_LT(v, 1.6);
    }
    RecordingPort dot;
    // With zero radii the four axis points fall on the centre, which is therefore plotted four
    // times and followed by nothing else.
    dot.StrokeEllipse(FloatPoint{5, 5}, 0, 0);
    EXPECT_EQ(dot.Points(), (Points{{5, 5}, {5, 5}, {5, 5}, {5, 5}}));
}

TEST(GfxPortShapes, Arcs) {
    constexpr float kTwoPi = 3.14159274f * 2.0f;
    RecordingPort unit;
    // A full turn of radius 1 plots its four pixels once each, without repeating the start. The
    // second has y = 9, since growing angles go up the screen while y grows downwards.
    unit.StrokeArc(FloatPoint{10, 10}, 1, 0, 0.0f, kTwoPi);
    EXPECT_EQ(unit.Points(), (Points{{11, 10}, {10, 9}, {9, 10}, {10, 11}}));

    RecordingPort none;
    // A zero sweep, a zero radius and a negative radius each draw nothing. They share one
    // recorder, so a single check covers all three.
    none.StrokeArc(FloatPoint{10, 10}, 5, 0, 1.0f, 0.0f);
    none.StrokeArc(FloatPoint{10, 10}, 0, 0, 0.0f, kTwoPi);
    none.StrokeArc(FloatPoint{10, 10}, -4, 0, 0.0f, kTwoPi);
    EXPECT_TRUE(none.plots.empty());

    RecordingPort negative, positive;
    // A sweep of -1.5 from 2.0 ends at 0.5, so it covers the same arc as 1.5 from 0.5. The points
    // are compared unsorted, so the negative sweep must also be drawn from its smaller angle
    // upwards.
    negative.StrokeArc(FloatPoint{30, 30}, 12, 0, 2.0f, -1.5f);
    positive.StrokeArc(FloatPoint{30, 30}, 12, 0, 0.5f, 1.5f);
    // Without this check two empty recordings would count as equal arcs.
    EXPECT_FALSE(positive.plots.empty());
    EXPECT_EQ(negative.Points(), positive.Points());

    // A quarter sweep from 0 runs counter-clockwise on the screen: right of the centre, then up.
    RecordingPort quarter;
    quarter.StrokeArc(FloatPoint{30, 30}, 12, 0, 0.0f, kTwoPi / 4);
    // Angle 0 lies to the right of the centre, at 30 + 12 = 42.
    EXPECT_EQ(quarter.Points().front(), (std::pair{42, 30}));
    for (auto [x, y] : quarter.Points()) {
        EXPECT_GE(x, 30);
        EXPECT_LE(y, 30);
    }
}

TEST(GfxPortShapes, RoundRectCornersIgnoreTheGradient) {
    RecordingPort plain, shaded;
    plain.StrokeRoundRect(FloatRect{0, 0, 30, 20}, 5, 5);
    shaded.SetStrokeGradient(GradientCreate());
    shaded.StrokeRoundRect(FloatRect{0, 0, 30, 20}, 5, 5);
    // Only positions are compared, so a gradient may change colours but must not move, add or drop
    // a pixel.
    EXPECT_EQ(plain.Points(), shaded.Points());
    // A square-cornered outline of this size would have 2 * (30 + 20) - 4 = 96 pixels; cutting the
    // corners takes some away, so the bound is set lower.
    EXPECT_GT(plain.plots.size(), 80u);
    for (auto [x, y] : plain.Points()) {
        // As with the plain rectangle, the right and bottom edges stay outside, so the largest x
        // is 29 and the largest y is 19.
        EXPECT_TRUE(x >= 0 && x <= 29 && y >= 0 && y <= 19) << x << "," << y;
    }
}

TEST(GfxPortDecorations, BevelsAndLines) {
    RecordingPort port;
    port.FrameBevelA(FloatRect{0, 0, 10, 10});
    std::set<std::pair<int32_t, int32_t>> multiply, screen;
    // The bevel is two outlines told apart by transfer mode. Collecting them in sets removes
    // repeated pixels, so the sizes below count distinct positions.
    for (const Plot& p : port.plots) {
        if (p.mode == TransferMode::Multiply) {
            EXPECT_EQ(p.alpha, 255);
            multiply.insert({p.x, p.y});
        } else {
            EXPECT_EQ(p.mode, TransferMode::Screen);
            EXPECT_EQ(p.alpha, 200);
            screen.insert({p.x, p.y});
        }
    }
    // A 9 by 9 outline has 4 * 9 - 4 = 32 pixels. Pairs sort by x and then y, so the first and
    // last elements are the top-left and bottom-right corners.
    EXPECT_EQ(multiply.size(), 32u); // the outline of 0..8 by 0..8
    EXPECT_EQ(*multiply.begin(), (std::pair{0, 0}));
    EXPECT_EQ(*multiply.rbegin(), (std::pair{8, 8}));
    // The second outline has the same size and is moved by one pixel in both directions, spanning
    // 1 to 9.
    EXPECT_EQ(screen.size(), 32u);
    EXPECT_EQ(*screen.begin(), (std::pair{1, 1}));
    EXPECT_EQ(*screen.rbegin(), (std::pair{9, 9}));
    // The bevel leaves its own stroke transfer and gradient set on the port, so a caller that
    // needs the old ones must save them first.
    EXPECT_EQ(port.strokeTransfer.mode, uint32_t(TransferMode::Screen));
    EXPECT_EQ(port.strokeTransfer.alpha, 200);
    ASSERT_TRUE(port.StrokeGradient());
    EXPECT_EQ(port.StrokeGradient()->kind, GradientKind::DiagonalDownRight);
    // Light grey at the top-left, mid grey at the bottom-right.
    EXPECT_GT(port.plots.front().colour.red, port.plots[12].colour.red);

    RecordingPort lines;
    // Neither the colour nor the transfer mode is one the etched line draws with, so the checks
    // after the loop can tell whether both were put back.
    lines.SetPaintColor(ColorRgb(1, 2, 3));
    lines.SetPaintTransferMode(TransferMode::Copy);
    lines.DrawEtchedLine(0, 9, 5);
    // Both ends are included, so columns 0 to 9 give 10 pixels on row 5 and another 10 on row 6.
    ASSERT_EQ(lines.plots.size(), 20u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(lines.plots[i].y, 5);
        EXPECT_EQ(lines.plots[i].colour, ColorRgb(128, 128, 128));
        EXPECT_EQ(lines.plots[i].mode, uint32_t(TransferMode::Over));
        EXPECT_EQ(lines.plots[i].alpha, 200);
        EXPECT_EQ(lines.plots[10 + i].y, 6);
        EXPECT_EQ(lines.plots[10 + i].colour, ColorWhite);
    }
    EXPECT_EQ(lines.paintColor, ColorRgb(1, 2, 3));
    EXPECT_EQ(lines.paintTransfer.mode, uint32_t(TransferMode::Copy));
    lines.plots.clear();
    // Here each row has two pixels, so plot 0 starts the upper row and plot 2 the lower. The
    // colours are swapped compared with the etched line.
    lines.DrawRaisedLine(0, 1, 0);
    EXPECT_EQ(lines.plots[0].colour, ColorWhite);
    EXPECT_EQ(lines.plots[2].colour, ColorRgb(128, 128, 128));
}

TEST(GfxPortDecorations, TextPlacement) {
    // The font list is shared state, so it is cleared at both ends of the test to keep fonts from
    // carrying over.
    FontListRemove();
    FontDescription d;
    d.size = 11;
    std::strcpy(d.faceName, "Arial");
    int32_t systemId = 0;
    ASSERT_TRUE(FontIdForSystemFont(d, systemId));
    struct Case {
        uint32_t alignment;
        int32_t x, y;
    };
    // The free space is 100 - 20 = 80 across and 50 - 10 = 40 down. Centring takes half of it,
    // giving 40 and 20, and the far edges take all of it. Value 9 lands at the top-left just as 0
    // does.
    for (Case c :
         {Case{4, 40, 20}, Case{5, 0, 20}, Case{9, 0, 0}, Case{0, 0, 0}, Case{8, 80, 40}, Case{1, 40, 0}}) {
        RecordingPort port;
        port.SetTextFont(uint32_t(systemId));
        port.SetTextAlignment(c.alignment);
        port.DrawTextInRect(FloatRect{0, 0, 100, 50}, FloatPoint{20, 10}, "text");
        ASSERT_EQ(port.texts.size(), 1u) << c.alignment;
        EXPECT_EQ(port.texts[0], (std::pair{c.x, c.y})) << c.alignment;
    }
    RecordingPort empty;
    // A valid font is set first, so the first two calls are refused for the empty rectangle and
    // the empty string and not for the font. Only the third call tests an unknown font id.
    empty.SetTextFont(uint32_t(systemId));
    empty.DrawTextInRect(FloatRect{0, 0, 0, 50}, FloatPoint{20, 10}, "text");
    empty.DrawTextInRect(FloatRect{0, 0, 100, 50}, FloatPoint{20, 10}, "");
    empty.SetTextFont(12345);
    empty.DrawTextInRect(FloatRect{0, 0, 100, 50}, FloatPoint{20, 10}, "text");
    EXPECT_TRUE(empty.texts.empty());

    // A bitmap font draws itself, measured when the size is 0 x 0.
    RefPtr<GFont> arial;
    int32_t arialId = 0;
    FontFromResourceItem(arial, BuiltinResourceItem("arial"), arialId);
    RefPtr<GImage> im = GImageCreateSized(100, 50, ImageFormat::Bgra32);
    // On a white background any pixel whose first byte is not 255 was touched by the text, which
    // is how the scan below finds the rows in use.
    GImageFill(*im, ColorWhite, ChannelMask::All);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    port->SetTextFont(uint32_t(arialId));
    port->SetTextSize(12);
    port->SetTextColor(ColorBlack);
    port->SetTextAlignment(4);
    port->DrawTextInRect(FloatRect{0, 0, 100, 50}, FloatPoint{0, 0}, "Mid");
    int32_t minY = 99, maxY = -1;
    for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 100; ++x)
            if (GImagePixelAddress(*im, x, y)[0] != 255) minY = std::min(minY, y), maxY = std::max(maxY, y);
    EXPECT_GE(minY, 17); // a 15-pixel line centred in 50 rows starts at 17.5
    // The line ends at 17.5 + 15 = 32.5, so row 33 is the furthest it can reach after rounding.
    EXPECT_LE(maxY, 33);
    FontListRemove();
}

TEST(GfxPortStateSaver, NestedSaversRestoreInReverseOrder) {
    RefPtr<GImage> im = GImageCreateSized(40, 40, ImageFormat::Bgra32);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    RefPtr<Gradient> before = GradientCreate();
    port->SetStrokeGradient(before);
    // The fractions matter: they show that the origin comes back as floats and not only as whole
    // pixels.
    port->SetPortOrigin(FloatPoint{1.5f, 2.5f});
    {
        GfxPortStateSaver outer(port.get());
        port->SetPortOrigin(FloatPoint{10, 10});
        port->SetClipRect(FloatRect{5, 5, 20, 20});
        RefPtr<Gradient> inside = GradientCreate();
        port->SetStrokeGradient(inside);
        {
            // This saver captures the state set inside the outer scope, so its destructor must
            // bring back that state and not the one from before the outer saver.
            GfxPortStateSaver inner(port.get());
            port->SetPortOrigin(FloatPoint{30, 30});
            port->SetClipRect(FloatRect{0, 0, 3, 3});
            port->SetStrokeGradient(nullptr);
        }
        EXPECT_EQ(port->GetPortOrigin().x, 10.0f);
        // The clip is readable both as an integer region and as a float box, and the two have to
        // be restored together.
        EXPECT_EQ(port->ClipRegion().GetBox(), (IntRect{5, 5, 20, 20}));
        EXPECT_EQ(port->ClipBox().right, 20.0f);
        EXPECT_EQ(port->StrokeGradient().get(), inside.get());
        // The count is taken after the inner saver has gone. Clearing the port's gradient must
        // then release exactly one reference, which shows that the restored gradient is properly
        // counted by the port.
        const uint32_t held = inside->RefCount();
        port->SetStrokeGradient(nullptr);
        EXPECT_EQ(inside->RefCount(), held - 1);
    }
    EXPECT_EQ(port->GetPortOrigin().x, 1.5f);
    int32_t x, y;
    // The integer origin drops the fraction: 1.5 gives 1 and 2.5 gives 2, where rounding halves up
    // would give 2 and 3.
    port->GetPortIntOrigin(x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(port->ClipRegion().GetBox(), (IntRect{0, 0, 40, 40}));
    EXPECT_EQ(port->StrokeGradient().get(), before.get());
    // A null port is accepted both when the saver is built and when it is destroyed at the end of
    // the test.
    GfxPortStateSaver nothing(nullptr);
}
