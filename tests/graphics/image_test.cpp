// Images of the memory formats: creation, geometry, filling, clipping, tiles, channel access,
// whole-image copies and the size caps.
#include "graphics/blit.h"
#include "graphics/exceptions.h"
#include "graphics/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace mizar::graphics;

namespace {

// Copies four bytes, so the image needs a four-byte format and the point must lie inside:
// GImagePixelAddress answers null outside, and memcpy must not get that.
Color PixelAt(const GImage& im, int x, int y) {
    Color c;
    std::memcpy(&c, GImagePixelAddress(im, x, y), 4);
    return c;
}

TEST(GfxImage, GeometryOfEachFormat) {
    struct Case {
        int32_t w, h, format;
        int32_t rowBytes, rowPadding, bpp, bits;
        // Size of the block with row padding included: a 3 × 2 grey image has rows of 3 bytes
        // padded to 4, so 4 * 2 = 8, while 5 × 3 in a four-byte format gives 20 * 3 = 60.
        uint32_t pixelBytes;
    } cases[] = {
        {3, 2, ImageFormat::Bgra32, 12, 0, 4, 32, 24},
        {3, 2, ImageFormat::Grey8, 4, 1, 1, 8, 8},
        {5, 3, ImageFormat::Bgra32Raw, 20, 0, 4, 32, 60},
        {1, 1, ImageFormat::Grey8, 4, 3, 1, 8, 4},
    };
    for (const Case& c : cases) {
        RefPtr<GImage> im = GImageCreateSized(c.w, c.h, c.format);
        ASSERT_TRUE(im);
        EXPECT_EQ(im->RefCount(), 1u);
        EXPECT_EQ(im->rowBytes, c.rowBytes);
        EXPECT_EQ(im->rowPadding, c.rowPadding);
        EXPECT_EQ(im->bytesPerPixel, c.bpp);
        EXPECT_EQ(im->bitsPerPixel, c.bits);
        EXPECT_EQ(im->pixelBytes, c.pixelBytes);
        EXPECT_EQ(im->ownedBytes, c.pixelBytes);
        EXPECT_EQ(im->clipRect, (IntRect{0, 0, c.w, c.h}));
        EXPECT_EQ(im->Bounds().right, float(c.w));
        EXPECT_EQ(im->Kind(), 0x494D4147u);
        EXPECT_EQ(im->Version(), 5);
        EXPECT_EQ(im->GetBitmap(), nullptr);
        EXPECT_EQ(im->keyColour, ColorRgba(0, 255, 255, 255));
        EXPECT_EQ(im->paintColor, im->keyColour);
        EXPECT_EQ(im->flags & 1u, 1u);
        EXPECT_TRUE(im->blitter);
        for (uint32_t i = 0; i < im->pixelBytes; ++i)
            ASSERT_EQ(im->pixels[i], 0);
    }
}

TEST(GfxImage, CreatorsNamesAndRefusals) {
    // A negative side counts by its size, so -4 makes a width of 4, but the generated name keeps
    // the number as it was passed.
    RefPtr<GImage> im = GImageCreateSized(-4, 5, ImageFormat::Bgra32);
    ASSERT_TRUE(im);
    EXPECT_EQ(im->width, 4);
    EXPECT_EQ(im->height, 5);
    EXPECT_EQ(im->name, "noname_-4_5");
    // An unknown format answers null, unlike a size past the caps, which throws.
    EXPECT_FALSE(GImageCreateSized(4, 4, 0));
    EXPECT_FALSE(GImageCreateSized(4, 4, 6));
    // An empty rectangle (left equals right) and a reversed one (right below left) both answer
    // null instead of taking the absolute width as GImageCreateSized does.
    EXPECT_FALSE(GImageCreateFromRect(IntRect{5, 5, 5, 9}, ImageFormat::Bgra32));
    EXPECT_FALSE(GImageCreateFromRect(IntRect{5, 5, 2, 9}, ImageFormat::Bgra32));
    RefPtr<GImage> r = GImageCreateFromRect(IntRect{10, 20, 13, 22}, ImageFormat::Grey8);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->width, 3);
    EXPECT_EQ(r->height, 2);
    RefPtr<GImage> copy = GImageCreateCompatible(r.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, "Copy of noname_3_2");
    EXPECT_EQ(copy->format, ImageFormat::Grey8);
    EXPECT_FALSE(GImageCreateCompatible(nullptr));
}

TEST(GfxImage, SizesPastTheCapsThrowInsteadOfWrapping) {
    // Each of these would wrap a 32-bit size computation.
    const int32_t sizes[][2] = {{65537, 1}, {1, 65537}, {40000, 40000}, {INT32_MIN, 2}, {2, INT32_MIN}};
    // At four bytes per pixel 40000 × 40000 needs 6,400,000,000 bytes, past the 4,294,967,295 a
    // 32-bit count holds. INT32_MIN has no positive counterpart in 32 bits, so taking its absolute
    // value cannot rescue it.
    for (const auto& s : sizes)
        EXPECT_THROW(GImageCreateSized(s[0], s[1], ImageFormat::Bgra32), GSysMemoryException);
    // The true width here is 4,294,967,295, which a signed 32-bit subtraction cannot hold. The
    // rectangle form answers null for it and does not throw.
    EXPECT_FALSE(GImageCreateFromRect(IntRect{INT32_MIN, 0, INT32_MAX, 10}, ImageFormat::Bgra32));
    // 65536 is the longest side still accepted; the table above starts one past it.
    RefPtr<GImage> ok = GImageCreateSized(65536, 2, ImageFormat::Grey8);
    EXPECT_TRUE(ok);
}

TEST(GfxImage, FillByFormatAndMask) {
    RefPtr<GImage> im = GImageCreateSized(3, 2, ImageFormat::Bgra32);
    const Color c = ColorRgba(10, 20, 30, 40);
    GImageFill(*im, c, 15);
    EXPECT_EQ(PixelAt(*im, 2, 1), c);
    // Mask 7 leaves the pixels alone here, although the row and column functions further down
    // accept it for blue, green and red.
    GImageFill(*im, ColorRgba(99, 99, 99, 99), 7); // not a fill mask
    EXPECT_EQ(PixelAt(*im, 0, 0), c);
    GImageFill(*im, ColorRgba(1, 2, 3, 4), 8);
    EXPECT_EQ(PixelAt(*im, 1, 1), ColorRgba(10, 20, 30, 4));
    // Bits 1, 4 and 8 choose red, blue and alpha. The pixel ends as red 1 from this fill, green 20
    // from the first one, blue 7 from the next and alpha 4 from the fill with mask 8.
    GImageFill(*im, ColorRgba(1, 2, 3, 4), 1);
    GImageFill(*im, ColorRgba(5, 6, 7, 8), 4);
    EXPECT_EQ(PixelAt(*im, 1, 0), ColorRgba(1, 20, 7, 4));

    RefPtr<GImage> raw = GImageCreateSized(3, 2, ImageFormat::Bgra32Raw);
    // Filling with a non-zero byte first proves that the zeros checked below come from GImageFill,
    // since a new image is zeroed anyway. The raw format is cleared whatever colour is passed.
    std::memset(raw->pixels, 0x5A, raw->pixelBytes);
    GImageFill(*raw, ColorWhite, 15);
    for (uint32_t i = 0; i < raw->pixelBytes; ++i)
        ASSERT_EQ(raw->pixels[i], 0);

    RefPtr<GImage> grey = GImageCreateSized(3, 2, ImageFormat::Grey8);
    // A grey pixel takes its value from the red byte of the colour, and mask 16 selects it. Mask 8
    // further down changes nothing, so 77 stays.
    GImageFill(*grey, ColorRgba(77, 1, 2, 3), 16);
    EXPECT_EQ(*GImagePixelAddress(*grey, 2, 1), 77);
    EXPECT_EQ(grey->pixels[3], 0); // padding untouched
    GImageFill(*grey, ColorRgba(55, 1, 2, 3), 8);
    EXPECT_EQ(*GImagePixelAddress(*grey, 0, 0), 77);
}

TEST(GfxImage, PixelAddressesAndClipRect) {
    RefPtr<GImage> im = GImageCreateSized(4, 4, ImageFormat::Bgra32);
    EXPECT_EQ(GImagePixelAddress(*im, 3, 3), im->pixels + 3 * 16 + 12);
    EXPECT_EQ(GImagePixelAddress(*im, 4, 0), nullptr);
    EXPECT_EQ(GImagePixelAddress(*im, 0, -1), nullptr);
    // The clip rectangle is cut to the image, and one that lies wholly outside becomes four zeros
    // instead of keeping its own corners.
    GImageSetClipRect(*im, IntRect{-5, -5, 10, 10});
    EXPECT_EQ(im->clipRect, (IntRect{0, 0, 4, 4}));
    GImageSetClipRect(*im, IntRect{1, 2, 3, 3});
    EXPECT_EQ(im->clipRect, (IntRect{1, 2, 3, 3}));
    GImageSetClipRect(*im, IntRect{5, 5, 9, 9});
    EXPECT_EQ(im->clipRect, (IntRect{0, 0, 0, 0}));
}

TEST(GfxImage, TileSelection) {
    RefPtr<GImage> im = GImageCreateSized(34, 12, ImageFormat::Bgra32);
    EXPECT_FALSE(GImageSelectTile(*im, 0, 0)); // Normal mode
    EXPECT_EQ(im->clipRect, (IntRect{0, 0, 34, 12}));
    im->drawMode = ImageDrawMode::Tiled;
    im->tileColumns = 3;
    im->tileRows = 1;
    im->tileWidth = 10;
    im->tileHeight = 10;
    // Column 7 is limited to the last one, 2. Its left edge is 1 + 2 * (10 + 1) = 23, because a
    // one-pixel line stands before each tile.
    EXPECT_TRUE(GImageSelectTile(*im, 7, 0));
    EXPECT_EQ(im->tileColumn, 2);
    EXPECT_EQ(im->clipRect, (IntRect{23, 1, 33, 11}));
    IntRect r;
    EXPECT_TRUE(GImageGetTileRect(*im, 1, 0, r));
    EXPECT_EQ(r, (IntRect{12, 1, 22, 11}));
    // Unlike GImageSelectTile, this call refuses a column past the end, and it clears the
    // rectangle so that the former tile is not left in it.
    EXPECT_FALSE(GImageGetTileRect(*im, 3, 0, r));
    EXPECT_EQ(r, IntRect{});
}

TEST(GfxImage, RowAndColumnChannels) {
    RefPtr<GImage> im = GImageCreateSized(4, 20, ImageFormat::Bgra32);
    // Each pixel holds its own x in blue and its own y in green, so a wrong position or a wrong
    // channel shows in the values read back.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 4; ++x)
            std::memcpy(GImagePixelAddress(*im, x, y),
                        std::array<uint8_t, 4>{uint8_t(x), uint8_t(y), 100, 200}.data(), 4);
    // 0xEE appears nowhere in the picture, so a byte that still holds it was not written.
    std::vector<uint8_t> buf(100, 0xEE);
    // A column read starting at row 2 takes rows 2 to 11 (the green byte holds the row).
    ASSERT_TRUE(GImageGetColumnChannels(*im, 1, 2, buf.data(), 10, ChannelMask::Green));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(buf[i], 2 + i);
    EXPECT_EQ(buf[10], 0xEE);
    // A row read past the end stops at the row's end; mask 7 moves B, G, R.
    std::fill(buf.begin(), buf.end(), 0xEE);
    // From column 2 of 4 only two pixels remain, so the ten asked for give 2 * 3 = 6 bytes and
    // buf[6] stays untouched.
    ASSERT_TRUE(GImageGetRowChannels(*im, 2, 5, buf.data(), 10, ChannelMask::Colour));
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(buf[1], 5);
    EXPECT_EQ(buf[2], 100);
    EXPECT_EQ(buf[3], 3);
    EXPECT_EQ(buf[6], 0xEE);
    // Put the alpha of row 0, then read it back whole.
    const uint8_t alphas[4] = {1, 2, 3, 4};
    ASSERT_TRUE(GImagePutRowChannels(*im, 0, 0, alphas, 4, ChannelMask::Alpha));
    ASSERT_TRUE(GImageGetRowBytes(*im, 0, 0, buf.data(), 4));
    EXPECT_EQ(buf[3], 1);
    EXPECT_EQ(buf[15], 4);
    const uint8_t reds[2] = {9, 8};
    // Five values are asked for but the column ends after rows 18 and 19, so only the two entries
    // of reds may be read; the second lands in row 19.
    ASSERT_TRUE(GImagePutColumnChannels(*im, 3, 18, reds, 5, ChannelMask::Red));
    EXPECT_EQ(PixelAt(*im, 3, 19).red, 8);
    // Refusals.
    EXPECT_FALSE(GImageGetRowChannels(*im, 0, 20, buf.data(), 4, ChannelMask::Red));
    EXPECT_FALSE(GImageGetColumnChannels(*im, -1, 0, buf.data(), 4, ChannelMask::Red));
    EXPECT_FALSE(GImageGetRowChannels(*im, 0, 0, nullptr, 4, ChannelMask::Red));
    // Mask 3 names two channels, a mix the function does not take; the single channels, colour and
    // the whole pixel are accepted above.
    EXPECT_FALSE(GImageGetRowChannels(*im, 0, 0, buf.data(), 4, 3));

    RefPtr<GImage> small = GImageCreateSized(4, 4, ImageFormat::Bgra32);
    std::fill(buf.begin(), buf.end(), 0xEE);
    ASSERT_TRUE(GImageGetColumnBytes(*small, 0, 0, buf.data(), 10));
    EXPECT_EQ(buf[15], 0);
    EXPECT_EQ(buf[16], 0xEE); // four pixels only

    // A grey image has one byte per pixel: whole-pixel masks only, never bytes of its neighbours.
    RefPtr<GImage> grey = GImageCreateSized(3, 1, ImageFormat::Grey8);
    const uint8_t greys[3] = {10, 20, 30};
    ASSERT_TRUE(GImagePutRowChannels(*grey, 0, 0, greys, 3, ChannelMask::Grey));
    ASSERT_TRUE(GImageGetRowChannels(*grey, 0, 0, buf.data(), 3, ChannelMask::All));
    EXPECT_EQ(buf[2], 30);
    EXPECT_FALSE(GImageGetRowChannels(*grey, 0, 0, buf.data(), 3, ChannelMask::Red));
    EXPECT_FALSE(GImagePutRowChannels(*grey, 0, 0, greys, 3, ChannelMask::Alpha));
}

TEST(GfxImage, AssignCopiesGeometryPixelsAndAttributes) {
    RefPtr<GImage> src = GImageCreateSized(5, 3, ImageFormat::Bgra32);
    GImageFill(*src, ColorRgba(1, 2, 3, 4), 15);
    src->SetName("strip");
    src->drawMode = ImageDrawMode::Tiled;
    src->tileColumns = 2;
    src->tileWidth = 1;
    src->keyColour = ColorRgb(9, 9, 9);
    src->SetPaintAlpha(77);
    src->SetPosition(FloatPoint{3, 4});
    RefPtr<GImage> dst = GImageCreateSized(2, 2, ImageFormat::Grey8);
    // The target starts with another size and format, so its block has to be replaced. Pixels
    // become a separate copy, while the blitter is shared by pointer.
    GImageAssign(*dst, src.get());
    EXPECT_EQ(dst->width, 5);
    EXPECT_EQ(dst->format, ImageFormat::Bgra32);
    EXPECT_EQ(dst->rowBytes, 20);
    EXPECT_EQ(dst->bitsPerPixel, 32);
    EXPECT_NE(dst->pixels, src->pixels);
    EXPECT_EQ(PixelAt(*dst, 4, 2), ColorRgba(1, 2, 3, 4));
    EXPECT_EQ(dst->name, "strip");
    EXPECT_EQ(dst->drawMode, ImageDrawMode::Tiled);
    EXPECT_EQ(dst->tileColumns, 2);
    EXPECT_EQ(dst->keyColour, ColorRgb(9, 9, 9));
    EXPECT_EQ(dst->paintTransfer.alpha, 77);
    EXPECT_EQ(dst->Origin().x, 3);
    EXPECT_EQ(dst->blitter.get(), src->blitter.get());
    uint8_t* before = dst->pixels;
    GImageFill(*src, ColorRgba(5, 6, 7, 8), 15);
    GImageAssign(*dst, src.get()); // the same geometry keeps the block
    EXPECT_EQ(dst->pixels, before);
    EXPECT_EQ(PixelAt(*dst, 0, 0), ColorRgba(5, 6, 7, 8));
    // A null source and the image itself as source both leave the target as it is.
    GImageAssign(*dst, nullptr);
    GImageAssign(*dst, dst.get());
    EXPECT_EQ(PixelAt(*dst, 0, 0), ColorRgba(5, 6, 7, 8));

    // Reset drops the pixels and brings the attributes back to their defaults, such as one tile
    // column and the cyan key colour, and leaves the image marked dirty.
    GImageReset(*dst);
    EXPECT_EQ(dst->pixels, nullptr);
    EXPECT_EQ(dst->width, 0);
    EXPECT_EQ(dst->tileColumns, 1);
    EXPECT_EQ(dst->keyColour, ColorRgb(0, 255, 255));
    EXPECT_TRUE(dst->Dirty());
    GImageFill(*dst, ColorWhite, 15); // no pixels: nothing to do
    RefPtr<GImage> blank = GImageCreateSized(1, 1, ImageFormat::Bgra32);
    GImageAssign(*blank, dst.get()); // a source without pixels changes nothing
    EXPECT_EQ(blank->width, 1);
}

TEST(GfxImage, DuplicateIsAPrivateCopy) {
    RefPtr<GImage> src = GImageCreateSized(3, 2, ImageFormat::Grey8);
    GImageFill(*src, ColorRgba(42, 0, 0, 0), ChannelMask::Grey);
    src->SetName("fader");
    src->SetPosition(FloatPoint{4, 5});
    // The duplicate carries pixels and position over, where GImageCreateCompatible is checked for
    // format and name; both put "Copy of " before the name.
    RefPtr<GImage> copy = GImageDuplicate(src.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, "Copy of fader");
    EXPECT_NE(copy->pixels, src->pixels);
    EXPECT_EQ(*GImagePixelAddress(*copy, 2, 1), 42);
    EXPECT_EQ(copy->Origin().y, 5);
    EXPECT_FALSE(GImageDuplicate(nullptr));
}

TEST(GfxImage, EnsureSizeGrowsAndMovesToTheOrigin) {
    RefPtr<GImage> im;
    ASSERT_TRUE(GImageEnsureSize(im, IntRect{0, 0, 10, 5}, ImageFormat::Bgra32));
    EXPECT_EQ(im->width, 10);
    GImage* first = im.get();
    im->SetPosition(FloatPoint{7, 7});
    // 8 × 5 fits in the 10 × 5 image, so the same object stays and only its position returns to
    // the origin.
    ASSERT_TRUE(GImageEnsureSize(im, IntRect{0, 0, 8, 5}, ImageFormat::Bgra32));
    EXPECT_EQ(im.get(), first);
    EXPECT_EQ(im->Origin().x, 0);
    // The new image keeps the larger of each side: max(10, 4) = 10 and max(5, 9) = 9. After this,
    // first is good for comparing addresses only, as it holds no reference.
    ASSERT_TRUE(GImageEnsureSize(im, IntRect{0, 0, 4, 9}, ImageFormat::Grey8));
    EXPECT_NE(im.get(), first);
    EXPECT_EQ(im->width, 10);
    EXPECT_EQ(im->height, 9);
    EXPECT_EQ(im->format, ImageFormat::Grey8);
    RefPtr<GImage> none;
    EXPECT_FALSE(GImageEnsureSize(none, IntRect{0, 0, 0, 0}, ImageFormat::Bgra32));
}

TEST(GfxImage, AllocatePixelsFillsWhiteAndRefusesTheDibFormats) {
    RefPtr<GImage> im = GImageCreateSized(2, 2, ImageFormat::Bgra32);
    // AllocatePixels paints white, whereas GImageCreateSized leaves zeros, so the check cannot
    // pass on the block made at creation.
    ASSERT_TRUE(im->AllocatePixels());
    EXPECT_EQ(PixelAt(*im, 1, 1), ColorWhite);
    im->format = ImageFormat::DibBgra32;
    EXPECT_FALSE(im->AllocatePixels()); // a memory image makes no DIB section
}

} // namespace
