/*
 * Carries jobs from posting threads to the MIDI engine through a bounded queue. A poster reserves
 * bytes, claims a slot, fills it with the arguments and, for some jobs, a copy of the event data,
 * and publishes it through the slot's sequence number; unless the job number was negative, it then
 * kicks the engine. RunMultitaskJobs runs the records in order, one consumer at a time, and hands
 * back slot and bytes. Callers that need the jobs finished wait for the byte count to reach zero.
 * A wait that runs out goes to the watchdog, which may show an alert and restart the timer.
 */
#include "midiengine/multitask.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "app/platform/alert.h"
#include "engine_state.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/input_sync.h"
#include "midiengine/job_queue.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "platform/core/clock.h"
#include "song/arena.h"
#include "song/model_state.h"

namespace mizar::midi {

using detail::Engine;

namespace {

// These sizes are charged against the byte budget and are not the size of a slot: job numbers up
// to 15 count as 12 bytes, higher ones as 20.
constexpr uint16_t kShortRecord = 12, kLongRecord = 20;
constexpr int kLongestShortJob = 15;
constexpr int16_t kDispatchBudget = 50;
constexpr uint32_t kShellTickMs = 17; // one tick of the 60 Hz tick count
constexpr int kKickWaitTicks = 5;     // one, then four more
constexpr uint32_t kAlertsShown = 2;
constexpr const char* kInactiveAlert = "[3][Timer or Midi-Output inactive!|Check other applications|using "
                                       "Timer or Midi|or run Setup again.][EXIT]";
constexpr uint8_t kEndUnit[kUnitBytes] = {0xff, 0xff, 0xff, 0x7f, 0, 0};

// The controller reset set: bit i of the reset mask enables entry i.
constexpr uint8_t kResetTable[][3] = {
    {0xB0, 0x7B, 0x00}, {0xB0, 0x79, 0x00}, {0xB0, 0x40, 0x00}, {0xB0, 0x04, 0x00},
    {0xB0, 0x02, 0x00}, {0xB0, 0x01, 0x00}, {0xD0, 0x00, 0x00}, {0xE0, 0x00, 0x40},
};

detail::MultitaskState& Q() {
    return Engine().multitask;
}

// Byte 3 tells the units apart: 0x7f ends a list, while a set top bit marks a unit that continues
// the event before it.
bool is_end_unit(const uint8_t* u) {
    return u[3] == 0x7f;
}
bool is_continuation(const uint8_t* u) {
    return (u[3] & 0x80) != 0;
}

// The bytes a job carries: one event (with an end unit added) or a whole list up to its end unit.
int32_t carried_bytes(int job, const uint8_t* a) {
    switch (job) {
    case kJobSendEvent:
    case kJobDispatchEvent:
    case kJobPlayEvent:
    case kJobPlayEventNoRecord:
    case kJobAutomationNode:
        return EventBytes(a) + int32_t(kUnitBytes);
    case kJobSendEventList: {
        int32_t n = 0;
        // The scan gives up once the list exceeds what a slot can hold, and the size returned then
        // makes the post fail.
        while (!is_end_unit(a + n)) {
            n += int32_t(kUnitBytes);
            if (n > int32_t(kMultitaskJobBytes)) return n;
        }
        return n + int32_t(kUnitBytes);
    }
    default:
        // Other jobs carry nothing: a is stored as given, so memory it may point to is not copied.
        return -1;
    }
}

void copy_carried(detail::MultitaskSlot& slot, int job, const uint8_t* a, int32_t n) {
    std::memcpy(slot.data.data(), a, size_t(n));
    if (job != kJobSendEventList) std::memcpy(slot.data.data() + n - kUnitBytes, kEndUnit, kUnitBytes);
    slot.bytes = uint32_t(n);
    // The record now points at its own copy, so the poster may reuse its buffer once the post
    // returns.
    slot.a = reinterpret_cast<intptr_t>(slot.data.data());
}

// Reserves room for a record; false when a negative post finds none or the wait ran out.
bool reserve(uint16_t size, bool wait) {
    detail::MultitaskState& q = Q();
    // The first wait after start-up may last longer: the engine may still be opening its ports.
    uint32_t limit = wait && q.first_wait.exchange(0) ? kFirstWaitMs : kWaitMs;
    uint32_t start = platform::TickCount();
    for (;;) {
        uint32_t used = q.used.load(std::memory_order_relaxed);
        if (used + size <= kMultitaskBytes) {
            // A failed exchange goes back to test the room again, since another thread may have
            // taken it.
            if (q.used.compare_exchange_weak(used, used + size, std::memory_order_acq_rel)) return true;
            continue;
        }
        if (!wait) return false;
        // A wait that runs out counts as a miss for the watchdog, and the post is refused.
        if (platform::TicksElapsed(start, platform::TickCount(), limit)) {
            EngineWatchdogRestart(0);
            return false;
        }
        platform::SleepMicroseconds(50);
    }
}

// A slot is free for a position when its sequence equals it; position + 1 means published, and
// position + kMultitaskSlots means free for the next lap. There is no exit for a full queue, so
// reserve must have succeeded first. The signed difference stays right when the counters wrap.
detail::MultitaskSlot& claim_slot(uint32_t& number) {
    detail::MultitaskState& q = Q();
    uint32_t pos = q.enqueue.load(std::memory_order_relaxed);
    for (;;) {
        detail::MultitaskSlot& slot = q.slots[pos % kMultitaskSlots];
        int32_t diff = int32_t(slot.sequence.load(std::memory_order_acquire) - pos);
        if (diff == 0) {
            if (q.enqueue.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                number = pos;
                return slot;
            }
        } else {
            pos = q.enqueue.load(std::memory_order_relaxed);
        }
    }
}

// A kick still pending means the engine has not run since the last one; give it a little time,
// then re-arm the kick so the next one is not swallowed.
void kick_engine() {
    EngineClock& c = Engine().clock;
    if (c.kick_pending.load()) {
        uint32_t start = platform::TickCount();
        // The wait lasts at most 5 x 17 = 85 ms.
        while (c.kick_pending.load() &&
               !platform::TicksElapsed(start, platform::TickCount(), kKickWaitTicks * kShellTickMs))
            platform::SleepMilliseconds(1);
        c.kick_pending.store(0);
    }
    KickEngine();
}

bool engine_song_plays(song::SongArena* s) {
    return s && SongByte(s, songhdr::kPlaying);
}

// Jobs 4 and 6: a reset must reach every port, so the messages go to all output ports at once.
void send_to_all_channels(uint8_t status, uint8_t data1, uint8_t data2) {
    // Byte 4 takes the second data byte and byte 5 the first, with the end unit behind them. The
    // channel is ORed into the status, which must therefore come in with a zero low nibble.
    uint8_t unit[2 * kUnitBytes] = {0, 0, 0, 0, data2, data1, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    for (int channel = 0; channel < 16; ++channel) {
        unit[0] = uint8_t(status | channel);
        MidiPortSendJob(unit, 0);
    }
}

void controller_reset() {
    EngineOutputSettings& o = OutputSettings();
    if (o.reset_options.load() & 0x04) o.reset_sent.store(1);
    // A mask of 0x05 picks entries 0 and 2, each sent on 16 channels: 32 messages.
    uint8_t mask = o.reset_mask.load();
    for (size_t i = 0; i < std::size(kResetTable); ++i)
        if (mask & (1u << i)) send_to_all_channels(kResetTable[i][0], kResetTable[i][1], kResetTable[i][2]);
}

// Held notes are kept per parser, so the shared one, the second one and those of the input ports
// are released in turn.
void release_held_notes() {
    ReleaseHeldInputNotes(Engine().input.shared);
    ReleaseHeldInputNotes(Engine().input.second);
    for (MidiInPortRecord& r : Ports().inputs)
        ReleaseHeldInputNotes(r.parser);
}

void send_event(const uint8_t* event, intptr_t port) {
    if (port == 0)
        MidiPortSendJob(event, 0);
    else
        SendToPortDirect(event, int(port));
}

void dispatch_event(const uint8_t* event, intptr_t object) {
    uint8_t* obj = detail::EngineObjectOrCurrent(int32_t(object));
    if (!obj) return;
    // Raises a low budget to 50 but leaves a higher one alone.
    if (RoutingBudget() < kDispatchBudget) SetRoutingBudget(kDispatchBudget);
    DispatchToObjectProcessor(event, obj);
}

void send_event_list(const uint8_t* list, intptr_t port, intptr_t velocity) {
    MultitaskHooks& h = Q().hooks;
    if (h.surface_send_begin) h.surface_send_begin();
    // Continuation units are stepped over because they belong to the event before them and are no
    // notes of their own.
    for (const uint8_t* u = list; !is_end_unit(u); u += kUnitBytes)
        if (!is_continuation(u)) SendNoteWithVelocity(u, int(port), int(velocity));
    if (h.surface_send_end) h.surface_send_end();
}

// Runs one record; answers true for job 15 (the restart after the pass).
bool run_job(const detail::MultitaskSlot& r) {
    MultitaskHooks& h = Q().hooks;
    // For jobs that carry event data this points into the slot itself, so neither the handlers nor
    // a hook may keep it after the job has run.
    const uint8_t* event = reinterpret_cast<const uint8_t*>(r.a);
    switch (r.job) {
    case kJobResetPlayback:
        // Without a hook the scheduled jobs are reset instead, but not while the song plays.
        if (h.reset_playback)
            h.reset_playback(1);
        else if (!engine_song_plays(detail::EngineSong()))
            ScheduledJobsResetTo(10);
        break;
    case kJobControllerReset:
        controller_reset();
        break;
    case kJobReleaseHeldNotes:
        ScheduledJobsDirectOn();
        release_held_notes();
        ScheduledJobsDirectOff();
        break;
    case kJobVolumeFull:
        send_to_all_channels(0xB0, 0x07, 0x7F);
        break;
    case kJobSendEvent:
        // Tested before direct mode goes on, so that leaving here cannot skip the matching off.
        if (!event) break;
        ScheduledJobsDirectOn();
        send_event(event, r.b);
        ScheduledJobsDirectOff();
        break;
    case kJobDispatchEvent:
        if (!event) break;
        ScheduledJobsDirectOn();
        dispatch_event(event, r.b);
        ScheduledJobsDirectOff();
        break;
    case kJobRestartPlayback:
        // The restart is put off to the end of the pass, so records behind this one in the same
        // pass still run first.
        return true;
    case kJobSendEventList:
        if (!event) break;
        ScheduledJobsDirectOn();
        send_event_list(event, r.b, r.c);
        ScheduledJobsDirectOff();
        break;
    case kJobPlayEvent:
    case kJobPlayEventNoRecord:
    case kJobFaderGlide:
    case kJobPlayFirstEvent:
    case kJobChasePlay:
    case kJobAutomationNode:
        if (h.play_job) h.play_job(r.job, r.a, r.b, r.c, r.d);
        break;
    default:
        break;
    }
    return false;
}

} // namespace

// Runs at once in the caller's thread and does not wait for jobs still queued.
void SendControllerResetSet() {
    controller_reset();
}

MultitaskCounters& Multitask() {
    return Q().counters;
}

MultitaskHooks& MultitaskJobHooks() {
    return Q().hooks;
}

uint32_t MultitaskBytesUsed() {
    return Q().used.load();
}

void ResetMultitaskQueue() {
    EngineTickPark park; // the tick is the queue's consumer
    detail::MultitaskState& q = Q();
    q.reset();
    // Gives the next waiting post the longer limit again.
    q.first_wait.store(1);
    MultitaskCounters& c = q.counters;
    c.posted = 0;
    c.refused = 0;
    c.run = 0;
    c.restarts = 0;
    c.alerts = 0;
    c.job1_flag = 0;
}

// Returns 1 when the job is refused and 0 otherwise, which includes a job dropped because there is
// no song. A positive number waits for room and kicks the engine; a negative one does neither and
// is left for a later pass.
int PostMultitaskJob(int job, intptr_t a, intptr_t b, intptr_t c, intptr_t d, uint32_t options) {
    detail::MultitaskState& q = Q();
    bool negative = job < 0;
    int number = std::abs(job);
    uint16_t size = number <= kLongestShortJob ? kShortRecord : kLongRecord;
    if (!detail::EngineSong() && !(options & kPostWithoutSong)) return 0;
    const uint8_t* carried = reinterpret_cast<const uint8_t*>(a);
    int32_t n = carried ? carried_bytes(number, carried) : -1;
    // The size is tested first so that an oversized job reserves no bytes, which nothing would
    // give back.
    if (n > int32_t(kMultitaskJobBytes) || !reserve(size, !negative)) {
        q.counters.refused.fetch_add(1);
        return 1;
    }
    uint32_t at = 0;
    detail::MultitaskSlot& slot = claim_slot(at);
    slot.job = int16_t(number);
    slot.size = size;
    slot.a = a;
    slot.b = b;
    slot.c = c;
    slot.d = d;
    slot.bytes = 0;
    if (n > 0) copy_carried(slot, number, carried, n);
    // Publishes the record. This release store must come after the fields are written, since the
    // consumer reads them as soon as it sees at + 1.
    slot.sequence.store(at + 1, std::memory_order_release);
    q.counters.posted.fetch_add(1);
    if (negative) return 0;
    kick_engine();
    q.counters.last_post_time.store(platform::TickCount());
    return 0;
}

int PostMultitaskJobArgs(int job, intptr_t a, intptr_t b, intptr_t c) {
    return PostMultitaskJob(job, a, b, c, 0, 0);
}

int PostMultitaskJobPtr(int job, intptr_t a) {
    return PostMultitaskJobArgs(job, a, 0, 0);
}

int PostMultitaskJobSimple(int job) {
    // The flag is set before the post, so it already stands when the job runs; it is also set if
    // the post is then refused or dropped.
    if (job == kJobResetPlayback) Q().counters.job1_flag.store(1);
    return PostMultitaskJobArgs(job, 0, 0, 0);
}

int PostSendEvent(const uint8_t* event, int port) {
    return PostMultitaskJobArgs(kJobSendEvent, reinterpret_cast<intptr_t>(event), port, 0);
}

// Returns 0 once the byte count is zero, which means the jobs have run and not just been taken, or
// 1 after a timeout. The limit ms holds for one round, not for the whole wait: a round in which
// long_sent moved is followed by another.
int WaitEngineJobsDone(uint32_t ms) {
    if (!detail::EngineSong()) return 0;
    detail::MultitaskState& q = Q();
    if (q.used.load() == 0) return 0;
    KickEngine();
    for (;;) {
        uint32_t sent = Ports().long_sent.load();
        uint32_t start = platform::TickCount();
        while (!platform::TicksElapsed(start, platform::TickCount(), ms)) {
            if (q.used.load() == 0) return 0;
            platform::SleepMilliseconds(1);
        }
        if (q.used.load() == 0) return 0;
        // Still sending SysEx: the engine is busy, not hung.
        if (Ports().long_sent.load() == sent) break;
    }
    EngineWatchdogRestart(1);
    return 1;
}

void WaitMultitaskDrained() {
    WaitEngineJobsDone(kDrainWaitMs);
}

void EngineWatchdogRestart(int) {
    MultitaskCounters& c = Q().counters;
    // The second and third calls show the alert, and from the second on the timer is started again
    // if the ports are open.
    if (c.restarts.fetch_add(1) == 0) return; // one miss may be a slow machine
    if (c.alerts.load() < kAlertsShown) {
        c.alerts.fetch_add(1);
        app::ShowAlert(1, kInactiveAlert);
    }
    if (MidiPortsOpen()) StartRealtimeTimer();
}

void RunMultitaskJobs() {
    song::SongArena* s = detail::EngineSong();
    // The cast makes state bytes from 128 up negative, and in those states jobs stay queued.
    if (!s || int8_t(SongByte(s, songhdr::kEngineState)) < 0) return;
    detail::MultitaskState& q = Q();
    // The queue has one consumer at a time: a second thread, or a job draining from inside a
    // pass, would run the slot being run once more. It returns; the pass under way goes on.
    static std::atomic<bool> consuming{false};
    if (consuming.exchange(true, std::memory_order_acquire)) return;
    struct Release {
        ~Release() { consuming.store(false, std::memory_order_release); }
    } release;
    // Stands before the test for an empty queue, so it also runs on passes without jobs.
    MtcDropoutStep();
    // The exchange comes first, so a request is used up even when no hook is set.
    if (q.hooks.reset_requested.exchange(0) && q.hooks.reset_playback) q.hooks.reset_playback(2);
    uint32_t end = q.enqueue.load(std::memory_order_acquire);
    if (q.dequeue == end) return;
    Ticks().played.store(1, std::memory_order_relaxed);
    if (SongByte(s, songhdr::kEngineState) == 0 && engine_song_plays(s) &&
        (SongByte(s, songhdr::kPlayState) & 1) && q.hooks.reset_playback)
        q.hooks.reset_playback(2);
    bool restart = false;
    // Only what was published when the pass began runs now; later posts wait for the next pass,
    // and a record still being written stops the pass where it stands.
    while (q.dequeue != end) {
        detail::MultitaskSlot& slot = q.slots[q.dequeue % kMultitaskSlots];
        if (slot.sequence.load(std::memory_order_acquire) != q.dequeue + 1) break;
        restart |= run_job(slot);
        // Read before the slot is handed back, as a poster may overwrite it from then on.
        uint16_t size = slot.size;
        // Frees the slot for the position one lap later. The bytes are returned after this, so a
        // poster that gets the room does not find the slot still taken.
        slot.sequence.store(q.dequeue + kMultitaskSlots, std::memory_order_release);
        q.used.fetch_sub(size, std::memory_order_acq_rel);
        q.counters.run.fetch_add(1);
        ++q.dequeue;
    }
    // Several restart jobs in one pass lead to a single call.
    if (restart && q.hooks.restart_playback) q.hooks.restart_playback();
}

} // namespace mizar::midi
