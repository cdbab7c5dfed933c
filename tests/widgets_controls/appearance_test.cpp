// State images by key: records, drawing into images and image ports with tile selection, and the
// opacity hit test, on images from the fixture library.
#include "fixture.h"

#include "graphics/builtin_items.h"
#include "graphics/exceptions.h"
#include "widgets/core/appearance.h"
#include "widgets/core/image_port.h"

#include <gtest/gtest.h>

using namespace mizar::graphics;
using namespace mizar::widgets;
using namespace mizar::widgets::test;

namespace {

// Engine and fixture library have to be up before an image key can be resolved, so SetUp starts
// them. A failed start is a fatal failure there, and gtest then skips the test body. gtest builds
// a new fixture object for each test, so `look` begins without records every time.
class AppearanceTest : public ::testing::Test {
protected:
    void SetUp() override { StartEngineWithFixtures(); }
    Appearance look;
};

constexpr Color kClear{0, 0, 0, 0};

} // namespace

TEST_F(AppearanceTest, SettingAnImageMakesAFreshRecord) {
    // Word, offset, colour and transfer are all moved off their defaults here, so the second image
    // below can show what a new record resets.
    look.AppearanceSetStateImage(0, "fx_thumb_01", 3);
    look.AppearanceSetStateOffset(0, FloatPoint{4, 5});
    look.AppearanceSetStateColor(0, ColorRgb(1, 2, 3));
    PixelTransfer t;
    PixelTransferInit(t, TransferMode::Copy, ChannelMask::Alpha, 255);
    look.AppearanceSetStateTransfer(0, t);
    EXPECT_EQ(look.AppearanceGetStateWord(0), 3);
    EXPECT_EQ(look.AppearanceGetStateOffset(0).x, 4.0f);
    EXPECT_EQ(look.AppearanceFindRecord(0)->name, "fx_thumb_01");

    look.AppearanceSetStateImage(0, "fx_thumb_02");
    // The record is looked up again after the image change. Offset, colour, transfer mode and
    // channels must all be back at their defaults; nothing carries over from the first image.
    const AppearanceRecord* r = look.AppearanceFindRecord(0);
    EXPECT_EQ(r->offset.x, 0.0f);
    EXPECT_EQ(r->colourInUse, 0);
    EXPECT_EQ(r->colour, ColorRgb(0, 0, 0));
    EXPECT_EQ(r->transfer.mode, uint32_t(TransferMode::Over));
    EXPECT_EQ(r->transfer.channels, ChannelMask::All);

    // An unknown key raises and keeps the old record.
    EXPECT_ANY_THROW(look.AppearanceSetStateImage(0, "fx_no_such_image"));
    EXPECT_EQ(look.AppearanceFindRecord(0)->name, "fx_thumb_02");

    // States without a record.
    EXPECT_EQ(look.AppearanceGetStateWord(9), -1);
    EXPECT_EQ(look.AppearanceGetStateOffset(9).y, 0.0f);
    EXPECT_FALSE(look.AppearanceGetStateRecord(9));
    // A setter for a state without a record is dropped and does not create one, so the image has
    // to be set before its offset, colour or transfer.
    look.AppearanceSetStateOffset(9, FloatPoint{1, 1});
    EXPECT_EQ(look.AppearanceFindRecord(9), nullptr);
    RefPtr<GImage> target = Canvas(4, 4, kClear);
    EXPECT_FALSE(look.AppearanceDrawStateAt(target.get(), FloatPoint{0, 0}, 9));
    EXPECT_FALSE(look.AppearanceHitTestTile(FloatPoint{1, 1}, 9, 0, 0));
    look.AppearanceRemoveState(0);
    EXPECT_EQ(look.AppearanceFindRecord(0), nullptr);
    // A built-in picture by its resource item.
    look.AppearanceSetStateImageEx(4, BuiltinResourceItem("menusymbols"));
    EXPECT_EQ(look.AppearanceGetStateImage(4)->width, 19);
    // A null item still makes a record, but one without a picture: AppearanceFindRecord finds it
    // while AppearanceGetStateRecord answers false. Code that needs pixels cannot go by the
    // record's existence alone.
    look.AppearanceSetStateImageEx(5, nullptr);
    ASSERT_NE(look.AppearanceFindRecord(5), nullptr);
    EXPECT_FALSE(look.AppearanceGetStateRecord(5));
}

TEST_F(AppearanceTest, OpacityHitTestAtTheThreshold) {
    look.AppearanceSetStateImage(0, "fx_thumb_01");
    // The point falls in pixel (11, 0), as fractions are dropped. Alpha 192 is the lowest that
    // hits; 191 on the next line misses.
    EXPECT_TRUE(look.AppearanceHitTestTile(FloatPoint{11.9f, 0.5f}, 0, 0, 0)); // alpha 192
    EXPECT_FALSE(look.AppearanceHitTestTile(FloatPoint{11, 22}, 0, 0, 0));     // alpha 191
    EXPECT_TRUE(look.AppearanceHitTestTile(FloatPoint{11, 11}, 0, 0, 0));
    EXPECT_FALSE(look.AppearanceHitTestTile(FloatPoint{0, 0}, 0, 0, 0));   // transparent corner
    // The image is 23 pixels wide, so x = 23 is the first column past its right edge.
    EXPECT_FALSE(look.AppearanceHitTestTile(FloatPoint{23, 11}, 0, 0, 0)); // outside
    // The sum is -1.5, which stays left of the image whether it is truncated to -1 or floored to
    // -2.
    EXPECT_FALSE(look.AppearanceHitTestTile(FloatPoint{-0.5f + -1, 11}, 0, 0, 0));
    // 8-bit grey images count by their value.
    RefPtr<GImage> mask = GImageCreateSized(2, 1, ImageFormat::Grey8);
    // Grey8 has one byte per pixel, so the two bytes are the two pixels, placed on either side of
    // the threshold.
    mask->Row(0)[0] = 191;
    mask->Row(0)[1] = 192;
    look.AppearanceSetStateImageAt(1, mask);
    EXPECT_FALSE(look.AppearanceHitTestTile(FloatPoint{0, 0}, 1, 0, 0));
    EXPECT_TRUE(look.AppearanceHitTestTile(FloatPoint{1, 0}, 1, 0, 0));
    // Inside a tile: a point at x = tile width misses even where the next tile is opaque.
    look.AppearanceSetStateImage(2, "fx_button_01");
    // (39, 19) is the last pixel of a 40 x 20 tile. Points are relative to the chosen tile, not to
    // the sheet.
    EXPECT_TRUE(look.AppearanceHitTestTile(FloatPoint{39, 19}, 2, 1, 1));
    EXPECT_FALSE(look.AppearanceHitTestTile(FloatPoint{40, 5}, 2, 1, 1));
    // A negative column misses; it is not moved up to column 0.
    EXPECT_FALSE(look.AppearanceHitTestTile(FloatPoint{5, 5}, 2, -1, 0));
}

TEST_F(AppearanceTest, TilesAreChosenByIndexOrFraction) {
    look.AppearanceSetStateImage(0, "fx_button_01"); // 5 x 2 tiles of 40 x 20
    const GImage* sheet = look.AppearanceGetStateImage(0);
    ASSERT_EQ(sheet->tileColumns, 5);
    ASSERT_EQ(sheet->tileRows, 2);
    // Draws on a new transparent canvas of one tile's size and reads its centre. The colour tells
    // which tile was drawn, and kClear means that nothing was.
    auto drawnColumn = [&](auto draw) {
        RefPtr<GImage> target = Canvas(40, 20, kClear);
        draw(target.get());
        return PixelOf(*target, 20, 10);
    };
    // Tiles lie 41 and 21 pixels apart, 40 x 20 plus a one pixel gap, after a one pixel margin.
    // The centre of tile (3, 1) is therefore at x = 123 + 1 + 20 = 144 and y = 21 + 1 + 10 = 32.
    auto tileColour = [&](int32_t c, int32_t r) { return PixelOf(*sheet, 41 * c + 1 + 20, 21 * r + 1 + 10); };
    EXPECT_EQ(drawnColumn([&](GImage* t) {
                  look.AppearanceDrawStateTile(t, FloatPoint{0, 0}, 0, 3, 1);
              }),
              tileColour(3, 1));
    // Past the grid: the last column and row.
    EXPECT_EQ(drawnColumn([&](GImage* t) {
                  look.AppearanceDrawStateTile(t, FloatPoint{0, 0}, 0, 9, 9);
              }),
              tileColour(4, 1));
    // A negative row draws nothing.
    EXPECT_EQ(drawnColumn([&](GImage* t) {
                  look.AppearanceDrawStateTile(t, FloatPoint{0, 0}, 0, 1, -1);
              }),
              kClear);
    // Fractions: floor(5 x 0.49 + 0.5) = 2; 1.0 takes the last column.
    EXPECT_EQ(drawnColumn([&](GImage* t) {
                  look.AppearanceDrawStateTileAt(t, FloatPoint{0, 0}, 0, 0.49f, 0);
              }),
              tileColour(2, 0));
    EXPECT_EQ(drawnColumn([&](GImage* t) {
                  // Here floor(5 x 1.0 + 0.5) = 5 is one past the last column, and drawing into an
                  // image brings it back to 4. The image port below refuses the same fraction.
                  look.AppearanceDrawStateTileAt(t, FloatPoint{0, 0}, 0, 1.0f, 0);
              }),
              tileColour(4, 0));

    // Through an image port the tile past the grid draws nothing and answers false.
    RefPtr<GImage> target = Canvas(60, 30, kClear);
    RefPtr<ImagePort> port = ImagePortCreate(target);
    EXPECT_FALSE(look.AppearanceBlitStateTileAt(port.get(), FloatPoint{0, 0}, 0, 1.0f, 0));
    EXPECT_EQ(PixelOf(*target, 20, 10), kClear);
    EXPECT_TRUE(look.AppearanceBlitStateTile(port.get(), FloatPoint{10, 5}, 0, 2, 0));
    // (10, 5) is the tile's top left pixel on the target, yet it is compared with the colour of
    // the tile's centre. This holds as long as the fixture tile has the same colour at both
    // points.
    EXPECT_EQ(PixelOf(*target, 10, 5), tileColour(2, 0));
    EXPECT_EQ(PixelOf(*target, 9, 5), kClear);
}

TEST_F(AppearanceTest, DrawingUsesTheStatesTransferAndPlace) {
    look.AppearanceSetStateImage(0, "fx_thumb_01");
    RefPtr<GImage> target = Canvas(40, 40, ColorRgb(10, 20, 30));
    ASSERT_TRUE(look.AppearanceDrawStateAt(target.get(), FloatPoint{5, 6}, 0));
    const Color thumbCentre = PixelOf(*look.AppearanceGetStateImage(0), 11, 11);
    // The image's pixel (11, 11) lands at (16, 17), the draw position added to it.
    EXPECT_EQ(PixelOf(*target, 5 + 11, 6 + 11), thumbCentre);
    EXPECT_EQ(PixelOf(*target, 5, 6), ColorRgb(10, 20, 30)); // transparent corner composed over
    // Copying only the alpha channel.
    PixelTransfer alphaOnly;
    PixelTransferInit(alphaOnly, TransferMode::Copy, ChannelMask::Alpha, 255);
    look.AppearanceSetStateTransfer(0, alphaOnly);
    RefPtr<GImage> second = Canvas(23, 23, ColorRgb(10, 20, 30));
    look.AppearanceDrawStateAt(second.get(), FloatPoint{0, 0}, 0);
    // The thumb's corner has alpha 0, and the mask lets that alone through: the canvas keeps its
    // red, green and blue but turns transparent. At the opaque centre nothing changes.
    EXPECT_EQ(PixelOf(*second, 0, 0), ColorRgba(10, 20, 30, 0));
    EXPECT_EQ(PixelOf(*second, 11, 11), ColorRgb(10, 20, 30));

    // An empty target becomes a copy of the state's image first.
    RefPtr<GImage> fresh;
    look.AppearanceSetStateTransfer(0, PixelTransfer{});
    ASSERT_TRUE(look.AppearanceDrawState(fresh, 0));
    EXPECT_EQ(fresh->width, 23);
    EXPECT_EQ(PixelOf(*fresh, 11, 11), thumbCentre);
    // The alpha-only transfer is put back so that the copy has something other than the default to
    // take over: its paintTransfer must come from the state.
    look.AppearanceSetStateTransfer(0, alphaOnly);

    RefPtr<GImage> copy;
    ASSERT_TRUE(look.AppearancePrepareStateCopy(copy, 0));
    // The copy must be an image object of its own, not the one the state holds.
    EXPECT_NE(copy.get(), look.AppearanceGetStateImage(0));
    EXPECT_EQ(copy->paintTransfer.channels, ChannelMask::Alpha);
    EXPECT_FALSE(look.AppearancePrepareStateCopy(copy, 7));
}
