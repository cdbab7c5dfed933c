/*
 * Converts both ways between window x in pixels and clock positions, which hold ticks in the bits
 * above the low byte. Conversions walk a list of points pairing a clock with an x and interpolate
 * between two neighbours, or use a plain ticks-per-pixel ratio where no list applies. The Editor
 * functions work relative to the map's folder offset and add or remove it around the Map
 * functions. Scale, draw override, search hint and last results sit in one shared
 * PositionMapGlobals, so a conversion can change what later readers of those fields see.
 */
#include "score/layout/xmap.h"

#include <algorithm>

#include "app/platform/alert.h"
#include "app/platform/deferred_calls.h"
#include "platform/core/byteorder.h"

namespace mizar::score {

namespace {

constexpr int32_t kTicksPerPixel[kHorizontalZoomSteps] = {
    1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 60, 80, 120, 160, 240, 320, 480, 640, 960, 1280, 1920};
constexpr int32_t kBar1Ticks = 0x9600;
// Highest tick count past bar 1 that still converts: 0x7E6A00 + 0x9600 = 0x7F0000, which shifted
// left by 8 gives 0x7F000000 and stays positive.
constexpr int32_t kLastTicks = 0x7E6A00;
constexpr int32_t kWindowSlack = 10;
constexpr int32_t kStaticMapEnd = 0x7E630000;
constexpr int32_t kLeftEdgeBar1 = 0x967800; // bar 1 plus 120 ticks
constexpr int32_t kOpenEndX = 0x7FFFFFFF;
constexpr uint16_t kAskChecked = 0x200;
constexpr const char* kAlertEqualX = "[1][dx = 0 in leftxtogclock][Oh]";

// The stored formats' 32-bit arithmetic: wrapped, never a signed overflow.
int32_t add(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}
int32_t sub(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) - uint32_t(b));
}
int32_t mul(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) * uint32_t(b));
}
int32_t shl(int32_t a, int32_t s) {
    // The mask keeps the count within 0 to 31, since shifting an int32_t by 32 or more is
    // undefined; a count of 33 shifts by 1.
    return int32_t(uint32_t(a) << (s & 31));
}
int32_t sar(int32_t a, int32_t s) {
    return a >> (s & 31);
}
int32_t div(int32_t a, int32_t b) {
    if (b == 0) return 0;
    // The smallest int32_t divided by -1 does not fit and may trap, so this case negates with
    // wrapping instead.
    if (b == -1) return sub(0, a);
    return a / b;
}
// a + d1 x d2 / d3 with the product in 64 bits, the division truncating.
int32_t lerp(int32_t a, int32_t d1, int32_t d2, int32_t d3) {
    // Unlike div(), this does not catch a zero d3; callers test for it first. With a = 1000, d1 =
    // 25, d2 = 2000 and d3 = 100 the result is 1500.
    return add(a, int32_t(uint32_t(int64_t(d1) * d2 / d3)));
}

// What lies left of the content-relative pixel 0 in window coordinates.
int32_t left_shift(const uint8_t* c) {
    // The scroll is a full 32-bit value, while the two fields below are signed 16-bit and are
    // sign-extended, so negative values survive.
    const int32_t scroll = int32_t(platform::le32(c + xmap::kScroll));
    const int32_t inset = int16_t(platform::le16(c + xmap::kLeftInset));
    const int32_t column = int16_t(platform::le16(c + xmap::kColumnWidth));
    return add(sub(add(inset, column), scroll), add(PositionMap().x_offset, kWindowSlack));
}

int32_t clamp_x(int32_t x) {
    return std::clamp(x, kLeftLimitX, kRightLimitX);
}

int32_t folder_offset_of(const uint8_t* c) {
    ScoreXMap* m = ScoreMapOf(c);
    return m ? m->folder_offset : 0;
}

// The points a conversion walks and whether they are map units (score) or pixels (static map).
struct MapInUse {
    // The points are borrowed, not owned. Those of the static map last only until map_in_use()
    // next rebuilds it.
    const XMapPoint* points = nullptr;
    size_t count = 0;
    bool scaled = false;
};

XMapPoint g_static[3];

// Picks the draw override first, then the window's own map unless it is in page view, then the
// linear fallback. Each choice yields at least two points, which the walk in x_to_clock() relies
// on to have a segment.
MapInUse map_in_use(const uint8_t* c) {
    PositionMapGlobals& g = PositionMap();
    if (g.override_points && g.override_count >= 2) return {g.override_points, g.override_count, true};
    ScoreXMap* m = ScoreMapOf(c);
    if (m && m->points.size() >= 2 && !IsPageView(c)) return {m->points.data(), m->points.size(), true};
    // The static linear map of a plain window, in pixels.
    const int32_t first = add(folder_offset_of(c), kBar1Position);
    g_static[0] = {0, first, 0};
    // The shift drops the low byte to get ticks, and the division turns them into pixels at the
    // current zoom, so these points need no score scale.
    g_static[1] = {0, kStaticMapEnd, div(sar(sub(kStaticMapEnd, first), 8), TicksPerPixelOf(c))};
    g_static[2] = {0, kNoClock, kOpenEndX};
    return {g_static, 3, false};
}

// Inverse of to_pixels(), apart from rounding: with factor 3 and shift 2, pixel 30 becomes 120 / 3
// = 40 units, and 3 x 40 >> 2 gives 30 again. A zero factor counts as 1.
int32_t to_map_units(const MapInUse& m, int32_t rel) {
    if (!m.scaled) return rel;
    const ScoreScale& s = PositionMap().scale;
    return div(shl(rel, s.shift), s.factor ? s.factor : 1);
}
int32_t to_pixels(int32_t units) {
    const ScoreScale& s = PositionMap().scale;
    // The shift rounds down, also below zero: -3 shifted by 1 gives -2, where a division would
    // give -1.
    return sar(mul(s.factor, units), s.shift);
}

void show_equal_x_alert(intptr_t, intptr_t, intptr_t) {
    app::ShowAlert(1, kAlertEqualX);
}

// Finds the segment around x and interpolates its clocks. An x outside the map extends the first
// or last segment, with the result held at kMinClock or above. With left_edges each point counts
// from x minus its width, and the low byte of the result is cleared.
int32_t x_to_clock(const uint8_t* c, int32_t x, bool left_edges) {
    const MapInUse m = map_in_use(c);
    const int32_t X = to_map_units(m, sub(x, left_shift(c)));
    auto px = [&](size_t k) { return left_edges ? sub(m.points[k].x, m.points[k].width) : m.points[k].x; };
    size_t k = 1;
    // Starting at 1 and stopping at the last point means k - 1 and k both exist, even for an x
    // beyond either end.
    while (k + 1 < m.count && px(k) < X)
        ++k;
    const int32_t dx = sub(px(k), px(k - 1));
    if (dx == 0) {
        // Two points at the same x leave nothing to interpolate, so the later point's clock is the
        // answer.
        if (!left_edges) return m.points[k].clock;
        // Met while drawing: said once, later, so that painting is never re-entered.
        PositionMapGlobals& g = PositionMap();
        if (!g.dx_alert_shown) {
            g.dx_alert_shown = true;
            app::PostDeferredCall(show_equal_x_alert);
        }
        return m.points[k].clock & 0x7FFFFF00;
    }
    int32_t r =
        lerp(m.points[k - 1].clock, sub(X, px(k - 1)), sub(m.points[k].clock, m.points[k - 1].clock), dx);
    r = std::max(r, kMinClock);
    return left_edges ? (r & 0x7FFFFF00) : r;
}

// The first point at or after P, searched from the hint when asked and there is one.
const XMapPoint* search(const MapInUse& m, int32_t P, bool use_hint) {
    PositionMapGlobals& g = PositionMap();
    const XMapPoint* begin = m.points;
    const XMapPoint* last = m.points + m.count - 1;
    const XMapPoint* h = g.hint;
    if (use_hint && h && h >= begin && h <= last) {
        if (P > h->clock) {
            while (h < last && h->clock < P)
                ++h;
        } else if (P < h->clock) {
            while (h > begin && P < h->clock)
                --h;
            // Walking back stops at or before P, so one step forward restores "at or after": with
            // clocks 100, 200, 300, hint 300 and P 150, it backs up to 100 and returns 200.
            if (h->clock != P && h < last) ++h;
        }
        // For P before the first point the second one is returned, so that x_of() has a
        // predecessor and can extend the first segment leftwards.
        if (h == begin && m.count > 1 && begin->clock > P) h = begin + 1;
        g.hint = h;
        return h;
    }
    const XMapPoint* e = begin;
    if (e->clock > P && m.count > 1) e = begin + 1;
    while (e < last && e->clock < P)
        ++e;
    return e;
}

// The map-unit x of P (left edges when asked); false when its segment has no length in time.
bool x_of(const XMapPoint* e, const MapInUse& m, int32_t P, bool left_edges, int32_t* X) {
    PositionMapGlobals& g = PositionMap();
    auto px = [&](const XMapPoint* p) { return left_edges ? sub(p->x, p->width) : p->x; };
    // The globals found and at_or_before record the points around P for later readers;
    // MapRangeToX() saves and restores them around its second call.
    g.found = e;
    if (e->clock == P) {
        g.at_or_before = e;
        *X = px(e);
        return true;
    }
    const XMapPoint* p = e > m.points ? e - 1 : e;
    g.at_or_before = p;
    const int32_t dc = sub(e->clock, p->clock);
    // On failure X is left untouched, so the caller has to supply its own value.
    if (dc == 0) return false;
    *X = lerp(px(p), sub(P, p->clock), sub(px(e), px(p)), dc);
    return true;
}

int32_t finish_x(const uint8_t* c, int32_t pixel) {
    const int32_t x = add(pixel, left_shift(c));
    // Stored before clamping, so that a caller can tell how far outside the limits the position
    // really lies.
    PositionMap().last_unclamped_x = x;
    return clamp_x(x);
}

int32_t right_limit() {
    PositionMap().last_unclamped_x = kRightLimitX;
    return kRightLimitX;
}

void apply_zoom(const uint8_t* c) {
    if (PositionMap().apply_zoom) PositionMap().apply_zoom(c);
}

int32_t mouse_x() {
    return PositionMap().mouse_x ? PositionMap().mouse_x() : 0;
}

} // namespace

// Starts an empty map as one straight segment from bar 1 to kNoClock. The shift by 9 is 8 bits for
// the low byte and one more, so 2 ticks make one map unit. Replacing the points invalidates
// pointers into the old array.
void ScoreXMap::Reset(int32_t folderOffset) {
    folder_offset = folderOffset;
    const int32_t first = add(folderOffset, kBar1Position);
    points.assign({XMapPoint{0, first, 0}, XMapPoint{0, kNoClock, sar(sub(kNoClock, first), 9)}});
}

PositionMapGlobals& PositionMap() {
    static PositionMapGlobals g;
    return g;
}
void ResetPositionMap() {
    PositionMap() = PositionMapGlobals{};
}

int32_t TicksPerPixel(int zoom_index) {
    // An index out of range takes the nearest end of the table, so the result is never zero and
    // can be divided by.
    return kTicksPerPixel[std::clamp(zoom_index, 0, kHorizontalZoomSteps - 1)];
}
int32_t TicksPerPixelOf(const uint8_t* content) {
    return TicksPerPixel(content ? content[xmap::kHorizontalZoom] : 0);
}

ScoreXMap* ScoreMapOf(const uint8_t* content) {
    auto f = PositionMap().score_map_of;
    ScoreXMap* m = content && f ? f(content) : nullptr;
    return m && !m->points.empty() ? m : nullptr;
}

bool IsPageView(const uint8_t* content) {
    return content && (platform::le16(content + xmap::kViewFlags) & xmap::kPageView);
}

// Keeps only the pointer, so the array must outlive its use, until ClearDrawOffset(). Fewer than
// two points do not replace the map, yet x_offset still shifts every conversion through
// left_shift().
void SetDrawOffset(const XMapPoint* points, size_t count, int32_t x_offset) {
    PositionMap().override_points = points;
    PositionMap().override_count = count;
    PositionMap().x_offset = x_offset;
}
void ClearDrawOffset() {
    SetDrawOffset(nullptr, 0, 0);
}

int32_t MapXToClock(const uint8_t* content, int32_t x) {
    if (!content) return kMinClock;
    return x_to_clock(content, x, false);
}

int32_t leftxtogclock(const uint8_t* content, int32_t x) {
    if (!content) return kMinClock;
    return x_to_clock(content, x, true);
}

int32_t EditorXToClock(const uint8_t* content, int32_t x) {
    if (!content) return kMinClock;
    if (ScoreXMap* m = ScoreMapOf(content)) {
        // Runs before the conversion because the map path reads the shared scale; the other Editor
        // functions that call it keep the same order.
        apply_zoom(content);
        return std::max(sub(MapXToClock(content, x), m->folder_offset), kMinClock);
    }
    const int32_t rel = sub(int16_t(x), left_shift(content));
    // At 12 ticks per pixel, 10 pixels right of the origin make 120 ticks, giving (0x9600 + 120)
    // << 8 = 0x967800.
    const int32_t v = mul(rel, TicksPerPixelOf(content));
    if (v > kLastTicks) return kNoClock;
    return std::max(shl(add(v, kBar1Ticks), 8), kMinClock);
}

int32_t EditorLeftEdgeClock(const uint8_t* content) {
    if (!content) return kMinClock;
    if (ScoreMapOf(content)) apply_zoom(content);
    return std::max(sub(MapXToClock(content, mouse_x()), folder_offset_of(content)), kMinClock);
}

int32_t ScoreMouseClock(const uint8_t* content) {
    if (!content) return kMinClock;
    PositionMapGlobals& g = PositionMap();
    // The page view needs y as well, so it goes to the hook when one is set; otherwise x alone
    // decides. The folder offset stays in the result.
    if (IsPageView(content) && g.page_x_to_clock)
        return g.page_x_to_clock(content, mouse_x(), g.mouse_y ? g.mouse_y() : 0);
    return MapXToClock(content, mouse_x());
}

int32_t MapClockToX(const uint8_t* content, int32_t position) {
    if (!content) return 0;
    PositionMapGlobals& g = PositionMap();
    ScoreXMap* m = ScoreMapOf(content);
    if (m && (g.override_points || !IsPageView(content))) {
        const MapInUse map = map_in_use(content);
        // Clearing the low byte makes the lookup work in whole ticks, as the shift by 8 does in
        // the linear path.
        const int32_t P = position & ~0xFF;
        int32_t X = 0;
        if (!x_of(search(map, P, true), map, P, false, &X)) return right_limit();
        return finish_x(content, to_pixels(X));
    }
    const int32_t pixel =
        div(sar(sub(sub(position, kBar1Position), folder_offset_of(content)), 8), TicksPerPixelOf(content));
    return finish_x(content, pixel);
}

int32_t EditorClockToX(const uint8_t* content, int32_t position) {
    if (!content) return 0;
    if (ScoreXMap* m = ScoreMapOf(content)) {
        apply_zoom(content);
        return MapClockToX(content, add(m->folder_offset, position));
    }
    const int32_t pixel = div(sar(sub(position, kBar1Position), 8), TicksPerPixelOf(content));
    return finish_x(content, pixel);
}

// Returns the clamped left x and leaves the width in object_width, with the unclamped pair in the
// globals. It searches without the hint and so does not move it.
int32_t MapRangeToX(int32_t position, int32_t length) {
    PositionMapGlobals& g = PositionMap();
    const uint8_t* c = g.current_window;
    if (!c) return 0;
    int32_t pixel1 = 0, width = 0;
    bool far_right = false;
    ScoreXMap* m = ScoreMapOf(c);
    if (m && (g.override_points || !IsPageView(c))) {
        const MapInUse map = map_in_use(c);
        const int32_t P = position & ~0xFF;
        const XMapPoint* e = search(map, P, false);
        int32_t X1 = 0, X2 = 0;
        far_right = !x_of(e, map, P, false, &X1);
        // The sum is formed in 64 bits and capped at kNoClock, so a long range near the end cannot
        // wrap to a negative clock.
        const int32_t P2 = int32_t(std::min<int64_t>(int64_t(P) + length, kNoClock));
        const XMapPoint* last = map.points + map.count - 1;
        const XMapPoint* f = e;
        // The end is sought onward from the start's point; an end inside the same segment keeps
        // that point and reuses the segment.
        if (P2 >= f->clock)
            while (f < last && f->clock < P2)
                ++f;
        const XMapPoint* found = g.found;
        const XMapPoint* before = g.at_or_before;
        if (!x_of(f, map, P2, false, &X2)) X2 = kOpenEndX;
        g.found = found;
        g.at_or_before = before;
        pixel1 = to_pixels(X1);
        // Subtracting two rounded edges makes adjoining ranges meet: at half scale, units 5 to 10
        // become pixels 2 to 5, width 3, where converting the length 5 alone would give 2.
        width = sub(to_pixels(X2), pixel1);
    } else {
        const int32_t tpp = TicksPerPixelOf(c);
        pixel1 = div(sar(sub(sub(position, kBar1Position), folder_offset_of(c)), 8), tpp);
        width = div(sar(length, 8), tpp);
    }
    const int32_t x1 = far_right ? kRightLimitX : add(pixel1, left_shift(c));
    g.last_unclamped_x = x1;
    g.last_unclamped_width = width;
    // Both edges are clamped before subtracting, so the stored width covers just the part within
    // the limits, but never less than kMinObjectWidth.
    const int32_t left = clamp_x(x1), right = clamp_x(add(x1, width));
    g.object_width = int16_t(std::max(sub(right, left), kMinObjectWidth));
    return left;
}

int32_t CurrentEditorClockToX(int32_t position, int32_t length) {
    return MapRangeToX(add(folder_offset_of(PositionMap().current_window), position), length);
}

int32_t MapClockToLeftX(const uint8_t* content, int32_t position) {
    if (!content) return 0;
    if (ScoreXMap* m = ScoreMapOf(content)) {
        PositionMapGlobals& g = PositionMap();
        // Left edges always walk the map, in the page view too.
        MapInUse map = g.override_points && g.override_count >= 2
                           ? MapInUse{g.override_points, g.override_count, true}
                           : MapInUse{m->points.data(), m->points.size(), true};
        if (map.count < 2) return finish_x(content, 0);
        const int32_t P = position & ~0xFF;
        int32_t X = 0;
        if (!x_of(search(map, P, true), map, P, true, &X)) return right_limit();
        return finish_x(content, to_pixels(X));
    }
    // Bar 1 lands 120 ticks to the left here compared with MapClockToX(): at 12 ticks per pixel,
    // that is 10 pixels.
    return finish_x(content, div(sar(sub(position, kLeftEdgeBar1), 8), TicksPerPixelOf(content)));
}

int16_t EditorClockToLeftX(const uint8_t* content, int32_t position) {
    return int16_t(MapClockToLeftX(content, add(folder_offset_of(content), position)));
}

int32_t ToggleToolbox(uint16_t argument) {
    PositionMapGlobals& g = PositionMap();
    // With this bit set the call only reports the state. Otherwise it flips the state before
    // calling the hook, which therefore sees the new value, and returns 1 whichever way it went.
    if (argument & kAskChecked) return g.toolbox_shown ? 1 : 0;
    g.toolbox_shown = !g.toolbox_shown;
    if (g.toolbox_changed) g.toolbox_changed();
    return 1;
}

} // namespace mizar::score
