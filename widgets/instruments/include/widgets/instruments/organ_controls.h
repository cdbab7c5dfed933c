#pragma once
// The controls of the tonewheel-organ panel: the drawbar bank, the registration and marked
// buttons, the lit fader, the knob with its value ring and the animated film strip.
#include "graphics/timers.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/knobs.h"
#include "widgets/controls/sliders.h"
#include "widgets/core/appearance.h"
#include "widgets/core/control.h"

#include <vector>

namespace mizar::widgets {

struct DrawbarRecord {
    FloatRect rect; // left and right fixed; top and bottom follow the value
    int32_t id = 0;
    int32_t kind = 0; // cap colour group: 0, 1 or other
};

// Up to nine bars side by side, each one value pulled down over 64 pixels. A press on a bar's body
// drags that bar (part 1); a press below the bars' ends or beside the bank sweeps (part 2).
// States: 1 body, 2 fixed overlay, 3 overlay at the top, 4 to 6 the caps of kinds 0, 1 and other.
class DrawbarBank : public Control, public Appearance {
public:
    static constexpr int32_t kMaxBars = 9;
    static constexpr float kTravel = 64.0f;
    static constexpr float kBarWidth = 17.0f;

    // `count` is clamped to 1 .. 9.
    DrawbarBank(View* parent, const ViewPlacement& placement, int32_t tag, int32_t count);

    void ViewOnDrawRegionContent(ImagePort*) override {}
    void ViewOnDrawContent(DrawPort* port) override { DrawbarBankDraw(port); }
    void ViewOnHoverChanged(const FloatPoint*, int32_t) override {}
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override {
        return DrawbarBankHitTest(out, point);
    }
    void ControlOnTrackUpdate(ControlPart* part, bool inside, bool wasInside) override;
    void ControlOnTrackEnd(ControlPart*, bool) override { ControlRedrawContent(); }
    void ControlOnValueChanged(bool, bool, bool, int32_t id) override { DrawbarBankPlaceBar(id); }

    // Ids outside the bank are ignored.
    void DrawbarBankPlaceBar(int32_t id);
    ControlPart& DrawbarBankHitTest(ControlPart& out, FloatPoint point);
    // One tracking step with the pointer at `p` (already less the grab offset).
    void DrawbarBankTrack(ControlPart part, FloatPoint p);
    void DrawbarBankDraw(DrawPort* port);

    FloatRect bankRect;
    int32_t currentBar = 0;
    int32_t lastDrawnBar = -1;
    std::vector<DrawbarRecord> bars;
};

// A button with a miniature registration of nine level lines over its image.
class OrganDrawbar : public PushButton {
public:
    OrganDrawbar(View* parent, const ViewPlacement& placement, int32_t tag, int32_t mode);
    void ViewOnDrawRegionContent(ImagePort*) override {}
    void ViewOnDrawContent(DrawPort* port) override;
    // Sets the first min(count, 9) levels to value / 9; the rest keep theirs; no redraw.
    void DrawbarSetPositions(const int32_t* values, int32_t count);

    FloatRect levelRect;
    float levels[9] = {};
};

// A button whose marked flag shows draw states 3 (on) and 4 (off) without touching its value.
class OrganButton : public PushButton {
public:
    OrganButton(View* parent, const ViewPlacement& placement, int32_t tag, int32_t mode)
        : PushButton(parent, placement, tag, mode) {}
    void ViewOnDrawRegionContent(ImagePort*) override {}
    void ViewOnDrawContent(DrawPort* port) override;
    void ButtonSetMarked(bool on, bool redrawNow);

    bool marked = false;
};

// The thin fader without thumb: state 2 lit from the origin to the position, state 3 unlit
// beyond it, and a two-tone marker line at the position. The whole control grabs.
class OrganLinearControl : public SliderControl {
public:
    using SliderControl::SliderControl;
    void ViewOnDrawRegionContent(ImagePort*) override {}
    void ViewOnDrawContent(DrawPort* port) override;
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
};

// The knob as a film strip (state 0, one tile per angle step) inside a value ring (state 2, one
// tile per value). Presses: 12 the body (within the inner radius), 13 the ring.
class KnobWithCover : public ToggleControl {
public:
    using ToggleControl::ToggleControl;
    void ViewOnDrawRegionContent(ImagePort*) override {}
    void ViewOnDrawContent(DrawPort* port) override;
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
};

// A view (no input) that plays a film strip in state 0: one column per timer tick while running,
// a still frame (0 or 1) chosen by its owner while stopped.
class TimerView : public View, public Appearance, public graphics::GfxTimer {
public:
    TimerView(View* parent, const ViewPlacement& placement, int32_t intervalMs, bool running);
    void ViewOnDrawRegionContent(ImagePort*) override {}
    void ViewOnDrawContent(DrawPort* port) override;
    void OnTimer() override { TimerViewTick(); }
    void TimerViewSetState(bool stillFrame, bool run, bool redrawNow);
    void TimerViewTick();

    int32_t frameIndex = 0;
};

} // namespace mizar::widgets
