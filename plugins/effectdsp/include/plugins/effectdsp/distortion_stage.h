#pragma once
// Per-channel distortion stages: drive, a waveshaper, a first-order low-pass tone filter, an output
// level and a dry/wet crossfade, each gliding per sample toward its target. The distortion stage
// shapes asymmetrically (a quadratic, even harmonics); the overdrive stage clips to +-1 and then
// softly with a cubic (odd harmonics). Both share configure, set and reset.
#include "plugins/effectdsp/kernel.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

class DistortionStage : public AudioProcessor {
public:
    struct ChannelState {
        float filter = 0.0f; // the tone filter's state
        float tone = 0.0f;   // smoothed coefficient
        float drive = 0.0f;
        float level = 0.0f;
        float wet = 0.0f;
    };

    DistortionStage() = default;
    ~DistortionStage() override = default;

    // Between blocks. 0, or a layout refusal that changes nothing; allocation failure throws. The
    // targets go back to 0: a set must follow.
    int32_t DistortionStageConfigure(int32_t inputs, int32_t outputs);
    // Drive dB (-20..100), tone Hz (20..20000), output dB (-100..40), sample rate. 0, or 1005 when
    // something was clamped.
    int32_t DistortionStageSetParams(float drive_db, float tone_hz, float output_db, float sample_rate);
    // Every channel starts on the targets: no glide after a reset.
    int32_t DistortionStageReset() noexcept;

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;

    std::unique_ptr<ChannelState[]> channels;
    float drive = 0.0f; // linear targets
    float tone = 0.0f;  // c = 1 / (1 + cot(pi f / fs))
    float level = 0.0f;
    float wet = 1.0f;
};

class OverdriveStage : public DistortionStage {
public:
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;
};

// The tone filter's coefficient for a corner, the corner kept below 0.45 of the rate (at three
// quarters of the rate the cotangent form divides by zero).
float DistortionToneCoefficient(float hz, float sample_rate) noexcept;

} // namespace mizar::plugins
