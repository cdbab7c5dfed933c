#pragma once
// Angles in degrees (0 right, 90 up on a y-down screen), the sweep between two angles for arcs
// and sectors, rounding to decimals, and clipping of segments and polygons to a rectangle whose
// right and bottom edges are exclusive.
#include "graphics/values.h"

#include <vector>

namespace mizar::graphics {

float SqrtF(float v);
float RoundToDecimals(float value, int32_t decimals);
// 0 <= angle < 360; a point to itself gives 180.
float AngleOfSegment(float x1, float y1, float x2, float y2);
// 360 minus the angle after whole turns are taken off.
float AngleWrap360(float angle);
// Direction 0 runs from `first` down to `second`, 1 up; without `full` equal angles give 0.
float ArcSweepDeg(float first, float second, int32_t direction, bool full);
float ArcSweep(float first, float second, bool direction);
// Cohen-Sutherland against (left, top, right - 1, bottom - 1); the points move onto the border.
bool ClipSegmentToRect(const FloatRect& rect, FloatPoint& p1, FloatPoint& p2);
// Liang-Barsky over the edges between consecutive input points; appends to `output` and
// answers whether it then holds more than two points.
bool ClipPolygonToRect(const FloatRect& rect, const std::vector<FloatPoint>& input,
                       std::vector<FloatPoint>& output);

} // namespace mizar::graphics
