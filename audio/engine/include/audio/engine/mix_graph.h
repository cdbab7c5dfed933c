#pragma once
// The channel graph of the engine: audio tracks (from float sources or streamed from disk,
// resampled when their rate differs from the engine's), inputs, auxiliary and instrument
// channels, buses and outputs, each with a plug-in chain, a level slot and up to 16 sends.
// Four mix lanes mix the graph: lanes 0 to 2 run ahead of the outputs on the deferred-task
// thread, lane 3 (everything fed live, varispeed, streams that read their file by themselves)
// runs on the block thread right before the outputs are converted. What each lane mixes, and in which order,
// is a route set published through a double buffer: a rebuild fills only the set nobody reads, then swaps.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/engine/engine_errors.h"
#include "audio/engine/mix_channel.h"
#include "audio/engine/routing_graph.h"
#include "audio/engine/sample_converters.h"

namespace mizar::audio {

struct EngineChannel;

constexpr int32_t kErrorOverload = kErrSystemOverload;

// What the block hands the graph: the driver's per-channel buffers in their sample format.
struct EngineBufferSet {
    int32_t frames = 0;
    int64_t position = 0;
    int32_t input_count = 0, output_count = 0;
    void* const* inputs = nullptr;
    void* const* outputs = nullptr;
    bool heard = true; // false: the driver drops this block's output (a play's catch-up)
};

// A track's level pair from volume and pan (0-127, centre 64): the far side falls linearly.
void VolumePanPair(int32_t volume, int32_t pan, int32_t* left, int32_t* right);

struct LaneTaskSlot;

// The samples one track plays while scrubbing: a window of the song from its start (right
// empty: mono).
struct ScrubSource {
    std::vector<float> left, right;
};
constexpr int32_t kScrubUnitSpeed = 1 << 30; // the scrub speed of normal play
constexpr int32_t kStreamSpeedMost = 2;      // a streamed track's rate offset goes up to an octave

class MixGraph {
public:
    MixGraph() = default;
    MixGraph(const MixGraph&) = delete;
    MixGraph& operator=(const MixGraph&) = delete;
    ~MixGraph();

    // GUI thread: sizes every buffer for blocks of up to block_frames (may allocate). Channel
    // rings hold one disk-buffer length (EngineBufferSizes) per side.
    bool Prepare(int32_t block_frames, int32_t rate, int32_t ramp_ms, int32_t outputs, int32_t buses);
    MixChannel* AddTrack(int16_t number, const float* left, const float* right, int64_t frames, int32_t rate);
    // GUI thread: the driver now runs at `rate` (its channels stay): the gain ramps, the
    // streamed tracks, whose scheduled windows come at the engine's rate, and the plug-ins of
    // every chain follow it.
    void SetRate(int32_t rate);
    // A track streamed from disk (GUI thread; the stream is prepared and located by the caller).
    // Its reads are block-thread work, so it is mixed by the last lane.
    MixChannel* AddStreamTrack(int16_t number, TrackStream* stream);
    // GUI thread: input channels read from the driver's input buffers through the reader of
    // the driver format; an input sounds only once routed (SetRoute). Call after Prepare.
    bool PrepareInputs(int32_t count, int32_t format, int32_t big_endian);
    MixChannel* Input(int n) { return At(inputs_, n); }
    MixChannel* Output(int n) { return At(outputs_, n); }
    MixChannel* Bus(int n) { return At(buses_, n); }
    MixChannel* Aux(int n) { return At(auxes_, n); }
    MixChannel* Instrument(int n) { return At(instruments_, n); }
    // The audio track of number n, or null.
    MixChannel* Track(int n) {
        for (MixChannel* t : tracks_)
            if (t->number == n) return t;
        return nullptr;
    }
    // The channel of a kind and number (the master is kind 6 number 0), or null. Outputs take
    // the master's level unless they ignore it (property 772).
    MixChannel* Find(int kind, int n);
    // GUI thread: the auxiliary (up to kAuxChannels) or instrument channel (up to
    // kInstrumentChannels) of number n, made when absent. Null for other kinds or numbers.
    MixChannel* MakeChannel(int kind, int n);
    // GUI thread: a destination number below the output count is that output, else bus
    // (number - outputs); the second defaults to the first. Takes effect at the next rebuild.
    void SetRoute(MixChannel* c, int32_t first, int32_t second = -1);
    // GUI thread: send slot 0-15 to number n; with `outputs_addressable` (the driver answers
    // value selector 12) numbers below the output count are outputs, otherwise all are buses.
    // The slot's gains are cleared and start without a ramp. A `second` number of its own is the
    // right half of a destination pair: the send's right side goes there.
    bool SetSendRoute(MixChannel* c, int slot, int32_t n, bool outputs_addressable, int32_t second = -1);
    // GUI thread: builds the graph and fills the idle route set, then swaps. False (request
    // kept) when the block or a lane still reads that set after the wait: a set in use is
    // never refilled.
    bool RoutingRebuild(int32_t wait_ms = 300);
    // GUI thread, at any time: the raw level pair of the channel's level (slot -1) or of send
    // slot 0-15, applied by the lane that mixes the channel before it next mixes it (before
    // the first block: at once).
    bool RequestLevel(MixChannel* c, int slot, int32_t left, int32_t right);
    // GUI thread: takes a track out of the graph. The channel is freed once both route sets
    // have been refilled without it (until then a lane may still reach it), else at Prepare.
    bool RemoveTrack(MixChannel* c);
    // GUI thread: inserts a plug-in into a channel's chain at `position` (0 first; beyond the
    // end: last) or removes it; a removal returns once no lane can still run the plug-in.
    bool ChainInsert(MixChannel* c, PluginInterface* plugin, int32_t position);
    bool ChainRemove(MixChannel* c, PluginInterface* plugin);
    // Output converters, chosen once (driver format).
    void SetOutputFormat(int32_t format, int32_t big_endian);

    // Channel settings (GUI thread; each asks for a rebuild, made by the caller).
    // Mode 0 normal, 1 paired with the next channel of the kind, 3 second channel only.
    bool SetMode(MixChannel* c, int8_t mode);
    // Shares another channel's signal (same kind; null: its own).
    bool SetSource(MixChannel* c, MixChannel* source);
    // An auxiliary channel's feed: a bus, or extra output `output` (2 and up) of a plug-in.
    bool LinkAux(MixChannel* aux, MixChannel* bus, PluginInterface* plugin, int32_t output);
    // The surround panner value of a channel: 0 none, else record `value` of the panner table
    // (made on demand); answers whether it changed.
    bool SetPanner(MixChannel* c, int32_t value);
    SurroundPanner* Panner(int32_t value);
    // Gives the channel a new set of nine speaker gains, published whole: the set the engine may
    // be reading is never written, only retired until the next halt shows no one reads it. A
    // channel in surround mode plays the new set from its next block.
    bool PublishSpeakerGains(MixChannel* c, const float gains[kSurroundOutputs]);
    size_t RetiredSpeakerSets() const { return retired_sets_.size(); }
    // The nine main outputs (output numbers, -1 none) the surround panners spread over.
    void SetMainOutputs(const int32_t outputs[kSurroundOutputs]);
    // The instrument channel that plays live (null: none); it is mixed by the last lane.
    // GUI thread, with the graph halted or not yet playing: the engine's ReWire channels (null,
    // 0: none). Instrument channels numbered from 64 on play them, ReWire channel n - 64 each.
    void SetReWireChannels(EngineChannel* first, int32_t count);
    void SelectInstrument(MixChannel* c) { selected_ = c; }
    MixChannel* SelectedInstrument() const { return selected_; }
    // GUI thread: with the block and the lanes held off, reduces the channel's queues to the
    // note-offs still needed, resets and flushes its plug-ins and clears its ring.
    void PrimeInstrument(MixChannel* c);
    // Appends an event to an instrument channel's queue: false when the channel is inactive in
    // the current route set or the queue is full. Position kImmediateEvent goes to the
    // immediate queue, others are shifted by `pre_roll_offset`.
    bool QueueEvent(MixChannel* c, const InstrumentChannelEvent& event);
    int32_t pre_roll_offset = 0;
    // Streaming and varispeed as the rebuild sees them (besides the driver's own state).
    void SetStreaming(bool on) { streaming_ = on; }
    void SetVarispeed(bool on) { varispeed_ = on; }

    // Scrubbing: while on, each track plays its scrub source (silence without one) from the
    // scrub position at the scrub speed (kScrubUnitSpeed normal, negative backwards, read with
    // linear interpolation) instead of its own source, all on the last lane. GUI thread, while
    // the graph does not play: ScrubOn (position in source frames), ScrubSetSource (the graph
    // keeps the source until the next set or off). Any thread: the speed and the position.
    void ScrubOn(bool on, int64_t position);
    bool ScrubSetSource(int16_t track, std::shared_ptr<const ScrubSource> source);
    bool scrubbing() const { return scrub_on_.load(std::memory_order_acquire); }
    void ScrubSetSpeed(int32_t speed) { scrub_speed_.store(speed, std::memory_order_relaxed); }
    int32_t scrub_speed() const { return scrub_speed_.load(std::memory_order_relaxed); }
    // The source frame the next block starts from.
    int64_t scrub_position() const { return scrub_fx_.load(std::memory_order_acquire) >> 30; }

    // Block thread: mixes lane 3 and converts one block into the output buffers; queues or
    // runs the other lanes. An output whose lane found no sound in it for a while (its hold ran
    // out) is cleared for the driver's silence reload of blocks and then left untouched, so a
    // driver must hand the same buffers back or keep them silent. Returns 0.
    int32_t Process(const EngineBufferSet& set) noexcept;
    // Block thread: the mixing cannot keep up; silences the outputs, posts the overload error
    // once per play.
    void Overload(const EngineBufferSet& set) noexcept;
    // GUI thread, before a play starts: holds the block and the lanes off, clears the sums,
    // primes the instruments and asks the next block to reset the positions. From then on
    // lanes 0 to 2 run on the deferred-task thread when it runs; a graph whose play was never
    // started mixes every lane on the block thread.
    void ResetPlay();
    // GUI thread while no block runs: positions back to 0 and the lanes premixed at once.
    void ResetPositions();
    // GUI thread: while it lives the block plays silence and no lane mixes, so what they read of
    // the channels and their streams may be reset or freed. A hold inside another, or inside
    // the graph's own halts, leaves the letting go to the outer one.
    class Hold {
    public:
        explicit Hold(MixGraph& g) : g_(g), outer_(!g.halted_.load(std::memory_order_seq_cst)) { g.Halt(); }
        ~Hold() {
            if (outer_) g_.Resume();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        MixGraph& g_;
        bool outer_;
    };
    // No lane task queued and no lane busy.
    bool LanesIdle() const;
    // Gives the lanes nothing more to do and waits (up to 60 coarse ticks) until none is queued
    // or busy. A task still queued stays marked: it is in the deferred ring until it runs.
    void LanesWaitIdle();
    // GUI thread, before the first block of a play: asks for a rebuild when lane 2 or 3 of the
    // current set starts with an output. True when it asked.
    bool PlayPrepare();

    // GUI thread: takes every channel's meter entries up to sample position `now` and stores
    // the largest peaks, scaled by the channel's level, as its meter pair: an output by its own
    // level, a mono track by the louder of its two level gains, other channels side by side.
    // Returns 0.
    int32_t UpdateMeters(int64_t now) noexcept;
    int32_t MeterSegment() const { return segment_; }

    // State for tests, diagnostics and the driver.
    int CurrentSet() const { return current_.load(std::memory_order_acquire); }
    const RouteSet& Set(int s) const { return sets_[s & 1]; }
    const RoutingGraph& Routing() const { return routing_; }
    int32_t RingFrames() const { return ring_; }
    int32_t LaneTransfer(int k) const { return lanes_[k].transfer; }
    int64_t LaneMixed(int k) const { return lanes_[k].mixed.load(std::memory_order_acquire); }
    int64_t LaneNeeded(int k) const { return lanes_[k].needed.load(std::memory_order_acquire); }
    int64_t OutputPosition() const { return out_pos_.load(std::memory_order_acquire); }
    bool DeferredLanes() const { return deferred_; }
    int32_t Overloads() const { return overloads_.load(std::memory_order_relaxed); }

    // Where posted errors also go (the driver's error ring), when set.
    NativeAudioDriver* driver = nullptr;
    NodeList& ConsumedNodes(int lane = 3) { return lanes_[lane & 3].consumed; }
    int32_t RampLength() const { return ramp_; }
    int32_t rate() const { return rate_; }
    // Errors posted by the block and the lanes (read on the GUI thread).
    std::atomic<int32_t> posted_error{0};
    std::atomic<int32_t> posted_count{0};

private:
    struct Lane {
        std::atomic<int64_t> mixed{0}, needed{0};
        std::atomic<int64_t> deadline{0}; // block thread, pushed far ahead to stop the lane
        int32_t transfer = 0;
        std::atomic<int32_t> busy{0};
        // The position a lane task is mixing from (kNotMixing between mixes): the block leaves a
        // stretch it skipped alone while a late lane may still be adding into it.
        std::atomic<int64_t> mixing{INT64_MAX};
        NodeList consumed;
        float* work[2] = {};
        std::vector<MixChannel*> sums; // buses mixed in the current call, cleared after it
        bool overloaded = false;
        LaneTaskSlot* task = nullptr;
    };
    static MixChannel* At(std::vector<MixChannel*>& v, int n) {
        return n >= 0 && n < int(v.size()) ? v[size_t(n)] : nullptr;
    }
    MixChannel* Make(ChannelKind kind, int16_t number);
    RoutingContext Context();
    int EnterSet() noexcept;
    void LeaveSet(int s) noexcept;
    static void LaneTaskRun(intptr_t slot);
    void RunLane(int k) noexcept;
    bool LaneMayMix(int k) const noexcept;
    bool LaneMix(int k) noexcept; // false when it could not mix
    void MixRange(int k, int64_t position, int32_t frames, int s) noexcept;
    void MixLane(int k, int64_t position, int32_t frames, int32_t phase, int s) noexcept;
    void MixSource(MixChannel& c, int k, int64_t position, int32_t frames, int32_t phase) noexcept;
    void SilenceTurn(MixChannel& c) noexcept;
    void ResetSilence(MixChannel& c) noexcept;
    void Revive(MixChannel& c, float peak) noexcept;
    // Block thread: adds the sounding clicks into the main outputs' stretch of the ring.
    void MixClick(int s, int64_t position, int32_t frames) noexcept;
    // The largest magnitude of the first side's ring over frames from a running position.
    float StretchPeak(const MixChannel& c, int64_t position, int32_t frames) const noexcept;
    bool SourceHoldsData(const MixChannel& c, bool stream_sounds) const noexcept;
    void MixOut(MixChannel& c, int k, int64_t position, int32_t frames, int32_t phase, int s) noexcept;
    void SilentStretch(MixChannel& c, Lane& l) noexcept;
    bool CarriedByLead(const MixChannel& c, int k, int64_t end, int s) const noexcept;
    static MixChannel* CarriedPartner(const MixChannel& c, int64_t end) noexcept;
    void AdvanceLanes(int s) noexcept;
    void ResetPositionsNow(int64_t base) noexcept;
    // How far ahead of the device's block each early lane mixes (and the lead published).
    void PremixAmounts(int64_t amounts[kMixLanes - 1]) const noexcept;
    void ClearSums() noexcept;
    void MixTrackSource(MixChannel& c, float* left, float* right, int32_t frames) noexcept;
    void StreamTrackSource(MixChannel& c, int k, float* left, float* right, int32_t frames) noexcept;
    int32_t VarispeedStreamSource(MixChannel& c, float* left, float* right, int32_t frames) noexcept;
    void VarispeedBlockEnd(int32_t frames, int64_t out_end) noexcept;
    double VarispeedSpeed() const noexcept;
    void Post(int32_t code) noexcept;
    void ApplyLevelRequests(MixChannel& c) noexcept;
    void ReleaseTasks();
    // GUI thread: stops the block and the lanes from mixing (the block plays silence) and
    // waits until neither is inside the graph; Resume lets them go on.
    void Halt();
    void Resume() { halted_.store(false, std::memory_order_seq_cst); }
    // A streamed track's resampler inputs, sized for the stream's rate against the mix's.
    void SizeStreamPending(MixChannel& c);

    int32_t block_ = 0, rate_ = 0, ramp_ = 0, ramp_ms_ = 0, segment_ = kMeterSegmentMin;
    int32_t ring_ = 0; // disk-buffer length: frames per side of every channel ring
    std::vector<std::unique_ptr<MixChannel>> owned_;
    std::vector<MixChannel*> inputs_, tracks_, instruments_, auxes_, buses_, outputs_;
    std::vector<std::unique_ptr<SurroundPanner>> panners_;
    std::vector<std::unique_ptr<SurroundPanner>> retired_sets_;
    int32_t main_output_numbers_[kSurroundOutputs] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    MixChannel* selected_ = nullptr;
    MixChannel* master_ = nullptr;
    EngineChannel* rewire_first_ = nullptr;
    int32_t rewire_count_ = 0;
    std::atomic<float> master_gain_[2] = {}; // even outputs take the left gain, odd the right
    bool streaming_ = false, varispeed_ = false;
    std::atomic<bool> scrub_on_{false};
    std::atomic<int32_t> scrub_speed_{0};
    std::atomic<int64_t> scrub_fx_{0}; // source frames x 2^30 at the block's start
    int64_t scrub_limit_ = 0;          // the longest source, x 2^30
    std::vector<std::shared_ptr<const ScrubSource>> scrub_sources_;
    void ScrubTrackSource(MixChannel& c, int64_t position, float* left, float* right,
                          int32_t frames) noexcept;
    std::atomic<bool> running_{false};
    SampleReader reader_ = nullptr;
    int32_t in_width_ = 4;
    std::vector<std::unique_ptr<float[]>> storage_;
    std::vector<float> click_;   // the block's click, before it is added to the main outputs
    std::vector<float> silence_; // a block of zeros: what a bounce gets of a stretch an overload dropped
    RoutingGraph routing_;
    RouteSet sets_[2];
    std::atomic<int> current_{0};
    SampleWriter writer_ = nullptr;
    int32_t width_ = 4;
    Lane lanes_[kMixLanes];
    std::atomic<int64_t> out_pos_{0};
    // While a skipped stretch waits to be cleared, lane 0 mixes below lane_room_ instead of a
    // ring ahead of the outputs (set by the block thread).
    std::atomic<bool> room_held_{false};
    std::atomic<int64_t> lane_room_{0};
    struct PendingClear {
        int64_t at = 0;
        int32_t frames = 0;
        bool buses = false; // the last lane's buses too
    };
    static constexpr int kPendingClears = 8;
    PendingClear pending_[kPendingClears];
    int pending_count_ = 0;
    // Block thread: whether a lane task may still be mixing from before `end`.
    bool LateLaneBefore(int64_t end) const noexcept;
    void ClearStretch(int64_t at, int32_t frames, bool buses, int s) noexcept;
    void ClearPending(int s) noexcept;
    int64_t base_ = 0; // the block position at the reset: lane positions count from it
    // With the driver's varispeed: the song frames since `base_` the play reached at the block's
    // start, and a stream that moves its scheduler's varispeed window after the block.
    double varispeed_position_ = 0;
    TrackStream* varispeed_stream_ = nullptr;
    const EngineBufferSet* block_set_ = nullptr; // the block's buffers while lane 3 mixes
    std::atomic<bool> reset_pending_{true};
    std::atomic<bool> halted_{false};
    std::atomic<int32_t> in_block_{0};
    bool deferred_ = false, play_started_ = false;
    bool queued_any_ = false;
    std::atomic<int32_t> overloads_{0};
    bool overload_posted_ = false;
    bool overloaded_ = false;
    std::atomic<bool> lane_starved_{false}; // a lane ahead found a stream not scheduled in time
};

} // namespace mizar::audio
