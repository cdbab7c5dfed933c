#pragma once
// The real-time thread: sleeps on the tick timer "MizarMSTimer", the kick timer "MizarMSTimer2"
// and the quit event "MizarQuitTimer" (1000 ms time-out) and runs one engine tick per wake-up.
// The tick also runs from the audio callback through EngineTickHook; only one thread runs it at a
// time, and it takes the song's side of the SongLock before it touches the song.
#include <atomic>
#include <cstdint>

#include "midiengine/mtc_output.h"

namespace mizar::midi {

// Starts the thread (stopping a running one first) at time-critical priority where permitted.
void StartRealtimeTimer();
// Signals the quit event, joins the thread, and only then closes the timers and the event.
void StopRealtimeTimer();
bool RealtimeTimerRunning();
// Arms the tick timer `count` milliseconds ahead (see NextWakeDelay).
void ArmTickTimer(int count);
// Fires the kick timer at once; false when the thread is not running.
bool KickTickTimer();
void RunEngineTick();
void StepTick();
// GUI thread: waits up to `ms` for a running tick to end; false on time-out.
bool WaitEngineTickDone(uint32_t ms);
// Any thread: keeps every tick out while it lives (a tick that comes meanwhile counts a busy
// skip), so that what the tick owns can be reset or freed. Waits up to `ms` for a running tick
// to end; a nested scope, or one on the thread that runs the tick, passes straight through.
class EngineTickPark {
public:
    explicit EngineTickPark(uint32_t ms = 5000);
    ~EngineTickPark();
    EngineTickPark(const EngineTickPark&) = delete;
    EngineTickPark& operator=(const EngineTickPark&) = delete;
    // False when a tick did not end in time: the scope then keeps nothing out.
    bool parked() const { return parked_ || nested_; }

private:
    bool parked_ = false, nested_ = false;
};
void SendClockRealtime(uint8_t byte);

// The routine the audio engine's callback calls (RunEngineTick or StepTick).
using EngineTickRoutine = void (*)();
EngineTickRoutine& EngineTickHook();
// Has every audio engine block run the routine behind EngineTickHook (ports opened), or no
// longer (ports closing). Port sends of such a tick wait for the engine thread.
void InstallAudioEngineTick();
void RemoveAudioEngineTick();

// What later parts of the engine run inside the tick; null entries are not built yet.
struct EngineTickSteps {
    void (*audio_start_notice)() = nullptr;
    void (*audio_stop_notice)() = nullptr;
    void (*mtc_prepare)() = MtcPrepare;
    void (*play_to_lookahead)() = nullptr;
    void (*run_multitask_jobs)() = nullptr;
    void (*scheduled_jobs_run_due)() = nullptr;        // main position-stamped queue
    void (*scheduled_jobs_b_run_due)() = nullptr;      // object queue
    void (*job_queue_run_due)(uint64_t now) = nullptr; // delay queue
};
EngineTickSteps& TickSteps();

// Written by whichever thread runs the tick, read by tests and displays without order: relaxed.
struct TickCounters {
    std::atomic<uint32_t> ticks{0};        // ticks that ran
    std::atomic<uint32_t> locked_skips{0}; // ticks that found the song locked
    std::atomic<uint32_t> busy_skips{0};   // entries while another thread ran the tick
    std::atomic<uint32_t> starts{0}, stops{0};
    std::atomic<uint32_t> wakeups{0};
    std::atomic<int32_t> stop_position{0};
    std::atomic<uint8_t> played{0};
};
TickCounters& Ticks();

} // namespace mizar::midi
