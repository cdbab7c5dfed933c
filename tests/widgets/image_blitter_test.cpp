/*
 * Blits small images whose pixels carry their own coordinates through DefaultImageBlitter and
 * reads the target back, so that a wrong offset, clip or scale shows up as a wrong colour. The
 * targets start as all zero, which is how a pixel that was not drawn is told from one that was.
 * The cases go from plain clipping over clip regions and one-byte glyphs, masks and grey sources
 * to stretching. How a blit combines pixels is taken from the source image's paintTransfer, so the
 * sources are set to Copy before use.
 */
#include "widgets/core/image_blitter.h"

#include <gtest/gtest.h>

using namespace mizar::graphics;
using mizar::widgets::BlitClipRects;
using mizar::widgets::DefaultImageBlitter;
using mizar::widgets::RectRegion;

namespace {

// Each source pixel carries its own coordinates in red and green, so a copy shows where it came from.
RefPtr<GImage> Numbered(int32_t w, int32_t h) {
    // Coordinates are cut to a byte, so they stay distinct up to 256 in either direction. Blue 7
    // and alpha 255 make even pixel (0, 0) differ from an untouched one.
    RefPtr<GImage> im = GImageCreateSized(w, h, ImageFormat::Bgra32);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            *reinterpret_cast<Color*>(GImagePixelAddress(*im, x, y)) =
                ColorRgba(uint8_t(x), uint8_t(y), 7, 255);
    // Copy at full alpha puts the source's bytes in the target unchanged, which the exact colour
    // comparisons rely on.
    PixelTransferInit(im->paintTransfer, TransferMode::Copy, ChannelMask::All, 255);
    return im;
}

RefPtr<GImage> Blank(int32_t w, int32_t h, int32_t format = ImageFormat::Bgra32) {
    RefPtr<GImage> im = GImageCreateSized(w, h, format);
    GImageFill(*im, Color{0, 0, 0, 0}, ChannelMask::All);
    return im;
}

// Reads four bytes as a Color, so it fits Bgra32 images but not Grey8 ones.
Color At(const GImage& im, int32_t x, int32_t y) {
    return *reinterpret_cast<const Color*>(GImagePixelAddress(im, x, y));
}

bool Untouched(const GImage& im, int32_t x, int32_t y) {
    return At(im, x, y) == Color{0, 0, 0, 0};
}

} // namespace

TEST(ImageBlitter, ClipsAgainstBothImages) {
    DefaultImageBlitter b;
    RefPtr<GImage> src = Numbered(10, 10);
    {
        // At x = -3 the source's columns 3..9 land on 0..6.
        RefPtr<GImage> dst = Blank(100, 20);
        // The arguments after the region are the target's x and y, the source's x and y, then
        // width and height.
        b.BitmapBlitClipped(dst.get(), src.get(), nullptr, nullptr, -3, 0, 0, 0, 10, 10);
        EXPECT_EQ(At(*dst, 0, 4), ColorRgba(3, 4, 7, 255));
        EXPECT_EQ(At(*dst, 6, 9), ColorRgba(9, 9, 7, 255));
        EXPECT_TRUE(Untouched(*dst, 7, 0));
    }
    {
        // At x = 95 of 100 columns only the first five come.
        RefPtr<GImage> dst = Blank(100, 20);
        b.BitmapBlitClipped(dst.get(), src.get(), nullptr, nullptr, 95, 2, 0, 0, 10, 10);
        EXPECT_EQ(At(*dst, 95, 2), ColorRgba(0, 0, 7, 255));
        EXPECT_EQ(At(*dst, 99, 11), ColorRgba(4, 9, 7, 255));
        EXPECT_TRUE(Untouched(*dst, 94, 2));
        EXPECT_TRUE(Untouched(*dst, 95, 12));
    }
    {
        RefPtr<GImage> dst = Blank(20, 20);
        // A negative source start is not clipped as a negative target is: nothing is drawn at all.
        // ImageStretchBlit differs, as it clamps the start to 0.
        b.BitmapBlitClipped(dst.get(), src.get(), nullptr, nullptr, 0, 0, -1, 0, 10, 10);
        for (int32_t x = 0; x < 20; ++x)
            EXPECT_TRUE(Untouched(*dst, x, 0));
        // A missing source or target must simply return; a crash is the failure these two calls
        // look for.
        b.BitmapBlitClipped(dst.get(), nullptr, nullptr, nullptr, 0, 0, 0, 0, 10, 10);
        b.BitmapBlitClipped(nullptr, src.get(), nullptr, nullptr, 0, 0, 0, 0, 10, 10);
    }
    IntRect s, d;
    // A target at (-3, -2) loses 3 columns and 2 rows on the near sides. The source rectangle
    // therefore starts at (3, 2), and both rectangles are 7 by 8.
    ASSERT_TRUE(BlitClipRects({0, 0, 10, 10}, {0, 0, 10, 10}, -3, -2, 0, 0, 10, 10, s, d));
    EXPECT_EQ(s, (IntRect{3, 2, 10, 10}));
    EXPECT_EQ(d, (IntRect{0, 0, 7, 8}));
    // Right edges are exclusive, so a source starting at column 10 of 10 has nothing to give.
    EXPECT_FALSE(BlitClipRects({0, 0, 10, 10}, {0, 0, 10, 10}, 0, 0, 10, 0, 5, 5, s, d));
    // INT32_MAX - 2 plus the width of 10 does not fit in 32 bits; the answer must be "nothing",
    // not a wrapped rectangle.
    EXPECT_FALSE(BlitClipRects({0, 0, 10, 10}, {0, 0, 10, 10}, INT32_MAX - 2, 0, 0, 0, 10, 10, s, d));
}

TEST(ImageBlitter, RegionDrawsEachRectangleOnly) {
    DefaultImageBlitter b;
    RefPtr<GImage> src = Numbered(10, 10);
    RefPtr<GImage> dst = Blank(20, 20);
    RectRegion region;
    // The region leaves a gap at columns 3 to 5. The image covers columns 1 to 10, so source
    // columns 0 and 1 land on 1 and 2, and columns 5 to 9 on 6 to 10. The part after the gap keeps
    // its own source columns and does not start again at 0.
    region.SetRects({{0, 0, 3, 20}, {6, 0, 20, 20}});
    b.BitmapBlitClipped(dst.get(), src.get(), nullptr, &region, 1, 1, 0, 0, 10, 10);
    EXPECT_EQ(At(*dst, 1, 1), ColorRgba(0, 0, 7, 255));
    EXPECT_EQ(At(*dst, 2, 5), ColorRgba(1, 4, 7, 255));
    EXPECT_TRUE(Untouched(*dst, 3, 5));
    EXPECT_TRUE(Untouched(*dst, 5, 5));
    EXPECT_EQ(At(*dst, 6, 5), ColorRgba(5, 4, 7, 255));
    EXPECT_EQ(At(*dst, 10, 10), ColorRgba(9, 9, 7, 255));
    EXPECT_TRUE(Untouched(*dst, 11, 10));
    EXPECT_TRUE(Untouched(*dst, 0, 0));
}

TEST(ImageBlitter, InkAndMaskKernels) {
    DefaultImageBlitter b;
    // A glyph byte of 255 in ink (B 0, G 0, R 255, A 128) gives alpha (255 x 129) >> 8 = 128.
    RefPtr<GImage> glyph = GImageCreateSized(2, 1, ImageFormat::Grey8);
    GImageFill(*glyph, ColorRgba(255, 255, 255, 255), ChannelMask::All);
    glyph->drawMode = ImageDrawMode::Mask;
    // In mask mode keyColour is the ink, and the glyph's bytes supply the coverage.
    glyph->keyColour = ColorRgba(255, 0, 0, 128);
    PixelTransferInit(glyph->paintTransfer, TransferMode::Copy, ChannelMask::All, 255);
    RefPtr<GImage> dst = Blank(4, 4);
    b.BitmapBlitClipped(dst.get(), glyph.get(), nullptr, nullptr, 1, 1, 0, 0, 2, 1);
    EXPECT_EQ(At(*dst, 1, 1), ColorRgba(255, 0, 0, 128));
    EXPECT_TRUE(Untouched(*dst, 3, 1));

    // A one-byte mask gives the alpha of a four-byte source; a four-byte mask draws nothing.
    RefPtr<GImage> src = Numbered(2, 2);
    // Just the top row of the mask is set, and just that row is checked.
    RefPtr<GImage> mask = GImageCreateSized(2, 2, ImageFormat::Grey8);
    *GImagePixelAddress(*mask, 0, 0) = 255;
    *GImagePixelAddress(*mask, 1, 0) = 0;
    src->keyColour.alpha = 255;
    RefPtr<GImage> out = Blank(2, 2);
    b.BitmapBlitClipped(out.get(), src.get(), mask.get(), nullptr, 0, 0, 0, 0, 2, 2);
    EXPECT_EQ(At(*out, 0, 0), ColorRgba(0, 0, 7, 255));
    // A mask byte of 0 still writes the pixel: the colour arrives with alpha 0, so this is not the
    // same as untouched.
    EXPECT_EQ(At(*out, 1, 0), ColorRgba(1, 0, 7, 0));
    RefPtr<GImage> wideMask = Numbered(2, 2);
    RefPtr<GImage> none = Blank(2, 2);
    b.BitmapBlitClipped(none.get(), src.get(), wideMask.get(), nullptr, 0, 0, 0, 0, 2, 2);
    EXPECT_TRUE(Untouched(*none, 0, 0));

    // A grey source into a four-byte target replaces with grey pixels of alpha 255.
    RefPtr<GImage> grey = GImageCreateSized(1, 1, ImageFormat::Grey8);
    *GImagePixelAddress(*grey, 0, 0) = 90;
    PixelTransferInit(grey->paintTransfer, TransferMode::Copy, ChannelMask::All, 255);
    RefPtr<GImage> fromGrey = Blank(1, 1);
    b.BitmapBlitClipped(fromGrey.get(), grey.get(), nullptr, nullptr, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(At(*fromGrey, 0, 0), ColorRgba(90, 90, 90, 255));
}

TEST(ImageBlitter, StretchCoversExactlyTheDestination) {
    DefaultImageBlitter b;
    RefPtr<GImage> src = Numbered(2, 2);
    RefPtr<GImage> dst = Blank(8, 8);
    // Two source pixels spread over four, so each fills a 2 by 2 block. Column 5 reads source
    // column (5 - 2) / 2 = 1.
    b.ImageStretchBlit(dst.get(), src.get(), nullptr, nullptr, 2, 2, 4, 4, 0, 0, 2, 2);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            SCOPED_TRACE(testing::Message() << x << "," << y);
            if (inside)
                EXPECT_EQ(At(*dst, x, y), ColorRgba(uint8_t((x - 2) / 2), uint8_t((y - 2) / 2), 7, 255));
            else
                EXPECT_TRUE(Untouched(*dst, x, y));
        }

    // Same sizes copy as the clipped blit would; a source starting at -1 is clamped to 0.
    RefPtr<GImage> same = Blank(8, 8);
    RefPtr<GImage> big = Numbered(10, 10);
    // Counted from the clamped start, source column 2 lands on target column 2. Column 3 stays
    // empty because the target is 3 wide.
    b.ImageStretchBlit(same.get(), big.get(), nullptr, nullptr, 0, 0, 3, 3, -1, 0, 4, 3);
    EXPECT_EQ(At(*same, 0, 0), ColorRgba(0, 0, 7, 255));
    EXPECT_EQ(At(*same, 2, 2), ColorRgba(2, 2, 7, 255));
    EXPECT_TRUE(Untouched(*same, 3, 0));

    // Cut by the destination's clip rectangle, the scaled copy keeps its mapping.
    RefPtr<GImage> clipped = Blank(8, 8);
    // Columns 2 and 3 remain visible. Column 3 must still read source column (3 - 2) / 2 = 0; a
    // scale worked out again from the two visible columns would give column 1.
    GImageSetClipRect(*clipped, IntRect{0, 0, 4, 8});
    b.ImageStretchBlit(clipped.get(), src.get(), nullptr, nullptr, 2, 2, 4, 4, 0, 0, 2, 2);
    EXPECT_EQ(At(*clipped, 3, 3), ColorRgba(0, 0, 7, 255));
    EXPECT_EQ(At(*clipped, 3, 5), ColorRgba(0, 1, 7, 255));
    EXPECT_TRUE(Untouched(*clipped, 4, 3));

    // A one-byte source is never scaled: copied from the corners.
    RefPtr<GImage> grey = GImageCreateSized(2, 2, ImageFormat::Grey8);
    GImageFill(*grey, ColorRgba(50, 50, 50, 255), ChannelMask::All);
    PixelTransferInit(grey->paintTransfer, TransferMode::Copy, ChannelMask::All, 255);
    RefPtr<GImage> g = Blank(8, 8);
    // A 6 by 6 area is asked for but 2 by 2 pixels arrive; scaling would have filled (2, 2).
    b.ImageStretchBlit(g.get(), grey.get(), nullptr, nullptr, 0, 0, 6, 6, 0, 0, 2, 2);
    EXPECT_EQ(At(*g, 1, 1).alpha, 255);
    EXPECT_TRUE(Untouched(*g, 2, 2));
}
