#include "plugins/effectdsp/level_stereo.h"

#include "graphics/exceptions.h"

#include <cmath>
#include <new>
#include <utility>

namespace mizar::plugins {
namespace {

constexpr float kTwoPi = 6.283185307f;

std::unique_ptr<float[]> ZeroedFloats(int32_t n) {
    std::unique_ptr<float[]> p(new (std::nothrow) float[size_t(n)]());
    if (!p) graphics::GfxThrowAllocationError();
    return p;
}

int32_t CheckStereoLayout(int32_t inputs, int32_t outputs) noexcept {
    if (inputs != 2) return kKernelInputsRefused;
    if (outputs != 2) return kKernelOutputsRefused;
    return 0;
}

} // namespace

// ---- Volume ----

int32_t VolumeKernel::VolumeKernelConfigure(int32_t inputs, int32_t outputs) noexcept {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

int32_t VolumeKernel::VolumeKernelSetParams(float gain_db, int32_t mode) noexcept {
    KernelClamp clamp;
    gain_db = clamp(gain_db, -100.0f, 24.0f, kLevelClamped);
    const int32_t m = mode < 0 ? 0 : mode > 3 ? 3 : mode;
    const float g = float(std::pow(10.0, double(gain_db) / 20.0));
    targetGain[0] = m == 1 || m == 2 ? -g : g;
    targetGain[1] = m == 1 || m == 3 ? -g : g;
    return m != mode ? kLevelClamped : clamp.code();
}

int32_t VolumeKernel::VolumeKernelReset() noexcept {
    currentGain[0] = targetGain[0];
    currentGain[1] = targetGain[1];
    return 0;
}

int32_t VolumeKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, inputChannels != 0, KernelForm::EachChannel, in, out);
}

void VolumeKernel::ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                  int32_t frames, int32_t spare, int32_t c) noexcept {
    const float t = targetGain[c & 1];
    float g = currentGain[c & 1];
    auto unity = [&] { return t == 1.0f && g > 0.999f && g < 1.001f; };
    // A gain that the glide step no longer moves stays put for the whole block: a plain multiply.
    if (!unity() && g + 0.001f * (t - g + kDenormalGuard) == g) {
        for (int32_t i = 0; i < frames; ++i) {
            const std::ptrdiff_t at = i;
            out[at * out_stride] = (in[at * in_stride] + kDenormalGuard) * g;
        }
        return;
    }
    int32_t i = 0;
    // The glide back to unity ends in exact copying on the sample it comes within 0.001, wherever
    // the block boundaries fall.
    for (; i < frames && !unity(); ++i) {
        const std::ptrdiff_t at = i;
        g += 0.001f * (t - g + kDenormalGuard);
        out[at * out_stride] = (in[at * in_stride] + kDenormalGuard) * g;
    }
    if (i < frames) {
        const std::ptrdiff_t at = i;
        AudioProcessor::ProcessChannel(in + at * in_stride, in_stride, out + at * out_stride, out_stride,
                                       frames - i, spare, c);
    }
    currentGain[c & 1] = g;
}

// ---- Direction mixer ----

int32_t DirectionMixerKernel::DirectionMixerKernelConfigure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = CheckStereoLayout(inputs, outputs)) return code;
    glideState.reset();
    glideState = ZeroedFloats(4);
    inputChannels = inputs;
    outputChannels = outputs;
    DirectionMixerKernelSetParams(0, 0, 1, 44100);
    return 0;
}

int32_t DirectionMixerKernel::DirectionMixerKernelSetParams(float input_mode, float direction, float basis,
                                                            float sample_rate) noexcept {
    KernelClamp clamp;
    input_mode = clamp(input_mode, 0.0f, 1.0f, kLevelClamped);
    direction = clamp(direction, -180.0f, 180.0f, kDirectionClamped);
    basis = clamp(basis, 0.0f, 2.0f, kBasisClamped);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate, kBasisClamped);
    sumAndDifference = input_mode == 0.0f;
    const float theta = direction * 0.0174532924f;
    sineTarget = std::sin(theta);
    cosineTarget = std::cos(theta);
    if (basis < 1.0f) {
        sideWeight = basis;
        midWeight = 1.0f;
    } else {
        sideWeight = 1.0f;
        midWeight = 1.0f - 0.7f * (basis - 1.0f);
    }
    glideCounter = TruncToInt(0.2f * fs);
    glideCoefficient = GlideCoefficient(20.0f, fs);
    return clamp.code();
}

int32_t DirectionMixerKernel::DirectionMixerKernelReset() noexcept {
    if (!glideState) return 0;
    for (int32_t i = 0; i < 4; ++i)
        glideState[size_t(i)] = 0.0f;
    glideState[0] = sineTarget;
    glideState[1] = cosineTarget;
    glideCounter = 0;
    return 0;
}

int32_t DirectionMixerKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, glideState != nullptr, KernelForm::StereoOnly, in, out);
}

void DirectionMixerKernel::ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo,
                                                int32_t los, float* ro, int32_t ros, int32_t frames,
                                                int32_t) noexcept {
    float s = glideState[0], k = glideState[1];
    const float st = sineTarget, kt = cosineTarget, coef = glideCoefficient;
    const float mw = midWeight, sw = sideWeight;
    const bool sd = sumAndDifference;
    auto mix = [&](int32_t i, float sine, float cosine) {
        const std::ptrdiff_t at = i;
        const float a = l[at * ls] + kDenormalGuard, b = r[at * rs] + kDenormalGuard;
        const float mid = sd ? a + b : a, side = sd ? a - b : b;
        const float x = side * cosine + mid * sine;
        lo[at * los] = 0.5f * (mid * mw + x * sw);
        ro[at * ros] = 0.5f * (mid * mw - x * sw);
    };
    // The glide is counted in samples, so it ends at the same sample for any block split.
    int32_t i = 0;
    const int32_t gliding = glideCounter > 0 ? (glideCounter < frames ? glideCounter : frames) : 0;
    for (; i < gliding; ++i) {
        mix(i, s, k);
        s += coef * (st - s);
        k += coef * (kt - k);
    }
    glideCounter -= gliding;
    for (; i < frames; ++i)
        mix(i, st, kt);
    glideState[0] = s;
    glideState[1] = k;
}

// ---- Stereo spread ----

int32_t StereoSpreadKernel::StereoSpreadKernelConfigure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = CheckStereoLayout(inputs, outputs)) return code;
    bandState.reset();
    bandState = ZeroedFloats(2 * kBands);
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

int32_t StereoSpreadKernel::StereoSpreadKernelSetParams(float lower, float upper, float order, float lower_intensity,
                                                        float upper_intensity, float sample_rate) noexcept {
    KernelClamp clamp;
    lower = clamp(lower, 20.0f, 20000.0f);
    upper = clamp(upper, 20.0f, 20000.0f);
    order = clamp(order, 2.0f, 12.0f);
    lower_intensity = clamp(lower_intensity, -100.0f, 100.0f);
    upper_intensity = clamp(upper_intensity, -100.0f, 100.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);

    lastBand = int32_t(order - 1.0f);
    if (lower == upper)
        lower *= 0.95f;
    else if (lower > upper)
        std::swap(lower, upper);
    lowerHz = lower;
    upperHz = upper;
    const float q = float(std::pow(double(upper) / double(lower), 1.0 / double(order)));
    const float d0 = lower_intensity * 0.01f;
    const float slope = (upper_intensity * 0.01f - d0) / (order - 1.0f);
    for (int32_t i = 0; i <= lastBand; ++i) {
        // Centres held below half the rate and radii within 0 ... 1 keep every band stable at low
        // rates, where the fixed frequency range reaches past the Nyquist frequency.
        const float f = LimitCorner(float(lower * std::pow(double(q), double(i))), fs);
        float radius = 1.0f - 0.5f * kTwoPi * (q - 1.0f) * f / fs;
        radius = radius < 0.0f ? 0.0f : radius > 1.0f ? 1.0f : radius;
        const float r2 = radius * radius;
        float g = 0.5f * (1.0f - r2);
        if (i & 1) g = -g;
        gain[i] = g * (d0 + float(i) * slope);
        b1[i] = -(1.0f + r2) * std::cos(kTwoPi * f / fs);
        b2[i] = r2;
    }
    result = TruncToInt(0.5f * fs);
    return clamp.code();
}

int32_t StereoSpreadKernel::StereoSpreadKernelReset() noexcept {
    for (int32_t i = 0; bandState && i < 2 * kBands; ++i)
        bandState[size_t(i)] = 0.0f;
    return 0;
}

int32_t StereoSpreadKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, bandState != nullptr, KernelForm::StereoOnly, in, out);
}

void StereoSpreadKernel::ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo,
                                              int32_t los, float* ro, int32_t ros, int32_t frames,
                                              int32_t) noexcept {
    float* w = bandState.get();
    const int32_t n = lastBand;
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = i;
        const float a = l[at * ls] + kDenormalGuard, b = r[at * rs] + kDenormalGuard;
        const float m = b + a;
        float s = 0.0f;
        for (int32_t j = n; j >= 0; --j) {
            float* z = w + 2 * j;
            const float v = m * gain[j] - b1[j] * z[0] - b2[j] * z[1];
            s += v - z[1];
            z[1] = z[0];
            z[0] = v;
        }
        lo[at * los] = a + s;
        ro[at * ros] = b - s;
    }
}

} // namespace mizar::plugins
