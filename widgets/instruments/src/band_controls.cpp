/*
 * Tracks and draws a family of instrument-panel controls: a row of level bars, lines joining two
 * rows of positions, pickups on slanted rails, mirrored arcs and a range slider with a centre
 * thumb. A hit test answers a part and a value id; the drag callback takes the grab offset off the
 * last pointer position and hands the result to a track method, which sets values and asks for a
 * redraw. Drawing mostly goes to an off-screen image that is passed to the port at the end, and a
 * failed allocation ends the pass quietly. Several hit tests depend on positions left by an
 * earlier layout or draw, so these must run before the first press.
 */
#include "widgets/instruments/band_controls.h"

#include "graphics/draw_port.h"
#include "graphics/port_state.h"
#include "graphics/ports.h"
#include "graphics/vector_path.h"
#include "widgets/core/draw_state_guard.h"
#include "widgets/core/image_port.h"
#include "widgets/core/toolkit_state.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>

namespace mizar::widgets {

using graphics::Color;
using graphics::ColorRgba;
using graphics::GImage;
using graphics::IntRect;
using graphics::RefPtr;
using graphics::VectorPath;

namespace {

int32_t BandTrunc(float v) {
    // Written as a negated comparison so that NaN is caught too; converting NaN or a huge float to
    // int is undefined. The limit of 2^30 also leaves callers room to add small offsets without
    // overflow.
    if (!(std::fabs(v) < 1073741824.0f)) return v < 0 ? -1073741824 : 1073741823;
    return int32_t(v);
}

// floor(v + 0.5) into the int range.
int32_t BandRound(double v) {
    // Halves go up: 2.5 gives 3 and -2.5 gives -2. The clamp comes before the conversion because
    // an out-of-range double has no defined int value.
    return int32_t(std::clamp(std::floor(v + 0.5), -2147483648.0, 2147483647.0));
}

// Half away from zero into the int range.
int32_t BandRoundAway(double v) {
    // Differs from BandRound only for negative halves: -2.5 gives -3 here.
    v = v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
    return int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
}

RefPtr<GImage> BandCanvas(float width, float height) {
    const int32_t w = BandTrunc(width), h = BandTrunc(height);
    // An empty size, a null result and an exception all look the same to the caller, which has to
    // test for null before drawing.
    if (w <= 0 || h <= 0) return nullptr;
    try {
        return graphics::GImageCreateSized(w, h, graphics::ImageFormat::Bgra32);
    } catch (const std::exception&) {
        return nullptr;
    }
}

RefPtr<DrawPort> BandPort(const RefPtr<GImage>& image) {
    // Passes a null image through as a null port, so callers can chain BandCanvas and BandPort and
    // test once.
    if (!image) return nullptr;
    try {
        return graphics::GfxPortOpenOffscreen(image);
    } catch (const std::exception&) {
        return nullptr;
    }
}

graphics::PixelTransfer OverAll(uint8_t alpha = 255) {
    graphics::PixelTransfer t;
    graphics::PixelTransferInit(t, graphics::TransferMode::Over, graphics::ChannelMask::All, alpha);
    return t;
}

void Line(DrawPort& port, Color c, float x1, float y1, float x2, float y2) {
    // Sets all the stroke state it relies on, so the order in which lines, discs and fills are
    // drawn on a port doesn't matter.
    port.SetStrokeTransfer(OverAll());
    port.SetStrokeStyle(0);
    port.SetStrokeColor(c);
    port.StrokeLineXY(x1, y1, x2, y2, false);
}

void Fill(DrawPort& port, VectorPath& path, Color c) {
    path.SetStrokeWidth(0.0f);
    path.SetPaintTransfer(OverAll());
    path.SetPaintColor(c);
    path.Draw(&port);
}

void Disc(DrawPort& port, FloatPoint centre, float radius, Color c) {
    VectorPath path;
    graphics::PathSetOval(path, centre, radius);
    Fill(port, path, c);
}

// t is 0 at the first end and 1 at the second; other values lie on the line beyond the rail.
FloatPoint Along(const RailSegment& r, float t) {
    return FloatPoint{r.x1 + (r.x2 - r.x1) * t, r.y1 + (r.y2 - r.y1) * t};
}

float Distance(FloatPoint a, FloatPoint b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The foot of the perpendicular from p onto the rail's line.
FloatPoint Foot(const RailSegment& r, FloatPoint p) {
    const float dx = r.x2 - r.x1, dy = r.y2 - r.y1, len2 = dx * dx + dy * dy;
    // A rail of no length answers its first end and avoids the division by zero. t isn't limited,
    // so the foot may fall beyond either end, and callers check that with InRailBox.
    const float t = len2 > 0 ? ((p.x - r.x1) * dx + (p.y - r.y1) * dy) / len2 : 0.0f;
    return FloatPoint{r.x1 + dx * t, r.y1 + dy * t};
}

bool InRailBox(const RailSegment& r, FloatPoint f) {
    // Half-open on both axes, so the test needs a slanted rail: with y1 equal to y2 no point
    // passes.
    return std::min(r.x1, r.x2) <= f.x && f.x < std::max(r.x1, r.x2) && std::min(r.y1, r.y2) <= f.y &&
           f.y < std::max(r.y1, r.y2);
}

bool InBox(FloatPoint c, FloatPoint p) {
    // A box of 10 by 10 units around c, its right and bottom edges excluded.
    return c.x - 5 <= p.x && p.x < c.x + 5 && c.y - 5 <= p.y && p.y < c.y + 5;
}

bool InRect(const FloatRect& r, FloatPoint p) {
    return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
}

// Degrees from `from` to `to` turning clockwise (direction 0) or counter-clockwise (1).
float Sweep(float from, float to, int32_t direction) {
    const float d = direction == 1 ? to - from : from - to;
    // A full turn counts as no distance, so equal angles give 0. Clockwise from 90 to 315 is 135
    // degrees.
    return AngleWrap(d) == 360.0f ? 0.0f : AngleWrap(d);
}

} // namespace

// ---- VocoderPanelControl ----

VocoderPanelControl::VocoderPanelControl(View* parent, const ViewPlacement& placement, int32_t tag, Color c)
    : Control(parent, placement, tag, 0, 0, 0, 3), colour(c) {
    // The bars' layout, tracking and drawing all measure against this rectangle, so it has to be
    // filled before the count is set.
    ViewGetContentRect(content);
}

void VocoderPanelControl::VocoderBarSetCount(int32_t n) {
    n = std::max(n, 0);
    // An unchanged count keeps the bars with their heights and highlights; any other count
    // rebuilds them from the current values.
    if (n == int32_t(bars.size())) return;
    bars.clear();
    draggedBar = 0;
    const float width = content.right - content.left, height = content.bottom - content.top;
    // Leaves 5 units free on each side: a width of 170 with 16 bars gives 10 each, the first from
    // 5 to 15. A count of zero skips the division.
    const float w = n > 0 ? (width - 10.0f) / float(n) : 0.0f;
    bars.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        VocoderBar bar;
        bar.left = 5.0f + float(i) * w;
        bar.right = bar.left + w;
        bar.top = height * (1.0f - ControlGetValueNormalized(i));
        bar.bottom = height;
        bar.index = i;
        bars.push_back(bar);
    }
}

void VocoderPanelControl::ControlOnValueChanged(bool, bool, bool, int32_t id) {
    // A value can change before its bar exists, for instance before the count is set; such ids are
    // ignored.
    if (id < 0 || id >= int32_t(bars.size())) return;
    const float height = content.bottom - content.top;
    // The minimum puts the top on the last row and not below it: with a height of 101, a value at
    // a quarter of its range gives 75.
    bars[size_t(id)].top = (height - 1.0f) * (1.0f - ControlGetValueNormalized(id));
}

bool VocoderPanelControl::InHandle(const VocoderBar& bar, FloatPoint p) const {
    // The handle is the rightmost 7 units of the bar from 4 above its top down to the bottom, so
    // the whole lit column can be grabbed, not just the tip.
    return bar.top - 4.0f <= p.y && p.y < bar.bottom && bar.right - 7.0f <= p.x && p.x < bar.right;
}

ControlPart& VocoderPanelControl::ControlOnHitTest(ControlPart& out, FloatPoint p) {
    for (VocoderBar& bar : bars)
        bar.highlighted = 0;
    // Before the first count there is nothing to press.
    if (bars.empty()) return out = ControlPart{0, 0};
    // Presses beside the row count for the nearest end bar whatever their height, so a stroke
    // across the bars can start outside them.
    if (p.x < bars.front().left) return out = ControlPart{2, 0};
    if (p.x > bars.back().right) return out = ControlPart{2, bars.back().index};
    for (VocoderBar& bar : bars) {
        if (InHandle(bar, p)) {
            // Measured from the bar's top, so the level doesn't jump to the pointer when the
            // handle is taken a few units off.
            grabOffset = FloatPoint{p.x - bar.left, p.y - bar.top};
            bar.highlighted = 1;
            return out = ControlPart{1, bar.index};
        }
        if (0 <= p.y && p.y < bar.bottom && bar.left <= p.x && p.x < bar.right)
            return out = ControlPart{2, bar.index};
    }
    return out = ControlPart{0, 0};
}

void VocoderPanelControl::ControlOnTrackUpdate(ControlPart* part, bool, bool) {
    if (!part) return;
    const FloatPoint pointer = WidgetsState().control.lastPoint;
    VocoderTrack(*part, FloatPoint{pointer.x - grabOffset.x, pointer.y - grabOffset.y});
}

void VocoderPanelControl::SetFromHeight(int32_t id, float y, bool& changed) {
    const float height = content.bottom - content.top;
    // y runs down while values run up: at y 25 of 100 in a range of 0..127 the value is 95.25,
    // rounded to 95. Positions above or below the panel give the maximum or minimum.
    const double t = height > 0 ? std::clamp(double(y) / height, 0.0, 1.0) : 0.0;
    const double lo = ControlGetValueMin(id), hi = ControlGetValueMax(id);
    // Accumulates with |=, since one stroke can set several bars and any change among them needs
    // the redraw.
    changed |= ControlSetValueFromUser(BandRoundAway(lo + (hi - lo) * (1.0 - t)), false, true, false, id,
                                       kGestureDrag);
}

void VocoderPanelControl::VocoderTrack(ControlPart part, FloatPoint p) {
    bool changed = false;
    if (part.part == 1) {
        if (part.id < 0 || part.id >= int32_t(bars.size())) return;
        // A handle drag stays with the bar that was pressed, wherever the pointer goes sideways.
        draggedBar = part.id;
        SetFromHeight(part.id, p.y, changed);
    } else if (part.part == 2) {
        const float height = content.bottom - content.top;
        // A stroke sets each bar whose right-hand column is under the pointer. It goes on up to
        // 100 units above or below the panel, where levels sit at their limits, and changes
        // nothing further out.
        if (p.y < -100.0f || p.y >= height + 100.0f) return;
        for (const VocoderBar& bar : bars)
            if (bar.right - 7.0f <= p.x && p.x < bar.right) SetFromHeight(bar.index, p.y, changed);
    } else {
        return;
    }
    // The second condition redraws when another handle has been taken, even if its value hasn't
    // moved, so that its highlight shows.
    if (changed || draggedBar != lastRedrawnBar) {
        ControlRedrawContent();
        lastRedrawnBar = draggedBar;
    }
}

void VocoderPanelControl::ControlOnTrackEnd(ControlPart*, bool) {
    for (VocoderBar& bar : bars)
        bar.highlighted = 0;
    // The highlights are part of the drawn image, so clearing the flags shows only after a redraw.
    ControlRedrawContent();
}

void VocoderPanelControl::ViewOnHoverChanged(const FloatPoint* point, int32_t request) {
    if (ControlIsDrawingOffscreen()) return;
    bool any = false;
    for (VocoderBar& bar : bars) {
        // Request 2 or a null point turns the highlight off for all bars.
        const uint8_t lit = request != 2 && point && InHandle(bar, *point) ? 1 : 0;
        any |= lit != bar.highlighted;
        bar.highlighted = lit;
    }
    // Hover calls can come often, so the view is painted only when a bar's highlight has flipped.
    if (any) ViewRedrawNow(nullptr, nullptr);
}

void VocoderPanelControl::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    // The canvas is made once and kept for later passes; if that fails, the next pass tries again.
    if (!cached) cached = BandCanvas(content.right - content.left, content.bottom - content.top);
    if (!cached) return;
    if (const GImage* back = AppearanceGetStateImage(0); back && back->pixels) {
        // Copies no more than both images hold, so neither is read or written past its end. The
        // byte count assumes 4 bytes per pixel, which is why a background in another format is
        // replaced by black.
        const int32_t rows = std::min(cached->height, back->height);
        const int32_t bytes = std::min(cached->width, back->width) * 4;
        if (back->bytesPerPixel == 4)
            for (int32_t y = 0; y < rows; ++y)
                std::copy(back->Row(y), back->Row(y) + bytes, cached->Row(y));
        else
            graphics::GImageFill(*cached, ColorRgba(0, 0, 0, 255), graphics::ChannelMask::All);
    } else {
        graphics::GImageFill(*cached, ColorRgba(0, 0, 0, 255), graphics::ChannelMask::All);
    }
    RefPtr<DrawPort> on = BandPort(cached);
    if (!on) return;
    const int32_t H = BandTrunc(content.bottom - content.top);
    const Color dark = ColorRgba(32, 32, 45, 255), white = ColorRgba(255, 255, 255, 255);
    for (const VocoderBar& bar : bars) {
        const Color lit = bar.highlighted ? white : colour;
        // Every second row gets a short dash, which makes the ladder look: dashes at or below the
        // bar's top take the lit colour, those above it the dark one.
        for (int32_t y = 0; y < H; y += 2)
            Line(*on, float(y) >= bar.top ? lit : dark, bar.right - 4, float(y), bar.right - 2, float(y));
        VectorPath handle;
        graphics::PathSetPolygon(handle,
                                 {FloatPoint{bar.right - 9, bar.top - 3}, FloatPoint{bar.right - 3, bar.top},
                                  FloatPoint{bar.right - 9, bar.top + 3}});
        Fill(*on, handle, lit);
        // A line from a point to itself marks the tip of the triangle.
        Line(*on, lit, bar.right - 3, bar.top, bar.right - 3, bar.top);
    }
    // The port is released before its image is used as the source of the final draw; the other
    // draw methods here follow the same order.
    on = nullptr;
    cached->SetPosition(FloatPoint{0, 0});
    if (port) port->DrawImage(cached.get());
}

// ---- PanelLabelView ----

PanelLabelView::PanelLabelView(View* parent, const ViewPlacement& placement) : View(parent, placement) {
    ViewGetContentRect(content);
}

void PanelLabelView::GraphSetLayerScaled(const float* values, int32_t n, int32_t layer) {
    if (layer != 0 && layer != 1) return;
    n = std::max(n, 0);
    const float width = content.right - content.left;
    std::vector<float>& p = positions[layer];
    // Storage is renewed only for a new count. The swap frees the old block at once, which clear()
    // would not do.
    if (n != counts[layer]) {
        counts[layer] = n;
        present[layer] = false;
        std::vector<float>().swap(p);
        if (n > 0) {
            try {
                p.resize(size_t(n));
                present[layer] = true;
            } catch (const std::bad_alloc&) {
                // A failed allocation leaves the layer absent with a count of 0, so no pairs are
                // drawn, and a later call with the same count tries again.
                counts[layer] = 0;
                return;
            }
        }
    }
    // Values are fractions of the width: 0.25 of 200 gives 50. A null array puts all positions at
    // 0. Nothing is redrawn here.
    for (int32_t i = 0; i < n && present[layer]; ++i)
        p[size_t(i)] = values ? values[i] * width : 0.0f;
}

int32_t PanelLabelView::PairCount() const {
    if (!present[0] || !present[1] || counts[0] == 0 || counts[1] == 0) return 0;
    // A shorter bottom row ends the pairs: the lines never read past its positions.
    return std::min(counts[0], counts[1]);
}

void PanelLabelView::ViewOnDrawRegionContent(ImagePort* port) {
    if (!port || !port->Renderer()) return;
    DrawStateGuard guard(port);
    // The renderer takes whole pixels here; BandTrunc keeps odd bounds within int range.
    port->SetClipRect(IntRect{BandTrunc(content.left), BandTrunc(content.top), BandTrunc(content.right),
                              BandTrunc(content.bottom)});
    port->SetStrokeColor(ColorRgba(255, 255, 0, 255));
    port->SetStrokeWidth(0.0f);
    port->SetStrokeTransfer(OverAll());
    const float height = content.bottom - content.top;
    PixelRenderer* r = port->Renderer();
    // Each pair is one line in three parts: straight down from the top position to topBend,
    // slanting to the bottom position at bottomBend, then straight down to the edge.
    for (int32_t i = 0; i < PairCount(); ++i) {
        const float a = positions[0][size_t(i)], b = positions[1][size_t(i)];
        r->DrawLine(a, 0, a, topBend);
        r->DrawLine(a, topBend, b, bottomBend);
        r->DrawLine(b, bottomBend, b, height);
    }
    // Drawn last, so the overlay covers the lines.
    if (GImage* overlay = AppearanceGetStateImage(0))
        r->DrawImage(FloatPoint{0, 0}, overlay, nullptr, nullptr, nullptr);
}

void PanelLabelView::ViewOnDrawContent(DrawPort* port) {
    if (!port) return;
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> copy;
    try {
        // Reads back what is already on the port under the view, so the lines go over the existing
        // picture. Without that copy the pass draws nothing and leaves the port as it was.
        copy = port->ReadImage(content, graphics::ImageFormat::Bgra32);
    } catch (const std::exception&) {
        return;
    }
    RefPtr<DrawPort> on = BandPort(copy);
    if (!on) return;
    on->SetClipRect(content);
    const float height = content.bottom - content.top;
    const Color yellow = ColorRgba(255, 255, 0, 255);
    for (int32_t i = 0; i < PairCount(); ++i) {
        const float a = positions[0][size_t(i)], b = positions[1][size_t(i)];
        Line(*on, yellow, a, 0, a, topBend);
        Line(*on, yellow, a, topBend, b, bottomBend);
        Line(*on, yellow, b, bottomBend, b, height);
    }
    on = nullptr;
    if (AppearanceGetStateImage(0)) AppearanceDrawStateAt(copy.get(), FloatPoint{0, 0}, 0);
    copy->SetPosition(FloatPoint{0, 0});
    port->DrawImage(copy.get());
}

// ---- ClavinetPanelControl ----

ClavinetPanelControl::ClavinetPanelControl(View* parent, const ViewPlacement& placement, int32_t tag)
    : Control(parent, placement, tag, 0, 0, 0, 4) {
    ViewGetContentRect(content);
}

void ClavinetPanelControl::ClavinetPlacePickups() {
    // Values 0 and 1 are the ends of the first pickup, 2 and 3 those of the second; even ids lie
    // on rail 0 and odd ids on rail 1. Value 3 is therefore the second pickup's end on rail 1.
    for (int32_t i = 0; i < 4; ++i)
        ends[i] = Along(rails[i % 2], ControlGetValueNormalized(i));
    for (int32_t k = 0; k < 2; ++k)
        middles[k] = FloatPoint{(ends[2 * k].x + ends[2 * k + 1].x) * 0.5f,
                                (ends[2 * k].y + ends[2 * k + 1].y) * 0.5f};
}

ControlPart& ClavinetPanelControl::ControlOnHitTest(ControlPart& out, FloatPoint p) {
    // Ends are tested before middles and middles before readouts, so when a short pickup makes the
    // boxes overlap an end can still be taken and tilted.
    for (int32_t i = 0; i < 4; ++i)
        if (InBox(ends[i], p)) {
            grabOffset = FloatPoint{p.x - ends[i].x, p.y - ends[i].y};
            return out = ControlPart{1, i};
        }
    for (int32_t k = 0; k < 2; ++k)
        if (InBox(middles[k], p)) {
            grabOffset = FloatPoint{p.x - middles[k].x, p.y - middles[k].y};
            return out = ControlPart{2, k};
        }
    for (int32_t i = 0; i < 4; ++i)
        if (InRect(readouts[i], p)) {
            const FloatRect& r = readouts[i];
            // An offset from the readout's centre makes its drag start at zero travel.
            grabOffset = FloatPoint{p.x - (r.left + r.right) * 0.5f, p.y - (r.top + r.bottom) * 0.5f};
            return out = ControlPart{3, i};
        }
    return out = ControlPart{0, 0};
}

void ClavinetPanelControl::ControlOnTrackUpdate(ControlPart* part, bool, bool) {
    if (!part) return;
    const FloatPoint pointer = WidgetsState().control.lastPoint;
    ClavinetTrack(*part, FloatPoint{pointer.x - grabOffset.x, pointer.y - grabOffset.y});
}

bool ClavinetPanelControl::SetFraction(int32_t id, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    const double lo = ControlGetValueMin(id), hi = ControlGetValueMax(id);
    // Fractions beyond 0..1 stop at the range's ends, so callers may pass positions off the rail.
    // In 0..127, 0.5 gives 63.5 and rounds to 64.
    return ControlSetValueFromUser(BandRound(lo + (hi - lo) * t), false, true, false, id, kGestureDrag);
}

void ClavinetPanelControl::ClavinetTrack(ControlPart part, FloatPoint q) {
    bool changed = false;
    if (part.part == 1 && part.id >= 0 && part.id < 4) {
        const RailSegment& r = rails[part.id % 2];
        // The pointer needn't stay on the rail: its projection decides the position.
        const FloatPoint f = Foot(r, q);
        const float len = std::hypot(r.x2 - r.x1, r.y2 - r.y1);
        float t;
        // Beyond the rail the foot's x alone picks the end, so this relies on each rail starting
        // at its left end.
        if (InRailBox(r, f))
            t = len > 0 ? Distance(f, FloatPoint{r.x1, r.y1}) / len : 0.0f;
        else
            t = f.x <= std::min(r.x1, r.x2) ? 0.0f : 1.0f;
        changed = SetFraction(part.id, t);
    } else if (part.part == 2 && (part.id == 0 || part.id == 1)) {
        // Index of the pickup's first value: 0 for the first pickup, 2 for the second.
        const int32_t e = 2 * part.id;
        const RailSegment& mid = rails[2];
        const float L = std::hypot(mid.x2 - mid.x1, mid.y2 - mid.y1);
        if (L <= 0) return;
        const FloatPoint f = Foot(mid, q);
        float u = Distance(f, FloatPoint{mid.x1, mid.y1}) / L;
        // Distance has no sign. A foot outside the rail but less than one rail length from its
        // start counts as lying before the start, so u turns negative and the fractions can clamp
        // to 0.
        if (!InRailBox(mid, f) && u < 1) u = -u;
        // How far the pointer is off the rail, in rail lengths, sets the tilt. Up to 0.15 it does
        // nothing, so a plain slide keeps the pickup's slant. Beyond that half the excess is the
        // tilt s, and its weight w reaches 1 at s = 0.1: a distance of 0.25 gives s = 0.05 and w =
        // 0.5.
        float s = Distance(q, f) / L - 0.15f, w;
        if (s < 0) {
            s = 0, w = 0;
        } else {
            s *= 0.5f;
            w = std::min(10.0f * s, 1.0f);
        }
        // Below the rail the pickup tilts the opposite way.
        if (q.y > f.y) s = -s;
        float tA, tB;
        if (0 < u && u < 1) {
            const float a = ControlGetValueNormalized(e), b = ControlGetValueNormalized(e + 1);
            // Where the pickup's current line crosses the middle rail, as a position along it.
            const FloatPoint pa = Along(rails[0], a), pb = Along(rails[1], b);
            const float rx = mid.x2 - mid.x1, ry = mid.y2 - mid.y1, px = pb.x - pa.x, py = pb.y - pa.y;
            const float den = rx * py - ry * px;
            // If the pickup runs parallel to the middle rail there is no crossing; taking u makes
            // delta 0, so the pickup isn't shifted.
            const float c = den != 0 ? ((pa.x - mid.x1) * py - (pa.y - mid.y1) * px) / den : u;
            const float delta = u - c;
            // Blends two movements. At w = 0 both ends shift equally: 0.3 and 0.5 with a delta of
            // 0.1 become 0.4 and 0.6. At w = 1 the old slant is dropped and the ends lie at u + s
            // and u - s.
            tA = (u + s) * w + (a + delta) * (1 - w);
            tB = (u - s) * w + (b + delta) * (1 - w);
        } else {
            tA = u + s * w;
            tB = u - s * w;
        }
        changed = SetFraction(e, tA);
        // Both ends must be set whether or not the first one changed, so this can't be a
        // short-circuit ||.
        changed |= SetFraction(e + 1, tB);
    } else if (part.part == 3 && part.id >= 0 && part.id < 4) {
        const int32_t id = part.id;
        const FloatRect& box = readouts[id];
        // 64 units of travel make k equal to 1, upwards positive.
        const double k = ((box.top + box.bottom) * 0.5 - q.y) / 64.0;
        const double lo = ControlGetValueMin(id), hi = ControlGetValueMax(id);
        if (hi - lo <= 0) return;
        const double p = ControlGetPressValue(id);
        // The travel is scaled by the larger distance from the press value to an end, so the drag
        // isn't sluggish near a limit: pressed at 100 in 0..127, 32 units down give 100 - 0.5 *
        // 100 = 50. Starting from the press value each time keeps rounding from adding up.
        const double v = std::fabs(hi - p) >= std::fabs(lo - p) ? p + k * (hi - p) : p + k * (p - lo);
        changed = ControlSetValueFromUser(BandRound(v), false, true, true, id, kGestureDrag);
    } else {
        return;
    }
    if (changed) ViewRedrawNow(nullptr, nullptr);
}

void ClavinetPanelControl::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> copy;
    ControlCopyBackgroundImage(copy);
    if (!copy) return;
    // Refreshes the points from the values before anything is drawn; the next hit test uses the
    // same points.
    ClavinetPlacePickups();
    RefPtr<DrawPort> on = BandPort(copy);
    if (!on) return;
    on->SetClipRect(content);
    const Color wood = ColorRgba(156, 95, 64, 255), black = ColorRgba(0, 0, 0, 255);
    const Color colours[2] = {ColorRgba(255, 153, 0, 255), ColorRgba(110, 255, 0, 255)};
    auto pickup = [&](int32_t k) {
        const FloatPoint a = ends[2 * k], b = ends[2 * k + 1];
        // The body reaches 8 percent past both end points, 8 units each for a length of 100, so
        // the end discs sit within it.
        const FloatPoint from{a.x + (b.x - a.x) * -0.08f, a.y + (b.y - a.y) * -0.08f};
        const FloatPoint to{a.x + (b.x - a.x) * 1.08f, a.y + (b.y - a.y) * 1.08f};
        VectorPath body;
        graphics::PathSetLineOutline(body, from, to, 7.0f, 3.5f, 1.0f);
        if (k == 0) body.SetStrokeColor(ColorRgba(255, 255, 255, 64));
        Fill(*on, body, black);
        Line(*on, wood, a.x, a.y, b.x, b.y);
        Disc(*on, a, 2.0f, colours[k]);
        Disc(*on, b, 2.0f, colours[k]);
        Disc(*on, middles[k], 2.0f, wood);
    };
    // The order sets the layers: the second pickup, the picture of state 1, the first pickup, then
    // state 0 on top.
    pickup(1);
    if (AppearanceGetStateImage(1)) AppearanceDrawStateAt(copy.get(), FloatPoint{0, 0}, 1);
    pickup(0);
    if (AppearanceGetStateImage(0)) AppearanceDrawStateAt(copy.get(), FloatPoint{0, 0}, 0);
    on = nullptr;
    if (RefPtr<DrawPort> text = BandPort(copy)) {
        text->SetTextFont(graphics::DefaultText().textFont);
        text->SetTextSize(9.0f);
        text->SetTextAlignment(3);
        for (int32_t i = 0; i < 4; ++i) {
            // The readouts share their pickup's disc colour: 0 and 1 take the first, 2 and 3 the
            // second.
            text->SetTextColor(colours[i / 2]);
            text->DrawTextInRect(readouts[i], FloatPoint{0, 0}, ControlGetValueFullText(i).c_str());
        }
    }
    copy->SetPosition(FloatPoint{0, 0});
    if (port) port->DrawImage(copy.get());
}

// ---- ClavinetMultiControl ----

ClavinetMultiControl::ClavinetMultiControl(View* parent, const ViewPlacement& placement, int32_t tag)
    : MultiElementControl(parent, placement, tag, 4) {
    // Rows 2 and 3 mirror rows 0 and 1 about the vertical: from 90, 315 is 135 degrees clockwise
    // and 225 is 135 degrees counter-clockwise. Drawing counts on that order, with positions in
    // the even elements and widths in the odd ones.
    struct Row {
        float end;
        int32_t direction;
        float inner;
    } rows[4] = {{315, 0, 23}, {90, 0, 24}, {225, 1, 23}, {90, 1, 24}};
    for (int32_t i = 0; i < 4; ++i) {
        MultiControlAddElement(FloatPoint{29, 28}, 25, 90, 90, rows[i].end, rows[i].direction, i);
        MultiControlSetElementFloatA(rows[i].inner, i);
        MultiControlSetElementFloatB(28, i);
    }
}

void ClavinetMultiControl::ControlOnValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) {
    MultiElementControl::ControlOnValueChanged(redraw, notify, reportFlag, id);
    // Values 2 and 3 follow 0 and 1 for the mirrored arc. As only ids 0 and 1 are passed on,
    // setting a mirrored value doesn't start another copy.
    if (id == 0 || id == 1)
        ControlSetValueFromUser(ControlGetValue(id), false, false, false, id + 2, kGestureDrag);
    ControlSetValueTipPosition(FloatPoint{8, -15});
}

ControlPart& ClavinetMultiControl::ControlOnHitTest(ControlPart& out, FloatPoint p) {
    const FloatPoint centre = MultiControlGetElementCentre(0);
    // The first image belongs to value 1 and the second to value 0, and the part number is always
    // the id plus one. ClavinetMultiTrack maps the part back in the same way.
    if (AppearanceGetStateImage(0) && AppearanceHitTestTile(FloatPoint{p.x - 6, p.y - 6}, 0, 0, 0)) {
        // Measured from the arcs' centre, from which the drag counts its vertical travel, so that
        // travel is 0 at the press.
        grabOffset = FloatPoint{p.x - centre.x, p.y - centre.y};
        return out = ControlPart{2, 1};
    }
    if (AppearanceGetStateImage(1) && AppearanceHitTestTile(FloatPoint{p.x - 6, p.y - 28}, 1, 0, 1)) {
        grabOffset = FloatPoint{p.x - centre.x, p.y - centre.y};
        return out = ControlPart{1, 0};
    }
    return out = ControlPart{0, 0};
}

void ClavinetMultiControl::ControlOnTrackUpdate(ControlPart* part, bool, bool) {
    if (!part) return;
    ClavinetMultiTrack(*part, WidgetsState().control.lastPoint.y - grabOffset.y);
}

void ClavinetMultiControl::ClavinetMultiTrack(ControlPart part, float y) {
    if (part.part != 1 && part.part != 2) return;
    const int32_t id = part.part == 1 ? 0 : 1;
    const double dy = MultiControlGetElementCentre(id).y - y;
    const double lo = ControlGetValueMin(id), hi = ControlGetValueMax(id), span = hi - lo;
    const double p = ControlGetPressValue(id), pn = span != 0 ? p / span : 0.0;
    double v;
    if (dy < 0) {
        // 150 units cover the whole range and are split by where the press value lies. In 0..100 a
        // press at 50 leaves 75 units each way, so 30 units up give 50 + 50 * 0.4 = 70. The tiny
        // lower limit avoids a division by zero when the press is already at an end.
        const double a = std::max(pn * 150.0, double(FLT_EPSILON));
        v = p + (lo - p) * std::clamp(-dy / a, 0.0, 1.0);
    } else {
        const double a = std::max(150.0 - pn * 150.0, double(FLT_EPSILON));
        v = p + (hi - p) * std::clamp(dy / a, 0.0, 1.0);
    }
    const int32_t value = BandRound(v);
    int32_t& active = id == 0 ? positionActive : widthActive;
    // The first step of a drag has to redraw even at an unchanged value, because the pressed tile
    // appears only then.
    const bool newly = active == 0;
    active = 1;
    bool changed = ControlSetValueFromUser(value, false, true, true, id, kGestureDrag);
    changed |= ControlSetValueFromUser(value, false, false, false, id + 2, kGestureDrag);
    if (newly || changed) ControlRedrawContent();
}

void ClavinetMultiControl::ControlOnTrackEnd(ControlPart*, bool) {
    // Puts both images back on tile 0, which needs the redraw below.
    widthActive = positionActive = 0;
    ControlRedrawContent();
}

void ClavinetMultiControl::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> copy;
    ControlCopyBackgroundImage(copy);
    if (!copy) return;
    RefPtr<DrawPort> on = BandPort(copy);
    if (!on) return;
    // Any enable state but 2 shows just the two images, dimmed; the bands and position lines are
    // left out.
    if (enableState != 2) {
        graphics::PixelTransfer dim;
        graphics::PixelTransferInit(dim, graphics::TransferMode::Luminosity, graphics::ChannelMask::All, 140);
        for (int32_t state = 0; state < 2; ++state)
            if (AppearanceFindRecord(state)) {
                // The state's own transfer is kept as a copy and put back after the draw;
                // otherwise the dimming would still apply once the control is enabled.
                const graphics::PixelTransfer own = AppearanceFindRecord(state)->transfer;
                AppearanceSetStateTransfer(state, dim);
                AppearanceDrawStateTile(copy.get(), FloatPoint{7, state == 0 ? 5.0f : 27.0f}, state,
                                        state == 0 ? widthActive : positionActive, 0);
                AppearanceSetStateTransfer(state, own);
            }
    } else {
        AppearanceDrawStateTile(copy.get(), FloatPoint{7, 5}, 0, widthActive, 0);
        AppearanceDrawStateTile(copy.get(), FloatPoint{7, 27}, 1, positionActive, 0);
        // Half the band's width in degrees. The arcs span 135 degrees, so a width value at the
        // middle of its range reaches 67.5 to each side of the position.
        const float hw = ControlGetValueNormalized(1) * 135.0f;
        if (hw != 0) {
            VectorPath bands;
            for (int32_t k = 0; k < 2; ++k) {
                const ArcElement& pos = elements[size_t(2 * k)];
                const ArcElement& width = elements[size_t(2 * k + 1)];
                // The first arc runs clockwise from its start, the mirrored one counter-clockwise.
                const int32_t dir = k == 0 ? 0 : 1;
                float a1 = k == 0 ? pos.angle + hw : pos.angle - hw;
                float a2 = k == 0 ? pos.angle - hw : pos.angle + hw;
                // An edge that would run past the end of the arc is held there. With a start of
                // 90, a position of 60 and hw of 45, the edge would be at 105; the start is only
                // 30 degrees away, so it stays at 90. The other edge, at 15, is free.
                if (Sweep(pos.startAngle, pos.angle, dir) <= hw) a1 = pos.startAngle;
                if (Sweep(pos.endAngle, pos.angle, 1 - dir) <= hw) a2 = pos.endAngle;
                graphics::PathAddRingSector(bands, width.centre, width.innerRadius, width.outerRadius,
                                            AngleWrap(a1), AngleWrap(a2), 20, dir);
            }
            bands.SetStrokeColor(ColorRgba(0, 0, 0, 255));
            Fill(*on, bands, ColorRgba(57, 110, 100, 192));
        }
        // The position lines come after the bands so that they stay visible on them. The sine is
        // negated because angles grow counter-clockwise while y grows downwards.
        for (int32_t i : {0, 2}) {
            const ArcElement& e = elements[size_t(i)];
            const float th = e.angle * float(M_PI) / 180.0f, c = std::cos(th), s = -std::sin(th);
            Line(*on, ColorRgba(255, 0, 0, 255), e.centre.x + e.innerRadius * c,
                 e.centre.y + e.innerRadius * s, e.centre.x + e.outerRadius * c,
                 e.centre.y + e.outerRadius * s);
        }
    }
    on = nullptr;
    copy->SetPosition(FloatPoint{0, 0});
    if (port) port->DrawImage(copy.get());
}

// ---- SliderKind3 ----

SliderKind3::SliderKind3(View* parent, const ViewPlacement& placement, int32_t tag)
    : ValueControl(parent, placement, tag, 3) {}

FloatPoint SliderKind3::ThumbTopLeft(int32_t id) const {
    FloatPoint p, a;
    ValueControlGetPartPosition(p, id);
    ValueControlGetPartSize(a, id);
    // The part's stored position is not its top-left corner; what ValueControlGetPartSize answers
    // has to be taken off first, for hit tests and drawing alike.
    return FloatPoint{p.x - a.x, p.y - a.y};
}

void SliderKind3::SliderRetrackCentre() {
    // Read before the track changes, since the value passes through 0 below and has to be
    // restored.
    const int32_t w = ControlGetValue(2);
    const FloatPoint t0 = ThumbTopLeft(0), t1 = ThumbTopLeft(1);
    FloatPoint size;
    ValueControlGetPartSize(size, 2);
    // The centre thumb's track spans the room between the outer thumbs, so it has to be set again
    // whenever one of them moves. Left corners at 10.6 and 90.2 give a track from 14 to 82.
    ValueControlSetTrack(FloatPoint{float(BandTrunc(t0.x) + 4), float(BandTrunc(t0.y))},
                         FloatPoint{float(BandTrunc(t1.x) - 8), float(BandTrunc(t1.y))}, size, 2);
    // Through 0 and back, so the thumb is placed on its new track even at an unchanged value.
    ControlSetValueFromUser(0, false, false, false, 2, kGestureDrag);
    ControlSetValueFromUser(w, false, false, false, 2, kGestureDrag);
    ValueControlPlaceParts(false, false, false, 2);
}

bool SliderKind3::ViewCanOpen() {
    // The centre track depends on where the outer thumbs ended up, so it is set before the view
    // opens.
    SliderRetrackCentre();
    return true;
}

void SliderKind3::ControlValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) {
    ControlOnValueChanged(redraw, notify, reportFlag, id);
    // Here value 0 is the lower bound and value 1 the upper. The one just changed wins: raising
    // value 0 to 80 with value 1 at 60 lifts value 1 to 80. Id 2 is left out on purpose of the
    // retracking: SliderRetrackCentre itself sets value 2, and reacting to that would start it
    // over again.
    if (id == 0) {
        if (ControlGetValue(1) < ControlGetValue(0))
            ControlSetValueFromUser(ControlGetValue(0), false, notify, reportFlag, 1, kGestureDrag);
        SliderRetrackCentre();
    } else if (id == 1) {
        if (ControlGetValue(0) > ControlGetValue(1))
            ControlSetValueFromUser(ControlGetValue(1), false, notify, reportFlag, 0, kGestureDrag);
        SliderRetrackCentre();
    }
    ControlSetValueTipOffset(FloatPoint{0, 0});
    ControlSetValueTipPosition(FloatPoint{70, -19});
}

ControlPart& SliderKind3::ControlOnHitTest(ControlPart& out, FloatPoint p) {
    const GImage* centre = AppearanceGetStateImage(2);
    // The images of states 0 and 2 are required; without them no part is hit.
    if (!AppearanceGetStateImage(0) || !centre) return out = ControlPart{0, -1};
    FloatPoint pos[3];
    for (int32_t i = 0; i < 3; ++i)
        ValueControlGetPartPosition(pos[i], i);
    const FloatPoint c = ThumbTopLeft(2);
    // The centre thumb is drawn last and so lies on top, hence the first test. It goes by the
    // image's pixels, which lets a press beside its shape reach the thumbs underneath.
    if (ImagePixelOpaque(*centre, BandTrunc(p.x - c.x), BandTrunc(p.y - c.y))) {
        grabOffset = FloatPoint{p.x - pos[2].x, p.y - pos[2].y};
        return out = ControlPart{3, 2};
    }
    for (int32_t i = 0; i < 2; ++i) {
        const FloatPoint t = ThumbTopLeft(i);
        // The outer thumbs use a fixed box of 15 by 15 units and not their pixels.
        if (t.x <= p.x && p.x < t.x + 15 && t.y <= p.y && p.y < t.y + 15) {
            grabOffset = FloatPoint{p.x - pos[i].x, p.y - pos[i].y};
            return out = ControlPart{i + 1, i};
        }
    }
    if (pos[0].x + 12 <= p.x && p.x < pos[1].x && 0 <= p.y && p.y < Height()) {
        grabOffset = FloatPoint{p.x - pos[0].x, p.y - pos[0].y};
        // The part answers id 0 only, but dragging the stretch between the thumbs moves both
        // values from where they were at the press, so value 1's press value is recorded here.
        ControlSetPressValue(ControlGetValue(1), 1);
        return out = ControlPart{4, 0};
    }
    return out = ControlPart{0, -1};
}

void SliderKind3::ControlOnTrackUpdate(ControlPart* part, bool, bool) {
    if (!part) return;
    SliderTrack(*part, WidgetsState().control.lastPoint.x - grabOffset.x);
}

void SliderKind3::SliderTrack(ControlPart part, float x) {
    if (part.part < 1 || part.part > 4) return;
    // Dragging the stretch is measured on value 0's track.
    const int32_t id = part.part == 4 ? 0 : part.id;
    if (id < 0 || id > 2) return;
    FloatPoint start, end;
    ValueControlGetPartStart(start, id);
    ValueControlGetPartEnd(end, id);
    const double L = end.x - start.x, d = x - start.x;
    // A track of no length gives no position to convert and would divide by zero.
    if (L == 0) return;
    const double lo = ControlGetValueMin(id), hi = ControlGetValueMax(id);
    const int32_t v = BandRound(lo + (hi - lo) * d / L);
    if (part.part == 4) {
        // Both values move by the same amount from their press values: 40 and 70 with v at 50 give
        // a delta of -10 and become 50 and 80. Using the press values keeps the distance from
        // drifting over many steps.
        const int32_t delta = ControlGetPressValue(0) - v;
        ControlSetValueFromUser(ControlGetPressValue(0) - delta, false, true, false, 0, kGestureDrag);
        ControlSetValueFromUser(ControlGetPressValue(1) - delta, false, true, false, 1, kGestureDrag);
        ControlRedrawContent();
        return;
    }
    if (ControlSetValueFromUser(v, false, true, false, id, kGestureDrag)) ControlRedrawContent();
}

void SliderKind3::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> copy;
    ControlCopyBackgroundImage(copy);
    if (!copy) return;
    FloatPoint pos[3];
    for (int32_t i = 0; i < 3; ++i)
        ValueControlGetPartPosition(pos[i], i);
    if (AppearanceGetStateImage(3)) {
        // The clip shows the picture of state 3 only between the outer thumbs; state 4 then covers
        // the part from the first thumb to the centre one.
        graphics::GImageSetClipRect(*copy,
                                    IntRect{BandTrunc(pos[0].x + 12), 0, BandTrunc(pos[1].x), copy->height});
        AppearanceDrawStateAt(copy.get(), FloatPoint{0, 0}, 3);
    }
    if (AppearanceGetStateImage(4)) {
        graphics::GImageSetClipRect(
            *copy, IntRect{BandTrunc(pos[0].x + 4), 0, BandTrunc(pos[2].x + 1), copy->height});
        AppearanceDrawStateAt(copy.get(), FloatPoint{0, 0}, 4);
    }
    // Opens the clip again, or the thumbs would be cut off at the last stretch.
    graphics::GImageSetClipRect(*copy, IntRect{0, 0, copy->width, copy->height});
    for (int32_t i = 0; i < 3; ++i)
        AppearanceDrawStateAt(copy.get(), ThumbTopLeft(i), i);
    copy->SetPosition(FloatPoint{0, 0});
    if (port) port->DrawImage(copy.get());
}

} // namespace mizar::widgets
