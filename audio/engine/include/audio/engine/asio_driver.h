#pragma once
// The ASIO driver family (family 9): the native engine on an ASIO-shaped driver object, whose
// drivers are the platform's audio devices. One engine block runs per half buffer on the
// device's thread. GUI thread except the buffer switch.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/mix_graph.h"
#include "audio/engine/native_driver.h"
#include "platform/vendor/asio/asio_driver.h"

namespace mizar::audio {

class DiskScheduler;
class TrackStream;

constexpr int kAsioFamily = 9;
constexpr int kAsioMaxDrivers = 100;
constexpr int kAsioMaxChannels = 96;
constexpr int kAsioNameCompare = 31;
constexpr int32_t kErrAsioNoDriverChosen = -10201;
constexpr int32_t kErrAsioDriverMissing = -10202;
constexpr int32_t kErrAsioCardFamilyActive = -10204;
constexpr int32_t kErrCallbackReentered = -10012;
constexpr int32_t kErrResumeWhilePreparing = -10020;
constexpr int kAsioMaxClockSources = 32;
constexpr uint8_t kAsioFlagWideRecording = 0x08;      // "20/24 Bit Recording"
constexpr uint8_t kAsioFlagSoftwareMonitoring = 0x10; // "Software Monitoring"
// Hardware monitor gain per level squared: level 90 gives 0x20000000 (0 dB).
constexpr double kAsioMonitorGainPerLevel2 = 66280.35950617284;
// Added to the low word of the time code before it is smoothed.
constexpr int32_t kAsioTimeCodeBias = 5760000;
constexpr int32_t kAsioSafetyOffsetFirst = 320, kAsioSafetyOffsetMax = 1024, kAsioSafetyOffsetStep = 64;
constexpr uint32_t kAsioStartTicks = 40;
constexpr uint64_t kAsioHoldFirstBlockMs = 250;
extern const char* const kAsioResetAlert;

struct AsioDriverRecord {
    uint8_t class_id[16] = {};
    std::string name; // at most 79 characters
};
// Rebuilds the list of installed drivers (at most 100; the system's own wrappers omitted).
const std::vector<AsioDriverRecord>& AsioDriversRefresh();
const std::vector<AsioDriverRecord>& AsioDrivers();
// Index by name, compared on the first 31 characters; -1 when absent.
int AsioDriverIndexByName(const std::string& name);

// The settings the family reads (the ASIO record of the audio preferences).
struct AsioSettings {
    std::string driver_name;
    uint8_t flags = 0; // kAsioFlagWideRecording, kAsioFlagSoftwareMonitoring
    int32_t clock_source = 0;
    int32_t inputs_to_use = 0;  // 0: all
    int32_t outputs_to_use = 0; // 0: all
    int32_t output_delay = 0;   // blocks
};

// The hardware monitor of one input, in the layout of the driver's input monitor record.
using AsioMonitorRecord = platform::asio::AsioInputMonitor;
// The monitor gain and pan words of a 7-bit level and pan (negative: unchanged, answered as -1).
int32_t AsioMonitorGain(int32_t level);
int32_t AsioMonitorPan(int32_t pan);

// The texts of the ASIO codes for the driver error alert, or null; -10202 names the chosen driver.
const char* AsioErrorText(int32_t code);
// The rate a driver that is initialised but has no buffers yet takes (0 none); kept across
// driver objects of the family.
int32_t& AsioRememberedRate();
// After a "Clock Source" choice: selects it on the open driver and follows the driver's new rate.
void AsioClockSourceChanged();
// Sets the song's sample rate when the driver's clock brings a standard rate (installed by the
// song side; none: nothing).
using AsioSongRateFn = void (*)(int32_t rate);
void AsioSongRateHookInstall(AsioSongRateFn fn);

class AsioDriver : public NativeAudioDriver {
public:
    AsioDriver();
    ~AsioDriver() override;
    int32_t OpenDevice() override;
    int32_t CloseDevice() override;
    int32_t Idle() override;
    int32_t OpenControlPanel() override;
    int32_t ChannelName(int16_t kind, int16_t index, int16_t max_length, char* text) override;
    int32_t Query(int16_t selector) override;
    int32_t SetSampleRate(int32_t rate) override;
    // Native prepare, then the start-of-play preparation: pre-processed blocks whose output is
    // dropped, and a wait that puts play start at a fixed point of the buffer cycle.
    void Prepare() override;
    int32_t Resume(int16_t from_gui) override;
    int32_t Pause(int16_t from_gui) override;
    int32_t SetHostCookie(TimeCodeRoutine routine) override;
    void SetStreaming(int16_t on) override;
    int32_t HardwarePosition() override;
    // While the graph scrubs: the frame of the scrub window the play is at.
    int32_t Position() override;
    // The meters of the block's graph: the update takes what the blocks played so far.
    int32_t UpdateMeters(int32_t value) override;
    int32_t MeterLevel(int16_t kind, int16_t index, int16_t side) override;

    // Channel operations over the block's graph (tracks, inputs, buses and outputs).
    int32_t SetOutputLevel(int16_t index, int32_t level) override;
    int32_t SetInputLevel(int16_t index, int32_t left, int32_t right) override;
    int32_t SetInputRoute(int16_t index, int16_t first, int16_t second) override;
    int32_t SetBusRoute(int16_t index, int16_t first, int16_t second) override;
    int32_t SetBusLevel(int16_t index, int32_t left, int32_t right) override;
    int32_t AttachToBus(PluginInterface* plugin, int16_t index, int16_t position) override;
    int32_t DetachFromBus(PluginInterface* plugin, int16_t index) override;
    int32_t AttachToChannel(PluginInterface* plugin, int16_t kind, int16_t index, int16_t position) override;
    int32_t DetachFromChannel(PluginInterface* plugin, int16_t kind, int16_t index) override;
    int32_t SetChannelRoute(int16_t kind, int16_t index, int16_t first, int16_t second) override;
    int32_t SetChannelLevel(int16_t kind, int16_t index, int32_t left, int32_t right) override;
    int32_t SetSendRoute(int16_t kind, int16_t index, int16_t slot, int16_t first, int16_t second) override;
    int32_t SetSendLevel(int16_t kind, int16_t index, int16_t slot, int32_t level) override;
    int32_t SetChannelActive(int16_t kind, int16_t index, int16_t on) override;
    int32_t SetChannelWord(int16_t kind, int16_t index, intptr_t value) override;
    // Channel pairing, sources, links, properties, instruments and surround (asio_channel_ops.cpp).
    int32_t SetChannelPair(int16_t kind, int16_t index, int16_t mode) override;
    int32_t SetChannelSource(int16_t kind, int16_t index, int16_t source) override;
    int32_t LinkChannel(int16_t kind, int16_t index, const ChannelLink* link) override;
    int32_t ChannelProperty(int16_t kind, int16_t index, int16_t property) override;
    int32_t SetChannelProperty(int16_t kind, int16_t index, int16_t property, int32_t value) override;
    int32_t SelectInstrument(int16_t kind, int16_t index, int16_t on) override;
    int32_t QueueChannelEvent(int16_t kind, int16_t index, const void* event) override;
    int32_t SetChannelMode(int16_t kind, int16_t index, int32_t panner) override;
    int32_t SetChannelSpeakerGains(int16_t kind, int16_t index, const float* gains) override;
    // A channel's record or bounce target (asio_record_ops.cpp).
    int32_t ChannelInfo(int16_t kind, int16_t index, void* target) override;
    // Each track streams from disk through the driver's scheduler, which reads what the host's
    // play list names for the track's playlist number.
    TrackChannel* CreateTrackChannel(int16_t track) override;
    int32_t DeleteTrackChannel(TrackChannel* channel) override;
    MixChannel* FindChannel(int16_t kind, int16_t index);
    // Play start: the tracks' streams are located at the play position (position base).
    int32_t Start() override;
    // GUI thread while no block plays: locates the scheduler's tracks at `position` and waits
    // for their first reads; then converts them, so the first block plays data.
    void TracksLocate(int64_t position);
    bool TracksServe(uint32_t timeout_ms);
    // A track's channel mode as the scheduler reads its files (after SetChannelPair).
    void TrackModeChanged(int16_t track, int8_t mode);

    // The two operations after the interface's last: a clock source's name (empty when there
    // is none) and its selection (the driver's answer is posted and answered).
    /* 90 */ virtual const char* AsioClockSourceName(int16_t n);
    /* 91 */ virtual int32_t AsioClockSourceSelect(int16_t n);

    // Starts the driver when not started: positions zeroed, outputs cleared, start's answer
    // posted, then a wait of 40 coarse ticks. Answers the started flag.
    bool AsioDriverStart();
    // Stops a started driver; answers whether it was started.
    bool AsioDriverStop();
    // Around control panel, rate and clock changes: stops the stream and the driver, and puts
    // back what was running.
    void AsioSuspend();
    void AsioResume();
    // The estimate of the hardware's sample position now, from the last callback's position and
    // time stamp. Any thread.
    int64_t AsioSamplePositionNow() const;
    // Sets input `input`'s hardware monitor; negative arguments keep that field. Answers whether
    // the driver took it.
    bool AsioSetInputMonitor(int32_t input, int32_t output, int32_t level, int32_t pan);
    // Shows the reset request's alert; the second button restarts the family (which may end
    // this object: nothing of it is touched afterwards). Answers 0.
    int32_t AsioReportReset();

    AsioSettings asio;
    // The block's graph: tracks, buses and outputs of this driver.
    MixGraph mix;
    // Reads the tracks' windows from the play list; made at open with the engine's pools.
    std::unique_ptr<DiskScheduler> scheduler;
    int32_t driver_state = 0; // 0 none, 1 initialised, 2 buffers created
    bool started = false;
    bool wide_samples = false;
    bool card_mode = false; // set only by the card's own subclass
    static constexpr int32_t kCardModeInputs = 8, kCardModeOutputs = 16; // the card's channels
    std::atomic<bool> applying_settings{false}; // an audio setting change is being applied
    int32_t input_latency = 0, output_latency = 0;
    std::atomic<int64_t> blocks_run{0};
    std::atomic<int32_t> nesting{0};
    std::atomic<bool> reset_requested{false};
    std::atomic<uint32_t> clear_request{0}; // bit 0 active outputs, bit 1 every output

    // Suspension: whether the driver was started, and the pre-start flag, when suspended.
    bool suspended_started = false;
    int32_t suspended_pre_start = 0;
    int32_t suspend_depth = 0;
    // Start of play. The counters and the debt are the callback's once streaming is set.
    int64_t prepare_position = 0;
    std::atomic<int32_t> pre_processed{0}; // samples of blocks run ahead at prepare
    int32_t safety_offset = 0;             // grows while below one block, persists across plays
    std::atomic<int32_t> current_half{0};
    std::atomic<bool> in_start{false};
    // A device without a clock started for a play holds its first block until the stream runs:
    // that block is the play's first heard one, the song's audio at the start position.
    // The hold ends at the resume, or after kAsioHoldFirstBlockMs should none come.
    mutable std::atomic<bool> holding_first_block{false};
    std::atomic<uint64_t> holding_since_ms{0};
    int64_t start_wait = 0;                  // frames from the resume until the play's first block is heard
    std::atomic<int64_t> running_counter{0}; // when the driver gives no position
    int64_t play_start_position = 0;
    std::atomic<int64_t> sample_debt{0};
    // The start_wait a song clock took: the play's position counts from when its first block is
    // heard, not from the resume, or the position would run that far ahead of the song.
    std::atomic<int64_t> start_lag{0};
    std::atomic<bool> position_valid{false};
    int64_t expected_position = 0;
    int64_t output_counter = 0, input_counter = 0;
    std::atomic<int64_t> last_sample_position{0};
    std::atomic<int64_t> last_time_stamp{0}; // nanoseconds

    AsioMonitorRecord monitors[kAsioMaxChannels] = {};
    bool monitor_available[kAsioMaxChannels] = {};
    platform::asio::AsioClockSource clock_sources[kAsioMaxClockSources] = {};
    int32_t clock_count = 0;
    bool time_code_capable = false;
    // The host's time code routine as the callback reads it (the native host word is the GUI's).
    std::atomic<TimeCodeRoutine> time_code_routine{nullptr};
    // Time code smoothing (callback thread).
    int32_t tc_last = 0, tc_last_sample = 0, tc_lock = 0;

    // The driver's callbacks, on its own thread. One block per half; a call that arrives while
    // the previous one still runs is dropped with -10012.
    static void BufferSwitch(void* self, int32_t half, int32_t direct);
    static platform::asio::AsioTime* BufferSwitchTimeInfo(void* self, platform::asio::AsioTime* time,
                                                          int32_t half, int32_t direct);
    static void SampleRateDidChange(void* self, double rate);
    static int32_t AsioMessage(void* self, int32_t selector, int32_t value, void* message, double* opt);
    platform::asio::AsioDriverObject* host() { return host_.get(); }
    // A play that was prepared but not started yet: marks the stream as preparing again.
    bool EnginePlayPrepare();

private:
    void AsioBufferSwitch(const platform::asio::AsioTime& time, int32_t half) noexcept;
    // `heard` false: a catch-up block, whose output the device never plays.
    void AsioRunBlock(int half, bool heard = true) noexcept;
    void ResetPlayCounters();
    void ClearOutputs(bool active_only);
    // Clears the output halves now when the driver is stopped, else asks the next callback to:
    // a block still running, or the device copying a half out, would meet a clear from here.
    void RequestClearOutputs(bool active_only);
    void EngineLocate();
    void BuildBufferSets();
    std::unique_ptr<platform::asio::AsioDriverObject> host_;
    std::vector<platform::asio::AsioBufferInfo> infos_;
    std::vector<void*> half_outputs_[2], half_inputs_[2], no_outputs_;
    // Sets 0 and 1 name both halves' inputs and outputs, 2 and 3 only the outputs (while the
    // input counter is negative), 4 outputs without buffers (blocks whose output is dropped).
    EngineBufferSet sets_[5];
    platform::asio::AsioTime blank_time_{};
    // Streams of deleted tracks: a lane may still reach them until the graph drops their
    // channels, so they go only when the device closes.
    std::vector<std::unique_ptr<TrackStream>> retired_streams_;
    void DropStreams();
};

// The current ASIO driver (at most one is open), or null.
AsioDriver* AsioCurrentDriver();

// The settings a new driver object of the family starts with (the audio preferences fill them).
AsioSettings& AsioFamilySettings();
// The family's factory: a driver with the family's settings; without a chosen driver it takes
// the first one listed (a card, else "Null"), so the program plays on a machine without sound.
AudioDriver* AsioDriverMake();
// Installs that factory for family 9 (program start).
void AsioFamilyInstall();

// The stereo pairs the open driver offers (its channels / 2), which the preferences' popups list.
struct AsioPairCounts {
    int32_t inputs = 0, outputs = 0;
};
AsioPairCounts& AsioStereoPairs();
// The "Driver" popup's value setter: a listed driver's index chooses it (unless the popups are
// only redrawn) and presets the numbers of channels to use; a negative index clears the choice.
// Answers the stereo-pair count the popups then offer (48).
int32_t AsioChooseDriver(int32_t index, bool redraw_only);
// The choice by name (what the index names in the list).
int32_t AsioChooseDriverName(const std::string& name);
// The popups' texts: the driver of an index ("No Driver" without one), and clock source n of
// the open driver ("-----" when none is open).
std::string AsioDriverPopupText(int32_t index);
std::string AsioClockSourcePopupText(int16_t n);

} // namespace mizar::audio
