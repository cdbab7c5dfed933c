// One-bit bitmap files, read back by netpbm's bmptopnm.
#include "app/platform/bitmap_file.h"

#include "platform/core/byteorder.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace mizar;
using app::MonoBitmap;

// Reads netpbm's output (raw PBM, PGM or PPM) as ink per pixel.
bool ReadPnm(const std::string& data, int& w, int& h, std::vector<bool>& ink) {
    std::istringstream in(data);
    std::string magic;
    int maxval = 1;
    if (!(in >> magic >> w >> h)) return false;
    // P4 has no maximum value in its header; the grey and colour formats have one after the
    // height.
    if (magic != "P4" && !(in >> maxval)) return false;
    // Exactly one whitespace byte ends the header. Skipping more could swallow pixel bytes that
    // look like whitespace.
    in.get();
    ink.assign(size_t(w) * size_t(h), false);
    for (int y = 0; y < h; ++y) {
        if (magic == "P4") {
            // P4 packs eight pixels to a byte, highest bit first, and pads each row to a whole
            // byte: 100 pixels take 13 bytes. A set bit is black.
            std::string row(size_t((w + 7) / 8), '\0');
            in.read(row.data(), std::streamsize(row.size()));
            for (int x = 0; x < w; ++x)
                ink[size_t(y * w + x)] = uint8_t(row[size_t(x / 8)]) & (0x80 >> (x % 8));
        } else {
            const int channels = magic == "P6" ? 3 : 1;
            for (int x = 0; x < w; ++x) {
                int sum = 0;
                for (int c = 0; c < channels; ++c)
                    sum += uint8_t(in.get());
                // In the other formats black is zero in all channels, so a sum of zero means ink.
                ink[size_t(y * w + x)] = sum == 0;
            }
        }
    }
    // Reading past the end puts the stream in a failed state, so pixel data that is too short
    // answers false.
    return bool(in);
}

// The picture has no symmetry, so a flipped or mirrored result differs from it. At width 100 the
// right edge is bit 3 of byte 12, where a mistake in the row padding would show.
MonoBitmap Drawn(int w, int h) {
    MonoBitmap b(w, h);
    for (int x = 0; x < w; ++x) {
        b.set_ink(x, 0, true);     // top line
        // The remainder keeps y in range when the bitmap is wider than it is high: at height 40, x
        // = 45 lands on row 5.
        b.set_ink(x, x % h, true); // a diagonal
    }
    for (int y = 0; y < h; ++y)
        b.set_ink(w - 1, y, true); // right edge (the last, partly used byte)
    return b;
}

TEST(BitmapFile, HeaderLayout) {
    const std::vector<uint8_t> f = app::EncodeBitmapFile(Drawn(100, 40));
    // The 62 bytes before the pixels are a 14-byte file header, a 40-byte info header and two
    // palette entries of 4 bytes.
    ASSERT_EQ(f.size(), 62u + 16u * 40u); // rows of 100 bits padded to 16 bytes
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(platform::le32(f.data() + 2), f.size());
    EXPECT_EQ(platform::le32(f.data() + 10), app::kBitmapDataOffset);
    EXPECT_EQ(platform::le32(f.data() + 14), 40u);
    EXPECT_EQ(platform::le32(f.data() + 18), 100u);
    EXPECT_EQ(platform::le32(f.data() + 22), 40u);
    EXPECT_EQ(platform::le16(f.data() + 28), 1u);
    EXPECT_EQ(platform::le32(f.data() + 46), 2u);
    // Entries are blue, green, red and a reserved byte. Index 0 is black and index 1 white, so ink
    // has to be stored as zero bits.
    const uint8_t palette[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_TRUE(std::equal(palette, palette + 8, f.begin() + 54));
}

TEST(BitmapFile, NetpbmReadsTheDrawnPixels) {
    test::TempDir dir;
    const std::string path = dir.file("area.bmp");
    const MonoBitmap b = Drawn(100, 40);
    ASSERT_EQ(app::WriteBitmapFile(b, path), 0);
    const test::ChildResult r = test::RunChild({"bmptopnm", path});
    ASSERT_EQ(r.status, 0) << "bmptopnm (netpbm) is needed";
    int w = 0, h = 0;
    std::vector<bool> ink;
    ASSERT_TRUE(ReadPnm(r.out, w, h, ink));
    ASSERT_EQ(w, 100);
    ASSERT_EQ(h, 40);
    int differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            differ += ink[size_t(y * w + x)] != b.ink(x, y);
    EXPECT_EQ(differ, 0);
}

TEST(BitmapFile, RefusedBitmapsLeaveTheOldFile) {
    test::TempDir dir;
    const std::string path = dir.file("keep.bmp");
    ASSERT_EQ(app::WriteBitmapFile(Drawn(16, 16), path), 0);
    std::ifstream before(path, std::ios::binary);
    const std::string old((std::istreambuf_iterator<char>(before)), {});

    MonoBitmap huge;
    huge.width = 100000, huge.height = 100000, huge.row_bytes = 12500; // no bits behind it
    MonoBitmap short_rows(64, 8);
    // 64 pixels need 8 bytes a row, so 2 cannot hold them.
    short_rows.row_bytes = 2;
    MonoBitmap short_data(64, 8);
    // Eight rows of at least 8 bytes need 64 bytes or more; encoding from 10 would read past the
    // vector.
    short_data.bits.resize(10);
    const MonoBitmap empty;
    const MonoBitmap* const refused[] = {&huge, &short_rows, &short_data, &empty};
    for (const MonoBitmap* b : refused) {
        EXPECT_TRUE(app::EncodeBitmapFile(*b).empty());
        // The refusal must come before the target is touched, because the old contents are
        // compared after the loop.
        EXPECT_EQ(app::WriteBitmapFile(*b, path), -50);
    }
    std::ifstream after(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), old);
    // A file that cannot be made is an error, not a success.
    EXPECT_NE(app::WriteBitmapFile(Drawn(16, 16), dir.file("no/such/folder.bmp")), 0);
}

} // namespace
