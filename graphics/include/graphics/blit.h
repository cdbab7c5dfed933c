#pragma once
// Drawing one image into another. Every image owns a blitter; the source's blitter clips, then
// hands each row to the span kernels, composing by the source's paint transfer.
#include "graphics/image.h"

namespace mizar::graphics {

class ImageBlitter : public RefCounted {
public:
    // Draws the source rectangle with its top-left corner at (x, y) of the destination.
    virtual void DrawRect(GImage* destination, GImage* source, int32_t x, int32_t y, int32_t sourceLeft,
                          int32_t sourceTop, int32_t sourceWidth, int32_t sourceHeight) {
        (void)destination, (void)source, (void)x, (void)y, (void)sourceLeft, (void)sourceTop,
            (void)sourceWidth, (void)sourceHeight;
    }
    virtual void DrawAt(GImage* destination, GImage* source, int32_t x, int32_t y,
                        const IntRect& sourceRect) {
        (void)destination, (void)source, (void)x, (void)y, (void)sourceRect;
    }
    virtual void DrawAll(GImage* destination, GImage* source) = 0;
};

class DefaultImageBlitter : public ImageBlitter {
public:
    void DrawRect(GImage* destination, GImage* source, int32_t x, int32_t y, int32_t sourceLeft,
                  int32_t sourceTop, int32_t sourceWidth, int32_t sourceHeight) override;
    void DrawAt(GImage* destination, GImage* source, int32_t x, int32_t y,
                const IntRect& sourceRect) override;
    // Composes the source over the destination's clip area, both in the same pixel coordinates.
    void DrawAll(GImage* destination, GImage* source) override;
};

// Nearest-pixel scaling of the whole source onto a target rectangle of the destination.
class ScaledImageBlitter : public ImageBlitter {
public:
    explicit ScaledImageBlitter(const IntRect& target) : target(target) {}
    void DrawAll(GImage* destination, GImage* source) override;
    IntRect target;
};

// Composes the source into the destination at the source's origin (the selected tile of a tiled
// source); consumes the destination reference.
void GImageDrawImage(GImage& source, RefPtr<GImage> destination);
void GImageDrawRect(GImage& source, RefPtr<GImage> destination, int32_t x, int32_t y, int32_t sourceLeft,
                    int32_t sourceTop, int32_t sourceWidth, int32_t sourceHeight);
// Draws the whole source scaled into the target rectangle of the destination.
void GImageDrawScaled(GImage& source, RefPtr<GImage> destination, const IntRect& target);

} // namespace mizar::graphics
