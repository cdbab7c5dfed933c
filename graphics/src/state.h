#pragma once
// The graphics engine's program-wide state, in one place, reached through one function.
#include "graphics/attributes.h"
#include "graphics/image.h"

namespace mizar::graphics {

struct GraphicsState {
    bool running = false;
    uint32_t fileImageIdBase = 0x10000000u;
    StrokeAttr defaultStroke;
    PaintAttr defaultPaint;
    TextAttr defaultText;
    RefPtr<GImage> emptyImage;
};

GraphicsState& GfxState();

} // namespace mizar::graphics
