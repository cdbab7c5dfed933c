#pragma once
// The sampler and poly-synth panels' vertical range slider: value 0 the upper thumb, value 1 the
// lower, value 0 kept at or above value 1; the bar between the thumbs drags both. The single-thumb
// form shows thumb 1 only. Thumbs are images when both are given, else small vector triangles.
#include "graphics/image.h"
#include "widgets/core/control.h"

namespace mizar::widgets {

class SamplerPanelSlider : public Control {
public:
    // Tracks in local coordinates, each value's maximum at its start; `unused` is not read.
    SamplerPanelSlider(View* parent, const ViewPlacement& placement, int32_t tag, FloatPoint start0,
                       FloatPoint end0, FloatPoint start1, FloatPoint end1, FloatPoint unused);
    ~SamplerPanelSlider() override = default;

    void ViewOnDrawContent(DrawPort* port) override { SamplerSliderDrawContent(port); }
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override {
        return SamplerSliderHitTest(out, point);
    }
    void ControlOnTrackUpdate(ControlPart* part, bool, bool) override {
        if (part) SamplerSliderOnTrackUpdate(part->part);
    }
    // Replaces the forwarder: the linking of the two values.
    void ControlValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) override {
        SamplerSliderValueChanged(redraw, notify, reportFlag, id);
    }
    float ControlGetDragScale(int32_t id, int32_t mode) override;
    virtual void SamplerSliderSetThumbHotspot(FloatPoint p, int32_t index);

    // Slot 0 thumb 0, 1 thumb 1, 2 the bar; false outside 0..5. An unknown key raises.
    bool ControlSetImageSlot2(int32_t slot, const char* key);
    void SamplerSliderSetThumbColor(graphics::Color colour, int32_t index);
    // Thumb positions from the values; a value with span 0 keeps its thumb where it was.
    void SamplerSliderPlace();
    void SamplerSliderValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id);
    ControlPart& SamplerSliderHitTest(ControlPart& out, FloatPoint p);
    void SamplerSliderOnTrackUpdate(int32_t kind);
    void SamplerSliderDrawContent(DrawPort* port);

    graphics::RefPtr<graphics::GImage> images[6];
    FloatPoint thumbPos[2];
    FloatPoint trackStart[2];
    FloatPoint trackEnd[2];
    FloatPoint trackMiddle;
    float thumbFraction[2] = {0, 0};
    FloatPoint hotspot[2];
    uint8_t singleThumb = 0;
    uint8_t linkGuard = 0;
    // Set: every move keeps value 0 up with value 1 (a lowered value 0 is pushed back up) instead
    // of value 1 following value 0 down.
    uint8_t coupling = 0;
    graphics::Color thumbColour[2];

private:
    FloatPoint Reference(int32_t i) const {
        return FloatPoint{thumbPos[i].x - hotspot[i].x, thumbPos[i].y - hotspot[i].y};
    }
    FloatPoint RangeGrab(FloatPoint p) const;
    double Along(int32_t i, float y) const;
};

} // namespace mizar::widgets
