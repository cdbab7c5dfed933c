/*
 * Turns control values into positions on circular arcs and pointer drags back into values, for
 * controls that hold one or more arc elements. An element's index is also the id of the control
 * value it shows. A value change reaches ControlOnValueChanged, which stores the angle and pointer
 * position through MultiControlPlaceElement; drawing and hit testing then read those stored
 * results. A drag depends on grabOffset from the hit test and trackedValue from ControlTrackBegin,
 * and ControlOnTrackUpdate passes its result to SetAndRedraw. Angles are in degrees, measured
 * counter-clockwise from the positive x axis, with direction 1 sweeping counter-clockwise.
 */
#include "widgets/controls/knobs.h"

#include "compose.h"
#include "graphics/blit.h"
#include "graphics/geometry.h"
#include "graphics/port_state.h"
#include "widgets/core/draw_state_guard.h"
#include "widgets/core/image_port.h"
#include "widgets/core/toolkit_state.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace mizar::widgets {

using graphics::GImage;
using graphics::RefPtr;

namespace {

constexpr float kDegToRad = 0.017453292f;

// The directed angular distance from one angle to another (counter-clockwise for direction 1);
// `full` keeps two equal angles from answering 0.
float ArcDistance(float from, float to, int32_t direction, bool full) {
    // Directions other than 1 are passed on as 0, in line with the `direction == 1` tests in the
    // drawing and placing code.
    return graphics::ArcSweepDeg(from, to, direction == 1 ? 1 : 0, full);
}

// Makes a divisor usable: 0 and values within FLT_EPSILON of it become +FLT_EPSILON, so a tiny
// negative input loses its sign. Larger values pass through unchanged.
float NonZero(float v) {
    return std::fabs(v) <= FLT_EPSILON ? FLT_EPSILON : v;
}

int32_t FloorToInt(double v) {
    v = std::floor(v);
    // Written as a negated comparison so that NaN also lands here; both range checks must come
    // before the cast, which is undefined for values that int32_t cannot hold.
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(v);
}

// The y term is subtracted because image rows grow downwards: centre (50,50), radius 10 and 90
// degrees give (50,40), straight above the centre.
FloatPoint OnCircle(FloatPoint centre, float radius, float radians) {
    return FloatPoint{centre.x + radius * std::cos(radians), centre.y - radius * std::sin(radians)};
}

} // namespace

// Brings an angle into 0 to 360 with both ends allowed: 360 stays 360, -90 becomes 270 and 725
// becomes 5. NaN and infinities answer 0, which also keeps them out of the loops below.
float AngleWrap(float a) {
    if (!std::isfinite(a)) return 0.0f;
    // Removes the whole turns in one step, so that a large angle does not have to be walked down
    // 360 at a time.
    if (a > 360.0f) a -= 360.0f * std::floor(a / 360.0f);
    while (a > 360.0f)
        a -= 360.0f;
    while (a < 0.0f)
        a += 360.0f;
    return a;
}

// Makes the sector swept from `from` to `to` transparent by writing alpha 0 straight into the
// image. The change cannot be undone, so callers pass a copy of the arc picture.
void ArcClearSector(GImage& image, FloatPoint centre, float from, float to, int32_t direction) {
    // The loop below takes alpha from the fourth byte of each pixel, so images with another pixel
    // size are left unchanged.
    if (image.bytesPerPixel != 4 || !image.pixels) return;
    // Equal ends stand for the whole turn: the value sits at the arc's start and nothing is swept.
    const float span = std::fabs(AngleWrap(from) - AngleWrap(to)) <= 1e-4f
                           ? 360.0f
                           : ArcDistance(from, to, direction, false);
    // AngleWrap may answer 360; fmod folds that to 0, which keeps the differences below within one
    // turn and lets a single correction of 360 suffice.
    const double start = std::fmod(double(AngleWrap(from)), 360.0);
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* row = image.Row(y);
        // Measures from the pixel's middle, with y flipped so that atan2 counts counter-clockwise
        // like the element angles.
        const double dy = double(centre.y) - (double(y) + 0.5);
        for (int32_t x = 0; x < image.width; ++x) {
            uint8_t& alpha = row[x * 4 + 3];
            if (alpha == 0) continue; // most of an arc image is clear already
            double a = std::atan2(dy, double(x) + 0.5 - double(centre.x)) * 57.29577951308232;
            if (a < 0) a += 360.0;
            // Distance from the start along the sweep, which handles sectors crossing 0. With
            // direction 1, from 350 to 20 the span is 30: a pixel at 10 gives -340, then 20, and
            // is cleared; one at 30 gives 40 and stays.
            double d = direction == 1 ? a - start : start - a;
            if (d < 0) d += 360.0;
            if (d <= double(span)) alpha = 0;
        }
    }
}

// ---- MultiElementControl ----

MultiElementControl::MultiElementControl(View* parent, const ViewPlacement& placement, int32_t tag,
                                         int32_t valueCount)
    : Control(parent, placement, tag, 0, 0, 0, valueCount) {}

// Answers null for an index outside the list, and callers rely on that. Do not hold the pointer
// across MultiControlAddElement, because the insert can move the elements.
const ArcElement* MultiElementControl::MultiControlElement(int32_t index) const {
    return index >= 0 && index < int32_t(elements.size()) ? &elements[size_t(index)] : nullptr;
}

ArcElement* MultiElementControl::Element(int32_t index) {
    return index >= 0 && index < int32_t(elements.size()) ? &elements[size_t(index)] : nullptr;
}

bool MultiElementControl::MultiControlAddElement(FloatPoint centre, float radius, float startAngle,
                                                 float secondAngle, float endAngle, int32_t direction,
                                                 int32_t index) {
    // An index equal to the current size appends; a smaller one inserts and shifts the later
    // elements, and with them the value ids they belong to.
    if (index < 0 || index > int32_t(elements.size())) return false;
    ArcElement e;
    e.centre = centre;
    e.radius = radius;
    e.startAngle = AngleWrap(startAngle);
    e.secondAngle = AngleWrap(secondAngle);
    e.endAngle = AngleWrap(endAngle);
    e.direction = direction;
    // Default hit distances used by DistanceHit: a radius of 30 gives a body up to 23 and a ring
    // that ends at 35. The FloatA and FloatB setters replace them.
    e.innerRadius = radius - 7;
    e.outerRadius = radius + 5;
    e.arcOrigin = e.splitAngle = e.startAngle;
    // The `full` flag makes equal start and end angles a sweep of 360 instead of 0, and the exact
    // comparison on the next line depends on that. The wrapped angles must be stored first.
    e.sweep = ArcDistance(e.startAngle, e.endAngle, direction, true);
    e.fullCircle = e.sweep == 360.0f ? 1 : 0;
    e.point = OnCircle(centre, radius, e.startAngle * kDegToRad);
    elements.insert(elements.begin() + index, e);
    return true;
}

// Ties splitValue to splitAngle so that the arc runs at two different rates, one on each side. The
// offset is measured from the start along the element's direction, so both must already be set. A
// splitValue of 0 means no split to the code that places and draws the element.
void MultiElementControl::MultiControlSetElementSplit(float splitAngle, int32_t splitValue, int32_t index) {
    ArcElement* e = Element(index);
    if (!e) return;
    e->splitValue = splitValue;
    e->splitAngle = AngleWrap(splitAngle);
    e->splitOffset = ArcDistance(e->startAngle, e->splitAngle, e->direction, false);
}

// Generates setters that ignore an index without element. They store the field alone: nothing is
// recomputed and no redraw is requested.
#define MIZAR_ELEMENT_SET(Name, Type, field)                                                                 \
    void MultiElementControl::Name(Type v, int32_t index) {                                                  \
        if (ArcElement* e = Element(index)) e->field = v;                                                    \
    }
// This one writes `anchor`, the spot inside the pointer tile that is laid on `point`. The position
// on the arc is set by MultiControlSetElementPosition.
MIZAR_ELEMENT_SET(MultiControlSetElementPoint, FloatPoint, anchor)
MIZAR_ELEMENT_SET(MultiControlSetElementFloatA, float, innerRadius)
MIZAR_ELEMENT_SET(MultiControlSetElementFloatB, float, outerRadius)
MIZAR_ELEMENT_SET(MultiControlSetElementValue, float, arcOrigin)
MIZAR_ELEMENT_SET(MultiControlSetElementNormalized, float, normalized)
#undef MIZAR_ELEMENT_SET

void MultiElementControl::MultiControlSetElementPosition(float x, float y, int32_t index) {
    // Holds only until the next placement, since MultiControlPlaceElement overwrites `point`.
    if (ArcElement* e = Element(index)) e->point = FloatPoint{x, y};
}

// Generates getters that answer `none` for an index without element. FloatPoint defaults need
// their outer parentheses, or the comma inside the braces would split the macro argument.
#define MIZAR_ELEMENT_GET(Name, Type, field, none)                                                           \
    Type MultiElementControl::Name(int32_t index) const {                                                    \
        const ArcElement* e = MultiControlElement(index);                                                    \
        return e ? Type(e->field) : none;                                                                    \
    }
MIZAR_ELEMENT_GET(MultiControlGetElementPoint, FloatPoint, point, (FloatPoint{0, 0}))
MIZAR_ELEMENT_GET(MultiControlGetElementAnchor, FloatPoint, anchor, (FloatPoint{0, 0}))
MIZAR_ELEMENT_GET(MultiControlGetElementCentre, FloatPoint, centre, (FloatPoint{0, 0}))
MIZAR_ELEMENT_GET(MultiControlGetElementRadius, float, radius, 0.0f)
MIZAR_ELEMENT_GET(MultiControlGetElementInnerRadius, float, innerRadius, 0.0f)
MIZAR_ELEMENT_GET(MultiControlGetElementOuterRadius, float, outerRadius, 0.0f)
MIZAR_ELEMENT_GET(MultiControlGetElementStartAngle, float, startAngle, 0.0f)
MIZAR_ELEMENT_GET(MultiControlGetElementEndAngle, float, endAngle, 0.0f)
MIZAR_ELEMENT_GET(MultiControlGetElementArcOrigin, float, arcOrigin, 0.0f)
MIZAR_ELEMENT_GET(MultiControlGetElementSplitAngle, float, splitAngle, 0.0f)
MIZAR_ELEMENT_GET(MultiControlGetElementSweep, float, sweep, 0.0f)
MIZAR_ELEMENT_GET(MultiControlGetElementAngle, float, angle, 0.0f)
MIZAR_ELEMENT_GET(MultiControlGetElementNormalized, float, normalized, 0.0f)
MIZAR_ELEMENT_GET(MultiControlGetElementSplitValue, int32_t, splitValue, 0)
MIZAR_ELEMENT_GET(MultiControlGetElementDirection, int32_t, direction, 0)
MIZAR_ELEMENT_GET(MultiControlGetElementFullCircle, bool, fullCircle, false)
#undef MIZAR_ELEMENT_GET

float MultiElementControl::MultiControlGetElementTurn(int32_t index) const {
    // The angle used to choose the pointer's picture, which angleOffset can shift away from its
    // place on the arc. The result may be exactly 360, so a fraction made from it can reach 1.
    const ArcElement* e = MultiControlElement(index);
    return e ? AngleWrap(e->angle + e->angleOffset) : 0.0f;
}

// Moves the element's point to the place for value v and returns the angle there. It does not
// store that angle; ControlOnValueChanged does.
float MultiElementControl::MultiControlPlaceElement(float v, float min, float max, int32_t index) {
    // A value id without element has nothing to place.
    ArcElement* e = Element(index);
    if (!e) return 0.0f;
    if (e->splitValue == 0) {
        const float t = max == min ? 0.0f : (v - min) / (max - min);
        // The other direction counts back from the end angle. Start 225, end 315 and sweep 270 at
        // half range give 315 + 135 = 450, which wraps to 90, the top of the knob.
        const float f = e->direction == 1 ? (e->startAngle + t * e->sweep) / 360.0f
                                          : (e->endAngle + (1.0f - t) * e->sweep) / 360.0f;
        e->point = OnCircle(e->centre, e->radius, 2.0f * float(M_PI) * f);
        return AngleWrap(f * 360.0f);
    }
    float u = float(e->splitValue);
    // A split on either end of the range would leave one side with zero width, so it is nudged
    // inwards; NonZero covers the divisions that follow.
    if (std::fabs(u - min) <= FLT_EPSILON) u = min + FLT_EPSILON;
    if (std::fabs(u - max) <= FLT_EPSILON) u = max - FLT_EPSILON;
    const float r = e->splitOffset / NonZero(e->sweep);
    // Maps the values below the split to 0..r and those above it to r..1. With range 0 to 100,
    // split 20 and offset 135 of a 270 sweep, r is 0.5: value 10 gives 0.25 and value 60 gives
    // 0.75.
    float t = v < u ? (v - min) * r / NonZero(u - min) : (v - u - (v - max) * r) / NonZero(max - u);
    t = std::clamp(t, 0.0f, 1.0f);
    const float q = NonZero(r);
    // Turns t into degrees from the start, with the split at exactly splitOffset. Continuing the
    // example, 0.25 gives 67.5 and 0.75 gives 202.5, the middle of each side.
    const float d =
        t <= q ? e->splitOffset * t / q : e->sweep - (e->sweep - e->splitOffset) * (t - 1) / NonZero(q - 1);
    const float a = AngleWrap(e->direction == 1 ? e->startAngle + d : e->startAngle - d);
    e->point = OnCircle(e->centre, e->radius, a * kDegToRad);
    return a;
}

// The way back from an angle to a value, used while dragging. Without an element it answers the
// current value, so the caller changes nothing.
int32_t MultiElementControl::MultiControlAngleToValue(float a, float min, float max, int32_t index) {
    const ArcElement* e = MultiControlElement(index);
    if (!e) return ControlGetValue(index);
    if (e->splitValue != 0) {
        const float s = float(e->splitValue);
        const float d = ArcDistance(e->startAngle, a, e->direction, false);
        // For a range of 0 to 100 split at 20, with offset 135 of 270: 67.5 degrees gives 10, and
        // 202.5 gives 20 + 80 * 67.5 / 135 = 60.
        if (d <= e->splitOffset) return FloorToInt(double(d) * s / NonZero(e->splitOffset));
        return FloorToInt(s + (max - s) * (d - e->splitOffset) / NonZero(e->sweep - e->splitOffset) + 0.5);
    }
    // With `full` set, an angle equal to the start counts as 360. On a 270 sweep that is 90 past
    // the end, so it fails the test below and answers the minimum.
    const float d = ArcDistance(e->startAngle, a, e->direction, true);
    if (d <= e->sweep) return FloorToInt(min + double(max - min) * d / NonZero(e->sweep) + 0.5);
    // Beyond the arc: the nearer end, the maximum for the first quarter turn past it.
    return d - e->sweep < 90.0f ? ControlGetValueMax(index) : ControlGetValueMin(index);
}

void MultiElementControl::ControlOnValueChanged(bool, bool, bool, int32_t id) {
    ArcElement* e = Element(id);
    // With a zero span the element keeps its previous angle and point.
    if (!e || ControlGetValueSpan(id) == 0) return;
    const float v = float(ControlGetValue(id)), min = float(ControlGetValueMin(id)),
                max = float(ControlGetValueMax(id));
    e->normalized = max == min ? 0.0f : (v - min) / (max - min);
    e->angle = MultiControlPlaceElement(v, min, max, id);
}

// Saves the value and angle from before the drag, then calls the ControlOnTrackBegin hook, which
// can therefore already read them. A null part counts as id 0.
void MultiElementControl::ControlTrackBegin(ControlPart* part) {
    const int32_t id = part ? part->id : 0;
    trackedValue = ControlGetValue(id);
    trackStartAngle = MultiControlGetElementAngle(id);
    trackStartNormalized = MultiControlGetElementNormalized(id);
    ControlOnTrackBegin(part);
}

// Redraws only if the set reports success. With `track`, the value is read back from the control
// rather than taken from the argument, so the end stop test compares with what the control really
// holds.
void MultiElementControl::SetAndRedraw(int32_t value, int32_t id, bool track) {
    if (ControlSetValueFromUser(value, false, true, false, id, kGestureDrag)) ControlRedrawContent();
    if (track) trackedValue = ControlGetValue(id);
}

void MultiElementControl::ControlOnTrackUpdate(ControlPart* part, bool, bool) {
    if (!part) return;
    const FloatPoint pointer = WidgetsState().control.lastPoint;
    // Removes the offset between the press and the grabbed spot. A pointer caught off its middle
    // therefore does not jump, and for a body grabbed through DistanceHit this starts at the
    // centre.
    const FloatPoint P{pointer.x - grabOffset.x, pointer.y - grabOffset.y};
    const int32_t id = part->id;
    const ArcElement* e = MultiControlElement(id);
    if (part->part == 1 || part->part == KnobPart::Ring) {
        if (!e) return; // a value id without element: nothing to turn
        float a = graphics::AngleOfSegment(e->centre.x, e->centre.y, P.x, P.y);
        const int32_t min = ControlGetValueMin(id), max = ControlGetValueMax(id);
        // With modifier bit 4 held, the pointer snaps to the nearest multiple of 15 degrees: 52
        // becomes 45 and 53 becomes 60.
        if (part->part == 1 && (ControlGetLastModifiers() & 4)) a = float(15 * ((int32_t(a) + 7) / 15));
        int32_t v = MultiControlAngleToValue(a, float(min), float(max), id);
        if (part->part == 1 && !e->fullCircle) {
            // Guards the end stops: a pointer that swings through the gap past the maximum does
            // not jump to the low end, nor one past the minimum to the high end.
            const int64_t span = int64_t(max) - min;
            // For 0 to 100 these are 25 and 50. At 100, a new value below 75 is ignored; from
            // below 25, a new value above 75 becomes 0. The sums use 64 bits because max - min can
            // exceed int32_t.
            const int64_t quarter = min + (uint64_t(span) >> 2), half = min + (uint64_t(span) >> 1);
            if (trackedValue == max && v < int64_t(max) - int64_t(uint64_t(span) >> 2)) return;
            if (trackedValue < quarter && v > std::llabs(quarter) + half) v = min;
        }
        SetAndRedraw(v, id, true);
        return;
    }
    // The knob body: a vertical drag on value 0; 150 pixels cover the range from a minimum of 0.
    const ArcElement* e0 = MultiControlElement(0);
    if (!e0) return;
    // Positive when the pointer is above the centre, since y grows downwards.
    const float h = e0->centre.y - P.y;
    const float s = float(ControlGetValueSpan(0));
    if (s == 0) return;
    // Works from the value at the press, not the current one, so repeated updates do not add up
    // and moving back to the press point restores the old value.
    const float r0 = float(ControlGetPressValue(0));
    const bool rising = MultiControlGetElementDirection(id) == 0;
    const float q = rising ? r0 / s : (s - r0) / s;
    float pixels, target, t;
    if (h > 0) {
        // The pixels left before the end of the range. For 0 to 100 pressed at 40 with direction
        // 0, 90 remain upwards and 60 downwards; 45 up is half of that way and gives 70, 30 down
        // gives 20.
        pixels = NonZero(150 - 150 * q);
        target = float(rising ? ControlGetValueMax(0) : ControlGetValueMin(0));
        t = h / pixels;
    } else {
        pixels = NonZero(150 * q);
        target = float(rising ? ControlGetValueMin(0) : ControlGetValueMax(0));
        t = -h / pixels;
    }
    t = std::clamp(t, 0.0f, 1.0f);
    SetAndRedraw(FloorToInt(double(r0) + (double(target) - r0) * t + 0.5), 0, false);
}

// Sorts a point by its distance from the centre of element 0. A body hit also stores the grab
// offset from the centre, which makes the later drag relative to the press.
ControlPart MultiElementControl::DistanceHit(FloatPoint point, int32_t bodyId) {
    const ArcElement* e = MultiControlElement(0);
    if (!e) return ControlPart{0, 0};
    const float d = std::hypot(point.x - e->centre.x, point.y - e->centre.y);
    if (d <= e->innerRadius) {
        grabOffset = FloatPoint{point.x - e->centre.x, point.y - e->centre.y};
        return ControlPart{KnobPart::Body, bodyId};
    }
    // The band between innerRadius and radius belongs to neither part, so with the default
    // distances a radius of 30 leaves 23 to 30 without a hit.
    if (e->radius < d && d <= e->outerRadius) return ControlPart{KnobPart::Ring, 0};
    return ControlPart{0, 0};
}

// Draws one element into an off-screen image, the arc first so that the pointer lies on top. A
// missing arc image skips only the arc.
void MultiElementControl::ComposeElement(Appearance& look, GImage& work, int32_t index, int32_t pointerState,
                                         int32_t arcState, bool useSplit) {
    const ArcElement* e = MultiControlElement(index);
    if (!e) return;
    if (GImage* arc = look.AppearanceGetStateImage(arcState)) {
        arc->SetPosition(FloatPoint{0, 0});
        if (e->fullCircle) {
            look.AppearanceDrawStateAt(&work, FloatPoint{0, 0}, arcState);
        } else {
            // These are the ends of the part to erase, which leaves start to angle visible. With a
            // split, what stays visible is the stretch between the split and the current angle, on
            // whichever side the value lies; at the split itself no arc is drawn.
            float from = e->angle, to = e->startAngle;
            bool draw = true;
            if (useSplit && e->splitValue != 0) {
                const int32_t v = ControlGetValue(0);
                if (e->splitValue < v)
                    to = e->splitAngle;
                else if (e->splitValue > v)
                    from = e->splitAngle, to = e->angle;
                else
                    draw = false;
            }
            compose::SetTransferOver(look, arcState);
            RefPtr<GImage> copy;
            // ArcClearSector overwrites alpha, so it works on a copy; erasing the state image
            // itself would leave gaps in later draws.
            if (draw && look.AppearancePrepareStateCopy(copy, arcState)) {
                ArcClearSector(*copy, e->centre, from, to, e->direction);
                copy->SetPosition(FloatPoint{0, 0});
                graphics::GImageDrawImage(*copy, RefPtr<GImage>(&work));
            }
        }
    }
    compose::SetTransferOver(look, pointerState);
    const float turn = MultiControlGetElementTurn(index);
    // Subtracting the anchor puts that spot of the tile on the arc point: point (50,20) with
    // anchor (6,6) places the tile at (44,14). The hit tests use the same subtraction and must
    // stay in step.
    look.AppearanceDrawStateTileAt(&work, FloatPoint{e->point.x - e->anchor.x, e->point.y - e->anchor.y},
                                   pointerState, turn / 360.0f, 0);
}

// The counterpart of ComposeElement that draws straight to a port. The erased part here runs from
// the current angle to the start.
void MultiElementControl::BlitElement(Appearance& look, ImagePort& port, int32_t index, int32_t pointerState,
                                      int32_t arcState) {
    const ArcElement* e = MultiControlElement(index);
    if (!e) return;
    if (look.AppearanceGetStateImage(arcState)) {
        compose::SetTransferOver(look, arcState);
        if (e->fullCircle) {
            look.AppearanceBlitState(&port, FloatPoint{0, 0}, arcState);
        } else {
            RefPtr<GImage> copy;
            if (look.AppearancePrepareStateCopy(copy, arcState) && port.Renderer()) {
                ArcClearSector(*copy, e->centre, e->angle, e->startAngle, e->direction);
                port.Renderer()->DrawImage(FloatPoint{0, 0}, copy.get(), nullptr, nullptr, nullptr);
            }
        }
    }
    const GImage* sheet = look.AppearanceGetStateImage(pointerState);
    if (!sheet) return;
    // The pointer's column clamped to the sheet: a turn just short of 360 shows the last frame.
    int32_t column = 0;
    if (sheet->drawMode == graphics::ImageDrawMode::Tiled)
        column = std::min(
            AppearanceTileFromFraction(sheet->tileColumns, MultiControlGetElementTurn(index) / 360.0f),
            sheet->tileColumns - 1);
    look.AppearanceBlitStateTile(&port, FloatPoint{e->point.x - e->anchor.x, e->point.y - e->anchor.y},
                                 pointerState, column, 0);
}

// ---- ToggleControl, RotaryKnob ----

ToggleControl::ToggleControl(View* parent, const ViewPlacement& placement, int32_t tag,
                             const FloatPoint& centre, float radius, float startAngle, float endAngle,
                             int32_t direction)
    : MultiElementControl(parent, placement, tag, 1) {
    // The start angle is passed twice, the second time as secondAngle. The element takes index 0,
    // matching the single value the base was created with.
    MultiControlAddElement(centre, radius, startAngle, startAngle, endAngle, direction, 0);
}

void ToggleControl::ViewOnMessage(intptr_t a, intptr_t b) {
    for (int32_t state = 0; state <= 3; ++state)
        AppearanceStateMessage(state, a, b);
}

ControlPart& ToggleControl::ControlOnHitTest(ControlPart& out, FloatPoint point) {
    const ArcElement* e = MultiControlElement(0);
    if (!e) {
        out = ControlPart{0, 0};
        return out;
    }
    const FloatPoint local{point.x - (e->point.x - e->anchor.x), point.y - (e->point.y - e->anchor.y)};
    // The pointer tile is tested before the distances because it can overlap the body and ring.
    // The turn fraction selects the tile, so the test follows the pointer's current picture.
    if (AppearanceHitTestTileAt(local, 0, MultiControlGetElementTurn(0) / 360.0f, 0)) {
        grabOffset = FloatPoint{point.x - e->point.x, point.y - e->point.y};
        out = ControlPart{1, 0};
        return out;
    }
    out = DistanceHit(point, 0);
    return out;
}

void ToggleControl::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work;
    ControlCopyBackgroundImage(work);
    // Without a background copy nothing is drawn. Otherwise background, arc and pointer are
    // combined off-screen and reach the port in one DrawImage.
    if (!work) return;
    ComposeElement(*this, *work, 0, 0, 2, true);
    if (port) port->DrawImage(work.get());
}

void ToggleControl::ViewOnDrawRegionContent(ImagePort* port) {
    if (!port) return;
    DrawStateGuard guard(port);
    BlitElement(*this, *port, 0, 0, 2);
}

ControlPart& RotaryKnob::ControlOnHitTest(ControlPart& out, FloatPoint point) {
    ControlSetValueTipPosition(FloatPoint{0, -14});
    // There is no separate test of the pointer, so part 1 is not reported from here and the
    // snapping and end stop rules for that part do not apply. A miss changes the id from 0 to -1.
    out = DistanceHit(point, 0);
    if (out.part == 0) out.id = -1;
    return out;
}

// ---- SpreadControl ----

SpreadControl::SpreadControl(View* parent, const ViewPlacement& placement, int32_t tag,
                             const FloatPoint& centre, float radius0, float radius1, float startAngle0,
                             float endAngle0, float startAngle1, float endAngle1, int32_t direction0,
                             int32_t direction1)
    : MultiElementControl(parent, placement, tag, 2) {
    // Both elements share one centre, and their order fixes the ids: radius0 belongs to value 0
    // and radius1 to value 1.
    MultiControlAddElement(centre, radius0, startAngle0, startAngle0, endAngle0, direction0, 0);
    MultiControlAddElement(centre, radius1, startAngle1, startAngle1, endAngle1, direction1, 1);
}

void SpreadControl::ViewOnMessage(intptr_t a, intptr_t b) {
    for (int32_t state = 0; state <= 7; ++state)
        AppearanceStateMessage(state, a, b);
}

ControlPart& SpreadControl::ControlOnHitTest(ControlPart& out, FloatPoint point) {
    // Element 0 is tried first and so wins where the two pointers overlap. The id returned is the
    // element index, which the drag then uses as the value id.
    for (int32_t i : {0, 1}) {
        const ArcElement* e = MultiControlElement(i);
        if (!e) continue;
        const FloatPoint local{point.x - (e->point.x - e->anchor.x), point.y - (e->point.y - e->anchor.y)};
        if (AppearanceHitTestTileAt(local, i, MultiControlGetElementTurn(i) / 360.0f, 0)) {
            grabOffset = FloatPoint{point.x - e->point.x, point.y - e->point.y};
            out = ControlPart{1, i};
            return out;
        }
    }
    // Only the inner disc of element 0 counts as the body. There is no ring part here, so a press
    // on an arc away from both pointers is a miss.
    const ArcElement* e0 = MultiControlElement(0);
    if (e0 && std::hypot(point.x - e0->centre.x, point.y - e0->centre.y) <= e0->innerRadius) {
        out = ControlPart{KnobPart::Body, 1};
        return out;
    }
    out = ControlPart{0, -1};
    return out;
}

void SpreadControl::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work;
    ControlCopyBackgroundImage(work);
    if (!work) return;
    // Element i takes its pointer from state i and its arc from state i + 2, the same pairing as
    // in ViewOnDrawRegionContent. Element 1 is drawn second and covers element 0 where they meet.
    ComposeElement(*this, *work, 0, 0, 2, false);
    ComposeElement(*this, *work, 1, 1, 3, false);
    if (port) port->DrawImage(work.get());
}

void SpreadControl::ViewOnDrawRegionContent(ImagePort* port) {
    if (!port) return;
    DrawStateGuard guard(port);
    BlitElement(*this, *port, 0, 0, 2);
    BlitElement(*this, *port, 1, 1, 3);
}

} // namespace mizar::widgets
