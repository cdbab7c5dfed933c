/*
 * Draws lines, patterned and dotted rules, bevels, half ellipses and polygons from the pen,
 * colours and clip in the shared GdiState. Curves and polygon outlines become point lists that one
 * helper strokes with the pen. Grey patterns and dots go to the device as blits, while bevels and
 * polygon interiors are plain fills.
 */
#include "gdi_internal.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace mizar::app {

using namespace detail;

void SetPenMode(int32_t raster_mode) {
    // A mode not listed below ends as Copy, replacing whatever was set before.
    GdiPenRop rop = GdiPenRop::Copy;
    switch (raster_mode) {
    case 15:
        rop = GdiPenRop::Merge;
        break;
    case 10:
        rop = GdiPenRop::NotXor;
        break;
    case 16:
        rop = GdiPenRop::White;
        break;
    default:
        break;
    }
    gdi_state().pen.rop = rop;
}

void ApplyPen() {
    GdiState& g = gdi_state();
    // A plain pen is the stock black pen; any other is made from the pen state.
    g.pen_stock =
        g.pen.style == 0 && g.pen.width == 0 && !g.pen.follows_text && (g.pen.colour & 0xFFFFFF) == 0;
    g.pen_applied = true;
    // Remembered so that ApplyPenColor can tell whether the pen's colour has moved on since.
    g.applied_pen_colour = pen_colour();
}

// Only the two flags change; the pen settings themselves survive for the next ApplyPen.
void ReleasePen() {
    GdiState& g = gdi_state();
    g.pen_applied = false;
    g.pen_stock = true;
}

void ApplyPenColor() {
    GdiState& g = gdi_state();
    // Only a pen that follows the text colour can go stale this way; an unchanged colour costs
    // nothing.
    if (g.pen.follows_text && g.applied_pen_colour != pen_colour()) ApplyPen();
}

void PenMoveBy(int32_t dx, int32_t dy) {
    GdiState& g = gdi_state();
    g.pen_x += dx;
    g.pen_y += dy;
}

void DrawLineBy(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    DrawLine(x, y, x + dx, y + dy);
}

void DrawLineDelta(int32_t dx, int32_t dy) {
    PenLineBy(dx, dy);
}

void DrawLineByMode(int32_t x, int32_t y, int32_t dx, int32_t dy, int mode) {
    GdiState& g = gdi_state();
    // Put back after drawing, so the indexed mode holds for this one line.
    const GdiPenRop saved = g.pen.rop;
    SetPenModeIndexed(mode);
    DrawLineBy(x, y, dx, dy);
    g.pen.rop = saved;
}

namespace {
void pattern_box(const GdiRect& r) {
    GdiState& g = gdi_state();
    // Empty or reversed boxes stop here, which the line functions rely on after trimming their far
    // end.
    if (!g.device || r.right <= r.left || r.bottom <= r.top) return;
    g.device->PatternBlt(r, kGrey, device_colour(g.text_colour), device_colour(g.back_colour), kRopPatCopy);
}
} // namespace

void DrawPatternVLine(int32_t x, int32_t y, int32_t length) {
    if (length <= 0) return;
    // Trims the far end only. With clip.bottom = 100, a line from y = 90 of length 50 ends at 100;
    // one from y = 120 gets an end above its start and is dropped by pattern_box.
    const int32_t end = std::min(y + length, gdi_state().clip.bottom);
    pattern_box(GdiRect{x, y, x + 1, end});
}

void DrawPatternHLine(int32_t x, int32_t y, int32_t length) {
    if (length <= 0) return;
    const int32_t end = std::min(x + length, gdi_state().clip.right);
    pattern_box(GdiRect{x, y, end, y + 1});
}

namespace {
void dotted(int32_t x, int32_t y, int32_t length, bool vertical) {
    GdiState& g = gdi_state();
    if (!g.device || length <= 0) return;
    // Cutting to the clip also bounds the bit buffer allocated below. A start beyond the clip
    // makes the length negative, hence the second test.
    length = std::min(length, vertical ? g.clip.bottom - y : g.clip.right - x);
    if (length <= 0) return;
    // A one-bit row (or column) of alternate set bits; the set ones (black in the source) take the
    // pen colour.
    const int32_t w = vertical ? 1 : length, h = vertical ? length : 1;
    // A horizontal run of 20 pixels packs into 3 bytes; a vertical one spends a whole byte on each
    // one-pixel row.
    const int32_t row_bytes = (w + 7) / 8;
    std::vector<uint8_t> bits(size_t(row_bytes) * size_t(h));
    // Dots are counted from the line's own start, so its first pixel is always set: a horizontal
    // length of 5 sets pixels 0, 2 and 4, the byte 0xA8.
    for (int32_t i = 0; i < length; i += 2) {
        const int32_t bx = vertical ? 0 : i, by = vertical ? i : 0;
        bits[size_t(by) * size_t(row_bytes) + size_t(bx >> 3)] |= uint8_t(0x80 >> (bx & 7));
    }
    // The raster operation keeps the destination under the clear bits, so the gaps show what was
    // there before.
    g.device->MonoBlt(x, y, w, h, row_bytes, bits.data(), kRopMaskedPattern, kBlack, kWhite, pen_colour());
}
} // namespace

void DrawDottedHLine(int32_t x, int32_t y, int32_t length) {
    dotted(x, y, length, false);
}

void DrawDottedVLine(int32_t x, int32_t y, int32_t length) {
    dotted(x, y, length, true);
}

void FrameBoxGrey(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    const GdiRect r = grown(x, y, w, h, 1);
    // The side strips start one row lower and end one row higher than the frame, so each corner is
    // painted once.
    pattern_box({r.left, r.top, r.right, r.top + 1});
    pattern_box({r.left, r.bottom - 1, r.right, r.bottom});
    pattern_box({r.left, r.top + 1, r.left + 1, r.bottom - 1});
    pattern_box({r.right - 1, r.top + 1, r.right, r.bottom - 1});
}

void DrawBevelBox(int32_t x, int32_t y, int32_t w, int32_t h, bool raised) {
    if (w <= 0 || h <= 0) return;
    constexpr uint32_t kDark = 0x808080;
    const uint32_t top_left = raised ? kWhite : kDark, bottom_right = raised ? kDark : kWhite;
    // The top and left edges stop a pixel short, leaving the top-right and bottom-left corners to
    // the other colour. In a 4 by 4 box the top edge covers columns 0 to 2, the bottom edge 0 to
    // 3.
    fill({x, y, x + w - 1, y + 1}, top_left);
    fill({x, y, x + 1, y + h - 1}, top_left);
    fill({x, y + h - 1, x + w, y + h}, bottom_right);
    fill({x + w - 1, y, x + w, y + h}, bottom_right);
}

namespace {
// The pen's line through the points, with the last point itself set (lines leave out their end).
void polyline(const std::vector<GdiPoint>& pts) {
    GdiState& g = gdi_state();
    if (pts.empty()) return;
    const uint32_t colour = pen_colour();
    for (size_t i = 1; i < pts.size(); ++i)
        line(pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y, colour, g.pen.rop);
    const GdiPoint& last = pts.back();
    // A one-pixel line sets the end point; with a single point in the list this is all that is
    // drawn.
    line(last.x, last.y, last.x + 1, last.y, colour, g.pen.rop);
    // The pen is left at the last point, where a following relative line can carry on.
    g.pen_x = last.x;
    g.pen_y = last.y;
}
} // namespace

void DrawPolyline(int n, const GdiPoint* points) {
    if (n < 2 || !points) return;
    polyline(std::vector<GdiPoint>(points, points + n));
}

void DrawHalfEllipse(const GdiRect& rect, bool upper) {
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0) return;
    // The ellipse touches the rectangle's inner edges (right and bottom exclusive).
    const double cx = rect.left + (w - 1) / 2.0, cy = rect.top + (h - 1) / 2.0;
    const double rx = (w - 1) / 2.0, ry = (h - 1) / 2.0;
    // About two points a pixel of the outline; a huge rectangle is still drawn in bounded steps.
    constexpr double kMaxSteps = 8192;
    // Radii of 5 and 5 give 20 steps; tiny shapes still get 8.
    const int steps = int(std::clamp((rx + ry) * 2, 8.0, kMaxSteps));
    std::vector<GdiPoint> pts;
    pts.reserve(size_t(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
        // The angle runs from 0 to pi, so the arc goes from the right end to the left, where the
        // pen finishes. Both ends are included, hence steps + 1 points.
        const double a = std::numbers::pi * i / steps;
        const double y = upper ? cy - ry * std::sin(a) : cy + ry * std::sin(a);
        GdiPoint p{int32_t(std::lround(cx + rx * std::cos(a))), int32_t(std::lround(y))};
        // Neighbouring steps often round to the same pixel; keeping one avoids zero-length
        // segments.
        if (pts.empty() || pts.back().x != p.x || pts.back().y != p.y) pts.push_back(p);
    }
    polyline(pts);
}

void FillPolygon(int n, const GdiPoint* points) {
    GdiState& g = gdi_state();
    if (n < 3 || !points || !g.device) return;
    int32_t top = points[0].y, bottom = points[0].y;
    for (int i = 1; i < n; ++i) {
        top = std::min(top, points[i].y);
        bottom = std::max(bottom, points[i].y);
    }
    const GdiRect& c = g.clip;
    // Rows outside the clip are skipped before any crossing is computed.
    top = std::max(top, c.top);
    bottom = std::min(bottom, c.bottom);
    std::vector<double> xs;
    // Row by row through the pixel centres: the crossings pair up into spans (alternate rule);
    // a pixel is inside when its centre is at or right of a span's start and left of its end.
    for (int32_t y = top; y < bottom; ++y) {
        // Vertices have whole coordinates, so a centre at y + 0.5 never meets one. Each edge is
        // crossed once or not at all, and the closed outline yields an even number of crossings.
        const double yc = y + 0.5;
        xs.clear();
        for (int i = 0; i < n; ++i) {
            const GdiPoint& a = points[i];
            const GdiPoint& b = points[(i + 1) % n];
            // A horizontal edge passes neither half of this test, so the division below never has
            // a zero divisor.
            if ((a.y <= yc && yc < b.y) || (b.y <= yc && yc < a.y))
                xs.push_back(a.x + (yc - a.y) * double(b.x - a.x) / double(b.y - a.y));
        }
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            // Crossings at 2.3 and 5.5 give from = 2 and to = 5: pixels 2, 3 and 4 are filled,
            // while pixel 5, centred exactly on the end, is left out.
            const int32_t from = int32_t(std::ceil(xs[i] - 0.5)), to = int32_t(std::ceil(xs[i + 1] - 0.5));
            // The interior is black whatever the pen colour; only the outline uses the pen.
            fill(clipped(GdiRect{from, y, to, y + 1}), kBlack);
        }
    }
    // Stroked after the fill so that the outline lies on top. Repeating the first point closes it
    // and brings the pen back there.
    std::vector<GdiPoint> outline(points, points + n);
    outline.push_back(points[0]);
    polyline(outline);
}

} // namespace mizar::app
