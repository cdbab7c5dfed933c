#pragma once
// A scoped copy of an image port's drawing state for a direct drawing pass: a view changes pen,
// transfer, origin and clip as it draws, and the guard hands the port back as it found it when
// the scope ends (also on an exception).
#include "graphics/attributes.h"
#include "widgets/core/image_port.h"
#include "widgets/core/rect_region.h"

namespace mizar::widgets {

// What the guard copies: the attribute blocks, the three offsets, both regions.
struct DrawState {
    graphics::AttributeSet attributes;
    IntPoint secondOffset;
    IntPoint origin;
    IntPoint clipOffset;
    RectRegion clip;
    RectRegion bounds;
};

void DrawStateCapture(DrawState& out, const ImagePort& port);
// The port's state becomes the saved one; its renderer is told the restored clip.
void DrawStateRestore(ImagePort& port, const DrawState& state);

class DrawStateGuard {
public:
    DrawStateGuard() = default;
    explicit DrawStateGuard(ImagePort* port) { DrawStateGuardCapture(port); }
    ~DrawStateGuard() { DrawStateGuardRelease(); }
    DrawStateGuard(const DrawStateGuard&) = delete;
    DrawStateGuard& operator=(const DrawStateGuard&) = delete;

    // Null captures nothing, and then nothing is restored.
    void DrawStateGuardCapture(ImagePort* p);
    // Restores the captured port (once) and forgets it.
    void DrawStateGuardRelease();
    void DrawStateCopy(const DrawStateGuard& other) { DrawStateCopyRecord(saved, other.saved); }

    ImagePort* port = nullptr;
    DrawState saved;

private:
    static void DrawStateCopyRecord(DrawState& to, const DrawState& from);
};

} // namespace mizar::widgets
