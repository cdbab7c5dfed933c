/*
 * Exercises the engine's PNG codec in both directions over memory and file streams. Most decoding
 * cases build a file with the fixtures, decode it through Decode and compare the pixels with
 * literal bytes, with libpng's reading, or with both. Encoding cases go through Encode and back.
 * The remaining cases cover header fields, damaged input, stream failures in the middle of a read,
 * and the tile grid that decoding finds from marker pixels in a sprite sheet.
 */
#include "graphics/exceptions.h"
#include "graphics/png_codec.h"
#include "graphics/stream.h"
#include "png_fixtures.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <png.h>

namespace mizar::graphics {
namespace {

using test::MakeBgraPng;
using test::MakePng;
using test::PngSpec;
using test::ReferenceDecodeBgra;

// Decodes PNG bytes with the engine's codec; null when they do not decode.
RefPtr<GImage> Decode(const std::vector<uint8_t>& png) {
    MemoryStream s(png.data(), uint32_t(png.size()), ByteOrder::Native);
    PngCodec codec(&s);
    return RefPtr<GImage>(GImageDecodePng(codec, false));
}

// Copies width * 4 bytes of each row, so row padding stays out of comparisons. It suits 32-bit
// images only; a Grey8 row would be overrun.
std::vector<uint8_t> PixelsOf(const GImage& im) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < im.height; ++y)
        out.insert(out.end(), im.Row(y), im.Row(y) + size_t(im.width) * 4);
    return out;
}

// The engine's decoding equals libpng's own reading, and has the expected pixels when given.
void ExpectDecodes(const char* what, const std::vector<uint8_t>& png, const std::vector<uint8_t>& expected,
                   bool checkReference = true) {
    // An ASSERT here leaves this helper only; the calling test goes on to its next case.
    ASSERT_FALSE(png.empty()) << what;
    RefPtr<GImage> im = Decode(png);
    ASSERT_TRUE(im) << what;
    EXPECT_EQ(im->format, ImageFormat::Bgra32) << what;
    const std::vector<uint8_t> got = PixelsOf(*im);
    // An empty vector means that no literal pixels were given, not that an empty result is
    // expected.
    if (!expected.empty()) {
        EXPECT_EQ(got, expected) << what;
    }
    if (checkReference) {
        // The zeros stay when libpng refuses the file, so the width comparison then fails too.
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> ref = ReferenceDecodeBgra(png, w, h);
        EXPECT_EQ(w, uint32_t(im->width)) << what;
        EXPECT_EQ(got, ref) << what;
    }
}

TEST(GfxPngCodec, PaletteWithTransparency) {
    PngSpec s;
    s.width = 3;
    s.colourType = PNG_COLOR_TYPE_PALETTE;
    s.palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    s.paletteAlpha = {0, 128}; // the third entry stays opaque
    s.rows = {{0, 1, 2}};
    // Palette entries are red, green, blue while the result is blue, green, red, alpha: entry 0
    // (255, 0, 0) with alpha 0 comes out as 0, 0, 255, 0.
    ExpectDecodes("palette tRNS", MakePng(s), {0, 0, 255, 0, 0, 255, 0, 128, 255, 0, 0, 255});

    s.depth = 2; // low-bit palette: indices 0, 1, 2 packed into one byte
    // 0x18 is 00 01 10 00 in binary: indices 0, 1 and 2 from the high bits down, then two bits of
    // padding.
    s.rows = {{0x18}};
    ExpectDecodes("2-bit palette", MakePng(s), {0, 0, 255, 0, 0, 255, 0, 128, 255, 0, 0, 255});
}

TEST(GfxPngCodec, SixteenBitSamplesKeepTheirHighByte) {
    PngSpec s;
    s.width = 2;
    s.depth = 16;
    s.colourType = PNG_COLOR_TYPE_RGB;
    // The samples of the first pixel are 0x1234, 0xABCD and 0xFF00, so keeping high bytes gives
    // 12, AB, FF. Scaling would turn 0xFF00 into 0xFE (65280 / 257 is about 254), which is how the
    // two methods can be told apart.
    s.rows = {{0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00, 0x00, 0x01, 0x80, 0x80, 0x7F, 0xFF}};
    // libpng's simplified reader scales rather than strips, so only the expected bytes are compared.
    ExpectDecodes("16-bit RGB", MakePng(s), {0xFF, 0xAB, 0x12, 255, 0x7F, 0x80, 0x00, 255}, false);

    s.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    // Alpha loses its low byte in the same way: 0x40FF must give 0x40, where scaling would round
    // to 0x41.
    s.rows = {{0xC0, 0x01, 0x40, 0xFF, 0x10, 0x00, 0x00, 0x00}};
    ExpectDecodes("16-bit grey alpha", MakePng(s), {0xC0, 0xC0, 0xC0, 0x40, 0x10, 0x10, 0x10, 0}, false);
}

TEST(GfxPngCodec, LowBitGreyExpandsToFullBytes) {
    PngSpec s;
    s.width = 10;
    s.height = 2;
    s.depth = 1;
    s.colourType = PNG_COLOR_TYPE_GRAY;
    // Ten 1-bit pixels need two bytes per row, and the last six bits are padding. 0xA5, 0x80 reads
    // 1010 0101 10, the first row of the bits table below.
    s.rows = {{0xA5, 0x80}, {0x3C, 0x40}};
    const std::vector<uint8_t> png = MakePng(s);
    ExpectDecodes("1-bit grey", png, {});
    RefPtr<GImage> im = Decode(png);
    ASSERT_TRUE(im);
    const uint8_t bits[2][10] = {{1, 0, 1, 0, 0, 1, 0, 1, 1, 0}, {0, 0, 1, 1, 1, 1, 0, 0, 0, 1}};
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 10; ++x) {
            const uint8_t* p = GImagePixelAddress(*im, x, y);
            const uint8_t v = bits[y][x] ? 255 : 0;
            EXPECT_EQ(p[0], v);
            EXPECT_EQ(p[1], v);
            EXPECT_EQ(p[2], v);
            EXPECT_EQ(p[3], 255);
        }

    s.depth = 2;
    s.width = 4;
    s.height = 1;
    s.rows = {{0x1B}}; // levels 0, 1, 2, 3
    // The key is compared with the stored level, before expansion. Levels grow by 85 (0, 85, 170,
    // 255), so level 2 is the pixel that keeps its 170 but gets alpha 0.
    s.transparentGrey = 2;
    ExpectDecodes("2-bit grey tRNS", MakePng(s),
                  {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 0, 255, 255, 255, 255});
}

TEST(GfxPngCodec, GammaChunksChangeNothing) {
    PngSpec s;
    s.width = 4;
    s.colourType = PNG_COLOR_TYPE_RGB;
    s.rows = {{10, 20, 30, 64, 128, 192, 200, 100, 50, 1, 2, 3}};
    RefPtr<GImage> plain = Decode(MakePng(s));
    ASSERT_TRUE(plain);
    // The same samples are written with differing gAMA chunks; a decoder that applied gamma would
    // alter the middle tones.
    for (double gamma : {0.45455, 1.0, 0.8}) {
        s.gamma = gamma;
        RefPtr<GImage> withGamma = Decode(MakePng(s));
        ASSERT_TRUE(withGamma);
        EXPECT_EQ(PixelsOf(*withGamma), PixelsOf(*plain)) << gamma;
    }
    // Literal bytes pin the plain image as well, since the loop alone would pass if all four
    // decodings were wrong in the same way.
    EXPECT_EQ(PixelsOf(*plain),
              (std::vector<uint8_t>{30, 20, 10, 255, 192, 128, 64, 255, 50, 100, 200, 255, 3, 2, 1, 255}));
}

TEST(GfxPngCodec, OtherLayoutsMatchLibpngsOwnReading) {
    struct Case {
        const char* what;
        PngSpec layout;
    };
    // Nine columns go one past the 8 by 8 block of Adam7, so the interlaced file has a partial
    // second block. The channel formulas stay within a byte (at most 200, 180, 48 and 255) and
    // differ from each other, so a swapped channel or misplaced pixel shows.
    auto rgba = [](bool interlace) {
        PngSpec s;
        s.width = 9;
        s.height = 7;
        s.interlace = interlace;
        for (uint32_t y = 0; y < 7; ++y) {
            std::vector<uint8_t> row;
            for (uint32_t x = 0; x < 9; ++x)
                row.insert(row.end(),
                           {uint8_t(x * 25), uint8_t(y * 30), uint8_t(x * y), uint8_t(255 - x * 9)});
            s.rows.push_back(row);
        }
        return s;
    };
    PngSpec greyAlpha;
    greyAlpha.width = 2;
    greyAlpha.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    greyAlpha.rows = {{7, 100, 200, 255}};
    PngSpec rgbKey;
    rgbKey.width = 2;
    rgbKey.colourType = PNG_COLOR_TYPE_RGB;
    rgbKey.rows = {{1, 2, 3, 4, 5, 6}};
    for (const Case& c : {Case{"rgba", rgba(false)}, Case{"interlaced rgba", rgba(true)},
                          Case{"grey alpha", greyAlpha}, Case{"rgb", rgbKey}})
        ExpectDecodes(c.what, MakePng(c.layout), {});
}

TEST(GfxPngCodec, HeaderFields) {
    // 5 * 3 pixels of 4 bytes make the 60 bytes.
    const std::vector<uint8_t> png = MakeBgraPng(5, 3, std::vector<uint8_t>(60, 9));
    MemoryStream s(png.data(), uint32_t(png.size()), ByteOrder::Native);
    PngCodec codec(&s);
    ASSERT_TRUE(codec.AccessorReadHeader());
    EXPECT_EQ(codec.headerWidth, 5);
    EXPECT_EQ(codec.headerHeight, 3);
    EXPECT_EQ(codec.headerBitsPerPixel, 32);
    EXPECT_EQ(codec.headerRowBytes, 20);
    EXPECT_EQ(codec.headerRowPadding, 0);
    EXPECT_EQ(codec.headerByteCount, 60u);
    // The header read opened the stream itself and closes it again, yet the same codec can still
    // read the pixels below.
    EXPECT_FALSE(s.IsOpen());
    // The pixel read insists on a 32-bit target of the header's size.
    RefPtr<GImage> wrong = GImageCreateSized(4, 3, ImageFormat::Bgra32);
    // Refused targets must leave the codec usable: three calls fail before the fitting image is
    // accepted by the same object.
    EXPECT_FALSE(codec.AccessorReadImage(wrong.get()));
    RefPtr<GImage> grey = GImageCreateSized(5, 3, ImageFormat::Grey8);
    EXPECT_FALSE(codec.AccessorReadImage(grey.get()));
    EXPECT_FALSE(codec.AccessorReadImage(nullptr));
    RefPtr<GImage> right = GImageCreateSized(5, 3, ImageFormat::Bgra32);
    EXPECT_TRUE(codec.AccessorReadImage(right.get()));
    EXPECT_EQ(right->pixels[0], 9);
}

std::vector<uint8_t> Encode(GImage& im) {
    // The encoded file has to fit in these 64 KiB; a larger one makes the write fail and the
    // result empty.
    std::vector<uint8_t> buffer(64 * 1024);
    MemoryStream s(buffer.data(), uint32_t(buffer.size()), ByteOrder::Native);
    s.Open(); // left open by the codec, so the written length can be read
    PngCodec codec(&s);
    if (!codec.AccessorWriteImage(&im)) return {};
    // The stream's position is the number of bytes written, so the unused tail is cut off.
    buffer.resize(s.GetPosition());
    return buffer;
}

TEST(GfxPngCodec, WrittenImagesReadBackIdentical) {
    RefPtr<GImage> a = GImageCreateSized(13, 6, ImageFormat::Bgra32);
    // The bytes run 7, 38, 69, 100 and so on, repeating only after 256 because 31 is odd. Alpha
    // varies as well, so a codec that premultiplied colours would not give the same bytes back.
    for (uint32_t i = 0; i < a->pixelBytes; ++i)
        a->pixels[i] = uint8_t(i * 31 + 7);
    const std::vector<uint8_t> png = Encode(*a);
    ASSERT_FALSE(png.empty());
    RefPtr<GImage> b = Decode(png);
    ASSERT_TRUE(b);
    EXPECT_EQ(PixelsOf(*b), PixelsOf(*a));
    uint32_t w, h;
    EXPECT_EQ(ReferenceDecodeBgra(png, w, h), PixelsOf(*a));

    // A grey image is written as grey and reads back as equal colour bytes.
    RefPtr<GImage> g = GImageCreateSized(5, 2, ImageFormat::Grey8);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 5; ++x)
            g->Row(y)[x] = uint8_t(x * 50 + y);
    RefPtr<GImage> gb = Decode(Encode(*g));
    ASSERT_TRUE(gb);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            const uint8_t* p = GImagePixelAddress(*gb, x, y);
            EXPECT_EQ(p[0], g->Row(y)[x]);
            EXPECT_EQ(p[2], g->Row(y)[x]);
            EXPECT_EQ(p[3], 255);
        }

    // Writing into a stream too small fails instead of leaving half a file reported as written.
    uint8_t small[40];
    // The signature and header chunk of a PNG alone take 33 bytes, so 40 cannot hold the pixel
    // data and the end chunk as well.
    MemoryStream tiny(small, sizeof small, ByteOrder::Native);
    PngCodec codec(&tiny);
    EXPECT_FALSE(codec.AccessorWriteImage(a.get()));
    // PNG has no images of zero width or height, so the write must report failure.
    RefPtr<GImage> empty = GImageCreateSized(0, 0, ImageFormat::Bgra32);
    EXPECT_TRUE(Encode(*empty).empty());
}

TEST(GfxPngCodec, WritesToAFileThatLibpngReads) {
    mizar::test::TempDir dir;
    RefPtr<GImage> a = GImageCreateSized(3, 3, ImageFormat::Bgra32);
    GImageFill(*a, ColorRgba(10, 20, 30, 40), ChannelMask::All);
    const std::string path = dir.file("out.png");
    PathFileStream file(path.c_str(),
                        uint32_t(FileOpenMode::Create) | StreamAccess::Read | StreamAccess::Write);
    PngCodec codec(&file);
    ASSERT_TRUE(codec.AccessorWriteImage(a.get()));
    // The codec closes a stream it opened itself, unlike the already open one in Encode. Here that
    // also completes the file before libpng opens it by path.
    EXPECT_FALSE(file.IsOpen());
    png_image ref{};
    ref.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&ref, path.c_str()));
    // Reading as RGBA lets the first pixel be compared in the order given to ColorRgba, which
    // would reveal red and blue swapped on writing.
    ref.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(ref));
    ASSERT_TRUE(png_image_finish_read(&ref, nullptr, px.data(), 0, nullptr));
    EXPECT_EQ((std::vector<uint8_t>(px.begin(), px.begin() + 4)), (std::vector<uint8_t>{10, 20, 30, 40}));
    PathFileStream in(path.c_str(), StreamAccess::Read);
    PngCodec reader(&in);
    RefPtr<GImage> b(GImageDecodePng(reader, false));
    ASSERT_TRUE(b);
    EXPECT_EQ(PixelsOf(*b), PixelsOf(*a));
}

TEST(GfxPngCodec, DamagedDataGivesNoImage) {
    EXPECT_FALSE(Decode({}));
    // 0x89 is the first byte of the PNG signature, so this data goes wrong only from the second
    // byte on.
    EXPECT_FALSE(Decode(std::vector<uint8_t>(100, 0x89)));
    std::vector<uint8_t> png = MakeBgraPng(8, 8, std::vector<uint8_t>(256, 77));
    // Every prefix of a file is refused (or, at full length, decoded); none crashes.
    for (size_t n = 0; n < png.size(); ++n) {
        std::vector<uint8_t> part(png.begin(), png.begin() + n);
        EXPECT_FALSE(Decode(part)) << n;
    }
    EXPECT_TRUE(Decode(png));
    std::vector<uint8_t> badCrc = png;
    // The checksum starts at 29: 8 bytes of signature, 4 of length, 4 of chunk type and 13 of
    // header data.
    badCrc[29] ^= 0xFF; // inside the header chunk's checksum
    EXPECT_FALSE(Decode(badCrc));
    std::vector<uint8_t> badSize = png;
    // Byte 16 is the high byte of the big-endian width, which turns 8 into 0x7F000008.
    badSize[16] = 0x7F; // a width of over two billion pixels
    EXPECT_FALSE(Decode(badSize));
}

// A stream whose reads fail with a system error after a number of bytes.
class FailingStream : public MemoryStream {
public:
    FailingStream(const std::vector<uint8_t>& data, uint32_t failAt)
        : MemoryStream(data.data(), uint32_t(data.size()), ByteOrder::Native), failAt_(failAt) {}
    bool ReadBytes(void* data, uint32_t count, uint32_t* read) override {
        // The check comes before the read, so a request that would cross the limit fails as a
        // whole. With failAt 20, 13 bytes requested at position 16 raise the error, while 4 bytes
        // are still delivered.
        if (GetPosition() + count > failAt_) GfxThrowSystemError(30); // read fault
        return MemoryStream::ReadBytes(data, count, read);
    }

private:
    uint32_t failAt_;
};

TEST(GfxPngCodec, StreamErrorsInsideLibpngAreRaisedAfterCleanUp) {
    const std::vector<uint8_t> png = MakeBgraPng(8, 8, std::vector<uint8_t>(256, 5));
    // The limits fall in the signature, in the header chunk's data, past the header chunk (which
    // ends at 33) and inside the 12-byte end chunk, so the error arises at different stages of
    // decoding.
    for (uint32_t failAt : {4u, 20u, 60u, uint32_t(png.size() - 8)}) {
        FailingStream s(png, failAt);
        PngCodec codec(&s);
        try {
            GImageDecodePng(codec, false);
            ADD_FAILURE() << "no exception at " << failAt;
        } catch (const GSystemException& e) {
            EXPECT_EQ(e.code(), 30u);
        }
        // The exception must not leave the libpng state behind: it is already released when the
        // caller catches, although the codec itself is still alive.
        EXPECT_EQ(codec.pngState, nullptr) << failAt;
    }
}

// ---- tile grids ----

RefPtr<GImage> Sheet(bool cornerMarker, bool adjacentPair) {
    // Markers take one pixel between tiles: 1 + 10 + 1 + 10 + 1 gives 23 columns and 1 + 10 + 1
    // gives 12 rows. Row 1 marks the column borders, column 1 the row borders, and the corner
    // pixel (0, 0) says that there is a grid at all.
    RefPtr<GImage> im = GImageCreateSized(23, 12, ImageFormat::Bgra32);
    GImageFill(*im, ColorRgb(200, 100, 50), ChannelMask::All);
    auto put = [&](int32_t x, int32_t y) { std::memcpy(GImagePixelAddress(*im, x, y), &kImageKeyColour, 4); };
    if (cornerMarker) put(0, 0);
    for (int32_t x : {0, 11, 22})
        put(x, 1);
    for (int32_t y : {0, 11})
        put(1, y);
    if (adjacentPair) put(12, 1); // 11 and 12 side by side: neither is a marker
    return im;
}

TEST(GfxPngCodec, TileGridsOfSpriteSheets) {
    // Going through the encoder and decoder shows that decoding itself runs the detection, and
    // that the key colour survives the file exactly.
    RefPtr<GImage> sheet = Decode(Encode(*Sheet(true, false)));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->drawMode, ImageDrawMode::Tiled);
    EXPECT_EQ(sheet->tileColumns, 2);
    EXPECT_EQ(sheet->tileRows, 1);
    EXPECT_EQ(sheet->tileWidth, 10);
    EXPECT_EQ(sheet->tileHeight, 10);
    // The first tile is selected after detection; right and bottom are exclusive.
    EXPECT_EQ(sheet->clipRect, (IntRect{1, 1, 11, 11}));
    IntRect r;
    EXPECT_TRUE(GImageGetTileRect(*sheet, 1, 0, r));
    // Column 1 starts at 1 + 1 * (10 + 1) = 12, past the marker at 11.
    EXPECT_EQ(r, (IntRect{12, 1, 22, 11}));

    RefPtr<GImage> noCorner = Decode(Encode(*Sheet(false, false)));
    EXPECT_EQ(noCorner->drawMode, ImageDrawMode::Normal);

    RefPtr<GImage> pair = Sheet(true, true);
    GImageDetectTiles(*pair);
    // With the pair at 11 and 12 ignored, one tile spans columns 1 to 21.
    EXPECT_EQ(pair->tileColumns, 1); // markers at 0 and 22 only
    EXPECT_EQ(pair->tileWidth, 21);

    // Too small for row 1 and column 1, or a single marker: drawn whole.
    RefPtr<GImage> thin = GImageCreateSized(5, 1, ImageFormat::Bgra32);
    GImageFill(*thin, kImageKeyColour, ChannelMask::All);
    GImageDetectTiles(*thin);
    EXPECT_EQ(thin->drawMode, ImageDrawMode::Normal);
    RefPtr<GImage> single = GImageCreateSized(6, 6, ImageFormat::Bgra32);
    std::memcpy(GImagePixelAddress(*single, 0, 0), &kImageKeyColour, 4);
    // Besides the corner there is one marker in row 1 and none in column 1, so neither direction
    // has the two borders that enclose a tile.
    std::memcpy(GImagePixelAddress(*single, 0, 1), &kImageKeyColour, 4);
    GImageDetectTiles(*single);
    EXPECT_EQ(single->drawMode, ImageDrawMode::Normal);
}

} // namespace
} // namespace mizar::graphics
