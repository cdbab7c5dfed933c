#pragma once
// A vertical range slider with two thumbs on one track: value 0 the upper, value 1 the lower; a
// bar image shows the range between them and a drag on the bar moves both, keeping their distance.
#include "graphics/image.h"
#include "widgets/core/control.h"

namespace mizar::widgets {

class SamplerImageControl : public Control {
public:
    // Tracks in the control's own coordinates: each value's maximum at its top.
    SamplerImageControl(View* parent, const ViewPlacement& placement, int32_t tag, FloatPoint track0Top,
                        FloatPoint track0Bottom, FloatPoint track1Top, FloatPoint track1Bottom, FloatPoint split);

    void ViewOnDrawContent(DrawPort* port) override { SamplerSliderDraw(port); }
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override {
        return SamplerSliderHitTest(out, point);
    }
    void ControlOnTrackUpdate(ControlPart* part, bool, bool) override {
        if (part) SamplerSliderDrag(part->part);
    }
    virtual void SamplerSliderSetHotSpot(FloatPoint point, int32_t index);

    // Slot 0 the upper thumb, 1 the lower, 2 the bar; false (nothing changes) outside 0..5.
    bool ControlSetImageSlot(int32_t slot, const char* key);
    // Thumb points from the values: the maximum at the top of a track. A value with an empty
    // range keeps its thumb where it was.
    void SamplerSliderPlaceThumbs();
    void SamplerSliderDraw(DrawPort* port);
    // Parts: 1 the upper thumb, 2 the lower, 3 the bar (any other point of the frame); {0, -1}
    // while a thumb image is missing.
    ControlPart& SamplerSliderHitTest(ControlPart& out, FloatPoint point);
    // The values for the current drag position (the last pointer point less the click offset).
    void SamplerSliderDrag(int32_t part);
    // Keeps value 0 at or above value 1 after the value of `part` was placed.
    void SamplerSliderKeepOrder(int32_t part);

    graphics::RefPtr<graphics::GImage> imageSlots[6];
    FloatPoint thumb[2];
    FloatPoint trackTop[2];
    FloatPoint trackBottom[2];
    FloatPoint split;
    float normalized[2] = {0, 0};
    FloatPoint hotSpot[2];
    int32_t barHalfWidth = 8;
    FloatPoint clickOffset;
    graphics::IntPoint anchor;

private:
    void Anchor(FloatPoint p);
    void Place(graphics::GImage& work, const graphics::GImage& image, float x, float y);
};

} // namespace mizar::widgets
