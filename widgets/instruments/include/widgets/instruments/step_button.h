#pragma once
// A keyed image with a normal, a pressed and a disabled look and its value's text over it; each
// click raises the value by one and wraps from the maximum to the minimum.
#include "graphics/attributes.h"
#include "widgets/core/appearance.h"
#include "widgets/core/control.h"

namespace mizar::widgets {

class PolySynthBigControl : public Control, public Appearance {
public:
    PolySynthBigControl(View* parent, const ViewPlacement& placement, int32_t tag, int32_t fontId);

    void ViewOnDrawRegionContent(ImagePort* port) override { StepButtonDrawToImagePort(port); }
    void ViewOnDrawContent(DrawPort* port) override { StepButtonDraw(port); }
    bool ControlShowsValueText() override { return showsValueText != 0; }
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override { return StepButtonHitTest(out, point); }
    void ControlOnTrackEnd(ControlPart*, bool) override { StepButtonRelease(); }

    // Presses: part 1 inside the frame, else 2 above it and 3 below.
    ControlPart& StepButtonHitTest(ControlPart& out, FloatPoint point);
    void StepButtonRelease();
    void StepButtonDraw(DrawPort* port);
    // Through the port's renderer, the text in font 2.
    void StepButtonDrawToImagePort(ImagePort* port);
    // The look drawn now: tile column (0, 2 pressed, 3 disabled) and row of a sheet in state 0,
    // else the state of the press (0 or 2).
    bool StepButtonLook(int32_t& state, int32_t& column, int32_t& row) const;

    graphics::TextAttr textStyle;
    FloatRect textRect;
    int32_t pressState = 0; // 0 released, 2 pressed
    uint8_t showsValueText = 1;
    FloatPoint clickOffset;

private:
    graphics::TextAttr TextForState() const;
};

} // namespace mizar::widgets
