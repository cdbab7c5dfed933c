/*
 * Builds arc-shaped knobs that paint themselves by layering state images over a copy of their
 * background. The covered knob maps its value to an angle and back, optionally through a split
 * that gives the two parts of the range different scales, and the same split is used again when a
 * press is tracked as a vertical drag. A hit test must come first, because tracking measures from
 * the grabOffset it stores. Enabling or disabling the knob moves two cover offsets, either step by
 * step or at once, and the next draw reads them. The simpler knob shares the ring drawing but has
 * no split, box or cover.
 */
#include "widgets/instruments/covered_knob.h"

#include "graphics/blit.h"
#include "graphics/geometry.h"
#include "graphics/port_state.h"
#include "synth_geometry.h"
#include "widgets/core/draw_state_guard.h"
#include "widgets/core/image_port.h"
#include "widgets/core/toolkit_state.h"

#include <algorithm>
#include <cmath>

namespace mizar::widgets {

using graphics::GImage;
using graphics::RefPtr;
using namespace synth;

namespace {

// Middle of the box that CoveredKnobHitTest accepts, x 22 to 53 and y 62 to 73. Change them
// together, or a box drag will start with a jump.
constexpr FloatPoint kBoxCentre{37.5f, 67.5f};

// Keeps divisors away from zero. The sign of a tiny value is lost: anything within kEpsilon of
// zero becomes positive kEpsilon.
float NonZeroOf(float v) {
    return std::fabs(v) <= kEpsilon ? kEpsilon : v;
}

// The easing of the cover: k 1 is linear, larger k starts and ends more slowly.
float CoverGain(float p, float k) {
    // The second half mirrors the first, so any positive k yields 0 at p 0, 0.5 at p 0.5 and 1 at
    // p 1.
    return p < 0.5f ? 0.5f * std::pow(2 * p, k) : 1.0f - 0.5f * std::pow(2 - 2 * p, k);
}

// Takes off half a step before rounding, so the result leans lower than SynthRoundUp of the same
// number.
int32_t FloorOf(double v) {
    return SynthRoundUp(v - 0.5);
}

// The pie of a value ring that is not yet reached: from A to B in the element's direction.
struct RingCut {
    // Degrees; RingWedge may add 360 to the origin, so neither end is limited to one turn.
    float from, to;
    bool shown = true;
};

// Compares the sweep to the origin (d1) with the sweep to the value (d2), both measured from the
// start angle. When the origin is the start, everything from the value round to the start is cut.
// Otherwise the cut depends on which side of the origin the value lies, with a sweep of exactly
// 360 handled first because it is a full turn and not a return to the start.
RingCut RingWedge(const ArcElement& e) {
    if (e.arcOrigin == e.startAngle) return RingCut{e.angle, e.startAngle};
    const bool dir = e.direction == 1;
    const float d1 = SynthSweep(e.startAngle, e.arcOrigin, dir), d2 = SynthSweep(e.startAngle, e.angle, dir);
    if (d2 == 360 && d2 > d1) return RingCut{e.angle, e.arcOrigin + 360};
    if (d2 < d1 || d2 == 360) return RingCut{e.arcOrigin + 360, e.angle};
    if (d2 == d1) return RingCut{0, 0, false}; // the value sits on the origin: no ring
    // The angle lies beyond the origin: what is cleared is everything outside origin .. angle, so
    // the ring is drawn from the origin up to the value.
    return RingCut{e.angle, e.arcOrigin};
}

} // namespace

// ---- CoveredKnob ----

CoveredKnob::CoveredKnob(View* parent, const ViewPlacement& placement, int32_t tag, FloatPoint centre,
                         float radius, float startAngle, float endAngle, int32_t direction)
    : MultiElementControl(parent, placement, tag, 2), splitAngle(startAngle) {
    // Both elements get the same geometry, but placement, drawing and hit testing here read only
    // elements[0]. Element 1 supplies the value shown in the box.
    for (int32_t i = 0; i < 2; ++i)
        MultiControlAddElement(centre, radius, startAngle, startAngle, endAngle, direction, i);
}

// Pins splitValue to an angle on the arc, kept as splitOffset, the sweep from the start. A
// splitValue of 0 means no split, and the mappings then use one linear scale. Nothing is placed or
// redrawn here.
void CoveredKnob::CoveredKnobSetSplit(float angle, int32_t value) {
    splitValue = value;
    splitAngle = AngleWrap(angle);
    const ArcElement& e = elements[0];
    splitOffset = SynthSweep(e.startAngle, angle, e.direction == 1);
}

// Turns a value into its fraction of the arc. With range 0 to 100, split 20, splitOffset 135 and
// sweep 270, r is 0.5: value 10 gives 0.5 * 10 / 20 = 0.25, and value 60 gives (40 + 40 * 0.5) /
// 80 = 0.75. Both formulas meet at r when v equals the split.
float CoveredKnob::CoveredKnobSplitPosition(float v) const {
    const ArcElement& e = elements[0];
    const float lo = float(ControlGetValueMin(0)), hi = float(ControlGetValueMax(0));
    if (splitValue == 0) return hi == lo ? 0.0f : (v - lo) / (hi - lo);
    float n = float(splitValue);
    // A split on either end of the range is shifted inwards by kEpsilon, while NonZeroOf still
    // guards the divisions below. MultiControlPlaceElement repeats this, so keep the two alike.
    if (std::fabs(n - lo) <= kEpsilon) n = lo + kEpsilon;
    if (std::fabs(n - hi) <= kEpsilon) n = hi - kEpsilon;
    const float r = splitOffset / NonZeroOf(e.sweep);
    return v < n ? r * (v - lo) / NonZeroOf(n - lo) : (v - n + (hi - v) * r) / NonZeroOf(hi - n);
}

// Computes the angle for a value and stores the matching arc point in e.point. The angle itself is
// only returned, so recording it is up to the caller. The element index is ignored.
float CoveredKnob::MultiControlPlaceElement(float v, float lo, float hi, int32_t) {
    ArcElement& e = elements[0];
    const float s = e.sweep;
    float a;
    if (splitValue == 0) {
        const float t = hi == lo ? 0.0f : (v - lo) / (hi - lo);
        // For the other direction the arc runs from start down to end, so adding the remaining (1
        // - t) * s to the end angle lands t * s away from the start.
        a = e.direction == 1 ? e.startAngle + t * s : e.endAngle + (1 - t) * s;
    } else {
        float n = float(splitValue);
        if (std::fabs(n - lo) <= kEpsilon) n = lo + kEpsilon;
        if (std::fabs(n - hi) <= kEpsilon) n = hi - kEpsilon;
        float r = splitOffset / NonZeroOf(s);
        float t = v < n ? r * (v - lo) / NonZeroOf(n - lo) : (v - n + (hi - v) * r) / NonZeroOf(hi - n);
        t = std::clamp(t, 0.0f, 1.0f);
        r = NonZeroOf(r);
        // Converts the fraction into degrees on each side of the split. With r 0.5, splitOffset
        // 135 and s 270, t 0.25 gives 67.5 and t 0.75 gives 270 - 135 * 0.25 / 0.5 = 202.5.
        const float d = t <= r ? splitOffset * t / r : s - (s - splitOffset) * (1 - t) / NonZeroOf(1 - r);
        a = e.direction == 1 ? e.startAngle + d : e.startAngle - d;
    }
    a = AngleWrap(a);
    e.point = SynthOnArc(e.centre, e.radius, a);
    return a;
}

int32_t CoveredKnob::MultiControlAngleToValue(float angle, float lo, float hi, int32_t) {
    const ArcElement& e = elements[0];
    const float d = SynthSweep(e.startAngle, angle, e.direction == 1), s = e.sweep;
    if (splitValue == 0) {
        if (d <= s) return SynthRoundUp(double(hi - lo) * d / NonZeroOf(s) + lo);
        // The angle is in the gap outside the arc. Less than 90 degrees past the end picks hi, the
        // rest picks lo: with a sweep of 240, d 300 gives hi and d 340 gives lo.
        return SynthRoundUp(d - s < 90 ? hi : lo);
    }
    const double n = splitValue;
    if (d <= splitOffset) return FloorOf(n * d / NonZeroOf(splitOffset));
    // Undoes the upper part of the placement: split 20, hi 100, splitOffset 135, s 270 and d 202.5
    // give 20 + 80 * 67.5 / 135 = 60.
    return SynthRoundUp(n + (hi - n) * (d - splitOffset) / NonZeroOf(s - splitOffset));
}

// Spans up to 150 keep full scale; beyond that the scale drops at once to 50 / span, so a span of
// 200 gives 0.25.
float CoveredKnob::ControlGetDragScale(int32_t id, int32_t) {
    const int32_t span = ControlGetValueSpan(id);
    return span <= 150 ? 1.0f : 50.0f / float(span);
}

bool CoveredKnob::ShownWithFrame() const {
    return visibility == 2 && !FrameEmpty();
}

// Splits the text at its first dash and returns one side: "12-34" gives "12" when bit 0 of the
// last modifiers is set, otherwise "34". Text without a dash is returned whole.
std::string CoveredKnob::CoveredKnobBoxText() const {
    const std::string text = ControlGetValueText(1);
    const size_t dash = text.find('-');
    if (dash == std::string::npos) return text;
    return (ControlGetLastModifiers() & 1) ? text.substr(0, dash) : text.substr(dash + 1);
}

// Layers go into an offscreen copy and reach the port in one DrawImage at the end, so an early
// return leaves the port's picture as it was.
void CoveredKnob::CoveredKnobDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work;
    ControlCopyBackgroundImage(work);
    if (!work) return;
    const ArcElement& e = elements[0];
    const int32_t v0 = ControlGetValue(0);
    if (GImage* frames = AppearanceGetStateImage(0);
        frames && frames->drawMode == graphics::ImageDrawMode::Tiled) {
        // Values up to the split have a tile column each; all higher values share the last column.
        const int32_t column = v0 <= splitValue ? v0 : frames->tileColumns - 1;
        AppearanceDrawStateTile(work.get(), AppearanceGetStateOffset(0), 0, column, 0);
    }
    if (GImage* ring = AppearanceGetStateImage(1)) {
        if (e.fullCircle) {
            AppearanceDrawStateAt(work.get(), AppearanceGetStateOffset(1), 1);
        } else {
            // The wedge is cleared from a duplicate because the state image itself must stay whole
            // for later draws.
            RefPtr<GImage> copy = graphics::GImageDuplicate(ring);
            if (!copy) return; // nothing reaches the port
            const RingCut cut = RingWedge(e);
            // The radius is the distance from the centre to the image's origin corner, so the
            // wedge reaches that far. If there is no ring or clearing fails, the ring is left out
            // and drawing goes on.
            if (cut.shown && SynthClearWedge(copy, e.centre, SynthDistance(e.centre, FloatPoint{0, 0}),
                                             cut.from, cut.to, 6, e.direction == 1))
                SynthComposeAt(*copy, work, AppearanceGetStateOffset(1));
        }
    }
    if (RefPtr<DrawPort> on = graphics::GfxPortOpenOffscreen(work)) {
        const float t = graphics::AngleWrap360(e.angle) * kDegToRad, c = std::cos(t), s = std::sin(t);
        graphics::PixelTransfer light;
        light.mode = graphics::TransferMode::HardLight;
        on->SetStrokeTransfer(light);
        on->SetStrokeStyle(0);
        on->SetStrokeColor(graphics::ColorRgba(255, 255, 255, 200));
        FloatPoint m = e.centre;
        on->StrokeLineXY(m.x + e.innerRadius * c, m.y + e.innerRadius * s, m.x + e.outerRadius * c,
                         m.y + e.outerRadius * s, true);
        // The dark line is drawn half a pixel up and left of the white one, leaving the white as a
        // bright edge beside it.
        m = FloatPoint{m.x - 0.5f, m.y - 0.5f};
        on->SetStrokeColor(graphics::ColorRgba(32, 32, 64, 200));
        on->StrokeLineXY(m.x + e.innerRadius * c, m.y + e.innerRadius * s, m.x + e.outerRadius * c,
                         m.y + e.outerRadius * s, false);
        if (splitValue != 0) {
            on->SetTextFont(1);
            on->SetTextSize(9.0f);
            on->SetTextAlignment(4);
            // Green marks value 0, the same condition under which CoveredKnobHitTest lets the box
            // be grabbed.
            on->SetTextColor(v0 == 0 ? graphics::ColorRgba(0, 255, 0, 255)
                                     : graphics::ColorRgba(0, 98, 127, 255));
            on->DrawTextInRect(FloatRect{22, 64, 53, 74}, FloatPoint{0, 0}, CoveredKnobBoxText().c_str());
        }
    }
    work->SetPosition(FloatPoint{0, 0});
    // A left offset of 0 is the closed position. During an animation the covers are always drawn,
    // even at an offset that would count as open.
    const bool open = !PanelAnimationRunning() && coverLeftOffset.x != 0;
    if (!open && AppearanceGetStateImage(4)) {
        RefPtr<GImage> covered = graphics::GImageDuplicate(work.get());
        if (!covered) return;
        AppearanceDrawStateAt(covered.get(), coverLeftOffset, 2);
        AppearanceDrawStateAt(covered.get(), coverRightOffset, 3);
        graphics::PixelTransfer mask;
        // Only the alpha channel is copied from state 4, so the covered copy keeps its colours but
        // takes that image's outline. Composing it over work then shows the covers only inside
        // that outline.
        mask.mode = graphics::TransferMode::Copy;
        mask.channels = graphics::ChannelMask::Alpha;
        mask.alpha = 255;
        AppearanceSetStateTransfer(4, mask);
        AppearanceDrawStateAt(covered.get(), FloatPoint{0, 0}, 4);
        SynthComposeAt(*covered, work, FloatPoint{0, 0});
        work->SetPosition(FloatPoint{0, 0});
    }
    if (port) port->DrawImage(work.get());
}

// Animates only when the knob is on screen; otherwise it jumps straight to the final offsets.
// These must equal what CoveredKnobCoverStep reaches at progress 1: for a left image 40 wide, 0
// and 40 when closed, -40 and 80 when open.
void CoveredKnob::CoveredKnobOnEnableChanged(bool enabled) {
    const GImage* left = AppearanceGetStateImage(2);
    if (!left) return;
    if (ShownWithFrame()) {
        PanelAnimationStart(kCoverMs, enabled ? 1 : 0);
        return;
    }
    const float w = float(left->width);
    coverLeftOffset = enabled ? FloatPoint{-w, 0} : FloatPoint{0, 0};
    coverRightOffset = enabled ? FloatPoint{2 * w, 0} : FloatPoint{w, 0};
}

// Recomputes both offsets from progress alone, so skipped steps do no harm. The width of the left
// image serves for both halves.
void CoveredKnob::CoveredKnobCoverStep() {
    const GImage* left = AppearanceGetStateImage(2);
    const float w = left ? float(left->width) : 0.0f;
    if (userWord == 1) {
        const float e = CoverGain(progress, 1.0f);
        coverLeftOffset = FloatPoint{-w * e, 0};
        coverRightOffset = FloatPoint{w + w * e, 0};
    } else {
        // This exponent, about 2.74, makes 0.5 to the power k equal 0.15, so a quarter of the way
        // through the covers have moved only 7.5 percent.
        const float e = CoverGain(progress, float(std::log(0.15) / std::log(0.5)));
        coverLeftOffset = FloatPoint{-w + w * e, 0};
        coverRightOffset = FloatPoint{2 * w - w * e, 0};
    }
    if (ShownWithFrame()) ViewRedrawNow(nullptr, nullptr);
}

// Tests the box first, then the click zones, and treats anything else as the knob body. Each case
// stores the pointer's distance from an anchor, so that a drag starts from zero movement.
ControlPart& CoveredKnob::CoveredKnobHitTest(ControlPart& out, FloatPoint p) {
    ControlSetValueTipPosition(FloatPoint{Width() + 1, 0});
    ArcElement& e = elements[0];
    if (p.x >= 22 && p.x < 53 && p.y >= 62 && p.y < 73 && ControlGetValue(0) == 0) {
        grabOffset = FloatPoint{p.x - kBoxCentre.x, p.y - kBoxCentre.y};
        return out = ControlPart{1, 1};
    }
    uint32_t zone = 0;
    if (HitZoneListFind(p, zone)) {
        grabOffset = zone == 0 ? FloatPoint{p.x - kBoxCentre.x, p.y - kBoxCentre.y}
                               : FloatPoint{p.x - e.centre.x, p.y - e.centre.y};
        e.normalized = CoveredKnobSplitPosition(float(ControlGetValue(0)));
        // The zone index is stored plus one; CoveredKnobOnTrackUpdate subtracts it again to get
        // the value.
        return out = ControlPart{int32_t(zone) + 1, 0};
    }
    grabOffset = FloatPoint{p.x - e.centre.x, p.y - e.centre.y};
    e.normalized = SynthSweep(e.startAngle, e.angle, e.direction == 1) / NonZeroOf(e.sweep);
    return out = ControlPart{KnobPart::Body, 0};
}

void CoveredKnob::CoveredKnobOnTrackUpdate(const ControlPart& part) {
    const float y = WidgetsState().control.lastPoint.y - grabOffset.y;
    const int32_t raw = ControlGetPressValue(part.id);
    ArcElement& e = elements[0];
    if (part.id == 0) {
        int32_t v;
        if (part.part == KnobPart::Body) {
            const float lo = float(ControlGetValueMin(0)), hi = float(ControlGetValueMax(0));
            const float d = e.centre.y - y;
            const bool up = d >= 0;
            const float a0 = SynthSweep(e.startAngle, trackStartAngle, e.direction == 1);
            const float f = e.direction != 1 ? a0 / NonZeroOf(e.sweep) : 1 - a0 / NonZeroOf(e.sweep);
            // The 192 units of travel are shared between the two drag directions according to the
            // starting position. Without a split and with direction other than 1, a press at 25 in
            // 0 to 100 leaves 144 units upwards, so moving up 48 gives u 1/3 and value 25 + 75 / 3
            // = 50.
            const float travel = NonZeroOf(up ? 192 * (1 - f) : 192 * f);
            const float u = std::clamp(std::fabs(d) / travel, 0.0f, 1.0f);
            if (splitValue == 0) {
                // Which end an upward drag approaches depends on the direction: the maximum when
                // direction is not 1, the minimum when it is.
                const bool towardsMax = (e.direction != 1) == up;
                const float target = towardsMax ? hi : lo;
                v = SynthRoundUp(double(raw) + (double(target) - raw) * u);
            } else {
                const float c0 = trackStartNormalized;
                const float c = std::clamp(up ? c0 + (1 - c0) * u : c0 * (1 - u), 0.0f, 1.0f);
                const float r = NonZeroOf(splitOffset / NonZeroOf(e.sweep));
                const float n = float(splitValue);
                // Inverse of CoveredKnobSplitPosition: range 0 to 100, split 20, r 0.5 and c 0.75
                // give 100 - 80 * 0.25 / 0.5 = 60.
                const double w = c <= r ? lo + (n - lo) * c / r : hi - (hi - n) * (1 - c) / NonZeroOf(1 - r);
                v = SynthRoundUp(w);
                e.normalized = c;
            }
        } else {
            v = part.part - 1; // a click zone selects its value
        }
        if (ControlSetValueFromUser(v, false, true, false, 0, kGestureDrag)) ControlRedrawContent();
        return;
    }
    if (part.id != 1) return;
    if (ControlGetValueSpan(1) > 0) {
        const double lo = ControlGetValueMin(1), hi = ControlGetValueMax(1);
        const double k = (kBoxCentre.y - y) / 128.0;
        // Drag speed follows the distance to the farther end, measured from the pressed value. In
        // a range of 0 to 50, a press at 0 moved up 64 units gives 0 + 50 * 0.5 = 25.
        const double v =
            std::fabs(hi - raw) >= std::fabs(lo - raw) ? raw + (hi - raw) * k : raw + (raw - lo) * k;
        ControlSetValueFromUser(SynthRoundAway(v), false, false, false, 1, kGestureDrag);
    }
    // The box's value is reported without redrawing from the report's path.
    controlFlags &= ~ControlFlag::Busy;
    ControlBroadcastValue(false, 1);
    ControlRedrawContent();
    // Set again only after both the broadcast and the redraw have run with the flag cleared.
    controlFlags |= ControlFlag::Busy;
}

// ---- PolySynthControl ----

PolySynthControl::PolySynthControl(View* parent, const ViewPlacement& placement, int32_t tag,
                                   FloatPoint centre, float radius, float startAngle, float endAngle,
                                   int32_t direction)
    : MultiElementControl(parent, placement, tag, 1) {
    MultiControlAddElement(centre, radius, startAngle, startAngle, endAngle, direction, 0);
}

// No bounds are checked: every point given here grabs the body.
ControlPart& PolySynthControl::ControlOnHitTest(ControlPart& out, FloatPoint p) {
    const ArcElement& e = elements[0];
    grabOffset = FloatPoint{p.x - e.centre.x, p.y - e.centre.y};
    return out = ControlPart{KnobPart::Body, 0};
}

// Full scale up to a span of 96, then 32 / span, so a span of 128 gives 0.25.
float PolySynthControl::ControlGetDragScale(int32_t id, int32_t) {
    const int32_t span = ControlGetValueSpan(id);
    return span <= 96 ? 1.0f : 32.0f / float(span);
}

// Stacks state 1, the ring from state 2 cut back to the value, and state 0 on top. A failed
// duplicate abandons the whole draw, whereas a failed wedge only omits the ring.
void PolySynthControl::PolySynthControlDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work;
    ControlCopyBackgroundImage(work);
    if (!work) return;
    const ArcElement& e = elements[0];
    AppearanceDrawStateAt(work.get(), FloatPoint{0, 0}, 1);
    if (GImage* ring = AppearanceGetStateImage(2)) {
        if (e.fullCircle) {
            AppearanceDrawStateAt(work.get(), FloatPoint{0, 0}, 2);
        } else {
            RefPtr<GImage> copy = graphics::GImageDuplicate(ring);
            if (!copy) return;
            if (SynthClearWedge(copy, e.centre, SynthDistance(e.centre, FloatPoint{0, 0}), e.angle,
                                e.startAngle, 6, e.direction == 1))
                SynthComposeAt(*copy, work, FloatPoint{0, 0});
        }
    }
    // Subtracting the anchor puts that spot of the image, not its corner, on the arc point.
    AppearanceDrawStateAt(work.get(), FloatPoint{e.point.x - e.anchor.x, e.point.y - e.anchor.y}, 0);
    work->SetPosition(FloatPoint{0, 0});
    if (port) port->DrawImage(work.get());
}

// Same stacking as PolySynthControlDrawContent, but drawn straight into the port without a
// background copy. Keep the layer order and wedge arguments of both in step. Layers already drawn
// stay in the port if a later step gives up.
void PolySynthControl::PolySynthControlDrawRegionContent(ImagePort* port) {
    if (!port) return;
    DrawStateGuard guard(port);
    const ArcElement& e = elements[0];
    AppearanceBlitState(port, FloatPoint{0, 0}, 1);
    if (GImage* ring = AppearanceGetStateImage(2)) {
        if (e.fullCircle) {
            AppearanceBlitState(port, FloatPoint{0, 0}, 2);
        } else {
            RefPtr<GImage> copy = graphics::GImageDuplicate(ring);
            if (!copy) return; // and no thumb either
            if (SynthClearWedge(copy, e.centre, SynthDistance(e.centre, FloatPoint{0, 0}), e.angle,
                                e.startAngle, 6, e.direction == 1) &&
                port->Renderer())
                port->Renderer()->DrawImage(FloatPoint{0, 0}, copy.get(), nullptr, nullptr, nullptr);
        }
    }
    AppearanceBlitState(port, FloatPoint{e.point.x - e.anchor.x, e.point.y - e.anchor.y}, 0);
}

} // namespace mizar::widgets
