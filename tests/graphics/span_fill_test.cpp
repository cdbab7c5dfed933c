// Rows drawn at once through the offscreen port give the same pixels as the pixel-by-pixel path,
// for every transfer mode, mask and opacity, and through fills, paths and the rasterizer.
#include "graphics/gradient.h"
#include "graphics/graphic_object.h"
#include "graphics/ports.h"
#include "graphics/rasterizer.h"
#include "graphics/vector_path.h"
#include "platform/core/random.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using namespace mizar::graphics;

namespace {

// The seed doubles as the generator's state, so equal arguments give identical images and two
// ports can start from the same background. The top byte of each step is used because the low bits
// of such a generator repeat after short periods. Alpha is random too, so modes that read the
// destination's alpha meet many values of it.
RefPtr<GImage> Noise(uint32_t seed, int32_t w, int32_t h) {
    RefPtr<GImage> image = GImageCreateSized(w, h, ImageFormat::Bgra32);
    for (uint32_t i = 0; i < image->pixelBytes; ++i)
        image->pixels[i] = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    return image;
}

// A port whose spans go through the base: one PlotPaintPixel per pixel.
class PixelByPixelPort : public OffscreenPort {
public:
    using OffscreenPort::OffscreenPort;
    // The qualified name turns off virtual dispatch for this one call, so OffscreenPort's own
    // handling of the span is passed by. Without the qualifier the function would call itself
    // without end.
    void PlotPaintSpan(int32_t x0, int32_t x1, int32_t y, const Color* c) override {
        DrawPort::PlotPaintSpan(x0, x1, y, c);
    }
    void PlotStrokeSpan(int32_t x0, int32_t x1, int32_t y, const Color* c) override {
        DrawPort::PlotStrokeSpan(x0, x1, y, c);
    }
};

// The byte counts are checked first so that memcmp stays inside both buffers. Width and height are
// not compared, so callers must create both images with the same sides.
bool Same(const GImage& a, const GImage& b) {
    return a.pixelBytes == b.pixelBytes && std::memcmp(a.pixels, b.pixels, a.pixelBytes) == 0;
}

} // namespace

// Runs 2 * 36 * 6 * 3 * 3 = 3888 combinations of vector path, mode, mask, alpha and colour. In
// each one both ports receive the same calls on the same noise, and the two images must end up
// equal byte for byte.
TEST(GfxSpanFill, EveryTransferMatchesThePixelPath) {
    const uint8_t masks[] = {ChannelMask::Colour,       ChannelMask::Alpha,     ChannelMask::All,
                             ChannelMask::ColourTables, ChannelMask::AllTables, 3};
    // The three colours are partly transparent, opaque and fully transparent, so shortcuts taken
    // for an alpha of 255 or 0 are covered as well as the general blend.
    const Color colours[] = {ColorRgba(200, 40, 90, 160), ColorRgba(10, 250, 3, 255), ColorRgba(1, 2, 3, 0)};
    int cases = 0;
    for (bool vector : {true, false})
        for (uint32_t mode = 0; mode <= 35; ++mode)
            for (uint8_t mask : masks)
                for (uint8_t alpha : {uint8_t(0), uint8_t(77), uint8_t(255)})
                    for (const Color& colour : colours) {
                        // This is a process-wide switch and not a property of the port, so it is
                        // set before either port draws and turned back on after the loops.
                        PixelTransferSetVectorPath(vector);
                        // Both images take the same seed, so any difference at the end comes from
                        // the drawing and not from the background.
                        RefPtr<GImage> a = Noise(mode * 131 + mask, 23, 5),
                                       b = Noise(mode * 131 + mask, 23, 5);
                        PixelByPixelPort slow(a);
                        OffscreenPort fast(b);
                        // The casts give both entries one type. A braced list of two different
                        // pointer types would not compile in a range for.
                        for (DrawPort* port :
                             {static_cast<DrawPort*>(&slow), static_cast<DrawPort*>(&fast)}) {
                            PixelTransfer t;
                            PixelTransferInit(t, mode, mask, alpha);
                            port->SetPaintTransfer(t);
                            port->SetStrokeTransfer(t);
                            PixelTransferPrepareRect(t, IntRect{0, 0, 23, 5}); // the same Dissolve draws
                            port->SetPortOrigin(FloatPoint{-3, 1});
                            port->PlotPaintSpan(-2, 30, 0, &colour); // past both ends
                            port->PlotStrokeSpan(5, 9, 2, &colour);
                            port->PlotPaintSpan(7, 7, 3, &colour);
                            port->PlotPaintSpan(4, 2, 1, &colour);  // reversed: nothing
                            port->PlotPaintSpan(0, 10, 9, &colour); // below the image
                            std::vector<Color> row(30);
                            // Every pixel gets its own colour, so a row shifted by one shows up.
                            // Alpha climbs from 0 to 29 * 8 = 232, and red wraps at the last
                            // entry, where 261 becomes 5.
                            for (size_t k = 0; k < row.size(); ++k)
                                row[k] =
                                    ColorRgba(uint8_t(k * 9), colour.green, uint8_t(255 - k), uint8_t(k * 8));
                            // The row begins left of the image, so clipping has to drop the
                            // leading colours along with the columns and not just move the start.
                            port->PlotPaintRow(-4, 4, row.data(), 30);
                            port->PlotStrokeRow(3, 1, row.data(), 6);
                        }
                        // An assertion and not an expectation: one broken routine could otherwise
                        // print thousands of failures.
                        ASSERT_TRUE(Same(*a, *b)) << "mode " << mode << " mask " << int(mask) << " alpha "
                                                  << int(alpha) << (vector ? " vector" : " plain");
                        ++cases;
                    }
    PixelTransferSetVectorPath(true);
    EXPECT_GT(cases, 0);
}

// All the drawings pile up on one image per port and are compared once at the end. A mismatch
// therefore does not say which of them caused it.
TEST(GfxSpanFill, FillsAndPathsMatchThePixelPath) {
    RefPtr<GImage> a = Noise(7, 96, 64), b = Noise(7, 96, 64);
    PixelByPixelPort slow(a);
    OffscreenPort fast(b);
    for (DrawPort* port : {static_cast<DrawPort*>(&slow), static_cast<DrawPort*>(&fast)}) {
        VectorPath shaded;
        PathSetOval(shaded, FloatPoint{75, 20}, 14.6f);
        RefPtr<Gradient> ramp = GradientCreate();
        GradientSetKind(*ramp, GradientKind::Radial);
        GradientSetStop(*ramp, ColorRgb(255, 0, 0), 0, 0.0f);
        GradientSetStop(*ramp, ColorRgba(0, 0, 255, 90), 1, 1.0f);
        shaded.SetPaintGradient(ramp);
        shaded.Draw(port);
        port->SetPaintGradient(ramp);
        port->FillRect(FloatRect{60, 40, 95, 63});
        // The ramp is taken off the port again so that the rectangles after it are filled with
        // plain colours.
        port->SetPaintGradient(nullptr);
        port->SetPaintColor(ColorRgba(30, 140, 220, 200));
        port->SetPaintTransferMode(TransferMode::Over);
        // Starts at x = -5 and so is cut by the left edge; the Copy rectangle below runs to 120
        // and is cut by the right edge of the 96-pixel image.
        port->FillRect(FloatRect{-5, 3, 40, 30});
        port->SetPaintTransferMode(TransferMode::Copy);
        port->SetPaintColor(ColorRgb(250, 250, 0));
        port->FillRect(FloatRect{50, 10, 120, 12});
        VectorPath pie;
        PathSetSector(pie, FloatPoint{60, 40}, 22, 225, 200, 40, 0);
        pie.SetPaintColor(ColorRgba(200, 120, 40, 230));
        pie.SetStrokeWidth(2);
        pie.SetStrokeStyle(64);
        pie.SetStrokeColor(ColorRgb(20, 20, 20));
        pie.Draw(port);
        VectorPath oval;
        PathSetOval(oval, FloatPoint{20, 45}, 15.3f);
        oval.SetPaintColor(ColorRgba(90, 200, 60, 255));
        oval.Draw(port);
    }
    EXPECT_TRUE(Same(*a, *b));
}

namespace {
using SpanList = std::vector<std::array<int32_t, 4>>;
// The callback for RenderSpans; the context is the list to fill. Spans are kept in the order they
// arrive, so comparing two lists checks their sequence as well as their contents.
void Record(void* context, int32_t x, int32_t y, int32_t count, int32_t coverage) {
    static_cast<SpanList*>(context)->push_back({x, y, count, coverage});
}
} // namespace

// The crossings are sorted whole words: edges given in any order yield the same spans, with
// rows and columns far apart (all four bytes of the words differ) and close together.
TEST(GfxSpanFill, CrossingOrderDoesNotChangeTheSpans) {
    for (float size : {3.0f, 40.0f, 200.0f}) {
        std::vector<std::pair<FloatPoint, FloatPoint>> edges;
        const int points = 37;
        for (int i = 0; i < points; ++i) {
            const float a0 = 6.2831855f * float(i) / points, a1 = 6.2831855f * float(i + 1) / points;
            // The radius alternates between the full size and 0.45 of it, which makes a jagged
            // ring with many crossings per row. For size 40, edge 0 runs from radius 40 to 18 and
            // edge 1 back from 18 to 40.
            const float r0 = (i % 2 ? 0.45f : 1.0f) * size, r1 = (i % 2 ? 1.0f : 0.45f) * size;
            edges.push_back({{size + 5 + r0 * std::cos(a0), size + 3 + r0 * std::sin(a0)},
                             {size + 5 + r1 * std::cos(a1), size + 3 + r1 * std::sin(a1)}});
        }
        SpanList reference;
        for (int order = 0; order < 3; ++order) {
            PolygonRasterizer r;
            for (int i = 0; i < points; ++i) {
                // Order 0 is as listed, order 1 reversed, order 2 in steps of five: 0, 5, ... 35,
                // 3, and so on. As 5 and 37 share no factor, the steps reach every edge exactly
                // once; a new number of points must not be a multiple of 5.
                const int k = order == 0 ? i : (order == 1 ? points - 1 - i : (i * 5) % points);
                r.AddEdge(edges[size_t(k)].first, edges[size_t(k)].second);
            }
            SpanList spans;
            r.RenderSpans(Record, &spans);
            if (order == 0)
                reference = spans;
            else
                EXPECT_EQ(spans, reference) << size << " order " << order;
        }
        // Empty lists would also compare equal, so this makes sure that something was rendered.
        EXPECT_FALSE(reference.empty());
    }
}

namespace {
// Exactly an offscreen port, but not of its type: the rasterizer hands it each partial pixel and
// each run as the spans come, as it does any other port.
class SplitRowsPort : public OffscreenPort {
public:
    using OffscreenPort::OffscreenPort;
};
} // namespace

// An offscreen port takes a row's partial pixels and short runs in one call: for every transfer
// mode, mask and opacity, and with gradients, outlines, small-text coverage and shapes cut by the
// image's edges, the pixels are those of the calls made span by span.
TEST(GfxSpanFill, JoinedRowsGiveThePixelsOfSplitRows) {
    const uint8_t masks[] = {ChannelMask::Colour, ChannelMask::All, ChannelMask::AllTables};
    RefPtr<Gradient> ramp = GradientCreate();
    GradientSetKind(*ramp, GradientKind::Radial);
    GradientSetStop(*ramp, ColorRgb(255, 0, 0), 0, 0.0f);
    GradientSetStop(*ramp, ColorRgba(0, 0, 255, 90), 1, 1.0f);
    int cases = 0;
    for (uint32_t mode = 0; mode <= 35; ++mode)
        for (uint8_t mask : masks)
            for (uint8_t alpha : {uint8_t(90), uint8_t(255)}) {
                RefPtr<GImage> a = Noise(mode * 7 + mask, 120, 70), b = Noise(mode * 7 + mask, 120, 70);
                SplitRowsPort split(a);
                OffscreenPort joined(b);
                for (DrawPort* port : {static_cast<DrawPort*>(&split), static_cast<DrawPort*>(&joined)}) {
                    // Both ports must draw the same random numbers, or Dissolve would pick
                    // different pixels. The generator is shared, so it is seeded again before each
                    // port's turn.
                    mizar::platform::SeedRand15(mode + 1);
                    // Mode, mask and alpha go to both paint and stroke just before drawing, so
                    // fills and outlines are covered together. The port is captured by reference
                    // and is the one of the current pass.
                    auto draw = [&](VectorPath& p) {
                        p.SetPaintTransferMode(mode);
                        p.SetPaintChannelMask(mask);
                        p.SetPaintAlpha(alpha);
                        p.SetStrokeTransferMode(mode);
                        p.SetStrokeChannelMask(mask);
                        p.SetStrokeAlpha(alpha);
                        p.Draw(port);
                    };
                    VectorPath circle, pie, shaded, big, text;
                    PathSetOval(circle, FloatPoint{20.3f, 18.6f}, 16);
                    circle.SetPaintColor(ColorRgba(200, 120, 40, 230));
                    circle.SetStrokeWidth(0);
                    draw(circle);
                    // The mode also varies the shape: this argument falls from 200 at mode 0 to
                    // -45 at mode 35, changing sign between mode 28, where it is 4, and mode 29,
                    // where it is -3.
                    PathSetSector(pie, FloatPoint{60, 30}, 22, 225, 200 - 7.0f * float(mode), 40, 0);
                    pie.SetPaintColor(ColorRgba(80, 200, 120, 200));
                    pie.SetStrokeWidth(2);
                    pie.SetStrokeStyle(64);
                    pie.SetStrokeColor(ColorRgb(20, 20, 20));
                    draw(pie);
                    // The circle reaches x = 124.6 and y = 79.6 in an image of 120 by 70.
                    PathSetOval(shaded, FloatPoint{100, 55}, 24.6f); // past the right and bottom edges
                    shaded.SetPaintGradient(ramp);
                    shaded.SetStrokeWidth(0);
                    draw(shaded);
                    PathSetRoundRect(big, FloatRect{-30.5f, 40.2f, 95.7f, 66.4f}, 9,
                                     9); // runs of every length
                    big.SetPaintColor(ColorRgba(30, 140, 220, 160));
                    big.SetStrokeWidth(0);
                    draw(big);
                    PathSetOval(text, FloatPoint{90, 12}, 6.3f);
                    text.SetPaintColor(ColorRgb(250, 250, 0));
                    text.SetStrokeWidth(0);
                    text.SetTextFont(1);
                    text.SetTextSize(12.0f); // coverage through the small-text table
                    draw(text);
                }
                EXPECT_TRUE(Same(*a, *b))
                    << "mode " << mode << " mask " << int(mask) << " alpha " << int(alpha);
                ++cases;
            }
    // The exact count, 216, fails if a mode, mask or opacity is dropped from the loops without
    // changing it here.
    EXPECT_EQ(cases, 36 * 3 * 2);
}

// Both fill rules through the rasterizer itself: a self-crossing star and overlapping squares cut
// by the image's left and right edges, joined and split alike.
TEST(GfxSpanFill, JoinedRowsKeepBothFillRules) {
    for (int32_t rule : {0, 1})
        for (uint32_t mode : {TransferMode::Over, TransferMode::Copy, TransferMode::Dissolve}) {
            RefPtr<GImage> a = Noise(rule + 3, 90, 60), b = Noise(rule + 3, 90, 60);
            SplitRowsPort split(a);
            OffscreenPort joined(b);
            for (DrawPort* port : {static_cast<DrawPort*>(&split), static_cast<DrawPort*>(&joined)}) {
                // Dissolve is one of the three modes, so both passes need the same random
                // sequence.
                mizar::platform::SeedRand15(7);
                GraphicObject o;
                o.port = port;
                o.SetPaintColor(ColorRgba(240, 30, 90, 200));
                port->SetPaintTransferMode(mode);
                PolygonRasterizer r;
                ASSERT_TRUE(r.Begin(&o));
                // The rule is set after Begin and before the first edge; keep that order when
                // adding cases.
                r.fillRule = rule;
                std::vector<FloatPoint> star;
                for (int i = 0; i < 5; ++i) {
                    // Stepping two corners at a time visits them as 0, 2, 4, 1, 3, so the outline
                    // crosses itself and winds twice round the middle, where the two fill rules
                    // disagree. The last term turns the first corner to the top, at about (45.3,
                    // 2.2).
                    const float t = 6.2831855f * float(i * 2) / 5.0f - 1.5707964f;
                    star.push_back({45.3f + 28 * std::cos(t), 30.2f + 28 * std::sin(t)});
                }
                for (size_t i = 0; i < star.size(); ++i)
                    r.AddEdge(star[i], star[(i + 1) % star.size()]);
                // The first square spans -12.5 to 17.5 and the second 70.25 to 100.25, so the
                // edges of the 90-pixel image cut both. The star's right tip, near x = 71.9,
                // reaches into the second one.
                for (float left : {-12.5f, 70.25f}) {
                    const FloatPoint q[4] = {
                        {left, 5.5f}, {left + 30, 5.5f}, {left + 30, 55.7f}, {left, 55.7f}};
                    for (int i = 0; i < 4; ++i) {
                        r.AddEdge(q[i], q[(i + 1) % 4]);
                        r.AddEdge(q[i], q[(i + 1) % 4]); // twice: winding two
                    }
                }
                // One fill takes the star and both squares together, so their windings add up
                // where they overlap.
                r.FillWithPaint(&o);
            }
            EXPECT_TRUE(Same(*a, *b)) << "rule " << rule << " mode " << mode;
        }
}
