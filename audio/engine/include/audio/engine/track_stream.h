#pragma once
// Disk streaming of one audio track through two windows: the block plays from one window while
// the next is read. A stream reads one file by itself (Prepare): when the block leaves a window
// it queues a deferred task that queues the disk read of the window after next. Or a disk
// scheduler fills its windows from the host's play list (PrepareScheduled): each window gets
// one stream request per region part, silence elsewhere, and the block tells the scheduler when
// it leaves a window. The block never waits: a window that is not ready plays as silence.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/engine/engine_files.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/stream_requests.h"

namespace mizar::audio {

constexpr int32_t kErrorDiskTooSlow = -10010;
constexpr int64_t kNoWindow = INT64_MIN;

class DiskScheduler;
class TrackStream;

// One window of a scheduled stream: two planes of floats, the raw area its reads land in, and
// the requests of its current pass. The scheduler owns it while idle, the block while scheduled.
struct StreamBuffer {
    enum : int32_t { kIdle = 0, kScheduled = 1 };
    TrackStream* stream = nullptr;
    float* plane[2] = {};
    uint8_t* raw = nullptr; // kRawBytesPerFrame per frame
    int64_t window = 0;     // the window's index since the locate
    int64_t window_start = kNoWindow;
    int32_t window_length = 0;
    StreamRequest* requests = nullptr; // this pass's requests in order (owner_next)
    std::atomic<int32_t> phase{kIdle};
    std::atomic<uint32_t> generation{0};
    std::atomic<int32_t> outstanding{0}; // reads not yet completed by the disk thread
    std::atomic<float> level{0.0f};      // peak of the window once converted
    std::atomic<int32_t> readers{0};     // positional reads inside the buffer (varispeed)
    bool needs_mixing = false;           // silence hold: the window has sound or a tail
    std::atomic<bool> complete{false};   // every request converted (lanes and the main thread serve)
    int32_t offset = 0;                  // frames the block has taken
    // Room for the source frames of rate-converted parts that do not fit under their range of
    // `raw`: handed out in order by the scheduler, emptied when the buffer takes a new window.
    uint8_t* spill = nullptr;
    size_t spill_size = 0, spill_used = 0;
};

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
    // GUI thread: a stream whose windows the scheduler fills from the play list; `channels` 1
    // (a stereo file is mixed to one side) or 2, at the engine's `rate`. May allocate.
    bool PrepareScheduled(DiskScheduler* scheduler, int32_t window_frames, int32_t channels, int32_t rate);
    bool scheduled() const { return scheduler_ != nullptr; }
    // GUI thread, while no block reads it: a scheduled stream's windows now come at the engine's
    // new rate (a file's stream keeps its file's).
    void SetScheduledRate(int32_t rate) {
        if (rate > 0) scheduled_rate_ = rate;
    }
    StreamBuffer& buffer(int n) { return buffers_[n & 1]; }
    // Whether the window being played has sound or is within its silence hold.
    bool needs_mixing() const { return buffers_[current_].needs_mixing; }
    // GUI thread, while no block plays: queues the reads of the first two windows from `frame`
    // (a scheduled stream: its scheduler locates all its tracks there). Wait for them with
    // WaitReady before the first block that should not start silent.
    void Locate(int64_t frame);
    bool WaitReady(uint32_t timeout_ms);

    // Block thread: up to n frames per side (right null: mono sum is not made; the left side is
    // the file's first channel). Answers frames taken from the file (the rest is silence).
    int32_t Read(float* left, float* right, int32_t n) noexcept;
    // Block thread, scheduled streams with varispeed: n frames from engine sample `position`,
    // from whichever window holds them (silence where none does). Answers the frames found.
    int32_t ReadAt(int64_t position, float* left, float* right, int32_t n) noexcept;
    // Block thread, scheduled streams with varispeed: the play reached song position `end`; the
    // scheduler's varispeed window follows it.
    void VarispeedReached(int64_t end) noexcept;
    // Read by a display (or a test) without order.
    Shortfall last_shortfall() const { return shortfall_.load(std::memory_order_relaxed); }
    int32_t channels() const { return channels_; }
    int32_t rate() const { return file_ != nullptr ? file_->rate : scheduled_rate_; }
    // A display's count: read without order from the GUI.
    int64_t frames_played() const { return played_.load(std::memory_order_relaxed); }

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

    void Unschedule(); // leaves the scheduler the stream was prepared for
    // Scheduler thread: `bytes` of the buffer's spill room (null when memory runs out). A larger
    // room replaces a short one; the old one lives on with the stream, as late reads may land.
    uint8_t* SpillTake(StreamBuffer& b, size_t bytes);
    int32_t ReadScheduled(float* left, float* right, int32_t n) noexcept;
    bool ScheduledReady() const;

    DiskScheduler* scheduler_ = nullptr;
    std::atomic<int64_t> wanted_window_{0}; // windows below it may be scheduled
    // Set by the scheduler's locate, cleared when the stream leaves it: until then (a track made
    // during a play, or streaming without a play) the stream reads silence, not a shortfall.
    std::atomic<bool> located_{false};
    StreamBuffer buffers_[2];
    std::unique_ptr<float[]> planes_;
    std::unique_ptr<uint8_t[]> raw_;
    std::vector<std::unique_ptr<uint8_t[]>> spills_;
    int32_t scheduled_rate_ = 0;
    friend class DiskScheduler;
    friend int32_t TrackServeReads(StreamBuffer& buffer, int32_t n) noexcept;
    friend void TrackBuffersReset(NativeAudioDriver& driver, TrackStream& stream, int64_t position);

    EngineAudioFile* file_ = nullptr;
    int32_t window_frames_ = 0, channels_ = 1;
    Window windows_[2];
    int current_ = 0;
    int64_t next_start_ = 0;
    std::atomic<int64_t> played_{0}; // the block's alone to write
    std::atomic<Shortfall> shortfall_{Shortfall::None};
};

// Converts the buffer's requests that the disk thread has read, in order, at most n of them,
// and answers how many are left unconverted; at 0 the buffer is complete (its level taken).
// The thread that plays the buffer.
int32_t TrackServeReads(StreamBuffer& buffer, int32_t n) noexcept;
// Scheduler side: reclaims each buffer's requests and sets its window to `position` with length
// 0 (kNoWindow: none), a new generation so late completions convert nothing; a buffer that held
// data is cleared.
void TrackBuffersReset(NativeAudioDriver& driver, TrackStream& stream, int64_t position);

} // namespace mizar::audio
