// The port's shapes: rectangle outline and fill, midpoint ellipse, circular arc from a Bresenham
// octant, and rounded rectangle.
#include "graphics/draw_port.h"
#include "graphics/gradient.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace mizar::graphics {

namespace {

// Converts a float to int with one fixed answer for what does not fit: NaN, infinities and values
// past either end give INT32_MIN. The test is written negated because a comparison with NaN is
// false. Floats just below -2^31 are 256 apart, so -2147483904 is the first one refused and
// -2147483648 itself still converts.
int32_t RunTimeTruncate(float v) {
    if (!(v > -2147483904.0f && v < 2147483648.0f)) return INT32_MIN;
    return int32_t(v);
}

IntRect TruncateRect(const FloatRect& r) {
    return IntRect{RunTimeTruncate(r.left), RunTimeTruncate(r.top), RunTimeTruncate(r.right),
                   RunTimeTruncate(r.bottom)};
}

// Prepares a gradient for the shape's rectangle; false stops the shape.
bool Prepare(Gradient* g, const IntRect& r) {
    // A null gradient counts as prepared, so a shape in plain colour goes on and just a failed
    // GradientPrepare stops it.
    return !g || GradientPrepare(*g, r.left, r.top, r.right, r.bottom);
}

void EndFill(Gradient* g, const IntRect& r) {
    if (g) GradientEndFill(*g, r.left, r.top, r.right, r.bottom);
}

// Arcs longer than this many octant entries are not drawn: the lists could not be had.
constexpr int64_t kMaxArcEntries = int64_t(1) << 26;

} // namespace

void DrawPort::StrokeRect(const FloatRect& r) {
    RefPtr<Gradient> g = StrokeGradient();
    const IntRect ir = TruncateRect(r);
    if (!Prepare(g.get(), ir)) return;
    // The four sides run round the rectangle, and each next one starts a pixel past the corner
    // just reached, so that a blending transfer does not meet a corner twice. For (0, 0, 10, 5)
    // they are x 0 to 9 at y 0, y 1 to 4 at x 9, x 8 to 0 at y 4 and y 3 to 1 at x 0.
    StrokeLine(FloatPoint{r.left, r.top}, FloatPoint{r.right - 1, r.top}, false);
    StrokeLine(FloatPoint{r.right - 1, r.top + 1}, FloatPoint{r.right - 1, r.bottom - 1}, false);
    StrokeLine(FloatPoint{r.right - 2, r.bottom - 1}, FloatPoint{r.left, r.bottom - 1}, false);
    StrokeLine(FloatPoint{r.left, r.bottom - 2}, FloatPoint{r.left, r.top + 1}, false);
    EndFill(g.get(), ir);
}

// Fills from the truncated left and top to the truncated right and bottom, both ends included,
// unlike StrokeRect, which stays one pixel inside them. A plain colour goes out as one clipped
// rectangle, a gradient row by row.
void DrawPort::FillRect(const FloatRect& r) {
    const int32_t l = FastTruncate(r.left), t = FastTruncate(r.top);
    const int32_t rr = FastTruncate(r.right), b = FastTruncate(r.bottom);
    RefPtr<Gradient> g = PaintGradient();
    if (!g) {
        // FillSpan's clip box cuts every row alike: only its rows are visited, and the span is cut
        // once for them all.
        const int64_t ct = int64_t(FastTruncate(clipBox.top)) - intOrigin.y;
        // The clip box's bottom is exclusive, hence cb - 1 in the row limit. The subtraction is
        // done in 64 bits because a far origin could overflow an int.
        const int64_t cb = int64_t(FastTruncate(clipBox.bottom)) - intOrigin.y;
        const int64_t y0 = std::max<int64_t>(t, ct), y1 = std::min<int64_t>(b, cb - 1);
        int32_t a, z;
        if (y0 > y1 || !ClipSpan(l, rr, int32_t(y0), a, z)) return;
        const Color colour = paintColor;
        // ClipSpan answers with the origin already added, so it is taken off again before
        // PlotPaintRect, which expects port coordinates.
        const int32_t x0 = int32_t(int64_t(a) - intOrigin.x), x1 = int32_t(int64_t(z) - intOrigin.x);
        PlotPaintRect(x0, x1, int32_t(y0), int32_t(y1), &colour);
        return;
    }
    const IntRect ir = TruncateRect(r);
    if (!Prepare(g.get(), ir)) return;
    // The counter is 64-bit so that the loop still ends when b is INT32_MAX.
    for (int64_t y = t; y <= b; ++y)
        FillSpanGradient(l, rr, int32_t(y));
    EndFill(g.get(), ir);
}

// Plots the four axis points first, then walks one quadrant in two parts and mirrors each step
// through `four`. With rx 4 and ry 3 the quadrant steps are (1, 3), (2, 3), (3, 2) and (4, 1).
void DrawPort::StrokeEllipse(FloatPoint centre, int32_t rx, int32_t ry) {
    const int32_t cx = FastTruncate(centre.x), cy = FastTruncate(centre.y);
    const Color colour = strokeColor;
    // 64-bit squares: the same values as 32-bit ones wherever those do not overflow.
    const int64_t a2 = int64_t(rx) * rx, b2 = int64_t(ry) * ry;
    StrokePixel(cx, cy - ry, colour);
    StrokePixel(cx, cy + ry, colour);
    StrokePixel(cx - rx, cy, colour);
    StrokePixel(cx + rx, cy, colour);
    auto four = [&](int64_t x, int64_t y) {
        StrokePixel(int32_t(cx + x), int32_t(cy + y), colour);
        StrokePixel(int32_t(cx - x), int32_t(cy + y), colour);
        StrokePixel(int32_t(cx + x), int32_t(cy - y), colour);
        StrokePixel(int32_t(cx - x), int32_t(cy - y), colour);
    };
    int64_t x = 0, y = ry;
    float p = (0.25f - float(ry)) * float(a2) + float(b2);
    int64_t dB = 3 * b2, dA = (2 - 2 * int64_t(ry)) * a2, e = b2;
    // In this part x moves on every step and y just when the decision value p is not negative.
    // Here e is b2 * (x + 1), so the loop ends where the curve becomes steeper than 45 degrees:
    // for rx 4 and ry 3 at e = 36 against 1.5 * 16 = 24.
    while (double(e) < (double(y) - 0.5) * double(a2)) {
        int64_t inc = dB;
        if (p >= 0) {
            inc = dB + dA;
            y -= 1;
            dA += 2 * a2;
        }
        p += float(inc);
        e += b2;
        x += 1;
        dB += 2 * b2;
        four(x, y);
    }
    if (y > 1) {
        // The decision value is worked out afresh for the steep part, where y moves on every step
        // and x just when p is negative. At (3, 2) with rx 4 and ry 3 it is 110.25 + 16 - 144 =
        // -17.75, so x steps to 4.
        p = float(b2) * (float(x) + 0.5f) * (float(x) + 0.5f) + float(y - 1) * float(y - 1) * float(a2) -
            float(a2) * float(b2);
        int64_t dC = 2 * b2 * (x + 1), dD = (3 - 2 * y) * a2;
        // The walk stops at y = 1, since the points at y = 0 were plotted before the loops.
        for (int64_t n = y - 1; n > 0; --n) {
            int64_t inc = dD;
            if (p < 0) {
                inc = dD + dC;
                dC += 2 * b2;
                x += 1;
            }
            dD += 2 * a2;
            p += float(inc);
            y -= 1;
            four(x, y);
        }
    }
}

void DrawPort::StrokeArc(FloatPoint centre, int32_t radius, int32_t, float start, float sweep) {
    // A radius of 0 or less leaves the octant lists no room: nothing is drawn.
    if (radius <= 0 || int64_t(radius) * 10 > kMaxArcEntries) return;
    const int32_t cx = FastTruncate(centre.x), cy = FastTruncate(centre.y);
    const int64_t r = radius;
    std::vector<int32_t> xs, ys;
    try {
        xs.reserve(size_t(10 * r));
        ys.reserve(size_t(10 * r));
    } catch (const std::bad_alloc&) {
        return;
    }
    constexpr float kPi = 3.14159274f;
    const float twoPi = kPi * 2.0f;
    // A negative sweep covers the same angles as a positive one begun at its other end, so the
    // later code deals with one direction.
    if (sweep < 0) {
        start += sweep;
        sweep = -sweep;
    }
    if (sweep > twoPi) sweep = twoPi;
    // Past a million radians float steps of 2 pi no longer move the angle.
    if (!(std::fabs(start) < 1.0e6f)) return;
    while (start < 0)
        start += twoPi;

    // Bresenham's walk over one octant, from (0, r) towards the diagonal. Radius 5 gives (0, 5),
    // (1, 5), (2, 5), (3, 4), so L is 3, m is 4 and the whole circle has N = 4 * 4 + 4 * 3 = 28
    // points.
    int64_t d = 3 - 2 * r, x = 0, y = r;
    while (x < y) {
        xs.push_back(int32_t(x));
        ys.push_back(int32_t(y));
        x += 1;
        if (d >= 0) {
            y -= 1;
            d -= 4 * y;
        }
        d += 4 * x + 2;
    }
    const int64_t L = int64_t(xs.size()) - 1;
    if (x == y) {
        xs.push_back(int32_t(x));
        ys.push_back(int32_t(y));
    }
    const int64_t m = int64_t(xs.size());
    const int64_t N = 4 * m + 4 * L;
    if (N <= 0) return;
    // The run point of index k: eight segments counter-clockwise from the right of the centre.
    auto point = [&](int64_t k, int32_t& px, int32_t& py) {
        // Even segments read the lists forwards and hold m points. Odd ones read backwards from
        // index L down to 1, leaving out index 0, because that axis point opens the next segment.
        // A point exactly on the diagonal sits past L and so is met by the even segments alone; no
        // point comes twice in a turn.
        const int64_t seg[8] = {m, L, m, L, m, L, m, L};
        int s = 0;
        while (k >= seg[s]) {
            k -= seg[s];
            ++s;
        }
        const size_t i = size_t(k), j = size_t(L - k);
        switch (s) {
        case 0:
            px = ys[i], py = -xs[i];
            break;
        case 1:
            px = xs[j], py = -ys[j];
            break;
        case 2:
            px = -xs[i], py = -ys[i];
            break;
        case 3:
            px = -ys[j], py = -xs[j];
            break;
        case 4:
            px = -ys[i], py = xs[i];
            break;
        case 5:
            px = -xs[j], py = ys[j];
            break;
        case 6:
            px = xs[i], py = ys[i];
            break;
        default:
            px = ys[j], py = xs[j];
            break;
        }
    };
    const float scale = float(N) / twoPi;
    // Angles become indexes into the run of N points. With N = 28 a sweep of 2 radians is 2 * 28 /
    // 6.283 = 8.9, cut to 8 points.
    const int64_t k0 = RunTimeTruncate(start * scale);
    const int64_t k1 = k0 + RunTimeTruncate(sweep * scale);
    const Color colour = strokeColor;
    for (int64_t k = k0; k < k1; ++k) {
        int32_t px, py;
        // The start may lie several turns on, so the index is wrapped. Adding N before the second
        // remainder keeps it non-negative even when k0 came out as INT32_MIN.
        point(((k % N) + N) % N, px, py);
        StrokePixel(cx + px, cy + py, colour);
    }
}

void DrawPort::StrokeRoundRect(const FloatRect& r, float rx, float ry) {
    const float L = r.left, T = r.top, R = r.right - 1, B = r.bottom - 1;
    RefPtr<Gradient> g = StrokeGradient();
    const IntRect ir = TruncateRect(r);
    if (!Prepare(g.get(), ir)) return;
    StrokeLine(FloatPoint{L + rx, T}, FloatPoint{R - rx, T}, false);
    StrokeLine(FloatPoint{R, T + ry}, FloatPoint{R, B - ry}, false);
    StrokeLine(FloatPoint{L + rx, B}, FloatPoint{R - rx, B}, false);
    StrokeLine(FloatPoint{L, T + ry}, FloatPoint{L, B - ry}, false);
    const Color colour = strokeColor;
    // Plots one curve step in the four corners at once: u is the distance outwards to the side and
    // v the distance up or down from the corner's centre.
    auto corners = [&](float u, float v) {
        StrokePixel(FastTruncate(R - rx + u), FastTruncate(T + ry - v), colour);
        StrokePixel(FastTruncate(L + rx - u), FastTruncate(T + ry - v), colour);
        StrokePixel(FastTruncate(R - rx + u), FastTruncate(B - ry + v), colour);
        StrokePixel(FastTruncate(L + rx - u), FastTruncate(B - ry + v), colour);
    };
    const float q = rx, A = q * q;
    // Bounded walks: a NaN or huge radius must not spin.
    const int64_t limit = std::isfinite(q) ? int64_t(std::min(std::fabs(double(q)), 1.0e9)) * 2 + 4 : 0;
    {
        // Walks from the horizontal sides towards the diagonal, u growing by one a step and v
        // falling when p is not negative. With q = 4 it plots (1, 4) and (2, 3), then stops as ddu
        // and ddv are both 96.
        float u = 0, v = q, ddu = 0, ddv = 2 * q * q * q, p = q * q / 4 - q * q * q;
        for (int64_t n = 0; n < limit; ++n) {
            p = p + ddu + A;
            if (p >= 0) {
                ddv -= 2 * A;
                p -= ddv;
                v -= 1;
            }
            ddu += 2 * A;
            u += 1;
            if (ddu >= ddv) break;
            corners(u, v);
        }
    }
    {
        float v = 0, u = q, ddv = 0, ddu = 2 * q * q * q, p = q * q / 4 - q * q * q;
        for (int64_t n = 0; n < limit; ++n) {
            p = p + ddv + A;
            if (p >= 0) {
                ddu -= 2 * A;
                p -= ddu;
                u -= 1;
            }
            ddv += 2 * A;
            v += 1;
            // This walk comes from the vertical sides and breaks on a strict comparison where the
            // first breaks on equality too, so the diagonal step belongs to one walk alone: with q
            // = 4 it plots (4, 1), (3, 2) and then (3, 3).
            if (ddv > ddu) break;
            corners(u, v);
        }
    }
    EndFill(g.get(), ir);
}

} // namespace mizar::graphics
