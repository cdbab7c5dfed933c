/*
 * Generates a test tone and mixes it with the input or ring-modulates the input by it.
 * TestOscillatorKernelSetParams turns the user values into the levels and steps that Next reads,
 * and Next makes one oscillator sample per call: a lone sine, or a blend of saw, sine, pulse and
 * held noise. ProcessChannel and ProcessStereoBuffers call Next once a frame and combine its
 * sample with the input.
 */
#include "plugins/effectdsp/test_oscillator.h"

#include <cmath>

namespace mizar::plugins {

int32_t TestOscillatorKernel::TestOscillatorKernelConfigure(int32_t inputs, int32_t outputs) noexcept {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

int32_t TestOscillatorKernel::TestOscillatorKernelSetParams(float frequency, float saw, float sine, float pulse,
                                                            float pulse_width, float noise, float input,
                                                            float ring, float oscillator, float osc_mode,
                                                            float dc_offset, float sample_rate) noexcept {
    KernelClamp clamp;
    frequency = clamp(frequency, 0.01f, 20000.0f, kOscillatorClamped);
    saw = clamp(saw, 0.0f, 100.0f, kOscillatorClamped);
    sine = clamp(sine, 0.0f, 100.0f, kOscillatorClamped);
    pulse = clamp(pulse, 0.0f, 100.0f, kOscillatorClamped);
    pulse_width = clamp(pulse_width, 0.0f, 100.0f, kOscillatorClamped);
    noise = clamp(noise, 0.0f, 100.0f, kOscillatorClamped);
    input = clamp(input, 0.0f, 100.0f, kOscillatorClamped);
    ring = clamp(ring, 0.0f, 100.0f, kOscillatorClamped);
    oscillator = clamp(oscillator, 0.0f, 100.0f, kOscillatorClamped);
    osc_mode = clamp(osc_mode, 0.0f, 1.0f, kOscillatorClamped);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate, kKernelClamped);
    // Below half the rate the phase wraps at most once a sample and the sine's k stays finite.
    const float f = LimitCorner(frequency, fs);

    // The phase runs from -1 to 1, a span of 2, so 440 Hz at 44000 Hz steps by 0.02 and wraps
    // every 100 samples. The lower limit on the frequency keeps the step above zero and its
    // inverse finite.
    increment = 2.0f * f / fs;
    incrementInv = 1.0f / increment;
    sawLevel = saw * 0.01f;
    sineLevel = sine * 0.01f;
    pulseLevel = pulse * 0.01f;
    // Percent becomes a phase threshold: 25 gives -0.5, so the pulse stays low for the first
    // quarter of the cycle.
    pulseWidth = pulse_width * 0.02f - 1.0f;
    noiseLevel = noise * 0.01f;
    inputLevel = input * 0.01f;
    ringLevel = ring * 0.01f;
    oscillatorLevel = oscillator * 0.01f;
    dcOffset = std::isfinite(dc_offset) ? dc_offset : 0.0f;
    // A new rate alone also changes the sine's step.
    if (f != lastFrequency || fs != lastRate) {
        lastFrequency = f;
        lastRate = fs;
        c = std::cos(6.283185307f * f / fs);
        // k is the tangent of half the step angle, the size u needs against v for a sine of
        // amplitude 1. Next multiplies u by kRatio to move it from the old size to the new one.
        k = std::sqrt((1.0f - c) / (1.0f + c));
        kRatio = k / previousK;
        previousK = k;
    }
    sineMode = osc_mode != 0.0f;
    result = oscillator != 0.0f ? kKernelEndlessTail : 0;
    return clamp.code();
}

int32_t TestOscillatorKernel::TestOscillatorKernelReset() noexcept {
    phase = noiseValue = sawValue = pulseValue = v = 0.0f;
    noiseSeed = 0;
    lastFrequency = lastRate = 0.0f;
    // With lastFrequency at 0 the next TestOscillatorKernelSetParams recomputes k, and previousK =
    // 1 makes kRatio equal k. That call must come before the lone sine runs: from u = 1 and v = 0
    // its first sample is then the sine of one step.
    u = kRatio = k = previousK = 1.0f;
    return 0;
}

float TestOscillatorKernel::Next() noexcept {
    if (sineMode) {
        // A rotation by recurrence, with no sine call per sample: at a quarter of the rate c is
        // about 0 and k about 1, giving 1, 0, -1, 0.
        const float w = c * (u * kRatio + v);
        const float o = w + u * kRatio;
        u = w - v;
        v = o < 1.0f ? o : 1.0f;
        kRatio = 1.0f;
        return o;
    }
    // The saw and pulse leave one sample late, so that a jump found now can still round the sample
    // before it.
    float sawOut = sawValue;
    float p = phase + increment;
    sawValue = p;
    bool wrapped = false;
    float a = 0.0f, b = 0.0f;
    if (p >= 1.0f) {
        wrapped = true;
        p -= 2.0f;
        // The noise is drawn only at a wrap and held until the next, so the frequency sets its
        // pace.
        noiseSeed = noiseSeed * 1664525u + 1013904223u;
        // t is the fraction of a sample since the wrap. With a step of 0.1 and an old phase of
        // 0.95, p is -0.95, t is 0.5, and a and b are both 0.6875, so the jump from 0.95 to -0.95
        // becomes 0.653 to -0.653.
        const float t = (p + 1.0f) * incrementInv;
        a = t * (1.5f - 0.5f * t * t);
        sawValue = a * p;
        const float t1 = t - 1.0f;
        b = t1 * (0.5f * t1 * t1 - 1.5f);
        sawOut *= b;
        noiseValue = float(int32_t(noiseSeed)) * 4.656612873e-10f;
    }
    phase = p;
    const float h = std::fabs(p) - 0.5f;
    const float sineOut = h * (3.0f - 4.0f * h * h);

    const float level = p > pulseWidth ? 1.0f : -1.0f;
    const float q = pulseValue;
    float pulseOut;
    if (q * level < 0.0f && level > 0.0f) {
        // A rise the width moved past (rather than the phase crossing it) counts from the sample start.
        float t2 = (p - pulseWidth) * incrementInv;
        t2 = t2 < 0.0f ? 0.0f : t2 > 1.0f ? 1.0f : t2;
        const float t1 = t2 - 1.0f;
        pulseOut = t1 * (1.5f - 0.5f * t1 * t1);
        pulseValue = t2 * (1.5f - 0.5f * t2 * t2);
    } else if (q * level < 0.0f && wrapped) {
        pulseOut = b;
        pulseValue = -a;
    } else {
        // Also a fall without a wrap (the width raised above the phase): an uncorrected step.
        pulseOut = q;
        pulseValue = level;
    }
    pulseOut = pulseOut < -1.0f ? -1.0f : pulseOut > 1.0f ? 1.0f : pulseOut;
    return pulseOut * pulseLevel + sineOut * sineLevel + sawOut * sawLevel + noiseValue * noiseLevel;
}

int32_t TestOscillatorKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, inputChannels != 0, KernelForm::StereoAware, in, out);
}

void TestOscillatorKernel::ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                          int32_t frames, int32_t, int32_t) noexcept {
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = i;
        const float o = Next();
        const float x = in[at * in_stride] + kDenormalGuard;
        out[at * out_stride] = x * inputLevel + (x * ringLevel + oscillatorLevel) * o + dcOffset;
    }
}

void TestOscillatorKernel::ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo,
                                                int32_t los, float* ro, int32_t ros, int32_t frames,
                                                int32_t) noexcept {
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = i;
        // One oscillator sample serves both sides; a call per side would run it at twice the
        // pitch.
        const float o = Next();
        const float x = l[at * ls] + kDenormalGuard, y = r[at * rs] + kDenormalGuard;
        lo[at * los] = x * inputLevel + (x * ringLevel + oscillatorLevel) * o + dcOffset;
        ro[at * ros] = y * inputLevel + (y * ringLevel + oscillatorLevel) * o + dcOffset;
    }
}

} // namespace mizar::plugins
