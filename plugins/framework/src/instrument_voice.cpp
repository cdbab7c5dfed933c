/*
 * Turns controller messages into normalised values for a voice, and converts buffers between one
 * value per frame and several interleaved lanes. ControlChange stores each value, records its
 * number in lastController and calls the matching setter; ControllerValue and
 * TakeChangedController read that state later. The buffer routines work on the caller's memory,
 * two of them in place, so their loop direction matters.
 */
#include "plugins/framework/instrument_voice.h"

#include "plugins/framework/instrument_engine.h"

#include <algorithm>

namespace mizar::plugins {

void EngineEventEntryClear(EngineEventEntry& e) {
    e.status = e.data1 = e.data2 = e.data3 = 0;
    e.time = 0;
    e.spare = 0;
    e.filled = 0;
}

InstrumentVoice::InstrumentVoice(InstrumentEngine* owner_engine) : engine(owner_engine) {}

void InstrumentVoice::ControlChange(int32_t number, int32_t value) noexcept {
    if (number < 0 || number >= kControllerSlots) return;
    value = std::clamp(value, 0, 127);
    constexpr float k14 = 1.0f / 16383.0f;
    constexpr float k7 = 1.0f / 127.0f;
    float v;
    if (number < 32) {
        // The coarse value fills both 7-bit halves so that it reaches full scale alone: 127 gives
        // 16383 and v = 1.0, 64 gives 8256 and about 0.504.
        controllerRaw[number] = (value << 7) | value;
        v = controllerValue[number] = float(controllerRaw[number]) * k14;
        lastController = number;
    } else if (number < 64) {
        const int32_t m = number - 32;
        // A fine message replaces only the low 7 bits of its coarse partner, so it must arrive
        // after the coarse one, which overwrites both halves.
        controllerRaw[m] = (controllerRaw[m] & 0x3F80) | value;
        v = controllerValue[m] = float(controllerRaw[m]) * k14;
        lastController = m;
    } else {
        v = controllerValue[number] = float(value) * k7;
        lastController = number;
    }
    switch (number) {
    case 1:
    case 33:
        SetModulation(v);
        break;
    case 7:
    case 39:
        SetVolume(v);
        break;
    case 10:
    case 42:
        SetPan(2.0f * v - 1.0f);
        break;
    case 11:
    case 43:
        SetExpression(v);
        break;
    case kControllerChannelPressure:
        SetChannelPressure(v);
        break;
    default:
        break;
    }
}

float InstrumentVoice::ControllerValue(int32_t number) const noexcept {
    return number >= 0 && number < kControllerSlots ? controllerValue[number] : 0.0f;
}

bool InstrumentVoice::TakeChangedController(int32_t number, float& value) const noexcept {
    if (number < 0 || number >= kControllerSlots || (number >= 32 && number < 64)) return false;
    // lastController is not cleared here, so repeated calls succeed until another controller
    // arrives.
    if (number != lastController) return false;
    value = controllerValue[number];
    return true;
}

void InstrumentVoice::SpreadToLanes(float* buffer, int32_t stride, int32_t copies, int32_t count) noexcept {
    if (!buffer || count < 1) return;
    // Runs backwards because the spread is in place: going forwards with stride 4, frame 0 would
    // overwrite buffer[1] before it was read.
    for (int32_t k = count - 1; k >= 0; --k) {
        const float v = buffer[k];
        for (int32_t j = copies - 1; j >= 0; --j)
            buffer[k * stride + j] = v;
    }
}

float* InstrumentVoice::SumLanes(float* buffer, int32_t stride, int32_t lanes, int32_t frames) noexcept {
    if (!buffer || frames < 1) return buffer;
    for (int32_t f = 0; f < frames; ++f) {
        const float* in = buffer + f * stride;
        float sum = 0.0f;
        for (int32_t j = 0; j < lanes; ++j)
            sum += in[j];
        buffer[f] = sum;
    }
    return buffer + frames;
}

void InstrumentVoice::PickControlFrames(const float* source, float* destination, int32_t width,
                                        int32_t frames) noexcept {
    if (!source || !destination || !engine) return;
    const int32_t b = std::max(engine->controlBlock, 1);
    // Rounds up so that a short last block still gets its value: 100 frames in blocks of 64 give
    // 2, from frames 0 and 64.
    const int32_t count = (frames + b - 1) / b;
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t w = 0; w < width; ++w)
            destination[i * width + w] = source[i * b * width + w];
    }
}

} // namespace mizar::plugins
