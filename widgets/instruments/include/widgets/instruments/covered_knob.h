#pragma once
// The rotary controls of the polyphonic-synth and vocoder panels. CoveredKnob: knob frames chosen
// by the value, a value ring revealed from the start to the angle, a pointer line, an optional
// value box with a second value, click zones that select values, and a two-piece cover that slides
// over the knob while it is disabled (animated when the knob is shown). Its scale may be split:
// the values up to the split value sit on fixed steps up to the split angle. PolySynthControl: a
// body image, the value ring and a thumb; any press drags the body vertically.
#include "widgets/controls/knobs.h"
#include "widgets/controls/panel_animation.h"
#include "widgets/core/appearance.h"
#include "widgets/core/value_text.h"

namespace mizar::widgets {

using HotZoneList = HitZoneList;

// States: 0 knob frames (tiled), 1 value ring, 2 left cover half, 3 right cover half, 4 cover mask.
// Value 0 is the knob's; value 1 the box's text and its vertical drag. Every element query and
// update uses element 0.
class CoveredKnob : public MultiElementControl, public Appearance, public PanelAnimation, public HotZoneList {
public:
    static constexpr int32_t kCoverMs = 1500;

    CoveredKnob(View* parent, const ViewPlacement& placement, int32_t tag, FloatPoint centre, float radius,
                float startAngle, float endAngle, int32_t direction);
    ~CoveredKnob() override = default;

    void ViewOnDrawRegionContent(ImagePort*) override {}
    void ViewOnDrawContent(DrawPort* port) override { CoveredKnobDrawContent(port); }
    void ViewOnEnableChanged(bool enabled) override { CoveredKnobOnEnableChanged(enabled); }
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override {
        return CoveredKnobHitTest(out, point);
    }
    void ControlOnTrackUpdate(ControlPart* part, bool, bool) override {
        if (part) CoveredKnobOnTrackUpdate(*part);
    }
    void ControlOnTrackEnd(ControlPart*, bool) override { ControlRedrawContent(); }
    float ControlGetDragScale(int32_t id, int32_t) override;
    float MultiControlPlaceElement(float value, float minimum, float maximum, int32_t index) override;
    int32_t MultiControlAngleToValue(float angle, float minimum, float maximum, int32_t index) override;
    void PanelAnimationApply() override { CoveredKnobCoverStep(); }

    void CoveredKnobSetSplit(float angle, int32_t value);
    void CoveredKnobDrawContent(DrawPort* port);
    void CoveredKnobOnEnableChanged(bool enabled);
    void CoveredKnobCoverStep();
    ControlPart& CoveredKnobHitTest(ControlPart& out, FloatPoint p);
    void CoveredKnobOnTrackUpdate(const ControlPart& part);
    // The text the value box shows: behind the first "-", or before it while Shift is held.
    std::string CoveredKnobBoxText() const;
    // Where value 0 sits on the split scale (0 .. 1, not clamped).
    float CoveredKnobSplitPosition(float value) const;

    float splitAngle = 0;
    int32_t splitValue = 0;
    float splitOffset = 0;
    FloatPoint coverLeftOffset{0, 0};
    FloatPoint coverRightOffset{38, 0};

private:
    bool ShownWithFrame() const;
};

// States: 0 thumb image, 1 body image, 2 value ring.
class PolySynthControl : public MultiElementControl, public Appearance {
public:
    PolySynthControl(View* parent, const ViewPlacement& placement, int32_t tag, FloatPoint centre,
                     float radius, float startAngle, float endAngle, int32_t direction);
    ~PolySynthControl() override = default;

    void ViewOnDrawRegionContent(ImagePort* port) override { PolySynthControlDrawRegionContent(port); }
    void ViewOnDrawContent(DrawPort* port) override { PolySynthControlDrawContent(port); }
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
    float ControlGetDragScale(int32_t id, int32_t) override;

    void PolySynthControlDrawContent(DrawPort* port);
    void PolySynthControlDrawRegionContent(ImagePort* port);
};

} // namespace mizar::widgets
