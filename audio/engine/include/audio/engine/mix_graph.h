#pragma once
// The channel graph of one engine block: audio tracks (streamed from float sources, resampled
// when their rate differs from the engine's), buses and outputs, each with a plug-in chain, a
// level slot and up to 16 sends. The order the block mixes in is a route set published through
// a double buffer: a rebuild fills only the set no block is reading, then swaps.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/engine/engine_errors.h"
#include "audio/engine/lane_mixing.h"
#include "audio/engine/resampling.h"
#include "audio/engine/sample_converters.h"
#include "audio/engine/track_stream.h"

namespace mizar::audio {

constexpr int kSendSlots = 16;
constexpr int32_t kErrorOverload = kErrSystemOverload;

// A channel's meter ring: the block writes peak entries, the GUI's meter update reads them.
// Entries [read, write) are complete; the entry at `write` is the one the block still fills.
// One writer (the block) and one reader (the GUI), so only the indexes need ordering.
constexpr int kMeterEntries = 8;
constexpr int32_t kMeterSegmentMin = 2048;
struct MeterEntry {
    std::atomic<int64_t> position{0}; // first sample position the entry covers
    std::atomic<float> left{0.0f}, right{0.0f};
};
struct MeterRing {
    MeterEntry entries[kMeterEntries];
    std::atomic<uint32_t> read{0}, write{0};
    bool open = false; // block side: the entry at `write` has been started
};
// Block thread: adds a pre-level peak pair measured at `position` to the ring; a new entry
// starts once the open one spans `segment` samples and a free entry exists (a full ring widens
// the open entry rather than overwrite what the GUI has not read).
void MeterRingRecord(MeterRing& ring, int64_t position, int32_t segment, float left, float right) noexcept;
// GUI thread: the largest peaks of the complete entries that start at or before `now`; false
// when none was due (the caller keeps its last values).
bool MeterRingTake(MeterRing& ring, int64_t now, float* left, float* right) noexcept;
// GUI thread while no block runs: empties the ring (a new play).
void MeterRingClear(MeterRing& ring) noexcept;

// Where an input records or an output bounces: the block hands it the channel's signal of each
// block (after the input's conversion, after the output's level). Implemented by the writers of
// the disk side; the block thread must not wait inside Write.
class RecordTap {
public:
    virtual ~RecordTap() = default;
    virtual void Write(const float* left, const float* right, int32_t frames, int64_t position) noexcept = 0;
};

struct MixChannel {
    ChannelKind kind = kKindTrack;
    int16_t number = 0;
    bool active = true;
    float* buffer[2] = {}; // the block's signal, sized at prepare
    // Track source: frames of float samples per side (right null: mono) at source_rate.
    const float* source[2] = {};
    int64_t source_frames = 0;
    int64_t read_position = 0; // next source frame the resampler consumes
    int32_t source_rate = 0;
    TrackStream* stream = nullptr; // streamed from disk instead of `source`
    float* pending[2] = {};        // stream inputs read but not yet consumed by the resampler
    int32_t pending_count = 0, pending_capacity = 0;
    ResampleState resample;
    PluginInterface* chain = nullptr;
    GainSlot level;
    // Routes the GUI may change while a block reads them (relaxed: the channels they name live
    // as long as the graph).
    std::atomic<MixChannel*> destination[2] = {};
    GainSlot sends[kSendSlots];
    std::atomic<MixChannel*> send_destination[kSendSlots] = {};
    PeakPair peak;
    MeterRing meters;
    // The meter pair the GUI reads: the ring's peaks scaled by the channel's level at the last
    // meter update (UpdateMeters), fractions of full scale.
    std::atomic<float> meter[2] = {};
    int32_t level_word = 0;
    // Track channel settings (GUI thread): linked input, record arm, playlist and record-target
    // track numbers; an input notes the track it records into.
    MixChannel* linked = nullptr;
    MixChannel* recording_track = nullptr;
    // The writer this input records or this output bounces into (null: none); set from the GUI.
    std::atomic<RecordTap*> record{nullptr};
    bool armed = false;
    int32_t playlist_track = -1, record_track = -1;
    // Level changes from the GUI while blocks run: raw pairs the block applies at its start,
    // bit s of the mask for send s, bit 16 for the channel's own level.
    std::atomic<uint32_t> level_requests{0};
    std::atomic<uint32_t> level_restarts{0}; // those slots start again without a ramp
    std::atomic<uint64_t> requested[kSendSlots + 1] = {};
};

// What the block hands the graph: the driver's per-channel buffers in their sample format.
struct EngineBufferSet {
    int32_t frames = 0;
    int64_t position = 0;
    int32_t input_count = 0, output_count = 0;
    void* const* inputs = nullptr;
    void* const* outputs = nullptr;
};

// A track's level pair from volume and pan (0-127, centre 64): the far side falls linearly.
void VolumePanPair(int32_t volume, int32_t pan, int32_t* left, int32_t* right);

class MixGraph {
public:
    // GUI thread: sizes every buffer for blocks of up to block_frames (may allocate).
    bool Prepare(int32_t block_frames, int32_t rate, int32_t ramp_ms, int32_t outputs, int32_t buses);
    MixChannel* AddTrack(int16_t number, const float* left, const float* right, int64_t frames, int32_t rate);
    // A track streamed from disk (GUI thread; the stream is prepared and located by the caller).
    MixChannel* AddStreamTrack(int16_t number, TrackStream* stream);
    // GUI thread: input channels read from the driver's input buffers through the reader of
    // the driver format; an input sounds only once routed (SetRoute). Call after Prepare.
    bool PrepareInputs(int32_t count, int32_t format, int32_t big_endian);
    MixChannel* Input(int n) { return n >= 0 && n < int(inputs_.size()) ? inputs_[n].get() : nullptr; }
    MixChannel* Output(int n) { return n >= 0 && n < int(outputs_.size()) ? outputs_[n].get() : nullptr; }
    // The audio track of number n, or null.
    MixChannel* Track(int n) {
        for (auto& t : tracks_)
            if (t->number == n) return t.get();
        return nullptr;
    }
    MixChannel* Bus(int n) { return n >= 0 && n < int(buses_.size()) ? buses_[n].get() : nullptr; }
    // GUI thread: a destination number below the output count is that output, else bus
    // (number - outputs); the second defaults to the first. Takes effect at the next rebuild.
    void SetRoute(MixChannel* c, int32_t first, int32_t second = -1);
    // GUI thread: send slot 0-15 to number n; with `outputs_addressable` (the driver answers
    // value selector 12) numbers below the output count are outputs, otherwise all are buses.
    // The slot's gains are cleared and start without a ramp.
    bool SetSendRoute(MixChannel* c, int slot, int32_t n, bool outputs_addressable);
    // GUI thread: rebuilds the route order into the idle set. False (request kept) when a block
    // still reads that set after the wait: a set in use is never refilled.
    bool RoutingRebuild(int32_t wait_ms = 300);
    // GUI thread, at any time: the raw level pair of the channel's level (slot -1) or of send
    // slot 0-15, applied by the next block at its start (before the first block: at once).
    bool RequestLevel(MixChannel* c, int slot, int32_t left, int32_t right);
    // GUI thread: takes a track out of the graph. The channel itself is kept until the next
    // Prepare, since a block that still reads an old route set may reach it.
    bool RemoveTrack(MixChannel* c);
    // GUI thread: inserts a plug-in into a channel's chain at `position` (0 first; beyond the
    // end: last) or removes it; a removal returns once no block can still run the plug-in.
    bool ChainInsert(MixChannel* c, PluginInterface* plugin, int32_t position);
    bool ChainRemove(MixChannel* c, PluginInterface* plugin);
    // Output converters, chosen once (driver format).
    void SetOutputFormat(int32_t format, int32_t big_endian);

    // Block thread: mixes one block into the output buffers. Returns 0.
    int32_t Process(const EngineBufferSet& set) noexcept;
    // Block thread: the deferred-task thread stalled; silences the outputs, posts the overload
    // error once per play.
    void Overload(const EngineBufferSet& set) noexcept;
    void ResetPlay() { overload_posted_ = false; }
    // GUI thread: takes every channel's meter entries up to sample position `now` and stores
    // the largest peaks, scaled by the channel's level, as its meter pair: an output by its own
    // level, a mono track by the louder of its two level gains, other channels side by side.
    // Returns 0.
    int32_t UpdateMeters(int64_t now) noexcept;
    int32_t MeterSegment() const { return segment_; }

    // Where posted errors also go (the driver's error ring), when set.
    NativeAudioDriver* driver = nullptr;
    NodeList& ConsumedNodes() { return consumed_; }
    int32_t RampLength() const { return ramp_; }
    int32_t rate() const { return rate_; }
    // Errors posted by the block (read on the GUI thread).
    std::atomic<int32_t> posted_error{0};
    std::atomic<int32_t> posted_count{0};

private:
    struct RouteSet {
        std::vector<MixChannel*> order;
        std::atomic<int32_t> busy{0};
    };
    void MixTrackSource(MixChannel& c, int32_t frames) noexcept;
    void StreamTrackSource(MixChannel& c, int32_t frames) noexcept;
    void Post(int32_t code) noexcept;
    void MixChannelOut(MixChannel& c, int32_t frames, int32_t position) noexcept;

    void Meter(MixChannel& c, int32_t frames, int64_t position) noexcept;
    int32_t block_ = 0, rate_ = 0, ramp_ = 0, segment_ = kMeterSegmentMin;
    std::vector<std::unique_ptr<MixChannel>> inputs_, tracks_, buses_, outputs_, retired_;
    void ApplyLevelRequests(MixChannel& c) noexcept;
    std::atomic<bool> running_{false};
    SampleReader reader_ = nullptr;
    std::vector<std::unique_ptr<float[]>> storage_;
    RouteSet sets_[2];
    std::atomic<int> current_{0};
    SampleWriter writer_ = nullptr;
    int32_t width_ = 4;
    NodeList consumed_;
    bool overload_posted_ = false;
    bool overloaded_ = false;
};

} // namespace mizar::audio
