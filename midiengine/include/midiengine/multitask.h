#pragma once
// The multitask queue: how the GUI thread (and the MIDI callback and the engine itself) hand small
// jobs to the engine tick. 84 bytes of records (12 bytes for jobs -15..15, 20 for the others: at
// most seven short or four long jobs) in a lock-free multi-producer queue; every post that answers
// 0 runs exactly once, in the order of its poster. A job that carries an event or an event list
// owns a copy of its bytes, so the poster may reuse its own at once.
#include <atomic>
#include <cstdint>

namespace mizar::midi {

constexpr uint32_t kMultitaskBytes = 84;
constexpr uint32_t kMultitaskSlots = 8;
constexpr uint32_t kMultitaskJobBytes = 8192; // the longest event or event list a job may carry
constexpr uint32_t kFirstWaitMs = 11000;
constexpr uint32_t kWaitMs = 1000;
constexpr uint32_t kDrainWaitMs = 800;

// Job numbers the engine runs.
enum MultitaskJob : int16_t {
    kJobResetPlayback = 1,
    kJobControllerReset = 4,
    kJobReleaseHeldNotes = 5,
    kJobVolumeFull = 6,
    kJobSendEvent = 7,
    kJobDispatchEvent = 10,
    kJobRestartPlayback = 15,
    kJobPlayEvent = 18,
    kJobPlayEventNoRecord = 19,
    kJobFaderGlide = 20,
    kJobSendEventList = 21,
    kJobPlayFirstEvent = 22,
    kJobChasePlay = 23,
    kJobAutomationNode = 24,
};

constexpr uint32_t kPostWithoutSong = 1; // option bit 0

// Any thread. A negative job number is stored as its absolute value and never waits, alerts or
// kicks: the MIDI callback and the engine use it. The GUI waits for room up to 1000 ms (11,000 ms
// the first time), then counts a hang. Answers 0 posted (or ignored without an engine song), 1
// refused. For jobs that carry bytes (7, 10, 18, 19, 21, 24) `a` points at the event or list.
int PostMultitaskJob(int job, intptr_t a, intptr_t b, intptr_t c, intptr_t d, uint32_t options);
int PostMultitaskJobArgs(int job, intptr_t a, intptr_t b, intptr_t c);
int PostMultitaskJobPtr(int job, intptr_t a);
int PostMultitaskJobSimple(int job);
// Job 7 for an event in units: the engine sends it to output port `port` (0: every port).
int PostSendEvent(const uint8_t* event, int port);

// GUI thread: waits for the engine to take the queued jobs. 0 when it did, 1 on a time-out.
int WaitEngineJobsDone(uint32_t ms);
// WaitMultitaskDrained (engine_lifecycle.h) is WaitEngineJobsDone(800).

// Counts an engine hang; from the second on, alerts (twice at most) and restarts the thread.
void EngineWatchdogRestart(int reason);

// Engine tick step (real-time thread or audio callback).
void RunMultitaskJobs();

// The queue's counters, for tests and the engine notices.
struct MultitaskCounters {
    std::atomic<uint32_t> posted{0};
    std::atomic<uint32_t> refused{0}; // no room in time, or an event too long to carry
    std::atomic<uint32_t> run{0};
    std::atomic<uint32_t> restarts{0}; // EngineWatchdogRestart calls
    std::atomic<uint32_t> alerts{0};
    std::atomic<uint32_t> last_post_time{0};
    std::atomic<uint8_t> job1_flag{0}; // set by PostMultitaskJobSimple(1) for the transport
};
MultitaskCounters& Multitask();
uint32_t MultitaskBytesUsed();

// Where the jobs of the play feed, the Sequencer Input and the control-surface layer go; null
// entries are not built yet and their jobs do nothing.
struct MultitaskHooks {
    void (*reset_playback)(int mode) = nullptr; // jobs 1 and the tick's pending reset
    void (*restart_playback)() = nullptr;       // after a pass with job 15
    // Jobs 18 to 20 and 22 to 24 with their four arguments (job 18, 19, 24: a is the event copy).
    void (*play_job)(int job, intptr_t a, intptr_t b, intptr_t c, intptr_t d) = nullptr;
    void (*surface_send_begin)() = nullptr;
    void (*surface_send_end)() = nullptr;
    // Set by MTC reception; the next pass carries it out with reset_playback(2).
    std::atomic<uint8_t> reset_requested{0};
};
MultitaskHooks& MultitaskJobHooks();

// The controller reset set of the preferences to every channel of every port, as job 4 sends it.
void SendControllerResetSet();

// Test support: an empty queue and fresh counters (no tick may run).
void ResetMultitaskQueue();

} // namespace mizar::midi
