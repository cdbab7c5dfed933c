/*
 * Stores a path as one flat buffer of 32-bit words, each record being a code word followed by the
 * bits of its floats, and draws it. Edits reserve or insert words and mark the path changed;
 * PathWalk decodes the records and passes them to a sink. PathFlattener is a sink that cuts curves
 * into straight segments, which go to the rasterizer for a fill. PathStroker extends it to build
 * an outline path around those segments, and that outline is walked again to paint the stroke.
 * Fill edges are kept between draws while the records and the transform stay the same.
 */
#include "graphics/vector_path.h"

#include "graphics/exceptions.h"
#include "graphics/geometry.h"
#include "graphics/rasterizer.h"
#include "platform/core/last_error.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace mizar::graphics {

namespace {

// Handle length, as a fraction of the radius, that makes one cubic follow a quarter circle
// closely.
constexpr float kCircleKappa = 0.5522848f;
constexpr float kDegToRad = 0.017453292f;

// Copies the bits rather than converting the value, so 1.0f is stored as 0x3F800000 and WordFloat
// restores it exactly.
uint32_t FloatWord(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
float WordFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
FloatPoint PointAt(const uint32_t* w) {
    return {WordFloat(w[0]), WordFloat(w[1])};
}
void StorePoint(uint32_t* w, FloatPoint p) {
    w[0] = FloatWord(p.x);
    w[1] = FloatWord(p.y);
}
// Words of a record by its code, the code word included.
uint32_t RecordWords(int32_t code) {
    // One code word plus two words a point, so a cubic takes 1 + 3 * 2 = 7; an arc has two points
    // and three plain values, 1 + 4 + 3 = 8. The default of 1 keeps a scan moving forward on any
    // code.
    switch (code) {
    case kPathMove:
    case kPathLine:
        return 3;
    case kPathQuad:
        return 5;
    case kPathCubic:
        return 7;
    case kPathArc:
        return 8;
    default:
        return 1;
    }
}
// Points of a record that positions and bounds follow (both points of an arc, not its values).
int PointCount(int32_t code) {
    switch (code) {
    case kPathMove:
    case kPathLine:
        return 1;
    case kPathQuad:
        return 2;
    case kPathCubic:
        return 3;
    case kPathArc:
        return 2;
    default:
        return 0;
    }
}
bool Finite(FloatPoint p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}
// The sine is subtracted, so 90 degrees gives (c.x, c.y - r), and growing angles run
// counterclockwise when y points down.
FloatPoint OnCircle(FloatPoint c, float r, float a) {
    return {c.x + r * std::cos(a), c.y - r * std::sin(a)};
}
bool Near(FloatPoint a, FloatPoint b) {
    return std::fabs(a.x - b.x) <= FLT_EPSILON && std::fabs(a.y - b.y) <= FLT_EPSILON;
}

} // namespace

VectorPath::VectorPath(const FloatRect& rect) {
    PathSetRoundRect(*this, rect, 0, 0);
}

VectorPath::~VectorPath() {
    PathClear(*this);
}

// The index counts words, not records, and is not checked against count.
float VectorPath::OperandAt(uint32_t word) const {
    return WordFloat(records[word]);
}
int32_t VectorPath::CodeAt(uint32_t word) const {
    return int32_t(records[word]);
}

// Has to follow any change of the records: it flags the object for redrawing and drops the fill
// edges kept by WalkFill.
void PathMarkChanged(VectorPath& path) {
    path.flags |= kGraphicDirty;
    path.fillEdges.valid = false;
}

void PathClear(VectorPath& path) {
    PathMarkChanged(path);
    std::free(path.records);
    path.records = nullptr;
    path.count = path.capacity = 0;
}

// Makes room for n more words without changing count. Capacity rises in steps of 256: with 250
// words used of 256, asking for 7 gives 512. A reallocation invalidates pointers into the old
// buffer. On failure it throws before the path is touched.
void PathGrow(VectorPath& path, uint32_t n) {
    if (uint64_t(path.count) + n <= path.capacity) return;
    uint64_t cap = path.capacity;
    while (cap < uint64_t(path.count) + n)
        cap += 256;
    // Keeps the byte size, four times this, within 32 bits. The sums above are 64-bit so that they
    // cannot wrap before this test.
    if (cap > 0x3FFFFFFF) GfxThrowSystemError(8);
    auto* fresh = static_cast<uint32_t*>(std::malloc(size_t(cap) * 4));
    if (!fresh) {
        uint32_t code = platform::GetLastSystemError();
        GfxThrowSystemError(code ? code : 8);
    }
    if (path.count) std::memcpy(fresh, path.records, size_t(path.count) * 4);
    std::free(path.records);
    path.records = fresh;
    path.capacity = uint32_t(cap);
}

// The returned words are uninitialised but already counted, so the caller must fill them all
// before the path is read. The pointer holds only until the next growth or clear.
uint32_t* PathReserve(VectorPath& path, uint32_t n) {
    PathGrow(path, n);
    PathMarkChanged(path);
    uint32_t* at = path.records + path.count;
    path.count += n;
    return at;
}

const uint32_t* PathRecordNext(const uint32_t* record) {
    return record + RecordWords(int32_t(*record));
}

void PathMoveTo(VectorPath& path, FloatPoint p) {
    uint32_t* w = PathReserve(path, 3);
    w[0] = kPathMove;
    StorePoint(w + 1, p);
}
void PathLineTo(VectorPath& path, FloatPoint p) {
    uint32_t* w = PathReserve(path, 3);
    w[0] = kPathLine;
    StorePoint(w + 1, p);
}
void PathCurveTo(VectorPath& path, FloatPoint c1, FloatPoint c2, FloatPoint e) {
    uint32_t* w = PathReserve(path, 7);
    w[0] = kPathCubic;
    StorePoint(w + 1, c1);
    StorePoint(w + 3, c2);
    StorePoint(w + 5, e);
}
void PathClose(VectorPath& path) {
    *PathReserve(path, 1) = kPathClose;
}
void PathAppend(VectorPath& path, const VectorPath& other) {
    if (!other.count) return;
    // Read before the reserve, which raises other.count too when a path is appended to itself; a
    // later read would copy twice as many words.
    uint32_t n = other.count;
    uint32_t* w = PathReserve(path, n);
    std::memcpy(w, other.records, size_t(n) * 4); // `other` may be `path`: its words did not move
}

namespace {
// Records differ in length, so the offset is found by stepping over them from the start. An index
// past the end gives count, which makes an insertion there an append; a negative one gives 0.
uint32_t RecordOffset(const VectorPath& path, int32_t index) {
    uint32_t at = 0;
    for (int32_t i = 0; i < index && at < path.count; ++i)
        at += RecordWords(int32_t(path.records[at]));
    return at < path.count ? at : path.count;
}
} // namespace

// Opens a gap before record `index` and returns it unfilled. Repeated insertion at index 0 builds
// a path back to front, which is how PathStroker makes one of its sides.
uint32_t* PathInsertRecord(VectorPath& path, int32_t index, uint32_t words) {
    PathGrow(path, words);
    PathMarkChanged(path);
    uint32_t at = RecordOffset(path, index);
    // The two ranges overlap, hence memmove; count still holds the old length here, so it must be
    // raised afterwards.
    std::memmove(path.records + at + words, path.records + at, size_t(path.count - at) * 4);
    path.count += words;
    return path.records + at;
}
void PathInsertMoveTo(VectorPath& path, int32_t index, FloatPoint p) {
    uint32_t* w = PathInsertRecord(path, index, 3);
    w[0] = kPathMove;
    StorePoint(w + 1, p);
}
void PathInsertLineTo(VectorPath& path, int32_t index, FloatPoint p) {
    uint32_t* w = PathInsertRecord(path, index, 3);
    w[0] = kPathLine;
    StorePoint(w + 1, p);
}
void PathInsertClose(VectorPath& path, int32_t index) {
    *PathInsertRecord(path, index, 1) = kPathClose;
}

// An empty list adds nothing, not even a close record; in PathSetPolygon it therefore leaves an
// empty path.
void PathAddPolygon(VectorPath& path, const std::vector<FloatPoint>& points) {
    if (points.empty()) return;
    PathMoveTo(path, points[0]);
    for (size_t i = 1; i < points.size(); ++i)
        PathLineTo(path, points[i]);
    PathClose(path);
}
void PathSetPolygon(VectorPath& path, const std::vector<FloatPoint>& points) {
    PathClear(path);
    PathAddPolygon(path, points);
}

// Four cubics, one a quarter, start at the leftmost point and pass the top, right and bottom. With
// rx = 10 the horizontal handles are about 5.52 long.
void PathAddOvalAt(VectorPath& path, FloatPoint c, float rx, float ry) {
    float kx = rx * kCircleKappa, ky = ry * kCircleKappa;
    PathMoveTo(path, {c.x - rx, c.y});
    PathCurveTo(path, {c.x - rx, c.y - ky}, {c.x - kx, c.y - ry}, {c.x, c.y - ry});
    PathCurveTo(path, {c.x + kx, c.y - ry}, {c.x + rx, c.y - ky}, {c.x + rx, c.y});
    PathCurveTo(path, {c.x + rx, c.y + ky}, {c.x + kx, c.y + ry}, {c.x, c.y + ry});
    PathCurveTo(path, {c.x - kx, c.y + ry}, {c.x - rx, c.y + ky}, {c.x - rx, c.y});
    PathClose(path);
}
void PathSetOvalAt(VectorPath& path, FloatPoint c, float rx, float ry) {
    PathClear(path);
    PathAddOvalAt(path, c, rx, ry);
}
void PathAddOval(VectorPath& path, FloatPoint c, float radius) {
    PathAddOvalAt(path, c, radius, radius);
}
void PathSetOval(VectorPath& path, FloatPoint c, float radius) {
    PathSetOvalAt(path, c, radius, radius);
}

void PathAddRoundRect(VectorPath& path, const FloatRect& rc, float rx, float ry) {
    float l = rc.left, t = rc.top, r = rc.right, b = rc.bottom;
    // Only when both radii are zero are the corner curves left out; one zero radius still takes
    // the general route.
    if (rx == 0 && ry == 0) {
        PathMoveTo(path, {l, t});
        PathLineTo(path, {r, t});
        PathLineTo(path, {r, b});
        PathLineTo(path, {l, b});
        PathClose(path);
        return;
    }
    float kx = rx * kCircleKappa, ky = ry * kCircleKappa;
    PathMoveTo(path, {l, t + ry});
    PathCurveTo(path, {l, t + ky}, {l + kx, t}, {l + rx, t});
    PathLineTo(path, {r - rx, t});
    PathCurveTo(path, {r - kx, t}, {r, t + ky}, {r, t + ry});
    PathLineTo(path, {r, b - ry});
    PathCurveTo(path, {r, b - ky}, {r - kx, b}, {r - rx, b});
    PathLineTo(path, {l + rx, b});
    PathCurveTo(path, {l + kx, b}, {l, b - ky}, {l, b - ry});
    // The left side has no line record: closing draws it from (l, b - ry) up to the start at (l, t
    // + ry).
    PathClose(path);
}
void PathSetRoundRect(VectorPath& path, const FloatRect& rect, float rx, float ry) {
    PathClear(path);
    PathAddRoundRect(path, rect, rx, ry);
}

// Adds a pie slice: centre, points along the arc, centre again. The sweep is split evenly, so 90
// degrees in 3 steps gives 30 degrees a step and 4 arc points, both ends included. steps is a
// divisor and should be positive.
void PathAddSector(VectorPath& path, FloatPoint c, float radius, float startDegrees, float endDegrees,
                   int32_t steps, int32_t direction) {
    float a = startDegrees * kDegToRad;
    float step = ArcSweepDeg(startDegrees, endDegrees, direction, true) * kDegToRad / float(steps);
    PathMoveTo(path, c);
    if (steps >= 0) {
        // A 64-bit counter lets the loop end even when steps is the largest int32_t, where a
        // 32-bit i <= steps would always hold.
        for (int64_t i = 0; i <= steps; ++i) {
            PathLineTo(path, OnCircle(c, radius, a));
            a = direction == 1 ? a + step : a - step;
        }
    }
    PathLineTo(path, c);
    PathClose(path);
}
void PathSetSector(VectorPath& path, FloatPoint c, float radius, float startDegrees, float endDegrees,
                   int32_t steps, int32_t direction) {
    PathClear(path);
    PathAddSector(path, c, radius, startDegrees, endDegrees, steps, direction);
}

// Runs along the radiusOut arc from start to end, then back along the radiusBack arc, so both form
// one closed outline. Each arc gets steps + 1 points, the first one here being the move.
void PathAddRingSector(VectorPath& path, FloatPoint c, float radiusBack, float radiusOut, float startDegrees,
                       float endDegrees, int32_t steps, int32_t direction) {
    float n = float(steps);
    float step = ArcSweepDeg(startDegrees, endDegrees, direction, true) * kDegToRad / n;
    float a = startDegrees * kDegToRad;
    FloatPoint start = OnCircle(c, radiusOut, a);
    PathMoveTo(path, start);
    a = direction == 1 ? a + step : a - step;
    for (float k = n - 1; k >= 0; k -= 1) {
        PathLineTo(path, OnCircle(c, radiusOut, a));
        a = direction == 1 ? a + step : a - step;
    }
    // The way back starts from the given end angle, not from the accumulated one, so rounding in
    // the first loop does not carry over.
    a = endDegrees * kDegToRad;
    for (float k = n; k >= 0; k -= 1) {
        PathLineTo(path, OnCircle(c, radiusBack, a));
        a = direction == 1 ? a - step : a + step;
    }
    PathLineTo(path, start);
    PathClose(path);
}
void PathSetRingSector(VectorPath& path, FloatPoint c, float radiusBack, float radiusOut, float startDegrees,
                       float endDegrees, int32_t steps, int32_t direction) {
    PathClear(path);
    PathAddRingSector(path, c, radiusBack, radiusOut, startDegrees, endDegrees, steps, direction);
}

void PathSetLineOutline(VectorPath& path, FloatPoint a, FloatPoint b, float width, float radius,
                        float rounded) {
    PathClear(path);
    // Without this, the normal of a segment without length would be a division by zero; the path
    // is left empty.
    if (Near(a, b)) return;
    float h = width * 0.5f;
    FloatSegment s{a.x, a.y, b.x, b.y};
    FloatSegment sc = SegmentStartCross(s, h), ec = SegmentEndCross(s, h);
    FloatPoint pa{sc.x1, sc.y1}, ma{sc.x2, sc.y2}, pb{ec.x1, ec.y1}, mb{ec.x2, ec.y2};
    // `rounded` only takes part in this choice; the size of the corners comes from radius alone.
    if (radius == 0 && rounded == 0) {
        PathMoveTo(path, pa);
        PathLineTo(path, ma);
        PathLineTo(path, mb);
        PathLineTo(path, pb);
        PathClose(path);
        return;
    }
    // Corners in outline order; each is rounded between its neighbours.
    const FloatPoint corners[4] = {ma, mb, pb, pa};
    // Coinciding corners, as with a width of 0, return the corner itself, because PointAtDistance
    // would divide by zero.
    auto toward = [&](FloatPoint from, FloatPoint to) {
        return Near(from, to) ? from : PointAtDistance(from, to, radius);
    };
    PathMoveTo(path, toward(ma, mb));
    // Visits mb, pb, pa and finally ma. The last curve ends at toward(ma, mb), exactly where the
    // outline began, so the close adds no visible edge.
    for (int i = 1; i <= 4; ++i) {
        FloatPoint k = corners[i % 4], j = corners[i - 1], n = corners[(i + 1) % 4];
        FloatPoint in = toward(k, j), out = toward(k, n);
        PathLineTo(path, in);
        FloatPoint c1{in.x + (k.x - in.x) * kCircleKappa, in.y + (k.y - in.y) * kCircleKappa};
        // The factor is 1 - kCircleKappa measured from the corner, which mirrors c1: both handles
        // cover the same share of the way to the corner.
        FloatPoint c2{k.x + (out.x - k.x) * 0.44771522f, k.y + (out.y - k.y) * 0.44771522f};
        PathCurveTo(path, c1, c2, out);
    }
    PathClose(path);
}

// Feeds the records to the sink between Begin and End and returns what End reports, for the
// flatteners their segment count. An unknown code stops the walk with 0 and without calling End.
// With `transformed` set, points are mapped by the path's own transform on the way; the stored
// words stay unchanged.
uint32_t PathWalk(const VectorPath& path, PathSink* sink, bool transformed) {
    if (!sink) return 0;
    sink->Begin();
    const uint32_t* w = path.records;
    const uint32_t* end = path.records + path.count;
    FloatPoint p[3];
    // An empty path has no buffer, so w may be null; the sink still gets Begin and End.
    while (w && w < end) {
        int32_t code = int32_t(*w);
        uint32_t words = RecordWords(code);
        if (w + words > end) break; // a record cut short by the buffer's end
        int np = PointCount(code);
        for (int i = 0; i < np; ++i) {
            p[i] = PointAt(w + 1 + 2 * i);
            if (transformed) MatrixTransformPoint(p[i], path.transform, p[i]);
        }
        switch (code) {
        case 0:
            break;
        case kPathMove:
            sink->MoveTo(p[0]);
            break;
        case kPathLine:
            sink->LineTo(p[0]);
            break;
        case kPathQuad:
            sink->QuadTo(p[0], p[1]);
            break;
        case kPathCubic:
            sink->CubicTo(p[0], p[1], p[2]);
            break;
        case kPathArc:
            sink->ArcTo(p[0], p[1], WordFloat(w[5]), WordFloat(w[6]), WordFloat(w[7]));
            // An arc record closes its subpath by itself, without a close record after it.
            sink->Close();
            break;
        case kPathClose:
            sink->Close();
            break;
        default:
            return 0;
        }
        w += words;
    }
    return sink->End();
}

// Moves the path by rewriting its stored points by the distance from the current origin; the
// transform is not touched.
void VectorPath::DoSetPosition(FloatPoint point) {
    FloatPoint o = Origin();
    float dx = point.x - o.x, dy = point.y - o.y;
    for (uint32_t at = 0; at < count;) {
        int32_t code = int32_t(records[at]);
        uint32_t words = RecordWords(code);
        if (at + words > count) break;
        for (int i = 0; i < PointCount(code); ++i) {
            FloatPoint p = PointAt(records + at + 1 + 2 * i);
            StorePoint(records + at + 1 + 2 * i, {p.x + dx, p.y + dy});
        }
        at += words;
    }
    PathMarkChanged(*this);
}

void VectorPath::ComputeLocalBounds() {
    // Starts inverted so that the first point sets all four sides; a path without points keeps
    // this inverted box. Curve control points count as well, so the box can be larger than the
    // drawn curve.
    FloatRect b{1e9f, 1e9f, -1e9f, -1e9f};
    for (uint32_t at = 0; at < count;) {
        int32_t code = int32_t(records[at]);
        uint32_t words = RecordWords(code);
        if (at + words > count) break;
        for (int i = 0; i < PointCount(code); ++i) {
            FloatPoint p = PointAt(records + at + 1 + 2 * i);
            if (p.x < b.left) b.left = p.x;
            if (p.x > b.right) b.right = p.x;
            if (p.y < b.top) b.top = p.y;
            if (p.y > b.bottom) b.bottom = p.y;
        }
        at += words;
    }
    localBounds = b;
}

uint32_t PathDrawEdgeCallback(void* path, uint32_t, const FloatPoint& start, const FloatPoint& end) {
    auto* o = static_cast<VectorPath*>(path);
    // The pointer is set only while DrawContent runs; outside it edges are dropped.
    if (o->rasterizer) o->rasterizer->AddEdge(start, end);
    return 0;
}

namespace {
// A path of more edges than this is walked at every draw rather than kept.
constexpr size_t kKeptEdges = 4096;

// Context of one fill walk: edges go to r, and copies are collected in edges until the limit is
// reached.
struct FillRecorder {
    PolygonRasterizer* r;
    std::vector<ScanEdge>* edges;
    bool full = false;
};
uint32_t RecordFillEdge(void* context, uint32_t, const FloatPoint& start, const FloatPoint& end) {
    auto* f = static_cast<FillRecorder*>(context);
    ScanEdge edge;
    // The rasterizer is called first, so it gets each edge even after recording has stopped.
    if (!f->r->AddEdgePrepared(start, end, edge) || f->full) return 0;
    if (f->edges->size() < kKeptEdges)
        f->edges->push_back(edge);
    else
        f->full = true;
    return 0;
}
} // namespace

// Puts the fill edges into r, which must have been begun, and returns the segment count. If the
// kept records and transform match byte for byte, the kept edges are replayed instead of walking
// the path.
uint32_t VectorPath::WalkFill(PolygonRasterizer& r) {
    FillEdges& c = fillEdges;
    if (c.valid && c.records.size() == count &&
        std::memcmp(&c.transform, &transform, sizeof transform) == 0 &&
        (count == 0 || std::memcmp(c.records.data(), records, size_t(count) * 4) == 0)) {
        for (const ScanEdge& e : c.edges)
            r.AddPreparedEdge(e);
        r.minX = c.minX, r.maxX = c.maxX, r.minY = c.minY, r.maxY = c.maxY;
        return c.segments;
    }
    // Cleared before the walk, so that an exception on the way cannot leave a half-filled list
    // marked as usable.
    c.valid = false;
    c.edges.clear();
    FillRecorder recorder{&r, &c.edges};
    PathEdgeFlattener fill;
    fill.context = &recorder;
    fill.tag = 1;
    fill.callback = RecordFillEdge;
    c.segments = PathWalk(*this, &fill, true);
    // An incomplete list is useless for replay, so its memory is released; valid stays false and
    // the next draw walks again. The edges of this draw are already in r.
    if (recorder.full) {
        c.edges.clear();
        c.edges.shrink_to_fit();
        return c.segments;
    }
    c.records.assign(records, records + count);
    c.transform = transform;
    c.minX = r.minX, c.maxX = r.maxX, c.minY = r.minY, c.maxY = r.maxY;
    c.valid = true;
    return c.segments;
}

void VectorPath::DrawContent(DrawPort*) {
    PolygonRasterizer r;
    rasterizer = &r;
    // r lives on this stack frame, so the member must be reset on every way out, early returns and
    // exceptions included.
    struct Clear {
        GraphicObject* o;
        ~Clear() { o->rasterizer = nullptr; }
    } clear{this};

    if (strokeWidth == 0.0f) {
        if (!paintEnabled) return;
        if (!r.Begin(this)) return;
        if (WalkFill(r)) r.FillWithPaint(this);
        return;
    }
    auto stroker = std::make_unique<PathStroker>();
    // Must come before the reset, which reads the stroke width from paint and builds the whole
    // outline at once.
    stroker->paint.SetStroke(*this);
    PathStrokerReset(*stroker, *this);
    uint32_t filled = 0;
    if (paintEnabled) {
        if (!r.Begin(this)) return;
        filled = WalkFill(r);
        if (filled) r.FillWithPaint(this);
    }
    // Starts the rasterizer afresh, so that the fill's edges do not mix with those of the stroke.
    if (!r.Begin(this)) return;
    PathEdgeFlattener frame;
    frame.context = this;
    frame.tag = 0;
    frame.callback = PathDrawEdgeCallback;
    // Not transformed: the stroker walked the path with its transform applied, so the outline's
    // points are already in place.
    uint32_t framed = PathWalk(stroker->outline, &frame, false);
    if (filled + framed) r.FillWithStroke(this);
}

// ---- Flattening ----

PathFlattener::PathFlattener() {
    PathSetCurveSteps(*this, 32);
    awaitingStart = 1;
}

// Only QuadTo uses these values; CubicTo picks its own count. n is a divisor and must not be 0; 32
// gives a step of 0.03125.
void PathSetCurveSteps(PathFlattener& f, int32_t n) {
    f.steps = n;
    f.stepSize = 1.0f / float(n);
    f.stepSize2 = f.stepSize * f.stepSize;
}

void PathFlattener::Begin() {
    awaitingStart = 1;
    segmentCount = 0;
}

void PathFlattener::MoveTo(const FloatPoint& p) {
    // Only the first move after Begin or Close sets the point that Close returns to. For move A,
    // line B, move C, line D, close, the last segment runs from D to A.
    if (awaitingStart) {
        subpathStart = p;
        awaitingStart = 0;
    }
    current = p;
}

void PathFlattener::LineTo(const FloatPoint& p) {
    FloatPoint from = current;
    EmitSegment(from, p);
    ++segmentCount;
    current = p;
}

// Always emits a segment, even one without length, and counts it; afterwards the next move starts
// a new subpath.
void PathFlattener::Close() {
    FloatPoint from = current, to = subpathStart;
    EmitSegment(from, to);
    ++segmentCount;
    current = subpathStart;
    awaitingStart = 1;
}

void PathFlattener::EmitSegment(const FloatPoint& start, const FloatPoint& end) {
    // Infinite or NaN coordinates stop here, but the callers count the segment all the same.
    if (!Finite(start) || !Finite(end)) return;
    Segment(start, end);
}

// Forward differences: d is the change over one step and dd its constant growth, so each point
// costs only additions. With heights 0, 8, 0 and 2 steps, q2 = -16, q1 = 16 and d = -4 + 8 = 4,
// the curve's height halfway.
void PathFlattener::QuadTo(const FloatPoint& c, const FloatPoint& e) {
    FloatPoint p0 = current;
    float h = stepSize, h2 = stepSize2;
    FloatPoint q2{p0.x - 2 * c.x + e.x, p0.y - 2 * c.y + e.y};
    FloatPoint q1{2 * (c.x - p0.x), 2 * (c.y - p0.y)};
    FloatPoint d{q2.x * h2 + q1.x * h, q2.y * h2 + q1.y * h};
    FloatPoint dd{2 * q2.x * h2, 2 * q2.y * h2};
    FloatPoint p = p0;
    int32_t n = steps < kMaxCubicSteps ? steps : kMaxCubicSteps;
    for (int32_t k = 1; k < n; ++k) {
        p.x += d.x;
        p.y += d.y;
        d.x += dd.x;
        d.y += dd.y;
        FloatPoint from = current;
        EmitSegment(from, p);
        ++segmentCount;
        current = p;
    }
    // The last piece goes to e itself, so accumulated rounding leaves no gap before the next
    // record.
    FloatPoint from = current;
    EmitSegment(from, e);
    ++segmentCount;
    current = e;
}

// Rewrites the curve as ((k3 t + k2) t + k1) t + p0 and chooses the number of pieces from its
// bend. 3 k3 t + k2 is half the second derivative; being linear in t, it is largest at one of the
// ends, which are the two values compared.
void PathFlattener::CubicTo(const FloatPoint& c1, const FloatPoint& c2, const FloatPoint& e) {
    FloatPoint p0 = current;
    FloatPoint k1{3 * (c1.x - p0.x), 3 * (c1.y - p0.y)};
    FloatPoint k2{3 * (c2.x - c1.x) - k1.x, 3 * (c2.y - c1.y) - k1.y};
    FloatPoint k3{e.x - p0.x - k2.x - k1.x, e.y - p0.y - k2.y - k1.y};
    float mx = std::fmax(std::fabs(3 * k3.x + k2.x), std::fabs(k2.x));
    float my = std::fmax(std::fabs(3 * k3.y + k2.y), std::fabs(k2.y));
    float m = std::fmax(mx, my);
    // A huge or non-finite curve would ask for an unbounded number of pieces.
    int32_t n = 0;
    if (std::isfinite(m)) {
        double root = std::sqrt(double(m)) + 0.5;
        // Rounds the root to the nearest count: m = 100 gives 10 pieces, and m below 0.25 gives 0,
        // meaning one straight line. The limit is tested in double before the conversion, so the
        // cast cannot overflow.
        n = root >= kMaxCubicSteps ? kMaxCubicSteps : int32_t(float(std::sqrt(m) + 0.5f));
    }
    if (n == 0) {
        FloatPoint from = current;
        EmitSegment(from, e);
        ++segmentCount;
        current = e;
        return;
    }
    float h = 1.0f / float(n), t = 0;
    for (int32_t i = 0; i < n - 1; ++i) {
        t += h;
        FloatPoint p{((k3.x * t + k2.x) * t + k1.x) * t + p0.x, ((k3.y * t + k2.y) * t + k1.y) * t + p0.y};
        FloatPoint from = current;
        EmitSegment(from, p);
        current = p;
    }
    FloatPoint from = current;
    EmitSegment(from, e);
    segmentCount += uint32_t(n);
    current = e;
}

// Scales both ends by the radii so that the ellipse becomes a unit circle, finds the centre there,
// then steps by 0.01 radian with growing angle. From (0, 0) to (10, 0) with radii 5 the centre is
// (5, 0) and the angle runs from pi to 2 pi. The last three values are not used.
void PathFlattener::ArcTo(const FloatPoint& radii, const FloatPoint& e, float, float, float) {
    FloatPoint p0 = current;
    float rx = radii.x, ry = radii.y;
    FloatPoint m{(p0.x + e.x) * 0.5f, (p0.y + e.y) * 0.5f};
    float u = (p0.x - m.x) / rx, v = (p0.y - m.y) / ry;
    float l = std::sqrt(u * u + v * v);
    // Ends too far apart for the radii make l exceed 1 and the root NaN; the loop below then never
    // runs and a single line to e remains.
    float s = std::sqrt(1 - l * l);
    FloatPoint c{m.x - rx * (v / l) * s, m.y + ry * (u / l) * s};
    float a0 = std::atan2((p0.y - c.y) / ry, (p0.x - c.x) / rx);
    float a1 = std::atan2((e.y - c.y) / ry, (e.x - c.x) / rx);
    // Keeps the end angle ahead of the start, since the loop only counts upwards.
    if (a0 > a1) a1 += 2 * 3.1415927f;
    for (float t = a0 + 0.01f; t < a1; t += 0.01f) {
        FloatPoint p{c.x + rx * std::cos(t), c.y + ry * std::sin(t)};
        FloatPoint from = current;
        EmitSegment(from, p);
        ++segmentCount;
        current = p;
    }
    FloatPoint from = current;
    EmitSegment(from, e);
    ++segmentCount;
    current = e;
}

// ---- Stroking ----

namespace {
constexpr uint32_t kStyleSeparate = 16;
// Either bit turns on pointed joins.
constexpr uint32_t kStyleMitre = 64 | 128;
FloatPoint P1(const FloatSegment& s) {
    return {s.x1, s.y1};
}
FloatPoint P2(const FloatSegment& s) {
    return {s.x2, s.y2};
}
} // namespace

PathStroker::PathStroker() {
    PathSetCurveSteps(*this, 32);
}

void PathStroker::ClearSides() {
    PathClear(sideP);
    PathClear(sideM);
}

// sideM runs forward from its move; sideP was filled from the front, so it runs backward and ends
// in a close. Appended in this order they form one loop around an open line. Close gives each side
// its own move and close, which makes two loops.
void PathStroker::Flush() {
    PathAppend(outline, sideM);
    PathAppend(outline, sideP);
}

// Builds the complete outline from path; s.paint must be set beforehand, because the half width is
// taken from it before the walk.
bool PathStrokerReset(PathStroker& s, const VectorPath& path) {
    s.subpathPending = 1;
    s.recordStart = 1;
    PathClear(s.outline);
    s.ClearSides();
    s.halfWidth = s.paint.strokeWidth * 0.5f;
    PathWalk(path, &s, true);
    return true;
}

void PathStroker::MoveTo(const FloatPoint& p) {
    // A subpath still open here was never closed, so its sides are written out as an open line
    // before they are cleared.
    if (!awaitingStart) Flush();
    ClearSides();
    subpathPending = 1;
    PathFlattener::MoveTo(p);
}

void PathStroker::LineTo(const FloatPoint& p) {
    // Marks the next emitted piece as the first of a record: joins are made there, not between the
    // pieces of one flattened curve.
    recordStart = 1;
    PathFlattener::LineTo(p);
}
void PathStroker::CubicTo(const FloatPoint& c1, const FloatPoint& c2, const FloatPoint& e) {
    recordStart = 1;
    PathFlattener::CubicTo(c1, c2, e);
}
void PathStroker::QuadTo(const FloatPoint& c, const FloatPoint& e) {
    recordStart = 1;
    PathFlattener::QuadTo(c, e);
}
void PathStroker::ArcTo(const FloatPoint& radii, const FloatPoint& e, float v1, float v2, float v3) {
    recordStart = 1;
    PathFlattener::ArcTo(radii, e, v1, v2, v3);
}

uint32_t PathStroker::End() {
    if (!awaitingStart) Flush();
    ClearSides();
    return segmentCount;
}

void PathStroker::EmitSegment(const FloatPoint& a, const FloatPoint& b) {
    // A piece without length has no normal. It is skipped before recordStart is consumed, so the
    // next real piece still makes the join.
    if (std::fabs(a.x - b.x) <= FLT_EPSILON && std::fabs(a.y - b.y) <= FLT_EPSILON) return;
    if (!Finite(a) || !Finite(b)) return;
    FloatSegment seg{a.x, a.y, b.x, b.y};
    // The cross lines give the four side points. For (0, 0)-(10, 0) and half width 2, pa = (0, 2),
    // ma = (0, -2), pb = (10, 2) and mb = (10, -2).
    FloatSegment sc = SegmentStartCross(seg, halfWidth), ec = SegmentEndCross(seg, halfWidth);
    FloatPoint pa = P1(sc), ma = P2(sc), pb = P1(ec), mb = P2(ec);
    uint32_t style = paint.strokeStyle;
    // In this style each record becomes an outline of its own, with no joins to its neighbours.
    if (style & kStyleSeparate) {
        if (recordStart) {
            recordStart = 0;
            Flush();
            ClearSides();
            // The close goes in first: later insertions at index 0 land before it, so it stays the
            // last record of sideP.
            PathInsertClose(sideP, 0);
            PathMoveTo(sideM, ma);
            PathInsertLineTo(sideP, 0, pa);
            PathLineTo(sideM, ma);
        }
        PathInsertLineTo(sideP, 0, pb);
        PathLineTo(sideM, mb);
        prevCross[0] = sc;
        prevCross[1] = ec;
        return;
    }
    if (recordStart) {
        if (subpathPending) {
            // Kept for Close, which joins the last piece to this one.
            firstCross[0] = sc;
            firstCross[1] = ec;
            PathInsertClose(sideP, 0);
            PathMoveTo(sideM, ma);
            subpathPending = 0;
        } else if (style & kStyleMitre) {
            FloatPoint prevPb = P1(prevCross[1]);
            // The sign tells which side is on the outside of the turn; 0 needs no extra point.
            // After (0, 0)-(10, 0) with half width 2, a turn to (10, -10) gives -8, and the sideP
            // lines y = 2 and x = 12 meet at (12, 2).
            float o = SegmentSide(sc, prevPb);
            // A turn back on itself makes the mitre point infinite: it is left out.
            if (o < 0) {
                FloatPoint x =
                    LineIntersection({prevCross[0].x1, prevCross[0].y1, prevCross[1].x1, prevCross[1].y1},
                                     {pa.x, pa.y, pb.x, pb.y});
                if (Finite(x)) PathInsertLineTo(sideP, 0, x);
            } else if (o > 0) {
                FloatPoint x =
                    LineIntersection({prevCross[0].x2, prevCross[0].y2, prevCross[1].x2, prevCross[1].y2},
                                     {ma.x, ma.y, mb.x, mb.y});
                if (Finite(x)) PathLineTo(sideM, x);
            }
        }
        recordStart = 0;
        // Without a mitre point, this line from the previous piece's end cuts the corner straight.
        PathInsertLineTo(sideP, 0, pa);
        PathLineTo(sideM, ma);
    }
    PathInsertLineTo(sideP, 0, pb);
    PathLineTo(sideM, mb);
    prevCross[0] = sc;
    prevCross[1] = ec;
}

void PathStroker::Close() {
    // Lets the closing segment, emitted by the call below, get a join like any other record.
    recordStart = 1;
    PathFlattener::Close();
    if (paint.strokeStyle & kStyleSeparate) {
        Flush();
        ClearSides();
        return;
    }
    if (subpathPending) { // nothing was placed in this subpath
        ClearSides();
        return;
    }
    // Joins the last placed piece to the first. If the closing segment had no length, prevCross
    // still holds the piece before it.
    if (paint.strokeStyle & kStyleMitre) {
        FloatPoint prevPb = P1(prevCross[1]);
        float o = SegmentSide(firstCross[0], prevPb);
        if (o < 0) {
            FloatPoint x =
                LineIntersection({prevCross[0].x1, prevCross[0].y1, prevCross[1].x1, prevCross[1].y1},
                                 {firstCross[0].x1, firstCross[0].y1, firstCross[1].x1, firstCross[1].y1});
            if (Finite(x)) PathInsertLineTo(sideP, 0, x);
        } else if (o > 0) {
            FloatPoint x =
                LineIntersection({firstCross[0].x2, firstCross[0].y2, firstCross[1].x2, firstCross[1].y2},
                                 {prevCross[0].x2, prevCross[0].y2, prevCross[1].x2, prevCross[1].y2});
            if (Finite(x)) PathLineTo(sideM, x);
        }
    }
    // Inserted last so that it comes first: sideP becomes a separate loop instead of continuing
    // from the end of sideM.
    PathInsertMoveTo(sideP, 0, P1(firstCross[0]));
    PathClose(sideM);
    Flush();
    ClearSides();
}

} // namespace mizar::graphics
