#pragma once
// The curved controls of the mono-synth panel: the arc slider (one value on a circular arc around
// a pivot that may lie outside the control), the arc knob with detents, the two-thumb range
// slider and the two-pointer range on an arc. Angles are degrees, 0 along +x, counter-clockwise on
// the y-down screen. Each draws its background copy, the value arc cut at the value and its thumbs
// in one composed image.
#include "widgets/controls/frame_strips.h"
#include "widgets/core/appearance.h"
#include "widgets/core/control.h"

namespace mizar::widgets {

// The curved fader: value 0 on the arc from `startAngle` (minimum) to `endAngle` (maximum).
// Parts: 1 the thumb, 2 a vertical drag inside the frame, 3 the zone just above the frame
// (centres the value), 4 the ring beyond the radius when `ringGrab` is on.
class SynthPanelControl : public Control {
public:
    SynthPanelControl(View* parent, const ViewPlacement& placement, int32_t tag, FloatPoint pivot,
                      float radius, int32_t startAngle, int32_t endAngle, bool direction);
    ~SynthPanelControl() override = default;

    void ViewOnDrawContent(DrawPort* port) override { SynthPanelControlDraw(port); }
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override {
        return SynthPanelControlHitTest(out, point);
    }
    void ControlOnTrackUpdate(ControlPart* part, bool, bool) override {
        if (part) SynthPanelControlTrack(part->part);
    }
    virtual void SynthPanelControlSetThumbOffset(FloatPoint p) { thumbOffset = p; }

    // Loads the value arc image (as large as the control); an unknown key raises and keeps the old one.
    void ControlSetImageSlot3(const char* key);
    // Angle and thumb position from value 0; kept as they were while the value's span is 0.
    void SynthPanelControlPlace();
    void SynthPanelControlDraw(DrawPort* port);
    ControlPart& SynthPanelControlHitTest(ControlPart& out, FloatPoint p);
    void SynthPanelControlTrack(int32_t part);

    FloatPoint pivot;
    float radius = 0;
    int32_t startAngle = 0;
    int32_t endAngle = 0;
    int32_t pressValue = 0;
    FrameStrip thumb;
    graphics::RefPtr<graphics::GImage> arcImage;
    FloatPoint thumbOffset;
    FloatPoint thumbPos;
    float angle = 0;
    float pressAngle = 0;
    bool fullCircle = false;
    bool centredArc = true;
    bool halfTurnThumb = false;
    bool direction = false;
    bool ringGrab = false;
};

// The rotary knob: value 0 from `startAngle` towards falling angles to `endAngle`. With detents
// on, values 0, 1 and 2 sit at `startAngle`, 180 and 135 degrees and the rest spread from 135 to
// the end. States: 0 pointer image (else the `thumb` strip is drawn), 1 value arc image. Parts: 1
// the rim (turn by angle), 2 inside (vertical drag, about 96 pixels for the whole arc).
class SynthPanelControl2 : public Control, public Appearance {
public:
    SynthPanelControl2(View* parent, const ViewPlacement& placement, int32_t tag, FloatPoint pivot,
                       float radius, int32_t startAngle, int32_t endAngle, bool detents);
    ~SynthPanelControl2() override = default;

    void ViewOnDrawContent(DrawPort* port) override { SynthPanelControl2Draw(port); }
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override {
        return SynthPanelControl2HitTest(out, point);
    }
    void ControlOnTrackUpdate(ControlPart* part, bool, bool) override {
        if (part) SynthPanelControl2Track(part->part);
    }
    virtual void SynthPanelControl2SetThumbOffset(FloatPoint p) { thumbOffset = p; }

    // The pointer's angle for a value (detents as above); the current angle while the span is 0.
    float SynthPanelControl2AngleOf(int32_t value) const;
    // The value the rim selects at an angle (part 1's mapping).
    int32_t SynthPanelControl2ValueAt(float a, bool roundHalf) const;
    void SynthPanelControl2Draw(DrawPort* port);
    ControlPart& SynthPanelControl2HitTest(ControlPart& out, FloatPoint p);
    void SynthPanelControl2Track(int32_t part);

    FloatPoint pivot;
    float radius = 0;
    int32_t startAngle = 0;
    int32_t endAngle = 0;
    FrameStrip thumb;
    FloatPoint thumbOffset;
    FloatPoint thumbPos;
    float angle = 0;
    float pressAngle = 0;
    int32_t pressValue = 0;
    bool fullCircle = false;
    bool detents = false;
};

// The lower value never stays above the upper one: the other value is pushed along. Value 0 is
// the upper, value 1 the lower; `changed` is the id just set.
void RangeKeepOrder(Control& control, bool redraw, bool notify, bool reportFlag, int32_t changed);

// Two values on straight travels (value 0 the upper thumb, value 1 the lower), the maximum at the
// `from` end, and the band between them that moves both. States: 0 and 1 the thumbs, 2 the band
// image. Parts: 1 thumb 0, 2 thumb 1, 3 the band (anywhere else in the frame).
class SynthPanelControl3 : public Control, public Appearance {
public:
    SynthPanelControl3(View* parent, const ViewPlacement& placement, int32_t tag, FloatPoint upperFrom,
                       FloatPoint upperTo, FloatPoint lowerFrom, FloatPoint lowerTo);
    ~SynthPanelControl3() override = default;

    void ViewOnDrawContent(DrawPort* port) override { SynthPanelControl3Draw(port); }
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override {
        return SynthPanelControl3HitTest(out, point);
    }
    void ControlOnTrackUpdate(ControlPart* part, bool, bool) override {
        if (part) SynthPanelControl3Track(part->part);
    }
    void ControlOnTrackEnd(ControlPart*, bool) override { ControlBroadcastValue(true, 0); }
    void ControlOnValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) override {
        RangeKeepOrder(*this, redraw, notify, reportFlag, id);
    }
    virtual void SynthPanelControl3SetThumbOffset(FloatPoint p, int32_t index);

    void SynthPanelControl3Place();
    void SynthPanelControl3Draw(DrawPort* port);
    ControlPart& SynthPanelControl3HitTest(ControlPart& out, FloatPoint p);
    void SynthPanelControl3Track(int32_t part);

    FloatPoint upperPos, lowerPos;
    FloatPoint upperFrom, lowerFrom;
    FloatPoint upperTo, lowerTo;
    float upperNorm = 0, lowerNorm = 0;
    FloatPoint thumbOffsets[2];
};

// Two values on one arc: pointer 0 (value 0, the upper) and pointer 1 (value 1), the maximum at
// `startAngle` and the minimum at `endAngle`; a ring image (state 2) lit between the pointers. Parts:
// 1 and 2 the pointers, 3 the lit ring (moves both), 4 the centring zone.
class SynthPanelControl4 : public Control, public Appearance {
public:
    SynthPanelControl4(View* parent, const ViewPlacement& placement, int32_t tag, FloatPoint pivot,
                       float radius, int32_t startAngle, int32_t endAngle, bool direction);
    ~SynthPanelControl4() override = default;

    void ViewOnDrawContent(DrawPort* port) override { SynthPanelControl4Draw(port); }
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override {
        return SynthPanelControl4HitTest(out, point);
    }
    void ControlOnTrackUpdate(ControlPart* part, bool, bool) override {
        if (part) SynthPanelControl4Track(part->part);
    }
    void ControlOnTrackEnd(ControlPart*, bool) override { ControlBroadcastValue(true, 0); }
    void ControlOnValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) override {
        RangeKeepOrder(*this, redraw, notify, reportFlag, id);
    }
    virtual void SynthPanelControl4SetThumbOffset(FloatPoint p, int32_t index);

    // Copies a template strip into pointer 0 or 1; other indexes change nothing.
    void SynthPanelControl4SetPointer(const FrameStrip& strip, int32_t index);
    void SynthPanelControl4Place();
    void SynthPanelControl4Draw(DrawPort* port);
    ControlPart& SynthPanelControl4HitTest(ControlPart& out, FloatPoint p);
    void SynthPanelControl4Track(int32_t part);

    FloatPoint pointerPos[2];
    FloatPoint thumbOffsets[2];
    FloatPoint pivot;
    float radius = 0;
    int32_t startAngle = 0;
    int32_t endAngle = 0;
    float pointerAngle[2] = {0, 0};
    FloatPoint rangeMid;
    float rangeCentre = 0;
    int32_t pressValue = 0;
    FrameStrip pointers[2];
    bool direction = false;

private:
    // The arc value of an angle for value `id`: beyond the end the maximum within a quarter turn,
    // else the minimum.
    float ArcValue(float a, int32_t id, bool truncate) const;
};

} // namespace mizar::widgets
