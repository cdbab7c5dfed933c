#pragma once
// Vector outlines: a path object whose geometry is a buffer of drawing records (move, line,
// quadratic and cubic curve, elliptical arc, close), the sinks its walk feeds, the flatteners
// that break curves into straight segments, and the stroker that builds the outline of a wide
// line along a path.
#include "graphics/graphic_object.h"
#include "graphics/rasterizer.h"

#include <cstdint>
#include <vector>

namespace mizar::graphics {

enum PathCode : int32_t {
    kPathMove = 1,
    kPathLine = 2,
    kPathQuad = 3,
    kPathCubic = 4,
    kPathArc = 5,
    kPathClose = 15,
};

class PathSink {
public:
    virtual ~PathSink() = default;
    virtual void Begin() = 0;
    virtual void MoveTo(const FloatPoint& p) = 0;
    virtual void LineTo(const FloatPoint& p) = 0;
    virtual void CubicTo(const FloatPoint& c1, const FloatPoint& c2, const FloatPoint& e) = 0;
    virtual void QuadTo(const FloatPoint& c, const FloatPoint& e) = 0;
    virtual void ArcTo(const FloatPoint& p1, const FloatPoint& p2, float v1, float v2, float v3) = 0;
    virtual void Close() = 0;
    virtual uint32_t End() = 0;
};

class VectorPath : public GraphicObject {
public:
    VectorPath() = default;
    explicit VectorPath(const FloatRect& rect);
    VectorPath(const VectorPath&) = delete;
    ~VectorPath() override;

    void DoSetPosition(FloatPoint p) override;
    void DrawContent(DrawPort* port) override;
    void ComputeLocalBounds() override;

    // Words in use, as code words and float operands back to back.
    float OperandAt(uint32_t word) const;
    int32_t CodeAt(uint32_t word) const;

    uint32_t* records = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;

    // The last fill's edges prepared for the rasterizer's walk, with the bounds and segment count its walk
    // gave, kept while the records and the transform stay as they were: a redraw at the same
    // zoom skips the walk and the flattening of its curves.
    struct FillEdges {
        bool valid = false;
        std::vector<uint32_t> records;
        Matrix3 transform;
        std::vector<ScanEdge> edges;
        float minX = 0, maxX = 0, minY = 0, maxY = 0;
        uint32_t segments = 0;
    };
    FillEdges fillEdges;

private:
    uint32_t WalkFill(PolygonRasterizer& r);
};

// One glyph of an outline font; the font owns the meaning of the four fields.
class GlyphPath : public VectorPath {
public:
    ~GlyphPath() override = default;
    int32_t value = 0;
    int32_t words[3] = {0, 0, 0};
    // Font units; the advance width is advanceRight - advanceLeft.
    float advanceLeft = 0;
    float advanceRight = 0;
};

// The records changed: the bounds and the kept fill edges of the old shape are stale. Every
// operation here that writes records calls it; a caller that writes `records` itself must too.
void PathMarkChanged(VectorPath& path);
void PathClear(VectorPath& path);
// Room for n more words at the end (capacity grows by 256 words at a time); the answer points
// at the first new word. A refused allocation raises and keeps the old buffer.
uint32_t* PathReserve(VectorPath& path, uint32_t n);
void PathGrow(VectorPath& path, uint32_t n);
const uint32_t* PathRecordNext(const uint32_t* record);
void PathMoveTo(VectorPath& path, FloatPoint p);
void PathLineTo(VectorPath& path, FloatPoint p);
void PathCurveTo(VectorPath& path, FloatPoint c1, FloatPoint c2, FloatPoint e);
void PathClose(VectorPath& path);
void PathAppend(VectorPath& path, const VectorPath& other);
uint32_t* PathInsertRecord(VectorPath& path, int32_t index, uint32_t words);
void PathInsertMoveTo(VectorPath& path, int32_t index, FloatPoint p);
void PathInsertLineTo(VectorPath& path, int32_t index, FloatPoint p);
void PathInsertClose(VectorPath& path, int32_t index);

void PathAddPolygon(VectorPath& path, const std::vector<FloatPoint>& points);
void PathSetPolygon(VectorPath& path, const std::vector<FloatPoint>& points);
void PathAddOval(VectorPath& path, FloatPoint centre, float radius);
void PathSetOval(VectorPath& path, FloatPoint centre, float radius);
void PathAddOvalAt(VectorPath& path, FloatPoint centre, float rx, float ry);
void PathSetOvalAt(VectorPath& path, FloatPoint centre, float rx, float ry);
void PathAddRoundRect(VectorPath& path, const FloatRect& rect, float rx, float ry);
void PathSetRoundRect(VectorPath& path, const FloatRect& rect, float rx, float ry);
void PathAddSector(VectorPath& path, FloatPoint centre, float radius, float startDegrees, float endDegrees,
                   int32_t steps, int32_t direction);
void PathSetSector(VectorPath& path, FloatPoint centre, float radius, float startDegrees, float endDegrees,
                   int32_t steps, int32_t direction);
void PathAddRingSector(VectorPath& path, FloatPoint centre, float radiusBack, float radiusOut,
                       float startDegrees, float endDegrees, int32_t steps, int32_t direction);
void PathSetRingSector(VectorPath& path, FloatPoint centre, float radiusBack, float radiusOut,
                       float startDegrees, float endDegrees, int32_t steps, int32_t direction);
// The band of one wide segment; a radius or `rounded` other than 0 rounds its four corners.
void PathSetLineOutline(VectorPath& path, FloatPoint a, FloatPoint b, float width, float radius,
                        float rounded);

// Feeds the records to the sink and answers its End; 0 for a null sink or an unknown code.
uint32_t PathWalk(const VectorPath& path, PathSink* sink, bool transformed);

// Follows the current point and breaks curves and arcs into straight segments.
class PathFlattener : public PathSink {
public:
    PathFlattener();
    void Begin() override;
    void MoveTo(const FloatPoint& p) override;
    void LineTo(const FloatPoint& p) override;
    void CubicTo(const FloatPoint& c1, const FloatPoint& c2, const FloatPoint& e) override;
    void QuadTo(const FloatPoint& c, const FloatPoint& e) override;
    void ArcTo(const FloatPoint& radii, const FloatPoint& e, float v1, float v2, float v3) override;
    void Close() override;
    uint32_t End() override { return segmentCount; }
    // Segments with a non-finite end are dropped here, so no consumer sees one.
    virtual void EmitSegment(const FloatPoint& start, const FloatPoint& end);
    virtual void Segment(const FloatPoint& start, const FloatPoint& end) = 0;

    uint32_t segmentCount = 0;
    int32_t steps = 0;
    float stepSize = 0;
    float stepSize2 = 0;
    FloatPoint subpathStart;
    FloatPoint current;
    uint8_t awaitingStart = 1;
};

// Most pieces one cubic curve becomes: huge control points would otherwise ask for millions.
constexpr int32_t kMaxCubicSteps = 1024;

void PathSetCurveSteps(PathFlattener& f, int32_t n);

using PathEdgeCallback = uint32_t (*)(void* context, uint32_t tag, const FloatPoint& start,
                                      const FloatPoint& end);

class PathEdgeFlattener : public PathFlattener {
public:
    void Segment(const FloatPoint& start, const FloatPoint& end) override {
        if (callback) callback(context, tag, start, end);
    }
    void* context = nullptr;
    uint32_t tag = 0;
    PathEdgeCallback callback = nullptr;
};

// Hands each segment to the add-edge operation of the path's current rasterizer.
uint32_t PathDrawEdgeCallback(void* path, uint32_t tag, const FloatPoint& start, const FloatPoint& end);

class PathStroker : public PathFlattener {
public:
    PathStroker();
    void MoveTo(const FloatPoint& p) override;
    void LineTo(const FloatPoint& p) override;
    void CubicTo(const FloatPoint& c1, const FloatPoint& c2, const FloatPoint& e) override;
    void QuadTo(const FloatPoint& c, const FloatPoint& e) override;
    void ArcTo(const FloatPoint& radii, const FloatPoint& e, float v1, float v2, float v3) override;
    void Close() override;
    uint32_t End() override;
    void EmitSegment(const FloatPoint& a, const FloatPoint& b) override;
    void Segment(const FloatPoint&, const FloatPoint&) override {}

    StrokeAttr paint;
    VectorPath outline;
    VectorPath sideP;
    VectorPath sideM;
    FloatSegment firstCross[2];
    FloatSegment prevCross[2];
    float halfWidth = 0;
    uint8_t subpathPending = 0;
    uint8_t recordStart = 0;

    // Appends the M side, then the P side, to the outline.
    void Flush();
    void ClearSides();
};

// Builds the stroke outline of `path` (through its transform) into the stroker's `outline`.
bool PathStrokerReset(PathStroker& stroker, const VectorPath& path);

} // namespace mizar::graphics
