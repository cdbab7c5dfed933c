/*
 * Keeps jobs, each a callback with data and two numbers, in byte rings and runs them when their
 * time comes. A ring mixes marks, which carry a microsecond time, with jobs, which belong to the
 * mark before them, so a mark has to be written before its jobs. Writers publish records through
 * the write pointer; JobQueueRunDue reads on until it meets a mark still in the future. Flushes
 * rewrite waiting records in place, and a state byte holds trouble until it is taken. Of the
 * engine's three rings, two follow song positions and one follows plain delays from the clock.
 */
#include "midiengine/job_queue.h"

#include <cstring>
#include <new>

#include "engine_state.h"
#include "midiengine/engine_clock.h"
#include "midiengine/realtime_thread.h"
#include "platform/core/byteorder.h"

namespace mizar::midi {

namespace {

// The reader steps from record to record by the stored lengths, so a 0xFF inside a job's data is
// not taken for the start of a record.
constexpr uint8_t kRecordStart = 0xFF, kMarkType = 0x01, kJobType = 0x02;
constexpr uint32_t kEndWord = 0x7FFFFFFF;
// Offsets inside a job record.
constexpr uint32_t kKindAt = 2, kCallbackAt = 6, kLengthAt = 14, kSecondAt = 18, kFirstAt = 22;
// Limits for JobQueueRunAll, where one round ends at the next mark with a time above zero. They
// bound how many such marks are passed, not how many jobs run.
constexpr int kRunAllOnStepBack = 10, kRunAllAfterFlush = 3, kMakeRoomRounds = 30;

// Stands in for the callback of a dropped job: the record keeps its place and length, so the
// reader steps over it as usual.
int empty_routine(const uint8_t*, int32_t, int32_t) {
    return 0;
}

bool stops_playback(uint8_t s) {
    return s == kQueueFullJob || s == kQueueJobTooLong || s == kQueueRanEarly || s == kQueueNoRoom;
}

// A state that stops playback is never replaced by one that only informs, so the notice pass
// still sees that the ring lost something.
void set_state(PositionJobQueue& q, uint8_t s) {
    uint8_t old = q.state.load(std::memory_order_relaxed);
    do {
        // A failed exchange reloads old, so this test is repeated against a state another thread
        // has just set.
        if (stops_playback(old) && !stops_playback(s)) return;
    } while (!q.state.compare_exchange_weak(old, s, std::memory_order_acq_rel));
}

// Whether a record of `bytes` can be written at the write pointer without reaching unread bytes.
// A write that ends at or past the nominal end wraps the pointer to the start, so it also needs
// the reader to have left the start: otherwise the ring would read as empty.
bool fits(const PositionJobQueue& q, uint32_t bytes) {
    uint32_t w = q.write.load(std::memory_order_relaxed);
    uint32_t r = q.read.load(std::memory_order_acquire);
    // With size 1000, write at 990 and a 30 byte record, the end would be 1020: refused while read
    // is 0, accepted once read is 40, because the pointer then wraps to 0 and still differs from
    // read.
    if (w >= r) return w + bytes < q.size || r > 0;
    // Strictly less, because a write pointer that catches up with the read pointer would mean an
    // empty ring.
    return w + bytes < r;
}

void advance_write(PositionJobQueue& q, uint32_t w) {
    // Records are not split at the end: the tail of the last one lies in the spare bytes behind
    // size, and the next one starts at 0. The release store comes after the record's bytes are
    // written, so a reader that sees the new pointer also sees the whole record.
    q.write.store(w >= q.size ? 0 : w, std::memory_order_release);
}

uint64_t mark_time(const uint8_t* p) {
    // The high word is stored first, each word little endian; put_mark_time has to keep the same
    // order.
    return uint64_t(platform::le32(p + 2)) << 32 | platform::le32(p + 6);
}

void put_mark_time(uint8_t* p, uint64_t t) {
    platform::put_le32(p + 2, uint32_t(t >> 32));
    platform::put_le32(p + 6, uint32_t(t));
}

JobCallback callback_of(const uint8_t* p) {
    JobCallback c;
    // A record can start at any byte, so the pointer is copied out rather than read through a
    // cast, which would need alignment.
    std::memcpy(&c, p + kCallbackAt, sizeof c);
    return c;
}

void set_callback(uint8_t* p, JobCallback c) {
    std::memcpy(p + kCallbackAt, &c, sizeof c);
}

uint32_t data_length(const uint8_t* p) {
    // The stored length also counts the four bytes of the end word: a job with 6 data bytes stores
    // 10, and this answers 6.
    return platform::le32(p + kLengthAt) - 4;
}

uint32_t job_record_bytes(const uint8_t* p) {
    return kJobRecordBytes + data_length(p);
}

// Answers 0 when the bytes fit, 1 when running jobs early made room, -1 when it did not.
int make_room(PositionJobQueue& q, uint32_t bytes) {
    if (fits(q, bytes)) return 0;
    if (q.state.load() == 0) set_state(q, kQueueRanEarly);
    for (int round = 0; round < kMakeRoomRounds; ++round) {
        // Called from inside a running job this does nothing, as the running flag is set; the
        // rounds then pass without effect and the answer is -1, unless the reader moves on by
        // itself.
        JobQueueRunAll(q, 1);
        if (fits(q, bytes)) return 1;
    }
    set_state(q, kQueueNoRoom);
    return -1;
}

bool is_note_off(const uint8_t* e) {
    uint8_t st = e[0] & 0xF0;
    // By the MIDI standard a note on with velocity 0 is a note off. The top bit of byte 4 is
    // masked out, so it does not count as velocity.
    return st == 0x80 || (st == 0x90 && (e[4] & 0x7f) == 0);
}

bool is_sounding_note_on(const uint8_t* e) {
    return (e[0] & 0xF0) == 0x90 && (e[4] & 0x7f) != 0;
}

bool is_quarter_frame(const uint8_t* e) {
    return e[0] == 0xF1;
}

// What a flush does to one job record: run it at once, drop it, or both.
void flush_job(uint8_t* rec, int mode) {
    // Mode 0 runs waiting note offs at once, so notes already sounding are ended, and drops note
    // ons that have not sounded yet. Mode 1 runs the MIDI events in their queue order, except
    // quarter frames, which stay for the run that follows the flush. Mode 4 only drops jobs of one
    // kind, and mode 3 leaves jobs alone, since it only moves marks.
    uint32_t kind = platform::le32(rec + kKindAt);
    const uint8_t* data = rec + kJobRecordHeader;
    // The length is checked first because the tests below read data bytes 0 and 4.
    bool event = kind == kJobMidiEvent && data_length(rec) >= kUnitBytes;
    bool run = false, drop = false;
    switch (mode) {
    case 0:
        if (kind == kJobDroppedByReset) drop = true;
        if (event) {
            if (is_quarter_frame(data) || is_sounding_note_on(data)) drop = true;
            if (is_note_off(data)) run = drop = true;
        }
        break;
    case 1:
        if (kind == kJobDroppedByStop) drop = true;
        if (event && !is_quarter_frame(data)) run = drop = true;
        break;
    case 4:
        if (kind == kJobDroppedByStop) drop = true;
        break;
    default:
        break;
    }
    if (run) callback_of(rec)(data, platform::le32s(rec + kFirstAt), platform::le32s(rec + kSecondAt));
    // Done after the call, since callback_of reads the same field. The reader will later find the
    // empty routine, so the job does not run twice.
    if (drop) set_callback(rec, empty_routine);
}

bool engine_song_plays() {
    song::SongArena* s = detail::EngineSong();
    return s && SongByte(s, songhdr::kPlaying);
}

bool scrub_set() {
    return OutputSettings().scrub_position.load() < kScrubUnset;
}

// Writes a mark at the time of a position (plus the output delay for the main queue), once per
// position and only while the song plays.
void locate(PositionJobQueue& q, SongPosition& located, SongPosition p, int32_t extra_us) {
    // The low eight bits are below one tick, so positions in the same tick share a mark: 0x3C010
    // and 0x3C0F0 both become 0x3C000.
    p &= 0x7FFFFF00;
    if (p == located) return;
    located = p;
    if (engine_song_plays() && !scrub_set()) JobQueueMark(q, PositionToEngineTime(p, extra_us - kMarkLead));
}

} // namespace

ScheduledJobs& Scheduled() {
    return detail::Engine().jobs;
}

EngineOutputSettings& OutputSettings() {
    return detail::Engine().output;
}

int32_t EventBytes(const uint8_t* event) {
    int32_t n = int32_t(kUnitBytes);
    // A following unit belongs to the same event as long as its byte 3 has the top bit set. The
    // bytes after the event must therefore be readable and must end the chain.
    while (event[n + 3] & 0x80)
        n += int32_t(kUnitBytes);
    return n;
}

bool JobQueueInit(PositionJobQueue& q, uint32_t size) {
    // The spare bytes take the tail of a record that starts just before size. When the allocation
    // fails the buffer stays null and size is 0; puts, marks, runs and flushes test the buffer and
    // do nothing, except that a direct put still calls its callback.
    q.buffer.reset(new (std::nothrow) uint8_t[size + kQueueSpareBytes]);
    q.size = q.buffer ? size : 0;
    q.write.store(0);
    q.read.store(0);
    q.current_mark.store(0);
    q.due_mark.store(0);
    q.direct.store(0);
    q.running.store(0);
    q.flushing.store(0);
    q.state.store(0);
    q.refused.store(0);
    q.tolerance = kBackwardsTolerance;
    return q.buffer != nullptr;
}

void JobQueueFree(PositionJobQueue& q) {
    q.size = 0;
    q.write.store(0);
    q.read.store(0);
    q.buffer.reset();
}

uint32_t JobQueueUsed(const PositionJobQueue& q) {
    uint32_t w = q.write.load(std::memory_order_acquire), r = q.read.load(std::memory_order_acquire);
    // Counts from read to the nominal end plus the part from the start: size 1000, read 900 and
    // write 50 give 150. Bytes of a record that lie behind size are not counted.
    return w >= r ? w - r : q.size - r + w;
}

bool JobQueueEmpty(const PositionJobQueue& q) {
    return q.write.load(std::memory_order_acquire) == q.read.load(std::memory_order_acquire);
}

int JobQueuePut(PositionJobQueue& q, JobCallback callback, const uint8_t* data, int32_t n, int32_t first,
                int32_t second, uint32_t kind) {
    // In direct mode nothing is queued and the answer is the callback's own, not a queue result.
    if (q.direct.load(std::memory_order_relaxed)) return callback(data, first, second);
    if (n < 0) return 0;
    if (n > kLongestJobData) {
        set_state(q, kQueueJobTooLong);
        return 0;
    }
    if (!q.buffer) return 0;
    uint32_t bytes = kJobRecordBytes + uint32_t(n);
    if (!fits(q, bytes)) {
        set_state(q, kQueueFullJob);
        q.refused.fetch_add(1);
        // The job that found the ring full is not written, even when running jobs early made room.
        // The answer is 1 when that made room and -1 otherwise; 0 is kept for jobs that were
        // queued or ignored.
        return make_room(q, bytes) > 0 ? 1 : -1;
    }
    uint32_t w = q.write.load(std::memory_order_relaxed);
    uint8_t* p = q.buffer.get() + w;
    p[0] = kRecordStart;
    p[1] = kJobType;
    platform::put_le32(p + kKindAt, kind);
    set_callback(p, callback);
    platform::put_le32(p + kLengthAt, uint32_t(n) + 4);
    platform::put_le32(p + kSecondAt, uint32_t(second));
    platform::put_le32(p + kFirstAt, uint32_t(first));
    if (data)
        std::memcpy(p + kJobRecordHeader, data, size_t(n));
    else
        std::memset(p + kJobRecordHeader, 0, size_t(n));
    platform::put_le32(p + kJobRecordHeader + n, kEndWord);
    advance_write(q, w + bytes);
    return 0;
}

void JobQueueMark(PositionJobQueue& q, uint64_t t) {
    uint64_t current = q.current_mark.load(std::memory_order_relaxed);
    // Jobs at an unchanged time simply follow the mark already written.
    if (t == current) return;
    if (t < current) {
        // A small step back is the jitter of position-to-time conversions; a large one is a
        // relocation, and the jobs queued for the old times go out first.
        if (current - t <= q.tolerance) return;
        JobQueueRunAll(q, kRunAllOnStepBack);
    }
    q.current_mark.store(t, std::memory_order_relaxed);
    if (!q.buffer) return;
    if (!fits(q, kMarkRecordBytes)) {
        set_state(q, kQueueFullMark);
        q.refused.fetch_add(1);
        make_room(q, kMarkRecordBytes);
        return;
    }
    uint32_t w = q.write.load(std::memory_order_relaxed);
    uint8_t* p = q.buffer.get() + w;
    p[0] = kRecordStart;
    p[1] = kMarkType;
    put_mark_time(p, t);
    advance_write(q, w + kMarkRecordBytes);
}

void JobQueueRunDue(PositionJobQueue& q, uint64_t now) {
    if (!q.buffer || JobQueueEmpty(q)) return;
    // Works as a try-lock: a second thread, or a callback that calls back in here, returns instead
    // of running records twice.
    if (q.running.exchange(1, std::memory_order_acquire)) return;
    if (now == kNoMark) now = MicrosecondClock();
    uint8_t* b = q.buffer.get();
    // Reading a mark sets due_mark, and this test then decides about the jobs behind it. With mark
    // 2000, job A, mark 3000, job B and now at 2500, the pass runs A, reads mark 3000 and stops; B
    // waits with due_mark at 3000.
    while (now >= q.due_mark.load(std::memory_order_relaxed)) {
        uint32_t r = q.read.load(std::memory_order_relaxed);
        // Loaded again for each record, so jobs that a callback appends are met in this same pass
        // if they are due.
        uint32_t w = q.write.load(std::memory_order_acquire);
        while (r != w && b[r] != kRecordStart)
            if (++r >= q.size) r = 0;
        if (r == w) {
            q.read.store(r, std::memory_order_release);
            break;
        }
        uint8_t* p = b + r;
        if (p[1] == kMarkType) {
            q.due_mark.store(mark_time(p), std::memory_order_relaxed);
            r += kMarkRecordBytes;
        } else if (p[1] == kJobType) {
            uint32_t n = data_length(p);
            // The record stays unread while its callback runs, so a put from the callback
            // cannot overwrite the data it is reading.
            callback_of(p)(n ? p + kJobRecordHeader : nullptr, platform::le32s(p + kFirstAt),
                           platform::le32s(p + kSecondAt));
            r += kJobRecordBytes + n;
        } else {
            r += 1;
        }
        // The wrap has to match advance_write: the record after one that ends at or past size
        // starts at 0.
        q.read.store(r >= q.size ? 0 : r, std::memory_order_release);
    }
    q.running.store(0, std::memory_order_release);
}

void JobQueueRunAll(PositionJobQueue& q, int rounds) {
    // Each round runs at time 0 and stops after reading a mark with a later time. For mark 1000,
    // job A, mark 2000, job B, round one only takes the first mark, round two runs A and takes the
    // second, and round three runs B.
    for (int i = 0; i < rounds && !JobQueueEmpty(q); ++i) {
        if (q.running.load(std::memory_order_acquire)) return; // called from one of its jobs
        q.due_mark.store(0, std::memory_order_relaxed);
        // The marks are being used up, so current_mark is cleared too; otherwise the next
        // JobQueueMark at the same time would write none.
        q.current_mark.store(0, std::memory_order_relaxed);
        JobQueueRunDue(q, 0);
    }
}

void JobQueueFlushMode(PositionJobQueue& q, int mode, uint64_t t) {
    if (!q.buffer) return;
    if (q.flushing.exchange(1, std::memory_order_acquire)) return;
    // Holding the running flag keeps the reader out while records are rewritten. If a pass is
    // already running the flush is given up and changes nothing.
    if (q.running.exchange(1, std::memory_order_acquire)) {
        q.flushing.store(0);
        return;
    }
    uint8_t* b = q.buffer.get();
    uint32_t r = q.read.load(std::memory_order_relaxed);
    uint32_t w = q.write.load(std::memory_order_acquire);
    // The read pointer is not moved: records are changed where they lie and read later. The write
    // pointer was loaded once, so jobs added by callbacks during the walk are not visited.
    while (r != w) {
        uint8_t* p = b + r;
        if (p[0] != kRecordStart) {
            ++r;
        } else if (p[1] == kMarkType) {
            if (mode == 3 && mark_time(p) > t) {
                // Marks beyond t are pulled back to t and earlier ones stay, so the order of times
                // holds: with t at 2500, marks 2000, 3000 and 4000 become 2000, 2500 and 2500.
                put_mark_time(p, t);
                set_state(q, kQueueMarksMovedBack);
            } else if (mode == 1) {
                // A mark of 0 is due in any run, so the rounds below are not used up one mark at a
                // time.
                put_mark_time(p, 0);
            }
            r += kMarkRecordBytes;
        } else if (p[1] == kJobType) {
            flush_job(p, mode);
            r += job_record_bytes(p);
        } else {
            ++r;
        }
        if (r >= q.size) r = 0;
    }
    // Must be released before JobQueueRunAll below, which returns at once while the flag is set.
    q.running.store(0, std::memory_order_release);
    // A mark already read is no longer in the ring; its time lives on in due_mark and needs the
    // same limit.
    if (mode == 3 && q.due_mark.load() > t) {
        q.due_mark.store(t);
        set_state(q, kQueueMarksMovedBack);
    }
    if (mode == 1) {
        q.due_mark.store(0);
        q.current_mark.store(0);
        JobQueueRunAll(q, kRunAllAfterFlush);
    }
    q.flushing.store(0, std::memory_order_release);
}

uint8_t JobQueueTakeState(PositionJobQueue& q) {
    // Taking the state also clears it, so one loss stops the song once.
    uint8_t s = q.state.exchange(0, std::memory_order_acq_rel);
    if (stops_playback(s))
        if (song::SongArena* song = detail::EngineSong()) SetSongByte(song, songhdr::kPlaying, 0);
    return s;
}

// ---- The engine's three queues -----------------------------------------------------------------

void ScheduledJobsInit() {
    EngineTickPark park; // the tick runs the queues: none runs while they are replaced
    ScheduledJobs& j = Scheduled();
    JobQueueInit(j.main, kMainQueueBytes);
    j.lookahead = EngineLookaheadTicks(detail::EngineSong());
    JobQueueInit(j.object, kObjectQueueBytes);
    JobQueueInit(j.delay, kDelayQueueBytes);
    // kNoPosition differs from a located position, so the first locate afterwards is not skipped
    // as a repeat.
    j.main_located = j.object_located = kNoPosition;
}

void ScheduledJobsFree() {
    EngineTickPark park;
    ScheduledJobs& j = Scheduled();
    JobQueueFree(j.main);
    JobQueueFree(j.object);
    JobQueueFree(j.delay);
}

void ScheduledJobsDirectOn() {
    Scheduled().main.direct.store(1);
}
void ScheduledJobsDirectOff() {
    Scheduled().main.direct.store(0);
}

uint64_t ScheduledJobsNext() {
    PositionJobQueue& q = Scheduled().main;
    // due_mark is the last mark read, so a fresh mark behind it may not show yet. The pass run for
    // this earlier time then reads it.
    return JobQueueEmpty(q) ? kNoMark : q.due_mark.load();
}

void ScheduledJobsRunDue() {
    JobQueueRunDue(Scheduled().main);
}

void ScheduledJobsBRunDue() {
    song::SongArena* s = detail::EngineSong();
    // The byte is read as signed, so values from 0x80 up count as negative and hold the queue back
    // like 0.
    if (!s || int8_t(SongByte(s, songhdr::kEngineState)) < 1) return;
    JobQueueRunDue(Scheduled().object);
}

void DelayJobsRunDue(uint64_t now) {
    JobQueueRunDue(Scheduled().delay, now);
}

uint8_t ScheduledJobsTakeState() {
    return JobQueueTakeState(Scheduled().main);
}
uint8_t ScheduledJobsBTakeState() {
    return JobQueueTakeState(Scheduled().object);
}

void ScheduledJobsResetTo(int rounds) {
    ScheduledJobs& j = Scheduled();
    // The flush comes first, so that the rounds below do not sound the note ons it drops.
    // Forgetting the located position lets the next job at the same position write a new mark.
    JobQueueFlushMode(j.main, 0, 0);
    JobQueueRunAll(j.main, rounds);
    j.main_located = kNoPosition;
}

void ScheduledJobsBResetTo(int rounds) {
    ScheduledJobs& j = Scheduled();
    JobQueueFlushMode(j.object, 0, 0);
    JobQueueRunAll(j.object, rounds);
    j.object_located = kNoPosition;
}

namespace {
void flush(PositionJobQueue& q, int mode, uint64_t arg) {
    if (mode == 2) {
        // Mode 2 is mode 3 with its limit given as a song position. The lead taken off is the one
        // locate takes off its marks.
        JobQueueFlushMode(q, 3, PositionToEngineTime(SongPosition(arg), -kMarkLead));
        return;
    }
    JobQueueFlushMode(q, mode, arg);
}
} // namespace

void ScheduledJobsFlush(int mode, uint64_t arg) {
    flush(Scheduled().main, mode, arg);
}
void ScheduledJobsBFlush(int mode, uint64_t arg) {
    flush(Scheduled().object, mode, arg);
}

void ScheduledJobsSetTag(uint32_t tolerance) {
    Scheduled().main.tolerance = tolerance;
}

void ScheduledJobsLocate(SongPosition position) {
    ScheduledJobs& j = Scheduled();
    if (j.main.direct.load()) return;
    locate(j.main, j.main_located, position, OutputSettings().output_delay_us.load());
}

int ScheduleJobAtPosition(JobCallback callback, SongPosition position, const uint8_t* data, int32_t n,
                          int32_t first, uint32_t kind) {
    EngineOutputSettings& o = OutputSettings();
    // In this output state the job is discarded without calling the callback, even in direct mode.
    if (o.output_state.load() == 2) return 0;
    PositionJobQueue& q = Scheduled().main;
    if (q.direct.load() || position < 0 || !detail::EngineSong()) return callback(data, first, 0);
    // The mark goes in before the job, since a job runs at the time of the mark before it.
    ScheduledJobsLocate(position);
    if (n < 0) n = data ? EventBytes(data) : 0;
    // With pieces of 100 bytes, 250 bytes become 100, 100 and 50. A job of exactly one piece skips
    // the loop and is put whole below.
    while (n > kJobPieceBytes) {
        set_state(q, kQueueSplit);
        // A refused piece ends the job: its later pieces alone would be a damaged message.
        if (int refused = JobQueuePut(q, callback, data, kJobPieceBytes, first, 0, kind)) return refused;
        if (data) data += kJobPieceBytes;
        n -= kJobPieceBytes;
    }
    return JobQueuePut(q, callback, data, n, first, 0, kind);
}

void ScheduleJobNow(uint32_t delay_us, JobCallback callback, int32_t first, int32_t second) {
    PositionJobQueue& q = Scheduled().delay;
    // The time comes from the clock and not from a position, so this queue works without a song.
    JobQueueMark(q, MicrosecondClock() + delay_us);
    JobQueuePut(q, callback, nullptr, 0, first, second, kJobPlain);
}

namespace {
// The object queue at the engine's current position plus its look-ahead.
void locate_object_queue() {
    ScheduledJobs& j = Scheduled();
    song::SongArena* s = detail::EngineSong();
    if (!s) return;
    SongPosition p = SongWord(s, songhdr::kSongPosition) + EngineLookaheadTicks(s);
    locate(j.object, j.object_located, p, 0);
}
} // namespace

void ScheduleJobB(JobCallback callback, const uint8_t* unit, int32_t first, int32_t second) {
    if (scrub_set()) {
        callback(unit, first, second);
        return;
    }
    PositionJobQueue& q = Scheduled().object;
    // Past this level one round runs early, so that room is made before a put would be refused,
    // which would stop the song.
    if (JobQueueUsed(q) > kObjectQueueCrowded) JobQueueRunAll(q, 1);
    locate_object_queue();
    JobQueuePut(q, callback, unit, int32_t(kUnitBytes), first, second, kJobMidiEvent);
}

int ScheduleObjectEvent(JobCallback callback, const uint8_t* event, int32_t port, int32_t flags) {
    EngineOutputSettings& o = OutputSettings();
    if (o.output_state.load() >= 4 || port <= 0) return 0;
    // Events are queued only while the song plays, without a scrub and outside output state 3;
    // otherwise the callback runs at once on the caller's thread. The answer is 1 either way, even
    // if the queue refuses the event.
    if (!scrub_set() && engine_song_plays() && o.output_state.load() != 3) {
        PositionJobQueue& q = Scheduled().object;
        if (JobQueueUsed(q) > kObjectQueueCrowded) JobQueueRunAll(q, 1);
        locate_object_queue();
        JobQueuePut(q, callback, event, EventBytes(event), port, flags & 0x02, kJobMidiEvent);
    } else {
        callback(event, port, flags & 0x02);
    }
    return 1;
}

} // namespace mizar::midi
