#pragma once
// Clickable and draggable image controls: two-state buttons (momentary or toggling), push buttons
// drawn from per-state images or tiles of one image, the image-driven value control of the
// plug-in framework, and the invisible XY pad that drives two partner controls.
#include "graphics/attributes.h"
#include "widgets/core/appearance.h"
#include "widgets/core/control.h"

namespace mizar::widgets {

struct TwoStateDraw {
    enum : int32_t { Off = 0, Pressed = 1, On = 2 };
};

class TwoStateControl : public Control {
public:
    static constexpr int32_t kToggle = 1;
    TwoStateControl(View* parent, const ViewPlacement& placement, int32_t tag, int32_t mode);

    void ViewOnDrawRegionContent(ImagePort* port) override;
    void ViewOnDrawContent(DrawPort* port) override;
    Control* ControlAsTwoState() override { return this; }
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
    // Inside the hot rectangle (panel coordinates).
    bool ControlContainsPoint(FloatPoint point, ControlPart* part) override;
    void ControlOnTrackUpdate(ControlPart* part, bool inside, bool wasInside) override;
    void ControlOnTrackEnd(ControlPart* part, bool inside) override;
    void ControlOnValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) override;

    // Shows a look that does not follow the value.
    void TwoStateSetDrawState(int32_t state, bool redraw);
    bool TwoStateIsToggle() const { return mode == kToggle; }

    int32_t drawState = TwoStateDraw::Off;
    int32_t pressState = 0; // 2 when the value was at its maximum at the press
    int32_t pressValue = 0;
    int32_t mode = 0;
};

// Looks: per draw state (states 0, 1, 2) or, with a tile row, tiles of state 0's image in
// columns off, pressed, on, disabled, disabled-on.
class PushButton : public TwoStateControl, public Appearance {
public:
    PushButton(View* parent, const ViewPlacement& placement, int32_t tag, int32_t mode);

    void ViewOnDrawRegionContent(ImagePort* port) override;
    void ViewOnDrawContent(DrawPort* port) override;
    bool ViewHitTestHook(FloatPoint panelPoint) override;
    bool ControlContainsPoint(FloatPoint point, ControlPart* part) override;
    // -1 returns to one image per draw state; no redraw.
    virtual int32_t PushButtonSetTileRow(int32_t row) { return tileRow = row; }

    // The state, column and row of the current look.
    void PushButtonLook(int32_t& state, int32_t& column, int32_t& row) const;

    int32_t tileRow = -1;

private:
    bool ImageAccepts(FloatPoint local) const;
};

// One value drawn as a tile of one image (columns the looks, rows the frames) with its text on
// top; a vertical drag changes it, a click above or below steps it.
class BitmapValueControl : public Control, public Appearance {
public:
    BitmapValueControl(View* parent, const ViewPlacement& placement, int32_t tag, int32_t textMode);

    void ViewOnDrawRegionContent(ImagePort* port) override;
    void ViewOnDrawContent(DrawPort* port) override;
    bool ControlShowsValueText() override { return allClicks != 0; }
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
    void ControlOnTrackUpdate(ControlPart* part, bool inside, bool wasInside) override;
    void ControlOnTrackEnd(ControlPart* part, bool inside) override;
    float ControlGetDragScale(int32_t, int32_t) override { return 0.5f; }

    graphics::TextAttr textStyle;
    int32_t textMode = 0; // > 0: the text is composed into the picture; else drawn over it
    FloatRect textRect;
    int32_t frameColumn = 0; // 0 normal, 2 pressed
    uint8_t allClicks = 1;

private:
    // The look's state, column and row; false when nothing is drawn.
    bool Look(int32_t& state, int32_t& column, int32_t& row) const;
};

// An invisible surface over two partner controls: vertical movement drives partner A, horizontal
// partner B; its own values 0 and 1 mirror theirs.
class XYPadControl : public Control {
public:
    static constexpr float kPerPixel = 0.01041f; // about 96 pixels for full deflection
    XYPadControl(View* parent, const ViewPlacement& placement, int32_t tag);

    void ViewOnDrawContent(DrawPort* port) override;
    void ControlBeginGesture(int32_t kind, int32_t id) override;
    void ControlEndGesture(int32_t kind) override;
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
    void ControlOnTrackUpdate(ControlPart* part, bool inside, bool wasInside) override;
    void ControlOnTrackEnd(ControlPart* part, bool inside) override;

    Control* partnerA = nullptr; // not owned; set by the builder before the panel opens
    Control* partnerB = nullptr;
    int32_t pressValueA = 0;
    int32_t pressValueB = 0;
};

} // namespace mizar::widgets
