#pragma once
// The exciter: the part of the input above the frequency (a first-order high-pass), limited to +-1,
// runs at eight times the rate through a 10 kHz low-pass, a waveshaper (an asymmetric quadratic for
// even harmonics, or the odd cubic) and a second 10 kHz low-pass; the last sub-sample is
// high-passed again and added to the dry input, or played alone with "Input" off.
//
// Two forms that agree within rounding: the per-channel form honours strides; the vector form (code
// paths 0 to 2, packed buffers) runs the two channels side by side, with AVX2 in polyphase form
// (eight frames' sub-samples at once). All share the channel states.
//
// Configure, SetParams and Reset run between blocks; processing on the audio thread; the panel
// calls ExciterKernelResponseDb on the GUI thread.
#include "plugins/effectdsp/kernel.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

class ExciterKernel : public AudioProcessor {
public:
    // The seven states, then the polyphase form's four filter states in double (eight floats).
    static constexpr int32_t kStateFloats = 15;
    enum State { kInput, kFirstNew, kFirstOld, kSecondNew, kSecondOld, kPrevious, kOutput, kExactStates };

    ExciterKernel() = default;
    ~ExciterKernel() override = default;

    // 0 or a layout refusal (nothing changed); allocation failure throws.
    int32_t ExciterKernelConfigure(int32_t inputs, int32_t outputs);
    int32_t ExciterKernelReset() noexcept;
    // Frequency Hz (20..20000), color (0..1: 0 the quadratic, anything else the cubic), harmonics
    // (0..1000), input (0..1: above 0 the dry input is added), sample rate. 0, or 1005.
    int32_t ExciterKernelSetParams(float frequency, float color, float harmonics, float input,
                                   float sample_rate);
    // 20 log10(1 - |H|) of the first-order low-pass at the frequency, for the panel's curve.
    float ExciterKernelResponseDb(float sin_w, float cos_w) const noexcept;

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;
    void ExciterKernelVectorChannel(const float* in, float* out, int32_t frames, int32_t channel) noexcept;
    // Both channels side by side, each exactly as ExciterKernelVectorChannel would give it.
    void ExciterKernelVectorStereo(const float* l, const float* r, float* lo, float* ro,
                                   int32_t frames) noexcept;

    std::unique_ptr<float[]> channels; // kStateFloats per channel
    float filterB = 0.0f;
    float filterA = 0.0f;
    float dryGain = 0.0f;
    float oversampleB0 = 0.0f;
    float drive = 0.0f;
    float oversampleK2 = 0.0f;
    float oversampleK1 = 0.0f;
    float color = 0.0f; // minus the color value
    // The vector form's polyphase variant where the processor has AVX2 (tests turn it off to run
    // the two-lane form).
    bool polyphase = true;

private:
    void Vector(const float* l, const float* r, float* lo, float* ro, int32_t frames, int32_t first) noexcept;
};

} // namespace mizar::plugins
