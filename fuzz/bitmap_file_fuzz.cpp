// Bitmap resources are bitmap files: whatever their bytes, the decoder either refuses them or
// gives an image whose pixels are all there, and a decoded image writes back as a bitmap file.
#include <cstdint>
#include <cstdlib>

#include "app/platform/bitmap_file.h"
#include "app/platform/resource_bitmaps.h"

using namespace mizar::app;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22)) return 0;
    GdiImage image;
    if (!DecodeBitmapFile(data, size, image)) return 0;
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != size_t(image.width) * size_t(image.height))
        std::abort();
    MonoBitmap mono(image.width, image.height);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            mono.set_ink(x, y, image.at(x, y) == 0);
    GdiImage again;
    const std::vector<uint8_t> file = EncodeBitmapFile(mono);
    if (!file.empty() && !DecodeBitmapFile(file.data(), file.size(), again)) std::abort();
    return 0;
}
