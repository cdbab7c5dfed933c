// Resource bitmaps by display depth, image records (frames and shrinking), 1-bit icons by state.
#include "app/platform/bitmap_file.h"
#include "app/platform/resource_bitmaps.h"
#include "platform/core/byteorder.h"
#include "view_fixture.h"

#include <map>

namespace {

using namespace mizar;
using app::ResourceBitmaps;

// Same byte order as px(): red lowest, blue highest.
constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

// A 24-bit bitmap file whose column x has colour_of(x).
std::vector<uint8_t> Bmp24(int w, int h, uint32_t (*colour_of)(int x)) {
    // Bitmap rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes
    // 16, a width of 90 needs 270 and takes 272.
    const uint32_t row = uint32_t((w * 3 + 3) / 4 * 4);
    // The pixels start at 54, after a 14-byte file header and a 40-byte info header.
    std::vector<uint8_t> f(54 + row * uint32_t(h), 0);
    f[0] = 'B', f[1] = 'M';
    platform::put_le32(&f[2], uint32_t(f.size()));
    platform::put_le32(&f[10], 54);
    platform::put_le32(&f[14], 40);
    platform::put_le32(&f[18], uint32_t(w));
    platform::put_le32(&f[22], uint32_t(h));
    platform::put_le16(&f[26], 1);
    platform::put_le16(&f[28], 24);
    // The colour depends on x alone, so it makes no difference that the format stores the bottom
    // row first.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour_of(x);
            uint8_t* p = &f[54 + row * uint32_t(y) + uint32_t(x) * 3];
            // The file wants blue, green, red, while the colour value has blue in its highest
            // byte.
            p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
        }
    return f;
}

// Resource files by number. The lookup hands out pointers into these vectors, so replacing or
// clearing an entry ends the life of the data behind them.
std::map<uint32_t, std::vector<uint8_t>>& Store() {
    static std::map<uint32_t, std::vector<uint8_t>> s;
    return s;
}
// The depth outlives a test, as SetUp does not reset it; a test whose result depends on the depth
// has to set it.
int& Depth() {
    static int d = 24;
    return d;
}

class ResourceBitmapTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        Store().clear();
        // Records are kept once made, so those of an earlier test have to go before the store is
        // filled anew.
        app::ResourceBitmapsFreeAll();
        // The entry is static and overwritten by the next successful lookup, so the returned
        // pointer describes the latest find only.
        ResourceBitmaps().find = [](uint32_t type, uint32_t n) -> const resources::ResourceEntry* {
            static resources::ResourceEntry e;
            auto it = Store().find(n);
            if (type != app::kTypeBitmap || it == Store().end()) return nullptr;
            e = {type, n, it->second.data(), uint32_t(it->second.size())};
            return &e;
        };
        ResourceBitmaps().display_depth = [] { return int32_t(Depth()); };
    }
    void TearDown() override {
        app::ResourceBitmapsFreeAll();
        // Drops both hooks and also flags set by a test, such as inverse_display.
        ResourceBitmaps() = app::ResourceBitmapState{};
        DrawTest::TearDown();
    }
};

TEST_F(ResourceBitmapTest, DepthChoosesTheVersionAndEachFallsBackToTheOther) {
    Store()[7] = app::EncodeBitmapFile(app::MonoBitmap(8, 4));
    Store()[4007] = Bmp24(5, 3, [](int) { return kRed; });
    Store()[4009] = Bmp24(5, 3, [](int) { return kBlue; });
    Store()[11] = app::EncodeBitmapFile(app::MonoBitmap(16, 2));
    struct Case {
        int depth, number, loaded;
    };
    // At depth 24 number + 4000 is tried first, at 8 and 4 the plain number. 11 has no 4011 and 9
    // exists only as 4009, so these two take the other version.
    for (const Case c :
         {Case{8, 7, 7}, Case{24, 7, 4007}, Case{24, 11, 11}, Case{8, 9, 4009}, Case{4, 7, 7}}) {
        // Without this, the record made for 7 at depth 8 would still be returned at depth 24,
        // where 4007 is expected.
        app::ResourceBitmapsFreeAll();
        Depth() = c.depth;
        app::ResourceBitmapRecord* r = app::ResourceBitmap(c.number);
        ASSERT_NE(r, nullptr) << c.number << " at " << c.depth;
        EXPECT_EQ(r->loaded_number, c.loaded) << c.number << " at " << c.depth;
    }
    EXPECT_EQ(app::ResourceBitmap(12), nullptr) << "neither version exists";
    // The record is made once and kept.
    EXPECT_EQ(app::ResourceBitmap(7), app::ResourceBitmap(7));
}

TEST_F(ResourceBitmapTest, DamagedBitmapFilesAreRefused) {
    std::vector<uint8_t> good = Bmp24(4, 4, [](int) { return kGreen; });
    app::GdiImage image;
    ASSERT_TRUE(app::DecodeBitmapFile(good.data(), good.size(), image));
    EXPECT_EQ(image.at(3, 3), kGreen);
    // The file has 54 + 4 * 12 = 102 bytes; with 101 the last row is incomplete.
    EXPECT_FALSE(app::DecodeBitmapFile(good.data(), good.size() - 1, image)) << "rows past the end";
    std::vector<uint8_t> bad = good;
    // Offset 18 holds the width. At three bytes a pixel, a row of this width no longer fits in 32
    // bits.
    platform::put_le32(&bad[18], 0x7FFFFFFF);
    EXPECT_FALSE(app::DecodeBitmapFile(bad.data(), bad.size(), image)) << "a huge width";
    bad = good;
    // Offset 30 is the compression field, which Bmp24 leaves at 0.
    platform::put_le32(&bad[30], 1);
    EXPECT_FALSE(app::DecodeBitmapFile(bad.data(), bad.size(), image)) << "compressed";
    bad = good;
    platform::put_le32(&bad[10], 10);
    EXPECT_FALSE(app::DecodeBitmapFile(bad.data(), bad.size(), image)) << "data inside the headers";
    // 20 bytes hold the file header but only six bytes of the info header.
    EXPECT_FALSE(app::DecodeBitmapFile(good.data(), 20, image));
}

TEST_F(ResourceBitmapTest, ImageRecordsDrawTheirFrameAndShrinkAroundTheSplit) {
    // Three frames of 30 x 10 side by side; each frame red, green and blue in thirds.
    Store()[4020] = Bmp24(90, 10, [](int x) {
        const int third = (x % 30) / 10;
        return third == 0 ? kRed : third == 1 ? kGreen : kBlue;
    });
    app::ImageRecord rec;
    rec.flags = app::imageflags::kFramesAcross | app::imageflags::kShrinkX | app::imageflags::kSplitFromLeft;
    rec.width = 30, rec.height = 10, rec.split_x = 10, rec.bitmap = 20;
    // The box is given by its edges, so it is 30 wide and nothing shrinks: x = 12, 22 and 35 show
    // columns 2, 12 and 25 of the frame.
    ASSERT_TRUE(app::DrawImageRecord({10, 10, 40, 20}, nullptr, rec, 1));
    EXPECT_EQ(px(12, 12), kRed);
    EXPECT_EQ(px(22, 12), kGreen);
    EXPECT_EQ(px(35, 12), kBlue);
    // 20 wide: the first ten columns and the last ten, the middle left out.
    ASSERT_TRUE(app::DrawImageRecord({10, 40, 30, 50}, nullptr, rec, 0));
    EXPECT_EQ(px(15, 45), kRed);
    EXPECT_EQ(px(25, 45), kBlue);
    // All 20 * 10 pixels are coloured, so the two halves meet without a gap.
    EXPECT_EQ(ink_count(10, 40, 30, 50), 200);
    EXPECT_EQ(px(31, 45), kWhite);
    // A negative box takes the natural size; a clip cuts it.
    const app::GdiRect clip{0, 0, 55, -1};
    // The natural 30 columns would reach x = 79, but the clip ends at 55. Its bottom of -1 cuts
    // nothing off here, as row 62 is still drawn.
    ASSERT_TRUE(app::DrawImageRecord({50, 60, 40, 0}, &clip, rec, 0));
    EXPECT_EQ(px(52, 62), kRed);
    EXPECT_EQ(px(56, 62), kWhite);
}

TEST_F(ResourceBitmapTest, IconsDrawByState) {
    // An 8 x 2 icon: the left half of each row set.
    const uint8_t icon[] = {2, 0, 8, 0, 0, 0, 0, 0, 0xF0, 0x00, 0xF0, 0x00};
    app::SetForeColorRef(0x02000000);
    app::EraseBox(0, 0, 20, 20);
    EXPECT_TRUE(app::DrawIconRecord(0, 0, icon, sizeof icon, 0));
    EXPECT_EQ(px(0, 0), kBlack);
    EXPECT_EQ(px(6, 1), kWhite);
    ResourceBitmaps().inverse_display = true;
    EXPECT_TRUE(app::DrawIconRecord(0, 4, icon, sizeof icon, 0));
    EXPECT_NE(px(0, 4), px(0, 0)) << "inverse display inverts the copy";
    // Only 9 of the record's 12 bytes are passed.
    EXPECT_FALSE(app::DrawIconRecord(0, 8, icon, 9, 1)) << "a record shorter than its rows";
}

} // namespace
