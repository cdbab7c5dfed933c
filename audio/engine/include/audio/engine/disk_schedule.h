#pragma once
// The disk scheduler of a native driver: turns the host's play lists into stream requests one
// window ahead of the block. For each audio track and window it asks the play-list routine
// (SetPositionCallback) for the regions in the window, clips each to the window, reads every
// part with one stream request and leaves silence between and behind them. While the standby
// flag is set an armed track asks the record-target routine (SetLevelCallback) where its input
// records, and reads only what lies outside the standby range. Passes run as a deferred task,
// or inline while no block plays (Locate).
#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/engine/audio_rates.h"
#include "audio/engine/stream_requests.h"
#include "audio/engine/track_stream.h"
#include "platform/core/relaxed.h"

namespace mizar::audio {

class NativeAudioDriver;
class RecordWriter;
class EngineAudioFile;

constexpr int32_t kErrPreviousReadsOutstanding = -10008;
constexpr int32_t kErrSchedulerStillQueued = -10009;

// A piece of audio the host plays, as the play-list routine answers it (and, as a record
// target, where an input records): engine samples, frames, the file and its first frame. A file
// of another rate may start between two of its frames: at file_frame + file_phase / engine rate.
struct PlaySegment {
    PlaySegment* next = nullptr;
    int64_t start = 0;
    int32_t length = 0;
    EngineAudioFile* file = nullptr;
    int64_t file_frame = 0;
    int32_t file_phase = 0;
};

// The host's live file (one it feeds itself): the feed fills a window's two planes.
using LiveFeedFn = void (*)(intptr_t value, float* first, float* second, int64_t start, int32_t frames);

class DiskScheduler {
public:
    struct Track {
        TrackStream* stream = nullptr;
        int16_t number = 0;
        // Set from the GUI while the scheduler's task reads them.
        platform::Relaxed<int32_t> playlist_track = 0; // asked of the play-list routine
        platform::Relaxed<int32_t> record_track = 0;   // asked of the record-target routine
        platform::Relaxed<bool> armed = false;
        // 1: paired with the track numbered one higher, which plays the second channel of this
        // track's stereo files (and, with split-stereo channels, the partner files of its split
        // pairs from this track's play list); 2: only the first channel of a stereo file, 3:
        // only the second. Set through SetMode.
        platform::Relaxed<int8_t> mode = 0;
        // The second side of the pair the track one lower leads (of a run of tracks in mode 1
        // the first, third... lead: a stereo track's two halves both carry mode 1).
        platform::Relaxed<bool> second_side = false;
        RecordWriter* recorder = nullptr; // the linked input's writer
        int32_t hold_length = 0;          // frames a silent window keeps being mixed
        int32_t hold_count = 0;
        int64_t next_window = 0; // scheduler side: the next window to give the track
        bool blocked = false;    // within one run of the task: its buffer is still held
    };

    // GUI thread. Windows of `window_frames` (the driver's disk-buffer length when 0).
    DiskScheduler(NativeAudioDriver& driver, int32_t window_frames = 0);
    ~DiskScheduler();
    DiskScheduler(const DiskScheduler&) = delete;
    DiskScheduler& operator=(const DiskScheduler&) = delete;

    // GUI thread, also while a play runs: a stream prepared with PrepareScheduled on this
    // scheduler with its window length; null for another stream or a number taken. A track
    // added during a play is served from the next locate.
    Track* AddTrack(TrackStream* stream, int16_t number);
    // GUI thread, also while a play runs (the stream's destructor calls it).
    void RemoveTrack(TrackStream* stream);
    Track* FindTrack(int16_t number);
    // GUI thread: a track's channel mode (false: no such track); the pairs are worked out anew.
    bool SetMode(int16_t number, int8_t mode);
    // GUI thread while no block plays: resets every track and schedules the windows at
    // `position` and behind it inline. Wait for their reads with WaitReady.
    void Locate(int64_t position);
    bool WaitReady(uint32_t timeout_ms);
    // GUI thread while preparing (no block plays): converts up to n read requests of each
    // track's windows; answers how many tracks are not complete yet.
    int32_t ServeReads(int32_t n);

    // The thread that plays the streams: a stream played the window out and asks for the window
    // after next (a deferred task). The first stream to leave a window moves it: -10008 when
    // reads of the last pass are still outstanding, -10009 when the task is still queued.
    void WindowPlayed(int64_t window) noexcept;
    // With varispeed: the play window moves forward or back by one window length toward the
    // varispeed end position; the restart position follows half a window behind. Answers the
    // move (-1, 0, 1).
    int32_t VarispeedAdvance(int64_t end_position) noexcept;
    int64_t varispeed_window() const { return vs_window_.load(std::memory_order_acquire); }
    int64_t varispeed_restart() const { return vs_restart_.load(std::memory_order_acquire); }

    // Runs the passes asked for (the task's body; inline while no block plays).
    void Schedule();

    void SetLiveFile(EngineAudioFile* file, LiveFeedFn feed, intptr_t value);
    // The program-wide standby override: armed tracks read the standby range too.
    bool standby_override = false;
    // Each completion queues the next request of the pass (bit 2 of settings byte 0).
    bool chained_reads() const;

    int32_t window_length() const { return length_; }
    int64_t origin() const { return origin_; }
    int64_t passes() const { return passes_.load(std::memory_order_acquire); }
    bool task_queued() const { return queued_.load(std::memory_order_acquire) != 0; }
    // Reads queued by the scheduler that the disk thread has not completed.
    std::atomic<int32_t> reads_outstanding{0};

private:
    static void Task(intptr_t self);
    void RequestPass(bool move) noexcept;
    void Pass(int64_t window);
    // With varispeed: after a move of one window the window the play is in and the next one in
    // its direction are made resident; after any other move the play list is only asked.
    void VarispeedPass();
    // Gives a buffer a new window and schedules its reads; answers whether the pool lasted.
    bool Refill(Track& t, StreamBuffer& b, int64_t window, int64_t start, bool pool_left,
                StreamRequest** head, StreamRequest** tail);
    void QueuePass(StreamRequest* head);
    // False when the pool ran out (nothing more is scheduled in this pass).
    bool ScheduleTrack(Track& t, StreamBuffer& b, float played_level, StreamRequest** head,
                       StreamRequest** tail);
    bool ReadPart(Track& t, StreamBuffer& b, const PlaySegment& s, int64_t from, int64_t to, bool second_side,
                  StreamRequest** head, StreamRequest** tail);
    // The part plays from engine sample `delta` of a segment whose first frame is `segment_frame`.
    bool QueuePartRequest(Track& t, StreamBuffer& b, EngineAudioFile* file, int64_t segment_frame,
                          int32_t phase, int64_t delta, int32_t at, int32_t frames, StreamRouting routing,
                          int plane, StreamRequest** head, StreamRequest** tail);
    // With split-stereo channels, the track whose second side `t` plays (its play list is read
    // for both), or null.
    const Track* PairLead(const Track& t) const;
    // GUI thread: each track's second_side from the modes.
    void PairsUpdate();
    // A window without regions: mixed while the hold lasts, the hold reloaded after sound.
    void SilenceHold(Track& t, StreamBuffer& b, float played_level);

    NativeAudioDriver& driver_;
    int32_t length_ = 0;
    std::vector<Track> tracks_;
    int64_t origin_ = 0;
    std::atomic<int64_t> moved_window_{-1}; // the newest window a stream has left
    std::atomic<int64_t> passes_{0};
    DeferredTask task_;
    std::atomic<int32_t> queued_{0};
    std::atomic<int32_t> running_{0};
    std::atomic<int32_t> editing_{0}; // the track list is being changed
    EngineAudioFile* live_file_ = nullptr;
    LiveFeedFn live_feed_ = nullptr;
    intptr_t live_value_ = 0;
    std::atomic<int64_t> vs_window_{0}, vs_restart_{0};
    int64_t vs_scheduled_ = 0; // the varispeed window the last pass served
};

} // namespace mizar::audio
