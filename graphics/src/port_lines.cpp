// The port's lines: Bresenham with the stroke gradient, the antialiased line with its falloff
// across the line in 12.20 fixed point, and Wu's line with its 32-level alpha table.
#include "graphics/draw_port.h"
#include "graphics/geometry.h"
#include "graphics/gradient.h"
#include "state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mizar::graphics {

namespace {

// One pixel in fixed point: the low 20 bits hold the fraction.
constexpr int64_t kOne = int64_t(1) << 20;
constexpr int64_t kHalf = kOne / 2;
constexpr int64_t kFractionMask = kOne - 1;
// Farthest distance drawn, in 1/32 pixel, which is just under one and a half pixels.
constexpr int32_t kFalloffReach = 47;

// Scales by 2^20 and truncates towards zero, so 1.5 becomes 1572864. The negated test also catches
// NaN, which fails every comparison; such values give 0 instead of an undefined conversion.
int64_t ToFixed(float v) {
    const double f = double(v) * 1048576.0;
    if (!(f > -4.0e18 && f < 4.0e18)) return 0;
    return int64_t(f);
}

int64_t Part(int64_t v) {
    return v & kFractionMask;
}
// Rounds down for negative values too: -0.25 has the whole part -1 and the fraction 0.75.
int64_t Whole(int64_t v) {
    return v & ~kFractionMask;
}

int32_t ToPixel(int64_t v) {
    return int32_t(std::clamp<int64_t>(v >> 20, INT32_MIN, INT32_MAX));
}

// The pixels across the line at one step of the walk: the nearest and its two neighbours,
// weighted by their centres' distance from the line in 1/32 pixel.
void AaCross(DrawPort& port, int64_t major, int64_t minor, Color colour, int32_t coverage, int32_t weight,
             bool xMajor) {
    const PortLineTables& t = GfxPortTables();
    // AaLineCore has already added half a pixel to minor, so its whole part is the nearest pixel
    // and f is the line's offset from that pixel's centre, -16 to 15.
    const int64_t f = ((minor >> 15) & 31) - 16;
    int64_t d = f + 32;
    int64_t at = minor - kOne;
    // Coverage and weight reach 256 each, so m is at most 65536. With the largest falloff, 255,
    // the alpha below is 255 and still fits a byte.
    const int64_t m = (int64_t(coverage) * weight) & 0x1FF00;
    for (int pass = 0; pass < 4; ++pass) {
        // Mirrors negative distances onto the same entries: 0 and -1 both give 0.
        const int64_t k = d >= 0 ? d : -d - 1;
        // The three pixels give k up to 47. In the fourth pass k is 48 to 79, and this test stops
        // it before it reads past the 64 falloff entries.
        if (k > kFalloffReach) continue;
        colour.alpha = uint8_t(((m * t.lineFalloff[k]) >> 16) & 0xFF);
        if (xMajor)
            port.PlotStrokePixel(ToPixel(major), ToPixel(at), &colour);
        else
            port.PlotStrokePixel(ToPixel(at), ToPixel(major), &colour);
        d -= 32;
        at += kOne;
    }
}

// Coverage along the line, out of 256, fading over two pixels at each end. The index joins the
// steps left (n) and the steps done (i), each capped at 2. Walking from 2.25 to 5.5, s is 32 and e
// is 64, and pixels 2 to 6 get 92, 220, 256, 196 and 68. Lines of two or three steps combine both
// ends: 2.25 to 2.75 gives 68 twice.
int32_t Coverage(int index, bool negative, int64_t s, int64_t e) {
    switch (index) {
    case 0:
        return 0;
    case 1:
    case 3:
        return int32_t(((negative ? s - e : e - s) & 0x78) | 4);
    case 2:
        return int32_t((negative ? s : 0x78 - s) | 4);
    case 4:
        return int32_t(((negative ? s - e : e - s) + 0x80) | 4);
    case 5:
        return int32_t((negative ? s + 0x80 : 0xF8 - s) | 4);
    case 6:
        return int32_t((negative ? 0x78 - e : e) | 4);
    case 7:
        return int32_t((negative ? 0xF8 - e : e + 0x80) | 4);
    default:
        return 256;
    }
}

} // namespace

// Must run before a line reads the tables, since GfxPortTables hands them out without building
// them. Later calls return at once.
void GfxPortTablesBuild() {
    PortLineTables& t = GfxState().lineTables;
    if (t.built) return;
    for (int i = 0; i < 32; ++i) {
        const double u = (i + 0.5) * 0.03125;
        // Grows with the slope from 181 to 253, making up for the wider spacing of pixels along a
        // diagonal.
        t.lineThickness[i] = int32_t(256.0 * 0.707106781 * std::sqrt(u * u + 1.0));
    }
    for (int i = 0; i < 64; ++i) {
        const double u = (i + 0.5) * 0.03125 * 1.3333333333333333;
        t.lineFalloff[i] = int32_t(256.0 / std::exp(u * u));
    }
    for (int i = 0; i < 32; ++i)
        t.wuAlpha[i] = uint8_t(255 - 7 * i);
    t.built = true;
}

const PortLineTables& GfxPortTables() {
    return GfxState().lineTables;
}

// Multiplies magnitudes in two parts so the full product is never formed, then restores the sign.
// The first factor loses its low 10 bits, so the order of the arguments can matter. For 0.5 times
// 0.5, A is 512 and H is 8, giving 262144, or 0.25.
int64_t FixedMul20(int64_t a, int64_t b) {
    const int64_t ua = a < 0 ? -a : a, ub = b < 0 ? -b : b;
    const int64_t A = ua >> 10, H = ub >> 16, L = ub & 0xFFFF;
    const int64_t r = (H * A) * 64 + ((L * A) >> 10);
    return (a < 0) != (b < 0) ? -r : r;
}

// Walks one pixel at a time along the major axis from majorStart towards majorEnd, backwards when
// negative is set. The span is taken one pixel longer than the distance between the ends, which
// gives the fades their room.
void AaLineCore(DrawPort& port, const AaLineRecord& rec) {
    const PortLineTables& t = GfxPortTables();
    const int64_t step = rec.negative ? -kOne : kOne;
    const int64_t stepMajor = step, stepMinor = rec.slope;
    int64_t first, from, to, frac, last;
    if (rec.negative) {
        first = rec.majorStart + kOne;
        from = rec.majorEnd;
        to = first;
        frac = Part(rec.majorStart) - kOne;
        last = rec.majorEnd;
    } else {
        first = rec.majorStart;
        from = rec.majorStart;
        to = rec.majorEnd + kOne;
        frac = -Part(rec.majorStart);
        last = rec.majorEnd + kOne;
    }
    const int64_t D = Whole(to) - Whole(from);
    // Moves the minor position from the true start back to the whole major coordinate of the first
    // pixel, so later steps sample at whole coordinates.
    int64_t minor = FixedMul20(rec.slope, frac) + rec.minorStart + kHalf;
    int64_t major = first;
    int32_t k = int32_t((rec.slope >> 15) & 63);
    // Folds a negative slope onto the table: -0.5 gives 48, then 15. Bit 32 is left only for a
    // slope of 1, which takes the full weight.
    if (rec.slope < 0) k ^= 63;
    const int32_t weight = (k & 32) ? 256 : t.lineThickness[k];
    const int64_t s = (first >> 13) & 0x78, e = (last >> 13) & 0x78;
    if (D < 0) return;
    int64_t n = D >> 20;
    const int64_t steps = (D + kOne) >> 20;
    for (int64_t i = 0; i < steps; ++i, --n) {
        const int index = int(std::min<int64_t>(n, 2) + 3 * std::min<int64_t>(i, 2));
        AaCross(port, major, minor, rec.colour, Coverage(index, rec.negative != 0, s, e), weight,
                rec.xMajor != 0);
        major += stepMajor;
        minor += stepMinor;
    }
}

// The clip box is compared after adding the origin, and the result is shifted back. On false the
// points are left shifted, so callers must not use them.
bool DrawPort::ClipLine(FloatPoint& p1, FloatPoint& p2) const {
    p1 = FloatPoint{p1.x + origin.x, p1.y + origin.y};
    p2 = FloatPoint{p2.x + origin.x, p2.y + origin.y};
    if (!ClipSegmentToRect(clipBox, p1, p2)) return false;
    p1 = FloatPoint{p1.x - origin.x, p1.y - origin.y};
    p2 = FloatPoint{p2.x - origin.x, p2.y - origin.y};
    return true;
}

void DrawPort::StrokePixel(int32_t x, int32_t y, Color colour) {
    if (strokeGradient) GradientColorAt(*strokeGradient, colour, x, y);
    PlotStrokePixel(x, y, &colour);
}

void DrawPort::StrokeLineXY(float x1, float y1, float x2, float y2, bool antialias) {
    StrokeLine(FloatPoint{x1, y1}, FloatPoint{x2, y2}, antialias);
}

void DrawPort::StrokeLine(FloatPoint p1, FloatPoint p2, bool antialias) {
    if (!ClipLine(p1, p2)) return;
    const Color colour = strokeColor;
    if (antialias) {
        const float a = p1.x - p2.x, b = p1.y - p2.y;
        // A line without length has no direction, and the division below would be by zero.
        if (a == 0.0f && b == 0.0f) return;
        AaLineRecord rec;
        // The larger difference becomes the major axis, keeping the slope within one pixel per
        // step. The walk runs from p2 to p1, so the slope is the minor change in that direction.
        if (std::fabs(a) > std::fabs(b)) {
            rec.xMajor = 1;
            rec.negative = a < 0;
            rec.minorStart = ToFixed(p2.y);
            rec.majorStart = ToFixed(p2.x);
            rec.majorEnd = ToFixed(p1.x);
            rec.slope = ToFixed((1.0f / std::fabs(a)) * b);
        } else {
            rec.xMajor = 0;
            rec.negative = b < 0;
            rec.minorStart = ToFixed(p2.x);
            rec.majorStart = ToFixed(p2.y);
            rec.majorEnd = ToFixed(p1.y);
            rec.slope = ToFixed((1.0f / std::fabs(b)) * a);
        }
        rec.colour = colour;
        AaLineCore(*this, rec);
        return;
    }
    const int32_t x1 = FastTruncate(p1.x), y1 = FastTruncate(p1.y);
    const int32_t x2 = FastTruncate(p2.x), y2 = FastTruncate(p2.y);
    const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    const int64_t ax = 2 * std::llabs(dx), ay = 2 * std::llabs(dy);
    const int32_t sx = dx >= 0 ? 1 : -1, sy = dy >= 0 ? 1 : -1;
    int32_t x = x1, y = y1;
    if (dy == 0 && !strokeGradient && (dx >= 0 || PlotsInAnyOrder())) {
        // A row: the span plots the pixels one by one would, in their order or, where the port's
        // pixels do not depend on it, each once from the left.
        PlotStrokeSpan(std::min(x1, x2), std::max(x1, x2), y1, &colour);
        return;
    }
    if (ay < ax) {
        // For a line from (0,0) to (4,1), d starts at -2 and the pixels are (0,0), (1,0), (2,1),
        // (3,1), (4,1). Testing for the end before stepping includes the last pixel.
        int64_t d = ay - std::llabs(dx);
        for (;;) {
            StrokePixel(x, y, colour);
            if (x == x2) break;
            if (d >= 0) {
                y += sy;
                d -= ax;
            }
            x += sx;
            d += ay;
        }
    } else {
        int64_t d = ax - std::llabs(dy);
        for (;;) {
            StrokePixel(x, y, colour);
            if (y == y2) break;
            if (d >= 0) {
                x += sx;
                d -= ay;
            }
            y += sy;
            d += ax;
        }
    }
}

void DrawPort::StrokeWuLineXY(float x1, float y1, float x2, float y2) {
    StrokeWuLine(FloatPoint{x1, y1}, FloatPoint{x2, y2});
}

void DrawPort::StrokeWuLine(FloatPoint p1, FloatPoint p2) {
    if (!ClipLine(p1, p2)) return;
    const PortLineTables& t = GfxPortTables();
    int32_t x0 = FastTruncate(p1.x), y0 = FastTruncate(p1.y);
    int32_t x1 = FastTruncate(p2.x), y1 = FastTruncate(p2.y);
    Color colour = strokeColor;
    // Makes y grow, so dy is not negative and only x needs a direction.
    if (y1 < y0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int32_t xdir = x1 - x0 >= 0 ? 1 : -1;
    const int64_t dx = std::llabs(int64_t(x1) - x0), dy = int64_t(y1) - y0;
    auto plot = [&](int32_t x, int32_t y, uint32_t w) {
        // Replaces the stroke colour's own alpha. Index 0 is 255 and index 31 is 38.
        colour.alpha = t.wuAlpha[w & 31];
        PlotStrokePixel(x, y, &colour);
    };
    int32_t x = x0, y = y0;
    if (dy == 0) {
        for (int64_t i = 0; i <= dx; ++i, x += xdir)
            plot(x, y, 0);
        return;
    }
    if (dx == 0) {
        for (int64_t i = 0; i <= dy; ++i, ++y)
            plot(x, y, 0);
        return;
    }
    // Equal differences need their own loop: adj would be 65536, which becomes 0 in 16 bits.
    if (dx == dy) {
        for (int64_t i = 0; i <= dy; ++i, x += xdir, ++y)
            plot(x, y, 0);
        return;
    }
    uint16_t acc = 0;
    uint32_t w = 0;
    if (dy > dx) {
        const uint16_t adj = uint16_t((uint64_t(dx) << 16) / uint64_t(dy));
        for (int64_t i = 0; i < dy; ++i) {
            plot(x, y, w);
            plot(x + xdir, y, w ^ 31);
            const uint16_t next = uint16_t(acc + adj);
            // A sum that is not larger than before has wrapped past 65536, which is one whole
            // pixel sideways. With dx 1 and dy 4, adj is 16384 and the fourth step wraps. After
            // the first step w is 8, so the pair gets alphas 199 and 94.
            if (next <= acc) x += xdir;
            acc = next;
            ++y;
            w = acc >> 11;
        }
    } else {
        const uint16_t adj = uint16_t((uint64_t(dy) << 16) / uint64_t(dx));
        for (int64_t i = 0; i < dx; ++i) {
            plot(x, y, w);
            plot(x, y + 1, w ^ 31);
            const uint16_t next = uint16_t(acc + adj);
            if (next <= acc) ++y;
            acc = next;
            x += xdir;
            w = acc >> 11;
        }
    }
    // Both loops stop one step short, so the end pixel is drawn here at full strength without a
    // neighbour.
    plot(x1, y1, 0);
}

} // namespace mizar::graphics
