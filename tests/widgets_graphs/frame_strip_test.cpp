// Curve shapes (points, bounds, segments, closing, drawing) and frame strips rendered from a
// lighting description through the engine's image cache.
#include "graph_fixture.h"

#include "graphics/image_cache.h"
#include "graphics/ports.h"
#include "widgets/controls/frame_strips.h"

#include <gtest/gtest.h>

#include <memory>

using namespace mizar::graphics;
using namespace mizar::widgets;
using namespace mizar::widgets::test;

namespace {

// What a segment walk reported. Each segment adds one kind and two points, so segment i starts at
// ends[2 * i] and finishes at ends[2 * i + 1].
struct Segments {
    int calls = 0;
    std::vector<int32_t> kinds;
    std::vector<FloatPoint> ends;
};

// Callback for CurveForEachSegment. The context must point to a Segments; the points are copied,
// so nothing depends on how long the curve's own storage lives.
void Record(void* context, int32_t kind, const FloatPoint* from, const FloatPoint* to) {
    auto& s = *static_cast<Segments*>(context);
    ++s.calls;
    s.kinds.push_back(kind);
    s.ends.push_back(*from);
    s.ends.push_back(*to);
}

// Exact comparison is enough here because the coordinates used are small whole numbers, which a
// float holds without rounding.
bool Same(FloatPoint a, FloatPoint b) {
    return a.x == b.x && a.y == b.y;
}

// A one-item frame with the given image, put straight into the cache; answers its key.
CacheKey CacheFrame(RefPtr<GImage> image) {
    ImageLayerCache& c = ImageCache();
    auto layer = std::make_unique<ImageLayer>();
    layer->AddItem(ImageLayerItem(std::move(image)));
    // Raising the shared counter first gives each call a fresh serial, which is also the index
    // into the cache's entries; a reused one would replace another frame.
    const uint32_t serial = ++c.counter;
    CacheKey key(serial, 0x5eed0000u + serial);
    // Set before the key is copied into the entry, so the stored key and the returned one carry
    // the same flags.
    key.flags = CacheKeyFlags::InMemory;
    // The layer moves into the cache, which owns it from here on; the caller is left with the key
    // alone.
    c.entries[key.serial] = ImageCacheEntry{key, std::move(layer)};
    return key;
}

} // namespace

TEST(CurveShape, PointsBoundsAndClosing) {
    CurveShape s;
    // Empty bounds are inverted, with left at 1e9 and right at -1e9. Any real point is smaller
    // than the one and larger than the other, so the first point (5, -3) becomes all four edges.
    EXPECT_EQ(s.localBounds.left, 1e9f);
    s.CurveAddPoint(FloatPoint{5, -3});
    EXPECT_TRUE(s.localBounds.left == 5 && s.localBounds.top == -3 && s.localBounds.right == 5 &&
                s.localBounds.bottom == -3);

    const FloatPoint a{1, 2}, b{4, 6};
    struct {
        std::vector<FloatPoint> in;
        // Expected count after closing. An open pair gains a copy of its first point (2 becomes
        // 3), a list that already ends where it began stays at 3, and one point or none gains
        // nothing.
        size_t count;
    } const closing[] = {{{a, b}, 3}, {{a, b, a}, 3}, {{a}, 1}, {{}, 0}};
    for (const auto& c : closing) {
        CurveShape shape;
        shape.CurveSetPoints(c.in);
        EXPECT_EQ(size_t(shape.CurvePointCount()), c.count);
        if (c.count == 3) {
            EXPECT_TRUE(Same(shape.points.back(), a));
        }
    }
    CurveShape empty;
    empty.CurveSetPoints({});
    EXPECT_EQ(empty.Bounds().left, 1e9f);
    EXPECT_EQ(empty.Bounds().right, -1e9f);
}

TEST(CurveShape, SegmentsAndMoving) {
    CurveShape s;
    for (FloatPoint p : {FloatPoint{10, 20}, FloatPoint{30, 20}, FloatPoint{30, 40}, FloatPoint{10, 40},
                         FloatPoint{20, 30}})
        s.CurveAddPoint(p);
    Segments seen;
    // Five points give four segments, since the walk does not join the last point to the first.
    // The callback sees kind 256 each time, not the 99 passed in.
    EXPECT_EQ(s.CurveForEachSegment(&seen, 99, Record), 4);
    EXPECT_EQ(seen.calls, 4);
    EXPECT_EQ(seen.kinds, std::vector<int32_t>(4, 256));
    // Entries 6 and 7 are the two ends of the fourth segment.
    EXPECT_TRUE(Same(seen.ends[6], FloatPoint{10, 40}) && Same(seen.ends[7], FloatPoint{20, 30}));
    CurveShape one;
    one.CurveAddPoint(FloatPoint{1, 1});
    Segments none;
    EXPECT_EQ(one.CurveForEachSegment(&none, 0, Record), 0);
    EXPECT_EQ(none.calls, 0);

    s.CurveClosePoints();
    // Moves the points themselves so that the top-left of the bounds lands on the position. The
    // bounds start at (10, 20), so every point shifts by (-10, -20): (30, 40) becomes (20, 20),
    // and the right edge goes from 30 to 20.
    s.SetPosition(FloatPoint{0, 0});
    EXPECT_TRUE(Same(s.points[0], FloatPoint{0, 0}));
    EXPECT_TRUE(Same(s.points[2], FloatPoint{20, 20}));
    EXPECT_EQ(s.Bounds().right, 20.0f);
}

TEST(CurveShape, DrawsFillAndOutlineOnlyWhenAsked) {
    StartEngineWithFixtures();
    RefPtr<GImage> canvas = Canvas(40, 40, ColorBlack);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(canvas);
    CurveShape s;
    s.CurveSetPoints({{5, 5}, {35, 5}, {35, 35}, {5, 35}});
    s.DisablePaint();
    s.SetStrokeWidth(0.0f);
    s.Draw(port.get());
    // One probe is in the middle of the square and the other on its left edge, so a stray fill and
    // a stray outline would both be noticed.
    EXPECT_EQ(Rgb(PixelOf(*canvas, 20, 20)), 0u);
    EXPECT_EQ(Rgb(PixelOf(*canvas, 5, 20)), 0u);
    // Giving a colour is enough to turn the fill back on after DisablePaint.
    s.SetPaintColor(ColorRgb(0, 255, 0));
    s.Draw(port.get());
    EXPECT_GE(PixelOf(*canvas, 20, 20).green, 250); // the rasterizer's full coverage
    EXPECT_EQ(PixelOf(*canvas, 20, 20).red, 0);
}

TEST(FrameStrip, FractionsPickFramesAndCopiesShareThem) {
    StartEngineWithFixtures();
    const std::vector<uint8_t> style = TwoLightStyle(8);
    FrameStrip strip(73);
    EXPECT_EQ(strip.currentFrame, -1);
    ASSERT_TRUE(strip.FrameStripLoad(style.data(), uint32_t(style.size()), nullptr));
    ASSERT_EQ(strip.frames.size(), 73u);
    EXPECT_EQ(strip.currentFrame, 0);
    struct {
        // The frame is fraction * (count - 1), rounded to nearest: 0.7 * 72 is 50.4 and picks 50.
        // A fraction outside 0 to 1 keeps the current frame, so the order of the rows matters:
        // 1.01 answers 0 the first time and 50 after 0.7.
        float fraction;
        int32_t frame;
    } const picks[] = {{0.5f, 36}, {1.0f, 72}, {0.0f, 0}, {1.01f, 0}, {-0.1f, 0}, {0.7f, 50}, {1.01f, 50}};
    for (const auto& p : picks) {
        strip.FrameStripSelectFraction(p.fraction);
        EXPECT_EQ(strip.currentFrame, p.frame) << p.fraction;
    }
    FrameStrip small(17);
    ASSERT_TRUE(small.FrameStripLoad(style.data(), uint32_t(style.size()), nullptr));
    // With 17 frames the factor is 16: 0.03 gives 0.48 and stays at 0, while 0.04 gives 0.64 and
    // rounds up to 1.
    small.FrameStripSelectFraction(0.03f);
    EXPECT_EQ(small.currentFrame, 0);
    small.FrameStripSelectFraction(0.04f);
    EXPECT_EQ(small.currentFrame, 1);

    // A control's strip filled from the template draws the same frame.
    strip.FrameStripSelectFraction(0.0f);
    FrameStrip copy;
    // Written as a separate statement so that it runs the assignment operator; an initializer
    // would call the copy constructor instead.
    copy = strip;
    EXPECT_EQ(copy.frameCount, 73);
    EXPECT_EQ(copy.currentFrame, 0);
    RefPtr<GImage> a = Canvas(8, 8, ColorBlack), b = Canvas(8, 8, ColorBlack);
    strip.FrameStripRenderInto(a);
    copy.FrameStripRenderInto(b);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            ASSERT_EQ(Rgb(PixelOf(*a, x, y)), Rgb(PixelOf(*b, x, y)));
}

TEST(FrameStrip, BadDescriptionsAndEmptyStripsDoNothing) {
    StartEngineWithFixtures();
    const uint8_t junk[] = {'I', 'F', 'A', 'C', 9, 9, 9, 9, 200, 0, 0, 0};
    FrameStrip strip(5);
    EXPECT_FALSE(strip.FrameStripLoad(junk, sizeof junk, nullptr));
    EXPECT_TRUE(strip.frames.empty());
    EXPECT_EQ(strip.currentFrame, -1);
    // The strip was built for five frames but holds none, so a fraction that is otherwise valid
    // must still select nothing.
    strip.FrameStripSelectFraction(0.5f);
    EXPECT_EQ(strip.currentFrame, -1);
    RefPtr<GImage> canvas = Canvas(8, 8, ColorBlack);
    strip.FrameStripRenderInto(canvas);
    EXPECT_EQ(Rgb(PixelOf(*canvas, 4, 4)), 0u);
    EXPECT_FALSE(strip.FrameStripHitTest(FloatPoint{4, 4}));
    strip.localBounds = FloatRect{1, 2, 3, 4};
    // With no frame to measure, the bounds set by hand are left as they were.
    strip.UpdateBounds();
    EXPECT_EQ(strip.localBounds.right, 3.0f);
}

TEST(FrameStrip, HitsNeedAlphaOf192) {
    StartEngineWithFixtures();
    RefPtr<GImage> image = Canvas(4, 1, Color{0, 0, 0, 0});
    // The values sit on both sides of the threshold: 191 just misses and 192 just hits.
    const uint8_t alphas[4] = {191, 192, 255, 0};
    for (int32_t x = 0; x < 4; ++x)
        GImagePixelAddress(*image, x, 0)[3] = alphas[x];
    FrameStrip strip;
    strip.frames.push_back(CacheFrame(image));
    strip.FrameStripSelectFraction(0.0f);
    // The fraction of a coordinate is dropped to find the pixel: 0.5 reads pixel 0, 1.5 reads
    // pixel 1, and (2, 0.9) reads pixel 2 of the only row.
    EXPECT_FALSE(strip.FrameStripHitTest(FloatPoint{0.5f, 0}));
    EXPECT_TRUE(strip.FrameStripHitTest(FloatPoint{1.5f, 0}));
    EXPECT_TRUE(strip.FrameStripHitTest(FloatPoint{2, 0.9f}));
    EXPECT_FALSE(strip.FrameStripHitTest(FloatPoint{3, 0}));
    // The width itself is already outside. The last probe, 1e10, is beyond what an int32_t can
    // hold, so it has to be refused without relying on its converted value.
    EXPECT_FALSE(strip.FrameStripHitTest(FloatPoint{4, 0}));
    EXPECT_FALSE(strip.FrameStripHitTest(FloatPoint{-1.5f, 0}));
    EXPECT_FALSE(strip.FrameStripHitTest(FloatPoint{1e10f, 0}));
    strip.UpdateBounds();
    EXPECT_EQ(strip.localBounds.right, 4.0f);
}

TEST(FrameStrip, FramesMatchTheReference) {
    StartEngineWithFixtures();
    const std::vector<uint8_t> style = TwoLightStyle(24);
    FrameStrip strip(5);
    ASSERT_TRUE(strip.FrameStripLoad(style.data(), uint32_t(style.size()), nullptr));
    // Five cells of 26 pixels, with each frame starting one pixel into its cell: x is 1, 27, 53,
    // 79 and 105.
    RefPtr<GImage> canvas = Canvas(5 * 26, 26, ColorRgb(40, 60, 80));
    for (int32_t i = 0; i < 5; ++i) {
        // The conversion to float comes before the division; whole-number division would give 0
        // for the first four frames. The fractions 0, 0.25, 0.5, 0.75 and 1 pick frames 0 to 4.
        strip.FrameStripSelectFraction(float(i) / 4);
        strip.SetPosition(FloatPoint{float(1 + 26 * i), 1});
        strip.FrameStripRenderInto(canvas);
    }
    MaybeWritePng(*canvas, "frame_strip");
    ExpectMatchesReference(*canvas, "frame_strip");
}
