#pragma once
// Recording and bounce writers. A writer hangs on an input's or an output's record tap: the
// block copies each block of the channel's signal into one of two record buffers of one
// disk-buffer length, addressed by sample position. When a buffer's window is complete the
// writer's task (deferred-task thread) converts the part that lies inside the record target
// to the file's format and queues its write; the disk thread writes it through the file's
// sector cache. A final flush at stop (GUI thread) writes what is left synchronously and pads
// the rest of the window with silence.
#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/engine/disk_schedule.h"
#include "audio/engine/mix_graph.h"
#include "audio/engine/stream_requests.h"

namespace mizar::audio {

class NativeAudioDriver;

constexpr int32_t kErrRecordStillWriting = -10004;
constexpr int32_t kErrRecordTaskQueued = -10005;
constexpr int32_t kErrBounceStillWriting = -10006;
constexpr int32_t kErrBounceTaskQueued = -10007;

class RecordWriter {
public:
    // GUI thread: a writer of `sides` (1 or 2) channels into a file, with windows of
    // `window_frames` (the driver's disk-buffer length when 0). A bounce writer records whatever
    // the standby flag says; a record writer only while it is set.
    RecordWriter(NativeAudioDriver& driver, bool bounce, int sides, int32_t window_frames = 0);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // GUI thread, before the tap is hung: the conversion buffers for the target's file
    // (bytes per frame x window + 512 each) and the target's five words; -108 when the memory
    // cannot be had, -50 without a file. The buffers' windows are unset.
    int32_t Attach(const PlaySegment& target);
    // GUI thread, once the tap is down: takes back the requests and frees the buffers.
    void Detach();
    // Scheduler thread: a new target for the same file layout (null: no recording).
    void SetTarget(const PlaySegment* target) noexcept;
    bool has_target() const { return has_target_.load(std::memory_order_acquire); }
    const PlaySegment& target() const { return target_; }

    // The tap of a side: the block writes each block of that side's signal.
    RecordTap* Side(int side) { return &sides_[side & 1]; }
    // Block thread: one block of one side at engine sample position `position`.
    void WriteSide(int side, const float* samples, int32_t frames, int64_t position) noexcept;

    // GUI thread at stop: writes every buffer still held, the current one padded with silence
    // to its window's end, synchronously; writes still in flight post -10002 and are waited for.
    void FinalFlush();
    // Deferred-task thread: writes the buffers whose windows are complete (the writer's task).
    void Flush() noexcept;

    bool bounce() const { return bounce_; }
    NativeAudioDriver& driver() { return driver_; }
    int32_t window_length() const { return length_; }
    bool task_queued() const { return queued_.load(std::memory_order_acquire) != 0; }
    // True while a complete buffer waits for its task or its write.
    bool busy() const;
    // Frames handed to the disk and frames dropped because a buffer was still being written.
    int64_t frames_written() const { return written_.load(std::memory_order_acquire); }
    int64_t frames_dropped() const { return dropped_.load(std::memory_order_acquire); }

private:
    enum : int32_t { kFree = 0, kFilling = 1, kClosing = 2, kFull = 3, kWriting = 4 };
    struct Buffer {
        float* plane[2] = {};
        uint8_t* converted = nullptr;
        float* interleaved = nullptr;
        int64_t window = kNoWindow; // index: position / window length
        int32_t filled = 0;         // frames from the window start the block has written
        std::atomic<int32_t> phase{kFree};
        std::atomic<int32_t> pending{0};
        StreamRequest* requests = nullptr;
    };
    friend RecordWriter* RecordWriterOfTap(RecordTap* tap);
    class SideTap final : public RecordTap {
    public:
        RecordWriter* writer = nullptr;
        int side = 0;
        void Write(const float* left, const float* right, int32_t frames, int64_t position) noexcept override;
    };
    static void Task(intptr_t self);
    void HandOver() noexcept;
    // Converts and writes the part of a complete buffer inside the target (final: synchronously).
    void RecordWrite(Buffer& b, bool final_flush);
    int32_t StillWritingCode() const { return bounce_ ? kErrBounceStillWriting : kErrRecordStillWriting; }
    int32_t TaskQueuedCode() const { return bounce_ ? kErrBounceTaskQueued : kErrRecordTaskQueued; }
    void WaitTask();

    NativeAudioDriver& driver_;
    bool bounce_;
    int sides_count_;
    int32_t length_;
    SideTap sides_[2];
    Buffer buffers_[2];
    int current_ = 0;
    int64_t last_block_ = INT64_MIN;
    int64_t dropping_window_ = kNoWindow;
    std::unique_ptr<float[]> planes_;
    std::unique_ptr<uint8_t[]> converted_;
    int32_t converted_bytes_ = 0;
    PlaySegment target_;
    std::atomic<bool> has_target_{false};
    DeferredTask task_;
    std::atomic<int32_t> queued_{0}, running_{0};
    std::atomic<int64_t> written_{0}, dropped_{0};
};

// The writer a tap belongs to, or null for a tap of another kind.
RecordWriter* RecordWriterOfTap(RecordTap* tap);
// GUI thread: writers that a driver's channel operations made are kept here until deleted,
// or until the driver releases them all (before it closes).
RecordWriter* RecordWriterAdopt(std::unique_ptr<RecordWriter> writer);
void RecordWriterDelete(RecordWriter* writer);
void RecordWritersRelease(NativeAudioDriver& driver);

// Disk thread: a record write finished.
void RecordWriteDone(DiskRequest* request);

// The stream finishers of a driver: the writers of its inputs (RecordFlush) or of its outputs
// (BounceFlush). As final flushes (GUI thread at stop) they switch streaming off first when it
// runs, empty the error ring and flush every writer. While streaming there is nothing to do:
// each writer's task writes the windows the block hands it.
void RecordFlush(NativeAudioDriver& driver, bool final_flush);
void BounceFlush(NativeAudioDriver& driver, bool final_flush);

} // namespace mizar::audio
