#pragma once
// A counted colour fill: up to eight colour stops sampled into a 1,024-entry table through a ramp
// function, and a kind that maps a pixel's position to a place along that table. A shape's
// rectangle is prepared first; then every pixel asks for its colour.
#include "graphics/refcount.h"
#include "graphics/values.h"

#include <vector>

namespace mizar::graphics {

constexpr uint32_t kGradientKind = 0x47524132; // 'GRA2'
constexpr int32_t kGradientVersion = 1;
constexpr int kGradientTableSize = 1024;
constexpr int kGradientStops = 8;

struct GradientKind {
    enum : int32_t {
        Horizontal = 0,
        Vertical = 1,
        None = 2,
        Rectangular = 3,
        DiagonalDownRight = 4,
        DiagonalDownLeft = 5,
        Linear = 6,
        Reflected = 7,
        Radial = 8,
    };
};

using GradientPositionFunction = float (*)(float position);
using GradientRampFunction = float (*)(float midpoint, float t);

// Weights 0..1 for t in 0..1; the first three pass 0.5 at t = m, the circular ones bend the linear.
float RampLinear(float m, float t);
float RampLog(float m, float t);
float RampSine(float m, float t);
float RampCircleOut(float m, float t);
float RampCircleIn(float m, float t);

class Gradient : public RefCounted {
public:
    virtual uint32_t Kind() const { return kGradientKind; }
    virtual int32_t Version() const { return kGradientVersion; }
    // The port's and the object model's entries: GradientPrepare, GradientEndFill, GradientColorAt.
    virtual bool Prepare(const IntRect& rect);
    virtual void Finish(const IntRect& rect);
    virtual Color ColorAt(int32_t x, int32_t y) const;

    int32_t kind = GradientKind::Vertical;
    uint32_t param = 0;
    FloatSegment geometry;
    FloatPoint axisUnit;
    float axisLength = 0;
    float invWidth = 0;
    float invHeight = 0;
    IntRect preparedRect;
    IntRect boundsRect;
    std::vector<Color> spanTable; // empty: none (never built, or it could not be had)
    GradientPositionFunction positionFunction;
    GradientRampFunction rampFunction;
    bool dirty = true;
    Color colorTable[kGradientTableSize];
    Color stopColor[kGradientStops];
    float stopPosition[kGradientStops];

    Gradient();
};

RefPtr<Gradient> GradientCreate();
void GradientSetKind(Gradient& g, int32_t kind);
void GradientSetParam(Gradient& g, uint32_t param);
void GradientSetRamp(Gradient& g, int32_t index);
void GradientSetBounds(Gradient& g, int32_t left, int32_t top, int32_t right, int32_t bottom);
void GradientSetStop(Gradient& g, Color colour, int32_t index, float position);
bool GradientPrepare(Gradient& g, int32_t left, int32_t top, int32_t right, int32_t bottom);
Color& GradientColorAt(const Gradient& g, Color& out, int32_t x, int32_t y);
void GradientEndFill(Gradient& g, int32_t left, int32_t top, int32_t right, int32_t bottom);

} // namespace mizar::graphics
