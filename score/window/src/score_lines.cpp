/*
 * Draws the line work of a score: thick lines, frames, arrows, brackets, braces, slurs and bar
 * lines. Thickness settings are turned into pixels by the current zoom, and a sign on the
 * thickness says to which side a line grows. Curved shapes are flattened into one shared point
 * list, which starts afresh with each path, so its points must be used or copied before the next
 * path begins. In inverting mode boxes are inverted and polygons are drawn as outlines, not
 * filled.
 */
#include "score/window/score_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/platform/gdi.h"
#include "score/layout/score_fonts.h"
#include "score/settings/score_settings.h"

namespace mizar::score {

namespace {

using app::GdiPoint;

// Half a pixel in fixed point; to_pixel adds it so that the shift rounds to the nearest pixel.
constexpr int32_t kHalf = 1 << (kFixedShift - 1);
// Zoom factors up to which polylines and slurs take their simpler, thinner drawing path.
constexpr int32_t kThickPolylineFactor = 180, kThickSlurFactor = 120;
constexpr int kPenModeInvert = 3; // the pen mode table's not-XOR

struct LineState {
    CurvePoints curve;
    bool draft = false;
};
LineState& lines() {
    static LineState s;
    return s;
}

int32_t to_fixed(int32_t v) {
    // A multiplication, since shifting a negative coordinate left is undefined before C++20.
    return v * (1 << kFixedShift);
}
int32_t to_pixel(int32_t f) {
    return (f + kHalf) >> kFixedShift;
}

int32_t factor() {
    return ScoreZoom().factor;
}

void outline(const std::vector<GdiPoint>& p) {
    if (p.size() < 2) return;
    std::vector<GdiPoint> closed = p;
    closed.push_back(p.front());
    app::DrawPolyline(int(closed.size()), closed.data());
}

void fill_or_outline(const std::vector<GdiPoint>& p) {
    if (p.size() < 3) return;
    if (ScoreInvertingMode())
        outline(p);
    else
        app::FillPolygon(int(p.size()), p.data());
}

// Adds one point in pixels but keeps the exact fixed-point end in fx and fy, so the next segment
// starts from there and rounding errors don't add up. A path must have been begun first, because a
// full list overwrites its last point.
void append(int32_t fx, int32_t fy) {
    CurvePoints& c = lines().curve;
    const GdiPoint p{to_pixel(fx), to_pixel(fy)};
    c.fx = fx, c.fy = fy;
    if (c.remaining <= 0) {
        // A full list keeps its end where the curve ends.
        c.points.back() = p;
        return;
    }
    c.points.push_back(p);
    --c.remaining;
}

} // namespace

CurvePoints& Curve() {
    return lines().curve;
}

void SetScoreDraftCurves(bool on) {
    lines().draft = on;
}

int CurveResolution() {
    // Draft curves apply to the screen only; printing takes the full resolution whatever the
    // switch says.
    return lines().draft && !ScoreZoom().printing ? kScreenDraftResolution : kCurveResolution;
}

int32_t ThicknessUnit() {
    // The divisor shrinks as the staff size grows, so lines get thicker with it: 300 at 100
    // percent, 150 at 200. A size of zero counts as 1 and can't cause a division by zero.
    return 30000 / std::max<int32_t>(1, ScoreZoom().size_percent);
}

// Keeps the sign of the thickness and cuts fractions towards zero. With factor 100, size 100
// percent and thickness 6 the result is 600 / 300 = 2 pixels.
int32_t ThicknessPixels(int32_t thickness) {
    return factor() * thickness / ThicknessUnit();
}

bool ScoreInvertingMode() {
    return ScoreGlyphs().mode == app::kRopInvertSource;
}

void FillScoreBox(int32_t x, int32_t y, int32_t w, int32_t h) {
    // A negative extent is turned round: x = 10 with w = -4 becomes x = 6 with w = 4.
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    if (w == 0 || h == 0) return;
    if (ScoreInvertingMode())
        app::InvertBox(x, y, w, h);
    else
        app::FillBox(x, y, w, h);
}

void DrawThickHLine(int32_t x, int32_t y, int32_t length, int32_t thickness) {
    const int32_t n = ThicknessPixels(thickness);
    if (std::abs(n) >= 2) {
        // A positive thickness grows down from y; a negative one grows up and keeps y as its
        // lowest row, so n = -3 at y = 10 fills rows 8 to 10. Below two pixels a single line is
        // drawn.
        FillScoreBox(x, n > 0 ? y : y + n + 1, length, std::abs(n));
        return;
    }
    if (ScoreInvertingMode())
        app::DrawLineByMode(x, y, length, 0, kPenModeInvert);
    else
        app::DrawHLine(x, y, length);
}

void DrawThickVLine(int32_t x, int32_t y, int32_t length, int32_t thickness) {
    const int32_t n = ThicknessPixels(thickness);
    if (std::abs(n) >= 2) {
        // The same rule sideways: positive grows to the right of x, negative to the left with x as
        // the last column.
        FillScoreBox(n > 0 ? x : x + n + 1, y, std::abs(n), length);
        return;
    }
    if (ScoreInvertingMode())
        app::DrawLineByMode(x, y, 0, length, kPenModeInvert);
    else
        app::DrawVLine(x, y, length);
}

void FillParallelogram(int32_t x, int32_t y, int32_t w, int32_t h, int32_t dx, int32_t dy) {
    // The edge (w, h) is moved along by (dx, dy). The corners are listed in order round the shape,
    // as a different order would make the sides cross.
    fill_or_outline({{x, y}, {x + w, y + h}, {x + w + dx, y + h + dy}, {x + dx, y + dy}});
}

void DrawThickLine(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t thickness) {
    if (!ScoreInvertingMode()) {
        // The line includes both its end points, hence the extra pixel: dx = 5 covers six columns.
        // A negative dx starts the box at the other end so that the length stays positive.
        if (dy == 0) return DrawThickHLine(dx < 0 ? x + dx : x, y, std::abs(dx) + 1, thickness);
        if (dx == 0) return DrawThickVLine(x, dy < 0 ? y + dy : y, std::abs(dy) + 1, thickness);
    }
    const int32_t w = factor() * thickness, unit = ThicknessUnit();
    // Compares before dividing, with the same outcome as testing for less than two whole pixels.
    if (std::abs(w) < 2 * unit) {
        app::DrawLine(x, y, x + dx, y + dy);
        return;
    }
    const int32_t n = w / unit;
    // Steep lines grow sideways, flat ones downwards.
    if (std::abs(dy) >= std::abs(dx))
        FillParallelogram(x, y, dx, dy, n, 0);
    else
        FillParallelogram(x, y, dx, dy, 0, n);
}

void DrawDashedThickVLine(int32_t x, int32_t y, int32_t length, int32_t thickness) {
    app::DrawPatternVLine(x, y, length);
    const int32_t unit = ThicknessUnit();
    // One dashed line is always drawn and more are added from three units up: a width of three
    // units gives one extra line, four units give two. Below that the count is zero or negative
    // and the loop does not run.
    const int32_t extra = (std::abs(factor() * thickness) - 2 * unit) / unit;
    for (int32_t i = 1; i <= extra; ++i)
        app::DrawPatternVLine(thickness < 0 ? x - i : x + i, y, length);
}

void DrawThickFrame(int32_t x, int32_t y, int32_t w, int32_t h, int32_t thickness) {
    // With a positive thickness the frame lies outside the given box. For y = 10, h = 20 and two
    // pixels, the top line fills rows 8 and 9 and the bottom line rows 30 and 31, leaving rows 10
    // to 29 free.
    if (thickness >= 1) {
        const int32_t p = ThicknessPixels(thickness);
        x -= p, y -= p, w += 2 * p, h += 2 * p;
    }
    DrawThickHLine(x, y, w, thickness);
    // The far sides take the opposite sign, so that facing lines grow in opposite directions and
    // all four keep to the same side of the box edge.
    DrawThickHLine(x, y + h - 1, w, -thickness);
    DrawThickVLine(x, y, h, thickness);
    DrawThickVLine(x + w - 1, y, h, -thickness);
}

void DrawOval(int32_t x, int32_t y, int32_t w, int32_t h, bool enlarge) {
    if (enlarge) {
        // Adds a fifth to each extent and moves the corner back by half of that, which keeps the
        // centre: w = 20 becomes 24 with x two pixels further left.
        const int32_t gw = w / 5, gh = h / 5;
        x -= gw / 2, y -= gh / 2, w += gw, h += gh;
    }
    app::FrameEllipse({x, y, x + w, y + h});
}

void DrawScorePolyline(int count, const GdiPoint* points, int32_t thickness) {
    if (count < 2 || !points) return;
    // Up to this zoom the thickness is ignored and the platform draws the whole line; above it
    // each segment becomes a thick line of its own.
    if (factor() <= kThickPolylineFactor) {
        app::DrawPolyline(count, points);
        return;
    }
    for (int i = 1; i < count; ++i)
        DrawThickLine(points[i - 1].x, points[i - 1].y, points[i].x - points[i - 1].x,
                      points[i].y - points[i - 1].y, thickness);
}

void DrawArrow(int32_t x, int32_t y, int32_t dx, int32_t dy, bool filled, int32_t thickness) {
    DrawThickLine(x, y, dx, dy, thickness);
    // The lower limit of 8 also keeps an arrow without length from dividing by zero.
    const double L = std::max<double>(std::abs(dx) + std::abs(dy), 8.0);
    const double ux = dx / L, uy = dy / L, s = std::max<int32_t>(ScoreMetrics().staff_space, 4);
    const double ex = x + dx, ey = y + dy;
    // The head's base lies one and a half staff spaces behind the tip, and its corners three
    // quarters of a space to each side. For dx = 20, dy = 0 and a space of 8 that is 12 pixels
    // back and 6 to either side.
    const double bx = ex - 1.5 * s * ux, by = ey - 1.5 * s * uy;
    std::vector<GdiPoint> head = {
        {int32_t(std::lround(ex)), int32_t(std::lround(ey))},
        {int32_t(std::lround(bx - 0.75 * s * uy)), int32_t(std::lround(by + 0.75 * s * ux))},
        {int32_t(std::lround(bx + 0.75 * s * uy)), int32_t(std::lround(by - 0.75 * s * ux))}};
    if (filled)
        fill_or_outline(head);
    else
        outline(head);
}

// ---- Curves ----

void CurvePointsBegin(int32_t fx, int32_t fy) {
    // Has to run before any line or curve is added: it empties the shared list and restores its
    // capacity, and the start point then uses up the first place.
    CurvePoints& c = lines().curve;
    c.points.clear();
    c.remaining = kCurvePointCapacity;
    append(fx, fy);
}

void CurvePointsStart(int32_t x, int32_t y) {
    CurvePointsBegin(to_fixed(x), to_fixed(y));
}

void CurvePointsLineTo(int32_t x, int32_t y) {
    append(to_fixed(x), to_fixed(y));
}

// Flattens a quadratic curve from the current end point, over the control point (x1, y1), to (x2,
// y2). Each split halves depth, so a depth of 8 yields at most eight segments.
void SubdivideCurve(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int depth) {
    const CurvePoints& c = lines().curve;
    // Copied out because the first recursive call moves c.fx and c.fy.
    const int32_t x0 = c.fx, y0 = c.fy;
    // How far the control point pulls the curve off its chord, in whole pixels squared.
    const int64_t ddx = (int64_t(x0) + x2 - 2 * int64_t(x1)) >> kFixedShift;
    const int64_t ddy = (int64_t(y0) + y2 - 2 * int64_t(y1)) >> kFixedShift;
    // The measured pull is four times the gap between curve and chord at their middles, so a value
    // of two pixels, 4 when squared, means a gap of half a pixel. Flatter pieces become one
    // straight segment.
    if (depth > 1 && ddx * ddx + ddy * ddy >= 4) {
        // Halving the control lines gives two curves that together trace the original one and meet
        // at (mx, my).
        const int32_t ax = (x0 + x1) / 2, ay = (y0 + y1) / 2, bx = (x1 + x2) / 2, by = (y1 + y2) / 2;
        const int32_t mx = (ax + bx) / 2, my = (ay + by) / 2;
        // The order matters: the first half leaves the current point at (mx, my), which is where
        // the second half starts.
        SubdivideCurve(ax, ay, mx, my, depth / 2);
        SubdivideCurve(bx, by, x2, y2, depth / 2);
        return;
    }
    append(x2, y2);
}

void CurvePointsCurveTo(int32_t cx, int32_t cy, int32_t x, int32_t y, int resolution) {
    SubdivideCurve(to_fixed(cx), to_fixed(cy), to_fixed(x), to_fixed(y), resolution);
}

// Runs a list of 16-bit words, each command followed by its coordinates relative to (ox, oy). The
// first command must be a move, or nothing is drawn and the shared list keeps its earlier points.
// The pointer advances by the command plus its coordinates: three, five or seven words.
void RunPathProgram(const int16_t* p, int32_t ox, int32_t oy, int resolution) {
    if (!p) return;
    auto mid = [](int32_t a, int32_t b) { return (a + b) / 2; };
    int guard = 0;
    switch (*p) {
    case path::kPathMove:
        CurvePointsBegin(to_fixed(ox + p[1]), to_fixed(oy + p[2])), p += 3;
        break;
    case path::kPathMoveMid:
        CurvePointsBegin(mid(to_fixed(ox + p[1]), to_fixed(ox + p[3])),
                         mid(to_fixed(oy + p[2]), to_fixed(oy + p[4])));
        p += 5;
        break;
    default:
        return;
    }
    // The guard ends a program that lacks its end word after 999 commands.
    while (*p != path::kPathEnd && ++guard < 1000) {
        switch (*p) {
        case path::kPathLine:
            CurvePointsLineTo(ox + p[1], oy + p[2]), p += 3;
            break;
        case path::kPathCurve:
            CurvePointsCurveTo(ox + p[1], oy + p[2], ox + p[3], oy + p[4], resolution), p += 5;
            break;
        case path::kPathCurveMid:
            // The curve ends halfway between its second and third point. If the next curve takes
            // that third point as its control, the two join without a corner.
            SubdivideCurve(to_fixed(ox + p[1]), to_fixed(oy + p[2]),
                           mid(to_fixed(ox + p[3]), to_fixed(ox + p[5])),
                           mid(to_fixed(oy + p[4]), to_fixed(oy + p[6])), resolution);
            p += 7;
            break;
        default:
            return; // an unknown word ends the program
        }
    }
}

namespace {

bool meets_clip(int32_t x, int32_t y, int32_t w, int32_t h) {
    const app::GdiRect c = app::Gdi().clip;
    if (c.right <= c.left || c.bottom <= c.top) return true; // an empty clip: nothing decided here
    // Right and bottom edges are exclusive, so a box that merely touches the clip does not count
    // as meeting it.
    return x < c.right && x + w > c.left && y < c.bottom && y + h > c.top;
}

} // namespace

void DrawBracketShape(int32_t x, int32_t y, int32_t bar, int32_t hook, int32_t height) {
    // The hooks reach beyond the bar at both ends, so the clip test covers hook pixels above and
    // below it.
    if (height <= 0 || !meets_clip(x, y - hook, bar + hook + 1, height + 2 * hook)) return;
    FillScoreBox(x, y, bar, height);
    const int16_t b = int16_t(bar), k = int16_t(hook);
    // The hook: from the bar's outer edge up and out to its tip, back along a flatter curve.
    const int16_t top[] = {path::kPathMove,
                           0,
                           0,
                           path::kPathCurve,
                           int16_t(b + k / 2),
                           0,
                           int16_t(b + k),
                           int16_t(-k),
                           path::kPathCurve,
                           int16_t(b + k / 3),
                           int16_t(-k / 3),
                           b,
                           int16_t(b / 2 + 1),
                           path::kPathLine,
                           0,
                           int16_t(b / 2 + 1),
                           path::kPathEnd};
    RunPathProgram(top, x, y, CurveResolution());
    fill_or_outline(lines().curve.points);
    // A copy, so that the mirrored hook can be worked out without changing the shared list.
    std::vector<GdiPoint> lower = lines().curve.points;
    // Mirrors the hook about the bar's middle: with y = 100 and height = 40, row 100 goes to row
    // 139, the last row of the bar.
    for (GdiPoint& p : lower)
        p.y = y + height - 1 - (p.y - y);
    fill_or_outline(lower);
}

void DrawBraceShape(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0 || !meets_clip(x, y, w, h)) return;
    const int16_t W = int16_t(w), H = int16_t(h / 2);
    // The upper half: the outer edge from the top tip to the middle point, the inner edge back.
    const int16_t thin = int16_t(std::max(1, w / 6));
    // Goes from the top tip down the left side in two curves to the point at (0, H), then back up
    // along the inner edge. The inner edge lies further right by a share of the width, which gives
    // the brace its body.
    std::vector<int16_t> prog = {path::kPathMove,
                                 W,
                                 0,
                                 path::kPathCurve,
                                 int16_t(W / 4),
                                 int16_t(H / 8),
                                 int16_t(W / 3),
                                 int16_t(H / 2),
                                 path::kPathCurve,
                                 int16_t(W / 3),
                                 int16_t(H - H / 8),
                                 0,
                                 H,
                                 path::kPathCurve,
                                 int16_t(W / 2 + thin),
                                 int16_t(H - H / 6),
                                 int16_t(W / 2 + thin),
                                 int16_t(H / 2)};
    // Narrow braces return to the tip by a straight line, as they have too few pixels for a curve
    // to show.
    if (w >= 6) {
        // Wider braces swell in their middle and taper more at the tip.
        prog.insert(prog.end(),
                    {path::kPathCurve, int16_t(W / 2 + thin), int16_t(H / 8), int16_t(W - thin / 2), 1});
    } else {
        prog.insert(prog.end(), {path::kPathLine, W, 0});
    }
    prog.push_back(path::kPathEnd);
    RunPathProgram(prog.data(), x, y, CurveResolution());
    fill_or_outline(lines().curve.points);
    std::vector<GdiPoint> lower = lines().curve.points;
    // Mirrors the upper half about the brace's middle. With h = 40 the point at y + 20 maps onto
    // itself, so the two halves meet there.
    for (GdiPoint& p : lower)
        p.y = y + h - (p.y - y);
    fill_or_outline(lower);
}

// Draws a line that is thickest in its middle and runs to a point at both ends, by moving each
// point to either side along the normal and filling the area between.
void TaperPolyline(int count, const GdiPoint* pts, int32_t thickness) {
    if (count < 2 || !pts) return;
    std::vector<GdiPoint> left, right;
    for (int i = 0; i < count; ++i) {
        // The direction at a point comes from its two neighbours; at the ends the point itself
        // stands in for the missing one.
        const GdiPoint a = pts[std::max(i - 1, 0)], b = pts[std::min(i + 1, count - 1)];
        double nx = -(b.y - a.y), ny = b.x - a.x;
        const double len = std::hypot(nx, ny);
        // If both neighbours coincide the normal stays zero, and both sides get the same point
        // instead of a division by zero.
        if (len > 0) nx /= len, ny /= len;
        const double along = count > 1 ? double(i) / (count - 1) : 0.5;
        // Half the width at this point: for five points and a thickness of 4 it runs 0, 1, 2, 1,
        // 0.
        const double half = thickness * (1.0 - std::abs(2.0 * along - 1.0)) / 2.0;
        left.push_back(
            {int32_t(std::lround(pts[i].x + nx * half)), int32_t(std::lround(pts[i].y + ny * half))});
        right.push_back(
            {int32_t(std::lround(pts[i].x - nx * half)), int32_t(std::lround(pts[i].y - ny * half))});
    }
    // The right side is added backwards so that the outline runs once round the shape.
    left.insert(left.end(), right.rbegin(), right.rend());
    fill_or_outline(left);
}

// Draws a slur from its start, two control points and end. Above the zoom limit two curves enclose
// a filled shape; below it one curve is drawn, tapered if there is room for any thickness.
void DrawSlurCurve(const GdiPoint p[4]) {
    const int resolution = CurveResolution();
    // Two quadratic curves joined halfway between the control points. Both run along the line
    // between the controls there, so the join has no corner. The points are returned as a copy,
    // since the next call reuses the shared list.
    auto centre = [&](const GdiPoint q[4]) {
        CurvePointsStart(q[0].x, q[0].y);
        const int32_t mx = (to_fixed(q[1].x) + to_fixed(q[2].x)) / 2,
                      my = (to_fixed(q[1].y) + to_fixed(q[2].y)) / 2;
        SubdivideCurve(to_fixed(q[1].x), to_fixed(q[1].y), mx, my, resolution);
        SubdivideCurve(to_fixed(q[2].x), to_fixed(q[2].y), to_fixed(q[3].x), to_fixed(q[3].y), resolution);
        return lines().curve.points;
    };
    const int32_t t = int32_t(WorkingScoreSettings()[ss::kSlurThickness]) * factor() / 144;
    const int32_t span = std::abs(p[3].x - p[0].x);
    if (factor() > kThickSlurFactor) {
        const std::vector<GdiPoint> outer = centre(p);
        // A thickness beyond the slur's horizontal span is cut to the mean of both: t = 10 over a
        // span of 4 gives 7.
        int32_t d = t > span ? (span + t) / 2 : t;
        double ex = p[3].x - p[0].x, ey = p[3].y - p[0].y;
        // Limited to at least 1 so that a slur whose ends coincide does not divide by zero.
        const double len = std::max(1.0, std::hypot(ex, ey));
        double nx = -ey / len, ny = ex / len;
        // The inside of the curve: from the controls back towards the line from start to end.
        const double cx = (p[1].x + p[2].x) / 2.0 - (p[0].x + p[3].x) / 2.0;
        const double cy = (p[1].y + p[2].y) / 2.0 - (p[0].y + p[3].y) / 2.0;
        // A positive product means the normal points towards the controls, so it is turned round
        // to face the chord.
        if (nx * cx + ny * cy > 0) nx = -nx, ny = -ny;
        GdiPoint q[4];
        // Only the two control points move, while the ends stay. The slur is therefore widest in
        // its middle, where the join of the two curves shifts by the full d, and thins out to its
        // ends.
        for (int i = 0; i < 4; ++i)
            q[i] = {p[i].x + int32_t(std::lround(nx * d * (i == 1 || i == 2 ? 1 : 0))),
                    p[i].y + int32_t(std::lround(ny * d * (i == 1 || i == 2 ? 1 : 0)))};
        // The ends pulled one pixel inwards.
        const int inward = p[3].x >= p[0].x ? 1 : -1;
        q[0].x += inward, q[3].x -= inward;
        const std::vector<GdiPoint> inner = centre(q);
        std::vector<GdiPoint> shape = outer;
        // The inner curve is added in reverse, so that the outline returns to the start without
        // crossing itself.
        shape.insert(shape.end(), inner.rbegin(), inner.rend());
        fill_or_outline(shape);
        return;
    }
    const std::vector<GdiPoint> line = centre(p);
    // Short slurs are kept thin: with t = 5 and a span of 100 the limit is 3, and below a span of
    // 32 it is zero, which leaves a plain line.
    const int32_t tp = std::min(t, span / 32);
    if (tp >= 1)
        TaperPolyline(int(line.size()), line.data(), tp);
    else
        app::DrawPolyline(int(line.size()), line.data());
}

// ---- Bar lines ----

namespace {

// Pixel widths of the pieces a bar line is put together from, and of the gaps between them.
struct BarParts {
    int32_t thin, thick, gap, dot, dot_gap;
};

BarParts bar_parts() {
    const ScoreSettings& st = WorkingScoreSettings();
    BarParts b;
    // The lower limits here keep each piece visible at small zooms, where the division would give
    // zero.
    b.thin = std::max<int32_t>(1, ThicknessPixels(st[ss::kBarlines]));
    // The end-line unit: a thick line is three of it, the gap of a double line two.
    const int32_t e = std::max<int32_t>(1, ThicknessPixels(st[ss::kEndlines]) / 3);
    b.thick = 3 * e;
    b.gap = 2 * e;
    const int32_t space = std::max<int32_t>(4, ScoreMetrics().staff_space);
    b.dot = std::max<int32_t>(2, space / 3);
    b.dot_gap = std::max<int32_t>(2, space / 3);
    return b;
}

} // namespace

// Draws a bar line from x to the right and returns its full width. With measure_only the same
// steps run without drawing, so the measured and drawn widths agree.
int32_t DrawBarLine(int32_t x, int32_t top, int32_t bottom, int type, barline::Place place, bool printing,
                    bool measure_only) {
    using namespace barline;
    const BarParts b = bar_parts();
    const int32_t h = std::max<int32_t>(1, bottom - top + 1);
    // Only the low seven bits name the type; the top bit of the byte is dropped before the
    // comparisons.
    type &= 0x7F;
    // A repeat that starts at the end of a line is shown there as a double bar.
    if (type == kStartRepeat && place == kLineEnd) type = kDouble;
    // Repeats both ways split at the line's ends.
    std::vector<char> parts; // 'l' left dots, 't' thin, 'T' thick, 'r' right dots
    switch (type) {
    case kDouble:
        parts = {'t', 't'};
        break;
    case kEndRepeat:
        parts = {'l', 't', 'T'};
        break;
    case kStartRepeat:
        parts = {'T', 't', 'r'};
        break;
    case kBothRepeat:
        // At the start of a line only the opening half is shown and at its end only the closing
        // half; elsewhere the bar has dots on both sides of two thick lines.
        parts = place == kLineStart ? std::vector<char>{'T', 't', 'r'}
                : place == kLineEnd ? std::vector<char>{'l', 't', 'T'}
                                    : std::vector<char>{'l', 'T', 'T', 'r'};
        break;
    case kFinal:
        parts = {'t', 'T'};
        break;
    case kDashed:
        // Dashed bar lines appear on screen only; in print they draw nothing and take no width.
        if (printing) return 0;
        [[fallthrough]];
    default:
        // The remaining types, kShort among them, are one thin line wide; their different look is
        // settled in the drawing loop.
        parts = {'t'};
        break;
    }
    const int32_t space = std::max<int32_t>(4, ScoreMetrics().staff_space);
    int32_t at = x;
    for (size_t i = 0; i < parts.size(); ++i) {
        // There is no gap before the first part, and next to dots the dot gap replaces the normal
        // one. An end repeat with dot 3, dot gap 3, thin 1, gap 2 and thick 3 comes to 3 + 3 + 1 +
        // 2 + 3 = 12 pixels.
        if (i) at += parts[i] == 'r' || parts[i - 1] == 'l' ? b.dot_gap : b.gap;
        const char c = parts[i];
        const int32_t w = c == 'T' ? b.thick : c == 't' ? b.thin : b.dot;
        if (!measure_only) {
            if (c == 'l' || c == 'r') {
                // The dots in the second and third spaces.
                const int32_t mid = top + h / 2;
                // The dots sit half a staff space above and below the middle. Taking the lower
                // half as dot - dot / 2 keeps odd sizes whole: a dot of 3 reaches from -1 to +2.
                app::FillEllipse(
                    {at, mid - space / 2 - b.dot / 2, at + b.dot, mid - space / 2 + b.dot - b.dot / 2});
                app::FillEllipse(
                    {at, mid + space / 2 - b.dot / 2, at + b.dot, mid + space / 2 + b.dot - b.dot / 2});
            } else if (type == kDashed) {
                // The pattern line is one pixel wide, so a thicker dashed bar is built up column
                // by column.
                for (int32_t k = 0; k < b.thin; ++k)
                    app::DrawPatternVLine(at + k, top, h);
            } else if (type == kShort) {
                const int32_t mid = top + h / 2;
                // Reaches one staff space to each side of the middle; with a space of 8 it is 17
                // rows high, whatever top and bottom are.
                FillScoreBox(at, mid - space, w, 2 * space + 1);
            } else {
                FillScoreBox(at, top, w, h);
            }
        }
        at += w;
    }
    // The advance from x covers the parts and the gaps between them, with no gap after the last.
    return at - x;
}

} // namespace mizar::score
