/*
 * Records audio through two window buffers that take turns, so the audio block never waits for the
 * disk. A buffer goes from free to filling, closing, full and writing, then back to free.
 * WriteSide fills and closes it, HandOver marks it full at the next block and queues the deferred
 * task, the task converts it and queues a disk write, and the write's completion frees it.
 * FinalFlush writes what is left synchronously after the stop. The atomic phase decides which
 * thread may touch a buffer.
 */
#include "audio/engine/record_writer.h"

#include <algorithm>
#include <new>
#include <vector>

#include "audio/engine/engine_errors.h"
#include "audio/engine/engine_files.h"
#include "audio/engine/native_driver.h"
#include "audio/engine/section_timers.h"
#include "platform/core/clock.h"

namespace mizar::audio {
namespace {

constexpr uint32_t kWaitMs = 5000;
constexpr uint32_t kPendingWaitTicks = 60; // coarse ticks

// The writers that exist, for the stream finishers (GUI thread only).
std::vector<RecordWriter*>& writers() {
    static std::vector<RecordWriter*> list;
    return list;
}

// Holds the writers that are owned here. The list above has plain pointers to every living writer,
// adopted or not.
std::vector<std::unique_ptr<RecordWriter>>& adopted() {
    static std::vector<std::unique_ptr<RecordWriter>> list;
    return list;
}

int64_t floor_div(int64_t a, int64_t b) {
    // Rounds toward minus infinity, so positions before zero get windows of their own: with length
    // 100, position -1 gives -1, where plain division would give 0 and mix it with window 0.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

RecordWriter::RecordWriter(NativeAudioDriver& driver, bool bounce, int sides, int32_t window_frames)
    : driver_(driver), bounce_(bounce), sides_count_(std::clamp(sides, 1, 2)),
      length_(window_frames > 0 ? window_frames : driver.disk_buffer_length) {
    for (int i = 0; i < 2; ++i) {
        sides_[i].writer = this;
        sides_[i].side = i;
    }
    task_.routine = &RecordWriter::Task;
    // The task and both sides keep the address of this object, so it must stay in place for its
    // whole life.
    task_.argument = reinterpret_cast<intptr_t>(this);
    writers().push_back(this);
}

RecordWriter::~RecordWriter() {
    WaitTask();
    Detach();
    auto& list = writers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void RecordWriter::WaitTask() {
    const uint32_t start = platform::TickCount();
    // A queued task is waited for only while the deferred thread runs, since otherwise nothing
    // would start it. One already running is waited for in any case, up to the time limit.
    while ((queued_.load() != 0 && DeferredTaskThread().run_state.load() == 1) || running_.load() != 0) {
        if (platform::TicksElapsed(start, platform::TickCount(), kWaitMs)) break;
        platform::SleepMilliseconds(1);
    }
}

int32_t RecordWriter::Attach(const PlaySegment& target) {
    if (target.file == nullptr || length_ <= 0) return -50;
    // The old task and disk writes must be finished with the buffers before the memory is replaced
    // below.
    Detach();
    const int32_t bpf = target.file->bytes_per_frame();
    converted_bytes_ = bpf * length_ + kSampleBufferSlack;
    const size_t plane = size_t(length_);
    // Each of the two buffers gets four planes: one per side and two for the interleaved copy.
    // With a length of 4096, the second buffer starts at float 16384.
    planes_.reset(new (std::nothrow) float[plane * 2 * 4]());
    converted_.reset(new (std::nothrow) uint8_t[size_t(converted_bytes_) * 2]);
    if (!planes_ || !converted_) {
        planes_.reset();
        converted_.reset();
        return kErrMemory;
    }
    for (int i = 0; i < 2; ++i) {
        Buffer& b = buffers_[i];
        b.plane[0] = planes_.get() + plane * size_t(4 * i);
        b.plane[1] = b.plane[0] + plane;
        b.interleaved = b.plane[1] + plane; // two planes' worth
        b.converted = converted_.get() + size_t(converted_bytes_) * size_t(i);
        b.window = kNoWindow;
        b.filled = 0;
        b.phase.store(kFree);
    }
    current_ = 0;
    last_block_ = INT64_MIN;
    dropping_window_ = kNoWindow;
    target_ = target;
    target_.next = nullptr;
    // Set last, with release, so a thread that sees the flag also sees the buffers and the target.
    has_target_.store(true, std::memory_order_release);
    return 0;
}

void RecordWriter::Detach() {
    WaitTask();
    has_target_.store(false, std::memory_order_release);
    for (Buffer& b : buffers_) {
        const uint32_t start = platform::TickCount();
        // The disk reads straight from the converted bytes, so they are kept until its writes are
        // done, the disk thread has stopped or the wait runs out.
        while (b.pending.load() > 0 && DiskIoThread().run_state.load() == 1 &&
               !platform::TicksElapsed(start, platform::TickCount(), kWaitMs))
            platform::SleepMilliseconds(1);
        StreamRequestsReclaim(driver_, &b.requests);
        b.plane[0] = b.plane[1] = b.interleaved = nullptr;
        b.converted = nullptr;
        b.window = kNoWindow;
        b.filled = 0;
        b.phase.store(kFree);
    }
    planes_.reset();
    converted_.reset();
}

// A buffer that is filling or closing doesn't count as busy; only work handed to the task or the
// disk does.
bool RecordWriter::busy() const {
    if (queued_.load(std::memory_order_acquire) != 0 || running_.load(std::memory_order_acquire) != 0)
        return true;
    for (const Buffer& b : buffers_) {
        const int32_t phase = b.phase.load(std::memory_order_acquire);
        if (phase == kFull || phase == kWriting || b.pending.load(std::memory_order_acquire) > 0) return true;
    }
    return false;
}

// Switches the target without allocating, so the new file must fit the buffers sized in Attach.
// After attaching a 16-bit mono file (2 bytes a frame), a 16-bit stereo file (4 bytes) needs more
// room and turns the target off instead.
void RecordWriter::SetTarget(const PlaySegment* target) noexcept {
    if (target == nullptr || target->file == nullptr || planes_ == nullptr ||
        target->file->bytes_per_frame() * length_ + kSampleBufferSlack > converted_bytes_) {
        has_target_.store(false, std::memory_order_release);
        return;
    }
    target_ = *target;
    target_.next = nullptr;
    has_target_.store(true, std::memory_order_release);
}

void RecordWriter::SideTap::Write(const float* left, const float* right, int32_t frames,
                                  int64_t position) noexcept {
    writer->WriteSide(side, left, frames, position);
    // A tap that brings both sides at once feeds the second side too.
    if (side == 0 && right != nullptr && writer->sides_count_ == 2)
        writer->WriteSide(1, right, frames, position);
}

void RecordWriter::HandOver() noexcept {
    bool any = false;
    for (Buffer& b : buffers_) {
        int32_t closing = kClosing;
        if (b.phase.compare_exchange_strong(closing, kFull, std::memory_order_acq_rel)) any = true;
    }
    if (!any) return;
    // The buffer is marked full before this exchange, and the task clears the flag before it looks
    // for full buffers, so a task that is still queued can't miss it.
    if (queued_.exchange(1, std::memory_order_acq_rel) != 0) {
        driver_.DriverPostError(TaskQueuedCode()); // the queued task takes this buffer too
        return;
    }
    DeferredTaskQueue(&task_);
    DeferredTasksPublish();
}

// Splits a block at window borders and copies each piece into the buffer for that window. With
// length 1000, 512 frames at position 2800 put 200 frames at offset 800 of window 2 and 312 at the
// start of window 3.
void RecordWriter::WriteSide(int side, const float* samples, int32_t frames, int64_t position) noexcept {
    if (planes_ == nullptr || samples == nullptr || frames <= 0 || side >= sides_count_) return;
    // A new block: the buffers closed in the block before are complete on every side now.
    if (position != last_block_) {
        last_block_ = position;
        HandOver();
    }
    int32_t done = 0;
    while (done < frames) {
        const int64_t at = position + done;
        const int64_t window = floor_div(at, length_);
        const int32_t offset = int32_t(at - window * int64_t(length_));
        const int32_t n = std::min(frames - done, length_ - offset);
        Buffer* b = &buffers_[current_];
        if (b->window != window) {
            Buffer& other = buffers_[current_ ^ 1];
            if (other.window == window && other.phase.load(std::memory_order_acquire) == kClosing) {
                b = &other; // the rest of a window another side has already left
            } else if (b->window == kNoWindow || window > b->window) {
                int32_t filling = kFilling;
                // Closed but not yet full: another side may still have its part of this window to
                // write in the same block. The exchange leaves a buffer alone that has already
                // moved on.
                b->phase.compare_exchange_strong(filling, kClosing, std::memory_order_acq_rel);
                if (other.phase.load(std::memory_order_acquire) != kFree) {
                    // The buffer of two windows ago is still being written: this block is lost.
                    if (dropping_window_ != window) {
                        dropping_window_ = window;
                        driver_.DriverPostError(StillWritingCode());
                    }
                    dropped_.fetch_add(n, std::memory_order_relaxed);
                    done += n;
                    continue;
                }
                other.window = window;
                other.filled = 0;
                // A window taken up late (its first blocks were lost) is silent where it was missed,
                // not what the buffer held two windows ago.
                for (int s = 0; s < sides_count_ && offset > 0; ++s)
                    std::fill(other.plane[s], other.plane[s] + offset, 0.0f);
                other.phase.store(kFilling, std::memory_order_release);
                current_ ^= 1;
                b = &other;
            } else {
                dropped_.fetch_add(n, std::memory_order_relaxed); // older than both windows
                done += n;
                continue;
            }
        }
        std::copy_n(samples + done, n, b->plane[side] + offset);
        // The furthest frame any side has reached; FinalFlush fills the window with silence from
        // there.
        b->filled = std::max(b->filled, offset + n);
        done += n;
    }
}

void RecordWriter::Task(intptr_t self) {
    auto* w = reinterpret_cast<RecordWriter*>(self);
    // Raised before the queued flag drops, so WaitTask and busy(), which read queued first, never
    // find both at zero while the task still has work.
    w->running_.store(1, std::memory_order_release);
    // An exchange, so the task sees every buffer handed over before the block found it queued.
    w->queued_.exchange(0, std::memory_order_acq_rel);
    EngineSectionTimerStart(EngineTimer(), 1);
    w->Flush();
    EngineSectionTimerEnd(EngineTimer(), 1);
    w->running_.store(0, std::memory_order_release);
}

void RecordWriter::Flush() noexcept {
    // Only a full buffer is this task's: the window of one being filled is the block's.
    Buffer* full[2] = {};
    int n = 0;
    for (Buffer& b : buffers_)
        if (b.phase.load(std::memory_order_acquire) == kFull) full[n++] = &b;
    // Older window first, so the writes are queued in the order of the recording.
    if (n == 2 && full[1]->window < full[0]->window) std::swap(full[0], full[1]);
    for (int i = 0; i < n; ++i)
        RecordWrite(*full[i], false);
}

void RecordWriter::RecordWrite(Buffer& b, bool final_flush) {
    StreamRequestsReclaim(driver_, &b.requests);
    // A bounce always writes; a normal recording writes only while the driver's standby flag is
    // set. In all other cases the buffer is freed with nothing written.
    const bool recording = bounce_ || driver_.standby.load(std::memory_order_acquire) != 0;
    EngineAudioFile* f = target_.file;
    if (!has_target() || !recording || f == nullptr || b.window == kNoWindow) {
        b.phase.store(kFree, std::memory_order_release);
        return;
    }
    const int64_t window_start = b.window * int64_t(length_);
    // Keeps only the part of the window inside the target. With length 1000, window 2 covers 2000
    // to 3000; a target starting at 2300 gives offset 300 and count 700, written at the target's
    // first file frame. Window 3 then lands 700 frames further on.
    const int64_t from = std::max(window_start, target_.start);
    const int64_t to = std::min(window_start + length_, target_.start + int64_t(target_.length));
    if (to <= from) {
        b.phase.store(kFree, std::memory_order_release);
        return;
    }
    const int32_t offset = int32_t(from - window_start);
    const int32_t count = int32_t(to - from);
    const int32_t bpf = f->bytes_per_frame();
    // Engine floats to the file's format; a stereo file takes the sides interleaved.
    if (f->channels == 2) {
        // With a single side, both channels of a stereo file get the same samples.
        const float* second = sides_count_ == 2 ? b.plane[1] : b.plane[0];
        for (int32_t i = 0; i < count; ++i) {
            b.interleaved[2 * i] = b.plane[0][offset + i];
            b.interleaved[2 * i + 1] = second[offset + i];
        }
        f->writer(b.converted, b.interleaved, count * 2, nullptr);
    } else {
        // A mono file takes the first side only.
        f->writer(b.converted, b.plane[0] + offset, count, nullptr);
    }
    const int64_t position =
        int64_t(f->data_offset) + int64_t(bpf) * (target_.file_frame + (from - target_.start));
    const int32_t bytes = bpf * count;
    written_.fetch_add(count, std::memory_order_relaxed);
    if (final_flush) {
        // The request can live on the stack because the synchronous write needs neither a
        // completion nor a stream record.
        DiskRequest r;
        r.file = f->file;
        r.buffer = b.converted;
        r.length = bytes;
        r.position = position;
        r.cache = &f->cache;
        DiskWriteSync(&r);
        b.phase.store(kFree, std::memory_order_release);
        return;
    }
    StreamRequest* r = StreamRequestTake(driver_);
    if (r == nullptr) {
        // No stream record is free, so the window is given up: the error is posted and the buffer
        // goes back for new audio.
        driver_.DriverPostError(kErrPlaylistTooDense);
        b.phase.store(kFree, std::memory_order_release);
        return;
    }
    r->disk.file = f->file;
    r->disk.buffer = b.converted;
    r->disk.length = bytes;
    r->disk.position = position;
    r->disk.cache = &f->cache;
    r->disk.completion = &RecordWriteDone;
    // The completion receives only the disk request; this leads it back to the stream record and
    // the buffer's counters.
    r->disk.user = reinterpret_cast<intptr_t>(r);
    r->frames = count;
    r->outstanding = &b.pending;
    r->owner_phase = &b.phase;
    r->owner_next = b.requests;
    b.requests = r;
    // Count and phase must be set before the write is queued. The disk may finish at once, and a
    // later store of kWriting would overwrite the free phase and block the buffer for good.
    b.pending.fetch_add(1, std::memory_order_acq_rel);
    b.phase.store(kWriting, std::memory_order_release);
    EngineSectionTimerStart(DiskTimer(), 1);
    DiskRequestQueueWrite(&r->disk);
    DiskRequestsPublish();
}

void RecordWriteDone(DiskRequest* disk) {
    auto* r = reinterpret_cast<StreamRequest*>(disk->user);
    r->state.store(kStreamConverted, std::memory_order_release);
    EngineSectionTimerEnd(DiskTimer(), 1);
    // The buffer is free once its last write is done (the task reclaims the record later).
    std::atomic<int32_t>* pending = r->outstanding;
    std::atomic<int32_t>* phase = r->owner_phase;
    // fetch_sub returns the value before the subtraction, so 1 means this was the last write
    // outstanding.
    if (pending != nullptr && pending->fetch_sub(1, std::memory_order_acq_rel) == 1 && phase != nullptr)
        phase->store(0, std::memory_order_release);
}

// Call it once blocks have stopped arriving, as it takes over buffers that are still filling. It
// waits for the task and the disk, writes the remaining windows oldest first, then resets both
// buffers for the next recording.
void RecordWriter::FinalFlush() {
    WaitTask();
    if (planes_ == nullptr) return;
    // A write queued just before the stop is normal; one the disk has not done after the wait
    // is reported.
    for (Buffer& b : buffers_) {
        const uint32_t start = platform::TickCount();
        while (b.pending.load() > 0 && DiskIoThread().run_state.load() == 1 &&
               !platform::TicksElapsed(start, platform::TickCount(), kPendingWaitTicks * 16))
            platform::SleepMilliseconds(1);
        if (b.pending.load() > 0) driver_.DriverPostError(kErrDiskSlowWrite);
    }
    Buffer* order[2] = {&buffers_[0], &buffers_[1]};
    if (order[1]->window < order[0]->window) std::swap(order[0], order[1]);
    for (Buffer* b : order) {
        const int32_t phase = b->phase.load(std::memory_order_acquire);
        // What remains is filling, closing or full, which means audio that no write has taken yet.
        if (phase == kWriting || phase == kFree || b->window == kNoWindow) continue;
        // The rest of the window is silence.
        for (int s = 0; s < sides_count_; ++s)
            std::fill(b->plane[s] + b->filled, b->plane[s] + length_, 0.0f);
        b->filled = length_;
        RecordWrite(*b, true);
    }
    for (Buffer& b : buffers_) {
        StreamRequestsReclaim(driver_, &b.requests);
        // A buffer the disk hasn't finished with keeps its state, and its completion frees it
        // later.
        if (b.pending.load() == 0) {
            b.window = kNoWindow;
            b.filled = 0;
            b.phase.store(kFree, std::memory_order_release);
        }
    }
    current_ = 0;
    last_block_ = INT64_MIN;
    dropping_window_ = kNoWindow;
}

namespace {
void finish(NativeAudioDriver& driver, bool bounce, bool final_flush) {
    // While streaming, each writer's own task writes its windows as the block hands them over;
    // running a flush from here as well would race with it.
    if (!final_flush) return;
    std::vector<RecordWriter*> mine;
    for (RecordWriter* w : writers())
        if (&w->driver() == &driver && w->bounce() == bounce) mine.push_back(w);
    if (mine.empty()) return;
    if (driver.IsStreaming()) {
        driver.SetStreaming(0);
        // Empties the error ring before the flush, so errors left over from streaming are dropped
        // and those posted by FinalFlush remain to be read.
        driver.error_read.store(driver.error_write.load());
        for (auto& c : driver.error_ring)
            c.store(0);
    }
    for (RecordWriter* w : mine)
        w->FinalFlush();
}
} // namespace

RecordWriter* RecordWriterOfTap(RecordTap* tap) {
    // Gives null for a null tap and for taps of another kind.
    auto* side = dynamic_cast<RecordWriter::SideTap*>(tap);
    return side != nullptr ? side->writer : nullptr;
}

RecordWriter* RecordWriterAdopt(std::unique_ptr<RecordWriter> writer) {
    adopted().push_back(std::move(writer));
    return adopted().back().get();
}

void RecordWriterDelete(RecordWriter* writer) {
    auto& list = adopted();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == writer) {
            // Moved out before the erase, so the destructor, which may wait for the task and the
            // disk, runs when the list no longer holds the writer. A writer that was not adopted
            // is left alone.
            std::unique_ptr<RecordWriter> gone = std::move(*it);
            list.erase(it);
            return;
        }
}

void RecordWritersRelease(NativeAudioDriver& driver) {
    auto& list = adopted();
    // Runs from the back, so an erase doesn't shift entries still to be visited.
    for (size_t i = list.size(); i-- > 0;)
        if (&list[i]->driver() == &driver) list.erase(list.begin() + std::ptrdiff_t(i));
}

// Does nothing unless final_flush is set; it then covers the driver's recording writers and leaves
// its bounce writers to BounceFlush.
void RecordFlush(NativeAudioDriver& driver, bool final_flush) {
    finish(driver, false, final_flush);
}

void BounceFlush(NativeAudioDriver& driver, bool final_flush) {
    finish(driver, true, final_flush);
}

} // namespace mizar::audio
