/*
 * Copies a port's attributes, bounds, clip and origins on construction and puts them back on
 * destruction, so changes made between last for one scope. A null port makes both do nothing;
 * otherwise the port must outlive the saver. The integer origin is recomputed from the float one.
 */
#include "graphics/port_state.h"

namespace mizar::graphics {

GfxPortStateSaver::GfxPortStateSaver(DrawPort* p) : port(p) {
    if (!port) return;
    attributes.StrokeAttr::SetStroke(*port);
    attributes.PaintAttr::SetPaint(*port);
    attributes.TextAttr::SetText(*port);
    attributes.NameAttr::SetName(static_cast<const NameAttr&>(*port));
    boundsRegion = port->BoundsRegion();
    clipRegion = port->ClipRegion();
    origin = port->origin;
    deviceOffset = port->deviceOffset;
}

GfxPortStateSaver::~GfxPortStateSaver() {
    if (!port) return;
    port->SetAttributes(attributes);
    port->SetBoundsRegion(boundsRegion);
    port->SetClipRegion(clipRegion);
    port->deviceOffset = deviceOffset;
    port->origin = origin;
    port->intOrigin = IntPoint{FastTruncate(origin.x), FastTruncate(origin.y)};
}

} // namespace mizar::graphics
