#include "audio/engine/asio_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/engine/driver_slots.h"
#include "audio/engine/engine_errors.h"
#include "audio/engine/mix_track_channel.h"
#include "platform/core/clock.h"

namespace mizar::audio {
namespace {

namespace pa = platform::asio;

struct AsioState {
    std::vector<AsioDriverRecord> drivers;
    AsioDriver* current = nullptr;
};
AsioState& State() {
    static AsioState s;
    return s;
}

bool SameName(const std::string& a, const std::string& b) {
    return a.compare(0, kAsioNameCompare, b, 0, kAsioNameCompare) == 0 &&
           std::min<size_t>(a.size(), kAsioNameCompare) == std::min<size_t>(b.size(), kAsioNameCompare);
}

} // namespace

const std::vector<AsioDriverRecord>& AsioDriversRefresh() {
    auto& list = State().drivers;
    list.clear();
    for (const pa::AsioDriverRecord& r : pa::AsioInstalledDrivers()) {
        if (r.name == "ASIO DirectX" || r.name == "ASIO Multimedia") continue;
        if (int(list.size()) >= kAsioMaxDrivers) break;
        AsioDriverRecord d;
        std::memcpy(d.class_id, r.class_id, sizeof d.class_id);
        d.name = r.name.substr(0, 79);
        list.push_back(d);
    }
    return list;
}

const std::vector<AsioDriverRecord>& AsioDrivers() {
    return State().drivers;
}

int AsioDriverIndexByName(const std::string& name) {
    const auto& list = State().drivers;
    for (size_t i = 0; i < list.size(); ++i)
        if (SameName(list[i].name, name)) return int(i);
    return -1;
}

AsioDriver* AsioCurrentDriver() {
    return State().current;
}

AsioDriver::AsioDriver() {
    family = kAsioFamily;
    family_name = "ASIO";
}

AsioDriver::~AsioDriver() {
    if (driver_state != 0) CloseDevice();
}

int32_t AsioDriver::OpenDevice() {
    family = kAsioFamily;
    if (asio.driver_name.empty()) return kErrAsioNoDriverChosen;
    if (AsioDrivers().empty()) AsioDriversRefresh();
    const int index = AsioDriverIndexByName(asio.driver_name);
    if (index < 0) return kErrAsioDriverMissing;
    auto fail = [this](int32_t code) {
        CloseDevice();
        return code;
    };
    State().current = this;
    host_ = pa::AsioCreateDriver(AsioDrivers()[size_t(index)].name);
    if (!host_) return fail(pa::kAseNotPresent);
    if (!host_->init()) return fail(pa::kAseHwMalfunction);
    driver_state = 1;

    rate_count = 0;
    for (int16_t i = 0;; ++i) {
        const int32_t rate = SampleRateAt(i);
        if (rate == 0 || i >= kMaxSupportedRates) break;
        if (host_->canSampleRate(rate) == pa::kAseOk) DriverAddSampleRate(rate);
    }
    pa::AsioClockSource clocks[32];
    int32_t clock_count = 32;
    if (host_->getClockSources(clocks, &clock_count) == pa::kAseOk && clock_count >= 1) {
        if (asio.clock_source >= clock_count) asio.clock_source = 0;
        if (!clocks[asio.clock_source].is_current) DriverPostError(host_->setClockSource(asio.clock_source));
    }

    int32_t in = 0, out = 0;
    if (int32_t e = host_->getChannels(&in, &out); e != pa::kAseOk) return fail(e);
    in = std::min(in, kAsioMaxChannels);
    out = std::min(out, kAsioMaxChannels);
    if (asio.inputs_to_use > in) asio.inputs_to_use = 0;
    if (asio.outputs_to_use > out) asio.outputs_to_use = 0;
    inputs = asio.inputs_to_use > 0 ? asio.inputs_to_use : in;
    outputs = asio.outputs_to_use > 0 ? asio.outputs_to_use : out;

    int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    if (int32_t e = host_->getBufferSize(&minimum, &maximum, &preferred, &granularity); e != pa::kAseOk)
        return fail(e);
    block_size = preferred;
    if (host_->setSampleRate(sample_rate) != pa::kAseOk) sample_rate = hardware_rate = kDefaultSampleRate;
    hardware_rate = sample_rate;

    infos_.assign(size_t(inputs + outputs), {});
    for (int32_t i = 0; i < inputs + outputs; ++i) {
        infos_[size_t(i)].is_input = i < inputs;
        infos_[size_t(i)].channel = i < inputs ? i : i - inputs;
    }
    pa::AsioCallbacks callbacks;
    callbacks.buffer_switch = &AsioDriver::BufferSwitch;
    callbacks.context = this;
    // Unlike the drivers' own hosts we test the answer: without buffers the block has nowhere to
    // read or write.
    if (int32_t e = host_->createBuffers(infos_.data(), int32_t(infos_.size()), block_size, &callbacks);
        e != pa::kAseOk)
        return fail(e);
    for (const auto& info : infos_)
        if (info.buffers[0] == nullptr || info.buffers[1] == nullptr) return fail(pa::kAseNoMemory);
    if (int32_t e = host_->getLatencies(&input_latency, &output_latency); e != pa::kAseOk) return fail(e);
    for (int h = 0; h < 2; ++h) {
        half_inputs_[h].clear();
        half_outputs_[h].clear();
        for (const auto& info : infos_)
            (info.is_input ? half_inputs_[h] : half_outputs_[h]).push_back(info.buffers[h]);
    }

    const int32_t chosen_rate = sample_rate;
    if (int32_t e = NativeEngineStart(); e != 0) return fail(e);
    SetSampleRate(chosen_rate); // the engine start resets the rate to the first candidate
    if (!mix.Prepare(block_size, sample_rate, settings[2], outputs, buses)) return fail(kErrMemory);
    if (!mix.PrepareInputs(inputs, kFormatFloat, 0)) return fail(kErrMemory);
    mix.driver = this;
    driver_state = 2;

    wide_samples = false;
    for (int32_t i = 0; i < inputs + outputs; ++i) {
        pa::AsioChannelInfo info;
        info.channel = infos_[size_t(i)].channel;
        info.is_input = infos_[size_t(i)].is_input;
        if (int32_t e = host_->getChannelInfo(&info); e != pa::kAseOk) return fail(e);
        int32_t width = 0;
        const SampleConverterPair pair = AsioSampleConverter(info.type, info.is_input, &width);
        width = std::abs(width);
        if (width > 2 && info.type != 8 && info.type != 24) wide_samples = true;
        if (!info.is_input && pair.writer != nullptr)
            mix.SetOutputFormat(kFormatFloat, 0); // the devices' channels are 32-bit floats
    }
    if (!wide_samples) asio.flags &= uint8_t(~0x08);
    input_latency = std::max(input_latency, block_size);
    output_latency = std::max(output_latency, block_size);
    return 0;
}

int32_t AsioDriver::CloseDevice() {
    AsioDriverStop();
    if (host_) host_->disposeBuffers();
    host_.reset();
    if (State().current == this) State().current = nullptr;
    const bool engine = driver_state == 2;
    driver_state = 0;
    return engine ? NativeEngineStop() : 0;
}

bool AsioDriver::AsioDriverStart() {
    if (started || !host_ || driver_state != 2) return started;
    output_counter_ = 0;
    mix.ResetPlay();
    for (int h = 0; h < 2; ++h)
        for (void* b : half_outputs_[h])
            ClearBuffer(b, block_size * 4);
    const int32_t e = host_->start();
    DriverPostError(e);
    started = e == platform::asio::kAseOk;
    return started;
}

bool AsioDriver::AsioDriverStop() {
    if (!started) return false;
    started = false;
    DriverPostError(host_->stop());
    return true;
}

int32_t AsioDriver::Start() {
    NativeAudioDriver::Start();
    return AsioDriverStart() ? 0 : -1;
}

int32_t AsioDriver::Stop() {
    AsioDriverStop();
    return NativeAudioDriver::Stop();
}

int32_t AsioDriver::ChannelName(int16_t kind, int16_t index, int16_t max_length, char* text) {
    if ((kind != kKindInput && kind != kKindOutput) || !host_)
        return NativeAudioDriver::ChannelName(kind, index, max_length, text);
    pa::AsioChannelInfo info;
    info.channel = index;
    info.is_input = kind == kKindInput;
    if (host_->getChannelInfo(&info) != pa::kAseOk) return 0;
    const size_t length = std::strlen(info.name);
    if (max_length > 0) {
        const size_t n = std::min(length, size_t(max_length - 1));
        std::memcpy(text, info.name, n);
        text[n] = 0;
    }
    return int32_t(length);
}

void AsioDriver::BufferSwitch(void* self, int32_t half, int32_t) {
    auto* d = static_cast<AsioDriver*>(self);
    if (d->nesting.fetch_add(1, std::memory_order_acq_rel) != 0) {
        d->DriverPostError(kErrCallbackReentered);
    } else {
        d->RunBlock(half);
        if (d->host_) d->host_->outputReady();
    }
    d->nesting.fetch_sub(1, std::memory_order_acq_rel);
}

MixChannel* AsioDriver::FindChannel(int16_t kind, int16_t index) {
    switch (kind) {
    case kKindTrack: return mix.Track(index);
    case kKindInput: return mix.Input(index);
    case kKindOutput: return mix.Output(index);
    case kKindBus: return mix.Bus(index);
    default: return nullptr;
    }
}

int32_t AsioDriver::SetOutputLevel(int16_t index, int32_t level) {
    return SetChannelLevel(kKindOutput, index, level, level);
}
int32_t AsioDriver::SetInputLevel(int16_t index, int32_t left, int32_t right) {
    return SetChannelLevel(kKindInput, index, left, right);
}
int32_t AsioDriver::SetInputRoute(int16_t index, int16_t first, int16_t second) {
    return SetChannelRoute(kKindInput, index, first, second);
}
int32_t AsioDriver::SetBusRoute(int16_t index, int16_t first, int16_t second) {
    return SetChannelRoute(kKindBus, index, first, second);
}
int32_t AsioDriver::SetBusLevel(int16_t index, int32_t left, int32_t right) {
    return SetChannelLevel(kKindBus, index, left, right);
}
int32_t AsioDriver::AttachToBus(PluginInterface* plugin, int16_t index, int16_t position) {
    return AttachToChannel(plugin, kKindBus, index, position);
}
int32_t AsioDriver::DetachFromBus(PluginInterface* plugin, int16_t index) {
    return DetachFromChannel(plugin, kKindBus, index);
}

int32_t AsioDriver::AttachToChannel(PluginInterface* plugin, int16_t kind, int16_t index, int16_t position) {
    MixChannel* c = FindChannel(kind, index);
    if (c == nullptr || plugin == nullptr) return -1;
    if ((kind == kKindInput || kind == kKindOutput) && plugin->input_count != plugin->output_count) return -1;
    if (!mix.ChainInsert(c, plugin, position)) return -1;
    mix.RoutingRebuild();
    return 0;
}

int32_t AsioDriver::DetachFromChannel(PluginInterface* plugin, int16_t kind, int16_t index) {
    MixChannel* c = FindChannel(kind, index);
    if (c == nullptr || !mix.ChainRemove(c, plugin)) return -1;
    return 0;
}

int32_t AsioDriver::SetChannelRoute(int16_t kind, int16_t index, int16_t first, int16_t second) {
    MixChannel* c = FindChannel(kind, index);
    if (c == nullptr || kind == kKindOutput) return 0;
    mix.SetRoute(c, first, second);
    mix.RoutingRebuild();
    return 0;
}

int32_t AsioDriver::SetChannelLevel(int16_t kind, int16_t index, int32_t left, int32_t right) {
    MixChannel* c = FindChannel(kind, index);
    if (c != nullptr) mix.RequestLevel(c, -1, left, right);
    return 0;
}

int32_t AsioDriver::SetSendRoute(int16_t kind, int16_t index, int16_t slot, int16_t first, int16_t) {
    MixChannel* c = FindChannel(kind, index);
    if (c == nullptr || slot < 0 || slot >= kSendSlots) return 0;
    mix.SetSendRoute(c, slot, first, Query(12) != 0);
    mix.RoutingRebuild();
    return 0;
}

int32_t AsioDriver::SetSendLevel(int16_t kind, int16_t index, int16_t slot, int32_t level) {
    MixChannel* c = FindChannel(kind, index);
    if (c != nullptr) mix.RequestLevel(c, slot, level, level);
    return 0;
}

int32_t AsioDriver::SetChannelActive(int16_t kind, int16_t index, int16_t on) {
    MixChannel* c = FindChannel(kind, index);
    if (c == nullptr) return 0;
    c->active = on != 0;
    mix.RoutingRebuild();
    return 0;
}

int32_t AsioDriver::SetChannelWord(int16_t kind, int16_t index, intptr_t value) {
    if (MixChannel* c = FindChannel(kind, index)) c->playlist_track = int32_t(value);
    return 0;
}

TrackChannel* AsioDriver::CreateTrackChannel(int16_t track) {
    if (track < 0 || track >= tracks || mix.Track(track) != nullptr) return nullptr;
    MixChannel* c = mix.AddTrack(track, nullptr, nullptr, 0, mix.rate());
    if (c == nullptr) return nullptr;
    auto* channel = new (std::nothrow) MixTrackChannel(mix, c, this);
    if (channel == nullptr) {
        mix.RemoveTrack(c);
        return nullptr;
    }
    if (inputs > 0) channel->LinkInput(track % inputs);
    channel->SetOutputRoute(0, 1);
    return channel;
}

int32_t AsioDriver::DeleteTrackChannel(TrackChannel* channel) {
    auto* own = dynamic_cast<MixTrackChannel*>(channel);
    if (own == nullptr || mix.Track(own->channel()->number) != own->channel()) return -1;
    delete own; // takes the track out of the graph
    return 0;
}

int32_t AsioDriver::UpdateMeters(int32_t) {
    const int64_t played = blocks_run.load(std::memory_order_acquire) * int64_t(block_size);
    return mix.UpdateMeters(played);
}

int32_t AsioDriver::MeterLevel(int16_t kind, int16_t index, int16_t side) {
    if (!IsStreaming()) return 0;
    MixChannel* c = kind == kKindOutput ? mix.Output(index)
                    : kind == kKindBus  ? mix.Bus(index)
                    : kind == kKindInput ? mix.Input(index)
                    : kind == kKindTrack ? mix.Track(index)
                                         : nullptr;
    if (c == nullptr) return 0;
    const double v = std::nearbyint(double(c->meter[side & 1].load(std::memory_order_relaxed)) * 2147483648.0);
    if (v >= 2147483647.0 || v <= -2147483648.0) return 0x7fffffff;
    return int32_t(v);
}

void AsioDriver::RunBlock(int half) noexcept {
    EngineBufferSet set;
    set.frames = block_size;
    set.position = output_counter_;
    set.input_count = inputs;
    set.output_count = outputs;
    set.inputs = half_inputs_[half].data();
    set.outputs = half_outputs_[half].data();
    mix.Process(set);
    output_counter_ += block_size;
    blocks_run.fetch_add(1, std::memory_order_release);
}

} // namespace mizar::audio
