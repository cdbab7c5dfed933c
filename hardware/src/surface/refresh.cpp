// The refresh queue: a static pool of 256 ranges, merged while they touch, drawn in every surface
// window once due and the program has time, and kept when a run gives way to surface input.
#include <algorithm>
#include <vector>

#include "hardware/surface/refresh.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {
// Marks a range whose start is a real memory address instead of an offset into a handle. It is
// compared but not dereferenced, so it must stay distinct from null and from real handles.
const void* const kAbsolute = reinterpret_cast<const void*>(1);

// Once InitSurfaceRefreshQueue has run, an entry of the pool sits on either the free or the
// pending list, both linked through next. pending_count has to change together with the pending
// list.
struct RefreshQueue {
    RefreshRange pool[kRefreshRanges];
    RefreshRange* free = nullptr;
    RefreshRange* pending = nullptr;
    int32_t pending_count = 0;
    // Added to the due time of the next new range, then cleared at the end of QueueSurfaceRefresh,
    // so it serves a single request.
    int32_t delay = 0;
    bool running = false;
    // A counter, because forced runs can nest. While it is above zero, refresh_window draws on
    // even when surface input waits.
    int forced = 0;
    bool held = false;
    uint32_t last_end = 0, last_duration = 0, now = 0;
    std::vector<SurfaceRefreshTarget> targets;
    bool (*suspended)() = nullptr;
};
RefreshQueue& Q() {
    static RefreshQueue q;
    return q;
}

RefreshRange* take_free() {
    RefreshQueue& q = Q();
    RefreshRange* r = q.free;
    if (r) {
        q.free = r->next;
        r->next = nullptr;
    }
    return r;
}
void give_back(RefreshRange* r) {
    RefreshQueue& q = Q();
    r->next = q.free;
    q.free = r;
}

bool memory_failed() {
    return SurfaceReserveGivenUp();
}

// One window: the due ranges it shows are redrawn. 1 when it gave way to surface input.
int refresh_window(const SurfaceRefreshTarget& t) {
    RefreshQueue& q = Q();
    for (RefreshRange* r = q.pending; r; r = r->next) {
        // Giving way leaves the ranges queued, so windows already drawn in this run draw them
        // again in the next one.
        if (q.forced == 0 && SurfaceInputWaiting()) return 1;
        // The signed difference survives a wrap of the tick counter: due 5 against now 0xFFFFFFFB
        // gives 10, still in the future.
        if (int32_t(r->due - q.now) > 0) continue;
        const bool in_handle = r->base != nullptr && r->base != kAbsolute;
        if (in_handle && t.own_data_only && t.data != r->base) continue;
        const intptr_t length = r->end - r->start;
        if (!in_handle && r->start == 0) {
            // Address 0 stands for everything the window shows.
            if (t.redraw_all) t.redraw_all(t.window);
        } else if (length > 0) {
            const uint8_t* at = in_handle ? static_cast<Handle>(const_cast<void*>(r->base))->data + r->start
                                          : reinterpret_cast<const uint8_t*>(r->start);
            if (t.redraw_bytes) t.redraw_bytes(t.window, at, at + length);
        } else if (r->start != 0 && t.redraw_object) {
            // An empty range with a nonzero start carries an object in start rather than an
            // address to read from.
            t.redraw_object(t.window, r->start);
        }
    }
    return 0;
}
} // namespace

int32_t& SurfaceRefreshDelay() {
    return Q().delay;
}
int32_t PendingSurfaceRefreshCount() {
    return Q().pending_count;
}
const RefreshRange* PendingSurfaceRefreshes() {
    return Q().pending;
}
bool SurfaceRefreshSuspended() {
    return Q().suspended && Q().suspended();
}
void SetSurfaceRefreshSuspendTest(bool (*suspended)()) {
    Q().suspended = suspended;
}

void InitSurfaceRefreshQueue() {
    RefreshQueue& q = Q();
    q.pending = nullptr;
    q.pending_count = 0;
    q.free = nullptr;
    // The free list runs in ascending address order.
    for (int i = kRefreshRanges - 1; i >= 0; --i) {
        q.pool[i] = RefreshRange{};
        give_back(&q.pool[i]);
    }
    q.delay = 0;
    q.running = false;
    q.forced = 0;
    q.held = false;
    q.last_end = q.last_duration = 0;
}

void QueueSurfaceRefresh(Handle handle, intptr_t start, int32_t count) {
    RefreshQueue& q = Q();
    // Both lists can be empty together only before the pool has been threaded onto the free list.
    if (!q.free && !q.pending) InitSurfaceRefreshQueue(); // first use before the layer's start
    const void* base = handle;
    if (count < 0) {
        count = -count;
        base = kAbsolute;
    }
    const intptr_t end = start + count;
    for (;;) {
        RefreshRange* match = nullptr;
        for (RefreshRange* r = q.pending; r && !match; r = r->next) {
            if (r->base != base) continue;
            // Bounds are compared inclusively, so ranges that merely touch merge: 10 to 20 and 20
            // to 25 become 10 to 25. With count 0 only an identical empty entry matches, which
            // keeps objects apart from byte ranges.
            if (count > 0 ? (start <= r->start && r->start <= end) || (r->start <= start && start <= r->end)
                          : r->start == start && r->end == r->start)
                match = r;
        }
        if (match) {
            // The merged entry keeps its earlier due time; a delay set for the new request does
            // not postpone it.
            if (count > 0) {
                match->start = std::min(match->start, start);
                match->end = std::max(match->end, end);
            }
            break;
        }
        if (RefreshRange* r = take_free()) {
            q.now = SurfaceTicks();
            r->base = base;
            r->start = start;
            r->end = end;
            r->due = q.now + uint32_t(q.delay);
            r->next = q.pending;
            q.pending = r;
            ++q.pending_count;
            break;
        }
        // The pool is full: draw what is there, then queue again.
        if (memory_failed()) return;
        if (!q.pending) break;
        q.pending->due = 0;
        // An interrupted run would return no entry to the free list, so input must not stop this
        // one.
        ++q.forced;
        RunSurfaceRefresh();
        --q.forced;
        // When called from inside a drawing callback, the nested run returns at once and frees
        // nothing. The request is then dropped instead of looping forever.
        if (!q.free) break;
    }
    q.delay = 0;
    TrySurfaceRefresh();
}

void TrySurfaceRefresh() {
    RefreshQueue& q = Q();
    if (!q.pending || q.held || (q.suspended && q.suspended())) return;
    const uint32_t now = SurfaceTicks();
    const bool waiting_wait = SurfaceWaitState() != 0;
    // A run that took 10 ticks blocks the next until more than 10 ticks after its end, or more
    // than 40 while input waits. In a wait state the factor stays 1 and the run is forced.
    const uint32_t factor = SurfaceInputWaiting() && !waiting_wait ? 4 : 1;
    // The previous run's length bounds how much of the GUI thread drawing may take.
    if (int32_t(q.last_end - (now - factor * q.last_duration)) >= 0 && q.last_duration + q.last_end != 0)
        return;
    if (waiting_wait) ++q.forced;
    RunSurfaceRefresh();
    if (waiting_wait) --q.forced;
}

void HoldSurfaceRefresh() {
    Q().held = true;
}

void RunSurfaceRefresh() {
    RefreshQueue& q = Q();
    // Drawing may queue new ranges and so come back here; the running flag turns that inner call
    // into a no-op.
    if (q.running || memory_failed()) return;
    q.running = true;
    q.held = false;
    q.now = SurfaceTicks();
    const uint32_t run_start = q.now;
    bool interrupted = false;
    if (q.pending) {
        // A target may unregister while it draws: walk a copy.
        const std::vector<SurfaceRefreshTarget> targets = q.targets;
        for (const SurfaceRefreshTarget& t : targets) {
            if (t.no_background) continue;
            if (refresh_window(t)) {
                interrupted = true;
                break;
            }
        }
    }
    if (!interrupted) {
        // Walking the address of the link lets the head and later entries be unlinked in the same
        // way.
        RefreshRange** at = &q.pending;
        while (*at) {
            RefreshRange* r = *at;
            if (int32_t(r->due - q.now) <= 0) {
                *at = r->next;
                give_back(r);
                --q.pending_count;
            } else {
                at = &r->next;
            }
        }
    }
    q.last_end = SurfaceTicks();
    q.last_duration = q.last_end - run_start;
    q.running = false;
}

// refresh_window reads through the handle when it draws, so its ranges have to leave the queue
// before the block is freed. Null and absolute bases name no handle and are ignored.
void DropSurfaceRefreshFor(const void* base) {
    RefreshQueue& q = Q();
    if (!base || base == kAbsolute) return;
    RefreshRange** at = &q.pending;
    while (*at) {
        RefreshRange* r = *at;
        if (r->base == base) {
            *at = r->next;
            give_back(r);
            --q.pending_count;
        } else {
            at = &r->next;
        }
    }
}

void RegisterSurfaceRefreshTarget(const SurfaceRefreshTarget& target) {
    // Removing an earlier entry first keeps a window from being listed, and drawn, twice.
    UnregisterSurfaceRefreshTarget(target.window);
    Q().targets.push_back(target);
}
void UnregisterSurfaceRefreshTarget(void* window) {
    auto& v = Q().targets;
    v.erase(
        std::remove_if(v.begin(), v.end(), [&](const SurfaceRefreshTarget& t) { return t.window == window; }),
        v.end());
}

} // namespace mizar::hardware::surface
