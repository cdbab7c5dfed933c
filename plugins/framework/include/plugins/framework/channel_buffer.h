#pragma once
// One channel's buffer for one processing call, as the host wrapper fills it.
#include <cstdint>

namespace mizar::plugins {

struct ChannelBufferRecord {
    float* samples = nullptr;
    int32_t host_word = 0; // the host sets 0; nothing reads it
    int32_t stride = 1;    // samples from one frame of the channel to the next
    int32_t frames = 0;
    int32_t host_kind = 5; // the host sets 5; nothing reads it
    int32_t spare = 0;
};

} // namespace mizar::plugins
