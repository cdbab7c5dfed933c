#pragma once
// The face the synth controls draw for their thumbs and knobs: a strip of frames rendered from a
// serialized lighting description (the engine's style record), one frame chosen by the thumb's
// angle. A panel loads each face once into a temporary and copies it into the controls; copies
// share the rendered frames.
#include "widgets/controls/frame_strips.h"

#include <cstdint>

namespace mizar::widgets {

class PanelFace : public FrameStrip {
public:
    // PanelFaceConstruct: a face of `frameCount` frames, nothing loaded yet.
    explicit PanelFace(int32_t frameCount) : FrameStrip(frameCount) {}
    // PanelFaceDestruct: the frames stay in the engine's cache for the copies.
    ~PanelFace() override = default;

    // PanelFaceLoad: renders the description's frames. A description the engine cannot read, or
    // one that renders no frame, raises the engine's unspecified error (GfxThrowSystemError), so
    // a panel build stops there. `option` is not read.
    void PanelFaceLoad(const void* data, uint32_t size, int32_t option);
};

} // namespace mizar::widgets
