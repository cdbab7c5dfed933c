#pragma once
// A drawing surface. It carries the attributes of whatever is drawn into it; this base holds
// what graphic objects call while they draw, and the concrete ports fill it in.
#include "graphics/attributes.h"
#include "graphics/refcount.h"

namespace mizar::graphics {

class GImage;

class DrawPort : public AttributeSet, public RefCounted {
public:
    // One pixel of paint colour combined through the port's paint transfer.
    virtual void PlotPaintPixel(int32_t x, int32_t y, Color colour) { (void)x, (void)y, (void)colour; }
    // Draws an image at its position.
    virtual void DrawImage(GImage* image) { (void)image; }
};

} // namespace mizar::graphics
