// Turning images: quarter turns, the free rotation and its key colour.
#include "graphics/image_rotate.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mizar::graphics;

namespace {

uint32_t WordAt(const GImage& image, int32_t x, int32_t y) {
    uint32_t v;
    std::memcpy(&v, image.Row(y) + 4 * x, 4);
    return v;
}

RefPtr<GImage> Numbered(int32_t w, int32_t h) {
    RefPtr<GImage> image = GImageCreateSized(w, h, ImageFormat::Bgra32);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t v = 0xFF000000u | uint32_t(y * w + x + 1);
            std::memcpy(image->Row(y) + 4 * x, &v, 4);
        }
    return image;
}

} // namespace

TEST(GfxRotate, QuarterTurnsMovePixels) {
    // P Q / R S with P..S = 1..4.
    RefPtr<GImage> image = Numbered(2, 2);
    GImageRotate90(*image, true);
    EXPECT_EQ(WordAt(*image, 0, 0) & 0xFF, 3u); // R
    EXPECT_EQ(WordAt(*image, 1, 0) & 0xFF, 1u); // P
    EXPECT_EQ(WordAt(*image, 0, 1) & 0xFF, 4u); // S
    EXPECT_EQ(WordAt(*image, 1, 1) & 0xFF, 2u); // Q

    RefPtr<GImage> row = Numbered(3, 1);
    GImageRotate(*row, 3.1415927f, true);
    EXPECT_EQ(WordAt(*row, 0, 0) & 0xFF, 3u);
    EXPECT_EQ(WordAt(*row, 2, 0) & 0xFF, 1u);

    // A turn and its opposite give the image back; without keepSize the sides swap.
    RefPtr<GImage> wide = Numbered(5, 3);
    RefPtr<GImage> original = Numbered(5, 3);
    GImageRotate90(*wide, false);
    EXPECT_EQ(wide->width, 3);
    EXPECT_EQ(wide->height, 5);
    GImageRotate270(*wide, false);
    ASSERT_EQ(wide->width, 5);
    EXPECT_EQ(0, std::memcmp(wide->pixels, original->pixels, original->pixelBytes));

    // Angles at 0 and a whole turn leave the image untouched.
    for (float a : {0.0f, 1e-8f, 6.2831855f}) {
        RefPtr<GImage> same = Numbered(4, 4);
        GImageRotate(*same, a, true);
        EXPECT_EQ(0, std::memcmp(same->pixels, Numbered(4, 4)->pixels, same->pixelBytes)) << a;
    }

    // Grey images turn too.
    RefPtr<GImage> grey = GImageCreateSized(2, 1, ImageFormat::Grey8);
    grey->Row(0)[0] = 10, grey->Row(0)[1] = 20;
    GImageRotate180(*grey, true);
    EXPECT_EQ(grey->Row(0)[0], 20);
}

TEST(GfxRotate, FreeRotationSamplesAboutTheCentre) {
    RefPtr<GImage> image = GImageCreateSized(21, 21, ImageFormat::Bgra32);
    GImageFill(*image, ColorRgb(200, 100, 50), ChannelMask::All);
    GImageRotate(*image, 0.78539819f, true);
    uint32_t key;
    std::memcpy(&key, &image->keyColour, 4);
    EXPECT_EQ(WordAt(*image, 0, 0), key);
    EXPECT_EQ(WordAt(*image, 20, 20), key);
    EXPECT_EQ(WordAt(*image, 20, 0), key);
    Color centre;
    std::memcpy(&centre, image->Row(10) + 40, 4);
    EXPECT_NEAR(centre.red, 200, 1);
    EXPECT_NEAR(centre.blue, 50, 1);

    // A transparent pixel under the sample point gives the key colour, opaque neighbours or not.
    RefPtr<GImage> holed = GImageCreateSized(9, 9, ImageFormat::Bgra32);
    GImageFill(*holed, ColorRgb(1, 2, 3), ChannelMask::All);
    std::memset(holed->Row(4) + 16, 0, 4);
    GImageRotateFree(*holed, FloatPoint{4.5f, 3.5f}, 0.01f, true); // (4, 4) samples (4.005, 4.005)
    EXPECT_EQ(WordAt(*holed, 4, 4), key);

    // Only 32-bit images are resampled.
    RefPtr<GImage> grey = GImageCreateSized(8, 8, ImageFormat::Grey8);
    std::memset(grey->pixels, 77, grey->pixelBytes);
    GImageRotateFree(*grey, FloatPoint{4, 4}, 0.5f, true);
    EXPECT_EQ(grey->Row(0)[0], 77);
    EXPECT_EQ(grey->Row(7)[7], 77);

    // Without keepSize the result holds the rotated bounding box.
    RefPtr<GImage> square = GImageCreateSized(10, 10, ImageFormat::Bgra32);
    GImageRotate(*square, 0.78539819f, false);
    EXPECT_EQ(square->width, 15);
    EXPECT_EQ(square->height, 15);
}
