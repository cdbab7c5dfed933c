#pragma once
// A passive level meter: a rectangle filled from one edge up to a pixel position. It keeps a
// snapshot of the panel under it, taken the first time it is shown, so that a position change
// redraws only this view, straight into the panel window, as that snapshot with the bar on top.
#include "graphics/image.h"
#include "graphics/vector_path.h"
#include "widgets/core/view.h"

namespace mizar::widgets {

class EnvelopeView : public View {
public:
    EnvelopeView(View* parent, const ViewPlacement& placement, int32_t maximum);
    ~EnvelopeView() override = default;

    // Draws only once a snapshot exists, without the listeners' notification.
    void ViewDrawContent(DrawPort* port) override;
    void ViewOnDrawContent(DrawPort* port) override;
    void ViewOnVisibilityChanged(bool visible) override;

    // Clamped to 0..maximum; an unchanged position draws nothing.
    void EnvelopeViewSetPosition(int32_t position, bool redraw);

    graphics::RefPtr<graphics::GImage> snapshot;
    graphics::RefPtr<graphics::GImage> work;
    int32_t maximum = 0;
    int32_t position = 0;
    bool horizontal = false;
    bool bevel = false;
    graphics::RefPtr<DrawPort> workPort;
    graphics::VectorPath bar; // the front-end gives it its paint; the view sets only its outline
    uint32_t drawCount = 0;   // bar draws since construction
};

} // namespace mizar::widgets
