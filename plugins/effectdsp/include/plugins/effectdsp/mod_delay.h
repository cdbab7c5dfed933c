#pragma once
// The modulated delay behind the chorus, the flanger, the modulation delay and the instruments'
// chorus stages: a short line per channel read by a fractional tap that two triangle LFOs move,
// with feedback, a dry/wet crossfade, amplitude modulation, an interpolation equaliser, an
// optional second stage whose modulation cancels the first's pitch movement ("Anti-Pitch") and an
// optional allpass pair on the dry path ("True Analog").
//
// Configure, SetParams and Clear run between blocks; ChannelBlock on the audio thread.
#include "plugins/effectdsp/kernel.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

class ModDelayKernel : public AudioProcessor {
public:
    struct ChannelState {
        float lfo1Phase;  // -1..1, 2 units a cycle
        float modulation; // smoothed, samples
        float lfo2Phase;
        int32_t write;      // 0..L-1
        float mix;          // smoothed
        float feedback;     // smoothed
        float tapA1, tapA2; // tap A history
        float tapB1, tapB2; // tap B history
        float allpass1, allpass2;
    };
    // The line is never shorter than this, so the longest delay (1001 + 1500 samples) fits at any rate.
    static constexpr int32_t kMinLine = 4096;
    static constexpr float kMaxConstantDepth = 1500.0f;

    ModDelayKernel() = default;
    ~ModDelayKernel() override = default;

    // 0 or a layout refusal that changes nothing; allocation failure throws.
    int32_t ModDelayKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate);
    int32_t ModDelayKernelClear() noexcept;
    // The 17 values of the modulation delay (mix, base delay, width, LFO 1 and 2 speeds, LFO mix,
    // feedback, amplitude modulation, anti-pitch, constant modulation, stereo phase, true analog,
    // analog left and right Hz, channel 1's LFO speeds, stereo link 0 / free 1), then the sample
    // rate. 1005 when one of the first eleven or the rate was clamped.
    virtual int32_t ModDelayKernelSetParams(const float (&p)[17], float sample_rate);
    int32_t ModDelayKernelResult() const noexcept { return result; }

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;
    // Both channels eight frames at a time with AVX2: the LFOs and smoothers of the two channels
    // side by side frame by frame, then each channel's reads and outputs of the eight frames at once.
    void ProcessStereoEight(const float* l, const float* r, float* lo, float* ro, int32_t frames) noexcept;

    std::unique_ptr<ChannelState[]> channels;
    std::unique_ptr<float[]> memory;
    float* lineA[2] = {nullptr, nullptr};
    float* lineB[2] = {nullptr, nullptr};
    int32_t lineLength = 0;
    float lfo1Increment[2] = {};
    float lfo2Increment[2] = {};
    float depth = 0.0f;
    int32_t baseDelay = 1;
    float feedback = 0.0f;
    float mix = 0.0f;
    float amplitudeModulation = 0.0f;
    float antiPitch = 0.0f;
    float stereoPhaseOffset = 0.0f;
    float lfo1Weight = 1.0f, lfo2Weight = 0.0f;
    float allpassCoefficient[2] = {};
    int32_t result = 0;
    uint8_t trueAnalog = 0;
    uint8_t antiPitchOn = 0;
    uint8_t linked = 1;
};

} // namespace mizar::plugins
