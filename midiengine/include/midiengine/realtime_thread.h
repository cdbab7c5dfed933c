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

struct TickCounters {
    uint32_t ticks = 0;                  // ticks that ran
    uint32_t locked_skips = 0;           // ticks that found the song locked
    std::atomic<uint32_t> busy_skips{0}; // entries while another thread ran the tick
    uint32_t starts = 0, stops = 0;
    uint32_t wakeups = 0;
    int32_t stop_position = 0;
    uint8_t played = 0;
};
TickCounters& Ticks();

} // namespace mizar::midi
