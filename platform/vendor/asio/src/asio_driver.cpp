/*
 * Adapts a platform audio device to an ASIO-shaped driver object. A host creates the object by
 * name, calls init, picks a rate, then createBuffers opens the device and stores the callbacks,
 * and start sets it running. From then on the device calls OnBlock for each half buffer, which
 * passes it on to the host, with time information if the host accepted that. The flags
 * initialised_, buffers_ and started_ gate the calls, and disposeBuffers undoes createBuffers. One
 * process-wide settings object steers clock sources, time code and the control panel.
 */
#include "platform/vendor/asio/asio_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/core/clock.h"

namespace mizar::platform::asio {

// Built on first use and shared by all driver objects; the fields are atomic because OnBlock reads
// some of them on the device's thread.
AsioStandInSettings& AsioStandIn() {
    static AsioStandInSettings settings;
    return settings;
}

std::vector<AsioDriverRecord> AsioInstalledDrivers() {
    std::vector<AsioDriverRecord> list;
    uint8_t n = 0;
    for (const std::string& name : AudioDeviceNames()) {
        AsioDriverRecord r;
        r.class_id[0] = 0x4d; // a stable identifier per listed device
        // Counts from 1 in listing order, so the second device gets 2.
        r.class_id[15] = ++n;
        r.name = name;
        list.push_back(r);
    }
    return list;
}

std::unique_ptr<AsioDriverObject> AsioCreateDriver(const std::string& name) {
    auto device = AudioDeviceCreate(name);
    if (!device) return nullptr;
    return std::make_unique<AsioDriverObject>(std::move(device));
}

AsioDriverObject::AsioDriverObject(std::unique_ptr<AudioDevice> device) : device_(std::move(device)) {}

// Without buffers disposeBuffers returns before it touches device_, so an object holding a null
// device can still be destroyed.
AsioDriverObject::~AsioDriverObject() {
    disposeBuffers();
}

bool AsioDriverObject::init() {
    initialised_ = device_ != nullptr;
    return initialised_;
}

AsioError AsioDriverObject::getChannels(int32_t* inputs, int32_t* outputs) {
    if (!initialised_) return kAseNotPresent;
    *inputs = device_->MaxInputs();
    *outputs = device_->MaxOutputs();
    return kAseOk;
}

AsioError AsioDriverObject::getLatencies(int32_t* input, int32_t* output) {
    if (!initialised_) return kAseNotPresent;
    // Before createBuffers there is no opened block size, so the preferred one is the estimate; a
    // host should ask again afterwards.
    const int32_t block = buffers_ ? device_->block() : device_->PreferredBlock();
    *input = block;
    *output = block;
    return kAseOk;
}

AsioError AsioDriverObject::getBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred,
                                          int32_t* granularity) {
    if (!initialised_) return kAseNotPresent;
    *minimum = 64;
    *maximum = 8192;
    *preferred = device_->PreferredBlock();
    *granularity = -1; // powers of two
    return kAseOk;
}

// An uninitialised driver also answers kAseNoClock here, and so does setSampleRate, which relies
// on this check.
AsioError AsioDriverObject::canSampleRate(double rate) {
    return initialised_ && device_->CanRate(int32_t(rate)) ? kAseOk : kAseNoClock;
}

AsioError AsioDriverObject::getSampleRate(double* rate) {
    *rate = rate_;
    return initialised_ ? kAseOk : kAseNotPresent;
}

AsioError AsioDriverObject::setSampleRate(double rate) {
    if (canSampleRate(rate) != kAseOk) return kAseNoClock;
    // With buffers the device changes its rate only while stopped.
    if (buffers_ && !device_->SetRate(int32_t(rate))) return kAseInvalidMode;
    // Without buffers the rate is only remembered; createBuffers passes it to Open.
    rate_ = rate;
    return kAseOk;
}

AsioError AsioDriverObject::getClockSources(AsioClockSource* sources, int32_t* count) {
    if (*count < 1) return kAseInvalidParameter;
    // `count` carries the array's capacity in and the number filled out: room for 2 with 3 sources
    // set gives 2. At least one source is listed even if the setting is 0.
    const int32_t n = std::min(*count, std::max(1, AsioStandIn().clock_sources.load()));
    for (int32_t i = 0; i < n; ++i) {
        sources[i] = AsioClockSource{};
        sources[i].index = i;
        sources[i].is_current = i == clock_;
        if (i == 0)
            std::snprintf(sources[i].name, sizeof sources[i].name, "Internal");
        else
            std::snprintf(sources[i].name, sizeof sources[i].name, "External %d", int(i));
    }
    *count = n;
    return kAseOk;
}

AsioError AsioDriverObject::setClockSource(int32_t index) {
    if (index < 0 || index >= std::max(1, AsioStandIn().clock_sources.load())) return kAseInvalidParameter;
    clock_ = index;
    const int32_t external = AsioStandIn().external_rate.load();
    // callbacks_ keeps its old contents after disposeBuffers, so buffers_ must be checked as well
    // as the pointer. The host is called on the caller's thread, before this method returns.
    if (index > 0 && external > 0 && buffers_ && callbacks_.sample_rate_changed != nullptr)
        callbacks_.sample_rate_changed(callbacks_.context, double(external));
    return kAseOk;
}

AsioError AsioDriverObject::controlPanel() {
    if (!initialised_) return kAseNotPresent;
    // Loading the pointer once keeps the tested and the called hook the same. The answer is read
    // afterwards, so a hook may set it.
    if (void (*hook)() = AsioStandIn().control_panel_hook.load()) hook();
    return AsioStandIn().control_panel_answer.load();
}

AsioError AsioDriverObject::future(int32_t selector, void* argument) {
    if (!initialised_) return kAseNotPresent;
    const bool time_code = AsioStandIn().time_code.load();
    switch (selector) {
    case kAsioEnableTimeCodeRead:
    case kAsioDisableTimeCodeRead:
        if (!time_code) return kAseNotPresent;
        reading_time_code_.store(selector == kAsioEnableTimeCodeRead);
        // Success in this method is kAseSuccess, not the kAseOk (0) that the other methods give.
        return kAseSuccess;
    case kAsioCanTimeCode:
        return time_code ? kAseSuccess : kAseNotPresent;
    case kAsioCanTimeInfo:
    case kAsioCanInputMonitor:
        return kAseSuccess;
    case kAsioSetInputMonitor: {
        const auto* m = static_cast<const AsioInputMonitor*>(argument);
        if (m == nullptr || !buffers_ || m->input < 0 || m->input >= device_->inputs() || m->output < 0 ||
            m->output >= device_->outputs())
            return kAseInvalidParameter;
        // Gain 0x20000000 is unity; the pan shares it between the output and the next one.
        const double gain = m->state != 0 ? double(m->gain) / kAsioMonitorUnity : 0.0;
        // A gain of 0x10000000 is 0.5; with the pan halfway, each of the two outputs gets about
        // 0.25.
        const double pan = std::clamp(double(m->pan) / 2147483647.0, 0.0, 1.0);
        device_->SetMonitor(m->input, m->output, float(gain * (1.0 - pan)), float(gain * pan));
        return kAseSuccess;
    }
    default:
        return kAseInvalidParameter;
    }
}

AsioError AsioDriverObject::getSamplePosition(int64_t* position, int64_t* time_ns) {
    if (!buffers_) return kAseNotPresent;
    *position = device_->SamplePosition();
    *time_ns = int64_t(MicrosecondsNow()) * 1000;
    return kAseOk;
}

AsioError AsioDriverObject::getChannelInfo(AsioChannelInfo* info) {
    if (!initialised_) return kAseNotPresent;
    // The caller fills in `channel` and `is_input` first. The limit is what the device offers, not
    // what was opened, so channels can be queried before createBuffers.
    const int32_t count = info->is_input ? device_->MaxInputs() : device_->MaxOutputs();
    if (info->channel < 0 || info->channel >= count) return kAseInvalidParameter;
    info->type = kAsioSampleFloat32LSB;
    info->is_active = buffers_;
    std::snprintf(info->name, sizeof info->name, "%s %d", info->is_input ? "In" : "Out", info->channel + 1);
    return kAseOk;
}

AsioError AsioDriverObject::createBuffers(AsioBufferInfo* infos, int32_t count, int32_t block,
                                          const AsioCallbacks* callbacks) {
    if (!initialised_) return kAseNotPresent;
    if (buffers_ || callbacks == nullptr || callbacks->buffer_switch == nullptr || count <= 0)
        return kAseInvalidMode;
    int32_t inputs = 0, outputs = 0;
    for (int32_t i = 0; i < count; ++i) {
        // The device opens channels as a range from 0, so the highest index decides the count:
        // inputs 0 and 3 open 4 inputs.
        int32_t& highest = infos[i].is_input ? inputs : outputs;
        if (infos[i].channel < 0) return kAseInvalidParameter;
        highest = std::max(highest, infos[i].channel + 1);
    }
    if (!device_->Open(int32_t(rate_), inputs, outputs, block, &OnBlock, this)) return kAseNoMemory;
    for (int32_t i = 0; i < count; ++i)
        for (int h = 0; h < 2; ++h)
            infos[i].buffers[h] = device_->Buffer(infos[i].is_input != 0, infos[i].channel, h);
    // The table is copied, so the host's struct may go away after this call, but what `context`
    // points to must outlive the buffers.
    callbacks_ = *callbacks;
    // OnReady calls block_ready without a null check, so it is registered only when the host
    // supplied one.
    device_->SetReadyRoutine(callbacks_.block_ready != nullptr ? &OnReady : nullptr, this);
    // Asked once per createBuffers; OnBlock then uses the stored answer for every block. Anything
    // but 1 selects plain buffer_switch.
    time_info_ = callbacks_.buffer_switch_time_info != nullptr && callbacks_.message != nullptr &&
                 callbacks_.message(callbacks_.context, kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1;
    buffers_ = true;
    return kAseOk;
}

AsioError AsioDriverObject::disposeBuffers() {
    if (!buffers_) return kAseInvalidMode;
    // The device must stop calling OnBlock before its buffers are closed.
    stop();
    for (int32_t i = 0; i < device_->inputs(); ++i)
        device_->SetMonitor(i, 0, 0.0f, 0.0f);
    device_->Close();
    buffers_ = false;
    return kAseOk;
}

AsioError AsioDriverObject::start() {
    if (!buffers_) return kAseInvalidMode;
    // Starting twice is harmless, and a failed start leaves started_ false so it can be tried
    // again.
    if (!started_ && !device_->Start()) return kAseHwMalfunction;
    started_ = true;
    return kAseOk;
}

AsioError AsioDriverObject::stop() {
    if (started_) device_->Stop();
    started_ = false;
    return kAseOk;
}

bool AsioDriverObject::OnReady(void* self) {
    auto* d = static_cast<AsioDriverObject*>(self);
    return d->callbacks_.block_ready(d->callbacks_.context);
}

// Runs on the device's thread, so host callbacks do too.
void AsioDriverObject::OnBlock(void* self, int half) {
    auto* d = static_cast<AsioDriverObject*>(self);
    if (!d->time_info_) {
        d->callbacks_.buffer_switch(d->callbacks_.context, half, 1);
        return;
    }
    // The same record is reused for each block, so the host must copy whatever it wants to keep.
    AsioTime& t = d->time_;
    t.time_info.sample_position = d->device_->SamplePosition();
    t.time_info.system_time = int64_t(MicrosecondsNow()) * 1000;
    t.time_info.sample_rate = d->rate_;
    t.time_info.speed = 1.0;
    t.time_info.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
    const AsioStandInSettings& s = AsioStandIn();
    // future() flips reading_time_code_ from the host's side; relaxed loads suffice because no
    // other data is published through these flags.
    if (d->reading_time_code_.load(std::memory_order_relaxed) &&
        s.time_code.load(std::memory_order_relaxed)) {
        // Position 1024 with an offset of 480 reads as time code 1504.
        t.time_code.time_code_samples =
            t.time_info.sample_position + s.time_code_offset.load(std::memory_order_relaxed);
        t.time_code.speed = 1.0;
        t.time_code.flags = kTcValid | kTcRunning;
    } else {
        // Clearing the record drops the valid and running flags left from earlier blocks once
        // reading is switched off.
        t.time_code = AsioTimeCode{};
    }
    d->callbacks_.buffer_switch_time_info(d->callbacks_.context, &t, half, 1);
}

} // namespace mizar::platform::asio
