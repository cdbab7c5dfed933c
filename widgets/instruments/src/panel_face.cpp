/*
 * Loads a frame strip from a memory block and raises a system error on failure.
 */
#include "widgets/instruments/panel_face.h"

#include "graphics/exceptions.h"

namespace mizar::widgets {

void PanelFace::PanelFaceLoad(const void* data, uint32_t size, int32_t) {
    if (!FrameStripLoad(data, size, nullptr)) graphics::GfxThrowSystemError(graphics::kGfxErrorFail);
}

} // namespace mizar::widgets
