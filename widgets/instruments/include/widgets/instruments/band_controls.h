#pragma once
// The band and pickup editors of the vocoder and clavinet panels: the bar-graph level editor, the
// mapping display between two rows of positions, the two-pickup editor on its rails, the mirrored
// position and width arcs, and the range slider with a centre thumb.
#include "widgets/controls/knobs.h"
#include "widgets/core/appearance.h"
#include "widgets/core/control.h"
#include "widgets/core/value_control.h"

#include <vector>

namespace mizar::widgets {

struct VocoderBar {
    float left = 0, top = 0, right = 0, bottom = 0; // content coordinates; top is the level line
    int32_t index = 0;                              // the value id it edits
    uint8_t highlighted = 0;
};

// One LED column per band. Part 1 drags one bar by its handle; part 2 sweeps across the columns.
class VocoderPanelControl : public Control, public Appearance {
public:
    VocoderPanelControl(View* parent, const ViewPlacement& placement, int32_t tag, graphics::Color colour);

    bool ViewIsOpaque() override { return true; }
    void ViewOnDrawRegionContent(ImagePort*) override {}
    void ViewOnDrawContent(DrawPort* port) override;
    void ViewOnHoverChanged(const FloatPoint* point, int32_t request) override;
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
    void ControlOnTrackUpdate(ControlPart* part, bool inside, bool wasInside) override;
    void ControlOnTrackEnd(ControlPart*, bool) override;
    void ControlOnValueChanged(bool, bool, bool, int32_t id) override;

    // Rebuilds the bars from the values 0 .. n-1; the same count again changes nothing.
    void VocoderBarSetCount(int32_t n);
    // One tracking step with the pointer at `p` (already less the grab offset).
    void VocoderTrack(ControlPart part, FloatPoint p);

    graphics::RefPtr<graphics::GImage> cached;
    FloatRect content;
    int32_t draggedBar = 0;
    int32_t lastRedrawnBar = -1;
    graphics::Color colour;
    std::vector<VocoderBar> bars;

private:
    bool InHandle(const VocoderBar& bar, FloatPoint p) const;
    void SetFromHeight(int32_t id, float y, bool& changed);
};

// Lines from positions on the top edge (layer 0) bending to positions on the bottom edge (layer
// 1), under the overlay image of state 0. No value, no input.
class PanelLabelView : public View, public Appearance {
public:
    PanelLabelView(View* parent, const ViewPlacement& placement);

    void ViewOnDrawRegionContent(ImagePort* port) override;
    void ViewOnDrawContent(DrawPort* port) override;

    // Positions := values x width. Layers other than 0 and 1 are ignored; no redraw.
    void GraphSetLayerScaled(const float* values, int32_t n, int32_t layer);

    std::vector<float> positions[2];
    bool present[2] = {false, false};
    int32_t counts[2] = {0, 0};
    FloatRect content;
    float topBend = 10.0f;
    float bottomBend = 30.0f;

    // The pairs that have both ends: layer 0's count, bounded by layer 1's.
    int32_t PairCount() const;
};

struct RailSegment {
    float x1, y1, x2, y2;
};

// Two pickups (values 0, 1 for A's ends on rails 0 and 1; values 2, 3 for B's) dragged by an
// end (part 1), by the middle (part 2, moving and tilting), or by a value readout (part 3).
class ClavinetPanelControl : public Control, public Appearance {
public:
    ClavinetPanelControl(View* parent, const ViewPlacement& placement, int32_t tag);

    void ViewOnDrawRegionContent(ImagePort*) override {}
    void ViewOnDrawContent(DrawPort* port) override;
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
    void ControlOnTrackUpdate(ControlPart* part, bool inside, bool wasInside) override;
    void ControlOnTrackEnd(ControlPart*, bool) override { ControlRedrawContent(); }

    // The pickup points from the current values (each draw does this first).
    void ClavinetPlacePickups();
    // One tracking step with the pointer at `q` (already less the grab offset).
    void ClavinetTrack(ControlPart part, FloatPoint q);

    RailSegment rails[3] = {{5, 79, 116, 4}, {60, 99, 134, 49}, {32.5f, 89, 125, 26.5f}};
    FloatRect content;
    FloatPoint ends[4];
    FloatPoint middles[2];
    FloatRect readouts[4] = {{11, 9, 24, 19}, {57, 9, 70, 19}, {11, 21, 24, 31}, {57, 21, 70, 31}};

private:
    bool SetFraction(int32_t id, float t);
};

// Position (values 0 and 2) and width (values 1 and 3) on two mirrored arcs, edited by two
// handle images: state 0 the width handle, state 1 the position handle.
class ClavinetMultiControl : public MultiElementControl, public Appearance {
public:
    ClavinetMultiControl(View* parent, const ViewPlacement& placement, int32_t tag);

    void ViewOnDrawRegionContent(ImagePort*) override {}
    void ViewOnDrawContent(DrawPort* port) override;
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
    void ControlOnTrackUpdate(ControlPart* part, bool inside, bool wasInside) override;
    void ControlOnTrackEnd(ControlPart*, bool) override;
    void ControlOnValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) override;

    // One tracking step with the pointer's y at `y` (already less the grab offset).
    void ClavinetMultiTrack(ControlPart part, float y);

    int32_t widthActive = 0;
    int32_t positionActive = 0;
};

// Low end (value 0), high end (value 1) and a centre thumb (value 2) whose track spans the room
// between the ends. Thumbs in states 0 to 2; bars in states 3 (between the ends) and 4 (low end
// to the centre thumb).
class SliderKind3 : public ValueControl, public Appearance {
public:
    SliderKind3(View* parent, const ViewPlacement& placement, int32_t tag);

    void ViewOnDrawRegionContent(ImagePort*) override {}
    void ViewOnDrawContent(DrawPort* port) override;
    bool ViewCanOpen() override;
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
    void ControlOnTrackUpdate(ControlPart* part, bool inside, bool wasInside) override;
    void ControlOnTrackEnd(ControlPart*, bool) override { ControlRedrawContent(); }
    void ControlValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) override;

    // Part 2's track between the ends' thumbs, keeping its value.
    void SliderRetrackCentre();
    // One tracking step with the pointer's x at `x` (already less the grab offset).
    void SliderTrack(ControlPart part, float x);
    FloatPoint ThumbTopLeft(int32_t id) const;
};

} // namespace mizar::widgets
