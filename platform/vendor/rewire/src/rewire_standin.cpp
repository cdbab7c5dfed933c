// A stand-in for the ReWire library: its devices are simulated as the host's tests set them
// (names, channel counts, close answers, transport requests) and render a known signal: channel
// c of a device holds level x (c + 1) / 16 x ((frame mod 64) / 64), counted over the frames it
// rendered. Without a set-up it has no devices.
#include <cstring>
#include <vector>

#include "platform/vendor/rewire/rewire.h"

using namespace mizar::rewire;

namespace {

// What a test sets for one device.
struct StandInDevice {
    char name[kNameBytes];
    int32_t channels;
    int32_t open_result; // 1 opens
    int32_t close_ok;
    float level;
    // Requests answered to every drive: kNoRequest for none.
    int32_t reposition, tempo, loop_start, loop_end, play_request;
};

struct Device {
    StandInDevice set{};
    int64_t frame = 0;
    bool open = false;
};

std::vector<Device> g_devices;
int32_t g_open_result = 1;
int32_t g_idles = 0, g_drives = 0;

Device* Of(void* handle) {
    for (Device& d : g_devices)
        if (&d == handle) return &d;
    return nullptr;
}

} // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

// ---- The test's side ----
EXPORT void ReWireStandInSetup(const StandInDevice* devices, int32_t count, int32_t open_result) {
    g_devices.clear();
    for (int32_t i = 0; devices != nullptr && i < count; ++i)
        g_devices.push_back(Device{devices[i]});
    g_open_result = open_result;
    g_idles = g_drives = 0;
}
EXPORT void ReWireStandInSetDevice(int32_t index, const StandInDevice* device) {
    if (index >= 0 && index < int32_t(g_devices.size()) && device != nullptr)
        g_devices[size_t(index)].set = *device;
}
EXPORT int32_t ReWireStandInCounter(int32_t which) {
    if (which == 0) return g_idles;
    if (which == 1) return g_drives;
    int32_t open = 0;
    for (const Device& d : g_devices)
        open += d.open ? 1 : 0;
    return open;
}

// ---- The device interface ----
EXPORT int32_t ReWireLibraryVersion() {
    return STANDIN_MAJOR << 16 | 3;
}
EXPORT int32_t TopHatOpenImp(int32_t code) {
    return code == kOpenCode ? g_open_result : 0;
}
EXPORT int32_t TopHatIsCloseOKImp() {
    return 1;
}
EXPORT void TopHatCloseImp() {}
EXPORT int32_t TopHatGetDeviceCountImp() {
    return int32_t(g_devices.size());
}
EXPORT int32_t TopHatGetDeviceInfoImp(int32_t index, DeviceInfo* info) {
    if (index < 0 || index >= int32_t(g_devices.size()) || info == nullptr) return 0;
    const StandInDevice& s = g_devices[size_t(index)].set;
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->name, s.name, kNameBytes); // a name of 32 bytes has no terminator
    info->channel_count = s.channels;
    const int32_t named = s.channels < 0 ? 0 : s.channels > kMaxChannels ? kMaxChannels : s.channels;
    for (int32_t c = 0; c < named; ++c) {
        const size_t n = strnlen(s.name, 24);
        std::memcpy(info->channel_names[c], s.name, n);
        info->channel_names[c][n] = char('A' + c % 26);
        info->channel_flags[c / 2] = uint8_t(c / 2 + 1);
    }
    return 1;
}
EXPORT int32_t TopHatOpenDeviceImp(int32_t index, void** handle) {
    if (index < 0 || index >= int32_t(g_devices.size()) || handle == nullptr) return 0;
    Device& d = g_devices[size_t(index)];
    if (d.set.open_result != 1) return d.set.open_result;
    d.open = true;
    *handle = &d;
    return 1;
}
EXPORT int32_t TopHatIsCloseDeviceOKImp(void* handle) {
    Device* d = Of(handle);
    return d == nullptr || d->set.close_ok;
}
EXPORT void TopHatCloseDeviceImp(void* handle) {
    if (Device* d = Of(handle)) d->open = false;
}
EXPORT void TopHatDriveAudioImp(void* handle, const DriveIn* in, DriveOut* out) {
    Device* d = Of(handle);
    if (d == nullptr || in == nullptr || out == nullptr) return;
    ++g_drives;
    const int32_t channels = d->set.channels < 0              ? 0
                             : d->set.channels > kMaxChannels ? kMaxChannels
                                                              : d->set.channels;
    for (int32_t c = 0; c < channels && in->frames > 0; ++c) {
        if (!in->serve[c] || in->buffers[c] == nullptr) continue;
        const float scale = d->set.level * float(c + 1) / 16.0f;
        for (int32_t i = 0; i < in->frames; ++i)
            in->buffers[c][i] = scale * float((d->frame + i) % 64) / 64.0f;
        out->filled[c] = 1;
    }
    if (in->frames > 0) d->frame += in->frames;
    if (d->set.reposition != kNoRequest) out->reposition = d->set.reposition;
    if (d->set.tempo != kNoRequest) out->tempo = d->set.tempo;
    if (d->set.loop_start != kNoRequest) out->loop_start = d->set.loop_start;
    if (d->set.loop_end != kNoRequest) out->loop_end = d->set.loop_end;
    if (d->set.play_request != kNoRequest) out->play_request = d->set.play_request;
}
#ifndef STANDIN_NO_IDLE
EXPORT void TopHatIdleImp() {
    ++g_idles;
}
#endif
