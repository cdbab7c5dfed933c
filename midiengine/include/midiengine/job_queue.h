#pragma once
// Position-stamped job queues: rings of jobs (a callback, a copied block of data and two
// arguments), each behind the last clock-time mark written before it, run by the engine tick once
// the microsecond clock reaches that mark. Three instances: the main queue (MIDI output at the
// output delay, meta events), the object queue (events objects send while playing) and the delay
// queue (jobs due some microseconds from now).
//
// Threads: one writer and one reader per queue. The main and object queues are written and run by
// the engine tick (or by the GUI inside the SongLock, when no tick runs); the state byte may be
// taken by any thread. A run is guarded by an atomic flag, so a second reader returns at once.
#include <atomic>
#include <cstdint>
#include <memory>

#include "midiengine/engine_clock.h"

namespace mizar::midi {

// (data, first argument, second argument) -> the answer a direct-mode put gives back.
using JobCallback = int (*)(const uint8_t* data, int32_t first, int32_t second);

constexpr uint32_t kMainQueueBytes = 200000;
constexpr uint32_t kObjectQueueBytes = 100000;
constexpr uint32_t kDelayQueueBytes = 2000;
constexpr uint32_t kQueueSpareBytes = 120004; // takes the tail of a record written past the end
constexpr int32_t kLongestJobData = 119963;   // longer data is refused (state 3)
constexpr int32_t kJobPieceBytes = 119808;    // what a long scheduled job is cut into
constexpr uint32_t kMarkRecordBytes = 10;
constexpr uint32_t kJobRecordHeader = 26; // 0xFF 0x02, kind, callback word, n + 4, two arguments
constexpr uint32_t kJobRecordBytes = kJobRecordHeader + 4; // plus n; the callback word is 8 bytes
constexpr uint64_t kNoMark = UINT64_MAX;
constexpr uint32_t kBackwardsTolerance = 1000000;
constexpr int32_t kMarkLead = 1200; // marks are written this many microseconds early
constexpr uint32_t kObjectQueueCrowded = 80000;
constexpr int32_t kScrubUnset = 0x7ef10000;

// Job kinds (what the flush modes drop).
enum JobKind : uint32_t { kJobPlain = 0, kJobDroppedByReset = 1, kJobMidiEvent = 2, kJobDroppedByStop = 3 };

// The state byte; 0: nothing to report. 2, 3, 9 and 10 stop playback when taken.
enum JobQueueState : uint8_t {
    kQueueFullJob = 2,
    kQueueJobTooLong = 3,
    kQueueFullMark = 4,
    kQueueSplit = 5,
    kQueueMarksMovedBack = 6,
    kQueueRanEarly = 9,
    kQueueNoRoom = 10,
};

struct PositionJobQueue {
    std::atomic<uint64_t> current_mark{0}; // the last time written into the ring (writer)
    std::atomic<uint64_t> due_mark{0};     // the last mark the reader passed (reader)
    uint32_t tolerance = kBackwardsTolerance;
    std::unique_ptr<uint8_t[]> buffer; // size + kQueueSpareBytes
    uint32_t size = 0;                 // the nominal end, as an offset
    std::atomic<uint32_t> write{0};    // offsets into buffer; equal when empty
    std::atomic<uint32_t> read{0};
    std::atomic<uint8_t> direct{0};
    std::atomic<uint8_t> running{0};  // a run-due or a flush walks the ring
    std::atomic<uint8_t> flushing{0}; // a flush is in progress
    std::atomic<uint8_t> state{0};
    std::atomic<uint32_t> refused{0}; // jobs and marks the ring had no room for
};

// ---- One queue ------------------------------------------------------------------------------
// Gets the buffer; false when the memory was not had (the queue then stores nothing).
bool JobQueueInit(PositionJobQueue& q, uint32_t size);
void JobQueueFree(PositionJobQueue& q);
// Queues a job of n data bytes (copied when data is given, else zeroed). In direct mode the
// callback runs at once and its result is the answer; otherwise 0 when stored or dropped for its
// length, 1 or -1 when the ring was full (room was made, or could not be).
int JobQueuePut(PositionJobQueue& q, JobCallback callback, const uint8_t* data, int32_t n, int32_t first,
                int32_t second, uint32_t kind);
// Writes a mark: the jobs put after it become due at time t.
void JobQueueMark(PositionJobQueue& q, uint64_t t);
// Runs the jobs whose mark the time has reached (kNoMark: read the microsecond clock).
void JobQueueRunDue(PositionJobQueue& q, uint64_t now = kNoMark);
// Runs every job at once, passing at most `rounds` marks.
void JobQueueRunAll(PositionJobQueue& q, int rounds);
// Modes: 0 stop (note-offs sent, note-ons and quarter frames dropped), 1 all events at once,
// 3 marks after t moved back to t, 4 drops kind 3.
void JobQueueFlushMode(PositionJobQueue& q, int mode, uint64_t t);
// Any thread: answers the state and clears it; states 2, 3, 9 and 10 stop the engine song.
uint8_t JobQueueTakeState(PositionJobQueue& q);
uint32_t JobQueueUsed(const PositionJobQueue& q);
bool JobQueueEmpty(const PositionJobQueue& q);

// ---- The engine's three queues -----------------------------------------------------------------
struct ScheduledJobs {
    PositionJobQueue main, object, delay;
    SongPosition main_located = kNoPosition;
    SongPosition object_located = kNoPosition;
    SongPosition lookahead = 0; // recorded at init
};
ScheduledJobs& Scheduled();

// Settings of the engine's output that the preferences give.
struct EngineOutputSettings {
    std::atomic<int32_t> output_delay_us{0}; // "Delay all MIDI Output", in microseconds
    std::atomic<uint8_t> reset_mask{0xff};   // the controller reset set (bit i: table entry i)
    std::atomic<uint8_t> reset_options{0};   // bit 2: a reset sets the reset-sent flag
    std::atomic<uint8_t> reset_sent{0};
    // The engine's output state: 2 drops scheduled output, 3 sends objects' events at once,
    // 4 and above drops them.
    std::atomic<uint8_t> output_state{0};
    // The scrub position of the pause for edits; kScrubUnset or above while none is set.
    std::atomic<int32_t> scrub_position{kScrubUnset};
    // The position what is processed now stands at (the play feed sets it) and the delay the
    // port processor adds to it, both in SongPosition units.
    std::atomic<int32_t> current_play_position{0};
    std::atomic<int32_t> output_delay_offset{0};
};
EngineOutputSettings& OutputSettings();

// Made when the ports open (GUI thread, before the real-time thread starts).
void ScheduledJobsInit();
// After the real-time thread has been joined.
void ScheduledJobsFree();
void ScheduledJobsDirectOn();
void ScheduledJobsDirectOff();
// The main queue's due mark, or kNoMark when it is empty.
uint64_t ScheduledJobsNext();
void ScheduledJobsRunDue();
void ScheduledJobsBRunDue();
void DelayJobsRunDue(uint64_t now);
uint8_t ScheduledJobsTakeState();
uint8_t ScheduledJobsBTakeState();
// Flush mode 0, then run all with that many rounds.
void ScheduledJobsResetTo(int rounds);
void ScheduledJobsBResetTo(int rounds);
// Mode 2 takes a position and flushes in mode 3 at its time less the mark lead.
void ScheduledJobsFlush(int mode, uint64_t position_or_time);
void ScheduledJobsBFlush(int mode, uint64_t position_or_time);
void ScheduledJobsSetTag(uint32_t tolerance);
// n < 0: the event's units times 6. Longer data goes in pieces of kJobPieceBytes behind one mark.
int ScheduleJobAtPosition(JobCallback callback, SongPosition position, const uint8_t* data, int32_t n,
                          int32_t first, uint32_t kind);
void ScheduledJobsLocate(SongPosition position);
// The delay queue: a job without data due `delay_us` from now.
void ScheduleJobNow(uint32_t delay_us, JobCallback callback, int32_t first, int32_t second);
// One EventUnit on the object queue at the current position plus the look-ahead.
void ScheduleJobB(JobCallback callback, const uint8_t* unit, int32_t first, int32_t second);
// An object's event (all its units) on the object queue for `port`; 1 when handled.
int ScheduleObjectEvent(JobCallback callback, const uint8_t* event, int32_t port, int32_t flags);

// Bytes of an event: its first unit and the continuation units behind it.
int32_t EventBytes(const uint8_t* event);

} // namespace mizar::midi
