#pragma once
// Rotary controls: every value drives an element, a point moving on a circular arc around a
// centre. Values become angles and points and back; a press grabs the pointer image and turns it,
// drags the knob body vertically, or points on the ring. Knobs draw an arc image revealed over the
// swept sector and a pointer sprite sheet whose frame follows the angle.
#include "widgets/core/appearance.h"
#include "widgets/core/control.h"

#include <vector>

namespace mizar::widgets {

struct ArcElement {
    FloatPoint point;
    FloatPoint centre;
    float radius = 0;
    float innerRadius = 0; // the knob body for hit testing
    float outerRadius = 0; // the outer edge of the ring
    FloatPoint anchor;     // the pointer image's hot spot: drawn at point - anchor
    int32_t direction = 0; // 1: angles grow with the value (counter-clockwise); else they fall
    float startAngle = 0;
    float secondAngle = 0;
    float endAngle = 0;
    float normalized = 0;
    float angle = 0;
    float angleOffset = 0;
    float arcOrigin = 0;
    float sweep = 0;
    uint8_t fullCircle = 0;
    float splitAngle = 0;
    int32_t splitValue = 0; // 0: no split
    float splitOffset = 0;
};

// Hit parts beyond the grabbed pointer (1).
struct KnobPart {
    enum : int32_t { Body = 12, Ring = 13 };
};

// While above 360 take 360 off, then while below 0 add 360 (exactly 360 stays).
float AngleWrap(float angle);

class MultiElementControl : public Control {
public:
    MultiElementControl(View* parent, const ViewPlacement& placement, int32_t tag, int32_t valueCount);

    void ViewOnDrawRegionContent(ImagePort* port) override = 0;
    void ViewOnDrawContent(DrawPort* port) override = 0;
    void ControlTrackBegin(ControlPart* part) override;
    void ControlOnTrackUpdate(ControlPart* part, bool inside, bool wasInside) override;
    void ControlOnTrackEnd(ControlPart*, bool) override { ControlBroadcastValue(true, 0); }
    void ControlOnValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) override;

    // The angle of a value (and the element's point moved there); 0 for an index without element.
    virtual float MultiControlPlaceElement(float value, float minimum, float maximum, int32_t index);
    virtual int32_t MultiControlAngleToValue(float angle, float minimum, float maximum, int32_t index);

    // False for an index above the count or below 0; the count appends.
    bool MultiControlAddElement(FloatPoint centre, float radius, float startAngle, float secondAngle,
                                float endAngle, int32_t direction, int32_t index);
    // Setters do nothing and getters answer 0 for an index without element.
    void MultiControlSetElementSplit(float splitAngle, int32_t splitValue, int32_t index);
    void MultiControlSetElementPoint(FloatPoint anchor, int32_t index);
    void MultiControlSetElementFloatA(float innerRadius, int32_t index);
    void MultiControlSetElementFloatB(float outerRadius, int32_t index);
    void MultiControlSetElementValue(float arcOrigin, int32_t index);
    void MultiControlSetElementNormalized(float normalized, int32_t index);
    void MultiControlSetElementPosition(float x, float y, int32_t index);
    FloatPoint MultiControlGetElementPoint(int32_t index) const;
    FloatPoint MultiControlGetElementAnchor(int32_t index) const;
    FloatPoint MultiControlGetElementCentre(int32_t index) const;
    float MultiControlGetElementRadius(int32_t index) const;
    float MultiControlGetElementInnerRadius(int32_t index) const;
    float MultiControlGetElementOuterRadius(int32_t index) const;
    float MultiControlGetElementStartAngle(int32_t index) const;
    float MultiControlGetElementEndAngle(int32_t index) const;
    float MultiControlGetElementArcOrigin(int32_t index) const;
    float MultiControlGetElementSplitAngle(int32_t index) const;
    float MultiControlGetElementSweep(int32_t index) const;
    float MultiControlGetElementAngle(int32_t index) const;
    float MultiControlGetElementNormalized(int32_t index) const;
    // angle + angleOffset wrapped: the pointer frame's turn.
    float MultiControlGetElementTurn(int32_t index) const;
    int32_t MultiControlGetElementSplitValue(int32_t index) const;
    int32_t MultiControlGetElementDirection(int32_t index) const;
    bool MultiControlGetElementFullCircle(int32_t index) const;
    int32_t MultiControlElementCount() const { return int32_t(elements.size()); }
    const ArcElement* MultiControlElement(int32_t index) const;

    std::vector<ArcElement> elements;
    int32_t trackedValue = 0;
    float trackStartNormalized = 0;
    float trackStartAngle = 0;

protected:
    ArcElement* Element(int32_t index);
    void SetAndRedraw(int32_t value, int32_t id, bool track);
    // The hit of the distance tests around element 0; {0, 0} for none.
    ControlPart DistanceHit(FloatPoint point, int32_t bodyId);
    // Composes the arc image of `arcState` over the swept sector of the element, then its pointer.
    void ComposeElement(Appearance& look, graphics::GImage& work, int32_t index, int32_t pointerState,
                        int32_t arcState, bool useSplit);
    void BlitElement(Appearance& look, ImagePort& port, int32_t index, int32_t pointerState,
                     int32_t arcState);
};

// The plain knob: one element, pointer sheet in state 0, arc image in state 2.
class ToggleControl : public MultiElementControl, public Appearance {
public:
    ToggleControl(View* parent, const ViewPlacement& placement, int32_t tag, const FloatPoint& centre,
                  float radius, float startAngle, float endAngle, int32_t direction);
    void ViewOnDrawRegionContent(ImagePort* port) override;
    void ViewOnDrawContent(DrawPort* port) override;
    void ViewOnMessage(intptr_t a, intptr_t b) override;
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
    void ControlOnTrackEnd(ControlPart*, bool) override { ControlRedrawContent(); }
};
// The name the panel plug-in layer knows the plain knob by.
using RotaryControl = ToggleControl;

// A knob hit by distance only.
class RotaryKnob : public ToggleControl {
public:
    using ToggleControl::ToggleControl;
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
};

// Two concentric pointers on one dial: pointers in states 0 and 1, arcs in states 2 and 3.
class SpreadControl : public MultiElementControl, public Appearance {
public:
    SpreadControl(View* parent, const ViewPlacement& placement, int32_t tag, const FloatPoint& centre,
                  float radius0, float radius1, float startAngle0, float endAngle0, float startAngle1,
                  float endAngle1, int32_t direction0, int32_t direction1);
    void ViewOnDrawRegionContent(ImagePort* port) override;
    void ViewOnDrawContent(DrawPort* port) override;
    void ViewOnMessage(intptr_t a, intptr_t b) override;
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
    void ControlOnTrackEnd(ControlPart*, bool) override { ControlRedrawContent(); }
};

// Clears the alpha of the image's pixels inside the pie from angle `from` to `to` (in the
// direction) around the centre: what remains of an arc image is the swept sector.
void ArcClearSector(graphics::GImage& image, FloatPoint centre, float from, float to, int32_t direction);

} // namespace mizar::widgets
