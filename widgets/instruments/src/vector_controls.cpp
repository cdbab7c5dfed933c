/*
 * Implements two controls: a pad where one handle sets two values over a rectangle or a triangle,
 * and a strip of points with selection, markers and draggable labels. Both turn pointer positions
 * into values without redrawing for each one, then redraw once if something changed. The pad's
 * tracking and drawing use the same bounds in opposite directions. The strip's hit test packs area
 * and point index into one part number, which tracking and track end unpack again, so those number
 * ranges have to change together.
 */
#include "widgets/instruments/vector_controls.h"

#include "graphics/blit.h"
#include "graphics/port_state.h"
#include "synth_geometry.h"
#include "widgets/core/toolkit_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mizar::widgets {

using graphics::Color;
using graphics::GImage;
using graphics::RefPtr;
using namespace synth;

namespace {

constexpr float kSnapDistance = 4.0f;
constexpr uint32_t kShift = 1, kAlt = 4;

// Where the segment from a to b crosses the edge from c to d, both parameters within 0..1.
bool Crossing(FloatPoint a, FloatPoint b, FloatPoint c, FloatPoint d, FloatPoint& out) {
    const double rx = b.x - a.x, ry = b.y - a.y, sx = d.x - c.x, sy = d.y - c.y;
    const double den = rx * sy - ry * sx;
    // Zero for parallel lines and for a segment of no length, as when the pointer sits on the
    // centre; out is then left alone.
    if (den == 0) return false;
    const double qx = c.x - a.x, qy = c.y - a.y;
    const double t = (qx * sy - qy * sx) / den, u = (qx * ry - qy * rx) / den;
    if (t < 0 || t > 1 || u < 0 || u > 1) return false;
    out = FloatPoint{float(a.x + rx * t), float(a.y + ry * t)};
    return true;
}

bool Inside(const FloatRect& r, FloatPoint p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

void PortLine(DrawPort& port, float x1, float y1, float x2, float y2) {
    port.StrokeLineXY(x1, y1, x2, y2, false);
}

} // namespace

// ---- RouterControl ----

RouterControl::RouterControl(View* parent, const ViewPlacement& placement, int32_t tag, const FloatRect& r)
    : Control(parent, placement, tag, 0, 0, 0, 2), corner0{r.left, r.top}, corner1{r.right, r.bottom} {
    // With whole-number bounds, the ends of the value ranges map back to exactly these edges,
    // which the equality test in RouterControlHandleAtCorner relies on.
    bounds = FloatRect{float(SynthTrunc(r.left)), float(SynthTrunc(r.top)), float(SynthTrunc(r.right)),
                       float(SynthTrunc(r.bottom))};
}

RouterControl::RouterControl(View* parent, const ViewPlacement& placement, int32_t tag, FloatPoint p0,
                             FloatPoint p1, FloatPoint p2)
    : Control(parent, placement, tag, 0, 0, 0, 2), corner0(p0), corner1(p1), corner2(p2) {
    // Starts inside out, so the first corner replaces all four sides. Corners (10,80), (50,10) and
    // (90,80) give bounds of 10, 10, 90, 80.
    bounds = FloatRect{1e9f, 1e9f, -1e9f, -1e9f};
    for (FloatPoint c : {p0, p1, p2}) {
        bounds.left = std::min(bounds.left, c.x), bounds.right = std::max(bounds.right, c.x);
        bounds.top = std::min(bounds.top, c.y), bounds.bottom = std::max(bounds.bottom, c.y);
    }
}

bool RouterControl::ViewOnTargetRequest(intptr_t arg) {
    // arg carries the address of a FloatPoint; zero changes nothing and still returns true.
    if (arg) RouterControlSetFromPoint(*reinterpret_cast<const FloatPoint*>(arg));
    return true;
}

// Takes fractions of the pad, with y running down while value 1 runs up: over 0 to 127, (0.5,
// 0.25) gives 64 and 95. Both values are set before the results are tested, because joining the
// calls with || would skip the second when the first returns true.
bool RouterControl::RouterControlSetFromPoint(FloatPoint f) {
    const int32_t v0 = ControlGetValueMin(0) + SynthRoundUp(double(ControlGetValueSpan(0)) * f.x);
    const int32_t v1 = ControlGetValueMin(1) + SynthRoundUp(double(ControlGetValueSpan(1)) * (1.0 - f.y));
    const bool a = ControlSetValueFromUser(v0, false, true, false, 0, kGestureDrag);
    const bool b = ControlSetValueFromUser(v1, false, true, false, 1, kGestureDrag);
    if (a || b) ViewRedrawNow(nullptr, nullptr);
    return true;
}

ControlPart& RouterControl::ControlOnHitTest(ControlPart& out, FloatPoint p) {
    return out = AppearanceHitTestTileAt(p, 0, 0, 0) ? ControlPart{1, 0} : ControlPart{0, 0};
}

// Pulls a pointer outside the triangle back along the line to the centre of bounds, stopping at
// the first listed edge that line crosses. For corners (10,80), (50,10) and (90,80) the centre is
// (50,45), and (90,10) lands at about (63.3,33.3) on the second edge. A point whose line crosses
// no edge stays where it is.
FloatPoint RouterControl::RouterControlConfine(FloatPoint p) const {
    if (!RouterControlIsTriangle()) return p;
    const FloatPoint c{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
    const FloatPoint edges[3][2] = {{corner0, corner1}, {corner1, corner2}, {corner2, corner0}};
    for (const auto& e : edges) {
        FloatPoint x;
        if (Crossing(c, p, e[0], e[1], x)) {
            p = x;
            break;
        }
    }
    // Within 4 pixels of a corner the result is the corner itself, so it can be reached without
    // exact aim.
    for (FloatPoint k : {corner0, corner1, corner2})
        if (SynthDistance(p, k) < kSnapDistance) return k;
    return p;
}

void RouterControl::RouterControlOnTrackUpdate() {
    controlFlags |= ControlFlag::Busy;
    const FloatPoint pointer = WidgetsState().control.lastPoint;
    const FloatPoint p = RouterControlConfine(FloatPoint{pointer.x - grabOffset.x, pointer.y - grabOffset.y});
    const double lo0 = ControlGetValueMin(0), hi0 = ControlGetValueMax(0);
    const double lo1 = ControlGetValueMin(1), hi1 = ControlGetValueMax(1);
    const double w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    // A pad 80 wide starting at x 10, with a range of 0 to 127, turns x 50 into 127 * 40 / 80 =
    // 63.5, rounded to 64. A zero width or height divides by kEpsilon instead.
    const double v0 = lo0 + (hi0 - lo0) * (p.x - bounds.left) / (w == 0 ? kEpsilon : w);
    const double v1 = hi1 - (hi1 - lo1) * (p.y - bounds.top) / (h == 0 ? kEpsilon : h);
    const bool a = ControlSetValueFromUser(SynthRoundUp(v0), false, true, false, 0, kGestureDrag);
    const bool b = ControlSetValueFromUser(SynthRoundUp(v1), false, true, false, 1, kGestureDrag);
    if (a || b) ControlRedrawContent();
}

// Inverse of the mapping in RouterControlOnTrackUpdate; a span of 0 puts the handle at the left or
// bottom edge.
FloatPoint RouterControl::RouterControlHandle() const {
    const int32_t s0 = ControlGetValueSpan(0), s1 = ControlGetValueSpan(1);
    const float f0 = s0 == 0 ? 0.0f : float(ControlGetValue(0) - ControlGetValueMin(0)) / float(s0);
    const float f1 = s1 == 0 ? 0.0f : float(ControlGetValue(1) - ControlGetValueMin(1)) / float(s1);
    return FloatPoint{bounds.left + (bounds.right - bounds.left) * f0,
                      bounds.bottom - (bounds.bottom - bounds.top) * f1};
}

bool RouterControl::RouterControlHandleAtCorner(FloatPoint h) const {
    if (!RouterControlIsTriangle()) {
        const bool xs = h.x == bounds.left || h.x == bounds.right,
                   ys = h.y == bounds.top || h.y == bounds.bottom;
        return xs && ys;
    }
    for (FloatPoint k : {corner0, corner1, corner2})
        if (std::fabs(h.x - k.x) <= kEpsilon && std::fabs(h.y - k.y) <= kEpsilon) return true;
    return false;
}

void RouterControl::RouterControlDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work;
    ControlCopyBackgroundImage(work);
    if (!work) return;
    const FloatPoint h = RouterControlHandle();
    AppearanceDrawStateAt(work.get(), FloatPoint{0, 0}, 0);
    work->SetPosition(FloatPoint{0, 0});
    if (!port) return;
    port->DrawImage(work.get());
    // The marker goes on the port itself, over the composed pad.
    graphics::PixelTransfer over;
    port->SetStrokeTransfer(over);
    port->SetPaintTransfer(over);
    port->SetStrokeStyle(0);
    const float X = h.x, Y = h.y;
    Color centre = graphics::ColorRgba(0, 255, 0, 255);
    if (RouterControlHandleAtCorner(h)) {
        centre = graphics::ColorRgba(255, 255, 255, 255);
        port->SetStrokeColor(centre);
        PortLine(*port, X, Y, X, Y);
    }
    port->SetStrokeColor(centre);
    port->SetPaintColor(centre);
    port->FillRect(FloatRect{X - 1, Y - 1, X + 2, Y + 2});
    port->SetStrokeColor(graphics::ColorRgba(15, 110, 138, 255));
    // Each pass draws one corner bracket of a frame 4 pixels out. For -1, -1 that is a line from
    // X-3 to X-1 at Y-4 and one from Y-4 to Y-1 at X-4, which leaves the middle of the sides open.
    for (float sy : {-1.0f, 1.0f})
        for (float sx : {-1.0f, 1.0f}) {
            PortLine(*port, X + 3 * sx, Y + 4 * sy, X + 1 * sx, Y + 4 * sy);
            PortLine(*port, X + 4 * sx, Y + 4 * sy, X + 4 * sx, Y + 1 * sy);
        }
}

// ---- RouterControl2 ----

RouterControl2::RouterControl2(View* parent, const ViewPlacement& placement, int32_t tag)
    : Control(parent, placement, tag, 0, 0, 0, 6) {
    textColor = textSecondColor = graphics::ColorRgba(255, 0, 0, 255);
    textFont = 0;
    textAlignment = 5;
    textSize = 0;
}

// Takes ownership of point when it returns true; on false the caller still owns it. An index equal
// to the count appends.
bool RouterControl2::RouterControl2InsertPoint(StripPoint* point, int32_t index) {
    if (!point || index < 0 || index > PointCount()) return false;
    points.insert(points.begin() + index, std::unique_ptr<StripPoint>(point));
    RouterControl2Relayout();
    return true;
}

// Destroys the point, so a pointer to it obtained from RouterControl2GetPoint becomes invalid.
void RouterControl2::RouterControl2RemovePoint(int32_t index) {
    if (!ValidPoint(index)) return;
    points.erase(points.begin() + index);
    RouterControl2Relayout();
}

StripPoint* RouterControl2::RouterControl2GetPoint(int32_t index) const {
    return ValidPoint(index) ? points[size_t(index)].get() : nullptr;
}

void RouterControl2::RouterControl2Relayout() {
    const int32_t n = PointCount();
    if (n < 2) return; // one point (or none) keeps whatever layout and range it had
    float w = 0;
    if (const GImage* im = AppearanceGetStateImage(0))
        w = float(im->drawMode == graphics::ImageDrawMode::Tiled ? im->tileWidth : im->width);
    // Leaves room for the last marker: with a width of 215, tiles 15 wide and five points, step is
    // 50 and the last marker runs from 200 to 215.
    const float step = (Width() - w) / float(n - 1);
    for (int32_t i = 0; i < n; ++i) {
        StripPoint& p = *points[size_t(i)];
        p.x = float(i) * step;
        if (i == 0) continue;
        // Centres a 26 pixel label in the gap before this point: between markers at 0 and 50, each
        // 15 wide, left is 32.5 - 13 = 19.5. Point 0 has no gap before it and keeps its labelRect.
        const float left = (points[size_t(i - 1)]->x + p.x + w) / 2 - 13;
        p.labelRect = FloatRect{left, 22, left + 26, 47};
    }
    ControlSetValueMin(0, 0);
    ControlSetValueMax(n - 1, 0);
}

// Encodes area and index in one number: 1 + i for the middle of a marker, 101 + i for its top, 201
// + i for its bottom, 301 + i for the stretch up to the next point and 501 + i for a label; 0 is
// no hit. Later matches overwrite earlier ones. The groups have room for 99 points, since 1 + 99
// would land in the next group.
ControlPart& RouterControl2::RouterControl2HitTest(ControlPart& out, FloatPoint p) {
    segmentFraction = 0;
    for (auto& point : points)
        point->selected = false;
    const uint32_t mods = ControlGetLastModifiers();
    const int32_t n = PointCount();
    int32_t kind = 0;
    for (int32_t i = 0; i < n; ++i) {
        StripPoint& pt = *points[size_t(i)];
        // This label lies in the stretch before the point, which the previous pass may have
        // claimed. Without Shift the label takes over; with Shift the stretch stays hit and can
        // lead to an insert message.
        if (Inside(pt.labelRect, p) && !(mods & kShift)) {
            if ((mods & kAlt) && i < n - 1) points[size_t(i + 1)]->selected = true;
            kind = 501 + i;
            // Both values are saved because Alt is read again during the drag and switches between
            // them.
            pressValue3 = ControlGetValue(3), pressValue4 = ControlGetValue(4);
            const FloatRect& r = pt.labelRect;
            grabOffset = FloatPoint{p.x - (r.left + r.right) / 2, p.y - (r.top + r.bottom) / 2};
            pt.selected = true;
        }
        if (p.x >= pt.x && p.x < pt.x + 15 && p.y >= 16 && p.y < 53) {
            if (p.y <= 23) {
                kind = 101 + i;
            } else if (p.y >= 46) {
                kind = 201 + i;
            } else {
                kind = 1 + i;
                grabOffset = FloatPoint{p.x - pt.x, p.y - pt.y};
                pressValue3 = ControlGetValue(3), pressValue4 = ControlGetValue(4);
            }
        }
        if (i < n - 1) {
            const float from = pt.x + 14, to = points[size_t(i + 1)]->x;
            if (p.x >= from && p.x < to && p.y >= pt.y - 4 && p.y < pt.y + 16) {
                kind = 301 + i;
                // The test above guarantees from < to, so the divisor is not zero. From 14 to 50,
                // x 32 gives 0.5.
                segmentFraction = (p.x - from) / (to - from);
            }
        }
    }
    return out = ControlPart{kind, 0};
}

void RouterControl2::RouterControl2OnTrackUpdate(int32_t kind) {
    auto set = [&](int32_t v, int32_t id, bool flag) {
        return ControlSetValueFromUser(v, false, true, flag, id, kGestureDrag);
    };
    if (kind >= 1 && kind <= 99) {
        if (set(kind - 1, 0, true)) {
            // A new selection may bring other values 3 and 4 with it, so the starting values of a
            // drag are read again.
            pressValue3 = ControlGetValue(3), pressValue4 = ControlGetValue(4);
            ControlRedrawContent();
        }
    } else if (kind >= 100 && kind <= 199) {
        if (set(kind - 101, 1, true)) ControlRedrawContent();
    } else if (kind >= 200 && kind <= 299) {
        if (set(kind - 201, 2, true)) ControlRedrawContent();
    } else if (kind >= 500 && kind <= 599) {
        const int32_t i = kind - 501;
        if (!ValidPoint(i)) return;
        bool changed = set(i, 0, true);
        if (changed) pressValue3 = ControlGetValue(3), pressValue4 = ControlGetValue(4);
        const FloatRect& r = points[size_t(i)]->labelRect;
        // Equals the pointer's vertical travel since the press, as grabOffset was measured from
        // the same label centre; negative is up.
        const float d = (WidgetsState().control.lastPoint.y - grabOffset.y) - (r.top + r.bottom) / 2;
        const int32_t id = (ControlGetLastModifiers() & kAlt) ? 4 : 3;
        const double press = id == 4 ? pressValue4 : pressValue3;
        const double lo = ControlGetValueMin(id), hi = ControlGetValueMax(id);
        // 64 pixels of travel reach the end of the range.
        const double v = d < 0 ? press + (hi - press) * std::fabs(d) / 64.0 : press + (lo - press) * d / 64.0;
        // set stands first so that an earlier change cannot short-circuit it. With press 100 in 0
        // to 127, 32 pixels up gives 113.5, rounded to 114, and 16 pixels down gives 75.
        changed = set(SynthRoundAway(v), id, false) || changed;
        if (changed) ControlRedrawContent();
    }
}

void RouterControl2::Send(int32_t message, int32_t index, float amount) {
    linkPort.LinkPortBroadcast(ValuePort(ControlGetTag(), message, index, amount, true));
}

// Leaves the list of points alone and only sends messages: Shift on a stretch sends the left
// point's index and the fraction along it, Alt on a marker sends the index to remove. Selection
// marks are cleared whether or not the pointer ended inside.
void RouterControl2::RouterControl2OnTrackEnd(int32_t kind, bool inside) {
    const uint32_t mods = ControlGetLastModifiers();
    if (inside) {
        if (kind >= 300 && kind <= 399 && (mods & kShift) && ValidPoint(kind - 301 + 1))
            Send(kInsertMessage, kind - 301, segmentFraction);
        else if (kind >= 1 && kind <= 99 && (mods & kAlt) && ValidPoint(kind - 1))
            Send(kRemoveMessage, kind - 1, 0.0f);
    }
    bool any = false;
    for (auto& p : points) {
        any = any || p->selected;
        p->selected = false;
    }
    if (any) ControlRedrawContent();
}

void RouterControl2::RouterControl2DrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> composite;
    ControlCopyBackgroundImage(composite);
    if (!composite || !AppearanceGetStateImage(0)) return;
    RefPtr<DrawPort> on = graphics::GfxPortOpenOffscreen(composite);
    if (!on) return;
    const Color white = graphics::ColorRgba(255, 255, 255, 255);
    const int32_t selectedIndex = ControlGetValue(0);
    for (int32_t i = 0; i < PointCount(); ++i) {
        const StripPoint& pt = *points[size_t(i)];
        // Set afresh for each point, since the colour and alignment changes below would otherwise
        // carry over.
        on->SetText(*this);
        const bool current = i == selectedIndex;
        if (current) on->SetTextColor(white);
        char number[16];
        std::snprintf(number, sizeof number, "%d", i + 1);
        on->DrawTextInRect(FloatRect{pt.x, 2, pt.x + 15, 13}, FloatPoint{0, 0}, number);
        on->SetTextColor(pt.selected ? white : textColor);
        on->SetTextAlignment(1);
        on->DrawTextInRect(pt.labelRect, FloatPoint{0, 0}, pt.text.c_str());
        on->SetTextAlignment(7);
        on->DrawTextInRect(pt.labelRect, FloatPoint{0, 0}, pt.unit.c_str());
        AppearanceDrawStateTile(composite.get(), FloatPoint{pt.x, pt.y}, 0, current ? 2 : 0, 0);
    }
    // Bar modes: upper shown, lower shown, and the bar's ends beside the marker points.
    struct Mode {
        bool lower;
        float a, b, c, d;
    };
    static constexpr Mode kModes[4] = {
        {false, 0, 0, 0, 0}, {true, 5, -4, 10, -1}, {true, 12, 1, 17, 4}, {true, 12, -4, 17, -1}};
    int32_t mode = ControlGetValue(5);
    if (mode < 0 || mode > 3) mode = 0; // no row of its own: drawn as mode 0
    const Mode& m = kModes[mode];
    const int32_t upper = ControlGetValue(1), lower = ControlGetValue(2);
    if (ValidPoint(upper) && AppearanceGetStateImage(1))
        AppearanceDrawStateAt(composite.get(), FloatPoint{points[size_t(upper)]->x + 3, 16}, 1);
    if (m.lower && ValidPoint(lower) && AppearanceGetStateImage(2))
        AppearanceDrawStateAt(composite.get(), FloatPoint{points[size_t(lower)]->x + 3, 43}, 2);
    if (m.lower && ValidPoint(upper) && ValidPoint(lower)) {
        const float x1 = points[size_t(upper)]->x, x2 = points[size_t(lower)]->x;
        // a and b apply when the upper marker lies left of the lower one, c and d otherwise. In
        // mode 3, upper at 50 and lower at 150 give 62 to 146; swapped, they give 67 to 149. When
        // both sit on one point, right comes out less than left and the clip is empty.
        const float left = x1 < x2 ? x1 + m.a : x2 + m.c, right = x1 < x2 ? x2 + m.b : x1 + m.d;
        if (AppearanceGetStateImage(3)) {
            graphics::GImageSetClipRect(*composite,
                                        graphics::IntRect{SynthTrunc(left), 46, SynthTrunc(right), 100});
            AppearanceDrawStateAt(composite.get(), FloatPoint{0, 49}, 3);
            graphics::GImageSetClipRect(*composite,
                                        graphics::IntRect{0, 0, composite->width, composite->height});
        }
        graphics::PixelTransfer over;
        on->SetStrokeTransfer(over);
        on->SetStrokeStyle(0);
        on->SetStrokeColor(graphics::ColorRgba(0, 0, 0, 255));
        PortLine(*on, x1 + 5, 48, x1 + 5, 52);
        if (upper != lower) {
            // Truncated like the clip above, so the arrowheads keep a fixed distance from the ends
            // of the strip. Three shrinking lines form each head, pointing away from the bar.
            const float R = float(SynthTrunc(right)), L = float(SynthTrunc(left));
            if (mode == 1 || mode == 3) {
                PortLine(*on, R + 1, 48, R + 1, 52);
                PortLine(*on, R + 2, 49, R + 2, 51);
                PortLine(*on, R + 3, 50, R + 3, 50);
            }
            if (mode == 2 || mode == 3) {
                PortLine(*on, L - 2, 48, L - 2, 52);
                PortLine(*on, L - 3, 49, L - 3, 51);
                PortLine(*on, L - 4, 50, L - 4, 50);
            }
        }
    }
    // Lets go of the port on composite before the image itself serves as a source.
    on = nullptr;
    composite->SetPosition(FloatPoint{0, 0});
    if (port) port->DrawImage(composite.get());
}

} // namespace mizar::widgets
