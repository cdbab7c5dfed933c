/*
 * Draws sliders with one or two thumbs, hit tests them and keeps paired values consistent. A hit
 * test names a part and stores in grabOffset how far the pointer is from it. The ViewOnDrawContent
 * methods compose track pieces and thumbs on a copy of the captured background and output it
 * whole, while the ViewOnDrawRegionContent methods draw straight to an ImagePort. Thumbs use the
 * state image with their part's number, and track pieces use higher states. In the two-thumb
 * classes that override ControlValueChanged, the other value is adjusted before the normal change
 * handling.
 */
#include "widgets/controls/sliders.h"

#include "compose.h"
#include "graphics/port_state.h"
#include "graphics/ports.h"
#include "widgets/core/draw_state_guard.h"
#include "widgets/core/toolkit_state.h"

#include <algorithm>
#include <cmath>

namespace mizar::widgets {

using compose::Truncated;
using graphics::GImage;
using graphics::IntRect;
using graphics::RefPtr;

namespace {

constexpr FloatPoint kZero{0, 0};

// The right and bottom edges are outside, so a point on the border of two adjacent rectangles
// belongs to one of them.
bool InsideRect(const FloatRect& r, FloatPoint p) {
    return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
}

int32_t TruncToInt(float v) {
    // Converting a float outside the int32_t range is undefined, so such values go to the nearest
    // limit. The negated comparison also catches NaN, which ends up as INT32_MAX.
    if (!(std::fabs(v) < 2147483648.0f)) return v < 0 ? INT32_MIN : INT32_MAX;
    return int32_t(v);
}

// The working image: a copy of the captured background; null when nothing was captured.
RefPtr<GImage> WorkImage(Control& control) {
    RefPtr<GImage> work;
    control.ControlCopyBackgroundImage(work);
    return work;
}

void Show(DrawPort* port, GImage& work) {
    if (port) port->DrawImage(&work);
}

} // namespace

// ---- shared ----

bool SliderBase::SliderThumbOpaque(FloatPoint point, int32_t part, int32_t state) {
    // Tests the thumb's pixels rather than its rectangle, so transparent corners do not count as a
    // hit. grabOffset is written only on a hit, so several thumbs can be tried in turn.
    GImage* image = AppearanceGetStateImage(state);
    if (!image) return false;
    FloatPoint position, size;
    ValueControlGetPartPosition(position, part);
    ValueControlGetPartSize(size, part);
    // The image starts at position minus size, exactly where ComposeThumb and BlitThumb draw it.
    // With position 50 and size 8 it starts at 42, so a pointer at 45 tests pixel 3.
    const FloatPoint local{point.x - (position.x - size.x), point.y - (position.y - size.y)};
    if (!ImagePixelOpaque(*image, TruncToInt(local.x), TruncToInt(local.y))) return false;
    grabOffset = FloatPoint{point.x - position.x, point.y - position.y};
    return true;
}

// last is included: passing 3 sends the message to states 0 to 3.
void SliderBase::MessageToStates(intptr_t a, intptr_t b, int32_t last) {
    for (int32_t state = 0; state <= last; ++state)
        AppearanceStateMessage(state, a, b);
}

FloatPoint SliderBase::PartPosition(int32_t part) const {
    FloatPoint p;
    ValueControlGetPartPosition(p, part);
    return p;
}

// Draws a thumb into the working image. The clip is reset first, since a track piece may have left
// one that would cut the thumb off.
void SliderBase::ComposeThumb(GImage& work, int32_t part, int32_t state) {
    FloatPoint p, size;
    ValueControlGetPartPosition(p, part);
    ValueControlGetPartSize(size, part);
    compose::ResetClip(work);
    compose::SetTransferOver(*this, state);
    AppearanceDrawStateAt(&work, FloatPoint{p.x - size.x, p.y - size.y}, state);
}

// The counterpart of ComposeThumb for an ImagePort, with the same placement.
void SliderBase::BlitThumb(ImagePort& port, int32_t part, int32_t state) {
    FloatPoint p, size;
    ValueControlGetPartPosition(p, part);
    ValueControlGetPartSize(size, part);
    AppearanceBlitState(&port, FloatPoint{p.x - size.x, p.y - size.y}, state);
}

// ---- SliderControl ----

SliderControl::SliderControl(View* parent, const ViewPlacement& placement, int32_t tag,
                             const FloatPoint& start, const FloatPoint& end)
    : SliderBase(parent, placement, tag, 1) {
    ValueControlSetTrack(start, end, kZero, 0);
}

// The thumb's opaque pixels are tried first, then the whole content area, and both report part 1.
// A press beside the thumb thus also grabs it, keeping its distance from the pointer.
ControlPart& SliderControl::ControlOnHitTest(ControlPart& out, FloatPoint point) {
    ControlSetValueTipShift(15, -15);
    if (!AppearanceGetStateImage(0)) {
        out = ControlPart{0, 0};
        return out;
    }
    if (SliderThumbOpaque(point, 0, 0)) {
        out = ControlPart{1, 0};
        return out;
    }
    FloatRect content;
    if (InsideRect(ViewGetContentRect(content), point)) {
        const FloatPoint p = PartPosition(0);
        grabOffset = FloatPoint{point.x - p.x, point.y - p.y};
        out = ControlPart{1, 0};
        return out;
    }
    out = ControlPart{0, 0};
    return out;
}

void SliderControl::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work = WorkImage(*this);
    if (!work) return;
    const float W = float(work->width), H = float(work->height);
    FloatPoint P, O;
    ValueControlGetPartPosition(P, 0);
    ValueControlGetPartOrigin(O, 0);
    IntRect filled, rest;
    if (horizontal) {
        // The filled piece lies between the origin and the thumb, whichever comes first. With the
        // origin at 50, a thumb at 80 fills 50 to 80 and a thumb at 20 fills 20 to 51.
        filled = P.x > O.x ? Truncated(O.x, 0, P.x, H) : Truncated(P.x, 0, O.x + 1, H);
        rest = Truncated(P.x, 0, W, H);
    } else {
        filled = Truncated(0, std::min(P.y, O.y + 1), W, std::max(P.y, O.y + 1));
        // Vertically the rest is what lies above the thumb, since y grows downwards.
        rest = Truncated(0, 0, W, P.y);
    }
    compose::DrawClipped(*this, *work, 2, filled, kZero);
    compose::DrawClipped(*this, *work, 3, rest, kZero);
    // Drawn after both track pieces so that the thumb covers the seam between them.
    ComposeThumb(*work, 0, 0);
    Show(port, *work);
}

void SliderControl::ViewOnDrawRegionContent(ImagePort* port) {
    if (!port) return;
    DrawStateGuard guard(port);
    FloatRect content;
    ViewGetContentRect(content);
    // There is no working image here, so the extent comes from the content rectangle.
    const float W = content.right - content.left, H = content.bottom - content.top;
    FloatPoint P, O;
    ValueControlGetPartPosition(P, 0);
    ValueControlGetPartOrigin(O, 0);
    IntRect filled, rest;
    FloatRect filledArea;
    if (horizontal) {
        filledArea = FloatRect{std::min(O.x, P.x), 0, std::max(O.x, P.x), H};
        rest = Truncated(P.x, 0, W, H);
    } else {
        filledArea = FloatRect{0, std::min(P.y, O.y + 1), W, std::max(P.y, O.y + 1)};
        rest = Truncated(0, 0, W, P.y);
    }
    filled = Truncated(filledArea.left, filledArea.top, filledArea.right, filledArea.bottom);
    if (AppearanceGetStateImage(2)) {
        compose::RegionClip(*port, guard.saved, filled);
        if (horizontal && port->Renderer()) port->Renderer()->FillRect(filledArea);
        AppearanceBlitState(port, kZero, 2);
        // Puts the saved state back before the next piece; otherwise the clip of the filled part
        // would still apply to the rest and the thumb.
        DrawStateRestore(*port, guard.saved);
    }
    if (AppearanceGetStateImage(3)) {
        compose::RegionClip(*port, guard.saved, rest);
        AppearanceBlitState(port, kZero, 3);
        DrawStateRestore(*port, guard.saved);
    }
    BlitThumb(*port, 0, 0);
}

// ---- VerticalSlider ----

VerticalSlider::VerticalSlider(View* parent, const ViewPlacement& placement, int32_t tag,
                               const FloatPoint& start, const FloatPoint& end, const FloatPoint& offset)
    : SliderBase(parent, placement, tag, 1), textOffset(offset) {
    textStyle.SetText(graphics::DefaultText());
    ValueControlSetTrack(start, end, kZero, 0);
}

// Works like the hit test of SliderControl, but reports value id -1 instead of 0 on a miss.
ControlPart& VerticalSlider::ControlOnHitTest(ControlPart& out, FloatPoint point) {
    GImage* thumb = AppearanceGetStateImage(0);
    if (!thumb) {
        out = ControlPart{0, -1};
        return out;
    }
    thumb->SetPosition(kZero);
    ControlSetValueTipShift(15, -15);
    if (SliderThumbOpaque(point, 0, 0)) {
        out = ControlPart{1, 0};
        return out;
    }
    FloatRect content;
    if (InsideRect(ViewGetContentRect(content), point)) {
        const FloatPoint p = PartPosition(0);
        grabOffset = FloatPoint{point.x - p.x, point.y - p.y};
        out = ControlPart{1, 0};
        return out;
    }
    out = ControlPart{0, -1};
    return out;
}

// The label's corner is the thumb's position plus textOffset, so the text travels with the thumb.
// Its size is fixed.
FloatRect VerticalSlider::VerticalSliderLabelRect() const {
    const FloatPoint p = PartPosition(0);
    const float left = textOffset.x + p.x, top = textOffset.y + p.y;
    return FloatRect{left, top, left + kLabelWidth, top + kLabelHeight};
}

void VerticalSlider::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work = WorkImage(*this);
    if (!work) return;
    FloatPoint end;
    ValueControlGetPartEnd(end, 0);
    if (AppearanceGetStateImage(2)) {
        compose::SetTransferOver(*this, 2);
        // This piece stays at the end of the track, 4 pixels up and left of it, whatever the value
        // is.
        AppearanceDrawStateAt(work.get(), FloatPoint{end.x - 4, end.y - 4}, 2);
    }
    ComposeThumb(*work, 0, 0);
    // The text is written into the working image after the thumb, so it lies on top and appears
    // together with the rest.
    if (RefPtr<DrawPort> label = graphics::GfxPortOpenOffscreen(work)) {
        label->SetText(textStyle);
        const std::string text = ControlGetValueText(0) + ControlGetValueUnit(0);
        label->DrawTextInRect(VerticalSliderLabelRect(), kZero, text.c_str());
    }
    Show(port, *work);
}

void VerticalSlider::ViewOnDrawRegionContent(ImagePort* port) {
    if (!port) return;
    DrawStateGuard guard(port);
    FloatPoint end;
    ValueControlGetPartEnd(end, 0);
    AppearanceBlitState(port, FloatPoint{end.x - 4, end.y - 4}, 2);
    BlitThumb(*port, 0, 0);
    port->SetText(textStyle);
    const std::string text = ControlGetValueText(0) + ControlGetValueUnit(0);
    port->DrawText(VerticalSliderLabelRect(), text.c_str());
}

// ---- the two-thumb sliders ----

void TwinThumbDrawContent(SliderBase& s, DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work = WorkImage(s);
    if (!work) return;
    const float W = float(work->width), H = float(work->height);
    FloatPoint P0, P1;
    s.ValueControlGetPartPosition(P0, 0);
    s.ValueControlGetPartPosition(P1, 1);
    const IntRect bar = s.horizontal ? Truncated(P0.x, 0, P1.x, H) : Truncated(0, P0.y, W, P1.y);
    compose::DrawClipped(s, *work, 2, bar, kZero);
    FloatPoint size;
    // Part 1 goes first, so part 0 is on top where the thumbs overlap.
    for (int32_t part : {1, 0}) {
        FloatPoint p;
        s.ValueControlGetPartPosition(p, part);
        s.ValueControlGetPartSize(size, part);
        compose::SetTransferOver(s, part);
        s.AppearanceDrawStateAt(work.get(), FloatPoint{p.x - size.x, p.y - size.y}, part);
    }
    Show(port, *work);
}

void TwinThumbDrawRegionContent(SliderBase& s, ImagePort* port) {
    if (!port) return;
    DrawStateGuard guard(port);
    FloatRect content;
    s.ViewGetContentRect(content);
    const float W = content.right - content.left, H = content.bottom - content.top;
    FloatPoint P0, P1;
    s.ValueControlGetPartPosition(P0, 0);
    s.ValueControlGetPartPosition(P1, 1);
    if (s.AppearanceGetStateImage(2)) {
        compose::RegionClip(*port, guard.saved,
                            s.horizontal ? Truncated(P0.x, 0, P1.x, H) : Truncated(0, P0.y, W, P1.y));
        s.AppearanceBlitState(port, kZero, 2);
        // Lifts the bar's clip again, since the thumbs reach beyond it.
        DrawStateRestore(*port, guard.saved);
    }
    for (int32_t part : {1, 0}) {
        FloatPoint p, size;
        s.ValueControlGetPartPosition(p, part);
        s.ValueControlGetPartSize(size, part);
        s.AppearanceBlitState(port, FloatPoint{p.x - size.x, p.y - size.y}, part);
    }
}

// Keeps values from rising as the id grows, by pulling the others along with the one that changed.
// With value 0 at 80 and value 1 moved from 50 to 90, value 0 becomes 90. Equal values are
// allowed.
void DescendingOrderOnValueChanged(Control& c, bool notify, bool reportFlag, int32_t id) {
    const int32_t v = c.ControlGetValue(id);
    // The ids are collected beforehand because the set calls below run change handling, which must
    // not disturb an iteration over the map.
    std::vector<int32_t> ids;
    for (const auto& entry : c.values)
        ids.push_back(entry.first);
    for (int32_t i : ids) {
        if (i == id) continue;
        const int32_t other = c.ControlGetValue(i);
        if ((i < id && other < v) || (i > id && other > v))
            c.ControlSetValueFromUser(v, false, notify, reportFlag, i, kGestureDrag);
    }
}

// The mirror image of the descending rule: values may not fall as the id grows. With 20 and 60,
// moving value 0 to 70 lifts value 1 to 70.
void AscendingOrderOnValueChanged(Control& c, bool notify, bool reportFlag, int32_t id) {
    const int32_t v = c.ControlGetValue(id);
    std::vector<int32_t> ids;
    for (const auto& entry : c.values)
        ids.push_back(entry.first);
    for (int32_t i : ids) {
        if (i == id) continue;
        const int32_t other = c.ControlGetValue(i);
        if ((i < id && other > v) || (i > id && other < v))
            c.ControlSetValueFromUser(v, false, notify, reportFlag, i, kGestureDrag);
    }
}

// ---- HorizontalSlider ----

HorizontalSlider::HorizontalSlider(View* parent, const ViewPlacement& placement, int32_t tag,
                                   const FloatPoint& end0, const FloatPoint& end1)
    : SliderBase(parent, placement, tag, 2) {
    // Both tracks start at the midpoint and run to opposite ends, so equal values put the thumbs
    // at equal distances from the middle.
    const FloatPoint middle{(end0.x + end1.x) / 2, (end0.y + end1.y) / 2};
    ValueControlSetTrack(middle, end0, kZero, 0);
    ValueControlSetTrack(middle, end1, kZero, 1);
}

void HorizontalSlider::ViewOnDrawContent(DrawPort* port) {
    TwinThumbDrawContent(*this, port);
}

void HorizontalSlider::ViewOnDrawRegionContent(ImagePort* port) {
    TwinThumbDrawRegionContent(*this, port);
}

ControlPart& HorizontalSlider::ControlOnHitTest(ControlPart& out, FloatPoint point) {
    if (!AppearanceGetStateImage(1)) {
        out = ControlPart{0, -1};
    } else if (SliderThumbOpaque(point, 1, 1)) {
        out = ControlPart{2, 1};
    } else if (!AppearanceGetStateImage(0)) {
        out = ControlPart{0, 0};
    } else if (SliderThumbOpaque(point, 0, 0)) {
        out = ControlPart{1, 0};
    } else {
        out = ControlPart{0, -1};
    }
    return out;
}

// Gives the other thumb the same value before this one's own change handling, so the two stay
// symmetrical.
void HorizontalSlider::ControlValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) {
    // The copy back to this id finds the value unchanged and ends the exchange.
    const int32_t other = id == 0 ? 1 : 0;
    ControlSetValueFromUser(ControlGetValue(id), false, notify, reportFlag, other, kGestureDrag);
    ControlOnValueChanged(redraw, notify, reportFlag, id);
}

// ---- HorizontalSliderKind2 ----

HorizontalSliderKind2::HorizontalSliderKind2(View* parent, const ViewPlacement& placement, int32_t tag)
    : SliderBase(parent, placement, tag, 2) {}

// Part 0 is tried first and wins where both thumbs are opaque. Without a state 0 image neither
// thumb can be hit.
ControlPart& HorizontalSliderKind2::ControlOnHitTest(ControlPart& out, FloatPoint point) {
    if (!AppearanceGetStateImage(0)) {
        out = ControlPart{0, -1};
    } else if (SliderThumbOpaque(point, 0, 0)) {
        out = ControlPart{1, 0};
    } else if (!AppearanceGetStateImage(1)) {
        out = ControlPart{0, -1};
    } else if (SliderThumbOpaque(point, 1, 1)) {
        out = ControlPart{2, 1};
    } else {
        out = ControlPart{0, -1};
    }
    return out;
}

void HorizontalSliderKind2::ControlValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) {
    // Runs before the normal handling, so that handler already sees the values in order.
    DescendingOrderOnValueChanged(*this, notify, reportFlag, id);
    ControlOnValueChanged(redraw, notify, reportFlag, id);
}

void HorizontalSliderKind2::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work = WorkImage(*this);
    if (!work) return;
    const float W = float(work->width), H = float(work->height);
    for (int32_t k : {0, 1}) {
        const FloatPoint Pk = PartPosition(k);
        // Each thumb has its own pair of track pieces: states 2 and 4 for part 0, 3 and 5 for part
        // 1. The first of a pair lies before the thumb, the second beyond it; vertically, before
        // means below.
        for (int32_t state : {2 + k, 4 + k}) {
            GImage* piece = AppearanceGetStateImage(state);
            if (!piece) continue;
            const bool before = state == 2 + k;
            IntRect clip;
            if (horizontal)
                clip = before ? Truncated(0, 0, Pk.x, H) : Truncated(Pk.x, 0, W, H);
            else
                clip = before ? Truncated(0, Pk.y, W, H) : Truncated(0, 0, W, Pk.y);
            // The pieces keep their own transfer and sit centred on the thumb's height.
            const FloatPoint at = horizontal ? FloatPoint{0, Pk.y - float(piece->height) / 2} : kZero;
            GImageSetClipRect(*work, clip);
            AppearanceDrawStateAt(work.get(), at, state);
            // The clip belongs to one piece and is removed before the next is drawn.
            compose::ResetClip(*work);
        }
    }
    // The thumbs come after all track pieces, with part 1 on top of part 0.
    ComposeThumb(*work, 0, 0);
    ComposeThumb(*work, 1, 1);
    Show(port, *work);
}

// ---- SliderKind2 ----

SliderKind2::SliderKind2(View* parent, const ViewPlacement& placement, int32_t tag)
    : SliderBase(parent, placement, tag, 2) {}

void SliderKind2::ViewOnDrawContent(DrawPort* port) {
    TwinThumbDrawContent(*this, port);
}

void SliderKind2::ViewOnDrawRegionContent(ImagePort* port) {
    TwinThumbDrawRegionContent(*this, port);
}

// A press that misses both thumbs grabs the whole range as part 3, with no further check of where
// it fell.
ControlPart& SliderKind2::ControlOnHitTest(ControlPart& out, FloatPoint point) {
    if (AppearanceGetStateImage(1) && SliderThumbOpaque(point, 1, 1)) {
        out = ControlPart{2, 1};
        return out;
    }
    if (AppearanceGetStateImage(0) && SliderThumbOpaque(point, 0, 0)) {
        out = ControlPart{1, 0};
        return out;
    }
    const FloatPoint p0 = PartPosition(0), p1 = PartPosition(1);
    // The range is dragged by the midpoint between the thumbs, so the grab offset is measured from
    // there.
    const FloatPoint middle{p0.x + (p1.x - p0.x) * 0.5f, p0.y + (p1.y - p0.y) * 0.5f};
    grabOffset = FloatPoint{point.x - middle.x, point.y - middle.y};
    out = ControlPart{3, 0};
    return out;
}

// Single thumbs go through the usual drag. Part 3 moves both values together and keeps their
// distance, stopping when one end reaches its limit.
void SliderKind2::ControlOnTrackUpdate(ControlPart* part, bool inside, bool wasInside) {
    if (!part) return;
    if (part->part != 3) {
        ValueControlDragToValue(part, inside, wasInside);
        return;
    }
    const FloatPoint pointer = WidgetsState().control.lastPoint;
    // This is where the middle of the range should now be, not the pointer itself.
    const FloatPoint P{pointer.x - grabOffset.x, pointer.y - grabOffset.y};
    FloatPoint start, end;
    ValueControlGetPartStart(start, 0);
    ValueControlGetPartEnd(end, 0);
    const double min0 = ControlGetValueMin(0), max0 = ControlGetValueMax(0);
    const double min1 = ControlGetValueMin(1), max1 = ControlGetValueMax(1);
    const double length = horizontal ? double(end.x) - start.x : double(end.y) - start.y;
    // A track without length along its axis has no place to map the pointer onto.
    if (length == 0) return;
    const double along = horizontal ? double(P.x) - start.x : double(P.y) - start.y;
    // Maps the place on the track to the centre value: 50 along a track of 200 with values 0 to
    // 1000 gives 250.
    const double c = min0 + (max0 - min0) * along / length;
    const double low = ControlGetValue(0), high = ControlGetValue(1);
    const double width = high - low, half = width * 0.5;
    double v0, v1;
    // At a limit the range is shifted, not shortened. With limits 0 and 1000 and a width of 100, a
    // centre of 980 gives 900 to 1000 and a centre of 30 gives 0 to 100.
    if (max1 <= c + half) {
        v0 = max0 - width, v1 = max1;
    } else if (min0 >= c - half) {
        v0 = min0, v1 = min1 + width;
    } else {
        v0 = c - half, v1 = c + half;
    }
    // Saturates before the cast, which would be undefined outside the int32_t range; fractions are
    // cut towards zero.
    auto toInt = [](double v) {
        return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
    };
    // The low value goes first and the high one second, so if the ordering rule pushes value 1 up
    // in between, the second call still gives it its proper place. Moving 20 and 60 to 70 and 110
    // may pass through 70 and 70.
    const bool a = ControlSetValueFromUser(toInt(v0), false, true, false, 0, kGestureDrag);
    const bool b = ControlSetValueFromUser(toInt(v1), false, true, false, 1, kGestureDrag);
    // Both results are stored before this test, since calling inside the || would skip the second
    // value once the first had changed. One redraw then serves both.
    if (a || b) ControlRedrawContent();
}

void SliderKind2::ControlValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) {
    // Restores the ascending order before the normal handling, so thumb 0 cannot pass thumb 1
    // without pushing it along.
    AscendingOrderOnValueChanged(*this, notify, reportFlag, id);
    ControlOnValueChanged(redraw, notify, reportFlag, id);
}

} // namespace mizar::widgets
