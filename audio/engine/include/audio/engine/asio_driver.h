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

constexpr int kAsioFamily = 9;
constexpr int kAsioMaxDrivers = 100;
constexpr int kAsioMaxChannels = 96;
constexpr int kAsioNameCompare = 31;
constexpr int32_t kErrAsioNoDriverChosen = -10201;
constexpr int32_t kErrAsioDriverMissing = -10202;
constexpr int32_t kErrAsioCardFamilyActive = -10204;
constexpr int32_t kErrCallbackReentered = -10012;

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
    uint8_t flags = 0; // bit 3 "20/24 Bit Recording"
    int32_t clock_source = 0;
    int32_t inputs_to_use = 0;  // 0: all
    int32_t outputs_to_use = 0; // 0: all
    int32_t output_delay = 0;   // blocks
};

class AsioDriver : public NativeAudioDriver {
public:
    AsioDriver();
    ~AsioDriver() override;
    int32_t OpenDevice() override;
    int32_t CloseDevice() override;
    int32_t Start() override;
    int32_t Stop() override;
    int32_t ChannelName(int16_t kind, int16_t index, int16_t max_length, char* text) override;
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
    // A channel's record or bounce target (asio_record_ops.cpp).
    int32_t ChannelInfo(int16_t kind, int16_t index, void* target) override;
    TrackChannel* CreateTrackChannel(int16_t track) override;
    int32_t DeleteTrackChannel(TrackChannel* channel) override;
    MixChannel* FindChannel(int16_t kind, int16_t index);

    bool AsioDriverStart();
    bool AsioDriverStop();

    AsioSettings asio;
    // The block's graph: tracks, buses and outputs of this driver.
    MixGraph mix;
    int32_t driver_state = 0; // 0 none, 1 initialised, 2 buffers created
    bool started = false;
    bool wide_samples = false;
    int32_t input_latency = 0, output_latency = 0;
    std::atomic<int64_t> blocks_run{0};
    std::atomic<int32_t> nesting{0};

    // The driver's callback, on its own thread: one block per half; a call that arrives while
    // the previous one still runs is dropped with -10012.
    static void BufferSwitch(void* self, int32_t half, int32_t direct);

private:
    void RunBlock(int half) noexcept;
    std::unique_ptr<platform::asio::AsioDriverObject> host_;
    std::vector<platform::asio::AsioBufferInfo> infos_;
    std::vector<void*> half_outputs_[2], half_inputs_[2];
    int64_t output_counter_ = 0;
};

// The current ASIO driver (at most one is open), or null.
AsioDriver* AsioCurrentDriver();

} // namespace mizar::audio
