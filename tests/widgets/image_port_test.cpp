/*
 * Draws through an ImagePort onto small in-memory images and reads the pixels back. The port holds
 * the drawing state (clip, origin, colours, transfers, font), and its renderer turns calls into
 * pixels using that state, so a test sets the port first and then draws. Text is checked twice:
 * with a recording renderer and a font of fixed size for exact placement, and with the built-in
 * font for real pixels. The font list and the port's font registry outlive a single test, so the
 * text test that adds a font removes it again.
 */
#include "widgets/core/image_port.h"

#include "graphics/builtin_items.h"
#include "graphics/exceptions.h"
#include "graphics/font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mizar::graphics;
using namespace mizar::widgets;

namespace {

// Zeroed in all channels, so that alpha 0 or an all-zero colour means "not drawn" in the checks.
RefPtr<GImage> Clear(int32_t w, int32_t h, int32_t format = ImageFormat::Bgra32) {
    RefPtr<GImage> im = GImageCreateSized(w, h, format);
    GImageFill(*im, Color{0, 0, 0, 0}, ChannelMask::All);
    return im;
}

Color At(const GImage& im, int32_t x, int32_t y) {
    return *reinterpret_cast<const Color*>(GImagePixelAddress(im, x, y));
}

// Counts pixels that are not all zero. It goes through At, so the image must have four bytes per
// pixel.
int CountSet(const GImage& im) {
    int n = 0;
    for (int32_t y = 0; y < im.height; ++y)
        for (int32_t x = 0; x < im.width; ++x)
            if (!(At(im, x, y) == Color{0, 0, 0, 0})) ++n;
    return n;
}

std::vector<IntRect> ClipOf(const ImagePort& port) {
    std::vector<IntRect> v;
    port.clip.ToVector(v);
    return v;
}

// Records what reaches the renderer's text operation.
class TextRecorder : public ImagePixelRenderer {
public:
    using ImagePixelRenderer::ImagePixelRenderer;
    // Takes exactly length bytes, without relying on a terminating null.
    void DrawText(FloatPoint at, const char* text, int32_t length) override {
        where = at;
        got = std::string(text, size_t(length));
    }
    // (-1, -1) stands for "no text arrived"; the text test sets it back before the calls that must
    // draw nothing.
    FloatPoint where{-1, -1};
    std::string got;
};

// A font whose every text is 40 wide.
class FixedFont : public GFont {
public:
    void DrawText(DrawPort*, FloatPoint, const char*) override {}
    // The same size whatever the text, so centred positions can be worked out by hand.
    bool MeasureText(const char*, FloatPoint& size, float) override {
        size = FloatPoint{40, 11};
        return true;
    }
    bool LoadFromStream(ByteStream&) override { return true; }
    bool SnapSize() override { return true; }
    float ScaledHeight() const override { return 11; }
};

} // namespace

TEST(ImagePort, ClipIsTheImageCutByGivenRegions) {
    RefPtr<ImagePort> port = ImagePortCreate(Clear(40, 30));
    EXPECT_EQ(ClipOf(*port), (std::vector<IntRect>{{0, 0, 40, 30}}));
    EXPECT_EQ(port->bounds.Extents(), (IntRect{0, 0, 40, 30}));
    port->SetClipRect({30, 20, 60, 50});
    // The image ends at (40, 30), which cuts the requested 60 by 50 corner.
    EXPECT_EQ(ClipOf(*port), (std::vector<IntRect>{{30, 20, 40, 30}}));
    // The offset moves rectangles given from now on. The new clip {5, 5, 15, 15} has no point in
    // common with the one before, which shows that SetClipRect starts from the whole image and
    // does not narrow the current clip.
    port->SetClipOffset({5, 5});
    port->SetClipRect({0, 0, 10, 10});
    EXPECT_EQ(ClipOf(*port), (std::vector<IntRect>{{5, 5, 15, 15}}));
    port->SetClipRect({100, 100, 110, 110});
    EXPECT_TRUE(port->clip.Empty());

    // Origins are cut towards zero; rounding down would turn -2.9 into -3.
    port->SetOrigin({2.9f, -2.9f});
    EXPECT_EQ(port->origin.x, 2);
    EXPECT_EQ(port->origin.y, -2);

    EXPECT_THROW(ImagePortCreate(nullptr), std::exception);
}

TEST(ImagePort, DrawingStaysInsideTheClip) {
    RefPtr<GImage> im = Clear(40, 30);
    RefPtr<ImagePort> port = ImagePortCreate(im);
    port->SetClipRect({10, 10, 20, 20});
    port->SetPaintColor(ColorRgb(0, 0, 255));
    port->paintTransfer.mode = TransferMode::Copy;
    port->Renderer()->FillRect(FloatRect{0, 0, 40, 30});
    RefPtr<GImage> patch = GImageCreateSized(30, 30, ImageFormat::Bgra32);
    GImageFill(*patch, ColorRgb(255, 0, 0), ChannelMask::All);
    PixelTransferInit(patch->paintTransfer, TransferMode::Copy, ChannelMask::All, 255);
    // The patch covers columns 15 to 44 from row 0, and the clip leaves columns 15 to 19 of it. So
    // (17, 12) turns red while (12, 12) keeps the blue of the fill. Point (25, 25) lies under both
    // but outside the clip.
    port->Renderer()->DrawImage(FloatPoint{15, 0}, patch.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(At(*im, 12, 12), ColorRgb(0, 0, 255));
    EXPECT_EQ(At(*im, 17, 12), ColorRgb(255, 0, 0));
    for (const IntPoint p : {IntPoint{9, 12}, IntPoint{20, 12}, IntPoint{12, 9}, IntPoint{25, 25}})
        EXPECT_EQ(At(*im, p.x, p.y).alpha, 0) << p.x << ", " << p.y;
    port->SetClipRect({100, 100, 110, 110}); // nothing left to draw on
    port->Renderer()->FillRect(FloatRect{0, 0, 40, 30});
    EXPECT_EQ(At(*im, 0, 0).alpha, 0);
}

TEST(ImagePort, LinesPutEveryPixelOfTheirRun) {
    struct Case {
        FloatSegment line;
        int pixels;
    };
    // Both ends are cut to whole pixels and both are drawn, so the count is the longer side plus
    // one: from (1, 1) to (4, 7) it is max(3, 6) + 1 = 7. A line of no length still gives one
    // pixel, the fourth runs backwards, and in the last 2.7 and 2.2 both become column 2.
    for (const Case& c : {Case{{0, 0, 5, 0}, 6}, Case{{0, 0, 0, 0}, 1}, Case{{1, 1, 4, 7}, 7},
                          Case{{9, 9, 0, 0}, 10}, Case{{2.7f, 0, 2.2f, 3}, 4}}) {
        RefPtr<GImage> im = Clear(12, 12);
        RefPtr<ImagePort> port = ImagePortCreate(im);
        port->SetStrokeColor(ColorRgb(10, 20, 30));
        port->strokeTransfer.mode = TransferMode::Copy;
        port->Renderer()->DrawLine(c.line.x1, c.line.y1, c.line.x2, c.line.y2);
        EXPECT_EQ(CountSet(*im), c.pixels);
        EXPECT_EQ(At(*im, FastTruncate(c.line.x1), FastTruncate(c.line.y1)), ColorRgb(10, 20, 30));
        EXPECT_EQ(At(*im, FastTruncate(c.line.x2), FastTruncate(c.line.y2)), ColorRgb(10, 20, 30));
    }
}

TEST(ImagePort, SpansWeighTheColourByCoverage) {
    RefPtr<GImage> im = Clear(4, 1);
    RefPtr<ImagePort> port = ImagePortCreate(im);
    port->SetPaintColor(ColorRgb(200, 100, 50));
    port->paintTransfer.mode = TransferMode::Copy;
    // Position, length, then coverage from 0 to 255. This span fills columns 0 and 1; the next
    // fills column 2 at about half.
    port->Renderer()->FillSpan(0, 0, 2, 255);
    port->Renderer()->FillSpan(2, 0, 1, 128);
    EXPECT_EQ(At(*im, 1, 0).alpha, 255);
    // Coverage scales the alpha alone, and the colour channels arrive in full.
    EXPECT_EQ(At(*im, 2, 0), ColorRgba(200, 100, 50, 128));
    EXPECT_EQ(At(*im, 3, 0).alpha, 0);

    // Shapes go through paths and the scan converter: a filled rectangle covers its inside.
    RefPtr<GImage> shape = Clear(20, 20);
    RefPtr<ImagePort> shapes = ImagePortCreate(shape);
    shapes->SetPaintColor(ColorRgb(0, 0, 255));
    shapes->paintTransfer.mode = TransferMode::Copy;
    shapes->Renderer()->FillRect(FloatRect{2, 2, 12, 8});
    EXPECT_EQ(At(*shape, 5, 5), ColorRgb(0, 0, 255));
    EXPECT_EQ(At(*shape, 15, 5).alpha, 0);
    shapes->SetStrokeColor(ColorRgb(255, 0, 0));
    shapes->SetStrokeWidth(2.0f);
    shapes->strokeTransfer.mode = TransferMode::Copy;
    // A ring of radius 6 around (10, 12): its stroke passes through x = 10 - 6 = 4, and the centre
    // stays empty. Both points lie below the filled rectangle, so it cannot disturb the check.
    shapes->Renderer()->FrameOval(FloatPoint{10, 12}, 6, 6);
    EXPECT_GT(At(*shape, 4, 12).alpha, 0);
    EXPECT_EQ(At(*shape, 10, 12).alpha, 0);
}

TEST(ImagePort, PixelOperationsFollowTheDrawingOffset) {
    RefPtr<GImage> im = Clear(40, 30);
    RefPtr<ImagePort> port = ImagePortCreate(im);
    port->SetOrigin({10, 5});
    PixelRenderer& r = *port->Renderer();
    PixelTransfer copy;
    copy.mode = TransferMode::Copy;
    r.PutPixel(0, 0, ColorRgb(1, 2, 3), copy);
    EXPECT_EQ(At(*im, 10, 5), ColorRgb(1, 2, 3));
    // Negative positions are valid as long as the origin brings them back into the image: (-10,
    // -5) becomes (0, 0).
    r.PutPixel(-10, -5, ColorRgb(4, 5, 6), copy);
    EXPECT_EQ(At(*im, 0, 0), ColorRgb(4, 5, 6));
    // Column 30 plus the origin's 10 is 40, one past the last column, so the count of set pixels
    // stays at 2.
    r.PutPixel(40 - 10, 0, ColorRgb(7, 8, 9), copy);
    EXPECT_EQ(CountSet(*im), 2);

    Color c;
    r.GetPixel(c, 0, 0);
    EXPECT_EQ(c, ColorRgb(1, 2, 3));
    // Reading outside the image overwrites c with zero; the colour from the previous read must not
    // remain.
    r.GetPixel(c, 100, 0);
    EXPECT_EQ(c, (Color{0, 0, 0, 0}));
    RefPtr<GImage> grey = Clear(2, 2, ImageFormat::Grey8);
    *GImagePixelAddress(*grey, 1, 1) = 77;
    RefPtr<ImagePort> greyPort = ImagePortCreate(grey);
    greyPort->Renderer()->GetPixel(c, 1, 1);
    // A grey byte is repeated in the three colour channels and counts as opaque.
    EXPECT_EQ(c, ColorRgba(77, 77, 77, 255));

    // Images land at the truncated point plus the offset.
    RefPtr<GImage> sprite = GImageCreateSized(32, 32, ImageFormat::Bgra32);
    GImageFill(*sprite, ColorRgb(9, 9, 9), ChannelMask::All);
    PixelTransferInit(sprite->paintTransfer, TransferMode::Copy, ChannelMask::All, 255);
    RefPtr<GImage> target = Clear(64, 64);
    RefPtr<ImagePort> tp = ImagePortCreate(target);
    tp->SetOrigin({1, 2});
    // The point is cut first and the origin added afterwards: 4.9 gives 4 + 1 = 5, and -0.5 gives
    // 0 + 2 = 2. Adding first would give 1.5 and so row 1, which is checked to be empty. The 32
    // pixels then end at 36 and 33.
    tp->Renderer()->DrawImage(FloatPoint{4.9f, -0.5f}, sprite.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(At(*target, 5, 2), ColorRgb(9, 9, 9));
    EXPECT_EQ(At(*target, 4, 2).alpha, 0);
    EXPECT_EQ(At(*target, 5, 1).alpha, 0);
    EXPECT_EQ(At(*target, 36, 33), ColorRgb(9, 9, 9));
    EXPECT_EQ(At(*target, 37, 33).alpha, 0);
}

TEST(ImagePort, CopyAndClear) {
    RefPtr<GImage> im = Clear(8, 6);
    RefPtr<ImagePort> port = ImagePortCreate(im);
    PixelTransfer copy;
    copy.mode = TransferMode::Copy;
    port->Renderer()->PutPixel(3, 2, ColorRgb(50, 60, 70), copy);
    RefPtr<GImage> whole;
    // An empty rectangle asks for the whole image.
    port->Renderer()->CopyToImage(whole, FloatRect{0, 0, 0, 0});
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width, 8);
    EXPECT_EQ(whole->format, im->format);
    EXPECT_EQ(At(*whole, 3, 2), ColorRgb(50, 60, 70));

    port->SetOrigin({2, 1});
    RefPtr<GImage> part;
    // The rectangle is moved by the origin (2, 1), so the pixel at image position (3, 2) is found
    // at (1, 1) of the copy.
    port->Renderer()->CopyToImage(part, FloatRect{0, 0, 4, 3});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->width, 4);
    EXPECT_EQ(part->height, 3);
    EXPECT_EQ(At(*part, 1, 1), ColorRgb(50, 60, 70));
    // Starts out holding an image, so the check shows that a copy without any overlap resets the
    // result.
    RefPtr<GImage> outside = whole;
    port->Renderer()->CopyToImage(outside, FloatRect{20, 20, 30, 30});
    EXPECT_FALSE(outside);

    GImageFill(*im, ColorRgb(1, 1, 1), ChannelMask::All);
    // The origin is still (2, 1), yet the whole image has to be cleared, including the pixels left
    // of and above it.
    port->Renderer()->Clear(Color{0, 0, 0, 0});
    EXPECT_EQ(CountSet(*im), 0);
}

TEST(ImagePort, TextPlacementAndFonts) {
    PortFontRegistryClear();
    EXPECT_FALSE(PortFontLookup(123456));

    FontList& list = FontListGet();
    constexpr int32_t kFixedId = 7777;
    // The list is shared by the process, hence the erase at the end of the test.
    list.fonts[kFixedId] = RefPtr<GFont>(new FixedFont);
    RefPtr<GImage> im = Clear(100, 20);
    RefPtr<ImagePort> port = ImagePortCreate(im);
    auto* recorder = new TextRecorder(port.get(), im);
    // renderer is a plain pointer, so the port's own one is deleted by hand before the recorder
    // takes its place.
    delete port->renderer;
    port->renderer = recorder;
    port->SetTextFont(kFixedId);
    // Alignment 4 centres both ways here: (100 - 40) / 2 = 30 and (20 - 11) / 2 = 4.5.
    port->SetTextAlignment(4);
    port->DrawText(FloatRect{0, 0, 100, 20}, "abc");
    EXPECT_FLOAT_EQ(recorder->where.x, 30.0f);
    EXPECT_FLOAT_EQ(recorder->where.y, 4.5f);
    EXPECT_EQ(recorder->got, "abc");
    EXPECT_FLOAT_EQ(recorder->MeasureText("abc", 3), 40.0f);

    recorder->where = {-1, -1};
    // A rectangle without width, an empty text and an unknown font must each stop before the
    // renderer, so where keeps its marker.
    port->DrawText(FloatRect{0, 0, 0, 20}, "abc");
    port->DrawText(FloatRect{0, 0, 100, 20}, "");
    port->SetTextFont(999999);
    port->DrawText(FloatRect{0, 0, 100, 20}, "abc");
    EXPECT_FLOAT_EQ(recorder->where.x, -1.0f);
    list.fonts.erase(kFixedId);
    PortFontRegistryClear();
}

TEST(ImagePort, TextReachesTheImageThroughTheEngineFont) {
    RefPtr<GFont> arial;
    int32_t id = 0;
    FontFromResourceItem(arial, BuiltinResourceItem("arial"), id);
    ASSERT_TRUE(arial);
    // Kept for the last check: the port draws in white with a font that others share.
    const Color ownColour = arial->textColor;
    RefPtr<GImage> im = Clear(120, 30);
    RefPtr<ImagePort> port = ImagePortCreate(im);
    port->SetTextFont(uint32_t(id));
    port->SetTextColor(ColorRgb(255, 255, 255));
    port->SetTextSize(11.0f);
    port->SetTextAlignment(0);
    // With the origin at column 10 and left-aligned text, columns 0 to 9 must stay empty.
    port->SetOrigin({10, 5});
    port->DrawText(FloatRect{0, 0, 100, 20}, "Cutoff");
    int lit = CountSet(*im);
    // A loose bound on purpose: it asks for visible glyphs, not for an exact pixel count.
    EXPECT_GT(lit, 20);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 10; ++x)
            EXPECT_EQ(At(*im, x, y).alpha, 0) << x << "," << y;
    EXPECT_GT(port->Renderer()->MeasureText("Cutoff", 6), 20.0f);
    // The shared font keeps its own colour.
    EXPECT_EQ(arial->textColor, ownColour);
}
