#include "audio/engine/disk_schedule.h"

#include <algorithm>

#include "audio/engine/engine_errors.h"
#include "audio/engine/native_driver.h"
#include "audio/engine/rate_filter.h"
#include "audio/engine/record_writer.h"
#include "audio/engine/section_timers.h"
#include "platform/core/clock.h"

namespace mizar::audio {
namespace {

constexpr float kSilenceLevel = 1.0f / 4096.0f;
constexpr uint32_t kTaskWaitMs = 5000;

} // namespace

DiskScheduler::DiskScheduler(NativeAudioDriver& driver, int32_t window_frames)
    : driver_(driver), length_(window_frames > 0 ? window_frames : driver.disk_buffer_length) {
    task_.routine = &DiskScheduler::Task;
    task_.argument = reinterpret_cast<intptr_t>(this);
    tracks_.reserve(64);
}

DiskScheduler::~DiskScheduler() {
    // The task names this object: it must have run before the object goes.
    const uint32_t start = platform::TickCount();
    while ((queued_.load() != 0 && DeferredTaskThread().run_state.load() == 1) || running_.load() != 0) {
        if (platform::TicksElapsed(start, platform::TickCount(), kTaskWaitMs)) break;
        platform::SleepMilliseconds(1);
    }
    // A completion lowers this object's count last: it must have done so before the object goes.
    while (reads_outstanding.load(std::memory_order_acquire) > 0 && DiskIoThread().run_state.load() == 1 &&
           !platform::TicksElapsed(start, platform::TickCount(), 5000))
        platform::SleepMilliseconds(1);
    for (Track& t : tracks_) {
        for (int i = 0; i < 2; ++i)
            StreamRequestsReclaim(driver_, &t.stream->buffer(i).requests);
        t.stream->scheduler_ = nullptr;
    }
}

DiskScheduler::Track* DiskScheduler::AddTrack(TrackStream* stream, int16_t number) {
    // The stream's planes must hold one whole window of this scheduler.
    if (stream == nullptr || stream->scheduler_ != this || stream->window_frames_ != length_ ||
        FindTrack(number) != nullptr)
        return nullptr;
    Track t;
    t.stream = stream;
    t.number = number;
    t.playlist_track = number;
    t.record_track = number;
    // A track may come while a play runs: the task stays out of the list while it grows.
    editing_.store(1);
    const uint32_t start = platform::TickCount();
    while (running_.load() != 0 && !platform::TicksElapsed(start, platform::TickCount(), kTaskWaitMs))
        platform::SleepMilliseconds(1);
    tracks_.push_back(t);
    Track* added = &tracks_.back();
    PairsUpdate();
    editing_.store(0);
    return added;
}

void DiskScheduler::RemoveTrack(TrackStream* stream) {
    // A track may go while a play runs: the task stays out of the list while it changes.
    editing_.store(1);
    const uint32_t start = platform::TickCount();
    while (running_.load() != 0 && !platform::TicksElapsed(start, platform::TickCount(), kTaskWaitMs))
        platform::SleepMilliseconds(1);
    struct Done {
        std::atomic<int32_t>& flag;
        ~Done() { flag.store(0); }
    } done{editing_};
    for (auto it = tracks_.begin(); it != tracks_.end(); ++it)
        if (it->stream == stream) {
            stream->located_.store(false, std::memory_order_release); // its windows stop here
            for (int i = 0; i < 2; ++i)
                StreamRequestsReclaim(driver_, &stream->buffer(i).requests);
            tracks_.erase(it);
            PairsUpdate();
            return;
        }
}

DiskScheduler::Track* DiskScheduler::FindTrack(int16_t number) {
    for (Track& t : tracks_)
        if (t.number == number) return &t;
    return nullptr;
}

bool DiskScheduler::SetMode(int16_t number, int8_t mode) {
    Track* t = FindTrack(number);
    if (t == nullptr) return false;
    t->mode = mode;
    PairsUpdate();
    return true;
}

void DiskScheduler::PairsUpdate() {
    int32_t top = -1;
    for (const Track& t : tracks_)
        top = std::max<int32_t>(top, t.number);
    // Per number: the length of the run of tracks in mode 1 ending there; a track after an odd
    // run is a second side.
    std::vector<int32_t> run(size_t(top + 2), 0);
    std::vector<int8_t> mode(size_t(top + 1), -1);
    for (const Track& t : tracks_)
        if (t.number >= 0) mode[size_t(t.number)] = t.mode;
    for (int32_t n = 0; n <= top; ++n)
        run[size_t(n) + 1] = mode[size_t(n)] == 1 ? run[size_t(n)] + 1 : 0;
    for (Track& t : tracks_)
        t.second_side = t.number >= 0 && (run[size_t(t.number)] & 1) != 0;
}

bool DiskScheduler::chained_reads() const {
    return (driver_.settings[0] & 0x4) != 0;
}

void DiskScheduler::SetLiveFile(EngineAudioFile* file, LiveFeedFn feed, intptr_t value) {
    live_file_ = file;
    live_feed_ = feed;
    live_value_ = value;
}

void DiskScheduler::Locate(int64_t position) {
    const uint32_t start = platform::TickCount();
    while ((queued_.load() != 0 && DeferredTaskThread().run_state.load() == 1) || running_.load() != 0) {
        if (platform::TicksElapsed(start, platform::TickCount(), kTaskWaitMs)) break;
        platform::SleepMilliseconds(1);
    }
    origin_ = position;
    moved_window_.store(-1, std::memory_order_release);
    vs_window_.store(position, std::memory_order_release);
    vs_scheduled_ = position;
    vs_restart_.store(position - length_ / 2, std::memory_order_release);
    for (Track& t : tracks_) {
        TrackBuffersReset(driver_, *t.stream, kNoWindow);
        t.hold_count = 0;
        t.next_window = 0;
        t.stream->wanted_window_.store(2, std::memory_order_release); // the first two windows
        t.stream->located_.store(true, std::memory_order_release);
    }
    Schedule();
}

bool DiskScheduler::WaitReady(uint32_t timeout_ms) {
    for (Track& t : tracks_)
        if (!t.stream->WaitReady(timeout_ms)) return false;
    return true;
}

int32_t DiskScheduler::ServeReads(int32_t n) {
    int32_t incomplete = 0;
    for (Track& t : tracks_) {
        bool complete = true;
        for (int i = 0; i < 2; ++i) {
            StreamBuffer& b = t.stream->buffer(i);
            if (b.phase.load(std::memory_order_acquire) == StreamBuffer::kScheduled &&
                TrackServeReads(b, n) != 0)
                complete = false;
        }
        if (!complete) ++incomplete;
    }
    return incomplete;
}

void DiskScheduler::RequestPass(bool move) noexcept {
    if (move && reads_outstanding.load(std::memory_order_acquire) > 0)
        driver_.DriverPostError(kErrPreviousReadsOutstanding); // late, but the pass still follows
    if (queued_.exchange(1, std::memory_order_acq_rel) != 0) {
        // The queued task takes this window too; only a new window finding it still queued is late.
        if (move) driver_.DriverPostError(kErrSchedulerStillQueued);
        return;
    }
    DeferredTaskQueue(&task_);
    DeferredTasksPublish();
}

void DiskScheduler::WindowPlayed(int64_t window) noexcept {
    // Every track leaves the window in the same block; the first of them moves the window.
    int64_t moved = moved_window_.load(std::memory_order_acquire);
    bool move = false;
    while (window > moved)
        if (moved_window_.compare_exchange_weak(moved, window, std::memory_order_acq_rel)) {
            move = true;
            break;
        }
    RequestPass(move);
}

int32_t DiskScheduler::VarispeedAdvance(int64_t end_position) noexcept {
    const int64_t at = vs_window_.load(std::memory_order_acquire);
    int32_t move = 0;
    if (end_position >= at + length_)
        move = 1;
    else if (end_position < at)
        move = -1;
    if (move == 0) return 0;
    const int64_t next = at + move * int64_t(length_);
    vs_window_.store(next, std::memory_order_release);
    vs_restart_.store(next - length_ / 2, std::memory_order_release);
    RequestPass(true);
    return move;
}

void DiskScheduler::Task(intptr_t self) {
    auto* s = reinterpret_cast<DiskScheduler*>(self);
    // An exchange, so the task sees what every stream stored before it found the task queued.
    s->queued_.exchange(0, std::memory_order_acq_rel);
    s->running_.store(1); // sequentially consistent against the editing mark
    if (s->editing_.load() == 0) {
        EngineSectionTimerStart(EngineTimer(), 1);
        s->Schedule(); // a pass left out now is taken by the next task
        EngineSectionTimerEnd(EngineTimer(), 1);
    }
    s->running_.store(0, std::memory_order_release);
}

void DiskScheduler::Schedule() {
    if (driver_.varispeed != 0) VarispeedPass();
    // Each track wants the windows up to two behind the one it left; a pass serves the oldest
    // window any track still wants, for all the tracks that want it.
    for (Track& t : tracks_)
        t.blocked = false;
    for (;;) {
        int64_t window = INT64_MAX;
        for (const Track& t : tracks_)
            if (!t.blocked && t.next_window < t.stream->wanted_window_.load(std::memory_order_acquire))
                window = std::min(window, t.next_window);
        if (window == INT64_MAX) return;
        Pass(window);
    }
}

bool DiskScheduler::Refill(Track& t, StreamBuffer& b, int64_t window, int64_t start, bool pool_left,
                           StreamRequest** head, StreamRequest** tail) {
    StreamRequestsReclaim(driver_, &b.requests);
    // The window this buffer played last is the newest one whose level is sure to be known.
    const float played_level = b.complete ? b.level.load(std::memory_order_relaxed) : 0.0f;
    b.generation.fetch_add(1, std::memory_order_acq_rel);
    b.window = window;
    b.window_start = start;
    b.window_length = length_;
    b.offset = 0;
    b.spill_used = 0;
    b.complete = false;
    b.level.store(0.0f, std::memory_order_relaxed);
    // Gaps between the regions and the tail behind the last stay silent.
    std::fill(b.plane[0], b.plane[0] + length_, 0.0f);
    std::fill(b.plane[1], b.plane[1] + length_, 0.0f);
    bool left = pool_left;
    if (pool_left)
        left = ScheduleTrack(t, b, played_level, head, tail);
    else
        b.needs_mixing = false;
    b.phase.store(StreamBuffer::kScheduled, std::memory_order_release);
    return left;
}

void DiskScheduler::QueuePass(StreamRequest* head) {
    if (head != nullptr) {
        if (chained_reads())
            DiskRequestQueueRead(&head->disk); // each completion queues the next
        else
            for (StreamRequest* r = head; r != nullptr; r = r->pass_next)
                DiskRequestQueueRead(&r->disk);
        DiskRequestsPublish();
    }
    passes_.fetch_add(1, std::memory_order_acq_rel);
}

void DiskScheduler::Pass(int64_t window) {
    const int64_t start = origin_ + window * int64_t(length_);
    StreamRequest* head = nullptr;
    StreamRequest* tail = nullptr;
    bool pool_left = true;
    for (Track& t : tracks_) {
        if (t.blocked || t.next_window != window ||
            window >= t.stream->wanted_window_.load(std::memory_order_acquire))
            continue;
        StreamBuffer& b = t.stream->buffer(int(window & 1));
        // The stream releases a buffer before it asks for its next window; one still held is
        // left for the next task.
        if (b.phase.load(std::memory_order_acquire) != StreamBuffer::kIdle) {
            t.blocked = true;
            continue;
        }
        pool_left = Refill(t, b, window, start, pool_left, &head, &tail);
        ++t.next_window;
    }
    QueuePass(head);
}

void DiskScheduler::VarispeedPass() {
    const int64_t now = vs_window_.load(std::memory_order_acquire);
    const int64_t last = vs_scheduled_;
    if (now == last) return;
    vs_scheduled_ = now;
    const int64_t moved = now - last;
    if (moved != length_ && moved != -int64_t(length_)) {
        // Not one window on: the play list is asked (so the host sees the request) but nothing is
        // read until the play restarts.
        for (Track& t : tracks_)
            driver_.playlist_routine(now, now + length_, t.playlist_track);
        passes_.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    // The window the play is in and the next one in its direction stay resident.
    const int64_t want[2] = {now, now + moved};
    StreamRequest* head = nullptr;
    StreamRequest* tail = nullptr;
    bool pool_left = true;
    for (Track& t : tracks_) {
        bool have[2] = {false, false};
        StreamBuffer* spare[2] = {nullptr, nullptr};
        int spares = 0;
        for (int i = 0; i < 2; ++i) {
            StreamBuffer& b = t.stream->buffer(i);
            const bool scheduled = b.phase.load(std::memory_order_acquire) == StreamBuffer::kScheduled;
            if (scheduled && b.window_start == want[0])
                have[0] = true;
            else if (scheduled && b.window_start == want[1])
                have[1] = true;
            else
                spare[spares++] = &b;
        }
        int next_spare = 0;
        for (int w = 0; w < 2; ++w) {
            if (have[w] || next_spare >= spares) continue;
            StreamBuffer& b = *spare[next_spare++];
            // Out of the reader's reach before it is rewritten.
            b.phase.store(StreamBuffer::kIdle, std::memory_order_seq_cst);
            while (b.readers.load(std::memory_order_seq_cst) != 0) {
            }
            pool_left = Refill(t, b, b.window, want[w], pool_left, &head, &tail);
        }
    }
    QueuePass(head);
}

bool DiskScheduler::ScheduleTrack(Track& t, StreamBuffer& b, float played_level, StreamRequest** head,
                                  StreamRequest** tail) {
    const bool standby = driver_.standby.load(std::memory_order_acquire) != 0 && t.armed;
    if (standby && t.recorder != nullptr) {
        const auto* target =
            reinterpret_cast<const PlaySegment*>(driver_.record_target_routine(0, 0, t.record_track));
        t.recorder->SetTarget(target); // none: the input stops recording
    }
    const int64_t from = b.window_start, to = from + b.window_length;
    // With split-stereo channels the second side of a pair plays its lead's list; a stereo
    // track's halves each have a list of their own.
    const Track* lead = PairLead(t);
    const bool second = t.second_side;
    const auto* s = reinterpret_cast<const PlaySegment*>(
        driver_.playlist_routine(from, to, lead != nullptr ? lead->playlist_track : t.playlist_track));
    bool any = false;
    for (; s != nullptr; s = s->next) {
        const int64_t a = std::max(s->start, from), z = std::min(s->start + int64_t(s->length), to);
        if (z <= a) continue;
        any = true;
        if (live_feed_ != nullptr && s->file == live_file_) {
            // The host feeds its live file itself; what follows in the list is not read.
            live_feed_(live_value_, b.plane[0], b.plane[1], from, b.window_length);
            break;
        }
        if (standby && !standby_override) {
            // What the input records now is not played back.
            const int64_t cut_from = driver_.standby_start.load(std::memory_order_relaxed),
                          cut_to = driver_.standby_end.load(std::memory_order_relaxed);
            if (!ReadPart(t, b, *s, a, std::min(z, cut_from), second, head, tail) ||
                !ReadPart(t, b, *s, std::max(a, cut_to), z, second, head, tail))
                return false;
        } else if (!ReadPart(t, b, *s, a, z, second, head, tail)) {
            return false;
        }
    }
    if (any) {
        b.needs_mixing = true;
        t.hold_count = t.hold_length;
    } else {
        SilenceHold(t, b, played_level);
    }
    return true;
}

void DiskScheduler::SilenceHold(Track& t, StreamBuffer& b, float played_level) {
    if (played_level <= kSilenceLevel) {
        t.hold_count = std::max(0, t.hold_count - b.window_length);
        b.needs_mixing = t.hold_count > 0;
    } else {
        t.hold_count = t.hold_length;
        b.needs_mixing = true;
    }
}

const DiskScheduler::Track* DiskScheduler::PairLead(const Track& t) const {
    if (driver_.paired_mode == 0 || !t.second_side) return nullptr;
    for (const Track& l : tracks_)
        if (l.number == t.number - 1) return &l;
    return nullptr;
}

bool DiskScheduler::ReadPart(Track& t, StreamBuffer& b, const PlaySegment& s, int64_t from, int64_t to,
                             bool second_side, StreamRequest** head, StreamRequest** tail) {
    if (to <= from) return true;
    EngineAudioFile* f = s.file;
    if (f == nullptr || f->file == kNoFile || f->reader == nullptr || s.file_frame < 0)
        return true; // plays as silence
    const int32_t at = int32_t(from - b.window_start);
    const int32_t frames = int32_t(to - from);
    const int64_t frame = s.file_frame, delta = from - s.start;
    const int32_t phase = s.file_phase;
    const bool stereo_track = t.stream->channels() == 2;
    if (second_side || t.mode == 1) {
        // A pair of mono tracks: the lead reads the first channel, its partner the second (of
        // a stereo file, or the partner file of a split pair; a lone mono file plays on both).
        if (f->channels == 2)
            return QueuePartRequest(t, b, f, frame, phase, delta, at, frames,
                                    second_side ? StreamRouting::SecondOnly : StreamRouting::FirstOnly, 0,
                                    head, tail);
        EngineAudioFile* partner = f->partner;
        // Only a second side that reads its lead's list takes the partner: on its own list the
        // host names the right half itself.
        if (second_side && driver_.paired_mode != 0 && partner != nullptr && partner->file != kNoFile &&
            partner->reader != nullptr && partner->channels == 1)
            f = partner;
        return QueuePartRequest(t, b, f, frame, phase, delta, at, frames, StreamRouting::Mono, 0, head, tail);
    }
    if (f->channels == 2) {
        StreamRouting routing = StreamRouting::MonoMix;
        if (t.mode == 3)
            routing = StreamRouting::SecondOnly;
        else if (t.mode == 2)
            routing = StreamRouting::FirstOnly;
        else if (stereo_track)
            routing = StreamRouting::Split;
        return QueuePartRequest(t, b, f, frame, phase, delta, at, frames, routing, 0, head, tail);
    }
    EngineAudioFile* partner = f->partner;
    if (stereo_track && partner != nullptr && partner->file != kNoFile && partner->reader != nullptr &&
        partner->channels == 1) {
        // A split stereo pair: the partner file gives the second side.
        return QueuePartRequest(t, b, f, frame, phase, delta, at, frames, StreamRouting::Mono, 0, head,
                                tail) &&
               QueuePartRequest(t, b, partner, frame, phase, delta, at, frames, StreamRouting::Mono, 1, head,
                                tail);
    }
    return QueuePartRequest(t, b, f, frame, phase, delta, at, frames,
                            stereo_track ? StreamRouting::Duplicate : StreamRouting::Mono, 0, head, tail);
}

bool DiskScheduler::QueuePartRequest(Track& t, StreamBuffer& b, EngineAudioFile* f, int64_t segment_frame,
                                     int32_t phase, int64_t delta, int32_t at, int32_t frames,
                                     StreamRouting routing, int plane, StreamRequest** head,
                                     StreamRequest** tail) {
    const int32_t bpf = f->bytes_per_frame();
    const int32_t engine_rate = driver_.sample_rate;
    const bool convert = f->rate > 0 && engine_rate > 0 && f->rate != engine_rate;
    // A part's raw bytes take at most 16 per frame of its range; the two files of a split pair
    // share the range, 8 bytes per frame each (a mono frame is at most 8 bytes).
    uint8_t* area = b.raw + size_t(at) * kRawBytesPerFrame + (plane == 1 ? size_t(frames) * 8 : 0);
    int64_t read_from = segment_frame + delta;
    int32_t read_frames = frames;
    const RateFilter* filter = convert ? RateFilterFor(f->rate, engine_rate) : nullptr;
    if (convert) {
        // Source frames from the first tap of the first output to the last tap of the last (the
        // cubic's four neighbours where the pair has no filter).
        const int64_t before = filter != nullptr ? filter->half - 1 : 1,
                      after = filter != nullptr ? filter->half : 2;
        const int64_t first = segment_frame + (phase + delta * f->rate) / engine_rate - before;
        const int64_t last = segment_frame + (phase + (delta + frames - 1) * f->rate) / engine_rate + after;
        read_from = std::max<int64_t>(0, first);
        const int64_t count = last - read_from + 1;
        const size_t room = size_t(frames) * (plane == 1 || f->partner != nullptr ? 8 : kRawBytesPerFrame);
        // The floats of the frames replace their raw bytes in place: the wider of the two counts.
        const size_t bytes = size_t(count) * size_t(std::max<int32_t>(bpf, 4 * f->channels));
        if (count > INT32_MAX / 16) return true;
        if (bytes > room) {
            area = t.stream->SpillTake(b, bytes);
            if (area == nullptr) {
                driver_.DriverPostError(kErrPlaylistTooDense);
                return true; // the part plays as silence
            }
        }
        read_frames = int32_t(count);
    }
    StreamRequest* r = StreamRequestTake(driver_);
    if (r == nullptr) {
        driver_.DriverPostError(kErrPlaylistTooDense);
        return false;
    }
    r->disk.buffer = area;
    r->disk.file = f->file;
    r->disk.length = bpf * read_frames;
    r->disk.position = int64_t(f->data_offset) + int64_t(bpf) * read_from;
    r->disk.tag = kEngineTag;
    r->reader = f->reader;
    r->frames = read_frames;
    if (convert) {
        r->rate_from = f->rate;
        r->rate_to = engine_rate;
        r->out_frames = frames;
        r->rate_base = segment_frame;
        r->rate_phase = phase;
        r->rate_offset = delta;
        r->rate_first = read_from;
        r->rate_filter = filter;
    }
    r->dest[0] = b.plane[plane] + at;
    r->dest[1] =
        routing == StreamRouting::Split || routing == StreamRouting::Duplicate ? b.plane[1] + at : nullptr;
    r->routing = routing;
    r->file_channels = f->channels;
    r->bytes_per_sample = f->bytes_per_sample;
    if (f->channels == 2 && f->bytes_per_sample > 2)
        r->mode = kConvertInterleaved;
    else
        r->mode = driver_.varispeed != 0 ? kConvertNow : kConvertLater;
    r->chained = chained_reads() ? 1 : 0;
    r->generation = &b.generation;
    r->taken_generation = b.generation.load(std::memory_order_acquire);
    r->outstanding = &b.outstanding;
    r->scheduler_outstanding = &reads_outstanding;
    r->owner_next = b.requests;
    b.requests = r;
    if (*tail != nullptr)
        (*tail)->pass_next = r;
    else
        *head = r;
    *tail = r;
    StreamRequestQueueRead(r, false);
    return true;
}

} // namespace mizar::audio
