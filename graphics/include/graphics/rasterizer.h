#pragma once
// Anti-aliased scan conversion of closed outlines made of straight edges. Each edge is sampled on
// eight sub-rows per pixel row with x in 1/256 pixel; every crossing is one 32-bit word (row,
// column, fraction, direction). The words are summed into cells per row and column (a small
// drawing's all at once, a large one's a row at a time after one counting pass by row), and one
// pass over a row's cells gives single pixels of partial coverage and runs of full pixels.
#include "graphics/global_block.h"
#include "graphics/values.h"

#include <cstdint>

namespace mizar::graphics {

class GraphicObject;
class Gradient;

constexpr int32_t kScanScratchBytes = 0x3fff8;
constexpr int32_t kScanHalfWords = 32767;
// The device range the crossing word can hold.
constexpr int32_t kScanMaxColumns = 4096;
constexpr int32_t kScanMaxRows = 2048;

// The shared scratch block and gamma table; set up once, by the engine start or the first
// rasterizer. Running it again changes nothing.
void ScanConverterSetup();
GlobalBlock& ScanScratchBlock();
const uint8_t* CoverageTable();
// The most crossings any drawing stored since the setup.
int32_t ScanConverterMaxUsed();

// A point in the rasterizer's units: x in 1/256 pixel, y in eighths of a row, floored and held
// to +-2e9 (not-a-number at the low end).
void ScanUnits(FloatPoint p, int32_t& x, int32_t& y);

// An edge in scan units made ready for the walk: its upper and lower ends, its rise, its slope as
// whole steps and a remainder per sub-row and per two, its direction. It does not depend on the
// port, so an edge kept between draws is prepared once.
struct ScanEdge {
    int64_t xt, xb, yt, yb, dx, dy, whole, rest, whole2, rest2;
    int32_t step;
    uint32_t dir;
};
// False when the edge has no crossings (both ends in one sub-row).
bool PrepareScanEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1, ScanEdge& edge);

using SpanCallback = void (*)(void* context, int32_t x, int32_t y, int32_t count, int32_t coverage);

class PolygonRasterizer {
public:
    PolygonRasterizer();
    virtual bool Begin(GraphicObject* object);
    virtual ~PolygonRasterizer();
    virtual void FillWithPaint(GraphicObject* object);
    virtual void FillWithStroke(GraphicObject* object);
    virtual bool Reset();
    virtual void AddEdge(FloatPoint from, FloatPoint to);
    // AddEdge, answering whether the edge has crossings and the edge prepared when it has.
    bool AddEdgePrepared(FloatPoint from, FloatPoint to, ScanEdge& edge);
    // The walk of a prepared edge against this rasterizer's rows, columns and block, for edges
    // kept from an earlier walk; the bounds are the caller's to set.
    void AddPreparedEdge(const ScanEdge& edge);
    virtual void RenderSpans(SpanCallback callback, void* context);
    // The same spans from the words fully sorted by row and column and summed in sorted order: the
    // plain form the cell sums are checked against.
    void RenderSpansSorted(SpanCallback callback, void* context);

    int32_t CrossingCount() const { return int32_t(write - first); }

    uint32_t* write = nullptr;
    uint32_t* first = nullptr;
    uint32_t* second = nullptr;
    int32_t fillRule = 1; // 0 even-odd, anything else nonzero
    // Rows [rowTop, rowBottom) get crossings, the rows the object's port can change (set by Begin):
    // a row's coverage depends on its own crossings only, so the others are skipped unchanged.
    int64_t rowTop = INT64_MIN, rowBottom = INT64_MAX;
    // The first column the port cannot change (set by Begin; past the word range when none).
    // Crossings left of column 0, where every word would hold column 0 without a fraction, and
    // those at or right of this column are counted per row instead of stored: they change no
    // visible pixel's coverage but by the winding they leave.
    int64_t colRight = INT64_MAX;
    float minX, maxX, minY, maxY;
    // The rows and columns the stored words span (kept by AddEdge), true while no other
    // rasterizer has started on the shared block since this one did (`blockTurn`).
    int32_t wordRowLow, wordRowHigh, wordColLow, wordColHigh;
    uint32_t blockTurn = 0;
    GraphicObject* object = nullptr;

private:
    void ResetBounds();
    void Sort();
    void SortedSpans(SpanCallback callback, void* context);
    void Fill(GraphicObject* object, Color colour, const Gradient* gradient, bool stroke, bool gamma);
};

} // namespace mizar::graphics
