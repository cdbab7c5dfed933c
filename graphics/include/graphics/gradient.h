#pragma once
// A counted colour fill used in place of a paint or stroke colour. This is the part the object
// model calls: prepare and finish around a draw, and the colour at a pixel.
#include "graphics/refcount.h"
#include "graphics/values.h"

namespace mizar::graphics {

class Gradient : public RefCounted {
public:
    // Before an object is drawn into the rectangle; false stops the draw's content.
    virtual bool Prepare(const IntRect&) { return true; }
    virtual void Finish(const IntRect&) {}
    virtual Color ColorAt(int32_t x, int32_t y) const = 0;
};

} // namespace mizar::graphics
