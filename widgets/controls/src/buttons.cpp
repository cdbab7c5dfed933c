/*
 * Draws four kinds of controls and turns pointer gestures into their values: a two-state base, a
 * push button built on it, a number dragged up and down, and a pad that drives two partner
 * controls. ControlOnHitTest picks a part and records the state of the press, ControlOnTrackUpdate
 * turns the pointer into values, and ControlOnTrackEnd settles the look or announces the result.
 * The number and the pad compute a drag from the value at the press, not from the last update, so
 * rounding never accumulates. Both drawing paths, DrawPort and ImagePort, ask one helper per class
 * which state and tile to show.
 */
#include "widgets/controls/buttons.h"

#include "compose.h"
#include "graphics/port_state.h"
#include "graphics/ports.h"
#include "widgets/core/draw_state_guard.h"
#include "widgets/core/toolkit_state.h"

#include <cmath>
#include <cstdlib>

namespace mizar::widgets {

using graphics::GImage;
using graphics::RefPtr;

namespace {

// Left and top edges belong to the rectangle, right and bottom ones do not, so two rectangles that
// share an edge never both claim a point. A NaN coordinate fails the comparisons and is outside.
bool InsideRect(const FloatRect& r, FloatPoint p) {
    return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
}

bool Tiled(const GImage* im) {
    return im && im->drawMode == graphics::ImageDrawMode::Tiled;
}

FloatPoint Centre(const FloatRect& r) {
    return FloatPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

int32_t Saturate(double v) {
    // Written as a negated comparison so that NaN lands here too and becomes INT32_MIN; converting
    // it to int32_t would be undefined.
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(v);
}

} // namespace

// ---- TwoStateControl ----

TwoStateControl::TwoStateControl(View* parent, const ViewPlacement& placement, int32_t tag, int32_t m)
    : Control(parent, placement, tag, 0, 0, 1, 1), mode(m) {}

void TwoStateControl::ViewOnDrawRegionContent(ImagePort* port) {
    DrawStateGuard guard(port);
}

void TwoStateControl::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> copy;
    ControlCopyBackgroundImage(copy);
}

bool TwoStateControl::ControlContainsPoint(FloatPoint point, ControlPart*) {
    // The point arrives by value, so this conversion changes a local copy; hotRect is compared in
    // panel coordinates.
    ViewLocalToPanelPoint(point);
    return InsideRect(hotRect, point);
}

// A miss answers part 0 with -1. A hit records the value and whether it stood at the maximum (2)
// or not (0) before tracking changes anything.
ControlPart& TwoStateControl::ControlOnHitTest(ControlPart& out, FloatPoint point) {
    ControlPart probe{1, 0};
    if (!ControlContainsPoint(point, &probe)) {
        out = ControlPart{0, -1};
        return out;
    }
    pressValue = ControlGetValue(0);
    pressState = pressValue == ControlGetValueMax(0) ? 2 : 0;
    out = ControlPart{1, 0};
    return out;
}

// Without toggling, the value is held at the maximum for as long as tracking lasts and
// ControlOnTrackEnd drops it to the minimum. With toggling, the first update flips the value and
// Pressed marks the flip as done: from 0 in a range of 0 to 1 it goes to 1 and stays there through
// later updates.
void TwoStateControl::ControlOnTrackUpdate(ControlPart*, bool, bool) {
    if (!TwoStateIsToggle()) {
        drawState = TwoStateDraw::On;
        ControlSetValueFromUser(ControlGetValueMax(0), true, true, true, 0, kGestureDrag);
        return;
    }
    // One flip per press, however many drags follow.
    if (drawState == TwoStateDraw::Pressed) return;
    // Set before the value changes, because ControlOnValueChanged leaves drawState alone while it
    // is Pressed.
    drawState = TwoStateDraw::Pressed;
    // A value between the two ends counts as off, so the flip takes it to the maximum.
    const bool on = ControlGetValue(0) == ControlGetValueMax(0);
    ControlSetValueFromUser(on ? ControlGetValueMin(0) : ControlGetValueMax(0), true, true, false, 0,
                            kGestureDrag);
}

void TwoStateControl::ControlOnTrackEnd(ControlPart*, bool) {
    if (!TwoStateIsToggle()) {
        drawState = TwoStateDraw::Off;
        ControlSetValueFromUser(ControlGetValueMin(0), true, true, true, 0, kGestureDrag);
        return;
    }
    // The old state is usually Pressed here, left by ControlOnTrackUpdate, so the button redraws
    // as On or Off. If no update came and the picture already matches the value, there is no
    // redraw.
    const int32_t old = drawState;
    drawState = ControlGetValue(0) == ControlGetValueMax(0) ? TwoStateDraw::On : TwoStateDraw::Off;
    ControlBuildBackgroundImage();
    if (drawState != old) ViewRedrawNow(nullptr, nullptr);
}

// Makes the picture follow the value, except during a toggle press, where ControlOnTrackEnd does
// it at release.
void TwoStateControl::ControlOnValueChanged(bool, bool, bool, int32_t id) {
    if (drawState == TwoStateDraw::Pressed) return;
    drawState = ControlGetValue(id) == ControlGetValueMax(id) ? TwoStateDraw::On : TwoStateDraw::Off;
}

// Changes the picture and not the value, so the next value change or the end of tracking can
// replace what is set here.
void TwoStateControl::TwoStateSetDrawState(int32_t state, bool redraw) {
    drawState = state;
    if (redraw) ViewRedrawNow(nullptr, nullptr);
}

// ---- PushButton ----

PushButton::PushButton(View* parent, const ViewPlacement& placement, int32_t tag, int32_t m)
    : TwoStateControl(parent, placement, tag, m) {}

// Chooses the picture for both drawing methods. With enableState 2 and tileRow 5 the result is
// state 0, column drawState, row 5; with tileRow -1 each draw state has an image of its own, so
// the state is drawState and the tile is 0, 0. Any other enableState uses state 0 with column 4
// for On and 3 for the rest.
void PushButton::PushButtonLook(int32_t& state, int32_t& column, int32_t& row) const {
    // A tile row of -1 on a tiled image would ask for a tile above the image: row 0 stands in.
    row = tileRow < 0 ? 0 : tileRow;
    if (enableState == 2 && tileRow >= 0) {
        state = 0, column = drawState;
    } else if (enableState == 2) {
        state = drawState, column = 0;
    } else {
        state = 0, column = drawState == TwoStateDraw::On ? 4 : 3;
    }
}

void PushButton::ViewOnDrawRegionContent(ImagePort* port) {
    if (!port) return;
    DrawStateGuard guard(port);
    int32_t state, column, row;
    PushButtonLook(state, column, row);
    const GImage* image = AppearanceGetStateImage(state);
    if (!image) return;
    const FloatPoint at = AppearanceGetStateOffset(state);
    if (Tiled(image))
        AppearanceBlitStateTile(port, at, state, column, row);
    else
        AppearanceBlitState(port, at, state);
}

void PushButton::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work;
    // The state is composed onto the background image first and the port gets the finished picture
    // in a single draw. Without a background image nothing is drawn.
    ControlCopyBackgroundImage(work);
    if (!work) return;
    int32_t state, column, row;
    PushButtonLook(state, column, row);
    AppearanceDrawStateTile(work.get(), AppearanceGetStateOffset(state), state, column, row);
    if (port) port->DrawImage(work.get());
}

// Decides by the picture's shape, using state 0 whatever state is on show. The point is first
// moved into image coordinates: with an offset of (2, 3), a local (10, 10) is tested at (8, 7).
// With no image there is no shape to miss, so the point is accepted.
bool PushButton::ImageAccepts(FloatPoint local) const {
    if (!AppearanceGetStateImage(0)) return true;
    const FloatPoint offset = AppearanceGetStateOffset(0);
    const FloatPoint at{local.x - offset.x, local.y - offset.y};
    if (AppearanceHitTestTile(at, 0, drawState, tileRow < 0 ? 0 : tileRow)) return true;
    // A hot rectangle set apart from the frame takes the whole rectangle.
    return hotRect.left != frame.left || hotRect.top != frame.top || hotRect.right != frame.right ||
           hotRect.bottom != frame.bottom;
}

// The rectangle test works in panel coordinates and the image test in local ones. The base
// converts its own copy of the point, so the one passed on is still local.
bool PushButton::ControlContainsPoint(FloatPoint point, ControlPart* part) {
    if (!TwoStateControl::ControlContainsPoint(point, part)) return false;
    return ImageAccepts(point);
}

// Starts from a panel point, hence the conversion before ImageAccepts. hotRect is not tested for
// containment here.
bool PushButton::ViewHitTestHook(FloatPoint panelPoint) {
    ViewPanelToLocalPoint(panelPoint);
    return ImageAccepts(panelPoint);
}

// ---- BitmapValueControl ----

BitmapValueControl::BitmapValueControl(View* parent, const ViewPlacement& placement, int32_t tag,
                                       int32_t mode)
    : Control(parent, placement, tag, 2147483646, 0, 2147483647, 1), textMode(mode) {
    textStyle.SetText(graphics::DefaultText());
    textStyle.SetTextColor(graphics::ColorRgb(255, 0, 0));
    textStyle.SetTextSecondColor(graphics::ColorRgb(255, 0, 0));
    ViewGetContentRect(textRect);
}

// Finds the picture for the current frameColumn in one of two layouts. A tiled state-0 image holds
// the frames as columns, with column 3 for an enableState other than 2; otherwise each frame is
// the image of the state with that number. On false the three outputs are not set, so callers must
// not read them.
bool BitmapValueControl::Look(int32_t& state, int32_t& column, int32_t& row) const {
    const GImage* image = AppearanceGetStateImage(0);
    if (!image) return false;
    if (Tiled(image)) {
        state = 0;
        column = enableState == 2 ? frameColumn : 3;
        // The frame row is kept by whoever installs the images; a missing or negative one is row 0.
        row = AppearanceGetStateWord(0);
        if (row < 0) row = 0;
        return true;
    }
    if (!AppearanceGetStateImage(frameColumn)) return false;
    state = frameColumn, column = 0, row = 0;
    return true;
}

void BitmapValueControl::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work;
    ControlCopyBackgroundImage(work);
    if (!work) return;
    int32_t state, column, row;
    if (Look(state, column, row))
        AppearanceDrawStateTile(work.get(), AppearanceGetStateOffset(0), state, column, row);
    // A local copy, so the fade below does not stick to textStyle.
    graphics::TextAttr style;
    style.SetText(textStyle);
    if (enableState != 2) style.textColor.alpha = 32;
    const std::string text = ControlGetValueFullText(0);
    // A positive textMode draws the text into the work image, so picture and text reach the port
    // together; if the offscreen port does not open, the picture still goes out without text.
    // Otherwise the text goes straight to the port, after the image that would cover it.
    if (textMode > 0) {
        if (RefPtr<DrawPort> onCopy = graphics::GfxPortOpenOffscreen(work)) {
            onCopy->SetText(style);
            onCopy->DrawTextInRect(textRect, FloatPoint{0, 0}, text.c_str());
        }
        if (port) port->DrawImage(work.get());
    } else if (port) {
        port->DrawImage(work.get());
        port->SetText(style);
        port->DrawTextInRect(textRect, FloatPoint{0, 0}, text.c_str());
    }
}

void BitmapValueControl::ViewOnDrawRegionContent(ImagePort* port) {
    if (!port) return;
    DrawStateGuard guard(port);
    int32_t state, column, row;
    if (Look(state, column, row)) {
        const GImage* image = AppearanceGetStateImage(state);
        if (Tiled(image))
            AppearanceBlitStateTile(port, AppearanceGetStateOffset(0), state, column, row);
        else
            AppearanceBlitState(port, AppearanceGetStateOffset(0), state);
    }
    port->SetText(textStyle);
    // Must follow SetText, which sets the port's text attributes from textStyle and would undo the
    // fade.
    if (enableState != 2) port->textColor.alpha = 32;
    port->DrawText(textRect, ControlGetValueFullText(0).c_str());
}

// Part 1 is the drag area; outside it, part 2 (above local y 0) steps the value up and part 3
// steps it down in ControlOnTrackUpdate. frameColumn 2 is set in either case, and
// ControlOnTrackEnd sets it back to 0.
ControlPart& BitmapValueControl::ControlOnHitTest(ControlPart& out, FloatPoint point) {
    FloatRect content;
    ViewGetContentRect(content);
    frameColumn = 2;
    if (InsideRect(content, point)) {
        const FloatPoint c = Centre(content);
        grabOffset = FloatPoint{point.x - c.x, point.y - c.y};
        if (AppearanceGetStateImage(0)) ViewRedrawNow(nullptr, nullptr);
        out = ControlPart{1, 0};
    } else {
        out = ControlPart{point.y < 0 ? 2 : 3, 0};
    }
    return out;
}

void BitmapValueControl::ControlOnTrackUpdate(ControlPart* part, bool, bool) {
    controlFlags &= ~ControlFlag::Busy;
    const int32_t press = ControlGetPressValue(0);
    const int32_t mode = part ? part->part : 0;
    if (mode == 2 || mode == 3) {
        // Widened to 64 bits so that a step from INT32_MAX does not overflow before Saturate. The
        // step starts from the press value, so repeated updates of one press do not add up: 10
        // gives 11 each time.
        const int64_t v = int64_t(press) + (mode == 2 ? 1 : -1);
        ControlSetValueFromUser(Saturate(double(v)), true, true, true, 0, kGestureDrag);
        return;
    }
    // Doubles, because the distance between two int32 ends may not fit an int32. An empty range
    // leaves nothing to drag.
    const double lo = ControlGetValueMin(0), hi = ControlGetValueMax(0);
    if (hi - lo <= 0) return;
    // 64 pixels up move the value by the larger of its two spans from the press value.
    const double f = (double(pressPoint.y) - WidgetsState().control.lastPoint.y) / 64.0;
    const double p = press;
    // With a range of 0 to 100 and a press at 20, 16 pixels up give f = 0.25 and 20 + 0.25 * 80 =
    // 40. From a press at 80 the lower span is the larger, so the same move gives 80 + 0.25 * 80 =
    // 100.
    const double v = std::fabs(hi - p) >= std::fabs(lo - p) ? p + f * (hi - p) : p + f * (p - lo);
    // Adding 0.5 and flooring rounds halves upward: 2.5 becomes 3 and -2.5 becomes -2.
    ControlSetValueFromUser(Saturate(std::floor(v + 0.5)), false, false, false, 0, kGestureDrag);
    ControlBroadcastValue(false, 0);
    ViewOnDrawContent(ControlGetDrawPort());
}

void BitmapValueControl::ControlOnTrackEnd(ControlPart*, bool) {
    // Reset before the draw, which reads it through Look.
    frameColumn = 0;
    ViewOnDrawContent(ControlGetDrawPort());
    controlFlags &= ~ControlFlag::Busy;
    ControlBroadcastValue(true, 0);
}

// ---- XYPadControl ----

XYPadControl::XYPadControl(View* parent, const ViewPlacement& placement, int32_t tag)
    : Control(parent, placement, tag, -1, 0, 127, 2) {}

void XYPadControl::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    ControlIsDrawingOffscreen();
}

// Passes the gesture to the partners alone; ControlEndGesture closes them in reverse order, so the
// two gestures nest.
void XYPadControl::ControlBeginGesture(int32_t kind, int32_t) {
    if (partnerA) partnerA->ControlBeginGesture(kind, 0);
    if (partnerB) partnerB->ControlBeginGesture(kind, 0);
}

void XYPadControl::ControlEndGesture(int32_t kind) {
    if (partnerB) partnerB->ControlEndGesture(kind);
    if (partnerA) partnerA->ControlEndGesture(kind);
}

ControlPart& XYPadControl::ControlOnHitTest(ControlPart& out, FloatPoint point) {
    FloatRect content;
    ViewGetContentRect(content);
    // A pad whose partners were never stored has nothing to drive.
    if (!InsideRect(content, point) || !partnerA || !partnerB) {
        out = ControlPart{0, -1};
        return out;
    }
    const FloatPoint c = Centre(content);
    grabOffset = FloatPoint{point.x - c.x, point.y - c.y};
    // Both partners' values are saved as the base of the whole drag and mirrored into the pad's
    // own values, id 0 for the first partner and id 1 for the second.
    pressValueA = partnerA->ControlGetValue(0);
    pressValueB = partnerB->ControlGetValue(0);
    ControlSetValueFromUser(pressValueA, false, false, false, 0, kGestureDrag);
    ControlSetValueFromUser(pressValueB, false, false, false, 1, kGestureDrag);
    for (Control* partner : {partnerA, partnerB}) {
        partner->ControlBuildBackgroundImage();
        // Stays set on both partners until ControlOnTrackEnd clears it.
        partner->controlFlags |= ControlFlag::Busy;
    }
    out = ControlPart{1, 0};
    return out;
}

// The first partner follows vertical movement and the second horizontal. A positive f (pointer up,
// or left) heads for the maximum and a negative one for the minimum, each over its own span: from
// 100 in 0 to 127, f = 0.5 gives 114 and f = -0.5 gives 50.
void XYPadControl::ControlOnTrackUpdate(ControlPart*, bool, bool) {
    if (!partnerA || !partnerB) return;
    const FloatPoint pointer = WidgetsState().control.lastPoint;
    const float fy = (pressPoint.y - pointer.y) * kPerPixel;
    const float fx = (pressPoint.x - pointer.x) * kPerPixel;
    struct Axis {
        Control* partner;
        float f;
        int32_t press;
        int32_t ownId;
    } const axes[] = {{partnerA, fy, pressValueA, 0}, {partnerB, fx, pressValueB, 1}};
    for (const Axis& a : axes) {
        const double press = a.press;
        const double target = a.f >= 0 ? a.partner->ControlGetValueMax(0) : a.partner->ControlGetValueMin(0);
        // Capped at 1, so a long drag stops exactly at the target end.
        const double t = std::min(double(std::fabs(a.f)), 1.0);
        const int32_t v = Saturate(std::floor(press + (target - press) * t + 0.5));
        if (!a.partner->ControlSetValueFromUser(v, false, true, false, 0, kGestureDrag)) continue;
        // Reads the value back from the partner instead of using v, so the pad shows what the
        // partner really holds. A partner that reports no change was skipped above.
        ControlSetValueFromUser(a.partner->ControlGetValue(0), false, false, false, a.ownId, kGestureDrag);
        a.partner->ViewRedrawNow(nullptr, nullptr);
        a.partner->ControlReleaseBackgroundImage();
    }
}

void XYPadControl::ControlOnTrackEnd(ControlPart*, bool) {
    // Both flags are cleared before either broadcast, so a listener reacting to the first partner
    // does not find the second still Busy.
    for (Control* partner : {partnerA, partnerB})
        if (partner) partner->controlFlags &= ~ControlFlag::Busy;
    if (partnerA) partnerA->ControlBroadcastValue(true, 0);
    if (partnerB) partnerB->ControlBroadcastValue(true, 0);
}

} // namespace mizar::widgets
