#pragma once
// The sub-bass generator: two bands each isolate a region of the input, follow its level, divide
// its zero crossings into a square wave one or more octaves down and filter that back into a bass
// tone at the followed level. Stereo shares one analysis of the summed inputs.
#include "plugins/effectdsp/kernel.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

class SubBassKernel : public AudioProcessor {
public:
    struct Section {
        float g = 0.0f, b = 0.0f, c = 0.0f; // band-pass: gain and feedback; low-pass: g0, a2, a1
    };
    struct Band {
        float detector[2] = {}, sub[2] = {}, lowPass[2] = {};
        float envelope = 0.0f;
        float q = 1.0f, previous = 1.0f;
        int32_t counter = 0;
        float sign = 1.0f;
    };
    struct State {
        Band high, low;
        float highGain = 0.0f, lowGain = 0.0f, dryGain = 0.0f; // smoothed
    };

    SubBassKernel() = default;
    ~SubBassKernel() override = default;

    // Between blocks. 0, or a layout refusal that changes nothing; allocation failure throws.
    int32_t SubBassKernelConfigure(int32_t inputs, int32_t outputs);
    int32_t SubBassKernelReset() noexcept;
    // Dry %, mix low/high %, high and low ratios, high centre and width, low centre and width,
    // wet %, sample rate. 0, or 1005 when something was clamped.
    virtual int32_t SubBassKernelSetParams(float dry, float mix, float ratio_high, float ratio_low,
                                           float centre_high, float width_high, float centre_low,
                                           float width_low, float wet, float sample_rate);
    int32_t SubBassKernelResult() const noexcept { return result; }

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;
    void ProcessStereoBuffers(const float* in_l, int32_t in_l_stride, const float* in_r, int32_t in_r_stride,
                              float* out_l, int32_t out_l_stride, float* out_r, int32_t out_r_stride,
                              int32_t frames, int32_t spare) noexcept override;

    std::unique_ptr<State> state;
    float dryGain = 0.0f, highGain = 0.0f, lowGain = 0.0f;
    int32_t highRatio = 1, lowRatio = 1;
    Section highDetector, lowDetector, highSub, lowSub, highLowPass, lowLowPass;
    float release = 1.0f;
    float smoothing = 1.0f;
    int32_t result = 0;

private:
    // The synthesised sub signal of both bands for one analysis sample, gains stepped.
    float Synthesise(State& s, float a) const noexcept;
};

} // namespace mizar::plugins
