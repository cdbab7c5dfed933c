#pragma once
// One signal point of the block's graph (an audio track, input, auxiliary or instrument
// channel, bus or output) with its ring of samples, gain slots, meters and routing state.
// The ring holds one disk-buffer length per side and is addressed by lane position modulo that
// length, so the lanes that mix ahead and the block that plays behind share it.
#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/engine/instrument_queue.h"
#include "audio/engine/lane_mixing.h"
#include "audio/engine/resampling.h"
#include "audio/engine/track_stream.h"

namespace mizar::audio {

constexpr int kSendSlots = 16;
constexpr int kMixLanes = 4;

// A channel's meter ring: the mixing writes peak entries, the GUI's meter update reads them.
// Entries [read, write) are complete; the entry at `write` is the one the mixing still fills.
// One writer (the lane that mixes the channel) and one reader (the GUI), so only the indexes
// need ordering.
constexpr int kMeterEntries = 8;
constexpr int32_t kMeterSegmentMin = 2048;
struct MeterEntry {
    std::atomic<int64_t> position{0}; // first sample position the entry covers
    std::atomic<float> left{0.0f}, right{0.0f};
};
struct MeterRing {
    MeterEntry entries[kMeterEntries];
    std::atomic<uint32_t> read{0}, write{0};
    bool open = false; // writer side: the entry at `write` has been started
};
// Mixing thread: adds a pre-level peak pair measured at `position` to the ring; a new entry
// starts once the open one spans `segment` samples and a free entry exists (a full ring widens
// the open entry rather than overwrite what the GUI has not read).
void MeterRingRecord(MeterRing& ring, int64_t position, int32_t segment, float left, float right) noexcept;
// GUI thread: the largest peaks of the complete entries that start at or before `now`; false
// when none was due (the caller keeps its last values).
bool MeterRingTake(MeterRing& ring, int64_t now, float* left, float* right) noexcept;
// GUI thread while no block runs: empties the ring (a new play).
void MeterRingClear(MeterRing& ring) noexcept;

// Where an input records or an output bounces: the lane that mixes the channel hands it the
// channel's signal of each stretch it mixes (after the input's conversion, after the output's
// level), in order of position; a channel is mixed by one lane at a time, so a tap has one
// caller. Implemented by the writers of the disk side; no lane may wait inside Write.
class RecordTap {
public:
    virtual ~RecordTap() = default;
    virtual void Write(const float* left, const float* right, int32_t frames, int64_t position) noexcept = 0;
};

// A channel's place in one route set: written only by the rebuild that fills that set.
struct RouteEntry {
    bool active = false;
    int8_t lane = 0;
    int32_t order = 0; // index in its lane's list
    int32_t delay = 0; // samples by which its sends into earlier channels of its lane arrive late
};

// Channel modes (SetChannelPair).
constexpr int8_t kModeNormal = 0;
constexpr int8_t kModePaired = 1;     // the next channel of the kind is this one's second side
constexpr int8_t kModeFirstOnly = 2;  // only the first channel of a stereo source
constexpr int8_t kModeSecondOnly = 3; // only the second channel of a stereo source

struct MixChannel {
    ChannelKind kind = kKindTrack;
    int16_t number = 0;
    bool active = true;
    float* buffer[2] = {}; // the ring, ring frames per side plus slack, made at prepare
    // Track source: frames of float samples per side (right null: mono) at source_rate.
    const float* source[2] = {};
    int64_t source_frames = 0;
    int64_t read_position = 0; // next source frame the resampler consumes
    int32_t source_rate = 0;
    TrackStream* stream = nullptr; // streamed from disk instead of `source`
    // While the graph scrubs: what the track plays instead of its source (null: silence).
    std::atomic<const struct ScrubSource*> scrub{nullptr};
    float* pending[2] = {}; // stream inputs read but not yet consumed by the resampler
    int32_t pending_count = 0, pending_capacity = 0;
    // With the driver's varispeed: the song position the pending inputs continue from (none
    // outside varispeed; the first varispeed block starts it at the play's position).
    int64_t varispeed_read = INT64_MIN;
    bool stream_resampled = false; // the last block of the stream went through the resampler
    ResampleState resample;
    PluginInterface* chain = nullptr;
    GainSlot level;
    // Routes the GUI may change while lanes read them (relaxed: the channels they name live as
    // long as the graph).
    std::atomic<MixChannel*> destination[2] = {};
    GainSlot sends[kSendSlots];
    std::atomic<MixChannel*> send_destination[kSendSlots] = {};
    // A send into a pair of mono halves: its right side goes to the second (none: both to the first).
    std::atomic<MixChannel*> send_second[kSendSlots] = {};
    PeakPair peak;
    MeterRing meters;
    // The meter pair the GUI reads: the ring's peaks scaled by the channel's level at the last
    // meter update (UpdateMeters), fractions of full scale.
    std::atomic<float> meter[2] = {};
    int32_t level_word = 0;
    // Silence detection of buses and outputs: the summed peaks of each disk-buffer turn (the
    // two halves of the ring's past), a hold that keeps a silent channel mixed for a while, and
    // whether the channel's current turn holds data (written by the lane that mixes it).
    float level_words[2] = {};
    int32_t half = 0;
    int32_t hold_count = 0, hold_length = 0;
    std::atomic<bool> holds_data{true};
    // An output: blocks its driver buffer is still cleared after it stopped getting data.
    int32_t silence_count = 0;
    // Track channel settings (GUI thread): linked input, record arm, playlist and record-target
    // track numbers; an input notes the track it records into.
    MixChannel* linked = nullptr;
    MixChannel* recording_track = nullptr;
    // The writer this input records or this output bounces into (null: none); set from the GUI.
    std::atomic<RecordTap*> record{nullptr};
    bool armed = false;
    int32_t playlist_track = -1, record_track = -1;
    // Level changes from the GUI while blocks run: raw pairs the mixing lane applies before it
    // mixes the channel, bit s of the mask for send s, bit 16 for the channel's own level.
    std::atomic<uint32_t> level_requests{0};
    std::atomic<uint32_t> level_restarts{0}; // those slots start again without a ramp
    std::atomic<uint64_t> requested[kSendSlots + 1] = {};

    // Routing (GUI thread, in the rebuild): graph level and the lane needs, per route set the
    // channel's place.
    int32_t graph_level = 0;
    uint8_t need[kMixLanes] = {}, old_need[kMixLanes] = {};
    bool plugin_reads = false; // an input a plug-in reads (side chain, I/O helper): mixed unrouted
    RouteEntry route[2];
    // How far a lane has mixed the channel: a lane never mixes a stretch twice when a new route
    // set moves the channel to another lane.
    std::atomic<int64_t> mixed_to{INT64_MIN};
    int8_t mode = kModeNormal;
    // The next channel of the kind, whose signal is this one's second side in mode 1 (set by
    // the rebuild). Of a run of paired channels the first, third... lead; the others are their
    // second sides (a stereo track's two halves both carry mode 1).
    std::atomic<MixChannel*> partner{nullptr};
    // The channel whose partner this one is (set by the rebuild). A stereo track's second half
    // whose lead runs plug-ins is mixed by the lead, with the plug-ins' second side:
    // `carried_to` is the end of the stretch its lane gathered for the lead to mix,
    // `carried_holds` whether its own source had data there.
    std::atomic<MixChannel*> pair_lead{nullptr};
    std::atomic<int64_t> carried_to{INT64_MIN};
    bool carried_holds = false;
    MixChannel* source_channel = nullptr; // shares this channel's signal (same kind)
    // An auxiliary channel's feed: a bus (`linked`) or extra output `link_output` (2 and up) of
    // a plug-in.
    PluginInterface* link_plugin = nullptr;
    int32_t link_output = -1;
    bool ignore_master = false;
    // Spread over the nine main outputs (null: not); its value as the mixer sent it.
    std::atomic<const SurroundPanner*> panner{nullptr};
    int32_t panner_value = 0;
    // The channel's own speaker gains, as last published (GUI thread; the engine reads them only
    // through `panner`).
    std::unique_ptr<SurroundPanner> speaker_set;
    double surround_last[kSurroundOutputs] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    // Instrument channels: the timed queue [0] and the immediate queue [1].
    std::unique_ptr<InstrumentQueue[]> queues;
    // What `buffer` and `pending` point into.
    std::unique_ptr<float[]> storage[4];
};

// An event for an instrument channel (QueueChannelEvent): position 0x80000000 plays at once.
struct InstrumentChannelEvent {
    int32_t position = 0;
    int32_t value = 0;
    uint8_t status = 0, data1 = 0, data2 = 0, spare = 0;
};
constexpr int32_t kImmediateEvent = int32_t(0x80000000u);

} // namespace mizar::audio
