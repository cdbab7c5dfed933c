#pragma once
// The base class of every driver family whose engine runs inside the program. A family subclass
// adds only the hardware side: it opens its device, sets its channel counts, block size and
// settings, calls NativeEngineStart, runs the engine block from its callback and answers the
// hardware position. GUI thread, except the error ring (any thread) and the operations that the
// driver interface marks as real-time.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/audio_driver.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/sample_buffer.h"
#include "audio/engine/sample_converters.h"
#include "audio/engine/stream_requests.h"

namespace mizar::audio {

class MixGraph;

constexpr int32_t kDefaultBlockSize = 1024;
constexpr int kErrorRingSize = 16;
constexpr int kMaxSupportedRates = 10;
constexpr int kAutomationNodes = 1996;
constexpr int kInstrumentChannels = 64;
constexpr int kAuxChannels = 64;
constexpr int kStreamRequestsPerTrack = 16;
constexpr int32_t kMinRate = 5000, kMaxRate = 192000;

// An engine channel object: one per input, output, bus, aux, instrument channel, master and
// audio track, in the driver's list of its kind.
struct EngineChannel {
    EngineChannel* next = nullptr;
    int16_t kind = 0;
    int16_t id = 0;
    SampleBuffer* buffers = nullptr; // the ring this object owns
    SampleBuffer* cursors[8] = {};
    int32_t gains[2] = {};
    SampleClear clear = nullptr;
    std::atomic<float> meter[2] = {};
    // The largest peaks the block measured since the last meter update (fractions of full
    // scale); the update takes them and scales them by the channel's gains into `meter`.
    std::atomic<float> peak[2] = {};
    ~EngineChannel() { SampleBufferRingFree(buffers); }
};


// An automation event node of the driver's store.
struct AutomationNode {
    AutomationNode* link = nullptr;
    int32_t position = 0;
    int32_t values[2] = {};
};

class NativeAudioDriver : public AudioDriver {
public:
    NativeAudioDriver();
    ~NativeAudioDriver() override;

    // Non-virtual operations of the base.
    // Posts an error code from any thread; 0 is ignored, a full ring drops (and counts) it.
    int32_t DriverPostError(int32_t code);
    EngineChannel* DriverFindEngineObject(int kind, int id) const;
    // After the graph and its inputs are prepared: the input and output objects' buffers become
    // views of the graph's input and output rings, so what a plug-in mixes into an output
    // object (the I/O helper) is played and what it reads from an input object is the input.
    // Chain calls address them by their ring offset. GUI thread; may allocate.
    void ExposeGraphChannels(MixGraph& graph);
    void DriverAddSampleRate(int32_t rate);
    void PreRollUpdate();
    // Slot 0 and 1 of the native base: engine start (0, -108 or -10016) and stop.
    int32_t NativeEngineStart();
    int32_t NativeEngineStop();

    int32_t OpenDevice() override { return NativeEngineStart(); }
    int32_t CloseDevice() override { return NativeEngineStop(); }
    int32_t Idle() override;
    int32_t RebuildRouting(int32_t) override;
    int32_t ChannelName(int16_t kind, int16_t index, int16_t max_length, char* text) override;
    int32_t Query(int16_t selector) override;
    int32_t SampleRateAt(int16_t index) override;
    int32_t SetSampleRate(int32_t rate) override;
    int32_t SampleRate() override { return sample_rate; }
    int32_t SetRateOffset(int32_t offset) override;
    int32_t SetVarispeed(int16_t on) override;
    int32_t Start() override;
    int32_t Stop() override;
    int32_t IsPlaying() override { return playing > 0; }
    void Prepare() override;
    int32_t Resume(int16_t) override { return -1; }
    int32_t Pause(int16_t) override { return -1; }
    int32_t IsStreaming() override { return streaming.load(std::memory_order_acquire) > 0; }
    int32_t SetHostCookie(TimeCodeRoutine routine) override {
        host_cookie = routine;
        return 0;
    }
    int32_t SetPositionBase(int32_t base) override {
        position_base = base;
        return 0;
    }
    int32_t Position() override;
    // GUI thread; the disk and deferred-task threads read the flag (and behind it the range).
    int32_t SetStandbyRange(int32_t start, int32_t end) override {
        standby_start.store(start, std::memory_order_relaxed);
        standby_end.store(end, std::memory_order_relaxed);
        return 0;
    }
    int32_t BeginStandby() override {
        standby.store(1, std::memory_order_release);
        return 0;
    }
    int32_t EndStandby() override {
        standby.store(0, std::memory_order_release);
        return 0;
    }
    // Slot 30: every engine object's peaks since the last update, scaled by its gains, become
    // its meter pair. Nothing while not streaming. GUI thread.
    int32_t UpdateMeters(int32_t) override;
    int32_t MeterLevel(int16_t kind, int16_t index, int16_t side) override;
    void SetPositionCallback(DiskSchedulerRoutine r) override { playlist_routine = r; }
    void SetLevelCallback(DiskSchedulerRoutine r) override { record_target_routine = r; }
    int16_t StreamFileCount() override;
    StreamFile* StreamFileAt(int16_t n) override;
    int32_t OpenStreamFile(const FileSpec* spec, StreamFile** result, int32_t data_offset,
                           int32_t flag) override;
    int32_t CloseStreamFile(StreamFile* f, int32_t value) override;
    int32_t ReopenStreamFile(StreamFile* f) override;
    int32_t StartRecordFile(StreamFile* f) override;
    int32_t EndRecordFile(StreamFile* f) override;
    int32_t IsRecordFile(StreamFile* f) override;
    const FileSpec* StreamFileRecord(StreamFile* f) override;
    void SetStreamFileTag(StreamFile* f, intptr_t tag) override;
    intptr_t StreamFileTag(StreamFile* f) override;
    int32_t ReadStreamFile(StreamFile* f, void* buffer, int32_t position, int32_t count) override;
    int32_t SetStreamFilePartner(StreamFile* f, StreamFile* partner) override;
    TrackChannel* CreateTrackChannel(int16_t track) override;
    int32_t DeleteTrackChannel(TrackChannel* channel) override;
    int32_t HardwarePosition() override { return 0; }
    // The plug-in registry (plugin_registry.h).
    PluginInterface* CreatePlugin(int32_t index) override;
    int32_t DeletePlugin(PluginInterface* plugin) override;
    int32_t CreatePluginInstance(PluginInterface** out, int32_t index, int16_t host1, int16_t host2) override;
    int32_t ReleasePluginInstance(PluginInterface* plugin) override;

    // The family's display name for messages (the slot's family name); set by the family.
    std::string family_name = "Audio";
    int family = -1;

    TimeCodeRoutine host_cookie = nullptr;
    DiskSchedulerRoutine playlist_routine = HostNoOpRoutine;
    DiskSchedulerRoutine record_target_routine = HostNoOpRoutine;
    EngineChannel* lists[8] = {}; // by kind; 7 is the routing rebuild's working list
    std::atomic<int> rebuild_request{0};
    int current_route_set = 0;

    SampleBuffer* disk_buffers[8] = {}; // four lanes, front and back
    SampleBuffer* work_buffers[3] = {};
    int32_t transfer_sizes[4] = {};
    int32_t disk_buffer_length = 0;
    int32_t chunks_per_buffer = 0;
    EngineChannel* instrument_table[kInstrumentChannels] = {};
    EngineChannel* first_rewire = nullptr;
    bool rewire_started = false; // this engine holds a start of the ReWire link
    EngineChannel* first_instrument = nullptr;
    std::unique_ptr<StreamRequest[]> stream_requests;
    int32_t stream_request_count = 0;
    StreamRequest* request_pool = nullptr;
    StreamRequest* awaited_requests = nullptr; // taken back once the disk thread is done with them

    int32_t block_size = kDefaultBlockSize;
    int32_t pre_roll = 0;
    int32_t segment_length = 0;
    int32_t pre_roll_flag = 0;
    int32_t pre_roll_offset = 0;
    SampleBuffer* pools[5] = {}; // tracks, inputs, outputs, buses, instrument channels

    int32_t plugin_counts[5] = {};
    bool library_in_use = false; // the engine start took a use of the built-in library // DSP library, table-driven, VST, DirectX, one more
    int32_t silence_reload = 2;
    int32_t tracks = 8, inputs = 2, outputs = 2, buses = 64, instruments = kInstrumentChannels, rewire = 0,
            auxes = kAuxChannels, tracks_requested = 0;
    int32_t routing_changes = 0;
    int32_t flag_one = 1;         // answered by Query selector 23
    int32_t transfer_setting = 0; // the disk-transfer preference (1..3 larger minimum transfers)

    int32_t playing = 0;
    std::atomic<int32_t> streaming{0}; // -1 preparing, 0 stopped, > 0 streaming (set by families)
    int32_t prepare_state = 0;
    std::atomic<int32_t> standby{0};
    int32_t pre_start = 0;
    int32_t paired_mode = 0; // Query selectors 48/49

    int32_t sample_rate = kDefaultSampleRate, hardware_rate = kDefaultSampleRate,
            varipitch_rate = kDefaultSampleRate;
    std::atomic<int32_t> standby_start{0}, standby_end{0};
    int32_t position_base = 0, saved_position_base = 0, last_hardware_position = 0;
    int32_t gain_ramp = 0;
    int32_t varispeed = 0, varispeed_end = 0, varispeed_rate = 0;
    int32_t input_position = 0, input_running = 0, output_position = 0, output_running = 0;

    uint8_t own_settings[4] = {}; // byte 0 flags, byte 2 gain ramp time in ms
    uint8_t cached_settings2 = 0;
    const uint8_t* settings = own_settings;
    bool program_flag = false; // copied into bit 2 of settings byte 0 by the idle step

    DeferredTask tasks[6]; // mix lanes 0..2, disk scheduler, two stream finishers

    // The error ring: 16 slots (15 codes held), several writers, one reader (the idle service).
    // Read and write positions count up freely; a position's slot is position % kErrorRingSize.
    std::atomic<int16_t> error_ring[kErrorRingSize] = {};
    std::atomic<uint32_t> error_write{0};
    std::atomic<uint32_t> error_read{0};
    std::atomic<int32_t> errors_dropped{0};
    int32_t last_engine_error = 0;
    std::atomic<int32_t> overloads{0};

    int32_t rate_count = 0;
    int32_t rates[kMaxSupportedRates] = {kDefaultSampleRate};

    AutomationNode* free_heads[4] = {};
    AutomationNode* free_tails[4] = {};
    std::vector<AutomationNode> automation;
    std::vector<SampleBuffer> graph_views; // one per graph input and output, see ExposeGraphChannels

private:
    void recompute_gain_ramp();
    void destroy_objects();
    bool make_objects(int kind, int count, SampleBuffer** pool, int per_object);
};

// Formats a byte count for messages ("1.5 MB", "640 KB"); installed by the audio file side.
using FormatMemorySizeFn = std::string (*)(int64_t bytes);
void EngineFormatMemorySizeInstall(FormatMemorySizeFn fn);

} // namespace mizar::audio
