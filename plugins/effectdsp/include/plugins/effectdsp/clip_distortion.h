#pragma once
// The clip distortion: input gain, a first-order high-pass (the clip tone), an eight-times
// oversampled soft clipper with separate slopes for the two half-waves between a fixed 10 kHz
// low-pass and an adjustable one-pole low-pass, the dry/wet mix with the output gain, a one-pole
// low-pass on the sum and a first-order high shelf.
//
// Two forms: the per-channel form honours strides and places its sub-samples at k(k+1)/16 of the
// step; the vector form (code paths 0 to 2, packed buffers) has its sub-samples one step later, at
// (k+1)(k+2)/16: with AVX2 in polyphase form, eight frames' sub-samples side by side, otherwise
// the channels side by side in SSE2. All share the channel states.
//
// Configure, SetParams and Reset run between blocks; processing on the audio thread.
#include "plugins/effectdsp/kernel.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

class ClipDistortionKernel : public AudioProcessor {
public:
    static constexpr int32_t kStateFloats = 19;
    enum State { kTone, kClip, kSum, kShelf, kOversampleNew, kOversampleOld, kPrevious };

    ClipDistortionKernel() = default;
    ~ClipDistortionKernel() override = default;

    // 0 or a layout refusal (nothing changed); allocation failure throws.
    int32_t ClipDistortionKernelConfigure(int32_t inputs, int32_t outputs);
    int32_t ClipDistortionKernelReset() noexcept;
    // Drive dB (0..100), tone Hz, symmetry % (-100..100), mix % (0..100), clip filter Hz, sum
    // filter Hz, tone gain dB (-30..30), tone frequency Hz (frequencies 20..20000), input gain dB
    // and output gain dB (not clamped), sample rate. 0, or 1005.
    int32_t ClipDistortionKernelSetParams(float drive, float tone, float symmetry, float mix,
                                          float clip_filter, float sum_filter, float tone_gain,
                                          float tone_frequency, float input_gain, float output_gain,
                                          float sample_rate);

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;
    void ClipDistortionKernelVectorMono(const float* in, float* out, int32_t frames) noexcept;
    void ClipDistortionKernelVectorStereo(const float* l, const float* r, float* lo, float* ro,
                                          int32_t frames) noexcept;

    std::unique_ptr<float[]> channels; // kStateFloats per channel
    float inputGain = 0.0f;
    float driveFloor = 0.0f;
    float positiveSlope = 0.0f;
    float negativeSlope = 0.0f;
    float toneB = 0.0f;
    float toneA = 0.0f;
    float clipFilter = 0.0f;
    float sumFilter = 0.0f;
    float shelfGain = 0.0f;
    float shelfFeedback = 0.0f;
    float dryGain = 0.0f;
    float wetGain = 0.0f;
    float oversampleB0 = 0.0f;
    float oversampleK2 = 0.0f;
    float oversampleK1 = 0.0f;
    float shelfFrequency = 0.0f; // Hz, after the tone gain moved it
    // The vector form's polyphase variant where the processor has AVX2 (tests turn it off to run
    // the four-lane form).
    bool polyphase = true;

private:
    void Vector(const float* l, const float* r, float* lo, float* ro, int32_t channels,
                int32_t frames) noexcept;
};

// The fixed 10 kHz low-pass at eight times the rate, shared with the exciter: b0, k1, k2.
void OversampleLowPass(float sample_rate, float& b0, float& k1, float& k2) noexcept;

} // namespace mizar::plugins
