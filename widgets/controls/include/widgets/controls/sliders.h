#pragma once
// Sliders drawn from images: a thumb per value moving along a straight track, track pieces
// composed under it, thumbs hit-tested on their opaque pixels, and two-thumb sliders whose values
// are kept equal, descending or ascending.
#include "graphics/attributes.h"
#include "widgets/core/appearance.h"
#include "widgets/core/value_control.h"

namespace mizar::widgets {

// Shared by the slider classes: the thumb of `part` under a local point, judged by the opacity of
// the state's image placed at position - size; sets grabOffset on a hit.
class SliderBase : public ValueControl, public Appearance {
public:
    SliderBase(View* parent, const ViewPlacement& placement, int32_t tag, int32_t count)
        : ValueControl(parent, placement, tag, count) {}

    bool SliderThumbOpaque(FloatPoint point, int32_t part, int32_t state);
    void ViewOnBroadcastFloat(float x) override { ValueControl::ViewOnBroadcastFloat(x); }
    void ControlOnTrackEnd(ControlPart*, bool) override { ControlRedrawContent(); }

protected:
    // Passes a view message to the states 0 .. last.
    void MessageToStates(intptr_t a, intptr_t b, int32_t last);
    // The thumb of `part` drawn from `state` at position - size.
    void ComposeThumb(graphics::GImage& work, int32_t part, int32_t state);
    void BlitThumb(ImagePort& port, int32_t part, int32_t state);
    FloatPoint PartPosition(int32_t part) const;
};

// One value; the track in two pieces: state 2 filled between the origin and the thumb, state 3
// the rest; state 0 the thumb. Any point of the content rectangle hits.
class SliderControl : public SliderBase {
public:
    SliderControl(View* parent, const ViewPlacement& placement, int32_t tag, const FloatPoint& start,
                  const FloatPoint& end);
    void ViewOnDrawRegionContent(ImagePort* port) override;
    void ViewOnDrawContent(DrawPort* port) override;
    void ViewOnMessage(intptr_t a, intptr_t b) override { MessageToStates(a, b, 3); }
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
};

// One value; state 2 the track image, state 0 the thumb, and a value label that moves with it.
class VerticalSlider : public SliderBase {
public:
    static constexpr float kLabelWidth = 33;
    static constexpr float kLabelHeight = 12;
    VerticalSlider(View* parent, const ViewPlacement& placement, int32_t tag, const FloatPoint& start,
                   const FloatPoint& end, const FloatPoint& textOffset);
    void ViewOnDrawRegionContent(ImagePort* port) override;
    void ViewOnDrawContent(DrawPort* port) override;
    void ViewOnMessage(intptr_t a, intptr_t b) override { MessageToStates(a, b, 2); }
    bool ControlShowsValueText() override { return true; }
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
    // The label's box in local coordinates for the current thumb position.
    FloatRect VerticalSliderLabelRect() const;

    graphics::TextAttr textStyle;
    FloatPoint textOffset;
};

// Two thumbs leaving the midpoint of two end points outwards; their values stay equal.
class HorizontalSlider : public SliderBase {
public:
    HorizontalSlider(View* parent, const ViewPlacement& placement, int32_t tag, const FloatPoint& end0,
                     const FloatPoint& end1);
    void ViewOnDrawRegionContent(ImagePort* port) override;
    void ViewOnDrawContent(DrawPort* port) override;
    void ViewOnMessage(intptr_t a, intptr_t b) override { MessageToStates(a, b, 4); }
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
    void ControlValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) override;
};

// A range pair with value 0 >= value 1: states 2 and 3 the pieces before thumbs 0 and 1, 4 and 5
// the pieces after them. It draws nothing into an image port.
class HorizontalSliderKind2 : public SliderBase {
public:
    HorizontalSliderKind2(View* parent, const ViewPlacement& placement, int32_t tag);
    void ViewOnDrawRegionContent(ImagePort*) override {}
    void ViewOnDrawContent(DrawPort* port) override;
    void ViewOnMessage(intptr_t a, intptr_t b) override { MessageToStates(a, b, 7); }
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
    void ControlValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) override;
};

// A range pair with value 0 <= value 1; a drag between the thumbs (part 3) moves both.
class SliderKind2 : public SliderBase {
public:
    SliderKind2(View* parent, const ViewPlacement& placement, int32_t tag);
    void ViewOnDrawRegionContent(ImagePort* port) override;
    void ViewOnDrawContent(DrawPort* port) override;
    void ViewOnMessage(intptr_t a, intptr_t b) override { MessageToStates(a, b, 8); }
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
    void ControlOnTrackUpdate(ControlPart* part, bool inside, bool wasInside) override;
    void ControlValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) override;
};

// The twin-thumb drawing of HorizontalSlider and SliderKind2: the bar (state 2) between the
// thumbs, then thumb 1, then thumb 0.
void TwinThumbDrawContent(SliderBase& slider, DrawPort* port);
void TwinThumbDrawRegionContent(SliderBase& slider, ImagePort* port);
// Other values pushed so they never increase (descending) or decrease (ascending) with the id.
void DescendingOrderOnValueChanged(Control& control, bool notify, bool reportFlag, int32_t id);
void AscendingOrderOnValueChanged(Control& control, bool notify, bool reportFlag, int32_t id);

} // namespace mizar::widgets
