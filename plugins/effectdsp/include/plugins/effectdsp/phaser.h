#pragma once
// The phaser: a chain of 4 to 12 first-order all-pass stages sharing one coefficient that sweeps
// between a floor and a ceiling under two triangle LFOs and an envelope follower, with feedback
// around the chain and a dry/wet mix whose wet sign follows the stage count.
#include "plugins/effectdsp/kernel.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

class PhaserKernel : public AudioProcessor {
public:
    static constexpr int32_t kMaxStages = 12;
    static constexpr int32_t kTableSize = 256;
    struct ChannelState {
        float stage[kMaxStages] = {};
        float envelope = 0.0f;
        float lfo1 = 0.0f, lfo2 = 0.0f; // sweep units, -255..255
        float last = 0.0f;              // the feedback source
        float wet = 0.0f, dry = 0.0f, feedback = 0.0f;
        float highPass = 0.0f, lowPass = 0.0f;
        // The AVX2 form's feedback source in two parts, splitSlope * splitOut + splitRest, where
        // splitSlope is the low-pass coefficient it ran with (0 after the other forms).
        float splitOut = 0.0f, splitRest = 0.0f, splitSlope = 0.0f;
    };

    PhaserKernel() = default;
    ~PhaserKernel() override = default;

    // Between blocks. 0, or a layout refusal that changes nothing; allocation failure throws.
    int32_t PhaserKernelConfigure(int32_t inputs, int32_t outputs);
    int32_t PhaserKernelReset() noexcept;
    // Speeds (Hz), LFO balance, colour, sweep floor and ceiling (Hz), order, envelope modulation,
    // stereo phase (degrees), mix, direct envelope modulation, warmth, feedback filter, its low-pass
    // and high-pass corners, sample rate. 0, or 1005 when something was clamped.
    virtual int32_t PhaserKernelSetParams(float speed1, float speed2, float balance, float color,
                                          float floor_hz, float ceiling_hz, float order, float env_mod,
                                          float stereo_phase, float mix, float direct_env, float warmth,
                                          float fb_filter, float lp_cutoff, float hp_cutoff,
                                          float sample_rate);
    int32_t PhaserKernelResult() const noexcept { return result; }

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;
    // Both channels side by side in the lanes of one register on the vector path; otherwise, or
    // while a channel passes its input, one channel after the other.
    void ProcessStereoBuffers(const float* in_l, int32_t in_l_stride, const float* in_r, int32_t in_r_stride,
                              float* out_l, int32_t out_l_stride, float* out_r, int32_t out_r_stride,
                              int32_t frames, int32_t spare) noexcept override;

    std::unique_ptr<ChannelState[]> channels;
    std::unique_ptr<float[]> sweepTable;
    bool tableFilled = false;
    float lfo1Increment = 0.0f, lfo2Increment = 0.0f;
    float feedbackTarget = 0.0f;
    float envelopeSpeedDepth = 0.0f;
    float stereoOffset = 0.0f;
    float lowPassCoefficient = 0.0f;
    float highPassCoefficient = 0.0f;
    float lfo1Weight = 1.0f, lfo2Weight = 1.0f;
    float dryTarget = 1.0f, wetTarget = 0.0f;
    float directEnvelopeDepth = 0.0f;
    int32_t stages = 4;
    int32_t result = 0;
    int32_t envelopeOff = 1;
    int32_t warm = 0;
    uint8_t feedbackFilter = 0;
    // The vector path's AVX2 and FMA form (a shorter serial chain, rounded differently) where the
    // processor has it; 0 keeps the SSE2 form, which gives the channel loop's samples.
    uint8_t affineForm = 1;
    // That form takes AVX-512's registers where the processor has them; tests turn this off to run
    // its AVX2 form there too.
    bool moreRegistersAllowed = true;
};

} // namespace mizar::plugins
