/*
 * Turns pointer drags into values for four synth-panel controls, whose thumbs ride on arcs or
 * straight tracks, and draws them. A hit test stores what the drag needs, such as the grab offset
 * or the value at the press, and answers a part number; the Track method picks its rule by that
 * number and sets the value. Drawing works the other way: it derives angles and positions from the
 * values, then composes arc, band and thumbs on a copy of the background. The hit tests read the
 * positions that drawing last stored, so a layout change needs a draw before the next press. Two
 * of the controls hold a pair of values, the upper one in 0 and the lower one in 1.
 */
#include "widgets/instruments/arc_controls.h"

#include "graphics/blit.h"
#include "graphics/port_state.h"
#include "synth_geometry.h"
#include "widgets/core/toolkit_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mizar::widgets {

using graphics::GImage;
using graphics::IntRect;
using graphics::RefPtr;
using namespace synth;

namespace {

FloatPoint Minus(FloatPoint a, FloatPoint b) {
    return FloatPoint{a.x - b.x, a.y - b.y};
}

// Half-open on both axes: a point at 0 is inside, one exactly at the width or height is not.
bool InsideFrame(const View& v, FloatPoint p) {
    return p.x >= 0 && p.x < v.Width() && p.y >= 0 && p.y < v.Height();
}

// Keeps divisors away from zero. A span within kEpsilon of zero becomes plus kEpsilon whatever its
// sign; larger negative spans keep theirs, so tracks that run upwards still work.
float NonZeroSpan(float v) {
    return std::fabs(v) <= kEpsilon ? kEpsilon : v;
}

// The size one draw of the image covers: its tile when tiled.
FloatPoint DrawnSize(const GImage& image) {
    if (image.drawMode == graphics::ImageDrawMode::Tiled)
        return FloatPoint{float(image.tileWidth), float(image.tileHeight)};
    return FloatPoint{float(image.width), float(image.height)};
}

// `at` is the image's top-left corner. The whole rectangle counts, transparent pixels included.
bool InsideImageAt(const GImage& image, FloatPoint at, FloatPoint p) {
    const FloatPoint s = DrawnSize(image);
    return p.x >= at.x && p.x < at.x + s.x && p.y >= at.y && p.y < at.y + s.y;
}

// A step that would carry a value sitting at one end across the arc's gap to the other end.
bool CrossesGap(int32_t pressValue, int32_t v, int32_t minimum, int32_t maximum) {
    // Worked out in 64 bits so that a range over all of int32 can't overflow. For 0..127 the
    // middle is 127 - 63 = 64: from a press value of 127 a step to 63 is refused and one to 64
    // passes; from 0 a step to 65 is refused.
    const int64_t middle = int64_t(maximum) - int64_t(uint32_t(int64_t(maximum) - minimum) / 2u);
    if (pressValue == maximum && v < middle) return true;
    if (pressValue == minimum && v > middle) return true;
    return false;
}

// Taking off the grab offset keeps the thumb from jumping at the press. When the offset was
// measured from a pivot, the result equals that pivot until the pointer moves, so vertical drags
// start at zero travel.
FloatPoint Pointer(const Control& c) {
    const FloatPoint p = WidgetsState().control.lastPoint;
    return Minus(p, c.grabOffset);
}

} // namespace

// ---- SynthPanelControl ----

SynthPanelControl::SynthPanelControl(View* parent, const ViewPlacement& placement, int32_t tag,
                                     FloatPoint pivotPoint, float r, int32_t start, int32_t end, bool dir)
    : Control(parent, placement, tag, 0, 0, 0, 1), pivot(pivotPoint), radius(std::fabs(r)), startAngle(start),
      endAngle(end), direction(dir) {
    const int32_t gap = std::abs(start - end);
    // Equal or 360 degrees apart means the arc has no gap. Drawing then cuts no arc, and tracking
    // lets the value step straight from one end to the other.
    fullCircle = gap == 0 || gap == 360;
}

void SynthPanelControl::ControlSetImageSlot3(const char* key) {
    // Only stores the image and asks for no redraw; drawing leaves the arc out while arcImage is
    // null.
    RefPtr<GImage> image = GImage::Create(key);
    arcImage = image;
}

void SynthPanelControl::SynthPanelControlPlace() {
    const int32_t span = ControlGetValueSpan(0);
    // An empty range would divide by zero, so the last angle and thumb position stay. Otherwise
    // the minimum lies at startAngle and the maximum at endAngle: with 225 and -45, the middle of
    // the range gives 90.
    if (span <= 0) return;
    const float n = float(ControlGetValue(0) - ControlGetValueMin(0)) / float(span);
    angle = float(startAngle) + float(endAngle - startAngle) * n;
    thumbPos = SynthOnArc(pivot, radius, angle);
}

void SynthPanelControl::SynthPanelControlDraw(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work;
    ControlCopyBackgroundImage(work);
    if (!work) return;
    if (ControlGetValueSpan(0) > 0) {
        SynthPanelControlPlace();
        if (!fullCircle && arcImage) {
            // The wedge is cut from a duplicate because cutting arcImage itself would eat away
            // more of it with each draw.
            RefPtr<GImage> copy = graphics::GImageDuplicate(arcImage.get());
            if (!copy) return; // this pass draws nothing at all
            const float a = float(SynthRoundUp(angle));
            // The distance from the pivot to the image's origin is the wedge's reach; a pivot at
            // (30, 40) gives 50, enough to get to the top-left corner.
            float d = SynthDistance(pivot, FloatPoint{0, 0});
            float p1, p2;
            bool f;
            if (centredArc) {
                f = true;
                // The centred arc grows from 90 degrees to either side. 450 is 90 plus one turn,
                // so at 120 the wedge clears 120 to 450 and leaves the 30 degrees from 90 to 120;
                // at 60 it clears from 450 round to 60 and leaves 60 to 90.
                if (a > 90) {
                    p1 = a, p2 = 450, d += 1.0f;
                } else if (a < 90) {
                    p1 = 450, p2 = a;
                } else {
                    p1 = 93, p2 = 87; // a sliver of 6 degrees around the top stays
                }
            } else {
                f = direction;
                p1 = a, p2 = float(endAngle);
                // With the thumb at the end angle both wedge edges would coincide, so the second
                // edge moves one degree: an end of -45 becomes -44 when direction is set and -46
                // when it is not.
                if (a == float(endAngle)) p2 = float(endAngle + (direction ? 1 : -1));
            }
            SynthClearWedge(copy, pivot, d, p1, p2, 7, f); // no port: the copy is composed uncut
            SynthComposeAt(*copy, work, FloatPoint{0, 0});
        }
    }
    thumb.SetPosition(Minus(thumbPos, thumbOffset));
    // The strip's frames cover one full turn and the factor is 1/360, so 90 degrees selects
    // fraction 0.25. With halfTurnThumb the frames are half a turn out of step: 270 degrees also
    // selects 0.25.
    const float t = SynthWrap0To360(halfTurnThumb ? angle - 180.0f : angle);
    thumb.FrameStripSelectFraction(t * 0.0027777778f);
    thumb.FrameStripRenderInto(work);
    work->SetPosition(FloatPoint{0, 0});
    // A null port still gets the full composition, which leaves angle and thumbPos up to date;
    // only the transfer to the screen is left out.
    if (!port) return;
    port->DrawImage(work.get());
    port->SetStrokeColor(graphics::ColorRgba(255, 0, 0, 255));
}

ControlPart& SynthPanelControl::SynthPanelControlHitTest(ControlPart& out, FloatPoint p) {
    pressAngle = angle;
    pressValue = ControlGetValue(0);
    // This box lies above the control's top edge. It has to come first: InsideFrame would reject
    // it, and with ringGrab it could count as part of the ring. Its part 3 puts the value in the
    // middle of the range.
    if (p.y >= -15 && p.y < 0 && p.x >= 15 && p.x < 35) {
        grabOffset = Minus(p, pivot);
        return out = ControlPart{3, 0};
    }
    if (ringGrab && SynthDistance(p, pivot) > radius + 8) return out = ControlPart{4, 0};
    // The strip is tested in its own coordinates, hence the point relative to the top-left corner
    // at which drawing placed it.
    if (thumb.FrameStripHitTest(Minus(p, Minus(thumbPos, thumbOffset)))) {
        grabOffset = Minus(p, thumbPos);
        pressValue = ControlGetValue(0);
        return out = ControlPart{1, 0};
    }
    if (InsideFrame(*this, p)) {
        // An offset from the pivot makes part 2 a vertical drag that starts from pressAngle,
        // wherever in the frame the press was.
        grabOffset = Minus(p, pivot);
        return out = ControlPart{2, 0};
    }
    return out = ControlPart{0, 0};
}

void SynthPanelControl::SynthPanelControlTrack(int32_t part) {
    const int32_t span = ControlGetValueSpan(0);
    if (span <= 0) return;
    const int32_t lo = ControlGetValueMin(0), hi = ControlGetValueMax(0);
    const FloatPoint q = Pointer(*this);
    float a;
    switch (part) {
    case 1:
        a = SynthAngleOf(pivot, q);
        break;
    case 4:
        a = SynthAngleOf(pivot, q) - 10.0f;
        break;
    case 2: {
        // 0.01041 is about 1/96, so 96 units of travel cover the whole way from pressAngle to one
        // end: upwards to endAngle, downwards to startAngle. From 90 with a start of 225, 48 units
        // down give about 157 degrees. The limit of 1 stops the angle at the end.
        const float t = (pivot.y - q.y) * 0.01041f;
        a = t < 0 ? pressAngle + (float(startAngle) - pressAngle) * std::min(-t, 1.0f)
                  : pressAngle + (float(endAngle) - pressAngle) * std::min(t, 1.0f);
        break;
    }
    case 3: {
        // The middle is truncated: a range of 0..127 gives 63.5 and so 63.
        const int32_t v = std::clamp(SynthTrunc(double(lo) + double(hi - lo) * 0.5), lo, hi);
        pressValue = v;
        if (ControlSetValueFromUser(v, false, true, false, 0, kGestureDrag)) ControlRedrawContent();
        return;
    }
    default:
        return;
    }
    const float s = SynthSweep(float(startAngle), a, direction);
    const float e = SynthSweep(float(startAngle), float(endAngle), direction);
    int32_t v;
    // Inside the arc the value is proportional to the swept angle. In the gap, less than 90
    // degrees past the end counts as the maximum and anything further as the minimum: on an arc of
    // 180 degrees a sweep of 240 gives hi and one of 300 gives lo.
    if (s <= e)
        v = SynthTrunc(double(lo) + double(hi - lo) * double(s) / double(NonZeroSpan(e)));
    else
        v = s - e < 90 ? hi : lo;
    if (!fullCircle && !ringGrab) {
        // Refusing the step leaves pressValue at the end it sat on, so the value stays there until
        // the pointer comes back on the near side of the middle.
        if (CrossesGap(pressValue, v, lo, hi)) return;
        v = std::clamp(v, lo, hi);
    }
    if (ControlSetValueFromUser(v, false, true, false, 0, kGestureDrag)) ControlRedrawContent();
    // The next step's gap test has to compare with the value the control now holds, so it is read
    // back after the set.
    pressValue = ControlGetValue(0);
}

// ---- SynthPanelControl2 ----

SynthPanelControl2::SynthPanelControl2(View* parent, const ViewPlacement& placement, int32_t tag,
                                       FloatPoint pivotPoint, float r, int32_t start, int32_t end,
                                       bool withDetents)
    : Control(parent, placement, tag, 0, 0, 0, 1), pivot(pivotPoint), radius(std::fabs(r)), startAngle(start),
      endAngle(end), detents(withDetents) {
    const int32_t gap = std::abs(start - end);
    fullCircle = gap == 0 || gap == 360;
}

float SynthPanelControl2::SynthPanelControl2AngleOf(int32_t v) const {
    const int32_t span = ControlGetValueSpan(0);
    // With no range there is nothing to derive, and the last stored angle is answered.
    if (span <= 0) return angle;
    const float n = float(v - ControlGetValueMin(0)) / float(span);
    if (!detents) return float(startAngle) + float(endAngle - startAngle) * n;
    // With detents the first three values have fixed places, at startAngle, 180 and 135 degrees;
    // higher values spread from 135 towards endAngle.
    if (v == 0) return float(startAngle);
    if (v == 1) return 180.0f;
    if (v == 2) return 135.0f;
    return 135.0f + (float(endAngle) - 135.0f) * n;
}

int32_t SynthPanelControl2::SynthPanelControl2ValueAt(float a, bool roundHalf) const {
    const int32_t lo = ControlGetValueMin(0), hi = ControlGetValueMax(0);
    if (detents) {
        // Each detent owns a band of angles: 157.5 lies halfway between the places of values 2 and
        // 1, so 150 degrees gives 2 and 170 gives 1. Angles outside the bands are swept from 135
        // and fill the range from lo + 2 up: for 0..10, half of that sweep gives 6. roundHalf has
        // no effect in this form.
        if (a >= 135 && a < 157.5f) return 2;
        if (a >= 157.5f && a < 202.5f) return 1;
        if (a >= 202.5f && a < 270) return 0;
        const double f =
            double(SynthSweep(135, a, false)) / double(NonZeroSpan(SynthSweep(135, float(endAngle), false)));
        return SynthTrunc(double(lo + 2) + double(hi - (lo + 2)) * f);
    }
    const double v =
        double(lo) + double(hi - lo) * double(SynthSweep(float(startAngle), a, false)) /
                         double(NonZeroSpan(SynthSweep(float(startAngle), float(endAngle), false)));
    // The result isn't limited to the range, since an angle in the gap gives a fraction above 1;
    // the ring drag clamps it for that reason.
    return roundHalf ? SynthRoundAway(v) : SynthTrunc(v);
}

void SynthPanelControl2::SynthPanelControl2Draw(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work;
    ControlCopyBackgroundImage(work);
    if (!work) return;
    if (ControlGetValueSpan(0) > 0) {
        angle = SynthPanelControl2AngleOf(ControlGetValue(0));
        thumbPos = SynthOnArc(pivot, radius, angle);
        if (!fullCircle)
            if (GImage* arc = AppearanceGetStateImage(1)) {
                RefPtr<GImage> copy = graphics::GImageDuplicate(arc);
                if (!copy) return;
                // Clears the arc from the current angle to the end angle, so the part from the
                // start up to the thumb remains.
                SynthClearWedge(copy, pivot, SynthDistance(pivot, FloatPoint{0, 0}), angle, float(endAngle),
                                6, false);
                SynthComposeAt(*copy, work, FloatPoint{0, 0});
            }
    }
    // Two kinds of thumb: a state image travels along the arc, while without one the frame strip
    // stays at the pivot and turns by choosing a frame, 0.25 of the strip for 90 degrees.
    if (AppearanceGetStateImage(0)) {
        AppearanceDrawStateAt(work.get(), Minus(thumbPos, thumbOffset), 0);
    } else {
        thumb.SetPosition(Minus(pivot, thumbOffset));
        thumb.FrameStripSelectFraction(SynthWrap0To360(angle) / 360.0f);
        thumb.FrameStripRenderInto(work);
    }
    work->SetPosition(FloatPoint{0, 0});
    if (port) port->DrawImage(work.get());
}

ControlPart& SynthPanelControl2::SynthPanelControl2HitTest(ControlPart& out, FloatPoint p) {
    pressAngle = angle;
    pressValue = ControlGetValue(0);
    // Everything further out than 5 units inside the arc's radius follows the pointer's angle, and
    // the inner disc is a vertical drag. There is no frame test, so each point belongs to one of
    // the two parts.
    if (SynthDistance(p, pivot) > radius - 5.0f) return out = ControlPart{1, 0};
    grabOffset = Minus(p, pivot);
    return out = ControlPart{2, 0};
}

void SynthPanelControl2::SynthPanelControl2Track(int32_t part) {
    const FloatPoint q = Pointer(*this);
    const int32_t lo = ControlGetValueMin(0), hi = ControlGetValueMax(0);
    int32_t v;
    if (part == 1) {
        const float a = SynthAngleOf(pivot, q);
        v = std::clamp(SynthPanelControl2ValueAt(detents ? a : a - 10.0f, false), lo, hi);
        pressValue = v;
    } else {
        if (ControlGetValueSpan(0) <= 0) return;
        const float t = (pivot.y - q.y) * 0.01041f;
        const float a = t < 0 ? pressAngle + (float(startAngle) - pressAngle) * std::min(-t, 1.0f)
                              : pressAngle + (float(endAngle) - pressAngle) * std::min(t, 1.0f);
        // The angle may be negative when endAngle is, and the detent bands are written for 0..360:
        // -30 has to arrive as 330. Rounding here instead of truncating lets an unmoved drag
        // settle on the value it started from.
        v = SynthPanelControl2ValueAt(SynthWrap0To360(a), true);
    }
    if (ControlSetValueFromUser(v, false, true, false, 0, kGestureDrag)) ControlRedrawContent();
}

// ---- RangeKeepOrder ----

void RangeKeepOrder(Control& c, bool, bool, bool reportFlag, int32_t id) {
    // Value 0 is the upper bound and value 1 the lower. The one that just changed wins and pulls
    // the other along: with the upper at 40, moving the lower to 50 sets the upper to 50.
    // Afterwards the two are equal, so a repeated call changes nothing.
    const int32_t hi = c.ControlGetValue(0), lo = c.ControlGetValue(1);
    if (id != 0 && lo > hi)
        c.ControlSetValueFromUser(lo, false, true, reportFlag, 0, kGestureDrag);
    else if (id == 0 && hi < lo)
        c.ControlSetValueFromUser(hi, false, true, reportFlag, 1, kGestureDrag);
}

// ---- SynthPanelControl3 ----

SynthPanelControl3::SynthPanelControl3(View* parent, const ViewPlacement& placement, int32_t tag,
                                       FloatPoint uFrom, FloatPoint uTo, FloatPoint lFrom, FloatPoint lTo)
    : Control(parent, placement, tag, -1, 0, 127, 2), upperFrom(uFrom), lowerFrom(lFrom), upperTo(uTo),
      lowerTo(lTo) {}

void SynthPanelControl3::SynthPanelControl3SetThumbOffset(FloatPoint p, int32_t index) {
    if (index == 0 || index == 1) thumbOffsets[index] = p;
}

void SynthPanelControl3::SynthPanelControl3Place() {
    // The table holds references, so the loop writes straight into the control's own position and
    // fraction fields.
    struct Thumb {
        FloatPoint& pos;
        float& norm;
        FloatPoint from, to;
    } thumbs[2] = {{upperPos, upperNorm, upperFrom, upperTo}, {lowerPos, lowerNorm, lowerFrom, lowerTo}};
    for (int32_t k = 0; k < 2; ++k) {
        if (ControlGetValueSpan(k) == 0) continue;
        const int32_t lo = ControlGetValueMin(k), hi = ControlGetValueMax(k);
        // The fraction counts down from the maximum: for 0..127, 127 gives 0 and lies at `from`, 0
        // gives 1 and lies at `to`.
        const float n = lo == hi ? 0.0f : float(ControlGetValue(k) - hi) / float(lo - hi);
        Thumb& t = thumbs[k];
        t.norm = n;
        t.pos = FloatPoint{t.from.x + (t.to.x - t.from.x) * n, t.from.y + (t.to.y - t.from.y) * n};
    }
}

void SynthPanelControl3::SynthPanelControl3Draw(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work;
    ControlCopyBackgroundImage(work);
    if (!work) return;
    SynthPanelControl3Place();
    const FloatPoint U = upperPos, L = lowerPos;
    const int32_t W = work->width, H = work->height;
    if (GImage* band = AppearanceGetStateImage(2)) {
        // The band between the thumbs, 12 wide, then everything below the upper thumb beside it.
        const IntRect pieces[3] = {
            {SynthTrunc(U.x - 6), SynthTrunc(U.y), SynthTrunc(U.x + 6), SynthTrunc(L.y)},
            {0, SynthTrunc(U.y + 1), SynthTrunc(U.x - 6), H},
            {SynthTrunc(U.x + 6), SynthTrunc(U.y), W, H}};
        // The band picture is composed at the origin each time and the clip picks what shows, so
        // its pixels stay in line with the background.
        for (const IntRect& r : pieces) {
            graphics::GImageSetClipRect(*work, r);
            SynthComposeAt(*band, work, FloatPoint{0, 0});
        }
    }
    // Without this reset the thumbs would be cut to the last piece's rectangle.
    graphics::GImageSetClipRect(*work, IntRect{0, 0, W, H});
    if (AppearanceGetStateImage(0)) AppearanceDrawStateAt(work.get(), Minus(U, thumbOffsets[0]), 0);
    if (AppearanceGetStateImage(1)) AppearanceDrawStateAt(work.get(), Minus(L, thumbOffsets[1]), 1);
    work->SetPosition(FloatPoint{0, 0});
    if (port) port->DrawImage(work.get());
}

ControlPart& SynthPanelControl3::SynthPanelControl3HitTest(ControlPart& out, FloatPoint p) {
    const GImage* t0 = AppearanceGetStateImage(0);
    const GImage* t1 = AppearanceGetStateImage(1);
    // Both thumb images are needed, as their sizes define the press areas; if one is absent the
    // press hits nothing.
    if (!t0 || !t1) return out = ControlPart{0, -1};
    if (InsideImageAt(*t0, Minus(upperPos, thumbOffsets[0]), p)) {
        grabOffset = Minus(p, upperPos);
        return out = ControlPart{1, 0};
    }
    if (InsideImageAt(*t1, Minus(lowerPos, thumbOffsets[1]), p)) {
        grabOffset = Minus(p, lowerPos);
        return out = ControlPart{2, 1};
    }
    if (InsideFrame(*this, p)) {
        // The drag of the band is measured from the middle between the thumbs, so the pair doesn't
        // jump to the pointer.
        const FloatPoint m{(upperFrom.x + upperTo.x) / 2, (upperPos.y + lowerPos.y) / 2};
        grabOffset = Minus(p, m);
        return out = ControlPart{3, 0};
    }
    return out = ControlPart{0, -1};
}

void SynthPanelControl3::SynthPanelControl3Track(int32_t part) {
    const float y = Pointer(*this).y;
    // The inverse of placing, but from the pointer's y alone: `from` gives the maximum and `to`
    // the minimum, so a track needs some vertical extent.
    auto along = [&](int32_t k) {
        const FloatPoint from = k == 0 ? upperFrom : lowerFrom, to = k == 0 ? upperTo : lowerTo;
        const double lo = ControlGetValueMin(k), hi = ControlGetValueMax(k);
        return hi + (lo - hi) * double(y - from.y) / double(NonZeroSpan(to.y - from.y));
    };
    auto set = [&](int32_t v, int32_t k) {
        return ControlSetValueFromUser(v, false, true, false, k, kGestureDrag);
    };
    if (part == 1 || part == 2) {
        const int32_t k = part - 1;
        if (set(SynthTrunc(along(k)), k)) ControlRedrawContent();
        return;
    }
    if (part != 3) return;
    const double c = along(0);
    // The distance between the values is kept while the band moves. Values 80 and 40 with the
    // centre dragged to 70 become 90 and 50. At a centre of 120 the top would be 140, so in 0..127
    // the pair stops at 127 and 87 and doesn't shrink.
    const double d = double(ControlGetValue(0)) - ControlGetValue(1);
    const double top = c + d / 2, bottom = c - d / 2;
    const int32_t max0 = ControlGetValueMax(0), min1 = ControlGetValueMin(1);
    if (top >= max0) {
        set(max0, 0);
        set(SynthTrunc(ControlGetValueMax(1) - d), 1);
    } else if (bottom <= min1) {
        set(min1, 1);
        set(SynthTrunc(min1 + d), 0);
    } else {
        set(SynthTrunc(top), 0);
        set(SynthTrunc(bottom), 1);
    }
    ControlRedrawContent();
}

// ---- SynthPanelControl4 ----

SynthPanelControl4::SynthPanelControl4(View* parent, const ViewPlacement& placement, int32_t tag,
                                       FloatPoint pivotPoint, float r, int32_t start, int32_t end, bool dir)
    : Control(parent, placement, tag, -1, 0, 127, 2), pivot(pivotPoint), radius(std::fabs(r)),
      startAngle(start), endAngle(end), direction(dir) {}

void SynthPanelControl4::SynthPanelControl4SetThumbOffset(FloatPoint p, int32_t index) {
    if (index == 0 || index == 1) thumbOffsets[index] = p;
}

void SynthPanelControl4::SynthPanelControl4SetPointer(const FrameStrip& strip, int32_t index) {
    if (index == 0 || index == 1) pointers[index] = strip;
}

void SynthPanelControl4::SynthPanelControl4Place() {
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t span = ControlGetValueSpan(k);
        if (span <= 0) continue;
        const float n = float(ControlGetValue(k) - ControlGetValueMin(k)) / float(span);
        // Runs opposite to the single-value arc: the minimum lies at endAngle and the maximum at
        // startAngle.
        pointerAngle[k] = float(endAngle) + float(startAngle - endAngle) * n;
        pointerPos[k] = SynthOnArc(pivot, radius, pointerAngle[k]);
    }
}

void SynthPanelControl4::SynthPanelControl4Draw(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work;
    ControlCopyBackgroundImage(work);
    if (!work) return;
    SynthPanelControl4Place();
    if (GImage* ring = AppearanceGetStateImage(2)) {
        // The cuts go into a fresh image because the hit test reads the alpha of the ring image
        // itself, which must stay whole. If none can be made, the pointers are still drawn.
        RefPtr<GImage> lit =
            graphics::GImageCreateSized(ring->width, ring->height, graphics::ImageFormat::Bgra32);
        if (lit) {
            graphics::GImageAssign(*lit, ring);
            const float a0 = pointerAngle[0], a1 = pointerAngle[1];
            // What stays lit: the ring between the pointers (2 degrees beyond each) and the disc
            // sector facing it.
            SynthClearRingSector(lit, pivot, radius - 10, radius + 10, a0 + 2, a1 + 358, 10, true);
            // Bounds for the inner disc's wedge: pointers at 60 and -40 degrees give 60 and 320,
            // so the sector between them, through 0, stays.
            const float x = a0 > 0 && a0 < 180 ? float(SynthTrunc(a0)) : 0.0f;
            const float y = a1 < 0 ? float(SynthTrunc(a1 + 360)) : 360.0f;
            SynthClearWedge(lit, pivot, radius - 10, x, y, 12, true);
            SynthComposeAt(*lit, work, FloatPoint{0, 0});
        }
    }
    for (int32_t k = 0; k < 2; ++k) {
        pointers[k].SetPosition(Minus(pointerPos[k], thumbOffsets[k]));
        float t = pointerAngle[k];
        // The fraction below needs a signed angle: 350 has to become -10, which selects 0.625.
        while (t >= 180)
            t -= 360;
        while (t < -180)
            t += 360;
        // The strip covers 80 degrees, from 40 at fraction 0 to -40 at fraction 1.
        pointers[k].FrameStripSelectFraction((t - 40) * -0.0125f);
        pointers[k].FrameStripRenderInto(work);
    }
    work->SetPosition(FloatPoint{0, 0});
    if (port) port->DrawImage(work.get());
}

float SynthPanelControl4::ArcValue(float a, int32_t id, bool truncate) const {
    const float lo = float(ControlGetValueMin(id)), hi = float(ControlGetValueMax(id));
    const float s = SynthSweep(float(startAngle), a, direction);
    const float e = SynthSweep(float(startAngle), float(endAngle), direction);
    // Without truncation the fraction survives, which the range drag needs for an exact centre.
    // Past the end of the arc the same 90-degree rule as in the single-value control picks the
    // end.
    if (s <= e) {
        const double v = double(lo) + double(hi - lo) * double(s) / double(NonZeroSpan(e));
        return truncate ? float(SynthTrunc(v)) : float(v);
    }
    return s - e < 90 ? hi : lo;
}

ControlPart& SynthPanelControl4::SynthPanelControl4HitTest(ControlPart& out, FloatPoint p) {
    pressValue = ControlGetValue(0);
    // The pointers lie over the ring, so they are tested before it.
    if (pointers[0].FrameStripHitTest(Minus(p, Minus(pointerPos[0], thumbOffsets[0]))))
        return out = ControlPart{1, 0};
    if (pointers[1].FrameStripHitTest(Minus(p, Minus(pointerPos[1], thumbOffsets[1])))) {
        pressValue = ControlGetValue(1);
        return out = ControlPart{2, 1};
    }
    if (const GImage* ring = AppearanceGetStateImage(2)) {
        const uint8_t* px = graphics::GImagePixelAddress(*ring, SynthTrunc(p.x), SynthTrunc(p.y));
        // Only ring pixels that are nearly opaque grab the range; its faint edges and clear areas
        // do not.
        if (px && ring->bytesPerPixel == 4 && px[3] > 192) {
            const float a0 = pointerAngle[0], a1 = pointerAngle[1];
            const float h = SynthSweep(a0, a1, direction) * 0.5f;
            // The point on the arc halfway between the pointers: with a0 at 60 and a half sweep of
            // 50 it lies at 10 degrees.
            rangeMid = SynthOnArc(pivot, radius, a0 - h);
            // Input angles run clockwise (as for the pointers' drag): the middle angle is mirrored
            // first, else the centre taken at the press would not be the range's middle.
            rangeCentre = ArcValue(360.0f - (a0 - float(SynthRoundAway(h))), 0, false);
            grabOffset = Minus(p, rangeMid);
            pressValue = ControlGetValue(0);
            return out = ControlPart{3, 0};
        }
    }
    if (p.x >= 51 && p.x < 66 && p.y >= 73 && p.y < 83) return out = ControlPart{4, 0};
    return out = ControlPart{0, -1};
}

void SynthPanelControl4::SynthPanelControl4Track(int32_t part) {
    if (ControlGetValueSpan(0) <= 0) return;
    const FloatPoint q = Pointer(*this);
    auto set = [&](int32_t v, int32_t k) {
        return ControlSetValueFromUser(v, false, true, false, k, kGestureDrag);
    };
    if (part == 1 || part == 2) {
        const int32_t id = part - 1;
        const int32_t lo = ControlGetValueMin(id), hi = ControlGetValueMax(id);
        // Pointer angles run clockwise from the start: the screen angle is mirrored.
        const float c = 360.0f - SynthAngleOf(pivot, q);
        int32_t v = int32_t(ArcValue(c, id, true));
        if (CrossesGap(pressValue, v, lo, hi)) return;
        v = std::clamp(v, lo, hi);
        // Kept for the next step's gap test, so that test compares neighbouring steps of the drag
        // and not only the press.
        pressValue = v;
        set(v, id);
        ControlRedrawContent();
        return;
    }
    if (part == 3) {
        const float lo0 = float(ControlGetValueMin(0)), hi0 = float(ControlGetValueMax(0));
        // The same 96-unit travel, here moving the centre of the pair: from a centre of 60 in
        // 0..127, 48 units up give about 93.5. The distance between the values is held, and the
        // pair stops when either one meets its limit.
        const float t = (rangeMid.y - q.y) * 0.01041f;
        const double c = t < 0 ? rangeCentre + (lo0 - rangeCentre) * std::min(-t, 1.0f)
                               : rangeCentre + (hi0 - rangeCentre) * std::min(t, 1.0f);
        const double d = double(ControlGetValue(0)) - ControlGetValue(1);
        const int32_t max0 = ControlGetValueMax(0), min1 = ControlGetValueMin(1);
        if (c + d / 2 >= max0) {
            set(max0, 0);
            set(SynthTrunc(ControlGetValueMax(1) - d), 1);
        } else if (c - d / 2 <= min1) {
            set(min1, 1);
            set(SynthTrunc(min1 + d), 0);
        } else {
            set(SynthTrunc(c + d / 2), 0);
            set(SynthTrunc(c - d / 2), 1);
        }
    } else if (part == 4) {
        // Both values go to their own middle, rounded and not truncated: 63.5 becomes 64.
        for (int32_t k = 0; k < 2; ++k) {
            const double lo = ControlGetValueMin(k), hi = ControlGetValueMax(k);
            set(SynthRoundAway(lo + (hi - lo) * 0.5), k);
        }
    }
    ControlRedrawContent();
}

} // namespace mizar::widgets
