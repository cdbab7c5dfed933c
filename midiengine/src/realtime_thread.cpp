#include "midiengine/realtime_thread.h"

#include "midiengine/mmc.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "audio/engine/audio_rates.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/midi_link.h"
#include "audio/engine/song_transport.h"
#include "engine_state.h"
#include "midiengine/deferred_sends.h"
#include "midiengine/engine_clock.h"
#include "midiengine/job_queue.h"
#include "midiengine/multitask.h"
#include "midiengine/playback.h"
#include "midiengine/tempo_lookup.h"
#include "platform/core/clock.h"
#include "platform/core/sync.h"
#include "platform/core/thread.h"
#include "song/lock.h"
#include "song/model_state.h"

namespace mizar::midi {

using detail::Engine;

namespace {

constexpr uint32_t kThreadTimeoutMs = 1000;

EngineTickSteps default_steps() {
    EngineTickSteps s;
    s.run_multitask_jobs = RunMultitaskJobs;
    s.scheduled_jobs_run_due = ScheduledJobsRunDue;
    s.scheduled_jobs_b_run_due = ScheduledJobsBRunDue;
    s.job_queue_run_due = DelayJobsRunDue;
    return s;
}

struct TimerThread {
    std::unique_ptr<platform::WaitableTimer> tick_timer;
    std::unique_ptr<platform::WaitableTimer> kick_timer;
    std::unique_ptr<platform::Event> quit;
    std::unique_ptr<platform::Thread> thread;
    std::atomic<platform::WaitableTimer*> kick{nullptr}; // what other threads may arm
    std::atomic<int> kickers{0};                         // threads inside KickTickTimer
    std::atomic<bool> in_tick{false};                    // only one thread runs the tick
    std::atomic<int16_t> nesting{-1};                    // -1 while no tick runs
    uint32_t queue_divider = 2;
    EngineTickSteps steps = default_steps();
    TickCounters counters;
    EngineTickRoutine hook = RunEngineTick;
    // A play's start waiting for its first audio block to be heard (platform microseconds).
    bool start_waiting = false;
    uint64_t start_heard_us = 0;
};

// The longest a start waits for the audio (four blocks of the largest size are less).
constexpr uint64_t kLongestStartWaitUs = 1'000'000;

TimerThread& T() {
    static TimerThread t;
    return t;
}

int wake_delay();

// The audio side's timer hook hears every millisecond that passed since it last ran, however
// far apart the timer's wake-ups are (a bounded catch-up after a long stall).
void run_timer_hook(uint64_t& last_ms) {
    const uint64_t now = MicrosecondClock() / 1000;
    audio::MidiTimerHookFn hook = audio::MidiTimerHook().load(std::memory_order_acquire);
    if (hook == nullptr || last_ms == 0 || now < last_ms) {
        last_ms = now;
        return;
    }
    for (uint64_t n = std::min<uint64_t>(now - last_ms, 1000); n > 0 && hook != nullptr; --n) {
        hook();
        hook = audio::MidiTimerHook().load(std::memory_order_acquire);
    }
    last_ms = now;
}

void thread_proc() {
    TimerThread& t = T();
    platform::Waitable* handles[3] = {t.tick_timer.get(), t.kick_timer.get(), t.quit.get()};
    uint64_t hook_ms = 0;
    for (;;) {
        int r = platform::WaitForAny(std::span<platform::Waitable* const>(handles, 3), kThreadTimeoutMs);
        if (r == 2) return;
        t.counters.wakeups.fetch_add(1, std::memory_order_relaxed);
        if (r == 0 || r == platform::kWaitTimeout) {
            Engine().clock.wake_guard.store(0);
            RunEngineTick();
            run_timer_hook(hook_ms);
            ArmTickTimer(wake_delay());
        } else if (r == 1) {
            Engine().clock.kick_pending.store(0);
            RunEngineTick();
        }
    }
}

// Received events are routed with the input as their source (the Sequencer Input records them
// at their own positions).
void drain_input() {
    int saved = RoutingSource();
    SetRoutingSource(4);
    DrainMidiInput();
    SetRoutingSource(saved);
}

void fire_alarm_if_due(song::SongArena* s) {
    EngineClock& c = Engine().clock;
    int32_t at = c.alarm_position.load();
    if (at >= kNoPosition || SongWord(s, songhdr::kSongPosition) < at) return;
    // Cleared before the call, so that the routine may set a new alarm.
    c.alarm_position.store(kNoPosition);
    if (c.alarm_routine) c.alarm_routine();
}

void run_queues(uint64_t now) {
    TimerThread& t = T();
    // What this tick's input and jobs sent through the main queue leaves now, not a wake-up later.
    ScheduledJobsRunDue();
    if (t.steps.job_queue_run_due) t.steps.job_queue_run_due(now);
    if (--t.queue_divider == 0) {
        t.queue_divider = 2;
        if (t.steps.scheduled_jobs_b_run_due) t.steps.scheduled_jobs_b_run_due();
    }
}

void tick_playing(song::SongArena* s) {
    TimerThread& t = T();
    EngineClock& c = Engine().clock;
    if (!c.running.load()) {
        // On internal sync the song clock starts when the audio's first block, rendered from the
        // start position, is heard: the song stands at its start until then. An external clock
        // cannot wait; nor can a clock already running (a locate while playing).
        const bool starts = !(SongByte(s, songhdr::kPlayState) & 1);
        uint64_t heard = 0;
        if (starts && !t.start_waiting && int8_t(SongByte(s, songhdr::kSyncSource)) == 0 &&
            audio::AudioStartWaitTake(&heard)) {
            t.start_waiting = true;
            t.start_heard_us = std::min(heard, platform::MicrosecondsNow() + kLongestStartWaitUs);
        }
        if (t.start_waiting) {
            if (platform::MicrosecondsNow() < t.start_heard_us) return;
            t.start_waiting = false;
        }
        // The start is now, not at the last stopped tick's reading of the clock.
        MicrosecondClock();
        SongClockRebase(s, 0);
        if (t.steps.audio_start_notice) t.steps.audio_start_notice();
        if (!(SongByte(s, songhdr::kPlayState) & 1)) {
            c.running.store(1);
            t.counters.starts.fetch_add(1, std::memory_order_relaxed);
            if (t.steps.mtc_prepare) t.steps.mtc_prepare();
            // The pointer to where the song starts, then Start from bar 1 or Continue.
            SendSongPositionPointer(SongWord(s, songhdr::kSongPosition));
        }
    }
    SongClockAdvance(s);
    MtcTickSend();
    // Under time code the reception compares what arrives with the count at the song position.
    if (int8_t(SongByte(s, songhdr::kSyncSource)) == 8) UpdateTimecodeReference(s);
    fire_alarm_if_due(s);
    if (t.steps.scheduled_jobs_run_due) t.steps.scheduled_jobs_run_due();
    if (!RingEmpty(Engine().input.ring)) drain_input();
    if (t.steps.play_to_lookahead) t.steps.play_to_lookahead();
    if (t.steps.run_multitask_jobs) t.steps.run_multitask_jobs();
}

void tick_stopped(song::SongArena* s) {
    TimerThread& t = T();
    EngineClock& c = Engine().clock;
    t.start_waiting = false;
    if (c.running.load()) {
        c.running.store(0);
        t.counters.stop_position.store(SongWord(s, songhdr::kSongPosition), std::memory_order_relaxed);
        t.counters.stops.fetch_add(1, std::memory_order_relaxed);
        MtcStop();
        if (t.steps.audio_stop_notice) t.steps.audio_stop_notice();
        // The stop leaves at the position the song stopped at, not behind the look-ahead's last event.
        OutputSettings().current_play_position = SongWord(s, songhdr::kSongPosition);
        SendClockRealtime(0xFC);
        // The next start rebuilds the feed at the position it starts from.
        if (int8_t(SongByte(s, songhdr::kEngineState)) > 0) SetSongByte(s, songhdr::kEngineState, 0);
    }
    MicrosecondClock();
    SendSongPositionPointer(SongWord(s, songhdr::kSongPosition));
    if (t.steps.scheduled_jobs_run_due) t.steps.scheduled_jobs_run_due();
    if (!RingEmpty(Engine().input.ring)) drain_input();
    if (int8_t(SongByte(s, songhdr::kEngineState)) >= 0 && t.steps.run_multitask_jobs)
        t.steps.run_multitask_jobs();
}

constexpr uint64_t kInputWaitUs = 2000;

thread_local song::SongArena* t_input_song = nullptr;
// Set while this thread holds `in_tick` (running a tick, or parking the ticks out).
thread_local bool t_holds_tick = false;

// Set while this thread runs a tick's work (or takes a MIDI input byte under the tick's hold):
// what it does there must not wait on files or locks of the window side.
thread_local bool t_runs_tick = false;
struct RunsTickScope {
    bool saved = t_runs_tick;
    RunsTickScope() { t_runs_tick = true; }
    ~RunsTickScope() { t_runs_tick = saved; }
    RunsTickScope(const RunsTickScope&) = delete;
    RunsTickScope& operator=(const RunsTickScope&) = delete;
};

bool enter_tick() {
    if (T().in_tick.exchange(true, std::memory_order_acquire)) return false;
    t_holds_tick = true;
    return true;
}
void leave_tick() {
    t_holds_tick = false;
    T().in_tick.store(false, std::memory_order_release);
}

// The audio engine's block runs the tick too. What that tick sends to ports waits in the
// deferred ring: the engine thread, kicked once, sends it.
void audio_block_tick(const audio::AudioTickBlock&) noexcept {
    DeferredSendScope deferred;
    const uint32_t before = DeferredSends().queued.load(std::memory_order_relaxed);
    if (EngineTickRoutine routine = T().hook) routine();
    if (DeferredSends().queued.load(std::memory_order_relaxed) != before) KickEngine();
}

// The wake-up reads the feed and the clock that the tick owns: it is worked out with the tick
// held and the song's side of the lock taken; when either is busy, the thread looks again soon.
int wake_delay() {
    if (!enter_tick()) return 1;
    int ms = 1;
    if (song::EngineTickBegin()) {
        ms = NextWakeDelay();
        song::EngineTickEnd();
    } else if (!detail::EngineSong()) {
        ms = NextWakeDelay();
    }
    leave_tick();
    return ms;
}

} // namespace

namespace detail {

song::SongArena* InputSong() {
    return t_input_song;
}

bool ThisThreadRunsTheTick() {
    return t_runs_tick;
}

InputSongScope::InputSongScope() {
    saved_ = t_input_song;
    // A tick is short: wait for it rather than lose what the byte does to the clock.
    uint64_t start = platform::MicrosecondsNow();
    while (!enter_tick()) {
        if (platform::MicrosecondsNow() - start > kInputWaitUs) {
            t_input_song = nullptr;
            return;
        }
    }
    held_ = true;
    runs_saved_ = t_runs_tick;
    t_runs_tick = true;
    t_input_song = song::EngineTickBegin();
}

InputSongScope::~InputSongScope() {
    if (held_) {
        if (t_input_song) song::EngineTickEnd();
        t_runs_tick = runs_saved_;
        leave_tick();
    }
    t_input_song = saved_;
}

} // namespace detail

EngineTickSteps& TickSteps() {
    return T().steps;
}
TickCounters& Ticks() {
    return T().counters;
}
EngineTickRoutine& EngineTickHook() {
    return T().hook;
}

void InstallAudioEngineTick() {
    audio::ClickSounds(); // made now, not on the first block that clicks
    audio::AudioEngineSetTickRoutine(audio_block_tick);
    audio::SongTransport().click_sound = SongAudioClickOn;
}

void RemoveAudioEngineTick() {
    if (audio::AudioEngineTickRoutine() == audio_block_tick) audio::AudioEngineSetTickRoutine(nullptr);
    if (audio::SongTransport().click_sound == SongAudioClickOn) audio::SongTransport().click_sound = nullptr;
}

void StartRealtimeTimer() {
    StopRealtimeTimer();
    TimerThread& t = T();
    t.tick_timer = std::make_unique<platform::WaitableTimer>("MizarMSTimer");
    t.kick_timer = std::make_unique<platform::WaitableTimer>("MizarMSTimer2");
    t.quit = std::make_unique<platform::Event>(true, false, "MizarQuitTimer");
    t.kick.store(t.kick_timer.get());
    Engine().clock.kick_pending.store(0);
    t.thread = std::make_unique<platform::Thread>();
    platform::ThreadOptions options;
    options.name = "MIDI engine";
    options.priority = platform::ThreadPriority::TimeCritical;
    options.suspended = true;
    // Armed from the start: a kicked tick does not re-arm it, and the thread would otherwise
    // sleep until its first time-out.
    ArmTickTimer(1);
    if (t.thread->start(thread_proc, options))
        t.thread->resume();
    else
        t.thread.reset();
}

void StopRealtimeTimer() {
    TimerThread& t = T();
    if (t.thread) {
        t.quit->set();
        t.thread->join(); // the thread has left its wait before anything below is closed
        t.thread.reset();
    }
    // A kicker that loaded the timer before it was withdrawn is waited for before it is closed.
    t.kick.store(nullptr);
    while (t.kickers.load() != 0)
        platform::SleepMicroseconds(10);
    if (t.tick_timer) t.tick_timer->cancel();
    if (t.kick_timer) t.kick_timer->cancel();
    t.tick_timer.reset();
    t.kick_timer.reset();
    t.quit.reset();
}

bool RealtimeTimerRunning() {
    return T().thread != nullptr;
}

void ArmTickTimer(int count) {
    // The delay is honoured in milliseconds: a count read as microseconds would wake a
    // time-critical thread every few microseconds on a system whose timers are that fine.
    if (T().tick_timer) T().tick_timer->set(uint64_t(count) * 1000);
}

bool KickTickTimer() {
    TimerThread& t = T();
    // Counted before the load (both sequentially consistent): the stopper that withdraws the
    // timer then sees this kicker, or this kicker sees the timer withdrawn.
    t.kickers.fetch_add(1);
    platform::WaitableTimer* k = t.kick.load();
    if (k) k->set(0);
    t.kickers.fetch_sub(1);
    return k != nullptr;
}

void RunEngineTick() {
    TimerThread& t = T();
    if (!enter_tick()) {
        t.counters.busy_skips.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    RunsTickScope runs;
    t.nesting.store(0);
    if (!SendsDeferred()) DeferredSendsFlush();
    song::SongArena* s = song::EngineTickBegin();
    if (!s) {
        if (song::SongLockCount() != 0)
            t.counters.locked_skips.fetch_add(1, std::memory_order_relaxed);
        else if (!detail::EngineSong())
            DrainMidiInput();
    } else {
        t.counters.ticks.fetch_add(1, std::memory_order_relaxed);
        t.counters.played.store(0, std::memory_order_relaxed);
        if (SongByte(s, songhdr::kPlaying))
            tick_playing(s);
        else
            tick_stopped(s);
        run_queues(Engine().clock.now.load());
        song::EngineTickEnd();
    }
    t.nesting.store(-1);
    leave_tick();
}

void StepTick() {
    TimerThread& t = T();
    EngineClock& c = Engine().clock;
    c.smpte_now.fetch_add(2);
    uint32_t old = c.fraction_accumulator;
    c.fraction_accumulator += c.fraction_increment;
    if (c.fraction_accumulator >= old) return;
    if (!enter_tick()) {
        t.counters.busy_skips.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    RunsTickScope runs;
    t.nesting.store(0);
    if (!SendsDeferred()) DeferredSendsFlush();
    song::SongArena* s = song::EngineTickBegin();
    if (!s) {
        if (song::SongLockCount() == 0 && !detail::EngineSong()) DrainMidiInput();
    } else {
        t.counters.ticks.fetch_add(1, std::memory_order_relaxed);
        if (SongByte(s, songhdr::kPlaying)) {
            if (!c.running.load() && !(SongByte(s, songhdr::kPlayState) & 1)) {
                c.running.store(1);
                t.counters.starts.fetch_add(1, std::memory_order_relaxed);
                if (t.steps.mtc_prepare) t.steps.mtc_prepare();
                SendSongPositionPointer(SongWord(s, songhdr::kSongPosition));
            }
            if (t.steps.audio_start_notice) t.steps.audio_start_notice();
            // The count moves two units a step, so at most one quarter frame falls due per step.
            MtcTickSend();
            if (!RingEmpty(Engine().input.ring)) drain_input();
            if (t.steps.play_to_lookahead) t.steps.play_to_lookahead();
            if (t.steps.run_multitask_jobs) t.steps.run_multitask_jobs();
            int32_t p = SongWord(s, songhdr::kSongPosition) + c.position_step;
            int8_t sync = int8_t(SongByte(s, songhdr::kSyncSource));
            if ((sync == 1 || sync == 2) && p >= c.next_midi_clock.load()) p = c.next_midi_clock.load() - 256;
            SetSongWord(s, songhdr::kSongPosition, std::min(p, c.position_limit.load()));
            int32_t at = c.alarm_position.load();
            if (at < kNoPosition && SongWord(s, songhdr::kSongPosition) >= at && c.alarm_routine)
                c.alarm_routine();
        } else {
            tick_stopped(s);
        }
        if (--t.queue_divider == 0) {
            t.queue_divider = 5;
            if (t.steps.scheduled_jobs_b_run_due) t.steps.scheduled_jobs_b_run_due();
        }
        song::EngineTickEnd();
    }
    t.nesting.store(-1);
    leave_tick();
}

bool WaitEngineTickDone(uint32_t ms) {
    TimerThread& t = T();
    uint32_t start = platform::TickCount();
    while (t.in_tick.load()) {
        if (platform::TicksElapsed(start, platform::TickCount(), ms)) return false;
        platform::SleepMicroseconds(100);
    }
    return true;
}

EngineTickPark::EngineTickPark(uint32_t ms) {
    if (t_holds_tick) {
        nested_ = true;
        return;
    }
    uint32_t start = platform::TickCount();
    while (!enter_tick()) {
        if (platform::TicksElapsed(start, platform::TickCount(), ms)) return;
        platform::SleepMicroseconds(50);
    }
    parked_ = true;
}

EngineTickPark::~EngineTickPark() {
    if (parked_) leave_tick();
}

void SendClockRealtime(uint8_t byte) {
    song::SongArena* s = detail::EngineSong();
    if (!s) return;
    uint8_t unit[12] = {byte, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    uint8_t options = SongByte(s, songhdr::kSyncOptions);
    if (!(options & 1)) SendToPortDirect(unit, SongByte(s, songhdr::kClockPort1));
    if (options & 0x20) SendToPortDirect(unit, SongByte(s, songhdr::kClockPort2));
}

} // namespace mizar::midi
