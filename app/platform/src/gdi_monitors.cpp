/*
 * Picks the monitor a rectangle belongs to and shifts window points by a client origin, through
 * the callbacks held in GdiState. Whether a monitor list is available is decided once per display
 * source, while the list itself is fetched on each query. Selecting a monitor also stores its work
 * area in the shared state.
 */
#include "gdi_internal.h"

#include <algorithm>
#include <climits>

namespace mizar::app {

using namespace detail;

namespace {

GdiMonitor single_monitor() {
    const GdiState& g = gdi_state();
    // Without a callback for the primary screen, a fixed 1024 by 768 area at the origin stands in.
    if (g.display.primary) return g.display.primary();
    GdiMonitor m;
    m.screen = m.work = GdiRect{0, 0, 1024, 768};
    return m;
}

// The monitors in use: the system's list when it offers one (asked once), else the one screen.
std::vector<GdiMonitor> monitors() {
    GdiState& g = gdi_state();
    if (!g.monitors_looked_up) {
        g.monitors_looked_up = true;
        // Both callbacks are required; a source that lists monitors but has no client_rect is
        // treated as a single screen.
        g.multi_monitor = g.display.monitors && g.display.client_rect;
    }
    if (g.multi_monitor) {
        std::vector<GdiMonitor> list = g.display.monitors();
        // An empty list falls through to the single screen, so callers may use front() and index 0
        // unchecked.
        if (!list.empty()) return list;
    }
    return {single_monitor()};
}

int64_t overlap(const GdiRect& a, const GdiRect& b) {
    const int64_t w = int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
    const int64_t h = int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
    // Both sides are tested because two negative extents would multiply to a positive area.
    return w > 0 && h > 0 ? w * h : 0;
}

// Distance between two rectangles along the axes (0 when they touch or overlap).
int64_t gap(const GdiRect& a, const GdiRect& b) {
    const int64_t dx = std::max<int64_t>({0, int64_t(b.left) - a.right, int64_t(a.left) - b.right});
    const int64_t dy = std::max<int64_t>({0, int64_t(b.top) - a.bottom, int64_t(a.top) - b.bottom});
    // The distance stays squared, which is enough for comparing: 30 across and 40 down give 2500.
    return dx * dx + dy * dy;
}

} // namespace

void SetGdiDisplaySource(const GdiDisplaySource& source) {
    GdiState& g = gdi_state();
    g.display = source;
    // Makes the next query examine the new source's callbacks.
    g.monitors_looked_up = false;
}

int32_t SelectMonitorOfRect(const GdiRect& rect) {
    const std::vector<GdiMonitor> list = monitors();
    // The monitor with the largest share of the rectangle, else the nearest one.
    size_t best = 0;
    // Starting at -1 lets the first monitor win even with no overlap.
    int64_t best_overlap = -1, best_gap = INT64_MAX;
    for (size_t i = 0; i < list.size(); ++i) {
        const int64_t o = overlap(rect, list[i].screen), d = gap(rect, list[i].screen);
        // The gap counts only while no monitor overlaps; ties keep the earlier one.
        if (o > best_overlap || (o == 0 && best_overlap == 0 && d < best_gap)) {
            best = i;
            best_overlap = o;
            best_gap = d;
        }
    }
    gdi_state().screen_area = list[best].work;
    // The result is numbered from 1.
    return int32_t(best) + 1;
}

int32_t SelectMonitorAtPoint(int32_t x, int32_t y) {
    // A bare point has no area to overlap, so it becomes a 4 by 4 box.
    return SelectMonitorOfRect(GdiRect{x, y, x + 4, y + 4});
}

int32_t CountMonitorsMinDepth(bool enumerate) {
    const std::vector<GdiMonitor> list = monitors();
    const bool same_format = std::all_of(list.begin(), list.end(),
                                         [&](const GdiMonitor& m) { return m.depth == list.front().depth; });
    // Equal depths answer 1 however many monitors there are, and leave min_depth untouched.
    if (same_format) return 1;
    if (enumerate) {
        int32_t& depth = gdi_state().min_depth;
        depth = 256;
        for (const GdiMonitor& m : list)
            depth = std::min(depth, m.depth);
    }
    return int32_t(list.size());
}

bool WindowScreenRect(void* window, GdiRect* out, bool relative) {
    const GdiState& g = gdi_state();
    if (!out || !window || !g.display.client_rect) return false;
    return g.display.client_rect(window, relative, out);
}

namespace {
void add_origin(GdiPoint& point, bool in_mdi_client) {
    const GdiState& g = gdi_state();
    GdiRect r;
    // The point stays unchanged when there is no window or its rectangle cannot be had.
    if (!g.window || !g.display.client_rect || !g.display.client_rect(g.window, in_mdi_client, &r)) return;
    point.x += r.left;
    point.y += r.top;
}
} // namespace

void PointToMdiClient(GdiPoint& point) {
    add_origin(point, true);
}

void PointToScreen(GdiPoint& point) {
    add_origin(point, false);
}

} // namespace mizar::app
