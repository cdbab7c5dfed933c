/*
 * Backs the two Dib formats with a GDI section whose memory belongs to the bitmap, and leaves
 * other formats to the base image's block; a non-null bitmap tells release which of the two it
 * has.
 */
#include "graphics/dib_image.h"

#include "graphics/system_font.h"
#include "platform/gui/gdi.h"

#include <cstring>
#include <memory>

namespace mizar::graphics {

DibImage::~DibImage() {
    // The section must go through this class's release, before the image part frees anything.
    GImageReset(*this);
}

bool DibImage::AllocatePixels() {
    if (format != ImageFormat::DibBgra32 && format != ImageFormat::DibGrey8) {
        AllocateBlock();
        return true;
    }
    ReleasePixels();
    auto info = std::make_unique<gui::BitmapInfo>();
    info->header.biWidth = width;
    // A negative height makes the section top-down, so row 0 comes first in memory.
    info->header.biHeight = -height;
    info->header.biBitCount = format == ImageFormat::DibGrey8 ? 8 : 32;
    info->header.biSizeImage = pixelBytes;
    // Eight-bit pixels are palette indexes; this ramp makes index 128 show as grey 128.
    if (format == ImageFormat::DibGrey8)
        for (int i = 0; i < 256; ++i)
            info->colors[i] = gui::RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    void* bits = nullptr;
    bitmap = gui::CreateDIBSection(TempWindowGet().dc, info.get(), gui::DIB_RGB_COLORS, &bits);
    info.reset();
    gui::GdiFlush();
    pixels = static_cast<uint8_t*>(bits);
    if (pixels) std::memset(pixels, 0, pixelBytes);
    ownedPixels = pixels;
    ownedBytes = 0; // owned by the bitmap, not by the engine allocator
    return bitmap != nullptr && pixels != nullptr;
}

void DibImage::ReleasePixels() {
    if (!bitmap) {
        GImage::ReleasePixels();
        return;
    }
    // Deleting the bitmap frees the section's memory, so both pixel pointers must be cleared with
    // it.
    gui::DeleteBitmap(bitmap);
    bitmap = nullptr;
    pixels = ownedPixels = nullptr;
    ownedBytes = 0;
}

} // namespace mizar::graphics
