/*
 * Draws a level bar over a captured picture of the view's own background. Becoming visible
 * captures that background once into snapshot and makes a new work image. A draw copies snapshot
 * into work, paints the bar and the optional bevel there, and outputs the finished image in one
 * step. A position change can redraw at once through the root's port. Until a snapshot exists,
 * nothing is drawn.
 */
#include "widgets/controls/level_bars.h"

#include "graph_canvas.h"

#include "graphics/port_state.h"
#include "widgets/core/panel_root.h"
#include "widgets/core/view_placement.h"

namespace mizar::widgets {

using graphics::GImage;
using graphics::RefPtr;
namespace gc = graphcanvas;

EnvelopeView::EnvelopeView(View* parent, const ViewPlacement& placement, int32_t max)
    : View(parent, placement), maximum(max),
      horizontal(placement.frame.right - placement.frame.left > placement.frame.bottom - placement.frame.top) {
    // Only the paint the front-end gives it draws the bar: no outline of the engine's default pen.
    bar.SetStrokeWidth(0.0f);
}

void EnvelopeView::ViewDrawContent(DrawPort* port) {
    if (snapshot) ViewOnDrawContent(port);
}

void EnvelopeView::ViewOnVisibilityChanged(bool visible) {
    if (!visible) return;
    FloatRect c;
    ViewGetContentRect(c);
    if (!snapshot) {
        RefPtr<GImage> image = gc::Make(c.right - c.left, c.bottom - c.top);
        if (!image) return;
        graphics::GImageFill(*image, graphics::Color{0, 0, 0, 0}, graphics::ChannelMask::All);
        RefPtr<DrawPort> port = gc::Open(image);
        if (!port) return;
        snapshot = image;
        // Shifting by minus the frame's origin makes what lies at the view's corner, say 40,25 in
        // its parent, land at 0,0 in the image.
        port->deviceOffset = FloatPoint{-frame.left, -frame.top};
        port->SetPortOrigin(FloatPoint{0, 0});
        ViewDrawArea(port.get(), nullptr, this, false);
        snapshot->SetPosition(FloatPoint{0, 0});
    }
    work = gc::Make(c.right - c.left, c.bottom - c.top);
    workPort = gc::Open(work);
}

void EnvelopeView::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    if (!snapshot || !work || !workPort || !port) return;
    // At zero there is no bar, so the plain background goes out without touching work.
    if (position <= 0) {
        snapshot->SetPosition(FloatPoint{0, 0});
        port->DrawImage(snapshot.get());
        return;
    }
    // Starts from the clean background again, or the bar of the previous draw would remain where
    // the new one is shorter.
    gc::CopyPixels(*work, *snapshot);
    FloatRect r;
    ViewGetContentRect(r);
    // position is used directly as a coordinate in the view, not as a fraction of maximum.
    if (horizontal)
        r.right = float(position);
    else
        r.top = float(position);
    graphics::PathSetRoundRect(bar, r, 0.0f, 0.0f);
    bar.Draw(workPort.get());
    if (bevel) {
        DrawPort& p = *workPort;
        graphics::PixelTransfer t;
        graphics::PixelTransferInit(t, graphics::TransferMode::Over, graphics::ChannelMask::All, 255);
        p.SetStrokeTransfer(t);
        p.SetStrokeStyle(0);
        // Light lines on the top and left edges and dark ones on the right and bottom make the bar
        // look raised.
        p.SetStrokeColor(graphics::ColorRgba(255, 255, 255, 140));
        p.StrokeLine(FloatPoint{r.left, r.top}, FloatPoint{r.right - 2, r.top}, false);
        p.StrokeLine(FloatPoint{r.left, r.top}, FloatPoint{r.left, r.bottom}, false);
        p.SetStrokeColor(graphics::ColorRgba(0, 0, 0, 140));
        p.StrokeLine(FloatPoint{r.right - 1, r.top}, FloatPoint{r.right - 1, r.bottom}, false);
        p.StrokeLine(FloatPoint{r.right, r.bottom - 1}, FloatPoint{r.left + 1, r.bottom - 1}, false);
    }
    ++drawCount;
    work->SetPosition(FloatPoint{0, 0});
    port->DrawImage(work.get());
}

void EnvelopeView::EnvelopeViewSetPosition(int32_t p, bool redraw) {
    if (p < 0) p = 0;
    if (p > maximum) p = maximum;
    // An unchanged position ends here, even when a redraw was asked for.
    if (p == position) return;
    position = p;
    if (!redraw || !root) return;
    DrawPort* window = nullptr;
    if (!root->ViewAcquirePort(window)) return;
    if (window && ViewSetupPort(window)) ViewDrawContent(window);
    // Once acquired, the port is handed back even if window stayed null or its setup failed.
    root->ViewReleasePort(window);
}

} // namespace mizar::widgets
