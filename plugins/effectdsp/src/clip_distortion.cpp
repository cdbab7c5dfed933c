#include "plugins/effectdsp/clip_distortion.h"

#include "graphics/exceptions.h"
#include "plugins/framework/dsp_path.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <new>

namespace mizar::plugins {
namespace {

constexpr double kPi = 3.14159265358979;
constexpr float kOversampleHz = 10000.0f;
constexpr int32_t kSubSamples = 8;
constexpr float kGainLimitDb = 120.0f;
// Sub-sample offsets in steps of the input's difference: the per-channel form's and the vector
// form's, one step later.
constexpr float kChannelOffsets[kSubSamples] = {0.0f, 0.125f, 0.375f, 0.75f, 1.25f, 1.875f, 2.625f, 3.5f};
constexpr float kVectorOffsets[kSubSamples] = {0.125f, 0.375f, 0.75f, 1.25f, 1.875f, 2.625f, 3.5f, 4.5f};

double Cot(float hz, float fs) {
    return 1.0 / std::tan(kPi * double(LimitCorner(hz, fs)) / double(fs));
}

} // namespace

void OversampleLowPass(float fs, float& b0, float& k1, float& k2) noexcept {
    const double c = 1.0 / std::tan(kPi * double(kOversampleHz) / (8.0 * double(fs)));
    const double b = 1.0 / ((1.2872 + 0.4142 * c) * c + 1.0);
    b0 = float(b);
    k1 = float(2.0 * (1.0 - 0.4142 * c * c) * b);
    k2 = float(((1.0 - 1.2872 * c) + 0.4142 * c * c) * b);
}

int32_t ClipDistortionKernel::ClipDistortionKernelConfigure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    std::unique_ptr<float[]> fresh(new (std::nothrow) float[size_t(kStateFloats) * size_t(inputs)]());
    if (!fresh) graphics::GfxThrowAllocationError();
    channels = std::move(fresh);
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

int32_t ClipDistortionKernel::ClipDistortionKernelReset() noexcept {
    if (channels) std::memset(channels.get(), 0, sizeof(float) * kStateFloats * size_t(inputChannels));
    return 0;
}

int32_t ClipDistortionKernel::ClipDistortionKernelSetParams(float drive, float tone, float symmetry, float mix,
                                                            float clip_filter, float sum_filter, float tone_gain,
                                                            float tone_frequency, float input_gain,
                                                            float output_gain, float sample_rate) {
    KernelClamp clamp;
    drive = clamp(drive, 0.0f, 100.0f);
    tone = clamp(tone, 20.0f, 20000.0f);
    symmetry = clamp(symmetry, -100.0f, 100.0f);
    mix = clamp(mix, 0.0f, 100.0f);
    clip_filter = clamp(clip_filter, 20.0f, 20000.0f);
    sum_filter = clamp(sum_filter, 20.0f, 20000.0f);
    tone_gain = clamp(tone_gain, -30.0f, 30.0f);
    tone_frequency = clamp(tone_frequency, 20.0f, 20000.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);
    // The two gains are taken as given within any use (the front-end offers -30..30 dB); beyond
    // +-120 dB they would only overflow, and a value that is not a number counts as 0 dB.
    input_gain = std::isnan(input_gain) ? 0.0f : std::fmax(-kGainLimitDb, std::fmin(kGainLimitDb, input_gain));
    output_gain = std::isnan(output_gain) ? 0.0f : std::fmax(-kGainLimitDb, std::fmin(kGainLimitDb, output_gain));

    inputGain = float(std::pow(10.0, 0.05 * double(input_gain)));
    driveFloor = float(std::pow(10.0, -0.05 * double(drive)));
    const double s = std::sqrt(std::fabs(0.01 * double(symmetry)));
    const double sign = symmetry < 0.0f ? -1.0 : 1.0;
    const double a = sign * 1.05 * (1.0 - 1.0 / (20.0 * s * s * s + 1.0));
    positiveSlope = float(10.0 * (1.01 + a));
    negativeSlope = float(10.0 * (1.01 - a));
    const double m = 0.01 * double(mix);
    const double out = std::pow(10.0, 0.05 * double(output_gain));
    dryGain = float((1.0 - m) * out);
    wetGain = float(std::sqrt(double(std::fmin(positiveSlope, negativeSlope))) * m * out * 0.315);
    const double c = Cot(tone, fs);
    toneB = float(1.0 / (c + 1.0));
    toneA = 2.0f * toneB - 1.0f;
    clipFilter = float(1.0 - std::exp(-2.0 * kPi * double(clip_filter) / (8.0 * double(fs))));
    sumFilter = float(1.0 - std::exp(-2.0 * kPi * double(sum_filter) / double(fs)));
    const double g = std::pow(10.0, 0.05 * double(tone_gain));
    shelfFrequency = float(g - 1.0 >= 0.0 ? double(tone_frequency) : g * double(tone_frequency));
    const double cs = Cot(shelfFrequency, fs);
    const double t = cs / (1.0 + cs);
    shelfFeedback = float(1.0 - 2.0 * t);
    shelfGain = float(t * (g - 1.0));
    OversampleLowPass(fs, oversampleB0, oversampleK1, oversampleK2);
    return clamp.code();
}

int32_t ClipDistortionKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    if (!channels) return 0;
    const int32_t frames = in[0].frames;
    if (frames <= 0) return frames;
    bool packed = true;
    for (int32_t c = 0; c < inputChannels; ++c)
        packed = packed && in[c].stride == 1 && out[c].stride == 1;
    // Strided buffers take the per-channel form: the vector form reads packed samples only.
    if (packed && DspPathUsesVectorForm()) {
        if (inputChannels == 1)
            ClipDistortionKernelVectorMono(in[0].samples, out[0].samples, frames);
        else
            ClipDistortionKernelVectorStereo(in[0].samples, in[1].samples, out[0].samples, out[1].samples, frames);
        return frames;
    }
    return KernelRunProcess(*this, true, KernelForm::EachChannel, in, out);
}

void ClipDistortionKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os, int32_t frames,
                                          int32_t, int32_t c) noexcept {
    float* st = channels.get() + size_t(kStateFloats) * size_t(c);
    float tone = st[kTone], clip = st[kClip], sum = st[kSum], shelf = st[kShelf];
    float y1 = st[kOversampleNew], y2 = st[kOversampleOld], previous = st[kPrevious];
    for (int32_t i = 0; i < frames; ++i) {
        const float u = inputGain * in[std::ptrdiff_t(i) * is] + kDenormalGuard;
        const float w = u - toneA * tone;
        const float h = u - (toneB * (w + tone) + kDenormalGuard);
        tone = w;
        const float d = h - previous;
        previous = h;
        float a = 0.0f;
        for (int32_t k = 0; k < kSubSamples; ++k) {
            const float xk = h + d * kChannelOffsets[k];
            const float z = oversampleB0 * xk - oversampleK1 * y1 - oversampleK2 * y2;
            const float o = z + 2.0f * y1 + y2;
            y2 = y1;
            y1 = z;
            // One division with the slope chosen, rather than a jump on the sign (floor - s o is
            // floor + (-s) o exactly).
            const float slope = o > 0.0f ? positiveSlope : -negativeSlope;
            const float y = o / (driveFloor + slope * o);
            clip += (y - clip) * clipFilter;
            a += clip / 8.0f;
        }
        const float v = u * dryGain + a * wetGain;
        sum += (v - sum) * sumFilter;
        const float q = shelfGain * sum - shelfFeedback * shelf;
        out[std::ptrdiff_t(i) * os] = sum + q - shelf;
        shelf = q;
    }
    st[kTone] = tone;
    st[kClip] = clip;
    st[kSum] = sum;
    st[kShelf] = shelf;
    st[kOversampleNew] = y1;
    st[kOversampleOld] = y2;
    st[kPrevious] = previous;
}

void ClipDistortionKernel::ClipDistortionKernelVectorMono(const float* in, float* out, int32_t frames) noexcept {
    Vector(in, nullptr, out, nullptr, 1, frames);
}

void ClipDistortionKernel::ClipDistortionKernelVectorStereo(const float* l, const float* r, float* lo, float* ro,
                                                            int32_t frames) noexcept {
    Vector(l, r, lo, ro, 2, frames);
}

// Lane c carries channel c through the whole chain; the division is exact.
void ClipDistortionKernel::Vector(const float* l, const float* r, float* lo, float* ro, int32_t n,
                                  int32_t frames) noexcept {
    if (!channels || frames <= 0) return;
    float* s0 = channels.get();
    float* s1 = n == 2 ? channels.get() + kStateFloats : nullptr;
    auto lanes = [&](int32_t index) { return _mm_setr_ps(s0[index], s1 ? s1[index] : 0.0f, 0.0f, 0.0f); };
    __m128 tone = lanes(kTone), clip = lanes(kClip), sum = lanes(kSum), shelf = lanes(kShelf);
    __m128 y1 = lanes(kOversampleNew), y2 = lanes(kOversampleOld), previous = lanes(kPrevious);
    const __m128 ig = _mm_set1_ps(inputGain), guard = _mm_set1_ps(kDenormalGuard);
    const __m128 ta = _mm_set1_ps(toneA), tb = _mm_set1_ps(toneB);
    const __m128 b0 = _mm_set1_ps(oversampleB0), k1 = _mm_set1_ps(oversampleK1), k2 = _mm_set1_ps(oversampleK2);
    const __m128 floor = _mm_set1_ps(driveFloor), ps = _mm_set1_ps(positiveSlope);
    const __m128 ns = _mm_set1_ps(-negativeSlope), cc = _mm_set1_ps(clipFilter), eighth = _mm_set1_ps(0.125f);
    const __m128 dry = _mm_set1_ps(dryGain), wet = _mm_set1_ps(wetGain), sc = _mm_set1_ps(sumFilter);
    const __m128 sg = _mm_set1_ps(shelfGain), sf = _mm_set1_ps(shelfFeedback), two = _mm_set1_ps(2.0f);
    const __m128 zero = _mm_setzero_ps();
    for (int32_t i = 0; i < frames; ++i) {
        const __m128 x = _mm_setr_ps(l[i], r ? r[i] : 0.0f, 0.0f, 0.0f);
        const __m128 u = _mm_add_ps(_mm_mul_ps(ig, x), guard);
        const __m128 w = _mm_sub_ps(u, _mm_mul_ps(ta, tone));
        const __m128 h = _mm_sub_ps(u, _mm_add_ps(_mm_mul_ps(tb, _mm_add_ps(w, tone)), guard));
        tone = w;
        const __m128 d = _mm_sub_ps(h, previous);
        previous = h;
        __m128 a = zero;
        for (int32_t k = 0; k < kSubSamples; ++k) {
            const __m128 xk = _mm_add_ps(h, _mm_mul_ps(d, _mm_set1_ps(kVectorOffsets[k])));
            const __m128 z = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(b0, xk), _mm_mul_ps(k1, y1)), _mm_mul_ps(k2, y2));
            const __m128 o = _mm_add_ps(_mm_add_ps(z, _mm_mul_ps(two, y1)), y2);
            y2 = y1;
            y1 = z;
            const __m128 slope = _mm_or_ps(_mm_and_ps(_mm_cmpgt_ps(o, zero), ps), _mm_andnot_ps(_mm_cmpgt_ps(o, zero), ns));
            const __m128 y = _mm_div_ps(o, _mm_add_ps(floor, _mm_mul_ps(slope, o)));
            clip = _mm_add_ps(clip, _mm_mul_ps(_mm_sub_ps(y, clip), cc));
            a = _mm_add_ps(a, _mm_mul_ps(clip, eighth)); // exactly clip / 8
        }
        const __m128 v = _mm_add_ps(_mm_mul_ps(u, dry), _mm_mul_ps(a, wet));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_sub_ps(v, sum), sc));
        const __m128 q = _mm_sub_ps(_mm_mul_ps(sg, sum), _mm_mul_ps(sf, shelf));
        alignas(16) float y[4];
        _mm_store_ps(y, _mm_sub_ps(_mm_add_ps(sum, q), shelf));
        shelf = q;
        lo[i] = y[0];
        if (ro) ro[i] = y[1];
    }
    auto store = [&](int32_t index, __m128 v) {
        alignas(16) float f[4];
        _mm_store_ps(f, v);
        s0[index] = f[0];
        if (s1) s1[index] = f[1];
    };
    store(kTone, tone);
    store(kClip, clip);
    store(kSum, sum);
    store(kShelf, shelf);
    store(kOversampleNew, y1);
    store(kOversampleOld, y2);
    store(kPrevious, previous);
}

} // namespace mizar::plugins
