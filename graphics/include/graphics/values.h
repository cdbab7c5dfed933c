#pragma once
// The engine's value types: colours, points, rectangles, segments, and the one conversion of
// float geometry to integer pixel coordinates. Geometry is in 32-bit floats, y growing downward.
#include <cstdint>
#include <cstring>

namespace mizar::graphics {

// Four bytes in memory order blue, green, red, alpha; alpha 255 is opaque.
struct Color {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t alpha = 0;
    friend bool operator==(const Color&, const Color&) = default;
};
static_assert(sizeof(Color) == 4);

constexpr Color ColorRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return Color{b, g, r, a};
}
constexpr Color ColorRgb(uint8_t r, uint8_t g, uint8_t b) {
    return Color{b, g, r, 255};
}
constexpr Color ColorBlack = ColorRgb(0, 0, 0);
constexpr Color ColorWhite = ColorRgb(255, 255, 255);

struct FloatPoint {
    float x = 0;
    float y = 0;
};
struct IntPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// Empty when left == right or top == bottom (exact; an inverted rectangle is not empty).
struct FloatRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    bool empty() const { return left == right || top == bottom; }
};

// Right and bottom are exclusive.
struct IntRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    friend bool operator==(const IntRect&, const IntRect&) = default;
};

// From (x1, y1) to (x2, y2); the same four floats serve as a rectangle by its corners.
struct FloatSegment {
    float x1 = 0;
    float y1 = 0;
    float x2 = 0;
    float y2 = 0;
};

// Truncates toward zero from the float's bits; magnitudes of 2^31 or more give
// 1073741823 / -1073741824. Every float-to-pixel conversion of the engine uses it.
inline int32_t FastTruncate(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const int exponent = int((bits >> 23) & 0xFF);
    const uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent < 127) return 0;
    if (exponent > 157) return negative ? -1073741824 : 1073741823;
    const int32_t magnitude = int32_t(((mantissa + (1u << 23)) << 8) >> (158 - exponent));
    return negative ? -magnitude : magnitude;
}

FloatPoint PointSubtract(FloatPoint a, FloatPoint b);
float PointDistance(float x1, float y1, float x2, float y2);
float VectorLength(FloatPoint v);
bool PointEqual(FloatPoint a, FloatPoint b);
// The point at distance d from a towards b (a and b distinct).
FloatPoint PointAtDistance(FloatPoint a, FloatPoint b, float d);
void CornerControlPoints(FloatPoint p0, FloatPoint p1, FloatPoint p2, float t, FloatPoint& c1,
                         FloatPoint& c2);
FloatSegment FloatRectFromPoints(FloatPoint p1, FloatPoint p2);
FloatSegment FloatSegmentSet(float x1, float y1, float x2, float y2);
float SegmentLength(const FloatSegment& s);
FloatPoint PointLerp(const FloatSegment& s, float t);
// distance(p1, q) / length(s); 0 for a zero-length segment.
float SegmentPointRatio(const FloatSegment& s, FloatPoint q);
// Positive when q lies below a left-to-right segment on a y-down screen.
float SegmentSide(const FloatSegment& s, FloatPoint q);
FloatSegment SegmentStartCross(const FloatSegment& s, float d);
FloatSegment SegmentEndCross(const FloatSegment& s, float d);
// The foot of the perpendicular from q; (0, 0) for a zero-length segment.
FloatPoint PointProjectOnLine(const FloatSegment& s, FloatPoint q);
// Parallel lines give a non-finite point; test SegmentSide first.
FloatPoint LineIntersection(const FloatSegment& s, const FloatSegment& u);

enum LineRelation : int {
    kLinesSame = 0,
    kLinesParallel = 1,
    kLinesCross = 2,
    kSegmentsCross = 3,
    kOnlyLinesCross = 4,
};
// kLinesCross with t the parameter along s, kLinesParallel, or kLinesSame (t unchanged).
int LineIntersectParam(const FloatSegment& s, const FloatSegment& u, float& t);
// kSegmentsCross (t along s), kOnlyLinesCross, else the code of LineIntersectParam.
int SegmentIntersect(const FloatSegment& s, const FloatSegment& u, float& t);

} // namespace mizar::graphics
