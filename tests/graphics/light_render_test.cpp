// Light layer rendering (combination, shading, shadow, scaling), interpolation of layers, the
// filtered rescaling, and image layers.
#include "graphics/image_layer.h"
#include "graphics/image_rescale.h"
#include "graphics/lighting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using namespace mizar::graphics;

namespace {

// Heights are 32-bit floats stored in the four bytes of a Bgra32Raw pixel. memcpy reads them
// without an aliased pointer, and the caller must keep x and y inside the image.
float HeightAt(const GImage& image, int32_t x, int32_t y) {
    float v;
    std::memcpy(&v, image.Row(y) + 4 * x, 4);
    return v;
}

void FillHeights(GImage& image, float v) {
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            std::memcpy(image.Row(y) + 4 * x, &v, 4);
}

Color PixelOf(const GImage& image, int32_t x, int32_t y) {
    Color c;
    std::memcpy(&c, image.Row(y) + 4 * x, 4);
    return c;
}

// A layer holding one pixel's worth of combination state: height a, colour c.
struct CombineFixture {
    // Must come before the constructor body does its work: each case gets a fresh layer of one
    // pixel, so nothing carries over between modes.
    LightLayer layer{1, 1};
    ReliefShape shape;
    // Here a and c are the height and colour already in the layer, s and k those of the shape laid
    // over it. The combination runs at the end of the constructor, so height() and colour() read
    // the result.
    CombineFixture(float a, Color c, float s, uint8_t mode, float opacity, Color k) {
        layer.heightImage = GImageCreateSized(1, 1, ImageFormat::Bgra32Raw);
        layer.colorImage = GImageCreateSized(1, 1, ImageFormat::Bgra32);
        FillHeights(*layer.heightImage, a);
        GImageFill(*layer.colorImage, c, ChannelMask::All);
        // The texture is supplied ready-made, which lets a case choose the shape's height s
        // directly instead of going through the relief parameters.
        shape.texture = GImageCreateSized(1, 1, ImageFormat::Bgra32Raw);
        FillHeights(*shape.texture, s);
        shape.mode = mode;
        ShapeSetOpacity(shape, opacity);
        shape.color = k;
        LayerCombineShape(layer, shape);
    }
    float height() const { return HeightAt(*layer.heightImage, 0, 0); }
    Color colour() const { return PixelOf(*layer.colorImage, 0, 0); }
};

// The rescaling done the plain way: per output coordinate a list of mirrored source indices
// and weights, each row then each column read whole, sums limited and truncated.
void ReferenceRescale(const GImage& in, GImage& out, uint32_t type) {
    const int32_t ch = in.bytesPerPixel;
    // Builds, for one axis, the source indices and weights of each output coordinate. It is called
    // once with the widths and once with the heights, so both passes follow the same rules.
    auto lists = [&](int32_t outLen, int32_t inLen) {
        std::vector<std::vector<std::pair<int32_t, float>>> all(static_cast<size_t>(outLen));
        const float s = float(outLen) / float(inLen), support = RescaleFilterSupport(type);
        for (int32_t i = 0; i < outLen; ++i) {
            // Output i sits at source position i / s with no half-pixel shift: when doubling,
            // outputs 6 and 7 lie at 3.0 and 3.5.
            const float center = float(i) * (1.0f / s);
            // A reduction stretches the filter over more source pixels: with support 3 and s = 0.5
            // it reaches 6 pixels to each side.
            const float half = s >= 1 ? support : support / s;
            for (int32_t j = int32_t(std::ceil(center - half)); j <= int32_t(std::floor(center + half));
                 ++j) {
                // Reducing brings in about 1 / s times as many samples, so each weight is
                // multiplied by s to keep their sum, and with it the brightness, near that of the
                // source.
                const float w = s >= 1 ? RescaleFilterValue(type, center - float(j))
                                       : RescaleFilterValue(type, (center - float(j)) * s) * s;
                // The two ends mirror differently. On a line of 5, index -1 reads 1 and skips the
                // edge pixel, while 5 reads 4 and repeats it, and 6 reads 3.
                int32_t n = j < 0 ? -j : (j >= inLen ? 2 * inLen - j - 1 : j);
                // One reflection is not enough on a very short line: with two pixels, index -5
                // mirrors to 5, and the clamp brings it to 1.
                n = std::clamp(n, 0, inLen - 1);
                all[size_t(i)].push_back({n, w});
            }
        }
        return all;
    };
    // Written as !(v > 0) so that a NaN also gives 0. Values in range are truncated, not rounded,
    // so 33.9 gives 33.
    auto limit = [](float v) { return uint8_t(!(v > 0) ? 0 : (v > 255 ? 255 : int32_t(v))); };
    // The first pass changes the width only, so the middle picture has the output's width and the
    // input's height. It is stored as limited bytes without row padding, so the fractions are cut
    // once here and once again in the second pass.
    std::vector<uint8_t> middle(size_t(out.width) * size_t(in.height) * size_t(ch));
    const auto h = lists(out.width, in.width);
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < out.width; ++x)
            for (int32_t c = 0; c < ch; ++c) {
                float sum = 0;
                for (auto [n, w] : h[size_t(x)])
                    sum += w * float(in.Row(y)[n * ch + c]);
                middle[(size_t(y) * size_t(out.width) + size_t(x)) * size_t(ch) + size_t(c)] = limit(sum);
            }
    // These indices now pick rows of the middle picture; the horizontal pass has to be complete
    // before any column is read.
    const auto v = lists(out.height, in.height);
    for (int32_t x = 0; x < out.width; ++x)
        for (int32_t y = 0; y < out.height; ++y)
            for (int32_t c = 0; c < ch; ++c) {
                float sum = 0;
                for (auto [n, w] : v[size_t(y)])
                    sum +=
                        w *
                        float(middle[(size_t(n) * size_t(out.width) + size_t(x)) * size_t(ch) + size_t(c)]);
                out.Row(y)[x * ch + c] = limit(sum);
            }
}

} // namespace

// The integer passes against the float form they replace: within one unit on every channel, and
// equal on nearly all of them, for each filter up and down by 2 and 3.7, on narrow mirrored lines,
// and reduced 600 times, where a kernel's low halves alone would leave 32 bits.
TEST(GfxRescale, PassesStayWithinOneUnitOfTheFloatForm) {
    // A fixed seed gives the same noise in each run, so a failure can be repeated. The unsigned
    // product wraps by definition, and the top byte is taken because the low bits of such a
    // generator repeat quickly.
    uint32_t seed = 12345;
    auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 24); };
    for (int32_t format : {int32_t(ImageFormat::Bgra32), int32_t(ImageFormat::Grey8)})
        for (auto [w, h, ow, oh] : {std::array{37, 23, 19, 11},
                                    {16, 16, 45, 30},
                                    {5, 9, 2, 40},
                                    {64, 3, 64, 1},
                                    {60, 40, 120, 80},
                                    {60, 40, 30, 20},
                                    {60, 40, 222, 148},
                                    {74, 37, 20, 10},
                                    {3, 2, 40, 1},
                                    {1, 1, 7, 3},
                                    {600, 5, 1, 3}}) {
            // Noise, and flat colour with a few blocks, where sums sit on whole numbers.
            for (int32_t picture = 0; picture < 2; ++picture) {
                RefPtr<GImage> in = GImageCreateSized(w, h, format);
                // Runs over the padding of grey rows too. Picture 1 changes value in blocks of 28
                // bytes, seven colour pixels: each fifth block holds 37 to 40, the others 199 to
                // 201.
                for (uint32_t i = 0; i < in->pixelBytes; ++i)
                    in->pixels[i] =
                        picture == 0 ? next() : uint8_t((i / 28) % 5 == 0 ? 37 + i % 4 : 201 - i % 3);
                for (uint32_t type = 0; type <= 7; ++type) {
                    RefPtr<GImage> fast = GImageCreateSized(ow, oh, format);
                    RefPtr<GImage> slow = GImageCreateSized(ow, oh, format);
                    ASSERT_TRUE(RescaleImage(*in, *fast, type));
                    ReferenceRescale(*in, *slow, type);
                    size_t equal = 0, all = 0;
                    // Compares only the bytes that belong to pixels; the row padding is left out,
                    // and all counts just the bytes compared.
                    for (int32_t y = 0; y < oh; ++y)
                        for (int32_t i = 0; i < ow * fast->bytesPerPixel; ++i, ++all) {
                            const int a = fast->Row(y)[i], b = slow->Row(y)[i];
                            // Truncation turns a tiny difference into a whole unit when a sum lies
                            // on a whole number: 200.0 gives 200 but 199.9999 gives 199. A limit
                            // of zero would fail there.
                            ASSERT_LE(std::abs(a - b), 1)
                                << "format " << format << " type " << type << " " << w << "x" << h << " to "
                                << ow << "x" << oh << " at " << i << "," << y;
                            equal += a == b;
                        }
                    // Tiny pictures sit on the rounding edge everywhere; larger ones mostly agree.
                    if (all >= 1000) {
                        // Asks for nine bytes in ten to be equal, in whole numbers. The 45 × 30
                        // colour result has 5400 bytes and is checked, while the 19 × 11 one has
                        // 836 and is not.
                        EXPECT_GE(equal * 10, all * 9)
                            << "format " << format << " type " << type << " " << w << "x" << h;
                    }
                }
            }
        }
}

// The wider passes against the 256-bit ones, byte for byte: every filter, both formats, odd and
// one-pixel sizes, alpha edges and ratios far past the usual ones.
TEST(GfxRescale, WidePassesMatchTheNarrowOnesExactly) {
    // Without 512-bit vectors both runs would take the same passes, and the comparison would prove
    // nothing.
    if (RescaleWidestVectors() < 512) GTEST_SKIP() << "no 512-bit vectors here";
    uint32_t seed = 777;
    auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 24); };
    for (int32_t format :
         {int32_t(ImageFormat::Bgra32), int32_t(ImageFormat::DibBgra32), int32_t(ImageFormat::Grey8)})
        for (auto [w, h, ow, oh] : {std::array{256, 256, 69, 69},
                                    {256, 256, 128, 128},
                                    {256, 256, 512, 512},
                                    {255, 129, 69, 35},
                                    {37, 23, 19, 11},
                                    {13, 7, 48, 26},
                                    {1, 1, 1, 1},
                                    {1, 1, 9, 5},
                                    {1, 17, 1, 4},
                                    {9, 1, 3, 1},
                                    {700, 3, 5, 1},
                                    {3, 500, 1, 4},
                                    {2, 3, 400, 300},
                                    {31, 31, 31, 31},
                                    {256, 40, 32, 5},
                                    {256, 40, 31, 7},
                                    {64, 40, 63, 41}}) {
            // The second picture has diagonal bands: of seven neighbouring pixels three are 0 and
            // four hold 251 to 255, so hard edges fall at other columns in each row.
            for (int32_t picture = 0; picture < 2; ++picture) {
                RefPtr<GImage> in = GImageCreateSized(w, h, format);
                // Noise, and opaque colour beside clear pixels, where the alpha edge rings.
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t i = 0; i < w * in->bytesPerPixel; ++i)
                        in->Row(y)[i] = picture == 0
                                            ? next()
                                            : uint8_t((i / in->bytesPerPixel + y) % 7 < 3 ? 0 : 255 - i % 5);
                for (uint32_t type = 0; type <= 7; ++type) {
                    RefPtr<GImage> wide = GImageCreateSized(ow, oh, format);
                    RefPtr<GImage> narrow = GImageCreateSized(ow, oh, format);
                    ASSERT_TRUE(RescaleImage(*in, *wide, type));
                    // Returns the former limit, which is put back right after the narrow run so
                    // that the next filter again starts with the widest passes.
                    const int32_t before = RescaleSetVectorLimit(256);
                    ASSERT_TRUE(RescaleImage(*in, *narrow, type));
                    RescaleSetVectorLimit(before);
                    // Rows are compared one at a time over their pixel bytes, so the padding of a
                    // grey image cannot cause a mismatch.
                    for (int32_t y = 0; y < oh; ++y)
                        ASSERT_EQ(std::memcmp(wide->Row(y), narrow->Row(y), size_t(ow * wide->bytesPerPixel)),
                                  0)
                            << "format " << format << " type " << type << " " << w << "x" << h << " to " << ow
                            << "x" << oh << " row " << y;
                }
            }
        }
}

// The 256-bit passes with and without the processor's dot products, byte for byte, so that the
// path of AVX2 processors that lack them is held to the others here too: the plain multiply-adds,
// and the split weights that add their small rests only where a byte could turn on them. The
// pictures hold the sums that sit on whole numbers: flat colour, black and white stripes one to
// three pixels wide, and a slow ramp, besides noise beside black.
TEST(GfxRescale, PassesWithoutDotProductsMatchExactly) {
    uint32_t seed = 4242;
    auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 24); };
    // Gives channel i of pixel (x, y). The stripes are 1 + y % 3 pixels wide, so rows 0, 1 and 2
    // show widths 1, 2 and 3. The ramp wraps in its byte: at x = y = 255 with i = 3 it is 798 / 3
    // = 266, stored as 10.
    auto picture = [&](int32_t kind, int32_t x, int32_t y, int32_t i) -> uint8_t {
        switch (kind) {
        case 0:
            return (x + y) % 9 < 3 ? 0 : next();
        case 1:
            return (x / 16 + y / 16) % 3 == 0 ? 37 : 201;
        case 2:
            return (x / (1 + y % 3)) % 2 == 0 ? 0 : 255;
        default:
            return uint8_t((x + 2 * y + 11 * i) / 3);
        }
    };
    // Held at 256 bits for the whole test, since the switches below concern those passes; the
    // former limit returns at the end.
    const int32_t limit = RescaleSetVectorLimit(256);
    for (auto [w, h, ow, oh] : {std::array{256, 256, 69, 69},
                                {256, 256, 128, 128},
                                {256, 256, 512, 300},
                                {255, 129, 69, 35},
                                {13, 7, 48, 26},
                                {1, 1, 9, 5},
                                {2, 3, 1, 7},
                                {700, 3, 5, 1},
                                {3, 500, 1, 4},
                                {64, 40, 63, 41},
                                {257, 33, 31, 7}}) {
        for (int32_t kind = 0; kind < 4; ++kind) {
            RefPtr<GImage> in = GImageCreateSized(w, h, ImageFormat::Bgra32);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t i = 0; i < w * 4; ++i)
                    in->Row(y)[i] = picture(kind, i / 4, y, i % 4);
            for (uint32_t type = 0; type <= 7; ++type) {
                RefPtr<GImage> plain = GImageCreateSized(ow, oh, ImageFormat::Bgra32);
                // The picture to compare with is made with both switches off. Each setter returns
                // the earlier state, which is kept so that it can be restored once this filter is
                // done.
                const bool dots = RescaleSetDotProducts(false), split = RescaleSetSplitWeights(false);
                ASSERT_TRUE(RescaleImage(*in, *plain, type));
                // Split weights stay on in both rounds, so the first runs with dot products
                // allowed and the second must do without them.
                for (const bool withDots : {true, false}) {
                    RescaleSetDotProducts(withDots);
                    RescaleSetSplitWeights(true);
                    RefPtr<GImage> other = GImageCreateSized(ow, oh, ImageFormat::Bgra32);
                    ASSERT_TRUE(RescaleImage(*in, *other, type));
                    for (int32_t y = 0; y < oh; ++y)
                        ASSERT_EQ(std::memcmp(other->Row(y), plain->Row(y), size_t(ow) * 4), 0)
                            << (withDots ? "dots" : "split") << " picture " << kind << " type " << type << " "
                            << w << "x" << h << " to " << ow << "x" << oh << " row " << y;
                }
                // Restored for each filter, so that the values saved in the next round are the
                // original ones and not those left by the loop above.
                RescaleSetDotProducts(dots);
                RescaleSetSplitWeights(split);
            }
        }
    }
    RescaleSetVectorLimit(limit);
}

TEST(GfxLightRender, CombinationModes) {
    const Color grey = ColorRgb(100, 100, 100);
    const Color orange = ColorRgb(200, 100, 0);
    struct Case {
        // In the first rows 0.5 + 0.25 gives 0.75, and 0.8 + 0.5 is held at 1. Opacity weighs the
        // colour but not the height: at 0.5 the height is still 0.75, while grey and orange meet
        // at (100 + 200) / 2 = 150 red and (100 + 0) / 2 = 50 blue. In the last row a change of
        // 0.01 is half of 0.02, which gives the same half mix.
        uint8_t mode;
        float a, s, opacity, height;
        Color colour;
    } cases[] = {
        {0, 0.5f, 0.25f, 1.0f, 0.75f, orange},
        {0, 0.5f, 0.25f, 0.5f, 0.75f, ColorRgb(150, 100, 50)},
        {0, 0.8f, 0.5f, 1.0f, 1.0f, orange},
        {1, 0.2f, 0.5f, 1.0f, 0.0f, orange},
        {2, 0.5f, 0.5f, 1.0f, 0.25f, orange},
        {4, 0.5f, 0.75f, 1.0f, 0.75f, orange},
        {5, 0.5f, 0.75f, 1.0f, 0.5f, grey},                    // no change of height, no colour
        {6, 0.0f, 0.5f, 1.0f, 0.0f, grey},                     // only where the relief is raised
        {12, 0.4f, 0.5f, 1.0f, 0.4f, grey},                    // unknown mode: nothing
        {3, 0.4f, 0.5f, 1.0f, 0.4f, ColorRgb(150, 100, 50)},   // colour at opacity x s
        {0, 0.5f, 0.01f, 1.0f, 0.51f, ColorRgb(150, 100, 50)}, // a change under 0.02 weighs less
    };
    for (const Case& c : cases) {
        CombineFixture f(c.a, grey, c.s, c.mode, c.opacity, orange);
        EXPECT_NEAR(f.height(), c.height, 1e-6) << int(c.mode);
        const Color got = f.colour();
        // One unit is allowed per channel because the mixed colour is brought back to bytes.
        EXPECT_NEAR(got.red, c.colour.red, 1) << int(c.mode);
        EXPECT_NEAR(got.green, c.colour.green, 1) << int(c.mode);
        EXPECT_NEAR(got.blue, c.colour.blue, 1) << int(c.mode);
    }
}

TEST(GfxLightRender, RenderAnswersAndFirstShape) {
    LightLayer empty(16, 16);
    // A layer without shapes counts as rendered, yet no height image is made for it.
    EXPECT_TRUE(LayerRender(empty));
    EXPECT_FALSE(empty.heightImage);

    LightLayer hidden(16, 16);
    ReliefShape shape;
    // With its flags cleared the shape is not drawn. The render then answers false, but it still
    // leaves usable images behind: heights of 0 and white colour.
    shape.flags = 0;
    hidden.LayerAddShape(shape);
    EXPECT_FALSE(LayerRender(hidden));
    EXPECT_EQ(HeightAt(*hidden.heightImage, 8, 8), 0.0f);
    EXPECT_EQ(PixelOf(*hidden.colorImage, 3, 3), ColorWhite);

    LightLayer one(16, 16);
    ReliefShape visible;
    // Mode 1 and an opacity of 0.3 would change the result if this shape were combined like a
    // later one. As the first visible shape it is taken over whole, so the heights equal its
    // texture and the colour is the full (9, 8, 7).
    visible.mode = 1;
    ShapeSetOpacity(visible, 0.3f);
    visible.color = ColorRgb(9, 8, 7);
    one.LayerAddShape(visible);
    EXPECT_TRUE(LayerRender(one));
    const ReliefShape& rendered = one.shapes[0];
    EXPECT_EQ(0,
              std::memcmp(one.heightImage->pixels, rendered.texture->pixels, rendered.texture->pixelBytes));
    EXPECT_EQ(PixelOf(*one.colorImage, 0, 15), ColorRgb(9, 8, 7));
    ASSERT_TRUE(one.resultImage);
    EXPECT_EQ(one.resultImage->width, 16);

    // Heights are reused until a parameter changes.
    const uint8_t* texture = rendered.texture->pixels;
    EXPECT_TRUE(LayerRender(one));
    EXPECT_EQ(one.shapes[0].texture->pixels, texture);
}

TEST(GfxLightRender, FlatReliefShadesToTheLight) {
    LightLayer layer(64, 64);
    // The height and colour images are put in by hand, so LayerShade is tested on a known flat
    // surface without any shape being rendered first.
    layer.heightImage = GImageCreateSized(64, 64, ImageFormat::Bgra32Raw);
    layer.colorImage = GImageCreateSized(64, 64, ImageFormat::Bgra32);
    FillHeights(*layer.heightImage, 0.5f);
    GImageFill(*layer.colorImage, ColorWhite, ChannelMask::All);
    ASSERT_TRUE(LayerShade(layer));
    // Read at the centre, far from the transparent border, where the flat surface takes the plain
    // light: white comes out as 180 in each channel.
    EXPECT_EQ(PixelOf(*layer.resultImage, 32, 32), ColorRgba(180, 180, 180, 255));

    // A height equal to the threshold is transparent (before the softening of the outline).
    layer.compD = 0.5f;
    // Set to zero together with levelA so that the centre shows the bare result of the threshold
    // test, an alpha of 0.
    layer.compA = 0;
    layer.lighting.levelA = 0;
    ASSERT_TRUE(LayerShade(layer));
    EXPECT_EQ(PixelOf(*layer.resultImage, 32, 32).alpha, 0);

    // An ambient above 1 keeps channels at white instead of wrapping.
    layer.compD = 0.01f;
    layer.lighting.ambient = 3.0f;
    // With an ambient of 3 the blue of 50 comes out at 150, while 100 and 200 would reach 300 and
    // 600 and are held at 255.
    GImageFill(*layer.colorImage, ColorRgb(200, 100, 50), ChannelMask::All);
    ASSERT_TRUE(LayerShade(layer));
    EXPECT_EQ(PixelOf(*layer.resultImage, 32, 32), ColorRgba(255, 255, 150, 255));

    // The edges are transparent; scale 0.5 halves the picture.
    EXPECT_EQ(PixelOf(*layer.resultImage, 0, 20).alpha, 0);
    EXPECT_EQ(PixelOf(*layer.resultImage, 63, 20).alpha, 0);
    // The result image is made again in the new size, 64 * 0.5 = 32 on each side; the height and
    // colour images stay at 64.
    layer.scale = 0.5f;
    ASSERT_TRUE(LayerShade(layer));
    EXPECT_EQ(layer.resultImage->width, 32);
    EXPECT_EQ(layer.resultImage->height, 32);

    // A wrong height format changes nothing.
    layer.heightImage = GImageCreateSized(64, 64, ImageFormat::Bgra32);
    EXPECT_FALSE(LayerShade(layer));
}

TEST(GfxLightRender, TinyLayersStayInside) {
    // With sides this short each pixel lies on a border or right beside one, so reads of
    // neighbours have to be kept inside the image at each step.
    for (uint32_t side : {1u, 2u, 3u}) {
        LightLayer layer(side, side + 1);
        layer.LayerAddShape(ReliefShape());
        layer.lighting.shadeC = 2.0f;
        EXPECT_TRUE(LayerRender(layer)) << side;
        // 0.3 of one pixel is less than a whole one, so the scaled size must not be allowed to
        // spoil the render of the smallest layer.
        layer.scale = 0.3f;
        layer.compC = 1;
        EXPECT_TRUE(LayerRender(layer)) << side;
    }
}

TEST(GfxLightRender, LerpPairsShapesAndLimitsT) {
    LightLayer a(20, 20), b(20, 20);
    ReliefShape sa, sb;
    ShapeParamSet(sa, 1, 0.2f);
    ShapeParamSet(sb, 1, 0.6f);
    // Parameter 0 differs between the two shapes as well, but the result keeps the 2.0 of the
    // first layer instead of moving towards 6.0.
    ShapeParamSet(sa, 0, 2.0f); // not interpolated
    ShapeParamSet(sb, 0, 6.0f);
    sa.color = ColorRgb(255, 0, 0);
    sb.color = ColorRgb(255, 0, 0);
    sa.opacity = 0.0f;
    sb.opacity = 1.0f;
    a.LayerAddShape(sa);
    // The second shape has no partner in b, so it comes through with the values of a; the check on
    // shapes[1] expects 0.2.
    a.LayerAddShape(sa);
    b.LayerAddShape(sb); // fewer shapes in b: only the first is paired
    LightingSetAzimuth(b.lighting, 45);

    // Halfway from 0.2 to 0.6 is 0.4, and the opacity goes from 0 to 0.5. The lighting is mixed
    // too, so the azimuth is the mean of both.
    const LightLayer mid = LayerLerp(0.5f, a, b);
    EXPECT_FLOAT_EQ(mid.shapes[0].values[1], 0.4f);
    EXPECT_EQ(mid.shapes[0].values[0], 2.0f);
    EXPECT_FLOAT_EQ(mid.shapes[0].opacity, 0.5f);
    EXPECT_EQ(mid.shapes[1].values[1], 0.2f);
    EXPECT_FLOAT_EQ(mid.lighting.azimuth, 0.5f * (a.lighting.azimuth + b.lighting.azimuth));

    // A t of 1.5 is limited to 1. Without that the parameter would run past its end, to 0.2 + 1.5
    // * 0.4 = 0.8.
    const LightLayer over = LayerLerp(1.5f, a, b);
    const LightLayer end = LayerLerp(1.0f, a, b);
    EXPECT_EQ(over.shapes[0].values[1], end.shapes[0].values[1]);
    // Compared exactly, not nearly: at t = 1 the value of b has to come out unchanged, and at t =
    // 0 that of a.
    EXPECT_EQ(end.shapes[0].values[1], 0.6f);
    EXPECT_EQ(LayerLerp(0.0f, a, b).shapes[0].values[1], 0.2f);
}

TEST(GfxLightRender, RenderingACopyKeepsTheOriginalsHeights) {
    LightLayer a(24, 24);
    a.LayerAddShape(ReliefShape());
    ASSERT_TRUE(LayerRender(a));
    // The bytes themselves are saved, because comparing addresses would miss a render of the copy
    // that wrote into a block shared with the original.
    std::vector<uint8_t> before(a.shapes[0].texture->pixels,
                                a.shapes[0].texture->pixels + a.shapes[0].texture->pixelBytes);
    LightLayer b(a);
    // The changed parameter forces the copy to compute new heights; without it the present texture
    // would be reused and nothing could be overwritten.
    ShapeParamSet(b.shapes[0], 1, 0.9f);
    ASSERT_TRUE(LayerRender(b));
    EXPECT_EQ(0, std::memcmp(before.data(), a.shapes[0].texture->pixels, before.size()));
}

TEST(GfxLightRender, FloatRectUnionCases) {
    struct Case {
        FloatRect a, b, out;
        bool answer;
    } cases[] = {{{0, 0, 0, 0}, {0, 5, 0, 9}, {0, 0, 0, 0}, false},
                 {{0, 0, 0, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}, true},
                 {{0, 0, 10, 10}, {5, -5, 20, 8}, {0, -5, 20, 10}, true}};
    for (const Case& c : cases) {
        // Starts with nines so that the first case shows the output being cleared even when the
        // answer is false. An empty rectangle does not count: in the second case the union starts
        // at (1, 2) and is not pulled to the origin.
        FloatRect out{9, 9, 9, 9};
        EXPECT_EQ(FloatRectUnion(out, c.a, c.b), c.answer);
        EXPECT_EQ(out.left, c.out.left);
        EXPECT_EQ(out.top, c.out.top);
        EXPECT_EQ(out.right, c.out.right);
        EXPECT_EQ(out.bottom, c.out.bottom);
    }
}

TEST(GfxRescale, BoxDuplicatesAndSizes) {
    RefPtr<GImage> in = GImageCreateSized(10, 3, ImageFormat::Bgra32);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 10; ++x)
            std::memcpy(in->Row(y) + 4 * x, std::vector<uint8_t>{uint8_t(x * 20), uint8_t(y), 7, 255}.data(),
                        4);
    ImageRescaleFilter filter(2.0f, 1.0f, RescaleFilterType::Box);
    RefPtr<GImage> out;
    // The input has to be set before the output is asked for, since the new image gets its size
    // from it: 10 * 2.0 = 20 wide. The pointer passed in is empty and is filled by the call.
    filter.input1 = in;
    ImageFilterSetOutput(filter, out);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width, 20);
    EXPECT_TRUE(ImageFilterRun(filter));
    // Doubling with the box filter repeats each column, so outputs 6 and 7 both show column 3.
    for (int32_t x = 0; x < 20; ++x)
        EXPECT_EQ(PixelOf(*out, x, 1), PixelOf(*in, x / 2, 1)) << x;

    // Type 9 lies past the filters 0 to 7 and falls back to Mitchell, whose value at the centre is
    // 16 / 18. Half of 51 rows is 25.5, which becomes 26.
    ImageRescaleFilter half(0.5f, 0.5f, 9);
    RefPtr<GImage> made = half.CreateOutput(100, 51, ImageFormat::Bgra32);
    EXPECT_EQ(made->width, 50);
    EXPECT_EQ(made->height, 26);
    EXPECT_EQ(RescaleFilterValue(9, 0.0f), RescaleFilterValue(RescaleFilterType::Mitchell, 0.0f));
    EXPECT_NEAR(RescaleFilterValue(9, 0.0f), 16.0f / 18.0f, 1e-6);
}

TEST(GfxRescale, EdgesMirrorAndOvershootIsLimited) {
    // Same size with the B-spline: column -1 reads column 1, -2 reads 2.
    RefPtr<GImage> in = GImageCreateSized(5, 1, ImageFormat::Grey8);
    const uint8_t row[5] = {0, 100, 200, 50, 10};
    std::memcpy(in->Row(0), row, 5);
    RefPtr<GImage> out = GImageCreateSized(5, 1, ImageFormat::Grey8);
    ASSERT_TRUE(RescaleImage(*in, *out, RescaleFilterType::BSpline));
    // The cubic B-spline weighs 2/3 at the centre and 1/6 at distance 1. The first output reads
    // column 1 from both sides, 2 * 100 / 6 = 33.3, and gives 33; the last is 6.67 + 8.33 + 1.67 =
    // 16.67 and gives 16.
    const float w0 = RescaleFilterValue(3, 0), w1 = RescaleFilterValue(3, 1);
    const float first = w0 * 0 + 2 * w1 * 100; // weights at distance 2 are 0
    EXPECT_EQ(out->Row(0)[0], uint8_t(int(first)));
    const float last = w0 * 10 + w1 * 50 + w1 * 10; // column 5 reads column 4
    EXPECT_EQ(out->Row(0)[4], uint8_t(int(last)));

    // A hard step under Lanczos rings past 0 and 255: limited.
    RefPtr<GImage> step = GImageCreateSized(8, 1, ImageFormat::Grey8);
    std::memset(step->Row(0), 0, 4);
    std::memset(step->Row(0) + 4, 255, 4);
    RefPtr<GImage> big = GImageCreateSized(24, 1, ImageFormat::Grey8);
    ASSERT_TRUE(RescaleImage(*step, *big, RescaleFilterType::Lanczos3));
    // Ringing beside the step would wrap around without the limits.
    int top = 0, bottom = 255;
    // Output x lies at source position x / 3, so x = 9 falls on the last black pixel and x = 15 on
    // the second white one. The columns between them hold the transition and are not bounded.
    for (int32_t x = 0; x < 24; ++x) {
        const int v = big->Row(0)[x];
        if (x >= 15) {
            EXPECT_GE(v, 200) << x;
        }
        if (x <= 9) {
            EXPECT_LE(v, 50) << x;
        }
        top = std::max(top, v);
        bottom = std::min(bottom, v);
    }
    EXPECT_EQ(top, 255);
    EXPECT_EQ(bottom, 0);

    // A line narrower than the filter under a strong reduction stays inside the source.
    RefPtr<GImage> narrow = GImageCreateSized(2, 2, ImageFormat::Bgra32);
    // Halving stretches the Lanczos support of 3 to 6 pixels, so a line of two is asked for
    // indices from -6 to 6, far past what one reflection can bring back.
    RefPtr<GImage> dot = GImageCreateSized(1, 1, ImageFormat::Bgra32);
    EXPECT_TRUE(RescaleImage(*narrow, *dot, RescaleFilterType::Lanczos3));
}

TEST(GfxImageLayer, BoundsPositionAndRecords) {
    ImageLayer layer;
    EXPECT_EQ(ImageLayerUnion(layer).right, 0.0f);
    RefPtr<GImage> a = GImageCreateSized(10, 10, ImageFormat::Bgra32);
    GImageFill(*a, ColorRgb(1, 2, 3), ChannelMask::All);
    ImageLayerItem first(a);
    ImageLayerItem second(GImageCreateSized(4, 4, ImageFormat::Bgra32));
    // The rectangle need not match the image: this one covers 15 × 3 around an image of 4 × 4, and
    // the union goes by the rectangle.
    second.rect = IntRect{5, 5, 20, 8};
    ImageLayerItem none;
    layer.AddItem(first);
    layer.AddItem(none); // empty rectangle: no change
    layer.AddItem(second);
    const FloatRect u = ImageLayerUnion(layer);
    EXPECT_EQ(u.left, 0.0f);
    EXPECT_EQ(u.top, 0.0f);
    EXPECT_EQ(u.right, 20.0f);
    EXPECT_EQ(u.bottom, 10.0f);

    // Moving the layer moves the image itself. The item holds a reference to the same object, so
    // the new origin can be read through a.
    layer.SetPosition(FloatPoint{12, 7});
    EXPECT_EQ(a->Origin().x, 12.0f);
    EXPECT_EQ(a->Origin().y, 7.0f);

    std::vector<uint8_t> buffer(1 << 16);
    MemoryStream out(buffer.data(), uint32_t(buffer.size()), ByteOrder::Little);
    out.Open();
    ImageLayerWrite(out, layer);
    // The bytes written up to here become the length of the reading stream, so a read past the
    // record meets its end and not the zeros left in the buffer.
    const uint32_t size = out.GetPosition();
    MemoryStream in(buffer.data(), size, ByteOrder::Little);
    in.Open();
    ImageLayer back;
    ImageLayerRead(in, back);
    // The item without an image is counted and written as well, so the order of the three is kept
    // and the second one reads back empty.
    ASSERT_EQ(back.itemCount, 3u);
    auto item = back.items.begin();
    EXPECT_EQ(item->rect, IntRect(0, 0, 10, 10));
    ASSERT_TRUE(item->image);
    EXPECT_EQ(0, std::memcmp(item->image->pixels, a->pixels, a->pixelBytes));
    ++item;
    EXPECT_FALSE(item->image);
    ++item;
    EXPECT_EQ(item->rect, IntRect(5, 5, 20, 8));

    // Cut short or with a count past the bytes held: raises, never reads beyond.
    for (uint32_t cut : {size / 3, size - 1}) {
        MemoryStream part(buffer.data(), cut, ByteOrder::Little);
        part.Open();
        ImageLayer damaged;
        EXPECT_ANY_THROW(ImageLayerRead(part, damaged)) << cut;
    }
}
