/*
 * Paints organ-style controls and turns pointer positions into values for a drawbar bank, two push
 * buttons, a linear slider and a knob, plus a timed picture strip. The bank, slider and knob
 * compose on a copy of their background and put the finished picture on the port in one call.
 * Drawbar rectangles are derived from the control values, so DrawbarBankPlaceBar has to run after
 * a value changes before hit testing and drawing can follow it.
 */
#include "widgets/instruments/organ_controls.h"

#include "graphics/draw_port.h"
#include "graphics/port_state.h"
#include "graphics/ports.h"
#include "widgets/core/toolkit_state.h"

#include <algorithm>
#include <cmath>

namespace mizar::widgets {

using graphics::GImage;
using graphics::IntRect;
using graphics::RefPtr;

namespace {

constexpr float kBarLeft[DrawbarBank::kMaxBars] = {9, 26, 43, 60, 77, 94, 111, 128, 145};
// The kind picks the cap picture in DrawbarBankDraw: 0 takes state 4, 1 takes state 5 and 3 takes
// state 6, so bars 4, 6 and 7 get state 6.
constexpr int32_t kBarKind[DrawbarBank::kMaxBars] = {0, 0, 1, 1, 3, 1, 3, 3, 1};
constexpr float kCapAboveBottom = 26.0f;
constexpr float kSweepStrip = 7.0f;    // a sweep catches a bar in its rightmost pixels
constexpr float kSweepMargin = 100.0f; // beyond this above or below the bank a sweep does nothing
constexpr float kNinth = 0.11111111f;
constexpr int32_t kPartBar = 1, kPartSweep = 2;

bool Tiled(const GImage* im) {
    return im && im->drawMode == graphics::ImageDrawMode::Tiled && im->tileColumns > 0 && im->tileRows > 0;
}

int32_t Trunc(float v) {
    // The negated test also catches NaN, which leaves here as 1073741823. Casting a float outside
    // the int range is undefined, so large values stop near 2^30 instead.
    if (!(std::fabs(v) < 1073741824.0f)) return v < 0 ? -1073741824 : 1073741823;
    return int32_t(v);
}

void Over(Appearance& look, int32_t state) {
    graphics::PixelTransfer t;
    graphics::PixelTransferInitAlpha(t, graphics::TransferMode::Over, 255);
    look.AppearanceSetStateTransfer(state, t);
}

void ResetClip(GImage& work) {
    graphics::GImageSetClipRect(work, IntRect{0, 0, work.width, work.height});
}

// Rounds half away from zero into the int range.
int32_t RoundAway(double v) {
    v = v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
    return int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
}

} // namespace

// ---- DrawbarBank ----

DrawbarBank::DrawbarBank(View* parent, const ViewPlacement& placement, int32_t tag, int32_t count)
    : Control(parent, placement, tag, 0, 0, 0, std::clamp(count, 1, kMaxBars)) {
    ViewGetContentRect(bankRect);
    // Same clamp as for the base class: bars is never empty, which the hit test relies on for
    // front() and back(), and the tables are not overrun.
    const int32_t n = std::clamp(count, 1, kMaxBars);
    bars.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i)
        bars.push_back(DrawbarRecord{FloatRect{kBarLeft[i], 0, kBarLeft[i] + kBarWidth, bankRect.bottom}, i,
                                     kBarKind[i]});
}

// Shifts the bar by its normalized value: 0 leaves the top at 0 and 1 puts it at -kTravel. The
// bottom follows, so the height stays that of the bank.
void DrawbarBank::DrawbarBankPlaceBar(int32_t id) {
    if (id < 0 || id >= int32_t(bars.size())) return;
    DrawbarRecord& bar = bars[size_t(id)];
    const float height = bankRect.bottom - bankRect.top;
    bar.rect.top = -kTravel * ControlGetValueNormalized(id);
    bar.rect.bottom = bar.rect.top + height;
}

// Left of the first bar or right of the last, a sweep starts that is tied to the end bar. A point
// inside a bar drags that bar, and the space uncovered beneath it, down to the bank's bottom,
// sweeps. Gaps between bars give part 0.
ControlPart& DrawbarBank::DrawbarBankHitTest(ControlPart& out, FloatPoint p) {
    const int32_t last = int32_t(bars.size()) - 1;
    if (p.x < bars.front().rect.left) return out = ControlPart{kPartSweep, 0};
    if (p.x > bars.back().rect.right) return out = ControlPart{kPartSweep, last};
    for (const DrawbarRecord& bar : bars) {
        const FloatRect& r = bar.rect;
        if (r.left > p.x || p.x >= r.right) continue;
        if (r.top <= p.y && p.y < r.bottom) return out = ControlPart{kPartBar, bar.id};
        if (r.bottom <= p.y && p.y < bankRect.bottom) return out = ControlPart{kPartSweep, bar.id};
    }
    return out = ControlPart{0, 0};
}

void DrawbarBank::ControlOnTrackUpdate(ControlPart* part, bool, bool) {
    if (!part) return;
    const FloatPoint pointer = WidgetsState().control.lastPoint;
    DrawbarBankTrack(*part, FloatPoint{pointer.x - grabOffset.x, pointer.y - grabOffset.y});
}

// A bar drag sets only the bar it started on, while a sweep sets whichever bar has its right-hand
// strip under the pointer, so one gesture can set several in turn.
void DrawbarBank::DrawbarBankTrack(ControlPart part, FloatPoint p) {
    bool changed = false;
    auto set = [&](int32_t value, int32_t id) {
        changed |= ControlSetValueFromUser(value, false, true, false, id, kGestureDrag);
    };
    if (part.part == kPartBar) {
        if (part.id < 0 || part.id >= int32_t(bars.size())) return;
        currentBar = part.id;
        // Positions 0 to kTravel run from the maximum down to the minimum. With a range of 0 to 8,
        // t = 0.25 gives 8 - 2 + 0.5 = 6.5, floored to 6.
        const double t = std::clamp(double(p.y) / kTravel, 0.0, 1.0);
        const double lo = ControlGetValueMin(part.id), hi = ControlGetValueMax(part.id);
        set(int32_t(std::clamp(std::floor(hi + (lo - hi) * t + 0.5), -2147483648.0, 2147483647.0)), part.id);
    } else if (part.part == kPartSweep) {
        const float height = bankRect.bottom - bankRect.top;
        if (p.y < -kSweepMargin || p.y >= height + kSweepMargin) return;
        for (const DrawbarRecord& bar : bars) {
            if (bar.rect.right - kSweepStrip > p.x || p.x >= bar.rect.right) continue;
            // A sweep spreads the range over the bank's height instead of kTravel. At height 100
            // and range 0 to 8, p.y = 25 gives 6, while p.y = -50 is still within the margin and
            // is held at 8.
            const double t = height > 0 ? std::clamp(double(p.y) / height, 0.0, 1.0) : 0.0;
            const double lo = ControlGetValueMin(bar.id), hi = ControlGetValueMax(bar.id);
            set(RoundAway(hi + (lo - hi) * t), bar.id);
        }
    } else {
        return;
    }
    // The current bar is compared too, because taking hold of another bar needs a redraw even when
    // its value stays the same.
    if (changed || lastDrawnBar != currentBar) {
        ControlRedrawContent();
        lastDrawnBar = currentBar;
    }
}

void DrawbarBank::DrawbarBankDraw(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    for (int32_t state = 1; state <= 6; ++state)
        if (!AppearanceGetStateImage(state)) return;
    RefPtr<GImage> work;
    ControlCopyBackgroundImage(work);
    if (!work) return;
    for (int32_t state = 1; state <= 6; ++state)
        Over(*this, state);
    // Layer order matters: states 1 and 3 travel with the bar, while state 2 stays at y = 0
    // between them, over the first and under the last. The cap comes on top, measured from the
    // bar's bottom edge.
    for (const DrawbarRecord& bar : bars) {
        const float x = bar.rect.left, y = bar.rect.top;
        AppearanceDrawStateAt(work.get(), FloatPoint{x, y}, 1);
        AppearanceDrawStateAt(work.get(), FloatPoint{x, 0}, 2);
        AppearanceDrawStateAt(work.get(), FloatPoint{x, y}, 3);
        const int32_t cap = bar.kind == 0 ? 4 : bar.kind == 1 ? 5 : 6;
        AppearanceDrawStateAt(work.get(), FloatPoint{x - 1.0f, bar.rect.bottom - kCapAboveBottom}, cap);
    }
    work->SetPosition(FloatPoint{0, 0});
    if (port) port->DrawImage(work.get());
}

// ---- OrganDrawbar and OrganButton ----

OrganDrawbar::OrganDrawbar(View* parent, const ViewPlacement& placement, int32_t tag, int32_t mode)
    : PushButton(parent, placement, tag, mode) {
    ViewGetContentRect(levelRect);
}

// Stores the values as ninths for the next drawing and requests no redraw itself. A list shorter
// than nine leaves the remaining levels as they were; a value of 9 means full line height.
void OrganDrawbar::DrawbarSetPositions(const int32_t* values, int32_t count) {
    if (!values) return;
    for (int32_t i = 0; i < std::min(count, 9); ++i)
        levels[i] = float(values[i]) * kNinth;
}

void OrganDrawbar::ViewOnDrawContent(DrawPort* port) {
    PushButton::ViewOnDrawContent(port);
    if (!port) return;
    graphics::GfxPortStateSaver keep(port);
    graphics::PixelTransfer t;
    graphics::PixelTransferInitAlpha(t, graphics::TransferMode::Over, 255);
    port->SetStrokeTransfer(t);
    port->SetStrokeStyle(0);
    port->SetStrokeColor(graphics::ColorRgba(0, 0, 0, 128));
    FloatRect r = levelRect;
    if (drawState != 0) r.left += 1, r.top += 1, r.right += 1, r.bottom += 1;
    // A rectangle 46 wide gives a step of 5, so the nine lines stand 0, 5 and so on up to 40 from
    // the left.
    const float step = (r.right - r.left - 1.0f) * kNinth;
    const float h = r.bottom - r.top - 2.0f;
    for (int32_t i = 0; i < 9; ++i) {
        const float x = r.left + float(i) * step;
        port->StrokeLineXY(x, r.top, x, r.top + h * levels[i], false);
    }
}

void OrganButton::ButtonSetMarked(bool on, bool redrawNow) {
    marked = on;
    if (redrawNow) ViewRedrawNow(nullptr, nullptr);
}

// Lends the base class another draw state for one call: a marked button paints as 3 when its state
// is non-zero and as 4 when it is 0. The real state must go back, since the next drawing chooses
// from it.
void OrganButton::ViewOnDrawContent(DrawPort* port) {
    const int32_t s = drawState;
    if (marked) drawState = s != 0 ? 3 : 4;
    PushButton::ViewOnDrawContent(port);
    drawState = s;
}

// ---- OrganLinearControl ----

ControlPart& OrganLinearControl::ControlOnHitTest(ControlPart& out, FloatPoint point) {
    ControlSetValueTipShift(15, -15);
    FloatRect content;
    ViewGetContentRect(content);
    if (content.left <= point.x && point.x < content.right && content.top <= point.y &&
        point.y < content.bottom) {
        FloatPoint p;
        ValueControlGetPartPosition(p, 0);
        // Keeping the distance to the part's position lets a drag hold the thumb where it was
        // caught.
        grabOffset = FloatPoint{point.x - p.x, point.y - p.y};
        return out = ControlPart{1, 0};
    }
    return out = ControlPart{0, 0};
}

void OrganLinearControl::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work;
    ControlCopyBackgroundImage(work);
    if (!work) return;
    FloatPoint O, P, S;
    ValueControlGetPartOrigin(O, 0);
    ValueControlGetPartPosition(P, 0);
    ValueControlGetPartSize(S, 0);
    const int32_t W = work->width, H = work->height;
    if (AppearanceGetStateImage(2)) {
        // State 2 shows only between origin and part: horizontally, origin 10 and part 60 reveal
        // columns 10 to 60. Min and max keep the rectangle ordered when the part lies on the other
        // side of the origin.
        const IntRect lit =
            horizontal ? IntRect{Trunc(std::min(O.x, P.x)), 0, Trunc(std::max(O.x, P.x)), H}
                       : IntRect{0, Trunc(std::min(P.y, O.y + 1.0f)), W, Trunc(std::max(P.y, O.y + 1.0f))};
        graphics::GImageSetClipRect(*work, lit);
        Over(*this, 2);
        AppearanceDrawStateAt(work.get(), FloatPoint{0, 0}, 2);
    }
    if (AppearanceGetStateImage(3)) {
        graphics::GImageSetClipRect(*work,
                                    horizontal ? IntRect{Trunc(P.x), 0, W, H} : IntRect{0, 0, W, Trunc(P.y)});
        Over(*this, 3);
        AppearanceDrawStateAt(work.get(), FloatPoint{0, 0}, 3);
    }
    // The clip still holds the band of the last picture, so it is widened again before the marker
    // is stroked.
    ResetClip(*work);
    RefPtr<DrawPort> onImage = graphics::GfxPortOpenOffscreen(work);
    if (!onImage) return;
    const FloatPoint q{P.x - S.x, P.y - S.y};
    const FloatPoint along = horizontal ? FloatPoint{0, 7} : FloatPoint{7, 0};
    graphics::PixelTransfer t;
    graphics::PixelTransferInitAlpha(t, graphics::TransferMode::HardLight, 255);
    onImage->SetStrokeTransfer(t);
    onImage->SetStrokeStyle(0);
    onImage->SetStrokeColor(graphics::ColorRgba(32, 32, 64, 210));
    onImage->StrokeLine(q, FloatPoint{q.x + along.x, q.y + along.y}, true);
    onImage->SetStrokeColor(graphics::ColorRgba(255, 255, 255, 210));
    onImage->StrokeLine(FloatPoint{q.x + 0.5f, q.y + 0.5f},
                        FloatPoint{q.x + along.x + 0.5f, q.y + along.y + 0.5f}, true);
    onImage = nullptr;
    work->SetPosition(FloatPoint{0, 0});
    if (port) port->DrawImage(work.get());
}

// ---- KnobWithCover ----

ControlPart& KnobWithCover::ControlOnHitTest(ControlPart& out, FloatPoint p) {
    ControlSetValueTipPosition(FloatPoint{Width() + 1.0f, 0.0f});
    const ArcElement* e = MultiControlElement(0);
    if (!e) return out = ControlPart{0, -1};
    // Distance from the centre decides: up to innerRadius is the body, beyond radius and up to
    // outerRadius the ring, and a gap between innerRadius and radius hits nothing. Only the body
    // stores a grab offset.
    const float d = std::hypot(p.x - e->centre.x, p.y - e->centre.y);
    if (d <= e->innerRadius) {
        grabOffset = FloatPoint{p.x - e->centre.x, p.y - e->centre.y};
        return out = ControlPart{KnobPart::Body, 0};
    }
    if (e->radius < d && d <= e->outerRadius) return out = ControlPart{KnobPart::Ring, 0};
    return out = ControlPart{0, -1};
}

void KnobWithCover::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work;
    ControlCopyBackgroundImage(work);
    if (!work) return;
    if (Tiled(AppearanceGetStateImage(2))) {
        Over(*this, 2);
        AppearanceDrawStateTile(work.get(), AppearanceGetStateOffset(2), 2, std::max(0, ControlGetValue(0)),
                                0);
    }
    if (const ArcElement* e = MultiControlElement(0); e && AppearanceGetStateImage(0)) {
        // The turn is in degrees and is passed on as a fraction of a circle, 90 becoming 0.25.
        // Subtracting the anchor puts the picture's anchor point on the element's centre.
        const float a = MultiControlGetElementTurn(0);
        Over(*this, 0);
        AppearanceDrawStateTileAt(
            work.get(), FloatPoint{e->centre.x - e->anchor.x, e->centre.y - e->anchor.y}, 0, a / 360.0f, 0);
    }
    work->SetPosition(FloatPoint{0, 0});
    if (port) port->DrawImage(work.get());
}

// ---- TimerView ----

TimerView::TimerView(View* parent, const ViewPlacement& placement, int32_t intervalMs, bool run)
    : View(parent, placement), GfxTimer(intervalMs, run) {}

// The still frame is chosen only if the timer was stopped on entry, so a call during a run does
// not disturb the cycle. Stopping leaves the frame of the last tick in place.
void TimerView::TimerViewSetState(bool stillFrame, bool run, bool redrawNow) {
    const bool wasRunning = running;
    if (!wasRunning) frameIndex = stillFrame ? 1 : 0;
    if (run && !wasRunning) Start();
    if (!run && wasRunning) Stop();
    if (redrawNow) ViewRedrawNow(nullptr, nullptr);
}

void TimerView::TimerViewTick() {
    const GImage* strip = AppearanceGetStateImage(0);
    if (!strip) return;
    // Strips of fewer than three columns have no cycle to run; the frame stays at column 0.
    const int32_t n = Tiled(strip) ? strip->tileColumns : 0;
    // The last column stays out of the cycle: with 10 columns the frames run from 0 to 8 and then
    // return to 0.
    frameIndex = n >= 3 && frameIndex + 1 <= n - 2 ? frameIndex + 1 : 0;
    ViewRedrawNow(nullptr, nullptr);
}

void TimerView::ViewOnDrawContent(DrawPort* port) {
    GImage* strip = AppearanceGetStateImage(0);
    if (!port || !strip) return;
    graphics::GfxPortStateSaver keep(port);
    if (Tiled(strip))
        graphics::GImageSelectTile(*strip, std::clamp(frameIndex, 0, strip->tileColumns - 1), 0);
    strip->SetPosition(FloatPoint{0, 0});
    port->DrawImage(strip);
}

} // namespace mizar::widgets
