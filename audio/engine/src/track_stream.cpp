#include "audio/engine/track_stream.h"

#include <algorithm>
#include <new>

#include "platform/core/clock.h"

namespace mizar::audio {

TrackStream::~TrackStream() {
    // A read still in flight writes into our buffers: wait for the disk thread to finish it.
    // A queued task runs only while the deferred-task thread runs.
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

bool TrackStream::Prepare(EngineAudioFile* file, int32_t window_frames) {
    if (file == nullptr || file->reader == nullptr || file->channels < 1 || file->channels > 2 ||
        window_frames <= 0)
        return false;
    file_ = file;
    channels_ = file->channels;
    window_frames_ = window_frames;
    const size_t bytes = size_t(window_frames) * size_t(file->bytes_per_frame());
    for (Window& w : windows_) {
        w.owner = this;
        w.raw.reset(new (std::nothrow) uint8_t[bytes]);
        w.samples.reset(new (std::nothrow) float[size_t(window_frames) * size_t(channels_)]);
        if (!w.raw || !w.samples) return false;
        w.state.store(kEmpty);
    }
    return true;
}

void TrackStream::Schedule(Window& w, int64_t start) noexcept {
    w.start = start;
    w.frames = 0;
    w.offset = 0;
    w.state.store(kQueued, std::memory_order_release);
    w.task.routine = &TrackStream::QueueRead;
    w.task.argument = reinterpret_cast<intptr_t>(&w);
}

void TrackStream::Locate(int64_t frame) {
    current_ = 0;
    played_ = 0;
    shortfall_ = Shortfall::None;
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
        for (Window& w : windows_) {
            const int32_t s = w.state.load(std::memory_order_acquire);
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
    r.position = int64_t(s.file_->data_offset) + w.start * bpf;
    r.completion = &TrackStream::ReadDone;
    r.user = argument;
    r.cache = nullptr;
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
    const int32_t frames = std::min(done / s.file_->bytes_per_frame(), s.window_frames_);
    s.file_->reader(w.samples.get(), w.raw.get(), frames * s.channels_, nullptr);
    w.frames = frames;
    w.state.store(kReady, std::memory_order_release);
}

int32_t TrackStream::Read(float* left, float* right, int32_t n) noexcept {
    int32_t done = 0, taken = 0;
    shortfall_ = Shortfall::None;
    while (done < n && file_ != nullptr) {
        Window& w = windows_[current_];
        const int32_t state = w.state.load(std::memory_order_acquire);
        if (state != kReady) {
            if (state != kFailed) shortfall_ = state == kQueued ? Shortfall::Scheduling : Shortfall::Disk;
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
        if (w.offset < window_frames_) {
            if (w.frames < window_frames_) break; // the end of the file
            continue;
        }
        // The window is played out: it takes the window after next, read in the background.
        Schedule(w, next_start_);
        next_start_ += window_frames_;
        DeferredTaskQueue(&w.task);
        DeferredTasksPublish();
        current_ ^= 1;
    }
    std::fill(left + done, left + n, 0.0f);
    if (right != nullptr) std::fill(right + done, right + n, 0.0f);
    played_ += taken;
    return taken;
}

} // namespace mizar::audio
