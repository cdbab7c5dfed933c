/*
 * Thin helpers over the image registry, plus pixel readers that copy part of one row or column
 * into a caller's buffer. The four public readers differ only in the direction, pixel size and
 * mask they hand to Read, which does the checking, clipping and copying. They return only success,
 * so a run cut short at the edge looks the same as a full one.
 */
#include "graphics/panel_images.h"

#include "graphics/image_registry.h"
#include "graphics/pixel_transfer.h"

#include <algorithm>
#include <cstring>

namespace mizar::graphics {

bool GImageFindCached(const char* name, RefPtr<GImage>& out) {
    GImage* found = nullptr;
    // On a miss, out keeps whatever it held before.
    if (!GImageCacheFind(name, found) || !found) return false;
    out = RefPtr<GImage>(found);
    return true;
}

bool GImageTileRect(const GImage& image, int32_t column, int32_t row, IntRect& out) {
    // Negative indexes clear out here; the upper bounds are left to GImageGetTileRect.
    if (column < 0 || row < 0) {
        out = IntRect{};
        return false;
    }
    return GImageGetTileRect(image, column, row, out);
}

RefPtr<GImage> GImageHueShifted(const RefPtr<GImage>& image, int32_t degrees, const char* suffix) {
    // Without a suffix the caller gets the same image back, not a variant.
    if (!image || !suffix) return image;
    // Saturation change 0 and lightness offset 0 leave both as they are.
    return GImageCreateVariant(image, degrees, 0, 0, suffix);
}

namespace {

// count pixels from the clamped start along a row or a column, cut at the image's edge.
bool Read(const GImage& im, int32_t x, int32_t y, uint8_t* buffer, int32_t count, bool alongRow, int32_t bytes,
          uint32_t mask) {
    if (!im.pixels || !buffer || im.bytesPerPixel != bytes || im.width <= 0 || im.height <= 0) return false;
    // Only the coordinate along the run is clamped; the one across it must lie inside the image.
    if (alongRow ? (y < 0 || y >= im.height) : (x < 0 || x >= im.width)) return false;
    int32_t offset = 0, take = bytes;
    if (bytes == 4 && mask != ChannelMask::All) {
        switch (mask) {
        case ChannelMask::Blue: offset = 0; break;
        case ChannelMask::Green: offset = 1; break;
        case ChannelMask::Red: offset = 2; break;
        case ChannelMask::Alpha: offset = 3; break;
        // A mask must name exactly one channel or all of them; other combinations are refused.
        default: return false;
        }
        // A single channel is packed one byte per pixel, so the buffer needs count bytes rather
        // than count * 4.
        take = 1;
    }
    const int32_t size = alongRow ? im.width : im.height;
    // The checks above make size at least 1, which keeps the clamp's range valid.
    const int32_t start = std::clamp(alongRow ? x : y, 0, size - 1);
    // The 64-bit sum cannot overflow on a huge count. With width 10, x = 8 and count 5 give end
    // 10, so two pixels are written and the rest of the buffer is untouched; x = -3 and count 4
    // read pixels 0 to 3.
    const int32_t end = int32_t(std::min<int64_t>(int64_t(start) + std::max(count, 0), size));
    // A zero or negative count succeeds without writing.
    if (end <= start) return true;
    const uint8_t* p = alongRow ? GImagePixelAddress(im, start, y) : GImagePixelAddress(im, x, start);
    const size_t step = alongRow ? size_t(bytes) : size_t(im.rowBytes);
    const size_t n = size_t(end - start);
    // Whole pixels along a row are contiguous, so one copy does; columns and single channels must
    // step.
    if (alongRow && take == bytes) {
        std::memcpy(buffer, p, n * size_t(bytes));
        return true;
    }
    p += offset;
    if (take == 4) {
        for (size_t i = 0; i < n; ++i, p += step)
            std::memcpy(buffer + i * 4, p, 4);
    } else {
        for (size_t i = 0; i < n; ++i, p += step)
            buffer[i] = *p;
    }
    return true;
}

} // namespace

bool GImageReadRow8(const GImage& image, int32_t x, int32_t y, uint8_t* buffer, int32_t count) {
    // The mask has no effect on one-byte pixels.
    return Read(image, x, y, buffer, count, true, 1, ChannelMask::All);
}

bool GImageReadColumn8(const GImage& image, int32_t x, int32_t y, uint8_t* buffer, int32_t count) {
    return Read(image, x, y, buffer, count, false, 1, ChannelMask::All);
}

bool GImageReadRow(const GImage& image, int32_t x, int32_t y, uint8_t* buffer, int32_t count, uint32_t mask) {
    return Read(image, x, y, buffer, count, true, 4, mask);
}

bool GImageReadColumn(const GImage& image, int32_t x, int32_t y, uint8_t* buffer, int32_t count,
                      uint32_t mask) {
    return Read(image, x, y, buffer, count, false, 4, mask);
}

} // namespace mizar::graphics
