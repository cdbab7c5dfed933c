#pragma once
// A two-line echo: per-side delay times in milliseconds or locked to the tempo, feedback,
// crossfeed, a damping band inside the loop, an input routing matrix, and a one-block linear
// crossfade between the old and the new taps whenever a delay changes.
//
// Configure, SetParams, SetTempo and Reset run between blocks; the block operations on the audio
// thread.
#include "plugins/effectdsp/kernel.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

class StereoDelayKernel : public AudioProcessor {
public:
    struct State {
        int32_t write = 0;
        float highPass[2] = {};
        float spare = 0.0f;
        float lowPass[2] = {};
    };

    StereoDelayKernel() = default;
    ~StereoDelayKernel() override = default;

    // 0 or a layout refusal (1 or 2 inputs, as many outputs) that changes nothing; the lines hold
    // four seconds at the given rate. Allocation failure throws.
    int32_t StereoDelayKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate);
    int32_t StereoDelayKernelReset() noexcept;
    // Left and right mix %, delay (ms, or tempo units in sync mode), feedback %, crossfeed L->R and
    // R->L %, HF-damp Hz, LF-damp Hz, delay unit (0 ms), left and right input selections, rate.
    virtual int32_t StereoDelayKernelSetParams(float left_mix, float right_mix, float left_delay,
                                               float right_delay, float left_feedback, float right_feedback,
                                               float cross_lr, float cross_rl, float hf_damp, float lf_damp,
                                               float unit, float left_input, float right_input,
                                               float sample_rate);
    int32_t StereoDelayKernelResult() const noexcept { return result; }
    float ProcessorSetTempo(float bpm) override;

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;
    void ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo, int32_t los,
                              float* ro, int32_t ros, int32_t frames, int32_t spare) noexcept override;

    std::unique_ptr<State> state;
    std::unique_ptr<float[]> lines[2];
    int32_t lineLength = 0;
    int32_t requested[2] = {};
    int32_t tapA[2] = {};
    int32_t tapB[2] = {};
    int32_t activeSet = 0;
    float crossfade = 1.0f;
    float crossfadeStep = 0.0f;
    float feedback[2] = {};
    float mixTarget[2] = {};
    float mixSmoothed[2] = {};
    float crossLeftToRight = 0.0f, crossRightToLeft = 0.0f;
    float highPassCoefficient = 0.0f;
    float lowPassCoefficient = 1.0f;
    int32_t result = kKernelEndlessTail;
    int32_t firstBlockDone = 0;
    float inA = 0.0f, inB = 0.0f, inC = 0.0f, inD = 0.0f;
    float mixSmoothing = 0.0f;
    uint8_t sync = 0;
    uint8_t delayChanged = 0;

private:
    void EffectiveDelays(int32_t (&out)[2]) const noexcept;
};

} // namespace mizar::plugins
