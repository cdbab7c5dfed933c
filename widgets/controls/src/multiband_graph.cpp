/*
 * Shows two to four bands as columns whose tops are levels and whose shared edges are crossovers,
 * and lets the user drag both. Value ids 0 to 3 are levels and 4 to 6 are crossovers; PlaceBand
 * turns them into rectangles relative to plotRect, which the hit test and the drawing share. A
 * press records the grab offset and the crossover values, and tracking turns the pointer back into
 * values from them. Drawing layers background, curves, labels and foreground on one canvas before
 * output.
 */
#include "widgets/controls/multiband_graph.h"

#include "graph_canvas.h"

#include "graphics/port_state.h"
#include "widgets/controls/colour_table.h"
#include "widgets/core/text_label.h"
#include "widgets/core/toolkit_state.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mizar::widgets {

using graphics::Color;
using graphics::RefPtr;
namespace gc = graphcanvas;

namespace {

constexpr float kEpsilon = 1.1920929e-7f;

// Rounds to the nearest whole alpha and clamps to 0..255, since converting an out-of-range float
// to uint8_t is undefined.
void StrokeAlpha(DrawPort& p, float alpha) {
    p.SetStrokeAlpha(uint8_t(std::clamp(std::floor(alpha + 0.5f), 0.0f, 255.0f)));
}

void Line(DrawPort& p, float x1, float y1, float x2, float y2) {
    p.StrokeLine(FloatPoint{x1, y1}, FloatPoint{x2, y2}, false);
}

} // namespace

MultibandGraph::MultibandGraph(View* parent, const ViewPlacement& placement, int32_t tag)
    : Control(parent, placement, tag, 0, 0, 0, 3) {
    FloatRect c;
    MultibandGraphSetPlotRect(ViewGetContentRect(c));
}

// The band is clamped first, so an index outside the table takes the colour at its nearer end.
Color MultibandGraph::BandColour(int32_t band) {
    static const int32_t index[kMaxBands] = {2, 1, 6, 3}; // Green, Blue, Pink, Violet
    return ColorTableGetColor(index[std::clamp(band, 0, kMaxBands - 1)]);
}

// Keeps the part of rect that lies inside the content area, or an empty rectangle when they do not
// meet. Band rectangles are derived from the result, so the plot rectangle has to be set before
// the band count.
void MultibandGraph::MultibandGraphSetPlotRect(const FloatRect& rect) {
    FloatRect c;
    ViewGetContentRect(c);
    if (!RectIntersect(plotRect, rect, c)) plotRect = FloatRect{0, 0, 0, 0};
}

// Lays out the bands afresh from the current values. With three bands it places levels 0, 1 and 2
// and crossovers 4 and 5, one crossover fewer than there are bands.
void MultibandGraph::MultibandGraphSetBandCount(int32_t n) {
    bandCount = std::clamp(n, 2, kMaxBands);
    activeBand = 0;
    for (int32_t i = 0; i < bandCount; ++i) {
        bands[i].rect.bottom = plotRect.bottom - plotRect.top;
        PlaceBand(i);
        if (i < bandCount - 1) PlaceBand(i + 4);
    }
}

void MultibandGraph::MultibandGraphSetBandPoints(int32_t band, float x0, float x1, float x2, float y0, float y1,
                                                 float y2) {
    // The limit is the array size, not bandCount, so points may be set for a band before it is
    // shown.
    if (band < 0 || band >= kMaxBands) return;
    auto c = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    bands[band].points[0] = FloatPoint{c(x0), c(y0)};
    bands[band].points[1] = FloatPoint{c(x1), c(y1)};
    bands[band].points[2] = FloatPoint{c(x2), c(y2)};
}

void MultibandGraph::ControlOnValueChanged(bool, bool, bool, int32_t id) {
    PlaceBand(id);
}

// Turns one value into geometry: a level id moves the top of its own column, a crossover id moves
// the edge between two columns. Ids of bands not in use are ignored.
void MultibandGraph::PlaceBand(int32_t id) {
    if (id >= 0 && id <= 3) {
        // The axis is inverted: the highest value gives top 0, the lowest gives kLevelSpan.
        if (id < bandCount) bands[id].rect.top = kLevelSpan * (1.0f - ControlGetValueNormalized(id));
        return;
    }
    if (id < 4 || id > 6 || id - 4 >= bandCount) return;
    const float width = plotRect.right - plotRect.left;
    // Leaves a little room at both ends: with width 303 and three bands the edge runs from 1 to
    // 301.
    bands[id - 4].rect.right = 1.0f + ControlGetValueNormalized(id) * (width - float(bandCount));
    bands[0].rect.left = 0;
    // Each left edge is taken from its neighbour's right edge, so columns meet without a gap. The
    // last right edge is written at the end and therefore equals the full width.
    for (int32_t i = 1; i < bandCount; ++i)
        bands[i].rect.left = bands[i - 1].rect.right;
    bands[bandCount - 1].rect.right = width;
}

// Reports parts 1 to 4 for columns and 5 to 7 for boundaries, so the value id is the part minus
// one. Part 0 means nothing was hit.
ControlPart& MultibandGraph::ControlOnHitTest(ControlPart& out, FloatPoint point) {
    const float px = point.x - plotRect.left, py = point.y - plotRect.top;
    FloatRect content;
    ViewGetContentRect(content);
    const float contentHeight = content.bottom - content.top;
    for (int32_t i = 0; i < bandCount; ++i) {
        const FloatRect& r = bands[i].rect;
        if (i < bandCount - 1) {
            const float xr = r.right;
            // The strip around a boundary wins over the column under it.
            if (py >= 0 && py < contentHeight && px >= xr - 5 && px < xr + 5) {
                // The distance from the boundary is kept so that the drag can subtract it and the
                // boundary does not jump to the pointer.
                grabOffset = FloatPoint{px - xr, py};
                // Values at the press are what pushed crossovers return to during the drag; -1
                // marks one that this band count does not have.
                crossoverPress[0] = ControlGetValue(4);
                crossoverPress[1] = bandCount >= 3 ? ControlGetValue(5) : -1;
                crossoverPress[2] = bandCount == 4 ? ControlGetValue(6) : -1;
                out = ControlPart{i + 5, i + 4};
                return out;
            }
        }
        if (py >= r.top && py < r.bottom && px >= r.left && px < r.right) {
            grabOffset = FloatPoint{px - r.left, py - r.top};
            out = ControlPart{i + 1, i};
            return out;
        }
    }
    out = ControlPart{0, 0};
    return out;
}

// Maps the last pointer position, less the grab offset, to a value. Columns use the vertical axis
// and also become the active band; boundaries use the horizontal axis and may push their
// neighbours.
void MultibandGraph::ControlOnTrackUpdate(ControlPart* part, bool, bool) {
    if (!part) return;
    const FloatPoint p = WidgetsState().control.lastPoint;
    const FloatPoint o = grabOffset;
    auto set = [this](int32_t value, int32_t id) { return ControlSetValueFromUser(value, false, true, false, id, 1); };
    if (part->part >= 1 && part->part <= 4) {
        const int32_t b = part->part - 1;
        activeBand = b;
        const float f = std::clamp((p.y - o.y - plotRect.top) / kLevelSpan, 0.0f, 1.0f);
        const float lo = float(ControlGetValueMin(b)), hi = float(ControlGetValueMax(b));
        // At the top f is 0 and yields the maximum. With a range of 0 to 100, f = 0.25 gives
        // floor(100 - 25 + 0.5) = 75.
        const int32_t v = int32_t(std::floor(hi + f * (lo - hi) + 0.5f));
        // Selecting another band needs a redraw even if its value stays the same, because the
        // active band is outlined differently.
        if (set(v, b) || activeBand != drawnActiveBand) {
            ControlRedrawContent();
            drawnActiveBand = activeBand;
        }
        return;
    }
    if (part->part < 5 || part->part > 7) return;
    const int32_t c = part->part - 1;
    const float span = plotRect.right - plotRect.left;
    // A plot without width would divide by zero, so the fraction is then 0.
    const float f = span > 0 ? std::clamp((p.x - o.x - plotRect.left) / span, 0.0f, 1.0f) : 0.0f;
    const float lo = float(ControlGetValueMin(c)), hi = float(ControlGetValueMax(c));
    const int32_t v = int32_t(std::floor(lo + f * (hi - lo) + 0.5f));
    const int32_t p4 = crossoverPress[0], p5 = crossoverPress[1], p6 = crossoverPress[2];
    const bool changed = set(v, c);
    // A crossover pushed along by the dragged one goes back to its press value as it returns.
    if (changed) {
        // Neighbours are set from their press values, not their current ones. With presses of 40
        // and 60, dragging crossover 4 to 70 moves 5 to 70, and coming back to 50 returns it to
        // 60.
        if (bandCount == 3 && c == 4) set(std::max(v, p5), 5);
        if (bandCount == 3 && c == 5) set(std::min(v, p4), 4);
        if (bandCount == 4 && c == 4) set(std::max(v, p5), 5), set(std::max(v, p6), 6);
        if (bandCount == 4 && c == 5) set(std::min(v, p4), 4), set(std::max(v, p6), 6);
        if (bandCount == 4 && c == 6) set(std::min(v, p5), 5), set(std::min(v, p4), 4);
    }
    if (bandCount >= 3 || changed) ControlRedrawContent();
    if (activeBand != drawnActiveBand) {
        ControlRedrawContent();
        drawnActiveBand = activeBand;
    }
}

void MultibandGraph::ControlOnTrackEnd(ControlPart* part, bool) {
    ControlRedrawContent();
    if (part) ControlBroadcastValue(true, part->part - 1);
}

void MultibandGraph::ViewOnPanelOpened() {
    FloatRect c;
    ViewGetContentRect(c);
    gc::BuildGradientBackground(*this, c.right - c.left, c.bottom - c.top);
}

// Draws the bands in coordinates relative to plotRect. The clip and origin set here stay on the
// port when the method returns.
void MultibandGraph::DrawCurves(DrawPort& p) {
    p.SetClipRect(plotRect);
    p.SetPortOrigin(FloatPoint{plotRect.left, plotRect.top});
    p.SetStrokeStyle(0);
    graphics::PixelTransfer t;
    graphics::PixelTransferInit(t, graphics::TransferMode::Over, graphics::ChannelMask::All, 200);
    for (int32_t i = 0; i < bandCount; ++i) {
        const Band& band = bands[i];
        const float L = band.rect.left, T = band.rect.top, R = band.rect.right, B = band.rect.bottom;
        const Color k = BandColour(i);
        p.SetPaintColor(k);
        p.SetStrokeColor(k);
        p.SetStrokeTransfer(t);
        // The curve runs from 0,0 through the band's three points to 1,1, which makes four
        // straight segments.
        const FloatPoint q[5] = {{0, 0}, band.points[0], band.points[1], band.points[2], {1, 1}};
        for (int32_t s = 0; s < 4; ++s) {
            const float xa = q[s].x, ya = q[s].y, xb = q[s + 1].x, yb = q[s + 1].y;
            // A segment with no width is skipped, because the line formula below divides by xa -
            // xb.
            if (!(std::fabs(xa - xb) > kEpsilon)) continue;
            const float step = std::fabs(xa - xb) / 8;
            for (int32_t j = 1; j <= 8; ++j) {
                const float x = xa + float(j) * step;
                // The straight line through both ends, solved for y: from 0,0 to 0.5,0.25, x =
                // 0.25 gives 0.125.
                const float y = ((ya - yb) * x + yb * xa - ya * xb) / (xa - xb);
                // Maps y = 0 to the column's last row and y = 1 to its top. With T = 20 and B =
                // 101, y = 0.5 lands on 60.
                const float Y = (T - (B - 1)) * y + (B - 1);
                const float frac = Y - std::floor(Y);
                // A line between two pixel rows is shared out by its fraction: at 60.25, row 60
                // gets alpha 150 and row 61 gets 50. This keeps slow movements smooth.
                StrokeAlpha(p, (1 - frac) * 200);
                Line(p, L + 1, std::floor(Y), R - 1, std::floor(Y));
                StrokeAlpha(p, frac * 200);
                Line(p, L + 1, std::ceil(Y), R - 1, std::ceil(Y));
                p.SetStrokeAlpha(200);
            }
        }
        // The active band gets a white outline on its edges; the others are outlined in their own
        // colour one pixel further in, so neighbours do not cover each other.
        if (i == activeBand) {
            p.SetStrokeColor(graphics::ColorWhite);
            Line(p, L, T, R, T);
            Line(p, L, T, L, B);
            p.SetStrokeAlpha(255);
            Line(p, L, T, L, B);
            Line(p, R, T, R, B);
        } else {
            Line(p, L + 1, T, R - 1, T);
            Line(p, L + 1, T, L + 1, B);
            p.SetStrokeAlpha(255);
            Line(p, R - 1, T, R - 1, B);
        }
    }
}

// Writes the level values under the plot, or the crossover values while a boundary is tracked. The
// labels are measured in a first pass, since the gap between them depends on their total width.
void MultibandGraph::DrawLabels(DrawPort& p) {
    const bool crossovers = tracked.part >= 5;
    const int32_t first = crossovers ? 4 : 0;
    const int32_t count = crossovers ? bandCount - 1 : bandCount;
    std::vector<TextLabel> labels(size_t(std::max(count, 0)));
    float total = 0;
    for (int32_t k = 0; k < count; ++k) {
        TextLabel& label = labels[size_t(k)];
        label.SetTextColor(BandColour(k));
        label.SetTextFont(1);
        label.SetTextSize(10.0f);
        label.TextValueSetNumber(ControlGetValueAux(first + k), 2);
        label.TextValueAppend(ControlGetValueUnit(first + k));
        label.SetPosition(FloatPoint{0, plotRect.bottom + 14});
        const FloatRect& b = label.Bounds();
        if (b.right > b.left) total += b.right - b.left;
    }
    const float width = plotRect.right - plotRect.left;
    // Spreads the free width over the spaces between bands: 300 wide with three labels of 40
    // leaves (300 - 120) / 2 = 90.
    const float gap = bandCount > 1 ? (width - total) / float(bandCount - 1) : 0.0f;
    float left = plotRect.left;
    for (int32_t k = 0; k < count; ++k) {
        TextLabel& label = labels[size_t(k)];
        const FloatRect b = label.Bounds();
        const float w = b.right > b.left ? b.right - b.left : 0.0f;
        const float x = !crossovers && k == bandCount - 1 ? width - w : left;
        label.SetPosition(FloatPoint{x, plotRect.bottom + 14});
        label.Draw(&p);
        left = x + w + gap;
    }
}

void MultibandGraph::ViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    if (!canvas) {
        FloatRect c;
        ViewGetContentRect(c);
        canvas = gc::Make(c.right - c.left, c.bottom - c.top);
    }
    if (!canvas) return;
    if (RefPtr<DrawPort> curves = gc::Open(canvas)) {
        // The whole canvas is covered first, since it is kept between draws and still holds the
        // previous picture.
        if (graphics::GImage* background = AppearanceGetStateImage(1))
            gc::CopyPixels(*canvas, *background);
        else
            graphics::GImageFill(*canvas, graphics::ColorBlack, graphics::ChannelMask::All);
        DrawCurves(*curves);
    }
    // The curves' port is clipped to plotRect while the labels lie below it, so they are drawn
    // through a port opened anew.
    if (RefPtr<DrawPort> labels = gc::Open(canvas))
        if (bandCount >= 1) DrawLabels(*labels);
    gc::DrawForeground(*this, 0, *canvas);
    gc::Output(port, *canvas);
}

} // namespace mizar::widgets
