// Filtered resampling of panel images, and the appearance's scaled and hue-turned state images.
#include "fixture.h"

#include "graphics/panel_images.h"
#include "graphics/pixel_transfer.h"
#include "widgets/controls/picture_view.h"
#include "widgets/core/appearance.h"
#include "widgets/core/image_resample.h"
#include "widgets/core/view_placement.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mizar::graphics;
using namespace mizar::widgets;
using namespace mizar::widgets::test;

namespace {

RefPtr<GImage> Grey(int32_t w, int32_t h, uint8_t (*value)(int32_t x, int32_t y)) {
    RefPtr<GImage> im = GImageCreateSized(w, h, ImageFormat::Grey8);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            *GImagePixelAddress(*im, x, y) = value(x, y);
    return im;
}

std::vector<std::pair<int32_t, float>> Pairs(const ResampleContributorList& list) {
    std::vector<std::pair<int32_t, float>> out;
    for (const ResampleContributor& c : list)
        out.emplace_back(c.pixel, c.weight);
    return out;
}

} // namespace

TEST(ImageResampleTest, SizesRoundWidthHalfUpAndHeightUp) {
    struct Case {
        int32_t w, h;
        float factor;
        int32_t outW, outH;
    } cases[] = {{100, 60, 0.5f, 50, 30}, {10, 10, 0.33f, 3, 4}, {3, 3, 2.0f, 6, 6},
                 {7, 5, 1e-7f, 7, 5},     {7, 5, -1e-7f, 7, 5},  {4, 4, -2.0f, 4, 4}};
    for (const Case& c : cases) {
        RefPtr<GImage> im = GImageCreateSized(c.w, c.h, ImageFormat::Bgra32);
        im->SetName("resample_case");
        ImageResample(*im, c.factor, 6);
        EXPECT_EQ(im->width, c.outW) << c.w << "x" << c.h << " by " << c.factor;
        EXPECT_EQ(im->height, c.outH) << c.w << "x" << c.h << " by " << c.factor;
        EXPECT_EQ(im->name, "resample_case");
    }
}

TEST(ImageResampleTest, FilterKindsAndContributorLists) {
    float support = 0;
    EXPECT_EQ(ResampleFilterOf(6, support), &FilterMitchell);
    EXPECT_EQ(ResampleFilterOf(99, support), &FilterMitchell);
    EXPECT_EQ(support, 2.0f);
    EXPECT_EQ(ResampleFilterOf(0, support), &FilterHermite);
    EXPECT_EQ(ResampleFilterOf(1, support), &FilterBox);
    EXPECT_EQ(support, 0.5f);
    EXPECT_EQ(ResampleFilterOf(5, support), &FilterLanczos3);
    EXPECT_EQ(support, 3.0f);

    // Mitchell at factor 1 still filters: 8/9 of the pixel and 1/18 of each neighbour.
    auto mitchell = Pairs(ResampleContributors(2, 1.0f, FilterMitchell, 2.0f, 5));
    ASSERT_EQ(mitchell.size(), 5u);
    EXPECT_NEAR(mitchell[1].second, 1.0f / 18.0f, 1e-6f);
    EXPECT_FLOAT_EQ(mitchell[2].second, 8.0f / 9.0f);
    EXPECT_NEAR(mitchell[3].second, 1.0f / 18.0f, 1e-6f);
    EXPECT_EQ(mitchell[0].second, 0.0f);

    // Box at 0.5: pixels 2i - 1 and 2i at one half each, 2i + 1 listed at 0; -1 mirrors to 1.
    using P = std::vector<std::pair<int32_t, float>>;
    EXPECT_EQ(Pairs(ResampleContributors(0, 0.5f, FilterBox, 0.5f, 8)), (P{{1, 0.5f}, {0, 0.5f}, {1, 0.0f}}));
    EXPECT_EQ(Pairs(ResampleContributors(2, 0.5f, FilterBox, 0.5f, 8)), (P{{3, 0.5f}, {4, 0.5f}, {5, 0.0f}}));
    // Triangle at 0.5, column 0: j = -2..2 from pixels 2, 1, 0, 1, 2.
    EXPECT_EQ(Pairs(ResampleContributors(0, 0.5f, FilterTriangle, 1.0f, 8)),
              (P{{2, 0.0f}, {1, 0.25f}, {0, 0.5f}, {1, 0.25f}, {2, 0.0f}}));
    // The right end mirrors to (n - j) + n - 1.
    EXPECT_EQ(Pairs(ResampleContributors(7, 1.0f, FilterTriangle, 1.0f, 8)), (P{{6, 0.0f}, {7, 1.0f}, {7, 0.0f}}));
    // A line shorter than the filter's reach is held inside after the one mirror.
    for (const ResampleContributor& c : ResampleContributors(0, 1.0f, FilterLanczos3, 3.0f, 1))
        EXPECT_EQ(c.pixel, 0);
    for (const ResampleContributor& c : ResampleContributors(1, 0.25f, FilterMitchell, 2.0f, 2))
        EXPECT_TRUE(c.pixel == 0 || c.pixel == 1) << c.pixel;
}

TEST(ImageResampleTest, PixelsAreFilteredClampedAndAlphaKeptAsAChannel) {
    // Mitchell at factor 1 on a single bright pixel: 160 in its place and 10 beside it.
    RefPtr<GImage> spot = Grey(5, 1, [](int32_t x, int32_t) -> uint8_t { return x == 2 ? 180 : 0; });
    ImageResample(*spot, 1.0f, 6);
    ASSERT_EQ(spot->width, 5);
    EXPECT_NEAR(*GImagePixelAddress(*spot, 2, 0), 160, 1);
    EXPECT_NEAR(*GImagePixelAddress(*spot, 1, 0), 10, 1);
    EXPECT_EQ(*GImagePixelAddress(*spot, 0, 0), 0);

    // Lanczos 3 rings at a hard edge: the overshoot is held at 255 and 0, never wrapped.
    RefPtr<GImage> edge = Grey(8, 8, [](int32_t x, int32_t) -> uint8_t { return x < 4 ? 0 : 255; });
    ImageResample(*edge, 2.0f, 5);
    ASSERT_EQ(edge->width, 16);
    for (int32_t x = 0; x < 16; ++x) {
        const uint8_t v = *GImagePixelAddress(*edge, x, 9);
        if (x < 6) {
            EXPECT_LE(v, 20) << x;
        }
        if (x > 9) {
            EXPECT_GE(v, 235) << x;
        }
    }
    // Between two bright pixels the row pass sums to about 282, held at 255 before the column
    // pass (a wrapped byte would come out near 25); beside the edge the sum is below 0.
    EXPECT_GE(*GImagePixelAddress(*edge, 9, 9), 250);
    EXPECT_EQ(*GImagePixelAddress(*edge, 5, 9), 0);

    // Four bytes: the alpha byte is filtered like the colours.
    RefPtr<GImage> half = GImageCreateSized(8, 2, ImageFormat::Bgra32);
    for (int32_t x = 0; x < 8; ++x)
        for (int32_t y = 0; y < 2; ++y) {
            uint8_t* p = GImagePixelAddress(*half, x, y);
            p[0] = p[1] = p[2] = 200;
            p[3] = x < 4 ? 0 : 255;
        }
    ImageResample(*half, 0.5f, 2);
    ASSERT_EQ(half->width, 4);
    const uint8_t* mid = GImagePixelAddress(*half, 2, 0);
    EXPECT_GT(mid[3], 40);
    EXPECT_LT(mid[3], 215);
    EXPECT_EQ(GImagePixelAddress(*half, 0, 0)[3], 0);
    EXPECT_NEAR(mid[0], 200, 1);
}

TEST(ImageResampleTest, OtherFormatsAreLeftUnchanged) {
    RefPtr<GImage> raw = GImageCreateSized(6, 6, ImageFormat::Bgra32Raw);
    ASSERT_TRUE(raw && raw->HasPixels());
    std::memset(raw->pixels, 77, raw->pixelBytes);
    ImageResample(*raw, 0.5f, 6);
    EXPECT_EQ(raw->width, 6);
    EXPECT_EQ(raw->height, 6);
    EXPECT_EQ(GImagePixelAddress(*raw, 5, 5)[0], 77);
}

TEST(PanelImagesTest, RowAndColumnReadersClampTheStartAndCutTheRun) {
    RefPtr<GImage> g = Grey(4, 3, [](int32_t x, int32_t y) -> uint8_t { return uint8_t(10 * y + x); });
    uint8_t buf[8] = {};
    EXPECT_TRUE(GImageReadRow8(*g, -2, 1, buf, 3));
    EXPECT_EQ(buf[0], 10);
    EXPECT_EQ(buf[2], 12);
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_TRUE(GImageReadColumn8(*g, 3, 1, buf, 8));
    EXPECT_EQ(buf[0], 13);
    EXPECT_EQ(buf[1], 23);
    EXPECT_EQ(buf[2], 0xEE); // the run stops at the image's edge
    EXPECT_FALSE(GImageReadRow8(*g, 0, 3, buf, 1));
    EXPECT_FALSE(GImageReadRow8(*g, 0, 0, nullptr, 1));
    EXPECT_FALSE(GImageReadRow(*g, 0, 0, buf, 1, 15)); // a one-byte image is not four bytes

    RefPtr<GImage> c = Canvas(3, 2, ColorRgba(1, 2, 3, 4));
    uint8_t px[12] = {};
    EXPECT_TRUE(GImageReadColumn(*c, 1, 0, px, 2, 15));
    EXPECT_EQ(px[4 + 3], 4);
    EXPECT_TRUE(GImageReadRow(*c, 0, 1, px, 3, ChannelMask::Alpha));
    EXPECT_EQ(px[2], 4);
}

class AppearanceScaleTest : public ::testing::Test {
protected:
    void SetUp() override { StartEngineWithFixtures(); }
};

TEST_F(AppearanceScaleTest, ScalingAlwaysStartsFromTheUnscaledImage) {
    Appearance look;
    look.AppearanceSetStateImage(0, "pn_ramp");
    look.AppearanceSetStateImage(3, "fx_thumb_01_00");
    GImage* original = look.AppearanceGetStateImage(0);
    ASSERT_EQ(original->width, 100);

    look.AppearanceScaleImages(2.0f);
    EXPECT_EQ(look.AppearanceGetStateImage(0)->width, 200);
    EXPECT_EQ(look.AppearanceGetStateImage(0)->name, "pn_ramp_Scaled_by_2.00");
    look.AppearanceScaleImages(0.5f);
    const AppearanceRecord* r = look.AppearanceFindRecord(0);
    EXPECT_EQ(r->image->width, 50);
    EXPECT_EQ(r->image->height, 30);
    EXPECT_EQ(r->image->name, "pn_ramp_Scaled_by_0.50");
    EXPECT_EQ(r->name, "pn_ramp");
    EXPECT_EQ(r->unscaledImage.get(), original);
    EXPECT_EQ(look.AppearanceGetStateImage(3)->width, 12); // floor(23 x 0.5 + 0.5)
    // The cached image itself is untouched.
    RefPtr<GImage> cached;
    ASSERT_TRUE(GImageFindCached("pn_ramp", cached));
    EXPECT_EQ(cached->width, 100);
    EXPECT_FALSE(GImageFindCached("pn_ramp_Scaled_by_0.50", cached));
}

TEST_F(AppearanceScaleTest, HueShiftMakesOneNamedCopy) {
    Appearance look;
    look.AppearanceSetStateImage(0, "pn_red");
    look.AppearanceSetStateOffset(0, FloatPoint{3, 4});
    look.AppearanceHueShiftState(0, 120, "green");
    const AppearanceRecord* r = look.AppearanceFindRecord(0);
    EXPECT_EQ(r->name, "pn_red_green");
    EXPECT_EQ(r->offset.x, 3.0f);
    const Color c = PixelOf(*r->image, 1, 1);
    EXPECT_GE(c.green, 250); // the integer HSL round trip may lose a step
    EXPECT_LE(c.red, 4);
    EXPECT_EQ(c.alpha, 255);
    GImage* first = r->image.get();

    Appearance other;
    other.AppearanceSetStateImage(0, "pn_red");
    other.AppearanceHueShiftState(0, 120, "green");
    EXPECT_EQ(other.AppearanceGetStateImage(0), first); // taken from the cache
    other.AppearanceHueShiftState(7, 120, "green");     // no record: nothing
    EXPECT_EQ(other.AppearanceFindRecord(7), nullptr);
    GImage* before = other.AppearanceGetStateImage(0);
    other.AppearanceHueShiftState(0, 90, nullptr); // no suffix: the image itself
    EXPECT_EQ(other.AppearanceGetStateImage(0), before);
}

TEST_F(AppearanceScaleTest, APictureFollowsTheScaleBroadcast) {
    ViewPlacement place;
    View parent(nullptr, MakeViewPlacement(place, 1, 0, 0, 300, 300, 1, 1, 0, 0, 0, 0));
    auto* picture = new PictureView(&parent, MakeViewPlacement(place, 2, 0, 0, 100, 60, 1, 1, 0, 0, 0, 0), "pn_ramp");
    parent.ViewBroadcastFloat(1.5f);
    GImage* shown = picture->AppearanceGetStateImage(0);
    EXPECT_EQ(shown->name, "pn_ramp_Scaled_by_1.50");
    EXPECT_EQ(shown->width, 150);
    EXPECT_EQ(shown->height, 90);
}
