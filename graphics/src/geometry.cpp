#include "graphics/geometry.h"

#include <algorithm>
#include <cmath>

namespace mizar::graphics {

namespace {
constexpr double kDegreesPerRadian = 57.29578;
constexpr double kTiny = 1.1920929e-7;
} // namespace

float SqrtF(float v) {
    return std::sqrt(v);
}

float RoundToDecimals(float x, int32_t n) {
    const double p = std::pow(10.0, n);
    const double v = double(x) * p;
    return float(std::fmod(v, 1.0) >= 0.5 ? std::ceil(v) / p : std::floor(v) / p);
}

float AngleOfSegment(float x1, float y1, float x2, float y2) {
    if (y1 == y2) return x1 < x2 ? 0.0f : 180.0f;
    if (x1 == x2) return y2 <= y1 ? 90.0f : 270.0f;
    const double a = std::atan((double(y2) - y1) / (double(x2) - x1)) * kDegreesPerRadian;
    if (y2 <= y1) return float(a <= 0 ? -a : 180.0 - a);
    return float(a <= 0 ? 180.0 - a : 360.0 - a);
}

float AngleWrap360(float x) {
    // Whole turns in one step: the repeated subtraction, without looping on huge angles.
    if (360.0f - x < 0.0f && std::isfinite(x)) x -= 360.0f * std::floor(x / 360.0f);
    while (360.0f - x < 0.0f && std::isfinite(x))
        x -= 360.0f;
    return 360.0f - x;
}

namespace {
float IntoTurn(float a) {
    if (!std::isfinite(a)) return 0.0f;
    if (a > 360.0f || a < 0.0f) a = float(std::fmod(double(a), 360.0));
    if (a < 0.0f) a += 360.0f;
    return a;
}
} // namespace

float ArcSweepDeg(float a, float b, int32_t direction, bool full) {
    a = IntoTurn(RoundToDecimals(a, 2));
    b = IntoTurn(RoundToDecimals(b, 2));
    if (!full && std::fabs(a - b) <= kTiny) return 0.0f;
    if (direction == 0) {
        if (b < a) return a - b;
        if (b > a) return a + 360.0f - b;
        return (a <= 90.0f || a > 270.0f) ? 0.0f : 360.0f;
    }
    if (a < b) return b - a;
    if (a > b) return b + 360.0f - a;
    return 0.0f;
}

float ArcSweep(float first, float second, bool direction) {
    return ArcSweepDeg(first, second, direction ? 1 : 0, true);
}

bool ClipSegmentToRect(const FloatRect& rect, FloatPoint& p1, FloatPoint& p2) {
    if (rect.left == rect.right || rect.top == rect.bottom) return false;
    const double xmin = rect.left, ymin = rect.top, xmax = double(rect.right) - 1,
                 ymax = double(rect.bottom) - 1;
    double x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
    auto code = [&](double x, double y) {
        int c = 0;
        if (x < xmin) c |= 1;
        if (x > xmax) c |= 2;
        if (y < ymin) c |= 4;
        if (y > ymax) c |= 8;
        return c;
    };
    int c1 = code(x1, y1), c2 = code(x2, y2);
    // Each pass puts one end on an edge; a few passes always settle it.
    for (int pass = 0; pass < 8; ++pass) {
        if ((c1 | c2) == 0) {
            p1 = FloatPoint{float(x1), float(y1)};
            p2 = FloatPoint{float(x2), float(y2)};
            return true;
        }
        if (c1 & c2) return false;
        const int c = c1 ? c1 : c2;
        double x, y;
        if (c & (4 | 8)) {
            y = (c & 4) ? ymin : ymax;
            x = x1 + (x2 - x1) * (y - y1) / (y2 - y1);
        } else {
            x = (c & 1) ? xmin : xmax;
            y = y1 + (x - x1) * (y2 - y1) / (x2 - x1);
        }
        if (c == c1) {
            x1 = x, y1 = y;
            c1 = code(x1, y1);
        } else {
            x2 = x, y2 = y;
            c2 = code(x2, y2);
        }
    }
    return false;
}

bool ClipPolygonToRect(const FloatRect& rect, const std::vector<FloatPoint>& in,
                       std::vector<FloatPoint>& out) {
    if (in.size() < 3) return false;
    const double xl = rect.left, yt = rect.top, xr = double(rect.right) - 1, yb = double(rect.bottom) - 1;
    auto emit = [&](double x, double y) { out.push_back(FloatPoint{float(x), float(y)}); };
    for (size_t i = 0; i + 1 < in.size(); ++i) {
        const double x1 = in[i].x, y1 = in[i].y, x2 = in[i + 1].x, y2 = in[i + 1].y;
        double dx = x2 - x1, dy = y2 - y1;
        // An edge without extent on an axis gets a tiny one, pointing into the window's far side.
        if (dx == 0) dx = x1 <= xl ? kTiny : -kTiny;
        if (dy == 0) dy = y1 <= yt ? kTiny : -kTiny;
        const double xin = dx > 0 ? xl : xr, xout = dx > 0 ? xr : xl;
        const double yin = dy > 0 ? yt : yb, yout = dy > 0 ? yb : yt;
        const double toutX = (xout - x1) / dx, toutY = (yout - y1) / dy;
        const double tout1 = std::min(toutX, toutY), tout2 = std::max(toutX, toutY);
        if (tout2 <= 0) continue;
        const double tinX = (xin - x1) / dx, tinY = (yin - y1) / dy;
        const double tin2 = std::max(tinX, tinY);
        if (tout1 < tin2) {
            // No visible part: the edge passes a corner region, whose corner turns the outline.
            if (0 < tout1 && tout1 <= 1) {
                if (tinX < tinY)
                    emit(xout, yin);
                else
                    emit(xin, yout);
            }
        } else if (0 < tout1 && tin2 <= 1) {
            if (0 < tin2) {
                if (tinX > tinY)
                    emit(xin, y1 + tinX * dy);
                else
                    emit(x1 + tinY * dx, yin);
            }
            if (1 > tout1) {
                if (toutX < toutY)
                    emit(xout, y1 + toutX * dy);
                else
                    emit(x1 + toutY * dx, yout);
            } else {
                emit(x2, y2);
            }
        }
        if (0 < tout2 && tout2 <= 1) emit(xout, yout);
    }
    return out.size() > 2;
}

} // namespace mizar::graphics
