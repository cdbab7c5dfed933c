#include "graphics/gradient.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace mizar::graphics {

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kPi = 3.14159274f;
// A span table longer than this is not built: no shape is that wide, and the pixels then fall
// back to the table's first colour.
constexpr int64_t kMaxSpanEntries = int64_t(1) << 24;

float ClampPosition(float v) {
    if (!(v >= 0.0f)) return 0.0f; // NaN too
    return v > 1.0f ? 1.0f : v;
}

int32_t TableIndex(double v) {
    const double scaled = v * 1023.0;
    if (!(scaled > 0.0)) return 0;
    if (scaled >= 1023.0) return 1023;
    return int32_t(scaled);
}

Color Lookup(const Gradient& g, float v) {
    return g.colorTable[TableIndex(v)];
}

Color Mix(Color c0, Color c1, uint32_t w) {
    if (w == 0) return c0;
    if (w >= 255) return c1;
    auto m = [w](uint8_t a, uint8_t b) { return uint8_t(((a + 1u) * (255u - w) + (b + 1u) * w) >> 8); };
    return Color{m(c0.blue, c1.blue), m(c0.green, c1.green), m(c0.red, c1.red), m(c0.alpha, c1.alpha)};
}

bool Used(const Gradient& g, int i) {
    return i < kGradientStops && g.stopPosition[i] >= 0.0f;
}

void BuildColorTable(Gradient& g) {
    if (!Used(g, 0)) return;
    const int32_t first = TableIndex(g.stopPosition[0]);
    if (g.stopPosition[0] > 0.0f)
        for (int32_t k = 0; k <= first; ++k)
            g.colorTable[k] = g.stopColor[0];
    for (int i = 0; i < kGradientStops; ++i) {
        if (!Used(g, i)) continue;
        const int32_t a = TableIndex(g.stopPosition[i]);
        if (!Used(g, i + 1)) {
            for (int32_t k = a; k < kGradientTableSize; ++k)
                g.colorTable[k] = g.stopColor[i];
            continue;
        }
        const int32_t b = TableIndex(g.stopPosition[i + 1]);
        if (b <= a) continue;
        const float m = (g.stopPosition[i + 1] - g.stopPosition[i]) * 0.5f;
        for (int32_t k = 0; k <= b - a; ++k) {
            const float t = float(k) / float(b - a);
            const double weight = double(g.rampFunction(m, t)) * 255.0;
            const uint32_t w = weight > 0.0 ? uint32_t(std::min(weight, 255.0)) : 0u;
            g.colorTable[a + k] = Mix(g.stopColor[i], g.stopColor[i + 1], w);
        }
    }
}

// Sizes the span table; false (and no table) when it cannot be had.
bool SizeSpanTable(Gradient& g, int64_t entries) {
    if (entries <= 0 || entries > kMaxSpanEntries) {
        g.spanTable.clear();
        return false;
    }
    try {
        g.spanTable.resize(size_t(entries));
    } catch (const std::bad_alloc&) {
        g.spanTable.clear();
        return false;
    }
    return true;
}

// The span entry at a pixel's offset, clamped to the table; without one the first colour.
Color SpanAt(const Gradient& g, int64_t offset) {
    if (g.spanTable.empty()) return g.colorTable[0];
    const int64_t last = int64_t(g.spanTable.size()) - 1;
    return g.spanTable[size_t(std::clamp<int64_t>(offset, 0, last))];
}

} // namespace

float RampLinear(float m, float t) {
    if (t <= m) return m < kEpsilon ? 0.0f : t * 0.5f / m;
    return 1.0f - m < kEpsilon ? 1.0f : (t - m) * 0.5f / (1.0f - m) + 0.5f;
}

float RampLog(float m, float t) {
    if (m < kEpsilon) m = kEpsilon;
    return std::pow(t, std::log(0.5f) / std::log(m));
}

float RampSine(float m, float t) {
    const float l = RampLinear(m, t);
    return (std::sin(kPi * l - kPi / 2.0f) + 1.0f) * 0.5f;
}

float RampCircleOut(float m, float t) {
    const float l = RampLinear(m, t);
    return std::sqrt(std::max(0.0f, 1.0f - (l - 1.0f) * (l - 1.0f)));
}

float RampCircleIn(float m, float t) {
    const float l = RampLinear(m, t);
    return 1.0f - std::sqrt(std::max(0.0f, 1.0f - l * l));
}

Gradient::Gradient() : positionFunction(ClampPosition), rampFunction(RampLinear) {
    for (Color& c : colorTable)
        c = ColorBlack;
    for (int i = 0; i < kGradientStops; ++i) {
        stopColor[i] = ColorBlack;
        stopPosition[i] = -1.0f;
    }
}

bool Gradient::Prepare(const IntRect& r) {
    return GradientPrepare(*this, r.left, r.top, r.right, r.bottom);
}

void Gradient::Finish(const IntRect& r) {
    GradientEndFill(*this, r.left, r.top, r.right, r.bottom);
}

Color Gradient::ColorAt(int32_t x, int32_t y) const {
    Color c;
    return GradientColorAt(*this, c, x, y);
}

RefPtr<Gradient> GradientCreate() {
    return RefPtr<Gradient>(new (std::nothrow) Gradient);
}

void GradientSetKind(Gradient& g, int32_t kind) {
    g.kind = kind;
    if (kind == GradientKind::Linear || kind == GradientKind::Reflected)
        g.geometry = FloatSegment{0, 0, 1000, 1000};
    else if (kind == GradientKind::Radial)
        g.geometry = FloatSegment{100, 100, 100, 200};
    g.dirty = true;
}

void GradientSetParam(Gradient& g, uint32_t param) {
    g.param = param;
    g.dirty = true;
}

void GradientSetRamp(Gradient& g, int32_t index) {
    static constexpr GradientRampFunction kRamps[] = {RampLinear, RampLog, RampSine, RampCircleOut,
                                                      RampCircleIn};
    if (index >= 0 && index < int32_t(std::size(kRamps))) g.rampFunction = kRamps[index];
    g.dirty = true;
}

void GradientSetBounds(Gradient& g, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    g.boundsRect = IntRect{left, top, right, bottom};
    g.dirty = true;
}

void GradientSetStop(Gradient& g, Color colour, int32_t index, float position) {
    g.dirty = true;
    if (index < 0 || index >= kGradientStops) return;
    g.stopColor[index] = colour;
    g.stopPosition[index] = ClampPosition(position);
}

bool GradientPrepare(Gradient& g, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    IntRect r = (g.boundsRect.left != g.boundsRect.right && g.boundsRect.top != g.boundsRect.bottom)
                    ? g.boundsRect
                    : IntRect{left, top, right, bottom};
    // Ordered, grown by a pixel on every side (saturating at the 32-bit limits), ordered again.
    auto grow = [](int32_t v, int32_t d) {
        return int32_t(std::clamp<int64_t>(int64_t(v) + d, INT32_MIN, INT32_MAX));
    };
    IntRect o{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
              std::max(r.top, r.bottom)};
    r = IntRect{grow(o.left, -1), grow(o.top, -1), grow(o.right, 1), grow(o.bottom, 1)};
    if (!g.dirty && !g.spanTable.empty() && r == g.preparedRect) return true;

    BuildColorTable(g);
    g.preparedRect = r;
    const int64_t width = int64_t(r.right) - r.left, height = int64_t(r.bottom) - r.top;
    g.invWidth = 1.0f / float(width);
    g.invHeight = 1.0f / float(height);
    switch (g.kind) {
    case GradientKind::Horizontal:
    case GradientKind::Vertical: {
        const bool across = g.kind == GradientKind::Horizontal;
        const float step = across ? g.invWidth : g.invHeight;
        if (SizeSpanTable(g, across ? width : height)) {
            float position = 0.0f;
            for (Color& c : g.spanTable) {
                c = Lookup(g, g.positionFunction(position));
                position += step;
            }
        }
        break;
    }
    case GradientKind::Rectangular: {
        const int64_t hw = width / 2, hh = height / 2;
        if (SizeSpanTable(g, hh + hw)) {
            const float s = 1.0f / float(hw);
            for (int64_t i = 0; i < hw; ++i)
                g.spanTable[size_t(i)] = Lookup(g, float(i) * s);
            for (int64_t j = 0; j < hh; ++j)
                g.spanTable[size_t(hw + j)] = Lookup(g, 1.0f - float(j) * s);
        }
        break;
    }
    case GradientKind::DiagonalDownRight:
    case GradientKind::DiagonalDownLeft:
        if (SizeSpanTable(g, width + height))
            for (size_t i = 0; i < g.spanTable.size(); ++i)
                g.spanTable[i] = Lookup(g, float(i) / float(width + height));
        break;
    case GradientKind::Linear:
    case GradientKind::Reflected:
    case GradientKind::Radial: {
        const float dx = g.geometry.x2 - g.geometry.x1, dy = g.geometry.y2 - g.geometry.y1;
        g.axisLength = std::sqrt(dx * dx + dy * dy);
        if (g.axisLength > 0.0f && g.kind != GradientKind::Radial)
            g.axisUnit = FloatPoint{dx / g.axisLength, dy / g.axisLength};
        break;
    }
    default:
        break;
    }
    g.dirty = false;
    return true;
}

Color& GradientColorAt(const Gradient& g, Color& out, int32_t x, int32_t y) {
    const IntRect& r = g.preparedRect;
    const int64_t dx = int64_t(x) - r.left, dy = int64_t(y) - r.top;
    switch (g.kind) {
    case GradientKind::Horizontal:
        out = SpanAt(g, dx);
        break;
    case GradientKind::Vertical:
        out = SpanAt(g, dy);
        break;
    case GradientKind::Rectangular: {
        const int64_t hw = (int64_t(r.right) - r.left) / 2, hh = (int64_t(r.bottom) - r.top) / 2;
        out = SpanAt(g, std::min({dx, 2 * hw - dx, dy, 2 * hh - dy}));
        break;
    }
    case GradientKind::DiagonalDownRight:
        out = SpanAt(g, dx + dy);
        break;
    case GradientKind::DiagonalDownLeft:
        out = SpanAt(g, (int64_t(r.right) - x) + dy);
        break;
    case GradientKind::Linear:
    case GradientKind::Reflected:
    case GradientKind::Radial: {
        float t = 0.0f;
        if (g.axisLength != 0.0f) {
            const float px = float(x) - g.geometry.x1, py = float(y) - g.geometry.y1;
            if (g.kind == GradientKind::Radial)
                t = std::sqrt(px * px + py * py) / g.axisLength;
            else
                t = (px * g.axisUnit.x + py * g.axisUnit.y) / g.axisLength;
            if (g.kind == GradientKind::Reflected) t = std::fabs(t);
        }
        out = Lookup(g, g.positionFunction(t));
        break;
    }
    default:
        out = ColorBlack;
        break;
    }
    return out;
}

void GradientEndFill(Gradient&, int32_t, int32_t, int32_t, int32_t) {}

} // namespace mizar::graphics
