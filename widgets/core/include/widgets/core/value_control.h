#pragma once
// The base of slider-like controls: each value has a part that moves along a straight track from
// a start point (the minimum) to an end point (the maximum). It places the parts from their
// values, turns the pointer into a value during a drag, scales fine adjustment, and rescales its
// geometry from an unscaled copy when the panel's scale changes. Subclasses draw and hit-test.
#include "widgets/core/control.h"

#include <map>
#include <memory>

namespace mizar::widgets {

// Panel-local coordinates of the control.
struct ValuePartGeometry {
    FloatPoint start;  // the value's minimum
    FloatPoint end;    // the value's maximum
    FloatPoint origin; // a reference point for drawing; start after a track set
    FloatPoint position;
    FloatPoint size;
};

class ValueControl : public Control {
public:
    ValueControl(View* parent, const ViewPlacement& placement, int32_t tag, int32_t count);
    ~ValueControl() override = default;

    // Answers whether the track is horizontal (start and end at one height).
    bool ValueControlSetTrack(FloatPoint start, FloatPoint end, FloatPoint size, int32_t id);
    void ValueControlSetPartSize(FloatPoint size, int32_t id);
    void ValueControlSetPartOrigin(FloatPoint origin, int32_t id);
    FloatPoint& ValueControlGetPartStart(FloatPoint& out, int32_t id) const;
    FloatPoint& ValueControlGetPartEnd(FloatPoint& out, int32_t id) const;
    FloatPoint& ValueControlGetPartOrigin(FloatPoint& out, int32_t id) const;
    FloatPoint& ValueControlGetPartPosition(FloatPoint& out, int32_t id) const;
    FloatPoint& ValueControlGetPartSize(FloatPoint& out, int32_t id) const;

    void ValueControlPlaceParts(bool redraw, bool notify, bool reportFlag, int32_t id);
    void ValueControlDragToValue(ControlPart* part, bool inside, bool wasInside);
    float ValueControlDragScale(int32_t id, int32_t mode);
    void ValueControlRescale(float factor);

    void ViewOnDrawRegionContent(ImagePort* port) override = 0;
    void ViewOnDrawContent(DrawPort* port) override = 0;
    void ViewOnBroadcastFloat(float x) override { ValueControlRescale(x); }
    void ControlOnTrackUpdate(ControlPart* part, bool inside, bool wasInside) override {
        ValueControlDragToValue(part, inside, wasInside);
    }
    void ControlOnTrackEnd(ControlPart*, bool) override { ControlBroadcastValue(true, 0); }
    void ControlOnValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) override {
        ValueControlPlaceParts(redraw, notify, reportFlag, id);
    }
    float ControlGetDragScale(int32_t id, int32_t mode) override { return ValueControlDragScale(id, mode); }

    std::map<int32_t, ValuePartGeometry> parts;
    std::unique_ptr<std::map<int32_t, ValuePartGeometry>> unscaledParts;
    uint8_t horizontal = 1;

private:
    const ValuePartGeometry* Find(int32_t id) const;
};

} // namespace mizar::widgets
