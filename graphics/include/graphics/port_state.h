#pragma once
// A scope object that remembers a port's attributes, bounds and clip, origin and device offset,
// and puts them back when the scope ends. Savers nest; the port must outlive its saver.
#include "graphics/draw_port.h"

namespace mizar::graphics {

class GfxPortStateSaver {
public:
    // A null port makes a saver that does nothing.
    explicit GfxPortStateSaver(DrawPort* port);
    ~GfxPortStateSaver();
    GfxPortStateSaver(const GfxPortStateSaver&) = delete;
    GfxPortStateSaver& operator=(const GfxPortStateSaver&) = delete;

private:
    DrawPort* port;
    AttributeSet attributes;
    GdiRegion boundsRegion;
    GdiRegion clipRegion;
    FloatPoint origin;
    FloatPoint deviceOffset;
};

} // namespace mizar::graphics
