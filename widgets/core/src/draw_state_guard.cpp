#include "widgets/core/draw_state_guard.h"

namespace mizar::widgets {

namespace {

void CopyAttributes(graphics::AttributeSet& to, const graphics::AttributeSet& from) {
    to.StrokeAttr::SetStroke(from);
    to.PaintAttr::SetPaint(from);
    to.TextAttr::SetText(from);
    to.NameAttr::SetName(static_cast<const graphics::NameAttr&>(from));
}

} // namespace

void DrawStateCapture(DrawState& out, const ImagePort& port) {
    CopyAttributes(out.attributes, port);
    out.secondOffset = port.secondOffset;
    out.origin = port.origin;
    out.clipOffset = port.clipOffset;
    out.clip = port.clip;
    out.bounds = port.bounds;
}

void DrawStateRestore(ImagePort& port, const DrawState& state) {
    CopyAttributes(port, state.attributes);
    port.secondOffset = state.secondOffset;
    port.origin = state.origin;
    port.clipOffset = state.clipOffset;
    port.bounds = state.bounds;
    port.clip = state.clip;
    if (port.Renderer()) port.Renderer()->SetClip(port.clip);
}

void DrawStateGuard::DrawStateCopyRecord(DrawState& to, const DrawState& from) {
    CopyAttributes(to.attributes, from.attributes);
    to.secondOffset = from.secondOffset;
    to.origin = from.origin;
    to.clipOffset = from.clipOffset;
    to.clip = from.clip;
    to.bounds = from.bounds;
}

void DrawStateGuard::DrawStateGuardCapture(ImagePort* p) {
    port = p;
    if (port) DrawStateCapture(saved, *port);
}

void DrawStateGuard::DrawStateGuardRelease() {
    if (!port) return;
    ImagePort* p = port;
    port = nullptr;
    DrawStateRestore(*p, saved);
}

} // namespace mizar::widgets
