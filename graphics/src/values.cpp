/*
 * Computes distances, interpolation, offsets, projections and intersections for points and
 * segments in single precision. Each function works only on its arguments and keeps no state.
 * Several divide by a length or a determinant: some test for zero and return a fixed value or a
 * code, while the others need distinct points or leave the caller to test the result for
 * finiteness.
 */
#include "graphics/values.h"

#include <cmath>
#include <cstring>

namespace mizar::graphics {

FloatPoint PointSubtract(FloatPoint a, FloatPoint b) {
    return {a.x - b.x, a.y - b.y};
}

float PointDistance(float x1, float y1, float x2, float y2) {
    const float dx = x1 - x2, dy = y1 - y2;
    return std::sqrt(dx * dx + dy * dy);
}

float VectorLength(FloatPoint v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

bool PointEqual(FloatPoint a, FloatPoint b) {
    return a.x == b.x && a.y == b.y;
}

// The factor t reduces to d / length: from (0, 0) towards (10, 0) with d = 3 it is 1 - 7 / 10 =
// 0.3, giving (3, 0). The points must differ, because length is a divisor.
FloatPoint PointAtDistance(FloatPoint a, FloatPoint b, float d) {
    const float length = PointDistance(a.x, a.y, b.x, b.y);
    const float t = 1.0f - (length - d) / length;
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

void CornerControlPoints(FloatPoint p0, FloatPoint p1, FloatPoint p2, float t, FloatPoint& c1,
                         FloatPoint& c2) {
    c1 = {p0.x + (p1.x - p0.x) * t, p0.y + (p1.y - p0.y) * t};
    c2 = {p1.x + (p2.x - p1.x) * (1.0f - t), p1.y + (p2.y - p1.y) * (1.0f - t)};
}

FloatSegment FloatRectFromPoints(FloatPoint p1, FloatPoint p2) {
    return {p1.x, p1.y, p2.x, p2.y};
}

FloatSegment FloatSegmentSet(float x1, float y1, float x2, float y2) {
    return {x1, y1, x2, y2};
}

float SegmentLength(const FloatSegment& s) {
    return PointDistance(s.x2, s.y2, s.x1, s.y1);
}

FloatPoint PointLerp(const FloatSegment& s, float t) {
    return {s.x1 + (s.x2 - s.x1) * t, s.y1 + (s.y2 - s.y1) * t};
}

float SegmentPointRatio(const FloatSegment& s, FloatPoint q) {
    const float length = SegmentLength(s);
    if (length == 0.0f) return 0.0f;
    return PointDistance(s.x1, s.y1, q.x, q.y) / length;
}

// Cross product of the segment's direction and the vector from its start to q; the sign tells the
// side. For (0, 0)-(10, 0), q = (0, 5) gives 50 and q = (0, -5) gives -50.
float SegmentSide(const FloatSegment& s, FloatPoint q) {
    return (s.x2 - s.x1) * (q.y - s.y1) - (s.y2 - s.y1) * (q.x - s.x1);
}

namespace {
// The unit normal (-(y2 - y1), x2 - x1) / length.
FloatPoint SegmentNormal(const FloatSegment& s) {
    const float length = SegmentLength(s);
    return {-(s.y2 - s.y1) / length, (s.x2 - s.x1) / length};
}
} // namespace

// The first end lies on the side where SegmentSide is positive: (0, 0)-(10, 0) with d = 2 gives
// (0, 2) to (0, -2).
FloatSegment SegmentStartCross(const FloatSegment& s, float d) {
    const FloatPoint n = SegmentNormal(s);
    return {s.x1 + d * n.x, s.y1 + d * n.y, s.x1 - d * n.x, s.y1 - d * n.y};
}

FloatSegment SegmentEndCross(const FloatSegment& s, float d) {
    const FloatPoint n = SegmentNormal(s);
    return {s.x2 + d * n.x, s.y2 + d * n.y, s.x2 - d * n.x, s.y2 - d * n.y};
}

FloatPoint PointProjectOnLine(const FloatSegment& s, FloatPoint q) {
    const float dy = s.y2 - s.y1, dx = s.x2 - s.x1;
    const float l2 = dx * dx + dy * dy;
    if (l2 == 0.0f) return {0.0f, 0.0f};
    const float k = q.x * dx + q.y * dy;
    const float c = s.x2 * s.y1 - s.x1 * s.y2;
    const float inv = 1.0f / l2;
    return {(dx * k - dy * c) * inv, (dy * k + dx * c) * inv};
}

// Parallel lines make det zero, so the result is infinite or NaN and callers must check it.
FloatPoint LineIntersection(const FloatSegment& s, const FloatSegment& u) {
    const float dxs = s.x2 - s.x1, dys = s.y2 - s.y1;
    const float dxu = u.x2 - u.x1, dyu = u.y2 - u.y1;
    const float cs = dys * s.x1 - dxs * s.y1;
    const float cu = dyu * u.x1 - dxu * u.y1;
    const float det = dyu * dxs - dxu * dys;
    const float inv = 1.0f / det;
    return {-(cs * dxu - cu * dxs) * inv, -(cs * dyu - cu * dys) * inv};
}

// Here t is the position along s, with 0 at its start and 1 at its end; it is written only when
// the lines cross.
int LineIntersectParam(const FloatSegment& s, const FloatSegment& u, float& t) {
    const float dsx = s.x2 - s.x1, dsy = s.y2 - s.y1;
    const float dux = u.x2 - u.x1, duy = u.y2 - u.y1;
    const float d = dsx * duy - dsy * dux;
    if (d != 0.0f) {
        const float n = (s.x1 - u.x1) * duy - (s.y1 - u.y1) * dux;
        t = (-1.0f / d) * n;
        return kLinesCross;
    }
    const float wx = s.x1 - u.x1, wy = s.y1 - u.y1;
    if (wy * dux - duy * wx != 0.0f) return kLinesParallel;
    return kLinesSame;
}

int SegmentIntersect(const FloatSegment& s, const FloatSegment& u, float& t) {
    float v = 0.0f;
    // The roles are swapped first, so v is the position along u; t stays untouched if that already
    // rules out a crossing.
    const int r = LineIntersectParam(u, s, v);
    if (r == kLinesSame || r == kLinesParallel) return r;
    if (v < 0.0f || v > 1.0f) return kOnlyLinesCross;
    LineIntersectParam(s, u, t);
    // The negated test also rejects a NaN.
    if (!(t >= 0.0f)) return kOnlyLinesCross;
    return t <= 1.0f ? kSegmentsCross : kOnlyLinesCross;
}

} // namespace mizar::graphics
