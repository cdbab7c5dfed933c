#pragma once
// The ReWire device interface as the host binds it from the library "ReWire.dll": ten entry
// points found by name, the device information record, and the drive-audio records passed for
// every block. Our own layouts; the library fills what the host reads, and the host checks
// every count and name against the record's own bounds.
#include <cstdint>

namespace mizar::rewire {

constexpr int kMaxChannels = 256;
constexpr int kNameBytes = 32;
constexpr int32_t kOpenCode = 2000000; // passed to the open entry point unchanged

struct DeviceInfo {
    char name[kNameBytes];
    int32_t channel_count;                   // at most kMaxChannels
    uint8_t channel_flags[kMaxChannels / 2]; // one byte per channel pair
    char channel_names[kMaxChannels][kNameBytes];
};

// What the host gives a device for a block.
struct DriveIn {
    int32_t event_count;
    float* buffers[kMaxChannels]; // the channels' buffers, null where not served
    uint8_t serve[kMaxChannels];  // 1: the device is to fill the channel
    int32_t frames;
    int32_t samples_to_next; // to the next 1/192-quarter step
    int32_t song_position;   // 1/192 quarter notes from bar 1
    int32_t tempo;           // 1/1000 beat per minute
    int32_t running;
    int32_t relocated;
    int32_t value;
    int32_t loop_start, loop_end, loop_on;
    int32_t numerator, denominator;
};

constexpr int32_t kNoRequest = -1;
// What a device answers: the channels it filled and its transport requests.
struct DriveOut {
    uint8_t filled[kMaxChannels];
    int32_t reposition; // a position in 1/192 quarters, kNoRequest none
    int32_t tempo;      // as given: no request
    int32_t loop_start, loop_end, loop_on;
    int32_t numerator, denominator;
    int32_t play_request; // 0 none, 1 play, 2 stop
};

using OpenFn = int32_t (*)(int32_t code);
using IsCloseOkFn = int32_t (*)();
using CloseFn = void (*)();
using GetDeviceCountFn = int32_t (*)();
using GetDeviceInfoFn = int32_t (*)(int32_t index, DeviceInfo* info);
using OpenDeviceFn = int32_t (*)(int32_t index, void** handle);
using IsCloseDeviceOkFn = int32_t (*)(void* handle);
using CloseDeviceFn = void (*)(void* handle);
using DriveAudioFn = void (*)(void* handle, const DriveIn* in, DriveOut* out);
using IdleFn = void (*)();
// The library's version: major << 16 | minor (the version resource of the original platform).
using VersionFn = int32_t (*)();
constexpr const char* kVersionSymbol = "ReWireLibraryVersion";

} // namespace mizar::rewire
