/*
 * Delivers a track's samples from disk to playback through two alternating windows, in one of two
 * modes. After Prepare the stream issues its own reads: Locate starts both windows, the disk
 * thread converts what arrives, and Read plays one window while the other is refilled. After
 * PrepareScheduled a DiskScheduler fills the two buffers instead, and Read or ReadAt takes the
 * samples from them. Whether scheduler_ is set decides the mode. Atomic window states and buffer
 * phases hand the memory from thread to thread, and shortfall_ records why a block had to be
 * filled with silence.
 */
#include "audio/engine/track_stream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <thread>

#include "audio/engine/disk_schedule.h"
#include "audio/engine/native_driver.h"
#include "platform/core/clock.h"

namespace mizar::audio {

TrackStream::~TrackStream() {
    // A read still in flight writes into our buffers: wait for the disk thread to finish it.
    // A queued task runs only while the deferred-task thread runs.
    if (scheduler_ != nullptr) scheduler_->RemoveTrack(this);
    // The wait for each buffer is bounded: it ends after 5000 ms, or at once when the disk thread
    // is not running, as the count of outstanding reads would then not fall.
    for (StreamBuffer& b : buffers_) {
        const uint32_t start = platform::TickCount();
        while (b.outstanding.load() > 0 && DiskIoThread().run_state.load() == 1 &&
               !platform::TicksElapsed(start, platform::TickCount(), 5000))
            platform::SleepMilliseconds(1);
    }
    for (Window& w : windows_) {
        const uint32_t start = platform::TickCount();
        auto in_flight = [&] {
            const int32_t s = w.state.load();
            return s == kReading || (s == kQueued && DeferredTaskThread().run_state.load() == 1);
        };
        while (in_flight() && !platform::TicksElapsed(start, platform::TickCount(), 5000))
            platform::SleepMilliseconds(1);
    }
}

// Sets the stream up to read for itself, with files of one or two channels. Leaving the scheduler
// comes first, because Read and Locate go by scheduler_ and would otherwise ignore the windows
// made here. No read is started: Locate must follow, and until then the windows are empty and Read
// gives silence.
bool TrackStream::Prepare(EngineAudioFile* file, int32_t window_frames) {
    if (file == nullptr || file->reader == nullptr || file->channels < 1 || file->channels > 2 ||
        window_frames <= 0)
        return false;
    Unschedule();
    file_ = file;
    channels_ = file->channels;
    window_frames_ = window_frames;
    const size_t bytes = size_t(window_frames) * size_t(file->bytes_per_frame());
    for (Window& w : windows_) {
        w.owner = this;
        w.raw.reset(new (std::nothrow) uint8_t[bytes]);
        // Samples stay interleaved here, so a stereo window of 4096 frames holds 8192 floats,
        // while raw holds the same frames in the file's own format.
        w.samples.reset(new (std::nothrow) float[size_t(window_frames) * size_t(channels_)]);
        if (!w.raw || !w.samples) return false;
        w.state.store(kEmpty);
    }
    return true;
}

void TrackStream::Unschedule() {
    if (scheduler_ == nullptr) return;
    scheduler_->RemoveTrack(this);
    scheduler_ = nullptr;
}

// Lays out two buffers in shared allocations: four planes, two per buffer, and one raw area cut in
// half. Planes are always made for two sides, even for a mono stream, because TrackBuffersReset
// clears both.
bool TrackStream::PrepareScheduled(DiskScheduler* scheduler, int32_t window_frames, int32_t channels,
                                   int32_t rate) {
    if (scheduler == nullptr || window_frames <= 0 || channels < 1 || channels > 2 || rate <= 0) return false;
    Unschedule();
    const size_t plane = size_t(window_frames) + kSampleBufferSlack / sizeof(float);
    planes_.reset(new (std::nothrow) float[plane * 4]());
    raw_.reset(new (std::nothrow) uint8_t[size_t(window_frames) * kRawBytesPerFrame * 2]);
    if (!planes_ || !raw_) return false;
    file_ = nullptr;
    channels_ = channels;
    window_frames_ = window_frames;
    scheduled_rate_ = rate;
    // Until located_ becomes true, ReadScheduled answers with silence and reports no shortfall.
    located_.store(false, std::memory_order_release);
    wanted_window_.store(0, std::memory_order_release);
    for (int i = 0; i < 2; ++i) {
        StreamBuffer& b = buffers_[i];
        b.stream = this;
        // Buffer 0 takes planes 0 and 1 and the first half of raw, buffer 1 takes planes 2 and 3
        // and the second half. The slack is part of each plane's stride, so writing into it does
        // not reach the next plane.
        b.plane[0] = planes_.get() + plane * size_t(2 * i);
        b.plane[1] = planes_.get() + plane * size_t(2 * i + 1);
        b.raw = raw_.get() + size_t(window_frames) * kRawBytesPerFrame * size_t(i);
        b.window_start = kNoWindow;
        b.window_length = 0;
        b.phase.store(StreamBuffer::kIdle);
    }
    // Set last, so that a failed allocation leaves the stream without a scheduler rather than tied
    // to one with incomplete buffers.
    scheduler_ = scheduler;
    return true;
}

// Hands out pieces of a growing scratch area and returns null when memory runs out. Pieces are not
// freed one by one: earlier areas stay in spills_, so pointers handed out before a growth remain
// valid.
uint8_t* TrackStream::SpillTake(StreamBuffer& b, size_t bytes) {
    // Rounds up to a multiple of 16: 100 bytes take 112, and 96 stay 96.
    bytes = (bytes + 15) & ~size_t(15); // floats stay aligned
    if (b.spill == nullptr || b.spill_size - b.spill_used < bytes) {
        // Room for a window's worth of this part's density at least, so one pass rarely grows twice.
        const size_t size =
            std::max({bytes * 2, b.spill_size * 2, size_t(window_frames_) * kRawBytesPerFrame});
        std::unique_ptr<uint8_t[]> area(new (std::nothrow) uint8_t[size]);
        if (!area) return nullptr;
        try {
            // Growing the list may throw. The buffer's own fields are changed only after this
            // succeeds, so a failure leaves the current area usable.
            spills_.push_back(std::move(area));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        b.spill = spills_.back().get();
        b.spill_size = size;
        b.spill_used = 0;
    }
    uint8_t* at = b.spill + b.spill_used;
    b.spill_used += bytes;
    return at;
}

// Converts up to n parts that have been read and returns how many parts of the buffer are still
// unfinished. With two parts read, one pending and n = 1, it converts one and returns 2. When none
// are left the buffer is marked complete, and later calls return 0 at once.
int32_t TrackServeReads(StreamBuffer& b, int32_t n) noexcept {
    if (b.complete.load(std::memory_order_acquire)) return 0;
    int32_t left = 0, served = 0;
    for (StreamRequest* r = b.requests; r != nullptr; r = r->owner_next) {
        int32_t state = r->state.load(std::memory_order_acquire);
        // The main thread's serving and a lane's block may reach the same read at once: the
        // one that claims it converts.
        if (state == kStreamRead && served < n &&
            r->state.compare_exchange_strong(state, kStreamConverting, std::memory_order_acq_rel)) {
            StreamRequestConvert(r);
            ++served;
            continue;
        }
        // Another thread converting this part finishes shortly: waiting beats a silent block.
        while (state == kStreamConverting) {
            // A lost claim lands here too: the failed exchange puts the state it found into the
            // local variable, so a part just taken by another thread is waited for instead of
            // being counted as left.
            std::this_thread::yield();
            state = r->state.load(std::memory_order_acquire);
        }
        if (state == kStreamConverted || state == kStreamFailed) continue; // a failed part stays silent
        // Counts parts whose read has not arrived as well as those over the limit n. One such part
        // keeps the buffer incomplete.
        ++left;
    }
    if (left == 0) {
        b.complete.store(true, std::memory_order_release);
        float peak = 0.0f;
        // A mono stream uses only the first plane, so only that one is searched for the peak.
        const int sides = b.stream != nullptr ? b.stream->channels() : 1;
        for (int c = 0; c < sides; ++c)
            for (int32_t i = 0; i < b.window_length; ++i)
                peak = std::max(peak, std::abs(b.plane[c][i]));
        b.level.store(peak, std::memory_order_relaxed);
    }
    return left;
}

// Empties both buffers for a new position. The requests are reclaimed first, so that the list is
// no longer in use by the buffer when its planes are cleared, and the phase is stored last with
// release, so that a thread seeing kIdle also sees the other fields reset.
void TrackBuffersReset(NativeAudioDriver& driver, TrackStream& stream, int64_t position) {
    for (int i = 0; i < 2; ++i) {
        StreamBuffer& b = stream.buffer(i);
        StreamRequestsReclaim(driver, &b.requests);
        b.generation.fetch_add(1, std::memory_order_acq_rel);
        // Only the frames of the old window are cleared, so this must come before window_length is
        // set to 0. The zero length also keeps ReadAt from finding any frame in the buffer.
        if (b.window_length > 0 && b.plane[0] != nullptr) {
            std::fill(b.plane[0], b.plane[0] + b.window_length, 0.0f);
            std::fill(b.plane[1], b.plane[1] + b.window_length, 0.0f);
        }
        b.window_start = position;
        b.window_length = 0;
        b.offset = 0;
        b.complete.store(false, std::memory_order_relaxed);
        b.needs_mixing = false;
        b.level.store(0.0f, std::memory_order_relaxed);
        b.phase.store(StreamBuffer::kIdle, std::memory_order_release);
    }
    stream.current_ = 0;
    stream.played_.store(0, std::memory_order_relaxed);
    stream.shortfall_.store(TrackStream::Shortfall::None, std::memory_order_relaxed);
}

// Both buffers must be scheduled with no read outstanding. Conversion may still be due, which
// ReadScheduled then does itself.
bool TrackStream::ScheduledReady() const {
    for (const StreamBuffer& b : buffers_)
        if (b.phase.load(std::memory_order_acquire) != StreamBuffer::kScheduled ||
            b.outstanding.load(std::memory_order_acquire) != 0)
            return false;
    return true;
}

// Plays on from the current buffer and returns the number of frames found; the rest of the n
// frames is silence. With 100 frames left in one buffer and n = 256, it takes 100, switches, and
// takes 156 from the other.
int32_t TrackStream::ReadScheduled(float* left, float* right, int32_t n) noexcept {
    int32_t done = 0;
    shortfall_.store(Shortfall::None, std::memory_order_relaxed);
    const int32_t wanted = located_.load(std::memory_order_acquire) ? n : 0; // else silence
    while (done < wanted) {
        StreamBuffer& b = buffers_[current_];
        if (b.phase.load(std::memory_order_acquire) != StreamBuffer::kScheduled) {
            shortfall_.store(Shortfall::Scheduling, std::memory_order_relaxed);
            break;
        }
        // A buffer is used only once all of its parts are finished, so one late part holds back
        // the whole window. The offset does not move then, and the next call tries the same frame
        // again.
        if (!b.complete.load(std::memory_order_acquire) && TrackServeReads(b, INT32_MAX) != 0) {
            shortfall_.store(Shortfall::Disk, std::memory_order_relaxed);
            break;
        }
        const int32_t count = std::max(0, std::min(n - done, b.window_length - b.offset));
        const float* a = b.plane[0] + b.offset;
        // A mono stream feeds the same samples to both sides.
        const float* z = channels_ == 2 ? b.plane[1] + b.offset : a;
        std::copy_n(a, count, left + done);
        if (right != nullptr) std::copy_n(z, count, right + done);
        b.offset += count;
        done += count;
        // A window of length 0 also counts as played out, so the loop moves to the other buffer
        // instead of standing still.
        if (b.offset >= b.window_length) {
            // Played out: the scheduler may refill it with the window after next.
            const int64_t window = b.window;
            b.phase.store(StreamBuffer::kIdle, std::memory_order_release);
            current_ ^= 1;
            wanted_window_.store(window + 3, std::memory_order_release);
            scheduler_->WindowPlayed(window);
        }
    }
    std::fill(left + done, left + n, 0.0f);
    if (right != nullptr) std::fill(right + done, right + n, 0.0f);
    // A separate load and store rather than one atomic addition, which holds only while a single
    // thread adds to the count.
    played_.store(played_.load(std::memory_order_relaxed) + done, std::memory_order_relaxed);
    return done;
}

void TrackStream::VarispeedReached(int64_t end) noexcept {
    if (scheduler_ != nullptr) scheduler_->VarispeedAdvance(end);
}

// Reads by absolute position and consumes nothing: neither offset nor phase changes, so the same
// frames can be read again. All n frames of output are filled, and the return value counts only
// those that came from a window.
int32_t TrackStream::ReadAt(int64_t position, float* left, float* right, int32_t n) noexcept {
    int32_t done = 0, found = 0;
    shortfall_.store(Shortfall::None, std::memory_order_relaxed);
    if (scheduler_ == nullptr) {
        std::fill(left, left + n, 0.0f);
        if (right != nullptr) std::fill(right, right + n, 0.0f);
        return 0;
    }
    while (done < n) {
        const int64_t at = position + done;
        int32_t count = 0;
        for (StreamBuffer& b : buffers_) {
            // Announced before the phase is checked. With sequentially consistent order, code that
            // first takes the phase away from kScheduled and then looks at readers cannot miss a
            // reader that still saw the buffer as scheduled.
            b.readers.fetch_add(1, std::memory_order_seq_cst);
            if (b.phase.load(std::memory_order_seq_cst) == StreamBuffer::kScheduled && at >= b.window_start &&
                at < b.window_start + b.window_length) {
                // For position 1000, n = 256 and a window covering 900 to 1099, this gives 100
                // frames; the next round looks for frame 1100 in both buffers.
                count = int32_t(std::min<int64_t>(n - done, b.window_start + b.window_length - at));
                if (!b.complete.load(std::memory_order_acquire) && TrackServeReads(b, INT32_MAX) != 0) {
                    shortfall_.store(Shortfall::Disk, std::memory_order_relaxed);
                    // Unlike ReadScheduled, silence takes the place of the missing frames and
                    // reading goes on, so later frames keep their proper place in the block.
                    std::fill(left + done, left + done + count, 0.0f);
                    if (right != nullptr) std::fill(right + done, right + done + count, 0.0f);
                } else {
                    const size_t from = size_t(at - b.window_start);
                    std::copy_n(b.plane[0] + from, count, left + done);
                    if (right != nullptr)
                        std::copy_n(b.plane[channels_ == 2 ? 1 : 0] + from, count, right + done);
                    found += count;
                }
            }
            b.readers.fetch_sub(1, std::memory_order_seq_cst);
            if (count > 0) break;
        }
        if (count == 0) {
            // No window holds this frame: silence up to the next window's start.
            int64_t next = position + n;
            for (const StreamBuffer& b : buffers_)
                if (b.window_start != kNoWindow && b.window_start > at) next = std::min(next, b.window_start);
            // Always at least 1, since next starts at the block's end and is lowered only to
            // starts beyond this frame; the loop therefore ends. At frame 1000 with a window
            // starting at 1100, the gap is 100 frames.
            count = int32_t(next - at);
            std::fill(left + done, left + done + count, 0.0f);
            if (right != nullptr) std::fill(right + done, right + done + count, 0.0f);
            // An earlier disk shortfall in the same block is kept as the reason.
            if (shortfall_.load(std::memory_order_relaxed) == Shortfall::None)
                shortfall_.store(Shortfall::Scheduling, std::memory_order_relaxed);
        }
        done += count;
    }
    return found;
}

// Only prepares the window and its task. The caller decides where the read is issued: Locate calls
// QueueRead directly, Read hands the task to the deferred-task thread.
void TrackStream::Schedule(Window& w, int64_t start) noexcept {
    w.start = start;
    w.frames = 0;
    w.offset = 0;
    w.state.store(kQueued, std::memory_order_release);
    w.task.routine = &TrackStream::QueueRead;
    w.task.argument = reinterpret_cast<intptr_t>(&w);
}

// Restarts playback at a frame. Without a scheduler a successful Prepare must have come before, as
// QueueRead uses the file and the window's owner. With windows of 4096 frames, locating to 1000
// reads from 1000 and 5096, and next_start_ becomes 9192.
void TrackStream::Locate(int64_t frame) {
    if (scheduler_ != nullptr) {
        scheduler_->Locate(frame); // a scheduled stream moves with all tracks of its scheduler
        return;
    }
    current_ = 0;
    played_.store(0, std::memory_order_relaxed);
    shortfall_.store(Shortfall::None, std::memory_order_relaxed);
    for (int i = 0; i < 2; ++i) {
        Schedule(windows_[i], frame + int64_t(i) * window_frames_);
        QueueRead(reinterpret_cast<intptr_t>(&windows_[i]));
    }
    next_start_ = frame + 2 * int64_t(window_frames_);
}

bool TrackStream::WaitReady(uint32_t timeout_ms) {
    const uint32_t start = platform::TickCount();
    for (;;) {
        bool ready = true;
        if (scheduler_ != nullptr) {
            if (ScheduledReady()) return true;
            if (platform::TicksElapsed(start, platform::TickCount(), timeout_ms)) return false;
            platform::SleepMilliseconds(1);
            continue;
        }
        for (Window& w : windows_) {
            const int32_t s = w.state.load(std::memory_order_acquire);
            // A failed window counts as ready, so that an unreadable file does not hold the caller
            // until the timeout.
            ready = ready && (s == kReady || s == kFailed);
        }
        if (ready) return true;
        if (platform::TicksElapsed(start, platform::TickCount(), timeout_ms)) return false;
        platform::SleepMilliseconds(1);
    }
}

// Deferred-task thread (or the preparing thread): turns a scheduled window into a disk read.
void TrackStream::QueueRead(intptr_t argument) {
    Window& w = *reinterpret_cast<Window*>(argument);
    TrackStream& s = *w.owner;
    DiskRequest& r = w.request;
    const int32_t bpf = s.file_->bytes_per_frame();
    r.link = nullptr;
    r.operation = 0;
    r.file = s.file_->file;
    r.buffer = w.raw.get();
    r.length = s.window_frames_ * bpf;
    // Frames become a byte position behind the file's header: with data at 44 and 4 bytes per
    // frame, frame 1000 lies at 4044.
    r.position = int64_t(s.file_->data_offset) + w.start * bpf;
    r.completion = &TrackStream::ReadDone;
    r.user = argument;
    r.cache = nullptr;
    // Must be set before the request is queued: the disk thread may finish at once, and a later
    // store here would overwrite its kReady or kFailed.
    w.state.store(kReading, std::memory_order_release);
    if (DiskRequestQueueRead(&r) != 0) {
        w.state.store(kFailed, std::memory_order_release);
        return;
    }
    DiskRequestsPublish();
}

// Disk thread: converts what was read; a short read (the end of the file) keeps its frames.
void TrackStream::ReadDone(DiskRequest* r) {
    Window& w = *reinterpret_cast<Window*>(r->user);
    TrackStream& s = *w.owner;
    const int32_t status = r->status.load(std::memory_order_acquire);
    const int32_t done = std::max(0, r->done.load(std::memory_order_relaxed));
    if (status != kRequestDone && status != kRequestEndOfFile) {
        w.state.store(kFailed, std::memory_order_release);
        return;
    }
    // Counts whole frames only, so 1003 bytes at 4 bytes per frame give 250, and never more than
    // the sample buffer holds.
    const int32_t frames = std::min(done / s.file_->bytes_per_frame(), s.window_frames_);
    s.file_->reader(w.samples.get(), w.raw.get(), frames * s.channels_, nullptr);
    w.frames = frames;
    // Stored last with release: when Read sees kReady it also sees the samples and the frame
    // count.
    w.state.store(kReady, std::memory_order_release);
}

// Fills n frames and returns how many came from the file; the rest is silence. A failed window or
// the end of the file gives silence without a shortfall, while a window still on its way sets one.
int32_t TrackStream::Read(float* left, float* right, int32_t n) noexcept {
    if (scheduler_ != nullptr) return ReadScheduled(left, right, n);
    int32_t done = 0, taken = 0;
    shortfall_.store(Shortfall::None, std::memory_order_relaxed);
    while (done < n && file_ != nullptr) {
        Window& w = windows_[current_];
        const int32_t state = w.state.load(std::memory_order_acquire);
        if (state != kReady) {
            if (state != kFailed)
                shortfall_.store(state == kQueued ? Shortfall::Scheduling : Shortfall::Disk,
                                 std::memory_order_relaxed);
            break;
        }
        const int32_t available = std::max(0, w.frames - w.offset);
        const int32_t count = std::min(n - done, available);
        const float* src = w.samples.get() + size_t(w.offset) * channels_;
        for (int32_t i = 0; i < count; ++i) {
            left[done + i] = src[size_t(i) * channels_];
            if (right != nullptr)
                right[done + i] = channels_ == 2 ? src[size_t(i) * 2 + 1] : src[size_t(i) * channels_];
        }
        w.offset += count;
        done += count;
        taken += count;
        // Either the block is full, which ends the loop, or the window was read short. A short
        // window is not exchanged, so the stream stays at the end of the file until the next
        // Locate.
        if (w.offset < window_frames_) {
            if (w.frames < window_frames_) break; // the end of the file
            continue;
        }
        // The window is played out: it takes the window after next, read in the background.
        Schedule(w, next_start_);
        // Each window moves on by two lengths, as both take their start from this shared counter
        // in turn.
        next_start_ += window_frames_;
        DeferredTaskQueue(&w.task);
        DeferredTasksPublish();
        current_ ^= 1;
    }
    std::fill(left + done, left + n, 0.0f);
    if (right != nullptr) std::fill(right + done, right + n, 0.0f);
    played_.store(played_.load(std::memory_order_relaxed) + taken, std::memory_order_relaxed);
    return taken;
}

} // namespace mizar::audio
