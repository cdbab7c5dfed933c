/*
 * Compares a drawn picture pixel by pixel with a stored PNG, and builds a serialized lighting
 * style in memory. The two functions share no state. The comparison works on Qt images, and an
 * environment variable makes it write the PNG and return without comparing. The style is filled
 * one layer at a time before it is written.
 */
#include "graph_fixture.h"
#include "testsupport/checkout_paths.h"

#include "graphics/image_cache.h"
#include "graphics/lighting.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>

namespace mizar::widgets::test {

using namespace graphics;

void ExpectMatchesReference(const GImage& image, const std::string& name) {
    ASSERT_EQ(image.bytesPerPixel, 4);
    // The inner QImage only wraps the caller's pixels; converting to RGB32 drops alpha, so a
    // difference in alpha alone is not reported.
    const QImage drawn = QImage(image.pixels, image.width, image.height, image.rowBytes, QImage::Format_ARGB32)
                             .convertToFormat(QImage::Format_RGB32);
    const QString path = QString(MIZAR_GRAPHS_REFERENCE_DIR) + QString::fromStdString(name) + ".png";
    if (std::getenv("MIZAR_WRITE_REFERENCE")) {
        ASSERT_TRUE(drawn.save(path));
        return;
    }
    const QImage reference = QImage(path).convertToFormat(QImage::Format_RGB32);
    // A missing or unreadable PNG loads as a null image, which must stop here before sizes and
    // pixels are compared.
    ASSERT_FALSE(reference.isNull()) << name;
    ASSERT_EQ(reference.size(), drawn.size()) << name;
    // Counts every differing pixel, though only the first five are listed.
    int differences = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixel(x, y) != reference.pixel(x, y) && differences++ < 5)
                ADD_FAILURE() << name << " differs at " << x << ", " << y << std::hex << ": "
                              << drawn.pixel(x, y) << " instead of " << reference.pixel(x, y);
    EXPECT_EQ(differences, 0) << name;
}

std::vector<uint8_t> TwoLightStyle(uint32_t side) {
    LightingStyle style{float(side), float(side)};
    ReliefShape shape("dome");
    LightingForEachLayer(style, shape);
    for (int layer = 0; layer < 2; ++layer) {
        style.currentLayer = uint32_t(layer);
        LightingCurrentLayerGet3(style, 0);
        for (auto [i, v] : {std::pair{0, 3.0f}, {1, 0.25f}, {2, 0.32f}, {3, 0.38f}, {9, 151.0f}, {12, 2.0f}})
            LightingCurrentLayerCall(style, i, v);
        LightingParams light;
        LightingInitDefault(light);
        // The two layers are lit from opposite sides, 180 degrees apart.
        LightingSetAzimuth(light, layer == 0 ? 135.0f : 315.0f);
        LightingSetElevation(light, 45.0f);
        LightingSetIntensity(light, 86.0f);
        LightingCurrentLayerGet2(style, light);
        LightingCurrentLayerSet(style, layer == 0 ? ColorRgb(90, 110, 160) : ColorRgb(200, 120, 60));
    }
    GrowingStream out;
    out.Open();
    StyleWrite(out, style);
    return out.Bytes();
}

} // namespace mizar::widgets::test
