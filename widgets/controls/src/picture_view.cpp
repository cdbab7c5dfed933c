/*
 * Shows a single picture at the view's origin, through either a DrawPort or an ImagePort. Both
 * paths choose the image with PictureViewPick and give it the view's paint before drawing.
 */
#include "widgets/controls/picture_view.h"

#include "graphics/exceptions.h"
#include "graphics/port_state.h"
#include "widgets/core/draw_state_guard.h"
#include "widgets/core/image_port.h"

#include <cerrno>

namespace mizar::widgets {

using graphics::GImage;

namespace {
constexpr uint32_t kEFail = 0x80004005u;
}

PictureView::PictureView(View* parent, const ViewPlacement& placement, const char* key, int32_t resource,
                         int32_t mode, int32_t)
    : View(parent, placement), placementMode(mode) {
    AppearanceSetStateImage(0, key, 0, resource);
    // The state 0 image is required, so construction throws without it. The error code is errno
    // when that is set, otherwise kEFail.
    if (!AppearanceGetStateImage(0)) graphics::GfxThrowSystemError(errno != 0 ? uint32_t(errno) : kEFail);
    paint.SetPaint(graphics::DefaultPaint());
}

// State 1 is used when enableState is not 2; without such an image, state 0 serves there as well.
GImage* PictureView::PictureViewPick() const {
    if (enableState != 2)
        if (GImage* disabled = AppearanceGetStateImage(1)) return disabled;
    return AppearanceGetStateImage(0);
}

// Measured on state 0 even while the state 1 image is showing; 1 stands in when there is no image.
float PictureView::PictureWidth() const {
    const GImage* im = AppearanceGetStateImage(0);
    return im ? float(im->width) : 1.0f;
}

float PictureView::PictureHeight() const {
    const GImage* im = AppearanceGetStateImage(0);
    return im ? float(im->height) : 1.0f;
}

void PictureView::ViewOnDrawRegionContent(ImagePort* port) {
    GImage* picture = PictureViewPick();
    DrawStateGuard guard(port);
    if (!picture || !port || !port->Renderer()) return;
    picture->SetPaint(paint);
    port->Renderer()->DrawImage(FloatPoint{0, 0}, picture, nullptr, nullptr, nullptr);
}

void PictureView::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    GImage* picture = PictureViewPick();
    if (!picture || !port) return;
    picture->SetPosition(FloatPoint{0, 0});
    picture->SetPaint(paint);
    port->DrawImage(picture);
}

} // namespace mizar::widgets
