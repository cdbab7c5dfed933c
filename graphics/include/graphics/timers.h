#pragma once
// The engine's time base: a millisecond clock, interval timers and frame listeners, all driven by
// one heartbeat (GfxTimersTickAll) that the host calls from the GUI thread's periodic pass. The
// engine never runs a timer thread of its own.
#include <cstdint>

namespace mizar::graphics {

// Milliseconds since the first call (0 at the first call), wrapping modulo 2^32.
uint32_t GfxElapsedMs();
// Tests drive the clock: `counter` answers ticks, `frequency` ticks per second. Null restores the
// platform's monotonic counter. Either way the next GfxElapsedMs starts again at 0.
using GfxCounterFunction = int64_t (*)();
void GfxSetClockCounter(GfxCounterFunction counter, int64_t frequency);

class GfxTimer {
public:
    GfxTimer(int32_t intervalMs, bool running);
    virtual ~GfxTimer();
    GfxTimer(const GfxTimer&) = delete;
    GfxTimer& operator=(const GfxTimer&) = delete;

    virtual void Start();
    virtual void Stop();
    virtual void SetInterval(int32_t ms) { interval = ms; }
    virtual void OnTimer() = 0;
    // Fires when at least one interval lies between the last fire and `now` (signed, wrap-safe).
    virtual void Tick(uint32_t now);

    bool running = false;
    int32_t interval = 0;
    uint32_t lastFire = 0;
    uint32_t fireCount = 0;
};

// The engine frame record handed to listeners; the last word counts passes.
struct FrameRecord {
    uint32_t words[3] = {0, 0, 0};
    uint32_t passCount = 0;
};

class FrameListener {
public:
    explicit FrameListener(bool enabled);
    virtual ~FrameListener();
    FrameListener(const FrameListener&) = delete;
    FrameListener& operator=(const FrameListener&) = delete;

    virtual void Enable() { enabled = true; }
    virtual void Disable() { enabled = false; }
    // OnFrame sees the record with its pass count raised by 1.
    virtual void Notify(FrameRecord record);
    virtual void ForwardFirst() { FirstHook(); }
    virtual void ForwardSecond() { SecondHook(); }
    virtual void OnFrame(FrameRecord record) = 0;
    virtual void FirstHook() {}
    virtual void SecondHook() {}

    bool enabled = false;
};

// Ticks every running timer with one reading of the clock.
void GfxTimersTick();
// Notifies every enabled listener with the record's pass count raised by 1.
void GlobalListNotify(FrameRecord record);
// The heartbeat: the timers, then the listeners with a copy of the engine frame record.
void GfxTimersTickAll();
// The engine's frame record (zero until the engine sets it).
FrameRecord& GfxEngineFrame();

} // namespace mizar::graphics
