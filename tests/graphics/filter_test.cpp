/*
 * Checks colour arithmetic, the hue, saturation and lightness filter, and the Gaussian blur. The
 * colour helpers are tested first, since the filter tests use the same conversions to work out the
 * pixels they expect. A filter takes its source from an input image or, without one, changes its
 * output in place. The blur is compared byte for byte with a slow reference written straight from
 * the definition, so rounding and the order of passes must agree exactly.
 */
#include "graphics/hsl.h"
#include "graphics/image_filter.h"
#include "platform/core/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace mizar::graphics {
namespace {

TEST(GfxColourHelpers, LerpBlendDarkenLuminance) {
    // Half of 255 is 127.5, which rounds to 128; alpha is interpolated like the other channels.
    EXPECT_EQ(ColorLerp(ColorRgba(0, 0, 0, 0), ColorRgba(255, 255, 255, 255), 0.5f),
              ColorRgba(128, 128, 128, 128));
    // Red is 200 - 100 * 0.25 = 175, and green is 10 + 10 * 0.25 = 12.5, which rounds up to 13.
    EXPECT_EQ(ColorLerp(ColorRgba(200, 10, 0, 9), ColorRgba(100, 20, 0, 9), 0.25f), ColorRgba(175, 13, 0, 9));
    EXPECT_EQ(ColorBlend(ColorRgba(0, 0, 0, 0), 128, ColorWhite), ColorRgba(128, 128, 128, 128));
    EXPECT_EQ(ColorBlend(ColorBlack, 255, ColorWhite), ColorWhite);
    EXPECT_EQ(ColorBlend(ColorBlack, 0, ColorWhite), ColorBlack);
    EXPECT_EQ(ColorLuminance(ColorRgb(0, 255, 0)), 149);
    // The amount is subtracted from each colour channel and clamped: 10 - 20 stops at 0 and 200 -
    // 20 gives 180. Alpha stays at 77.
    EXPECT_EQ(ColorDarken(ColorRgba(0, 10, 200, 77), 20), ColorRgba(0, 0, 180, 77));
    // A negative amount lightens, and 250 + 10 stops at 255.
    EXPECT_EQ(ColorDarken(ColorRgba(250, 10, 0, 1), -10), ColorRgba(255, 20, 10, 1));
    // Interpolating in HSL gives the end points as the HSL round trip gives them, and passes
    // through the hues between.
    auto roundTrip = [](Color c) {
        int32_t h, s, l;
        RgbToHsl(&c, &h, &s, &l);
        HslToRgb(h, s, l, &c);
        return c;
    };
    EXPECT_EQ(ColorLerpHsl(ColorRgb(255, 0, 0), ColorRgb(0, 0, 255), 0.0f), roundTrip(ColorRgb(255, 0, 0)));
    EXPECT_EQ(ColorLerpHsl(ColorRgb(255, 0, 0), ColorRgba(0, 0, 255, 0), 1.0f),
              roundTrip(ColorRgba(0, 0, 255, 0)));
    const Color mid = ColorLerpHsl(ColorRgb(255, 0, 0), ColorRgb(0, 255, 0), 0.5f); // hue 60: yellow
    // Averaging red and green channel by channel would give about 128 for each, so values over 200
    // show that the path ran through the hues.
    EXPECT_GT(mid.red, 200);
    EXPECT_GT(mid.green, 200);
    EXPECT_LT(mid.blue, 5);
}

TEST(GfxHslFilter, ParametersShiftHueSaturationAndLightness) {
    const Color samples[] = {ColorRgb(10, 200, 30), ColorRgba(128, 64, 1, 9), ColorRgb(250, 250, 250),
                             ColorRgb(0, 0, 0), ColorRgb(90, 30, 160)};
    for (Color p : samples) {
        int32_t h, s, l;
        RgbToHsl(&p, &h, &s, &l);
        // HslToRgb receives no alpha, so starting from a copy of the sample keeps the sample's
        // own.
        Color same = p;
        HslToRgb(h, s, l, &same);
        EXPECT_EQ(HslFilterPixel(p, 0, 0, 0), same);
        // A hue shift goes round the circle whatever its size.
        EXPECT_EQ(HslFilterPixel(p, 480, 0, 0), HslFilterPixel(p, 120, 0, 0));
        // Hues repeat every 360 degrees: 480 - 360 and -240 + 360 are both 120, so negative shifts
        // must wrap as well.
        EXPECT_EQ(HslFilterPixel(p, -240, 0, 0), HslFilterPixel(p, 120, 0, 0));
        EXPECT_EQ(HslFilterPixel(p, 0, 0, 0).alpha, p.alpha);
    }
    // Lightness does not wrap like hue; amounts far out of range stop at white or black.
    EXPECT_EQ(HslFilterPixel(ColorRgb(100, 100, 100), 0, 0, 500), ColorRgb(255, 255, 255));
    EXPECT_EQ(HslFilterPixel(ColorRgb(100, 100, 100), 0, 0, -500), ColorRgb(0, 0, 0));
    int32_t h, s, l;
    Color desaturated = HslFilterPixel(ColorRgb(200, 50, 50), 0, -100, 0);
    RgbToHsl(&desaturated, &h, &s, &l);
    EXPECT_EQ(s, 0);
}

TEST(GfxHslFilter, FromAnInputKeepsMarkersAndMakesNoNewOnes) {
    RefPtr<GImage> in = GImageCreateSized(3, 1, ImageFormat::Bgra32);
    const Color key = ColorRgba(0, 254, 254, 255);
    in->keyColour = key;
    auto* px = reinterpret_cast<Color*>(in->Row(0));
    px[0] = key;
    px[1] = ColorRgb(255, 255, 0); // yellow turned by 120 degrees lands on the key colour
    px[2] = ColorRgb(255, 0, 0);
    HslFilter f(120, 0, 0);
    f.input1 = in;
    ASSERT_TRUE(ImageFilterRun(f));
    ASSERT_TRUE(f.output);
    EXPECT_EQ(f.output->format, ImageFormat::Bgra32);
    EXPECT_EQ(f.outputWidth, 3);
    const auto* out = reinterpret_cast<const Color*>(f.output->Row(0));
    // A source pixel that already has the key colour is a marker and passes through unfiltered.
    EXPECT_EQ(out[0], key);
    // An ordinary pixel that lands on the key colour is darkened by one, to (0, 253, 253), so it
    // does not turn into a marker.
    EXPECT_EQ(out[1], ColorDarken(key, 1));
    EXPECT_EQ(out[2], HslFilterPixel(px[2], 120, 0, 0));

    // Process0 changes the output in place; grey images are refused.
    RefPtr<GImage> grey = GImageCreateSized(2, 2, ImageFormat::Grey8);
    HslFilter g(10, 0, 0);
    // With no input, the filter would work on the output itself, so this reaches the in-place path
    // and its format check.
    g.output = grey;
    EXPECT_FALSE(ImageFilterRun(g));
    HslFilter none(0, 0, 0);
    // With neither an input nor an output there is nothing to work on, and the run fails.
    EXPECT_FALSE(ImageFilterRun(none));
    // The output set while an input is present is replaced by one of the input's shape.
    RefPtr<GImage> mine = GImageCreateSized(1, 1, ImageFormat::Bgra32);
    HslFilter h(0, 0, 0);
    // The input has to be set before the output, because the output takes its shape from it: the 1
    // by 1 image becomes 3 wide but stays the same object.
    h.input1 = in;
    ImageFilterSetOutput(h, mine);
    EXPECT_EQ(mine->width, 3);
    EXPECT_EQ(h.output.get(), mine.get());
    EXPECT_NE(ImageFilterRow(h, 1, 0), nullptr);
    // Selector 1 means the first input, and its single row is 3 pixels of 4 bytes, 12 in all.
    EXPECT_EQ(std::memcmp(ImageFilterRow(h, 1, 0), in->Row(0), 12), 0);
    EXPECT_EQ(ImageFilterRow(h, 2, 0), nullptr); // no second input
}

// The blur by its definition: every tap multiplied out, the ends repeating the end samples.
void ReferenceBlurLine(std::vector<int>& v, float radius) {
    // This sigma makes the weight fall from 255 at the centre to about 1 at the distance of the
    // radius, because exp(-radius^2 / (2 * sigma^2)) then equals 1/255.
    const double sigma = radius / std::sqrt(2.0 * std::log(255.0));
    const int r = int(std::ceil(radius));
    std::vector<int64_t> w;
    int64_t total = 0;
    for (int k = -r; k <= r; ++k) {
        // Weights are cut to whole numbers. With a radius of 0.3 the neighbours at distance 1 get
        // 0, so only the centre counts and the line stays as it was.
        w.push_back(k == 0 ? 255 : int64_t(255.0 * std::exp(-double(k) * k / (2.0 * sigma * sigma))));
        total += w.back();
    }
    const int n = int(v.size());
    // Results go to a second vector because later positions still need the original samples.
    std::vector<int> out(v.size());
    for (int i = 0; i < n; ++i) {
        int64_t sum = 0;
        for (int k = -r; k <= r; ++k)
            sum += w[size_t(k + r)] * v[size_t(std::clamp(i + k, 0, n - 1))];
        // The centre weight alone makes the total at least 255, so the division is always defined;
        // it truncates instead of rounding.
        out[size_t(i)] = int(sum / total);
    }
    v = out;
}

void ReferenceBlur(GImage& im, float radius, int byte) {
    // Columns are blurred before rows. Each pass truncates to whole bytes, so the other order
    // could give different results, and the blur under test must use this one.
    for (int32_t x = 0; x < im.width; ++x) {
        std::vector<int> col;
        for (int32_t y = 0; y < im.height; ++y)
            col.push_back(GImagePixelAddress(im, x, y)[byte]);
        ReferenceBlurLine(col, radius);
        for (int32_t y = 0; y < im.height; ++y)
            GImagePixelAddress(im, x, y)[byte] = uint8_t(col[size_t(y)]);
    }
    for (int32_t y = 0; y < im.height; ++y) {
        std::vector<int> row;
        for (int32_t x = 0; x < im.width; ++x)
            row.push_back(GImagePixelAddress(im, x, y)[byte]);
        ReferenceBlurLine(row, radius);
        for (int32_t x = 0; x < im.width; ++x)
            GImagePixelAddress(im, x, y)[byte] = uint8_t(row[size_t(x)]);
    }
}

TEST(GfxBlur, RunEncodingMatchesTheDirectSum) {
    // A fixed seed makes the noise the same on every run.
    platform::Random15 random(1234);
    struct Case {
        float radius;
        uint32_t mask;
        std::vector<int> bytes; // the bytes the mask blurs
    };
    // The byte lists follow the pixel layout of blue, green, red, alpha, which is why Red maps to
    // byte 2. Radius 30 is larger than both image sides, so every line relies on repeated end
    // samples.
    const Case cases[] = {{1.0f, ChannelMask::Red, {2}},
                          {2.5f, ChannelMask::Colour, {0, 1, 2}},
                          {4.0f, ChannelMask::All, {0, 1, 2, 3}},
                          {0.3f, ChannelMask::Alpha, {3}},
                          {30.0f, ChannelMask::Blue, {0}}};
    for (const Case& c : cases) {
        RefPtr<GImage> im = GImageCreateSized(17, 11, ImageFormat::Bgra32);
        // The first 32 bytes of a row, 8 pixels, form blocks 3 pixels wide and 3 rows high that
        // alternate between 180 and 50; the other 9 pixels are noise.
        for (int32_t y = 0; y < im->height; ++y) // flat blocks beside noise: both ways of summing
            for (int32_t x = 0; x < im->width * 4; ++x)
                im->Row(y)[x] =
                    x < 32 ? uint8_t((x / 12 + y / 3) % 2 ? 50 : 180) : uint8_t(random.next() & 0xFF);
        RefPtr<GImage> expected = GImageDuplicate(im.get());
        for (int b : c.bytes)
            ReferenceBlur(*expected, c.radius, b);
        GImageBlur(*im, c.radius, c.mask);
        // The whole buffer is compared, so this also fails if a channel outside the mask changes.
        EXPECT_EQ(std::memcmp(im->pixels, expected->pixels, im->pixelBytes), 0) << c.radius << " " << c.mask;
    }
}

TEST(GfxBlur, UniformImagesRadiusZeroAndUnknownMasksChangeNothing) {
    RefPtr<GImage> uniform = GImageCreateSized(9, 9, ImageFormat::Bgra32);
    GImageFill(*uniform, ColorRgba(10, 20, 30, 40), ChannelMask::All);
    RefPtr<GImage> copy = GImageDuplicate(uniform.get());
    // When all samples are equal, the weighted sum is the value times the total weight, so the
    // division gives the value back exactly.
    GImageBlur(*uniform, 3.0f, ChannelMask::All);
    EXPECT_EQ(std::memcmp(uniform->pixels, copy->pixels, copy->pixelBytes), 0);

    RefPtr<GImage> spot = GImageCreateSized(9, 9, ImageFormat::Bgra32);
    GImagePixelAddress(*spot, 4, 4)[2] = 255;
    RefPtr<GImage> before = GImageDuplicate(spot.get());
    // None of these masks selects a channel combination that a colour image can blur, so each call
    // must leave the single bright spot alone.
    for (uint32_t mask : {0u, 3u, 16u})
        GImageBlur(*spot, 2.0f, mask);
    GImageBlur(*spot, 0.0f, ChannelMask::All);
    EXPECT_EQ(std::memcmp(spot->pixels, before->pixels, before->pixelBytes), 0);
    GImageBlur(*spot, 2.0f, ChannelMask::Red);
    // The spot was one pixel wide, so red in its right-hand neighbour can only have come from the
    // blur.
    EXPECT_GT(GImagePixelAddress(*spot, 5, 4)[2], 0);
    EXPECT_EQ(GImagePixelAddress(*spot, 5, 4)[1], 0); // other channels untouched

    // A grey image blurs its one byte under masks 15 and 16.
    RefPtr<GImage> grey = GImageCreateSized(7, 3, ImageFormat::Grey8);
    grey->Row(1)[3] = 255;
    RefPtr<GImage> greyExpected = GImageDuplicate(grey.get());
    ReferenceBlur(*greyExpected, 1.5f, 0);
    GImageBlur(*grey, 1.5f, ChannelMask::Grey);
    EXPECT_EQ(std::memcmp(grey->pixels, greyExpected->pixels, grey->pixelBytes), 0);
    // A colour-channel mask does nothing on a grey image, so the result of the previous blur is
    // still the expected one.
    GImageBlur(*grey, 1.5f, ChannelMask::Red);
    EXPECT_EQ(std::memcmp(grey->pixels, greyExpected->pixels, grey->pixelBytes), 0);
}

} // namespace
} // namespace mizar::graphics
