// Drawing images into images: clipping, tiles, masks, grey rows, the whole-area form and the
// scaled blitter; composition checked against Qt's raster engine where the two agree.
#include "graphics/blit.h"
#include "png_output.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstring>

using namespace mizar::graphics;
using mizar::graphics::test::WriteTestPng;

namespace {

// Copies the four bytes rather than casting the byte address, so it needs no particular alignment.
// It suits the 32-bit formats; grey pixels are one byte and are read through GImagePixelAddress()
// directly.
Color PixelAt(const GImage& im, int x, int y) {
    Color c;
    std::memcpy(&c, GImagePixelAddress(im, x, y), 4);
    return c;
}
void SetPixel(GImage& im, int x, int y, Color c) {
    std::memcpy(GImagePixelAddress(im, x, y), &c, 4);
}

// A source whose every pixel tells its coordinates: red = x * 16, green = y * 16.
RefPtr<GImage> Coordinates(int w, int h, uint8_t alpha = 255) {
    // Coordinates stay distinct up to 15, as 16 * 16 would wrap to 0, and the sources here are at
    // most 8 pixels wide and high. Blue at 200 keeps these pixels different from kBackground,
    // whose blue is 40, so CountChanged() cannot miss one.
    RefPtr<GImage> im = GImageCreateSized(w, h, ImageFormat::Bgra32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SetPixel(*im, x, y, ColorRgba(uint8_t(x * 16), uint8_t(y * 16), 200, alpha));
    return im;
}

// For a grey image the level comes from the red component: ColorRgba(90, 0, 0, 0) fills it with
// 90.
RefPtr<GImage> Filled(int w, int h, int format, Color c) {
    RefPtr<GImage> im = GImageCreateSized(w, h, format);
    GImageFill(*im, c, format == ImageFormat::Grey8 ? ChannelMask::Grey : ChannelMask::All);
    return im;
}

// Counts by colour, not by writes: a pixel drawn in exactly the background colour would go
// unnoticed.
int CountChanged(const GImage& im, Color background) {
    int n = 0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            n += PixelAt(im, x, y) == background ? 0 : 1;
    return n;
}

const Color kBackground = ColorRgba(0, 0, 40, 255);

TEST(GfxBlit, PlainBlitPlacesTheSourceAtItsOrigin) {
    RefPtr<GImage> src = Coordinates(4, 3);
    RefPtr<GImage> dst = Filled(10, 10, ImageFormat::Bgra32, kBackground);
    src->SetPosition(FloatPoint{5.9f, 2.2f}); // truncated to (5, 2)
    GImageDrawImage(*src, dst);
    EXPECT_EQ(dst->RefCount(), 1u); // the reference passed was consumed
    EXPECT_EQ(PixelAt(*dst, 5, 2), PixelAt(*src, 0, 0));
    // The last source pixel (3, 2) lands at (5 + 3, 2 + 2); column 9 is the first one past it.
    EXPECT_EQ(PixelAt(*dst, 8, 4), PixelAt(*src, 3, 2));
    EXPECT_EQ(PixelAt(*dst, 9, 4), kBackground);
    EXPECT_EQ(CountChanged(*dst, kBackground), 12);
    WriteTestPng(*dst, "blit_plain");

    // Off the left edge: destination column 0 shows source column 3.
    RefPtr<GImage> left = Filled(10, 10, ImageFormat::Bgra32, kBackground);
    // At x = -3 one of the four source columns is left inside the image, three rows high, hence 3
    // changed pixels.
    src->SetPosition(FloatPoint{-3, 0});
    GImageDrawImage(*src, left);
    EXPECT_EQ(PixelAt(*left, 0, 0), PixelAt(*src, 3, 0));
    EXPECT_EQ(CountChanged(*left, kBackground), 3);
}

TEST(GfxBlit, DestinationClipLetsExactlyItsPixelsChange) {
    RefPtr<GImage> src = Coordinates(8, 8);
    RefPtr<GImage> dst = Filled(10, 10, ImageFormat::Bgra32, kBackground);
    // Right and bottom are exclusive, so this clip admits the single pixel (5, 5).
    GImageSetClipRect(*dst, IntRect{5, 5, 6, 6});
    // The source rectangle starting at (1, 1) is placed at (2, 1), so destination (5, 5) reads
    // source (4, 5): subtract the placement, then add the rectangle's origin.
    GImageDrawRect(*src, dst, 2, 1, 1, 1, 7, 7);
    EXPECT_EQ(CountChanged(*dst, kBackground), 1);
    EXPECT_EQ(PixelAt(*dst, 5, 5), PixelAt(*src, 5 - 2 + 1, 5 - 1 + 1));

    // Source rectangles are clipped to the source; huge offsets cannot wrap around.
    RefPtr<GImage> all = Filled(10, 10, ImageFormat::Bgra32, kBackground);
    // Cutting the rectangle from -2 to 0 has to move the destination by the same 2 pixels, which
    // puts source (0, 0) at (2, 2). The full 8 x 8 source then just fits into columns and rows 2
    // to 9.
    GImageDrawRect(*src, all, 0, 0, -2, -2, 100, 100);
    EXPECT_EQ(PixelAt(*all, 2, 2), PixelAt(*src, 0, 0));
    EXPECT_EQ(CountChanged(*all, kBackground), 64);
    RefPtr<GImage> far = Filled(10, 10, ImageFormat::Bgra32, kBackground);
    // The distance from source to destination does not fit into 32 bits here: INT32_MAX minus
    // (INT32_MIN + 1) is 4294967294. The next call exceeds the range at the negative end.
    GImageDrawRect(*src, far, INT32_MAX, INT32_MIN, INT32_MIN + 1, 0, INT32_MAX, 5);
    GImageDrawRect(*src, far, INT32_MIN, 0, 4, 0, 4, 4);
    EXPECT_EQ(CountChanged(*far, kBackground), 0);
}

TEST(GfxBlit, TiledSourceDrawsItsSelectedTile) {
    // Three 10 x 10 tiles in a row, separated by one-pixel lines of the key colour.
    RefPtr<GImage> strip = Filled(34, 12, ImageFormat::Bgra32, kImageKeyColour);
    const Color tiles[3] = {ColorRgb(200, 0, 0), ColorRgb(0, 200, 0), ColorRgb(0, 0, 200)};
    for (int t = 0; t < 3; ++t)
        for (int y = 1; y < 11; ++y)
            for (int x = 0; x < 10; ++x)
                SetPixel(*strip, 1 + t * 11 + x, y, tiles[t]);
    // Tile 2 starts at column 1 + 2 * 11 = 23, below the one-pixel top line. The white mark shows
    // that drawing starts exactly there and not on the separator.
    SetPixel(*strip, 23, 1, ColorRgb(255, 255, 255)); // marks the first pixel of tile 2
    strip->drawMode = ImageDrawMode::Tiled;
    strip->tileColumns = 3;
    strip->tileRows = 1;
    strip->tileWidth = 10;
    strip->tileHeight = 10;
    ASSERT_TRUE(GImageSelectTile(*strip, 2, 0));
    // The tile covers (1, 1) to (10, 10), 100 pixels; a position taken from the whole strip or a
    // copied separator line would change the count or the corner at (11, 11).
    strip->SetPosition(FloatPoint{1, 1});
    RefPtr<GImage> dst = Filled(12, 12, ImageFormat::Bgra32, kBackground);
    GImageDrawImage(*strip, dst);
    EXPECT_EQ(PixelAt(*dst, 1, 1), ColorRgb(255, 255, 255));
    EXPECT_EQ(PixelAt(*dst, 10, 10), tiles[2]);
    EXPECT_EQ(PixelAt(*dst, 11, 11), kBackground);
    EXPECT_EQ(CountChanged(*dst, kBackground), 100);
    WriteTestPng(*strip, "blit_tile_strip");
    WriteTestPng(*dst, "blit_tile_2");
}

TEST(GfxBlit, MaskDrawsTheKeyColourByGreyCoverage) {
    RefPtr<GImage> mask = GImageCreateSized(3, 1, ImageFormat::Grey8);
    mask->pixels[0] = 255;
    mask->pixels[1] = 0;
    mask->pixels[2] = 128;
    mask->drawMode = ImageDrawMode::Mask;
    // In mask mode this colour is the paint, and the grey values say how much of it is laid on.
    mask->keyColour = ColorRgb(250, 100, 0);
    RefPtr<GImage> dst = Filled(3, 1, ImageFormat::Bgra32, kBackground);
    GImageDrawImage(*mask, dst);
    EXPECT_EQ(PixelAt(*dst, 0, 0), ColorRgb(250, 100, 0));
    EXPECT_EQ(PixelAt(*dst, 1, 0), kBackground);
    // For coverage 128 this gives 129 * 255 >> 8, which is 128, so red ends about halfway between
    // 0 and 250. The multiplication binds tighter than the shift.
    const int a = (((128 * 256) >> 8) + 1) * 255 >> 8; // coverage alpha, then the source weight
    EXPECT_EQ(PixelAt(*dst, 2, 0).red, uint8_t(PixelMix(250, 0, a)));

    // A shaped mask, for the eye.
    RefPtr<GImage> disc = GImageCreateSized(64, 64, ImageFormat::Grey8);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Squared distance from the centre: full coverage below 700, none from 1000 on, and a
            // linear ramp between, for example 150 * 255 / 300 = 127 at 850. The corner (0, 0) has
            // 2048 and stays empty.
            const int r2 = (x - 32) * (x - 32) + (y - 32) * (y - 32);
            *GImagePixelAddress(*disc, x, y) = uint8_t(r2 < 700    ? 255
                                                       : r2 < 1000 ? (1000 - r2) * 255 / 300
                                                                   : 0);
        }
    disc->drawMode = ImageDrawMode::Mask;
    disc->keyColour = ColorRgb(255, 160, 0);
    RefPtr<GImage> canvas = Filled(64, 64, ImageFormat::Bgra32, ColorRgb(30, 30, 60));
    GImageDrawImage(*disc, canvas);
    EXPECT_EQ(PixelAt(*canvas, 32, 32), ColorRgb(255, 160, 0));
    EXPECT_EQ(PixelAt(*canvas, 0, 0), ColorRgb(30, 30, 60));
    WriteTestPng(*canvas, "blit_mask_disc");
}

TEST(GfxBlit, GreySourcesAndRefusedCombinations) {
    RefPtr<GImage> grey = Filled(2, 2, ImageFormat::Grey8, ColorRgba(90, 0, 0, 0));
    RefPtr<GImage> greyDst = Filled(4, 4, ImageFormat::Grey8, ColorRgba(10, 0, 0, 0));
    GImageDrawImage(*grey, greyDst);
    // The 2 x 2 source ends at (1, 1), so (2, 2) keeps the level 10 it was filled with.
    EXPECT_EQ(*GImagePixelAddress(*greyDst, 1, 1), 90);
    EXPECT_EQ(*GImagePixelAddress(*greyDst, 2, 2), 10);
    RefPtr<GImage> colourDst = Filled(4, 4, ImageFormat::Bgra32, kBackground);
    GImageDrawImage(*grey, colourDst);
    // A grey level going into a colour image is repeated in red, green and blue.
    EXPECT_EQ(PixelAt(*colourDst, 0, 1), ColorRgb(90, 90, 90));

    // A raw 32-bit source, a 32-bit source into grey, and a hidden source draw nothing.
    RefPtr<GImage> raw = Filled(2, 2, ImageFormat::Bgra32Raw, ColorWhite);
    RefPtr<GImage> target = Filled(4, 4, ImageFormat::Bgra32, kBackground);
    GImageDrawImage(*raw, target);
    RefPtr<GImage> colour = Filled(2, 2, ImageFormat::Bgra32, ColorWhite);
    RefPtr<GImage> greyTarget = Filled(4, 4, ImageFormat::Grey8, ColorRgba(10, 0, 0, 0));
    GImageDrawImage(*colour, greyTarget);
    EXPECT_EQ(*GImagePixelAddress(*greyTarget, 0, 0), 10);
    // The same image serves again as the hidden source; both entry points have to respect the
    // mode.
    colour->drawMode = ImageDrawMode::Hidden;
    GImageDrawImage(*colour, target);
    GImageDrawRect(*colour, target, 0, 0, 0, 0, 2, 2);
    // One count covers the raw draw and both hidden draws, as they share this target.
    EXPECT_EQ(CountChanged(*target, kBackground), 0);
}

TEST(GfxBlit, TransferRecordOfTheSourceComposes) {
    RefPtr<GImage> src = Filled(2, 1, ImageFormat::Bgra32, ColorRgba(100, 100, 100, 255));
    src->SetPaintTransferMode(TransferMode::Add);
    src->SetPaintAlpha(255);
    RefPtr<GImage> dst = Filled(2, 1, ImageFormat::Bgra32, ColorRgba(50, 200, 10, 255));
    GImageDrawImage(*src, dst);
    // Add works per channel and stops at 255: 100 + 50 is 150, 100 + 200 would be 300, and 100 +
    // 10 is 110.
    EXPECT_EQ(PixelAt(*dst, 1, 0), ColorRgba(150, 255, 110, 255));
}

TEST(GfxBlit, DrawAllComposesTheClipAreaInPlace) {
    RefPtr<GImage> src = Coordinates(6, 6);
    RefPtr<GImage> dst = Filled(8, 4, ImageFormat::Bgra32, kBackground);
    GImageSetClipRect(*dst, IntRect{1, 1, 8, 4});
    // Called directly on the source's blitter with plain pointers, so no reference is handed over
    // as in GImageDrawImage().
    src->blitter->DrawAll(dst.get(), src.get());
    EXPECT_EQ(PixelAt(*dst, 1, 1), PixelAt(*src, 1, 1));
    EXPECT_EQ(PixelAt(*dst, 5, 3), PixelAt(*src, 5, 3));
    EXPECT_EQ(PixelAt(*dst, 6, 1), kBackground); // beyond the source
    EXPECT_EQ(PixelAt(*dst, 0, 0), kBackground);
    // Columns 1 to 5 and rows 1 to 3 lie inside both the clip and the 6 x 6 source, which makes 15
    // pixels.
    EXPECT_EQ(CountChanged(*dst, kBackground), 15);

    // A negative destination origin never reads past the source.
    RefPtr<GImage> moved = Filled(8, 8, ImageFormat::Bgra32, kBackground);
    moved->SetPosition(FloatPoint{-4, -4});
    src->blitter->DrawAll(moved.get(), src.get());
    EXPECT_EQ(CountChanged(*moved, kBackground), 4); // (4, 4)..(6, 6): the rest lies past the source
    // The destination's origin limits the area but does not shift the lookup: pixel (5, 5) still
    // shows source pixel (5, 5).
    EXPECT_EQ(PixelAt(*moved, 5, 5), PixelAt(*src, 5, 5));
}

TEST(GfxBlit, ScaledBlitPicksNearestSourcePixels) {
    RefPtr<GImage> src = Coordinates(4, 4);
    RefPtr<GImage> up = Filled(10, 10, ImageFormat::Bgra32, kBackground);
    // A target of 8 x 8 for a 4 x 4 source doubles it, so every source pixel becomes a 2 x 2
    // square.
    GImageDrawScaled(*src, up, IntRect{1, 1, 9, 9});
    for (int y = 1; y < 9; ++y)
        for (int x = 1; x < 9; ++x)
            ASSERT_EQ(PixelAt(*up, x, y), PixelAt(*src, (x - 1) / 2, (y - 1) / 2)) << x << "," << y;
    EXPECT_EQ(CountChanged(*up, kBackground), 64); // the whole target, beyond the source's size
    WriteTestPng(*up, "blit_scaled_up");

    RefPtr<GImage> big = Coordinates(8, 8);
    RefPtr<GImage> down = Filled(4, 4, ImageFormat::Bgra32, kBackground);
    // Halving takes the even source pixels without averaging: (1, 2) shows source (2, 4).
    GImageDrawScaled(*big, down, IntRect{0, 0, 4, 4});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(PixelAt(*down, x, y), PixelAt(*big, 2 * x, 2 * y));

    // An uneven ratio, a target partly outside the destination, and the destination's clip.
    RefPtr<GImage> three = Coordinates(3, 1);
    RefPtr<GImage> wide = Filled(6, 2, ImageFormat::Bgra32, kBackground);
    GImageSetClipRect(*wide, IntRect{0, 0, 4, 1});
    // The target is 5 columns wide, and column t reads source t * 3 / 5. The clip shows t from 1
    // to 4, giving 0, 1, 1 and 2; the scale must come from the whole target, not from its visible
    // part.
    GImageDrawScaled(*three, wide, IntRect{-1, 0, 4, 1});
    const int expected[] = {0, 1, 1, 2}; // destination columns 0..3 are target columns 1..4
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(PixelAt(*wide, x, 0), PixelAt(*three, expected[x], 0)) << x;
    EXPECT_EQ(CountChanged(*wide, kBackground), 4);

    // Masks and grey sources are not scaled.
    RefPtr<GImage> grey = Filled(2, 2, ImageFormat::Grey8, ColorRgba(9, 0, 0, 0));
    RefPtr<GImage> none = Filled(4, 4, ImageFormat::Bgra32, kBackground);
    GImageDrawScaled(*grey, none, IntRect{0, 0, 4, 4});
    src->drawMode = ImageDrawMode::Mask;
    GImageDrawScaled(*src, none, IntRect{0, 0, 4, 4});
    // `big` is an ordinary colour image, so it is the target's width of 0 that makes this call
    // draw nothing.
    GImageDrawScaled(*big, none, IntRect{0, 0, 0, 4});
    EXPECT_EQ(CountChanged(*none, kBackground), 0);
    // Into grey the colour becomes its grey level.
    RefPtr<GImage> greyDst = Filled(2, 2, ImageFormat::Grey8, ColorRgba(0, 0, 0, 0));
    RefPtr<GImage> red = Filled(1, 1, ImageFormat::Bgra32, ColorRgb(255, 0, 0));
    GImageDrawScaled(*red, greyDst, IntRect{0, 0, 2, 2});
    // Pure red weighs about 0.299 in the usual luma formula, and 0.299 * 255 is 76 when truncated.
    EXPECT_EQ(*GImagePixelAddress(*greyDst, 1, 1), 76);
}

// Scaled draws through the row path against the transfer applied pixel by pixel at the nearest
// source pixel, for several modes, opacities and scales, with the target partly outside the image:
// a source narrower than a block of eight, and a wider one enlarged and reduced.
TEST(GfxBlit, ScaledRowsMatchThePixelTransfer) {
    // Source size, destination size, and three target rectangles in destination coordinates.
    struct Size {
        int sw, sh, dw, dh;
        IntRect targets[3];
    };
    // The first targets start at -3 and run past the right edge. The second ones start above the
    // image and are narrower than the source, 4 columns for 7 and 30 for 40, so they reduce it
    // across. The third ones enlarge it.
    const Size sizes[] = {{7, 5, 11, 10, {{-3, 2, 16, 9}, {1, -1, 5, 4}, {0, 0, 12, 12}}},
                          {40, 6, 100, 9, {{-3, 2, 104, 9}, {1, -1, 31, 8}, {5, 0, 100, 9}}}};
    struct Case {
        uint32_t mode;
        uint8_t alpha;
        uint8_t channels;
    };
    // Partial opacity, restricted channel sets and the position-dependent Dither are mixed in, so
    // a shortcut that holds for plain Over cannot pass for all of them.
    const Case cases[] = {{TransferMode::Over, 255, ChannelMask::All},  {TransferMode::Over, 200, ChannelMask::All},
                          {TransferMode::Copy, 255, ChannelMask::All},  {TransferMode::Copy, 90, ChannelMask::Colour},
                          {TransferMode::Add, 255, ChannelMask::Alpha}, {TransferMode::Multiply, 128, ChannelMask::All},
                          {TransferMode::Dither, 255, ChannelMask::All}};
    for (const Size& size : sizes) {
        RefPtr<GImage> src = GImageCreateSized(size.sw, size.sh, ImageFormat::Bgra32);
        // Alpha repeats every 9 pixels, with 3 opaque, 2 transparent and 4 varying with the
        // position. As 9 is not a multiple of 8, the opaque and transparent runs fall differently
        // in successive blocks of eight.
        for (int y = 0; y < size.sh; ++y)
            for (int x = 0; x < size.sw; ++x)
                SetPixel(*src, x, y,
                         ColorRgba(uint8_t(x * 37), uint8_t(y * 51), uint8_t(x * y * 9),
                                   uint8_t(x % 9 < 3   ? 255
                                           : x % 9 < 5 ? 0
                                                       : (x + y) * 29)));
        for (const Case& c : cases)
            for (const IntRect& target : size.targets) {
                PixelTransferInit(src->paintTransfer, c.mode, c.channels, c.alpha);
                RefPtr<GImage> dst = GImageCreateSized(size.dw, size.dh, ImageFormat::Bgra32);
                for (int y = 0; y < size.dh; ++y)
                    for (int x = 0; x < size.dw; ++x)
                        SetPixel(*dst, x, y,
                                 ColorRgba(uint8_t(x * 23), 90, uint8_t(y * 25), uint8_t(x * 20 + y)));
                RefPtr<GImage> want = GImageCreateSized(size.dw, size.dh, ImageFormat::Bgra32);
                // The expected image starts as an exact copy, so the comparison of all bytes also
                // catches pixels changed outside the target.
                std::memcpy(want->pixels, dst->pixels, want->pixelBytes);
                // Taken before any clipping, since the scale depends on the full target size.
                const int tw = target.right - target.left, th = target.bottom - target.top;
                // The loop is limited to the image, while the source lookup still counts from the
                // target's own edge: with a target from -3 to 16 and a source 7 wide, x = 0 reads
                // column 3 * 7 / 19 = 1.
                for (int y = std::max(target.top, 0); y < std::min(target.bottom, size.dh); ++y)
                    for (int x = std::max(target.left, 0); x < std::min(target.right, size.dw); ++x) {
                        const Color s =
                            PixelAt(*src, (x - target.left) * size.sw / tw, (y - target.top) * size.sh / th);
                        auto* p = reinterpret_cast<Color*>(GImagePixelAddress(*want, x, y));
                        // The same pixel is both backdrop and result. The coordinates passed are
                        // those of the destination, so a position-dependent mode such as Dither
                        // must get the same ones from the row path.
                        PixelTransferPixel(src->paintTransfer, p, p, &s, x, y);
                    }
                GImageDrawScaled(*src, dst, target);
                ASSERT_EQ(std::memcmp(dst->pixels, want->pixels, want->pixelBytes), 0)
                    << "source " << size.sw << " mode " << c.mode << " alpha " << int(c.alpha) << " target "
                    << target.left << "," << target.top;
            }
    }
}

// Plain draws against the transfer run row by row: whole images whose rows follow each other (one
// span over all of them, rows of odd width so blocks cross row ends), a rectangle of a wider
// destination, and an image drawn onto itself one row down, which reads rows already composed.
TEST(GfxBlit, PlainDrawsEqualTheTransferRowByRow) {
    struct Case {
        uint32_t mode;
        uint8_t alpha;
        uint8_t channels;
    };
    const Case cases[] = {
        {TransferMode::Over, 255, ChannelMask::All},  {TransferMode::Over, 140, ChannelMask::All},
        {TransferMode::Copy, 255, ChannelMask::All},  {TransferMode::Copy, 90, ChannelMask::Colour},
        {TransferMode::Add, 255, ChannelMask::Alpha}, {TransferMode::Dither, 255, ChannelMask::All}};
    // Equal arguments give equal images, which is how the tests below get a destination and its
    // expected twin. The seed moves the colours and the opaque runs, so source and destination
    // differ.
    auto pattern = [](int w, int h, int seed) {
        RefPtr<GImage> im = GImageCreateSized(w, h, ImageFormat::Bgra32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                SetPixel(*im, x, y,
                         ColorRgba(uint8_t(x * 29 + seed), uint8_t(y * 41), uint8_t(x * y + seed),
                                   uint8_t((x + seed) % 11 < 4 ? 255
                                           : (x + y) % 11 < 6  ? 0
                                                               : x * 19 + y * 7)));
        return im;
    };
    // The transfer of `src` at (x, y) into `want`, row by row from the top.
    auto rowByRow = [](GImage& want, const GImage& src, int x, int y) {
        // Rows above or below `want` are skipped, but columns are not clipped: callers must keep x
        // + src.width within the width of `want`.
        for (int row = std::max(0, -y); row < src.height && row + y < want.height; ++row) {
            auto* out = reinterpret_cast<Color*>(GImagePixelAddress(want, x, row + y));
            const auto* in = reinterpret_cast<const Color*>(GImagePixelAddress(src, 0, row));
            PixelTransferSpan(src.paintTransfer, out, out, in, uint32_t(src.width), row + y);
        }
    };
    for (const Case& c : cases) {
        for (const int wide : {13, 20}) { // a destination as wide as the source, then a wider one
            RefPtr<GImage> src = pattern(13, 9, 3), dst = pattern(wide, 9, 8);
            PixelTransferInit(src->paintTransfer, c.mode, c.channels, c.alpha);
            RefPtr<GImage> want = pattern(wide, 9, 8);
            // The source is placed against the right edge: at 0 in the destination of width 13 and
            // at 7 in the one of width 20, where rows no longer follow each other without a gap.
            rowByRow(*want, *src, wide - 13, 0);
            src->SetPosition(FloatPoint{float(wide - 13), 0});
            GImageDrawImage(*src, dst);
            ASSERT_EQ(std::memcmp(dst->pixels, want->pixels, want->pixelBytes), 0)
                << "mode " << c.mode << " alpha " << int(c.alpha) << " width " << wide;
        }
        // Narrower than a block, so a span over all rows would read pixels before their row is composed.
        RefPtr<GImage> self = pattern(6, 9, 5), want = pattern(6, 9, 5);
        PixelTransferInit(self->paintTransfer, c.mode, c.channels, c.alpha);
        PixelTransferInit(want->paintTransfer, c.mode, c.channels, c.alpha);
        // The order from top to bottom is part of the expected result: row 2 reads row 1 after row
        // 0 has been composed onto it. Row 0 stays as it was, and the last source row falls below
        // the image.
        for (int row = 1; row < 9; ++row) {
            auto* out = reinterpret_cast<Color*>(GImagePixelAddress(*want, 0, row));
            const auto* in = reinterpret_cast<const Color*>(GImagePixelAddress(*want, 0, row - 1));
            PixelTransferSpan(want->paintTransfer, out, out, in, 6, row);
        }
        self->SetPosition(FloatPoint{0, 1});
        GImageDrawImage(*self, self);
        ASSERT_EQ(std::memcmp(self->pixels, want->pixels, want->pixelBytes), 0)
            << "onto itself, mode " << c.mode;
    }
}

// Over on an opaque destination agrees with Qt's source-over within rounding.
TEST(GfxBlit, OverAgreesWithQtRasterComposition) {
    // At 64 the products x * 4 and (x + y) * 2 reach 252 at most, so these ramps do not wrap; x *
    // y in the blue channel does.
    constexpr int kSize = 64;
    RefPtr<GImage> src = GImageCreateSized(kSize, kSize, ImageFormat::Bgra32);
    RefPtr<GImage> dst = GImageCreateSized(kSize, kSize, ImageFormat::Bgra32);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            SetPixel(*src, x, y,
                     ColorRgba(uint8_t(x * 4), uint8_t(255 - y * 4), uint8_t(x * y), uint8_t((x + y) * 2)));
            SetPixel(*dst, x, y, ColorRgba(uint8_t(y * 4), 90, uint8_t(255 - x * 4), 255));
        }
    // This QImage only wraps the pixels of `dst`. The copy() below has to happen before
    // GImageDrawImage() changes them, or Qt would compose onto an already finished picture.
    QImage qdst(dst->pixels, kSize, kSize, dst->rowBytes, QImage::Format_ARGB32);
    QImage expected = qdst.copy();
    {
        // The block ends the painter's life, and with it the painting, before the pixels of
        // `expected` are read.
        QPainter painter(&expected);
        painter.drawImage(0, 0, QImage(src->pixels, kSize, kSize, src->rowBytes, QImage::Format_ARGB32));
    }
    GImageDrawImage(*src, dst);
    WriteTestPng(*dst, "blit_over_gradient");
    int worst = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const QRgb q = expected.pixel(x, y);
            const Color e = PixelAt(*dst, x, y);
            // Keeps the largest difference over all pixels in red, green and blue; alpha is
            // checked separately and must stay exactly 255.
            worst = std::max({worst, std::abs(qRed(q) - e.red), std::abs(qGreen(q) - e.green),
                              std::abs(qBlue(q) - e.blue)});
            ASSERT_EQ(e.alpha, 255);
        }
    // Both sides round their 8-bit products in their own way, so a difference of up to 2 levels is
    // accepted.
    EXPECT_LE(worst, 2);
}

} // namespace
