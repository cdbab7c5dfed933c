#include "plugins/effectdsp/exciter.h"

#include "graphics/exceptions.h"
#include "plugins/effectdsp/clip_distortion.h"
#include "plugins/framework/dsp_path.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <new>

namespace mizar::plugins {
namespace {

constexpr double kPi = 3.14159265358979;
constexpr int32_t kSubSamples = 8;

inline float Quadratic(float o) {
    const float s = o * o + 2.0f * o;
    return s > 1.0f ? 1.0f : s;
}

inline float Cubic(float o) {
    return (1.5f - 0.5f * o * o) * o;
}

// The input high-pass: u less its first-order low-pass.
inline float HighPass(float u, float& s, float a, float b) {
    const float w = u - a * s;
    const float h = u - (b * (w + s) + kDenormalGuard);
    s = w;
    return h;
}

} // namespace

int32_t ExciterKernel::ExciterKernelConfigure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    std::unique_ptr<float[]> fresh(new (std::nothrow) float[size_t(kStateFloats) * size_t(inputs)]());
    if (!fresh) graphics::GfxThrowAllocationError();
    channels = std::move(fresh);
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

int32_t ExciterKernel::ExciterKernelReset() noexcept {
    if (channels) std::memset(channels.get(), 0, sizeof(float) * kStateFloats * size_t(inputChannels));
    return 0;
}

int32_t ExciterKernel::ExciterKernelSetParams(float frequency, float color_value, float harmonics, float input,
                                              float sample_rate) {
    KernelClamp clamp;
    frequency = clamp(frequency, 20.0f, 20000.0f);
    color_value = clamp(color_value, 0.0f, 1.0f);
    harmonics = clamp(harmonics, 0.0f, 1000.0f);
    input = clamp(input, 0.0f, 1.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);
    // Above 0.45 of the rate the cotangent form loses its stability (it divides by zero at 3/4).
    const double c = 1.0 / std::tan(kPi * double(LimitCorner(frequency, fs)) / double(fs));
    filterB = float(1.0 / (c + 1.0));
    filterA = 2.0f * filterB - 1.0f;
    OversampleLowPass(fs, oversampleB0, oversampleK1, oversampleK2);
    drive = harmonics * 0.01f * oversampleB0 * 4.0f;
    dryGain = input > 0.0f ? 1.0f : 0.0f;
    color = -color_value;
    return clamp.code();
}

float ExciterKernel::ExciterKernelResponseDb(float sin_w, float cos_w) const noexcept {
    const double b = filterB, a = filterA, s = sin_w, c = cos_w;
    const double h2 = b * b * ((c + 1.0) * (c + 1.0) + s * s) / ((c + a) * (c + a) + s * s);
    return float(20.0 * std::log10(1.0 - std::sqrt(h2)));
}

int32_t ExciterKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    if (!channels) return 0;
    const int32_t frames = in[0].frames;
    if (frames <= 0) return frames;
    bool packed = true;
    for (int32_t c = 0; c < inputChannels; ++c)
        packed = packed && in[c].stride == 1 && out[c].stride == 1;
    if (packed && DspPathUsesVectorForm()) {
        for (int32_t c = 0; c < inputChannels; ++c)
            ExciterKernelVectorChannel(in[c].samples, out[c].samples, frames, c);
        return frames;
    }
    return KernelRunProcess(*this, true, KernelForm::EachChannel, in, out);
}

void ExciterKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os, int32_t frames, int32_t,
                                   int32_t c) noexcept {
    float* st = channels.get() + size_t(kStateFloats) * size_t(c);
    float sIn = st[kInput], f1 = st[kFirstNew], f2 = st[kFirstOld], g1 = st[kSecondNew], g2 = st[kSecondOld];
    float previous = st[kPrevious], sOut = st[kOutput];
    const bool quadratic = color == 0.0f;
    for (int32_t i = 0; i < frames; ++i) {
        const float u = in[std::ptrdiff_t(i) * is] + kDenormalGuard;
        float h = HighPass(u, sIn, filterA, filterB);
        h = h > 1.0f ? 1.0f : (h < -1.0f ? -1.0f : h);
        const float step = (h - previous) / 8.0f;
        previous = h;
        float e = 0.0f;
        for (int32_t k = 0; k < kSubSamples; ++k) {
            const float xk = h + float(k) * step;
            const float z = oversampleB0 * xk + kDenormalGuard - oversampleK1 * f1 - oversampleK2 * f2;
            const float o = z + 2.0f * f1 + f2;
            f2 = f1;
            f1 = z;
            const float s = quadratic ? Quadratic(o) : Cubic(o);
            const float z2 = s * drive + kDenormalGuard - oversampleK1 * g1 - oversampleK2 * g2;
            e = z2 + 2.0f * g1 + g2;
            g2 = g1;
            g1 = z2;
        }
        out[std::ptrdiff_t(i) * os] = u * dryGain + HighPass(e, sOut, filterA, filterB);
    }
    st[kInput] = sIn;
    st[kFirstNew] = f1;
    st[kFirstOld] = f2;
    st[kSecondNew] = g1;
    st[kSecondOld] = g2;
    st[kPrevious] = previous;
    st[kOutput] = sOut;
}

// The filters stay serial; the sub-samples are formed and shaped four at a time.
void ExciterKernel::ExciterKernelVectorChannel(const float* in, float* out, int32_t frames, int32_t c) noexcept {
    if (!channels || frames <= 0) return;
    float* st = channels.get() + size_t(kStateFloats) * size_t(c);
    float sIn = st[kInput], f1 = st[kFirstNew], f2 = st[kFirstOld], g1 = st[kSecondNew], g2 = st[kSecondOld];
    float previous = st[kPrevious], sOut = st[kOutput];
    const bool quadratic = color == 0.0f;
    const __m128 k0 = _mm_setr_ps(0, 1, 2, 3), k4 = _mm_setr_ps(4, 5, 6, 7);
    const __m128 b0 = _mm_set1_ps(oversampleB0), guard = _mm_set1_ps(kDenormalGuard);
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), half = _mm_set1_ps(0.5f);
    const __m128 oneHalf = _mm_set1_ps(1.5f), dv = _mm_set1_ps(drive);
    for (int32_t i = 0; i < frames; ++i) {
        const float u = in[i] + kDenormalGuard;
        float h = HighPass(u, sIn, filterA, filterB);
        h = h > 1.0f ? 1.0f : (h < -1.0f ? -1.0f : h);
        const float step = (h - previous) / 8.0f;
        previous = h;
        const __m128 hv = _mm_set1_ps(h), sv = _mm_set1_ps(step);
        alignas(16) float drive_in[8];
        _mm_store_ps(drive_in, _mm_add_ps(_mm_mul_ps(b0, _mm_add_ps(hv, _mm_mul_ps(k0, sv))), guard));
        _mm_store_ps(drive_in + 4, _mm_add_ps(_mm_mul_ps(b0, _mm_add_ps(hv, _mm_mul_ps(k4, sv))), guard));
        alignas(16) float o[8];
        for (int32_t k = 0; k < kSubSamples; ++k) {
            const float z = drive_in[k] - oversampleK1 * f1 - oversampleK2 * f2;
            o[k] = z + 2.0f * f1 + f2;
            f2 = f1;
            f1 = z;
        }
        alignas(16) float shaped[8];
        for (int32_t half4 = 0; half4 < 8; half4 += 4) {
            const __m128 ov = _mm_load_ps(o + half4);
            __m128 s;
            if (quadratic)
                s = _mm_min_ps(_mm_add_ps(_mm_mul_ps(ov, ov), _mm_mul_ps(two, ov)), one);
            else
                s = _mm_mul_ps(_mm_sub_ps(oneHalf, _mm_mul_ps(half, _mm_mul_ps(ov, ov))), ov);
            _mm_store_ps(shaped + half4, _mm_add_ps(_mm_mul_ps(s, dv), guard));
        }
        float e = 0.0f;
        for (int32_t k = 0; k < kSubSamples; ++k) {
            const float z2 = shaped[k] - oversampleK1 * g1 - oversampleK2 * g2;
            e = z2 + 2.0f * g1 + g2;
            g2 = g1;
            g1 = z2;
        }
        out[i] = u * dryGain + HighPass(e, sOut, filterA, filterB);
    }
    st[kInput] = sIn;
    st[kFirstNew] = f1;
    st[kFirstOld] = f2;
    st[kSecondNew] = g1;
    st[kSecondOld] = g2;
    st[kPrevious] = previous;
    st[kOutput] = sOut;
}

} // namespace mizar::plugins
