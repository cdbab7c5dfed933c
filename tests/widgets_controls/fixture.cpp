#include "fixture.h"

#include "graphics/engine.h"

#include "testsupport/testsupport.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace mizar::widgets::test {

using namespace graphics;

void StartEngineWithFixtures() {
    static bool started = [] {
        EngineSettings s;
        EngineSettings::SetText(s.libraryFolder, MIZAR_CONTROLS_GRAPHIC_DIR);
        static mizar::test::TempDir cache;
        EngineSettings::SetText(s.cacheBase, (cache.path() + "Cache").c_str());
        return GfxEngineStart(s);
    }();
    ASSERT_TRUE(started);
}

Color PixelOf(const GImage& image, int32_t x, int32_t y) {
    Color c;
    const uint8_t* p = GImagePixelAddress(image, x, y);
    if (p) std::memcpy(&c, p, 4);
    return c;
}

RefPtr<GImage> Canvas(int32_t width, int32_t height, Color fill) {
    RefPtr<GImage> im = GImageCreateSized(width, height, ImageFormat::Bgra32);
    GImageFill(*im, fill, ChannelMask::All);
    return im;
}

void MaybeWritePng(const GImage& image, const std::string& name) {
    const char* folder = std::getenv("MIZAR_WRITE_PNG");
    if (!folder || image.bytesPerPixel != 4) return;
    QImage q(image.pixels, image.width, image.height, image.rowBytes, QImage::Format_ARGB32);
    q.save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

} // namespace mizar::widgets::test
