#pragma once
// Drawing one engine image into another for the panel toolkit's image ports: clips against both
// images (and a RectRegion when given), then runs a row kernel chosen by the two pixel formats,
// or a nearest-pixel scaling kernel when stretching. Every pixel goes through the source's own
// paint transfer. A one-byte image serves as an alpha mask, as a separate mask or, for a source
// of draw mode 2, as the alpha of the source's ink colour.
#include "graphics/image.h"
#include "graphics/pixel_transfer.h"
#include "widgets/core/rect_region.h"

namespace mizar::widgets {

using graphics::GImage;

// What the kernels read for one clipped rectangle.
struct BlitJob {
    GImage* destination = nullptr;
    GImage* source = nullptr;
    GImage* mask = nullptr;
    graphics::PixelTransfer transfer;    // a copy of the source's paint transfer
    uint8_t* destinationPixel = nullptr; // null when outside its image
    const uint8_t* sourcePixel = nullptr;
    const uint8_t* maskPixel = nullptr;
    int32_t destinationStride = 0;
    int32_t sourceStride = 0;
    int32_t maskStride = 0;
    IntRect sourceRect;
    IntRect destinationRect;
    graphics::Color ink;
};

class ImageBlitter {
public:
    virtual ~ImageBlitter() = default;
    // Composes the source rectangle (sx, sy, width, height) at (dx, dy) of the destination.
    virtual void BitmapBlitClipped(GImage* destination, GImage* source, GImage* mask,
                                   const RectRegion* region, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                                   int32_t width, int32_t height) {
        (void)destination, (void)source, (void)mask, (void)region, (void)dx, (void)dy, (void)sx, (void)sy,
            (void)width, (void)height;
    }
};

class DefaultImageBlitter : public ImageBlitter {
public:
    // A source rectangle starting left of or above the source draws nothing.
    void BitmapBlitClipped(GImage* destination, GImage* source, GImage* mask, const RectRegion* region,
                           int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t width,
                           int32_t height) override;
    // Composes the source rectangle into the destination rectangle, scaled to it when a four-byte
    // source without mask differs in size; the source rectangle is clamped to the source, the
    // destination rectangle cut by the destination's clip rectangle (the cut parts of a scaled
    // copy stay cut, the rest keeps its place). `unused` is accepted and not read.
    virtual void ImageStretchBlit(GImage* destination, GImage* source, GImage* mask, const void* unused,
                                  int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx, int32_t sy,
                                  int32_t sw, int32_t sh);
};

// The two rectangles of a blit after clipping to the destination bounds and the source image;
// false when nothing is left. Exposed for the tests.
bool BlitClipRects(const IntRect& destinationBounds, const IntRect& sourceBounds, int32_t dx, int32_t dy,
                   int32_t sx, int32_t sy, int32_t width, int32_t height, IntRect& sourceRect,
                   IntRect& destinationRect);

} // namespace mizar::widgets
