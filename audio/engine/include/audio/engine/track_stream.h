#pragma once
// Disk streaming of one audio track through two windows of a file: the block plays from one
// window while the next is read. When the block leaves a window it queues a deferred task that
// queues the disk read of the window after next; the disk thread converts the bytes to floats
// on completion. The block never waits: a window that is not ready plays as silence.
#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/engine/engine_files.h"
#include "audio/engine/engine_workers.h"

namespace mizar::audio {

constexpr int32_t kErrorDiskTooSlow = -10010;

class TrackStream {
public:
    // Why a Read came up short.
    enum class Shortfall { None, Scheduling, Disk };

    TrackStream() = default;
    TrackStream(const TrackStream&) = delete;
    TrackStream& operator=(const TrackStream&) = delete;
    ~TrackStream();

    // GUI thread: windows of window_frames frames (may allocate). False when the file has more
    // than two channels, no reader, or the buffers cannot be made.
    bool Prepare(EngineAudioFile* file, int32_t window_frames);
    // GUI thread, while no block plays: queues the reads of the first two windows from `frame`.
    // Wait for them with WaitReady before the first block that should not start silent.
    void Locate(int64_t frame);
    bool WaitReady(uint32_t timeout_ms);

    // Block thread: up to n frames per side (right null: mono sum is not made; the left side is
    // the file's first channel). Answers frames taken from the file (the rest is silence).
    int32_t Read(float* left, float* right, int32_t n) noexcept;
    Shortfall last_shortfall() const { return shortfall_; }
    int32_t channels() const { return channels_; }
    int32_t rate() const { return file_ != nullptr ? file_->rate : 0; }
    int64_t frames_played() const { return played_; }

private:
    enum : int32_t { kEmpty = 0, kQueued = 1, kReading = 2, kReady = 3, kFailed = -1 };
    struct Window {
        TrackStream* owner = nullptr;
        std::unique_ptr<uint8_t[]> raw;
        std::unique_ptr<float[]> samples; // interleaved floats
        DiskRequest request;
        DeferredTask task;
        std::atomic<int32_t> state{kEmpty};
        int64_t start = 0;  // first frame of the file the window holds
        int32_t frames = 0; // valid frames after the read
        int32_t offset = 0; // frames the block has taken
    };
    static void QueueRead(intptr_t window);
    static void ReadDone(DiskRequest* request);
    void Schedule(Window& w, int64_t start) noexcept;

    EngineAudioFile* file_ = nullptr;
    int32_t window_frames_ = 0, channels_ = 1;
    Window windows_[2];
    int current_ = 0;
    int64_t next_start_ = 0;
    int64_t played_ = 0;
    Shortfall shortfall_ = Shortfall::None;
};

} // namespace mizar::audio
