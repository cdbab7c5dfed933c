#include "graphics/timers.h"

#include "graphics/exceptions.h"

#include "platform/core/clock.h"

#include <algorithm>
#include <new>
#include <vector>

namespace mizar::graphics {

namespace {

struct Clock {
    GfxCounterFunction counter = nullptr; // null: the platform's counter
    int64_t ticksPerMs = platform::kPerformanceFrequency / 1000;
    bool started = false;
    uint32_t startMs = 0;

    uint32_t NowMs() const {
        int64_t ticks = counter ? counter() : platform::PerformanceCounter();
        int64_t perMs = ticksPerMs > 0 ? ticksPerMs : 1;
        return uint32_t(uint64_t(ticks) / uint64_t(perMs));
    }
};

Clock& TheClock() {
    static Clock c;
    return c;
}

// Lists of live objects in construction order. An object destroyed while a walk runs (a panel
// closed from its own tick) leaves a null behind, so the walk skips it; the list is compacted when
// the outermost walk ends.
template <typename T> struct LiveList {
    std::vector<T*> entries;
    int walking = 0;

    void Add(T* p) {
        try {
            entries.push_back(p);
        } catch (const std::bad_alloc&) {
            throw GSysMemoryException();
        }
    }
    void Remove(T* p) {
        if (walking) {
            std::replace(entries.begin(), entries.end(), p, static_cast<T*>(nullptr));
        } else {
            entries.erase(std::remove(entries.begin(), entries.end(), p), entries.end());
        }
    }
    void EndWalk() {
        if (--walking == 0) entries.erase(std::remove(entries.begin(), entries.end(), nullptr), entries.end());
    }
};

LiveList<GfxTimer>& Timers() {
    static LiveList<GfxTimer> list;
    return list;
}
LiveList<FrameListener>& Listeners() {
    static LiveList<FrameListener> list;
    return list;
}

} // namespace

uint32_t GfxElapsedMs() {
    Clock& c = TheClock();
    uint32_t now = c.NowMs();
    if (!c.started) {
        c.started = true;
        c.startMs = now;
    }
    return now - c.startMs;
}

void GfxSetClockCounter(GfxCounterFunction counter, int64_t frequency) {
    Clock& c = TheClock();
    c.counter = counter;
    c.ticksPerMs = (counter ? frequency : platform::kPerformanceFrequency) / 1000;
    c.started = false;
}

GfxTimer::GfxTimer(int32_t intervalMs, bool run)
    : running(run), interval(intervalMs), lastFire(GfxElapsedMs()), fireCount(run ? 1 : 0) {
    Timers().Add(this);
}

namespace {
// The timer whose OnTimer runs; cleared when that timer is destroyed inside its own call, so
// the count after the call is not written into freed memory.
GfxTimer* g_ticking = nullptr;
} // namespace

GfxTimer::~GfxTimer() {
    if (g_ticking == this) g_ticking = nullptr;
    Timers().Remove(this);
}

void GfxTimer::Start() {
    running = true;
    fireCount = 1;
    lastFire = GfxElapsedMs();
}

void GfxTimer::Stop() {
    running = false;
    fireCount = 0;
}

void GfxTimer::Tick(uint32_t now) {
    if (int32_t(now - lastFire) < interval) return;
    lastFire = now;
    GfxTimer* const outer = g_ticking;
    g_ticking = this;
    OnTimer();
    const bool alive = g_ticking == this;
    g_ticking = outer;
    if (alive) ++fireCount;
}

FrameListener::FrameListener(bool on) : enabled(on) {
    Listeners().Add(this);
}

FrameListener::~FrameListener() {
    Listeners().Remove(this);
}

void FrameListener::Notify(FrameRecord record) {
    ++record.passCount;
    OnFrame(record);
}

void GfxTimersTick() {
    uint32_t now = GfxElapsedMs();
    LiveList<GfxTimer>& list = Timers();
    ++list.walking;
    // Timers made during the pass wait for the next one.
    size_t n = list.entries.size();
    for (size_t i = 0; i < n; ++i) {
        GfxTimer* t = list.entries[i];
        if (t && t->running) t->Tick(now);
    }
    list.EndWalk();
}

void GlobalListNotify(FrameRecord record) {
    ++record.passCount;
    LiveList<FrameListener>& list = Listeners();
    ++list.walking;
    size_t n = list.entries.size();
    for (size_t i = 0; i < n; ++i) {
        FrameListener* l = list.entries[i];
        if (l && l->enabled) l->Notify(record);
    }
    list.EndWalk();
}

FrameRecord& GfxEngineFrame() {
    static FrameRecord frame;
    return frame;
}

void GfxTimersTickAll() {
    GfxTimersTick();
    FrameRecord copy = GfxEngineFrame();
    ++copy.passCount;
    GlobalListNotify(copy);
}

} // namespace mizar::graphics
