#pragma once
// The drawn (not glyph) parts of notation: thick lines and boxes in score thickness units at the
// current zoom and score size, one-pixel lines when thinner than two units, arrows, ovals, the
// bracket and brace, and curves (slurs, tapered lines) as filled outlines in 12-bit fixed point.
// Everything draws through the current drawing device. GUI thread only.
#include <cstdint>
#include <vector>

#include "app/platform/gdi_device.h"

namespace mizar::score {

constexpr int kFixedShift = 12;          // curve arithmetic: a pixel is 4096
constexpr int kCurvePointCapacity = 128; // the point list of one curve
constexpr int kCurveResolution = 256, kScreenDraftResolution = 32;

struct CurvePoints {
    std::vector<app::GdiPoint> points; // pixels
    int32_t fx = 0, fy = 0;            // the current point, fixed point
    int remaining = kCurvePointCapacity;
};
CurvePoints& Curve();

// The thickness unit (30000 / score size percentage) and its pixels at the current zoom.
int32_t ThicknessUnit();
int32_t ThicknessPixels(int32_t thickness);
// True while glyphs draw inverting (drag feedback): fills become inversions and outlines.
bool ScoreInvertingMode();

void DrawThickLine(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t thickness);
void DrawThickVLine(int32_t x, int32_t y, int32_t length, int32_t thickness);
void DrawThickHLine(int32_t x, int32_t y, int32_t length, int32_t thickness);
void DrawDashedThickVLine(int32_t x, int32_t y, int32_t length, int32_t thickness);
void DrawThickFrame(int32_t x, int32_t y, int32_t width, int32_t height, int32_t thickness);
void DrawOval(int32_t x, int32_t y, int32_t width, int32_t height, bool enlarge);
void FillScoreBox(int32_t x, int32_t y, int32_t width, int32_t height);
void DrawScorePolyline(int count, const app::GdiPoint* points, int32_t thickness);
void FillParallelogram(int32_t x, int32_t y, int32_t width, int32_t height, int32_t dx, int32_t dy);
void DrawArrow(int32_t x, int32_t y, int32_t dx, int32_t dy, bool filled, int32_t thickness);
void DrawBracketShape(int32_t x, int32_t y, int32_t bar_width, int32_t hook_width, int32_t height);
void DrawBraceShape(int32_t x, int32_t y, int32_t width, int32_t height);

// Path programs: words of a start (kPathMove x y, or kPathMoveMid x1 y1 x2 y2) and segments
// (kPathLine x y; kPathCurve cx cy x y; kPathCurveMid cx cy x1 y1 x2 y2), ended by kPathEnd.
// Coordinates are pixels relative to (origin_x, origin_y). The points go to the point list.
namespace path {
constexpr int16_t kPathEnd = 0, kPathLine = 1, kPathCurve = 2, kPathMove = 3, kPathMoveMid = 4,
                  kPathCurveMid = 5;
}
void RunPathProgram(const int16_t* program, int32_t origin_x, int32_t origin_y, int resolution);
// The curve resolution: 32 on screen with the draft preference, else 256.
int CurveResolution();

void CurvePointsBegin(int32_t fx, int32_t fy); // a fixed-point start
void CurvePointsStart(int32_t x, int32_t y);   // a pixel start
void CurvePointsLineTo(int32_t x, int32_t y);
void CurvePointsCurveTo(int32_t cx, int32_t cy, int32_t x, int32_t y, int resolution = kCurveResolution);
void SubdivideCurve(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int depth);

// A slur through start, two control points and end.
void DrawSlurCurve(const app::GdiPoint points[4]);
void TaperPolyline(int count, const app::GdiPoint* points, int32_t thickness);

// The score preference bit that asks for draft curves on screen.
void SetScoreDraftCurves(bool on);

// Bar lines by the bar-line event's type (0 single, 1 double, 2 end repeat, 4 start repeat, 6 both
// ways, 8 final, 16 dashed, 32 short): drawn from x between the staff's top and bottom lines, or
// only measured. Thin lines take the "Barlines" thickness; thick ones and the gaps follow the
// "Endlines" thickness. Answers the width in pixels.
namespace barline {
constexpr int kSingle = 0, kDouble = 1, kEndRepeat = 2, kStartRepeat = 4, kBothRepeat = 6, kFinal = 8,
              kDashed = 16, kShort = 32;
enum Place { kInside, kLineStart, kLineEnd };
} // namespace barline
int32_t DrawBarLine(int32_t x, int32_t staff_top, int32_t staff_bottom, int type, barline::Place place,
                    bool printing, bool measure_only);

} // namespace mizar::score
