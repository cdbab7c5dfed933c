// WAVE files the audio devices' reader takes come from anywhere: damage must be refused without
// reading outside the bytes, and what it accepts must match the data chunk it came from.
#include "platform/audio/audio_device.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mizar::platform::WaveData wave;
    if (mizar::platform::WaveDataParse(data, size, &wave)) {
        if (wave.channels < 1 || wave.rate <= 0 || int(wave.samples.size()) != wave.channels) std::abort();
        for (const auto& channel : wave.samples)
            if (channel.size() != wave.samples[0].size() || channel.size() > size) std::abort();
    }
    return 0;
}
