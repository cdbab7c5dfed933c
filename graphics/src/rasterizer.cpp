#include "graphics/rasterizer.h"

#include "graphics/draw_port.h"
#include "graphics/gradient.h"
#include "graphics/graphic_object.h"
#include "graphics/ports.h"
#include "span_fill.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <iterator>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace mizar::graphics {

namespace {

GlobalBlock g_scratch;
uint8_t g_coverage[256];
int32_t g_maxUsed = 0;

// Per row: the crossings left of column 0 by direction, and whether any lies at or right of the
// port's last column; `lo`..`hi` the rows touched since the last clear.
struct SideCounts {
    int32_t up[kScanMaxRows] = {};
    int32_t down[kScanMaxRows] = {};
    uint8_t right[kScanMaxRows] = {};
    int32_t lo = kScanMaxRows, hi = -1;
    void Clear() {
        for (int32_t r = lo; r <= hi; ++r)
            up[r] = down[r] = 0, right[r] = 0;
        lo = kScanMaxRows, hi = -1;
    }
    void Touch(int32_t row) {
        lo = std::min(lo, row);
        hi = std::max(hi, row);
    }
    bool Any(int32_t row) const { return up[row] || down[row] || right[row]; }
    int32_t Next(int32_t row) const {
        for (row = std::max(row, lo); row <= hi; ++row)
            if (Any(row)) return row;
        return INT32_MAX;
    }
};
SideCounts g_sides;
// Counts the starts on the shared block: words a rasterizer did not write itself have no bounds
// it knows.
uint32_t g_blockTurn = 0;

constexpr int32_t kMaxX = kScanMaxColumns * 256 - 1; // 20 bits of x in 1/256 pixel
constexpr int64_t kMaxSubRows = int64_t(kScanMaxRows) * 8;

int32_t FloorToInt(float v) {
    double f = std::floor(double(v));
    if (!(f > -2.0e9)) return -2000000000; // also NaN
    if (f > 2.0e9) return 2000000000;
    return int32_t(f);
}

int32_t ApplyRule(int32_t cov, int32_t rule) {
    if (rule == 0) return (cov & 0x100) ? 255 - (cov & 0xFF) : (cov & 0xFF);
    int32_t a = cov < 0 ? -cov : cov;
    return a > 255 ? 255 : a;
}

// Neighbouring pixels of one row waiting to go to the port together; a row holds at most the
// columns the words can name and the right edge's one.
struct PendingRow {
    Color pixels[kScanMaxColumns + 2];
    int32_t count = 0;
    int32_t x = 0;
    int32_t y = 0;
};
PendingRow g_pending;

struct FillContext {
    PolygonRasterizer* r;
    GraphicObject* object;
    Color colour;
    const Gradient* gradient;
    bool stroke;
    bool gamma;
    PendingRow& pending;
};

void Flush(FillContext& f) {
    PendingRow& p = f.pending;
    if (p.count == 0) return;
    if (f.stroke)
        f.object->port->PlotStrokeRow(p.x, p.y, p.pixels, p.count);
    else
        f.object->port->PlotPaintRow(p.x, p.y, p.pixels, p.count);
    p.count = 0;
}

void Append(FillContext& f, int32_t x, int32_t y, Color c) {
    PendingRow& p = f.pending;
    if (p.count != 0 && (y != p.y || int64_t(x) != int64_t(p.x) + p.count || p.count == kScanMaxColumns + 2))
        Flush(f);
    if (p.count == 0) {
        p.x = x;
        p.y = y;
    }
    p.pixels[p.count++] = c;
}

// A run of one colour at one coverage, after what is pending: the port takes it as a row.
inline __attribute__((always_inline)) void PlotOneColourRun(FillContext& f, int32_t x, int32_t y,
                                                            int32_t count, int32_t cov) {
    Flush(f);
    Color c = f.colour;
    c.alpha = uint8_t(((int32_t(c.alpha) + 1) * cov) >> 8);
    if (f.stroke)
        f.object->port->PlotStrokeSpan(x, x + count - 1, y, &c);
    else
        f.object->port->PlotPaintSpan(x, x + count - 1, y, &c);
}

void FillCallback(void* context, int32_t x, int32_t y, int32_t count, int32_t coverage) {
    FillContext& f = *static_cast<FillContext*>(context);
    int32_t cov = f.gamma ? g_coverage[coverage & 0xFF] : coverage;
    if (!f.gradient && count > 1) {
        PlotOneColourRun(f, x, y, count, cov);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        Color c = f.colour;
        if (f.gradient) {
            int32_t u = FloorToInt(float(x + i) - f.r->minX + 0.5f);
            int32_t v = FloorToInt(float(y) - f.r->minY + 0.5f);
            GradientColorAt(*f.gradient, c, u, v);
        }
        c.alpha = uint8_t(((int32_t(c.alpha) + 1) * cov) >> 8);
        Append(f, x + i, y, c);
    }
}

// An offscreen port gives each pixel the same result however a row is cut into calls (its span
// modes do not depend on the pixel's place within a call), so there a row's partial pixels and
// short runs go to the port together; only a long run of one colour keeps a call of its own.
constexpr int32_t kLoneRun = 48;

inline __attribute__((always_inline)) void JoinedCallback(FillContext& f, int32_t x, int32_t y, int32_t count,
                                                          int32_t coverage) {
    if (count <= 0) return;
    const int32_t cov = f.gamma ? g_coverage[coverage & 0xFF] : coverage;
    if (!f.gradient && count >= kLoneRun) {
        PlotOneColourRun(f, x, y, count, cov);
        return;
    }
    PendingRow& p = f.pending;
    if (p.count != 0 &&
        (y != p.y || int64_t(x) != int64_t(p.x) + p.count || p.count + count > int32_t(std::size(p.pixels))))
        Flush(f);
    if (p.count == 0) {
        p.x = x;
        p.y = y;
    }
    Color* out = p.pixels + p.count;
    p.count += count;
    if (!f.gradient) {
        Color c = f.colour;
        c.alpha = uint8_t(((int32_t(c.alpha) + 1) * cov) >> 8);
        if (count == 1) {
            *out = c;
        } else {
            uint32_t word;
            std::memcpy(&word, &c, 4);
            FillWords(out, word, size_t(count));
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        Color c = f.colour;
        int32_t u = FloorToInt(float(x + i) - f.r->minX + 0.5f);
        int32_t v = FloorToInt(float(y) - f.r->minY + 0.5f);
        GradientColorAt(*f.gradient, c, u, v);
        c.alpha = uint8_t(((int32_t(c.alpha) + 1) * cov) >> 8);
        out[i] = c;
    }
}

// A column's crossings in one row packed in one word: (255 - fraction) summed over the upward
// ones in bits 0-23, over the downward ones in bits 24-47, upward less downward in the top 16 bits.
// A block of at most kScanHalfWords words keeps every field within its bits (255 x 32767 < 2^24).
// One crossing word adds the cell word its low nine bits choose.
using Cell = uint64_t;
constexpr Cell CellUp(Cell c) {
    return c & 0xFFFFFF;
}
constexpr Cell CellDown(Cell c) {
    return (c >> 24) & 0xFFFFFF;
}
constexpr int32_t CellNet(Cell c) {
    return int16_t(uint16_t(c >> 48));
}
static_assert(int64_t(kScanHalfWords) * 255 < (1 << 24) && kScanHalfWords <= 32767);
struct WordCells {
    Cell add[512];
    WordCells() {
        for (uint32_t low = 0; low < 512; ++low) {
            const Cell part = 255 - (low >> 1);
            add[low] = (low & 1) ? part + (Cell(1) << 48) : (part << 24) - (Cell(1) << 48);
        }
    }
};
const WordCells g_wordCells;

// The cells of every row of a small drawing at once, or of one row of a large one, with a byte
// per cell marking those any word reached; all zero between fills.
constexpr int32_t kGridCells = 32768;
struct CellStore {
    Cell cells[kGridCells];
    alignas(16) uint8_t marks[kGridCells];
    int32_t starts[kScanMaxRows + 1];
};
CellStore g_store;

inline void AddWord(Cell* cells, uint8_t* marks, int32_t at, uint32_t word) {
    cells[at] += g_wordCells.add[word & 0x1FF];
    marks[at] = 1;
}

// One row's cells (`width` a multiple of 16, the first for column `base`) to spans, in column
// order: a cell's pixel takes its partial coverage, the run up to the next cell the winding left.
// The right edge ends the row with a cell whose own pixel the port does not show. The cells and
// marks are cleared on the way.
template <typename Emit>
void EmitCellRow(Emit& emit, int32_t rule, int32_t row, Cell* cells, uint8_t* marks, int32_t base,
                 int32_t width, int32_t leftUp, int32_t leftDown, bool right, int32_t colRight) {
    int32_t c = 0, w0 = 0, w = 0, a = 0, b = 0;
    bool open = false;
    auto finish = [&]() __attribute__((always_inline)) {
        int32_t cov = 32 * w0 + (256 * a) / 2040 + (256 * b) / 2040;
        if (cov != 0) {
            int32_t v = ApplyRule(cov, rule);
            if (v) emit(c, row, 1, v);
        }
    };
    auto enter = [&](int32_t col) __attribute__((always_inline)) {
        if (open) {
            finish();
            w0 = w;
            if (w0 != 0) {
                int32_t v = ApplyRule(32 * w0, rule);
                if (v) emit(c + 1, row, col - c - 1, v);
            }
        }
        open = true;
        c = col;
    };
    const __m128i zero = _mm_setzero_si128();
    for (int32_t j = 0; j < width; j += 16) {
        __m128i* m = reinterpret_cast<__m128i*>(marks + j);
        uint32_t bits = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(m), zero))) ^ 0xFFFFu;
        if (!bits) continue;
        _mm_store_si128(m, zero);
        do {
            const int32_t i = j + __builtin_ctz(bits);
            bits &= bits - 1;
            enter(base + i);
            const Cell k = cells[i];
            cells[i] = 0;
            a = int32_t(CellUp(k));
            b = -int32_t(CellDown(k));
            w += CellNet(k);
            if (base + i == 0) { // the crossings counted left of column 0, as words there
                a += 255 * leftUp;
                b -= 255 * leftDown;
                w += leftUp - leftDown;
            }
        } while (bits);
    }
    if (right) {
        enter(colRight);
        open = false;
    }
    if (open) finish();
}

// The spans of the words and the counted sides, row by row. A drawing whose rows and columns fit
// the store sums every word straight into its cell; a larger one first puts the words in row
// order with one counting pass and sums a row at a time.
template <typename RowFn> void CellRows(PolygonRasterizer& r, RowFn rowFn) {
    const uint32_t* first = r.first;
    const int32_t n = r.CrossingCount();
    const SideCounts& sides = g_sides;
    CellStore& store = g_store;
    // The words' rows and columns as the edges left them, or as the words give them when another
    // rasterizer has started on the block since; none when the block holds none.
    int32_t lowRow = kScanMaxRows, highRow = -1, lowCol = kScanMaxColumns, highCol = 0;
    if (n > 0 && r.blockTurn == g_blockTurn) {
        lowRow = r.wordRowLow, highRow = r.wordRowHigh, lowCol = r.wordColLow, highCol = r.wordColHigh;
    } else {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t row = int32_t(first[i] >> 21), col = int32_t((first[i] >> 9) & 0xFFF);
            lowRow = std::min(lowRow, row), highRow = std::max(highRow, row);
            lowCol = std::min(lowCol, col), highCol = std::max(highCol, col);
        }
    }
    const int32_t wordLow = lowRow, wordHigh = highRow;
    if (sides.hi >= 0) {
        lowRow = std::min(lowRow, sides.lo);
        highRow = std::max(highRow, sides.hi);
        lowCol = 0;
        highCol = std::max(highCol, 0);
    }
    if (highRow < lowRow) return;
    const int32_t width = ((highCol - lowCol) | 15) + 1;
    const int32_t rows = highRow - lowRow + 1;
    // A row with crossings counted left of column 0 has its column 0 cell (lowCol is then 0).
    auto leftSide = [&](int32_t row, uint8_t* marks) {
        if (!(sides.up[row] || sides.down[row])) return false;
        marks[0] = 1;
        return true;
    };
    if (int64_t(width) * rows <= kGridCells) {
        auto add = [&](uint32_t word) {
            const int32_t at = (int32_t(word >> 21) - lowRow) * width + int32_t((word >> 9) & 0xFFF) - lowCol;
            AddWord(store.cells, store.marks, at, word);
        };
        // An edge's words follow one another and mostly meet the same cell: four quarters of the
        // block in step keep four sums going instead of one waiting on the last.
        const int32_t quarter = n / 4;
        for (int32_t i = 0; i < quarter; ++i) {
            add(first[i]);
            add(first[i + quarter]);
            add(first[i + 2 * quarter]);
            add(first[i + 3 * quarter]);
        }
        for (int32_t i = 4 * quarter; i < n; ++i)
            add(first[i]);
        for (int32_t row = lowRow; row <= highRow; ++row) {
            Cell* cells = store.cells + (row - lowRow) * width;
            uint8_t* marks = store.marks + (row - lowRow) * width;
            leftSide(row, marks);
            rowFn(row, cells, marks, lowCol, width, sides.up[row], sides.down[row], sides.right[row],
                  int32_t(r.colRight));
        }
        return;
    }
    // Counting pass by row: afterwards row r's words lie in `second` from starts[r - 1] (0 for
    // the first row) to starts[r].
    int32_t* starts = store.starts;
    uint32_t* second = r.second;
    if (n > 0) {
        for (int32_t i = 0; i < n; ++i)
            ++starts[(first[i] >> 21) + 1];
        for (int32_t row = wordLow + 1; row <= wordHigh + 1; ++row)
            starts[row] += starts[row - 1];
        for (int32_t i = 0; i < n; ++i)
            second[starts[first[i] >> 21]++] = first[i];
    }
    for (int32_t row = lowRow; row <= highRow; ++row) {
        const bool inWords = row >= wordLow && row <= wordHigh;
        const int32_t begin = inWords && row > wordLow ? starts[row - 1] : 0;
        const int32_t end = inWords ? starts[row] : 0;
        for (int32_t i = begin; i < end; ++i)
            AddWord(store.cells, store.marks, int32_t((second[i] >> 9) & 0xFFF) - lowCol, second[i]);
        const bool left = leftSide(row, store.marks);
        if (begin == end && !left) continue;
        rowFn(row, store.cells, store.marks, lowCol, width, sides.up[row], sides.down[row], sides.right[row],
              int32_t(r.colRight));
    }
    if (n > 0)
        for (int32_t row = wordLow; row <= wordHigh + 1; ++row)
            starts[row] = 0;
}

template <typename Emit> void CellSpans(PolygonRasterizer& r, Emit emit) {
    CellRows(
        r, [&](int32_t row, Cell * cells, uint8_t * marks, int32_t base, int32_t width, int32_t leftUp,
               int32_t leftDown, bool right, int32_t colRight) __attribute__((always_inline)) {
            EmitCellRow(emit, r.fillRule, row, cells, marks, base, width, leftUp, leftDown, right, colRight);
        });
}

template <bool NonZero> inline int32_t RuleOf(int32_t cov) {
    if constexpr (NonZero) {
        const int32_t a = cov < 0 ? -cov : cov;
        return a > 255 ? 255 : a;
    } else {
        return (cov & 0x100) ? 255 - (cov & 0xFF) : (cov & 0xFF);
    }
}

// One row of a plain-colour fill on an offscreen port, written the way EmitCellRow's spans are
// but gathered: every pixel a span would set, partial or in a short run, goes into one row of
// colours, cut only where a pixel is left alone, and a long run keeps a span of its own.
template <bool NonZero>
void JoinedRow(FillContext& f, int32_t row, Cell* cells, uint8_t* marks, int32_t base, int32_t width,
               int32_t leftUp, int32_t leftDown, bool right, int32_t colRight) {
    Color* const px = f.pending.pixels;
    DrawPort* const port = f.object->port;
    const Color colour = f.colour;
    const int32_t alphaPlus = int32_t(colour.alpha) + 1;
    const bool gamma = f.gamma, stroke = f.stroke;
    auto shade = [&](int32_t v) __attribute__((always_inline)) {
        Color c = colour;
        c.alpha = uint8_t((alphaPlus * (gamma ? int32_t(g_coverage[v & 0xFF]) : v)) >> 8);
        return c;
    };
    int32_t n = 0, segX = 0;
    auto flush = [&]() __attribute__((always_inline)) {
        if (n == 0) return;
        if (stroke)
            port->PlotStrokeRow(segX, row, px, n);
        else
            port->PlotPaintRow(segX, row, px, n);
        n = 0;
    };
    auto run = [&](int32_t x, int32_t count, int32_t v) __attribute__((always_inline)) {
        if (count <= 0) return;
        if (v == 0) return flush();
        const Color c = shade(v);
        if (count >= kLoneRun) {
            flush();
            if (stroke)
                port->PlotStrokeSpan(x, x + count - 1, row, &c);
            else
                port->PlotPaintSpan(x, x + count - 1, row, &c);
            return;
        }
        if (n == 0) segX = x;
        uint32_t word;
        std::memcpy(&word, &c, 4);
        FillWords(px + n, word, size_t(count));
        n += count;
    };
    int32_t c = -1, w = 0;
    const __m128i zero = _mm_setzero_si128();
    for (int32_t j = 0; j < width; j += 16) {
        __m128i* m = reinterpret_cast<__m128i*>(marks + j);
        uint32_t bits = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(m), zero))) ^ 0xFFFFu;
        if (!bits) continue;
        _mm_store_si128(m, zero);
        do {
            const int32_t i = j + __builtin_ctz(bits), col = base + i;
            bits &= bits - 1;
            // The run since the last cell has the winding that cell left; this cell's own pixel
            // starts from the same winding.
            if (c >= 0) run(c + 1, col - c - 1, RuleOf<NonZero>(32 * w));
            const Cell k = cells[i];
            cells[i] = 0;
            uint32_t up = uint32_t(CellUp(k)), down = uint32_t(CellDown(k));
            int32_t net = CellNet(k);
            if (col == 0) {
                up += 255 * uint32_t(leftUp);
                down += 255 * uint32_t(leftDown);
                net += leftUp - leftDown;
            }
            // Both sums are never negative: the quotients truncate as EmitCellRow's signed ones.
            const int32_t v = RuleOf<NonZero>(32 * w + int32_t(256 * up / 2040) - int32_t(256 * down / 2040));
            if (v == 0) {
                flush();
            } else {
                if (n == 0) segX = col;
                px[n++] = shade(v);
            }
            w += net;
            c = col;
        } while (bits);
    }
    if (right && c >= 0) run(c + 1, colRight - c - 1, RuleOf<NonZero>(32 * w));
    flush();
}
} // namespace

void ScanConverterSetup() {
    if (!g_scratch.Empty()) return;
    if (!g_scratch.Alloc(kScanScratchBytes)) return;
    const float inv255 = 0.003921569f;
    for (int i = 0; i < 256; ++i) {
        int e = 31 * (i / 31);
        float base = float(e) * inv255;
        g_coverage[i] = uint8_t(int(std::floor(255.0f * std::pow(base, 0.45454544f) + 0.5f)));
    }
    g_maxUsed = 0;
}

GlobalBlock& ScanScratchBlock() {
    return g_scratch;
}
const uint8_t* CoverageTable() {
    return g_coverage;
}
int32_t ScanConverterMaxUsed() {
    return g_maxUsed;
}

PolygonRasterizer::PolygonRasterizer() {
    ScanConverterSetup();
    first = write = static_cast<uint32_t*>(g_scratch.memory);
    second = first ? first + kScanHalfWords : nullptr;
    ResetBounds();
}

PolygonRasterizer::~PolygonRasterizer() {
    first = second = write = nullptr;
}

void PolygonRasterizer::ResetBounds() {
    minX = minY = FLT_MAX;
    maxX = maxY = FLT_MIN;
    blockTurn = ++g_blockTurn;
    wordRowLow = kScanMaxRows, wordRowHigh = -1, wordColLow = kScanMaxColumns, wordColHigh = -1;
}

bool PolygonRasterizer::Begin(GraphicObject* o) {
    write = first;
    ResetBounds();
    fillRule = 1;
    object = o;
    g_sides.Clear();
    rowTop = INT64_MIN, rowBottom = INT64_MAX, colRight = INT64_MAX;
    if (o && o->port && !o->port->PlotLimits(rowTop, rowBottom, colRight))
        rowTop = INT64_MIN, rowBottom = INT64_MAX, colRight = INT64_MAX;
    return first != nullptr && o != nullptr;
}

bool PolygonRasterizer::Reset() {
    write = first;
    ResetBounds();
    fillRule = 1;
    g_sides.Clear();
    rowTop = INT64_MIN, rowBottom = INT64_MAX, colRight = INT64_MAX;
    return first != nullptr;
}

void PolygonRasterizer::AddEdge(FloatPoint from, FloatPoint to) {
    ScanEdge edge;
    AddEdgePrepared(from, to, edge);
}

bool PolygonRasterizer::AddEdgePrepared(FloatPoint from, FloatPoint to, ScanEdge& edge) {
    if (from.x == to.x && from.y == to.y) return false;
    if (from.x < minX) minX = from.x;
    if (to.x > maxX) maxX = to.x;
    if (from.y < minY) minY = from.y;
    if (to.y > maxY) maxY = to.y;
    if (!first) return false;
    int32_t x0, y0, x1, y1;
    ScanUnits(from, x0, y0);
    ScanUnits(to, x1, y1);
    if (!(from.y < to.y) && y0 < y1) return false; // a y that is not a number: no order of the rows
    if (!PrepareScanEdge(x0, y0, x1, y1, edge)) return false;
    AddPreparedEdge(edge);
    return true;
}

void ScanUnits(FloatPoint p, int32_t& x, int32_t& y) {
    x = FloorToInt(p.x * 256.0f);
    y = FloorToInt(p.y * 8.0f);
}

bool PrepareScanEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1, ScanEdge& e) {
    // Only an edge whose ends lie in different sub-rows has crossings, and then the order of the
    // sub-rows is the order of the points' y.
    e.dir = y0 < y1 ? 1 : 0;
    e.xt = e.dir ? x0 : x1, e.yt = e.dir ? y0 : y1, e.xb = e.dir ? x1 : x0, e.yb = e.dir ? y1 : y0;
    if (e.yt >= e.yb) return false;
    e.step = e.xb > e.xt ? 1 : -1;
    e.dx = e.xb > e.xt ? e.xb - e.xt : e.xt - e.xb;
    e.dy = e.yb - e.yt;
    // err stays in (0, dy], so adding dx advances x by dx / dy whole steps plus at most one more:
    // the same walk without a division per sub-row. A steep edge needs no division.
    e.whole = e.dx < e.dy ? 0 : (e.dx / e.dy) * e.step;
    e.rest = e.dx < e.dy ? e.dx : e.dx % e.dy;
    // Over two sub-rows the error grows by 2 * rest: one whole step and less than dy, so a
    // double step carries at most once.
    const int64_t twice = 2 * e.rest >= e.dy ? -1 : 0;
    e.whole2 = 2 * e.whole + (e.step & twice);
    e.rest2 = 2 * e.rest - (e.dy & twice);
    return true;
}

void PolygonRasterizer::AddPreparedEdge(const ScanEdge& e) {
    if (!first) return;
    const int64_t xt = e.xt, xb = e.xb, yt = e.yt, yb = e.yb, dx = e.dx, dy = e.dy, step = e.step;
    const uint32_t dir = e.dir;
    int64_t err = dy, x = xt;
    // The walk starts at the first sub-row that is stored: row 0 at the lowest, and no row above
    // the port's. Skipping n sub-rows adds n * dx to the error, taken back in whole steps.
    const int64_t lowest = rowTop > 0 ? (rowTop < kMaxSubRows ? rowTop * 8 : kMaxSubRows) : 0;
    int64_t s = yt;
    if (yt < lowest) {
        err = dy + dx * (lowest - yt);
        if (err > dy) {
            int64_t k = (err - 1) / dy;
            x += k * step;
            err -= k * dy;
        }
        s = lowest;
    }
    // Rows past the word's range would wrap into low rows: the walk ends at the last row it holds,
    // or at the port's last row.
    int64_t end = yb < kMaxSubRows ? yb : kMaxSubRows;
    if (rowBottom < kMaxSubRows / 8) end = std::min(end, rowBottom > 0 ? rowBottom * 8 : 0);
    uint32_t* limit = first + kScanHalfWords;
    const int64_t whole = e.whole, rest = e.rest;
    // Only a column the words can hold starts the counted right side.
    const int64_t rightX = colRight > 0 && colRight <= kScanMaxColumns - 1 ? colRight * 256 : INT64_MAX;
    uint32_t* const edgeFirst = write;
    // x moves from xt to xb and stays between them: an edge wholly inside the columns the words
    // hold, with room for all its sub-rows, takes every crossing as a word without the checks.
    if (s < end && std::min(xt, xb) >= 0 && std::max(xt, xb) < std::min<int64_t>(rightX, kMaxX + 1) &&
        limit - write >= end - s) {
        // Two walks of double steps, one over the even sub-rows and one over the odd, so neither
        // waits on the other's error term.
        const int64_t whole2 = e.whole2, rest2 = e.rest2;
        int64_t xe = x, ee = err, xo = x + whole, eo = err + rest;
        const int64_t oddCarry = eo > dy ? -1 : 0;
        xo += step & oddCarry;
        eo -= dy & oddCarry;
        uint32_t* out = write;
        for (; s + 1 < end; s += 2, out += 2) {
            out[0] = uint32_t(s >> 3) << 21 | uint32_t(xe) << 1 | dir;
            out[1] = uint32_t((s + 1) >> 3) << 21 | uint32_t(xo) << 1 | dir;
            xe += whole2;
            ee += rest2;
            const int64_t ce = ee > dy ? -1 : 0;
            xe += step & ce;
            ee -= dy & ce;
            xo += whole2;
            eo += rest2;
            const int64_t co = eo > dy ? -1 : 0;
            xo += step & co;
            eo -= dy & co;
        }
        if (s < end) *out++ = uint32_t(s >> 3) << 21 | uint32_t(xe) << 1 | dir, ++s;
        write = out;
    }
    for (; s < end; ++s) {
        if (x < 0 || x >= rightX) {
            const int32_t row = int32_t(s / 8);
            if (x >= rightX)
                g_sides.right[row] = 1;
            else if (dir)
                ++g_sides.up[row];
            else
                ++g_sides.down[row];
            g_sides.Touch(row);
        } else {
            if (write >= limit) break;
            int64_t cx = x > kMaxX ? kMaxX : x;
            *write++ = ((uint32_t(s / 8) << 20) | uint32_t(cx)) << 1 | dir;
        }
        x += whole;
        err += rest;
        if (err > dy) {
            x += step;
            err -= dy;
        }
    }
    if (write > edgeFirst) {
        // Along one edge the rows and the columns of its words only grow or only shrink.
        const int32_t r0 = int32_t(edgeFirst[0] >> 21), r1 = int32_t(write[-1] >> 21);
        const int32_t c0 = int32_t((edgeFirst[0] >> 9) & 0xFFF), c1 = int32_t((write[-1] >> 9) & 0xFFF);
        wordRowLow = std::min(wordRowLow, r0);
        wordRowHigh = std::max(wordRowHigh, r1);
        wordColLow = std::min({wordColLow, c0, c1});
        wordColHigh = std::max({wordColHigh, c0, c1});
    }
    int32_t used = CrossingCount();
    if (used > g_maxUsed) g_maxUsed = used;
}

void PolygonRasterizer::Sort() {
    const size_t n = size_t(write - first);
    if (n < 2) return;
    // Spans only sums the words of one row and column, so ordering by row, then column, is all it
    // needs: a stable counting pass by column, then one by row, over the ranges the words use.
    uint32_t lowRow = first[0] >> 21, highRow = lowRow;
    uint32_t lowCol = (first[0] >> 9) & 0xFFF, highCol = lowCol;
    for (size_t i = 1; i < n; ++i) {
        const uint32_t row = first[i] >> 21, col = (first[i] >> 9) & 0xFFF;
        lowRow = std::min(lowRow, row);
        highRow = std::max(highRow, row);
        lowCol = std::min(lowCol, col);
        highCol = std::max(highCol, col);
    }
    thread_local std::vector<uint32_t> starts;
    auto pass = [&](const uint32_t* from, uint32_t* to, uint32_t shift, uint32_t mask, uint32_t low,
                    uint32_t high) {
        starts.assign(size_t(high - low) + 2, 0);
        for (size_t i = 0; i < n; ++i)
            ++starts[((from[i] >> shift) & mask) - low + 1];
        for (size_t k = 1; k < starts.size(); ++k)
            starts[k] += starts[k - 1];
        for (size_t i = 0; i < n; ++i)
            to[starts[((from[i] >> shift) & mask) - low]++] = from[i];
    };
    pass(first, second, 9, 0xFFF, lowCol, highCol);
    pass(second, first, 21, 0x7FF, lowRow, highRow);
}

void PolygonRasterizer::SortedSpans(SpanCallback callback, void* context) {
    const int32_t n = CrossingCount();
    const SideCounts& sides = g_sides;
    // Row by row, a group per column: a group's pixel takes its partial coverage, and the run up
    // to the next group the winding left. The counted crossings left of column 0 join its group;
    // those at the right edge end the row with a group whose own pixel the port does not show.
    int32_t i = 0, sideRow = sides.Next(0);
    while (i < n || sideRow != INT32_MAX) {
        const int32_t wordRow = i < n ? int32_t(first[i] >> 21) : INT32_MAX;
        const int32_t row = std::min(wordRow, sideRow);
        const bool side = row == sideRow;
        int32_t c = 0, w0 = 0, w = 0, a = 0, b = 0;
        bool open = false;
        auto finish = [&] {
            int32_t cov = 32 * w0 + (256 * a) / 2040 + (256 * b) / 2040;
            if (cov != 0) {
                int32_t v = ApplyRule(cov, fillRule);
                if (v) callback(context, c, row, 1, v);
            }
        };
        auto enter = [&](int32_t col) {
            if (open) {
                finish();
                w0 = w;
                if (w0 != 0) {
                    int32_t v = ApplyRule(32 * w0, fillRule);
                    if (v) callback(context, c + 1, row, col - c - 1, v);
                }
            }
            open = true;
            a = b = 0;
            c = col;
        };
        if (side && (sides.up[row] || sides.down[row])) {
            enter(0);
            w += sides.up[row] - sides.down[row];
            a += 255 * sides.up[row];
            b -= 255 * sides.down[row];
        }
        for (; i < n && int32_t(first[i] >> 21) == row; ++i) {
            const uint32_t word = first[i];
            const int32_t col = int32_t((word >> 9) & 0xFFF);
            if (!open || col != c) enter(col);
            const int32_t frac = int32_t((word >> 1) & 0xFF);
            if (word & 1) {
                ++w;
                a += 255 - frac;
            } else {
                --w;
                b -= 255 - frac;
            }
        }
        if (side && sides.right[row]) {
            enter(int32_t(colRight));
            open = false;
        }
        if (open) finish();
        if (side) sideRow = sides.Next(row + 1);
    }
}

void PolygonRasterizer::RenderSpans(SpanCallback callback, void* context) {
    if (!first || !callback) return;
    CellSpans(*this, [&](int32_t x, int32_t y, int32_t count, int32_t coverage) {
        callback(context, x, y, count, coverage);
    });
}

void PolygonRasterizer::RenderSpansSorted(SpanCallback callback, void* context) {
    if (!first || !callback) return;
    Sort();
    SortedSpans(callback, context);
}

void PolygonRasterizer::Fill(GraphicObject* o, Color colour, const Gradient* gradient, bool stroke,
                             bool gamma) {
    FillContext f{this, o, colour, gradient, stroke, gamma, g_pending};
    g_pending.count = 0;
    const bool offscreen = typeid(*o->port) == typeid(OffscreenPort);
    if (offscreen && !gradient) {
        auto rows = [&](auto nonZero) {
            CellRows(*this, [&](int32_t row, Cell* cells, uint8_t* marks, int32_t base, int32_t width,
                                int32_t leftUp, int32_t leftDown, bool right, int32_t colRight) {
                JoinedRow<decltype(nonZero)::value>(f, row, cells, marks, base, width, leftUp, leftDown,
                                                    right, colRight);
            });
        };
        if (fillRule == 0)
            rows(std::false_type{});
        else
            rows(std::true_type{});
    } else if (offscreen) {
        CellSpans(
            *this, [&](int32_t x, int32_t y, int32_t count, int32_t coverage)
                       __attribute__((always_inline)) { JoinedCallback(f, x, y, count, coverage); });
    } else {
        CellSpans(*this, [&](int32_t x, int32_t y, int32_t count, int32_t coverage) {
            FillCallback(&f, x, y, count, coverage);
        });
    }
    Flush(f);
}

void PolygonRasterizer::FillWithPaint(GraphicObject* o) {
    if (!first || !o || !o->port) return;
    RefPtr<Gradient> g = o->PaintGradient();
    Fill(o, o->paintColor, g.get(), false, o->textFont > 0 && o->textSize < 16.0f);
}

void PolygonRasterizer::FillWithStroke(GraphicObject* o) {
    if (!first || !o || !o->port) return;
    RefPtr<Gradient> g = o->StrokeGradient();
    Fill(o, o->strokeColor, g.get(), true, false);
}

} // namespace mizar::graphics
