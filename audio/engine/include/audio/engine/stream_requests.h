#pragma once
// Stream requests: the disk reads of the track streams and the disk writes of the record
// writers. A driver owns a pool of tracks x 16 records, made at engine start; the disk scheduler
// and the writers take records from it on the deferred-task thread (or inline while no play
// runs) and give them back once the disk thread has finished with them. A read lands as raw
// file bytes in its buffer's raw area and is converted to floats into one or two channel planes,
// either at once on the disk thread or later by the reader of the stream.
#include <atomic>
#include <cstdint>

#include "audio/engine/engine_workers.h"
#include "audio/engine/sample_converters.h"

namespace mizar::audio {

class NativeAudioDriver;
struct RateFilter;

// Request states.
constexpr int32_t kStreamQueued = 0;
constexpr int32_t kStreamRead = 1;
constexpr int32_t kStreamFailed = -1;
constexpr int32_t kStreamConverting = 2;
constexpr int32_t kStreamConverted = 3; // or written

// Conversion modes: later (by the stream's reader), interleaved stereo split at once, or any
// other nonzero value: at once on the disk thread.
constexpr int32_t kConvertLater = 0;
constexpr int32_t kConvertNow = 1;
constexpr int32_t kConvertInterleaved = 24;

// Raw bytes a frame may take in a stream buffer's raw area (stereo doubles), so every read
// converts in place into floats without touching its neighbours.
constexpr int32_t kRawBytesPerFrame = 16;

// Where the channels of what was read go.
enum class StreamRouting : uint8_t {
    Mono,       // one channel into the first plane
    Duplicate,  // one channel into both planes (a mono file on a stereo track)
    Split,      // two channels into the two planes
    MonoMix,    // two channels averaged into the first plane
    SecondOnly, // only the second channel, into the first plane
    FirstOnly,  // only the first channel, into the first plane (the second is another's)
};

struct StreamRequest {
    DiskRequest disk;
    StreamRequest* next = nullptr;       // next free record of the pool
    StreamRequest* pass_next = nullptr;  // next record of the same scheduling pass
    StreamRequest* owner_next = nullptr; // next request of the same buffer
    SampleReader reader = nullptr;       // file format to floats
    int32_t frames = 0;
    float* dest[2] = {};
    int32_t clear_after = 0; // floats to clear behind the data in each plane
    int32_t shift = 0;       // leading frames of the converted data to drop (a read that began early)
    std::atomic<int32_t> state{kStreamQueued};
    int32_t mode = kConvertLater;
    StreamRouting routing = StreamRouting::Mono;
    uint8_t file_channels = 1;
    uint8_t bytes_per_sample = 2;
    uint8_t chained = 0; // the completion queues pass_next
    // A file of another rate than the engine's: `frames` source frames are read from source
    // frame `rate_first` on, and `out_frames` outputs are made, output k filtered at source
    // position rate_base + (rate_phase + (rate_offset + k) x rate_from) / rate_to. rate_from 0:
    // no conversion. `rate_filter` is the pair's filter (null: the four-point cubic).
    int32_t rate_from = 0, rate_to = 0;
    int32_t out_frames = 0;
    int32_t rate_phase = 0;
    int64_t rate_base = 0, rate_offset = 0, rate_first = 0;
    const RateFilter* rate_filter = nullptr;
    // The buffer the request belongs to: its generation at take, and the counters its completion
    // lowers. A completion for a buffer that moved on converts nothing.
    const std::atomic<uint32_t>* generation = nullptr;
    uint32_t taken_generation = 0;
    std::atomic<int32_t>* outstanding = nullptr;
    std::atomic<int32_t>* scheduler_outstanding = nullptr;
    std::atomic<int32_t>* owner_phase = nullptr; // a write's buffer, set free (0) by its last write
    NativeAudioDriver* driver = nullptr;

    int32_t bytes_per_frame() const { return int32_t(bytes_per_sample) * file_channels; }
};

// Deferred-task thread, or inline while no play runs: a cleared record, or null when the pool
// is empty.
StreamRequest* StreamRequestTake(NativeAudioDriver& driver);
// Every finished request of the list (linked through owner_next) goes back to the pool, and a
// nonzero disk status is posted as an error; unfinished ones move to the driver's awaited list,
// which is reclaimed the same way on later calls. The list is emptied.
void StreamRequestsReclaim(NativeAudioDriver& driver, StreamRequest** list);
// Takes back what the disk thread has finished of the awaited list; answers how many are left.
int32_t StreamRequestsReclaimAwaited(NativeAudioDriver& driver);
// GUI thread at the start of a play: takes back the awaited requests until none is left or
// `coarse_ticks` of 16 ms passed; answers whether none is left.
bool StreamRequestsWaitAwaited(NativeAudioDriver& driver, uint32_t coarse_ticks);
// Records free in the pool (tests and diagnostics).
int32_t StreamRequestPoolCount(const NativeAudioDriver& driver);

// Disk thread: the completion of a read. A request with a conversion mode is converted at
// once; otherwise its state becomes read (or failed). A chained next request is queued.
void StreamRequestDone(DiskRequest* request);
// Raw bytes to floats in place, then routed into the planes: a short read leaves silence in the
// frames it did not get, the shift drops leading frames, the requested floats behind are
// cleared. Any thread that owns the request at that moment.
void StreamRequestConvert(StreamRequest* request);
// Arms a read (completion, counters raised, pending) and queues it unless it waits for the
// completion of the request before it in a chain.
void StreamRequestQueueRead(StreamRequest* request, bool queue_now);

} // namespace mizar::audio
