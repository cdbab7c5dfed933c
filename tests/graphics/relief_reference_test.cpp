// Rendered reliefs compared with reference pictures: a lit knob strip drawn from the cache's
// image layers through a drawing port, and a row of shape kinds rendered straight from layers.
#include "graphics/blit.h"
#include "graphics/draw_port.h"
#include "graphics/image_cache.h"
#include "graphics/lighting.h"
#include "png_output.h"
#include "testsupport/checkout_paths.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using namespace mizar::graphics;

namespace {

// Pitch of the sheet's grid: a picture 64 pixels wide with a margin of 4 on both sides, 4 + 64 + 4
// = 72. The 64s in KnobStrip and MakeLayer and the offsets of 4 in DrawReliefSheet depend on it.
constexpr int32_t kCell = 72;

using Params = std::initializer_list<std::pair<int, float>>;

// Pairs are parameter index and value, applied in the order listed. An index left out keeps what
// the ReliefShape constructor gave it, so a changed default there shows up in the reference
// picture.
ReliefShape MakeShape(const char* name, Params params, Color colour) {
    ReliefShape shape(name);
    for (auto [i, v] : params)
        ShapeParamSet(shape, i, v);
    ShapeSetColor(shape, colour);
    return shape;
}

// The defaults go in first and the chosen values over them. Elevation stays at 45 for both rows of
// the sheet, so the two lights differ just in azimuth, intensity and scale.
LightingParams Light(float azimuth, float intensity, float scale) {
    LightingParams light;
    LightingInitDefault(light);
    LightingSetAzimuth(light, azimuth);
    LightingSetElevation(light, 45.0f);
    LightingSetIntensity(light, intensity);
    LightingSetLightScale(light, scale);
    return light;
}

// Builds a two-shape style in memory and returns it as serialised bytes, the form in which the
// image cache takes its request.
std::vector<uint8_t> KnobStrip() {
    LightingStyle style{64.0f, 64.0f};
    const ReliefShape cap = MakeShape(
        "cap", {{0, 0}, {1, 0.3f}, {2, 0.28f}, {3, 0.28f}, {4, 0.16f}, {5, 0.16f}, {19, 0.4f}, {21, 0.2f}},
        ColorRgb(70, 90, 130));
    const ReliefShape pointer =
        MakeShape("pointer", {{0, 0}, {1, 0.12f}, {2, 0.035f}, {4, 0.03f}, {6, 0.5f}, {7, 0.27f}},
                  ColorRgb(240, 200, 40));
    LightingForEachLayer(style, cap);
    LightingForEachLayer(style, pointer);
    for (int layer = 0; layer < 2; ++layer) {
        // The LightingCurrentLayer calls below take no layer number. They work on the layer
        // selected here, so this assignment has to come first in each pass.
        style.currentLayer = uint32_t(layer);
        LightingCurrentLayerGet3(style, 1);
        // The pointer turns about the picture's centre from one layer to the other.
        LightingCurrentLayerCall(style, 10, layer == 0 ? -135.0f : 135.0f);
        LightingCurrentLayerGet2(style, Light(137.0f, 86.0f, 1.76f));
    }
    GrowingStream out;
    out.Open();
    StyleWrite(out, style);
    return out.Bytes();
}

// Shapes are appended in list order, and that order gives their index in layer.shapes, which the
// star below relies on.
LightLayer MakeLayer(std::initializer_list<ReliefShape> shapes, const LightingParams& light) {
    LightLayer layer(64, 64);
    for (const ReliefShape& s : shapes)
        layer.LayerAddShape(s);
    LayerSetLighting(layer, light);
    return layer;
}

// The sheet is 6 * 72 = 432 by 2 * 72 = 144 pixels, with the cached frames above and the directly
// rendered layers below. The test compares the whole of it, background included.
RefPtr<GImage> DrawReliefSheet() {
    RefPtr<GImage> sheet = GImageCreateSized(6 * kCell, 2 * kCell, ImageFormat::Bgra32);
    GImageFill(*sheet, ColorRgb(196, 198, 204), ChannelMask::All);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(sheet);

    // Row 0: six frames of the knob strip, fetched from the cache and drawn as image layers.
    ImageCacheClear();
    // Kept in a named variable because the memory stream works on these bytes in place, so they
    // must outlive the request.
    const std::vector<uint8_t> record = KnobStrip();
    MemoryStream request(record.data(), uint32_t(record.size()), ByteOrder::Little);
    request.Open();
    std::vector<CacheKey> keys;
    ImageCacheRenderStrip(request, 6, keys, nullptr);
    for (size_t i = 0; i < keys.size(); ++i) {
        ImageLayer frame;
        // A frame the cache cannot supply leaves its cell in the background colour. Nothing fails
        // here; the gap shows up later as differing channels.
        if (!ImageCacheGet(keys[i], frame)) continue;
        // Frame 5 starts at 5 * 72 + 4 = 364 and ends before 428, inside the 432 pixels of the
        // sheet.
        port->SetPortOrigin(FloatPoint{float(int32_t(i) * kCell + 4), 4.0f});
        frame.Draw(port.get());
    }
    port->SetPortOrigin(FloatPoint{0, 0});
    ImageCacheClear();

    // Row 1: shape kinds rendered straight from their layers.
    const LightingParams light = Light(135.0f, 60.0f, 1.3f);
    std::vector<LightLayer> layers;
    layers.push_back(MakeLayer(
        {MakeShape("plate", {{4, 0.3f}, {5, 0.3f}, {2, 0.4f}, {3, 0.3f}, {17, 1}}, ColorRgb(150, 160, 175))},
        light));
    layers.push_back(MakeLayer(
        {MakeShape("dome", {{0, 0}, {2, 0.25f}, {4, 0.2f}, {19, 0.6f}}, ColorRgb(180, 60, 50))}, light));
    layers.push_back(MakeLayer(
        {MakeShape("ring", {{0, 0}, {2, 0.1f}, {4, 0.3f}, {21, 0.6f}, {22, 3}}, ColorRgb(200, 180, 120))},
        light));
    layers.push_back(MakeLayer(
        {MakeShape("hexagon", {{0, 6}, {9, 30}, {2, 0.3f}, {4, 0.12f}}, ColorRgb(60, 140, 90))}, light));
    layers.push_back(MakeLayer({MakeShape("rough", {{2, 0.4f}, {3, 0.4f}, {45, 0.5f}, {46, 0.2f}, {48, 0.4f}},
                                          ColorRgb(120, 120, 140))},
                               light));
    LightLayer star =
        MakeLayer({MakeShape("star", {{0, 5}, {2, 0.1f}, {4, 0.3f}, {14, 2.0f}, {15, 0.1f}, {16, 0.1f}},
                             ColorRgb(90, 80, 200)),
                   MakeShape("dimple", {{0, 0}, {1, 0.2f}, {2, 0.05f}, {4, 0.08f}}, ColorRgb(250, 250, 250))},
                  light);
    // Index 1 is the dimple, the second shape in the list above. Putting another shape before it
    // would send this mode to the wrong one.
    star.shapes[1].mode = 1;
    star.scale = 0.75f;
    star.compC = 1;
    star.compB = 5;
    star.lighting.shadeC = 4.0f;
    layers.push_back(star);
    for (size_t i = 0; i < layers.size(); ++i) {
        LightLayer& layer = layers[i];
        if (!LayerRender(layer) || !layer.resultImage) continue;
        layer.resultImage->SetPaintTransferMode(TransferMode::Over);
        // The second row starts at y = 72 + 4 = 76; the hexagon, at index 3, lands at x = 3 * 72 +
        // 4 = 220.
        layer.resultImage->MoveTo(float(int32_t(i) * kCell + 4), float(kCell + 4));
        GImageDrawImage(*layer.resultImage, sheet);
    }
    return sheet;
}

} // namespace

TEST(GfxReliefPicture, KnobStripAndShapesMatchTheirReference) {
    RefPtr<GImage> sheet = DrawReliefSheet();
    // Written before the reference is loaded, so the failure messages below can name a picture
    // that already exists, even when the reference is missing.
    const std::string written = test::WriteTestPng(*sheet, "relief_sheet");
    // The file name is joined straight on to the macro, so the directory must end with a
    // separator.
    QImage reference(QString(MIZAR_TEST_REFERENCE_DIR) + "relief_sheet.png");
    ASSERT_FALSE(reference.isNull()) << "reference missing; compare " << written;
    // Format_ARGB32 keeps a pixel as one 32-bit word, which on a little-endian machine lies in
    // memory as blue, green, red, alpha. That is the sheet's Bgra32 order, so the rows can be
    // compared byte by byte.
    reference = reference.convertToFormat(QImage::Format_ARGB32);
    // The sizes must agree before the loops run, since both pictures are walked with the sheet's
    // width and height.
    ASSERT_EQ(reference.width(), sheet->width);
    ASSERT_EQ(reference.height(), sheet->height);
    // The shading and noise run in floats: allow their last bits a step or two per channel.
    int differing = 0;
    for (int32_t y = 0; y < sheet->height; ++y) {
        const uint8_t* a = reference.constScanLine(y);
        const uint8_t* b = sheet->Row(y);
        // Alpha is compared like the colours: 4 * 432 = 1728 bytes a row. A difference of 2 passes
        // and 3 is counted.
        for (int32_t i = 0; i < 4 * sheet->width; ++i)
            differing += std::abs(int(a[i]) - int(b[i])) > 2;
    }
    EXPECT_EQ(differing, 0) << "channels differ from the reference; see " << written;
}
