#include "platform/vendor/asio/asio_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/core/clock.h"

namespace mizar::platform::asio {

std::vector<AsioDriverRecord> AsioInstalledDrivers() {
    std::vector<AsioDriverRecord> list;
    uint8_t n = 0;
    for (const std::string& name : AudioDeviceNames()) {
        AsioDriverRecord r;
        r.class_id[0] = 0x4d; // a stable identifier per listed device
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

AsioError AsioDriverObject::canSampleRate(double rate) {
    return initialised_ && device_->CanRate(int32_t(rate)) ? kAseOk : kAseNoClock;
}

AsioError AsioDriverObject::getSampleRate(double* rate) {
    *rate = rate_;
    return initialised_ ? kAseOk : kAseNotPresent;
}

AsioError AsioDriverObject::setSampleRate(double rate) {
    if (canSampleRate(rate) != kAseOk) return kAseNoClock;
    if (buffers_) return kAseInvalidMode;
    rate_ = rate;
    return kAseOk;
}

AsioError AsioDriverObject::getClockSources(AsioClockSource* sources, int32_t* count) {
    if (*count < 1) return kAseInvalidParameter;
    sources[0] = AsioClockSource{};
    sources[0].is_current = 1;
    std::snprintf(sources[0].name, sizeof sources[0].name, "Internal");
    *count = 1;
    return kAseOk;
}

AsioError AsioDriverObject::setClockSource(int32_t index) {
    return index == 0 ? kAseOk : kAseInvalidParameter;
}

AsioError AsioDriverObject::getSamplePosition(int64_t* position, int64_t* time_ns) {
    if (!buffers_) return kAseNotPresent;
    *position = device_->SamplePosition();
    *time_ns = int64_t(MicrosecondsNow()) * 1000;
    return kAseOk;
}

AsioError AsioDriverObject::getChannelInfo(AsioChannelInfo* info) {
    if (!initialised_) return kAseNotPresent;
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
        int32_t& highest = infos[i].is_input ? inputs : outputs;
        if (infos[i].channel < 0) return kAseInvalidParameter;
        highest = std::max(highest, infos[i].channel + 1);
    }
    if (!device_->Open(int32_t(rate_), inputs, outputs, block, &OnBlock, this)) return kAseNoMemory;
    for (int32_t i = 0; i < count; ++i)
        for (int h = 0; h < 2; ++h)
            infos[i].buffers[h] = device_->Buffer(infos[i].is_input != 0, infos[i].channel, h);
    callbacks_ = *callbacks;
    buffers_ = true;
    return kAseOk;
}

AsioError AsioDriverObject::disposeBuffers() {
    if (!buffers_) return kAseInvalidMode;
    stop();
    device_->Close();
    buffers_ = false;
    return kAseOk;
}

AsioError AsioDriverObject::start() {
    if (!buffers_) return kAseInvalidMode;
    if (!started_ && !device_->Start()) return kAseHwMalfunction;
    started_ = true;
    return kAseOk;
}

AsioError AsioDriverObject::stop() {
    if (started_) device_->Stop();
    started_ = false;
    return kAseOk;
}

void AsioDriverObject::OnBlock(void* self, int half) {
    auto* d = static_cast<AsioDriverObject*>(self);
    d->callbacks_.buffer_switch(d->callbacks_.context, half, 1);
}

} // namespace mizar::platform::asio
