/*
 * Distorts each channel: a high pass, eight sub-samples per frame through a low pass and a soft
 * clipper, a filter and average over those eight, then the dry mix, a low pass and a shelf.
 * ClipDistortionKernelSetParams computes the coefficients and ClipDistortionKernelConfigure
 * allocates the state, without which nothing is processed. ProcessorProcess uses KernelRunProcess
 * for strided buffers; packed ones may go to Vector, which runs ClipPolyphase if the processor and
 * the polyphase flag allow it, or else its own SSE2 loop. Each form loads a channel's state at
 * entry and stores it at exit, so a signal can be split over calls.
 */
#include "plugins/effectdsp/clip_distortion.h"

#include "graphics/exceptions.h"
#include "oversample_phases.h"
#include "plugins/framework/dsp_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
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

// The cotangent falls to 0 at half the sample rate and is negative above it, so the corner passes
// through LimitCorner first. The result feeds the first-order tone filter and the shelf.
double Cot(float hz, float fs) {
    return 1.0 / std::tan(kPi * double(LimitCorner(hz, fs)) / double(fs));
}

// A multiple of 4, so that rounding a chunk up to whole groups of 4 frames never passes the arrays
// of 2 * kClipChunk values.
constexpr int32_t kClipChunk = 64;
// Where the polyphase form keeps its two states in double, among the channel's spare floats.
constexpr int32_t kExactNew = 8, kExactOld = 10; // frames of one pass through the three phases

// Weights in single precision, rounded once from the doubles of ClipPolyphase. negative holds its
// slope with the sign already turned, so one expression serves both signs of a sample.
struct ClipPhaseCoefficients {
    float out[8][4]; // each sub-sample over the states and the frame's h and d
    float average[8], after[8];
    float floor, positive, negative;
};

// The eight sub-samples of eight frames at a time, clipped and weighed into the clip filter's two
// sums. Fused multiply-adds only here: the passes around it keep the sub-sample form's roundings.
[[gnu::target("avx2,fma")]] [[gnu::noinline]] void
ClipPhases(const ClipPhaseCoefficients& q, const double* y1s, const double* y2s, const float* hs,
           const float* ds, float* averages, float* afters, int32_t frames) noexcept {
    const __m256 floor = _mm256_set1_ps(q.floor), ps = _mm256_set1_ps(q.positive);
    const __m256 ns = _mm256_set1_ps(q.negative), zero = _mm256_setzero_ps();
    // frames counts floats here, two per audio frame, and must be a multiple of 8; the arrays must
    // be aligned to 32 bytes for the aligned loads.
    for (int32_t g = 0; g < frames; g += 8) {
        // The upper half comes first in this call, so the values from g + 4 land above those from
        // g and match the order of hs and ds.
        const __m256 s1 = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_load_pd(y1s + g + 4)),
                                          _mm256_cvtpd_ps(_mm256_load_pd(y1s + g)));
        const __m256 s2 = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_load_pd(y2s + g + 4)),
                                          _mm256_cvtpd_ps(_mm256_load_pd(y2s + g)));
        const __m256 hv = _mm256_load_ps(hs + g), dv = _mm256_load_ps(ds + g);
        __m256 av = zero, af = zero;
        for (int32_t j = 0; j < 8; ++j) {
            const float* c = q.out[j];
            // Each sub-sample comes straight from the states at the start of its frame, not from
            // the sub-sample before it; that is what lets eight values be computed at once.
            const __m256 o = _mm256_fmadd_ps(
                _mm256_broadcast_ss(c), s1,
                _mm256_fmadd_ps(_mm256_broadcast_ss(c + 1), s2,
                                _mm256_fmadd_ps(_mm256_broadcast_ss(c + 2), hv,
                                                _mm256_mul_ps(_mm256_broadcast_ss(c + 3), dv))));
            // The slope takes the sample's sign, so slope * o is never negative and the divisor
            // stays at floor or above. For floor 1 and slopes of 10.1, o = 1 gives 1 / 11.1 and o
            // = -1 gives -1 / 11.1.
            const __m256 slope = _mm256_blendv_ps(ns, ps, _mm256_cmp_ps(o, zero, _CMP_GT_OQ));
            const __m256 y = _mm256_div_ps(o, _mm256_fmadd_ps(slope, o, floor));
            // Summed over the eight sub-samples, av is the frame's average and af the state after
            // it, both still without the share of the earlier state, which the third pass adds.
            av = _mm256_fmadd_ps(_mm256_broadcast_ss(q.average + j), y, av);
            af = _mm256_fmadd_ps(_mm256_broadcast_ss(q.after + j), y, af);
        }
        _mm256_store_ps(averages + g, av);
        _mm256_store_ps(afters + g, af);
    }
}

// The vector form in polyphase form, for one or two channels side by side. A first pass runs the
// input filter and the oversampling filter's two states once per frame (in double); a second
// computes the eight sub-samples of eight frames at once, clips them and weighs them into the clip
// filter's two sums (its state after the frame and the frame's average); a third runs the clip
// filter's state, the sum filter and the shelf once per frame. Within rounding of the sub-sample
// form; each channel's result is the same alone or beside another.
template <int32_t kChannels>
[[gnu::target("avx2")]] void ClipPolyphase(ClipDistortionKernel& k, const float* const* in, float* const* out,
                                           int32_t frames) noexcept {
    OversamplePhases phases;
    phases.Design(k.oversampleB0, k.oversampleK1, k.oversampleK2, kVectorOffsets, 0.0);
    // The clip filter over the eight sub-samples: c_k = r c_(k-1) + cc y_k, the average of c_0..c_7
    // and c_7 in terms of c_(-1) and y_0..y_7.
    const double cc = k.clipFilter, r = 1.0 - cc;
    // For each j, sum becomes 1 + r + ... + r^(7-j), the share y_j has in c_j to c_7. With cc =
    // 0.5, y_6 weighs 0.5 * 1.5 / 8 = 0.09375 in the average and 0.5 * 0.5 = 0.25 in the state
    // after the frame.
    double average[8], after[8], averageOfState = 0.0, afterOfState = 1.0;
    for (int32_t j = 0; j < 8; ++j) {
        double sum = 0.0, power = 1.0;
        for (int32_t m = j; m < 8; ++m) {
            sum += power;
            power *= r;
        }
        average[j] = cc * sum / 8.0;
        after[j] = cc * std::pow(r, 7 - j);
        afterOfState *= r;
        averageOfState += afterOfState / 8.0;
    }
    // Both channels side by side, lane by lane (one channel fills both lanes, the second unused):
    // the passes' arrays hold the two channels' values of a frame next to each other.
    alignas(32) double y1s[2 * kClipChunk], y2s[2 * kClipChunk];
    alignas(32) float us[2 * kClipChunk], hs[2 * kClipChunk], ds[2 * kClipChunk];
    alignas(32) float averages[2 * kClipChunk], afters[2 * kClipChunk];
    // For one channel this is 0, so both state pointers and both sample pointers name the first
    // channel, and the null second entries of in and out are never used.
    constexpr int32_t kSecond = kChannels - 1;
    const float* st0 = k.channels.get();
    const float* st1 = k.channels.get() + size_t(ClipDistortionKernel::kStateFloats) * size_t(kSecond);
    auto floats = [&](int32_t index) { return _mm_setr_ps(st0[index], st1[index], 0, 0); };
    auto doubles = [&](int32_t index, int32_t at) {
        return _mm_setr_pd(OversampleLoadState(st0, index, at), OversampleLoadState(st1, index, at));
    };
    __m128 tone = floats(ClipDistortionKernel::kTone), clip = floats(ClipDistortionKernel::kClip);
    __m128 sum = floats(ClipDistortionKernel::kSum), shelf = floats(ClipDistortionKernel::kShelf);
    __m128 previous = floats(ClipDistortionKernel::kPrevious);
    __m128d y1 = doubles(ClipDistortionKernel::kOversampleNew, kExactNew);
    __m128d y2 = doubles(ClipDistortionKernel::kOversampleOld, kExactOld);
    const __m128 ig = _mm_set1_ps(k.inputGain), ta = _mm_set1_ps(k.toneA), tb = _mm_set1_ps(k.toneB);
    const __m128 guard = _mm_set1_ps(kDenormalGuard);
    auto pd = [](double v) { return _mm_set1_pd(v); };
    const __m128d n10 = pd(phases.state[0][0]), n11 = pd(phases.state[0][1]), n12 = pd(phases.state[0][2]);
    const __m128d n13 = pd(phases.state[0][3]), n20 = pd(phases.state[1][0]), n21 = pd(phases.state[1][1]);
    const __m128d n22 = pd(phases.state[1][2]), n23 = pd(phases.state[1][3]);
    ClipPhaseCoefficients coefficients;
    for (int32_t j = 0; j < 8; ++j) {
        for (int32_t t = 0; t < 4; ++t)
            coefficients.out[j][t] = float(phases.out[j][t]);
        coefficients.average[j] = float(average[j]);
        coefficients.after[j] = float(after[j]);
    }
    coefficients.floor = k.driveFloor;
    coefficients.positive = k.positiveSlope;
    coefficients.negative = -k.negativeSlope;
    const __m128 aState = _mm_set1_ps(float(averageOfState)), cState = _mm_set1_ps(float(afterOfState));
    const __m128 dry = _mm_set1_ps(k.dryGain), wet = _mm_set1_ps(k.wetGain),
                 sumFilter = _mm_set1_ps(k.sumFilter);
    const __m128 shelfGain = _mm_set1_ps(k.shelfGain), shelfFeedback = _mm_set1_ps(k.shelfFeedback);
    // Float pairs read through __m64, which may alias floats (a double* read of them could be
    // moved ahead of the stores that wrote them).
    auto pair = [](const float* v) {
        return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(v));
    };
    for (int32_t at = 0; at < frames; at += kClipChunk) {
        const int32_t m = std::min(kClipChunk, frames - at);
        const float* a0 = in[0] + at;
        const float* a1 = in[kSecond] + at;
        for (int32_t i = 0; i < m; ++i) {
            const __m128 u = _mm_add_ps(_mm_mul_ps(ig, _mm_setr_ps(a0[i], a1[i], 0, 0)), guard);
            const __m128 w = _mm_sub_ps(u, _mm_mul_ps(ta, tone));
            // h is u less a first-order low pass of it. A steady input passes that low pass whole
            // and so drops out of h, apart from the guard.
            const __m128 h = _mm_sub_ps(u, _mm_add_ps(_mm_mul_ps(tb, _mm_add_ps(w, tone)), guard));
            tone = w;
            const __m128 d = _mm_sub_ps(h, previous);
            previous = h;
            _mm_storel_pi(reinterpret_cast<__m64*>(us + 2 * i), u);
            _mm_storel_pi(reinterpret_cast<__m64*>(hs + 2 * i), h);
            _mm_storel_pi(reinterpret_cast<__m64*>(ds + 2 * i), d);
            // The states are saved before they advance, because ClipPhases computes from the
            // frame's starting states.
            _mm_store_pd(y1s + 2 * i, y1);
            _mm_store_pd(y2s + 2 * i, y2);
            // The inputs' terms first: the states' own path is one product and two sums.
            const __m128d hd = _mm_cvtps_pd(h), dd = _mm_cvtps_pd(d);
            const __m128d i1 = _mm_add_pd(_mm_mul_pd(n12, hd), _mm_mul_pd(n13, dd));
            const __m128d i2 = _mm_add_pd(_mm_mul_pd(n22, hd), _mm_mul_pd(n23, dd));
            // The new y1 waits in z7 because the update of y2 still needs the old one.
            const __m128d z7 = _mm_add_pd(_mm_mul_pd(n10, y1), _mm_add_pd(_mm_mul_pd(n11, y2), i1));
            y2 = _mm_add_pd(_mm_mul_pd(n20, y1), _mm_add_pd(_mm_mul_pd(n21, y2), i2));
            y1 = z7;
        }
        // Rounded up to 4 frames, or 8 values, as ClipPhases works: m = 5 gives 16 values. The
        // added ones are zeroed, not left from an earlier chunk, and their results are not read.
        const int32_t padded = 2 * ((m + 3) & ~3);
        for (int32_t i = 2 * m; i < padded; ++i)
            us[i] = hs[i] = ds[i] = 0.0f, y1s[i] = y2s[i] = 0.0;
        ClipPhases(coefficients, y1s, y2s, hs, ds, averages, afters, padded);
        float* o0 = out[0] + at;
        float* o1 = out[kSecond] + at;
        for (int32_t i = 0; i < m; ++i) {
            // Both sums use clip as it stood before the frame, so a has to be computed before clip
            // is replaced.
            const __m128 a = _mm_add_ps(_mm_mul_ps(aState, clip), pair(averages + 2 * i));
            clip = _mm_add_ps(_mm_mul_ps(cState, clip), pair(afters + 2 * i));
            const __m128 v = _mm_add_ps(_mm_mul_ps(pair(us + 2 * i), dry), _mm_mul_ps(a, wet));
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_sub_ps(v, sum), sumFilter));
            const __m128 q = _mm_sub_ps(_mm_mul_ps(shelfGain, sum), _mm_mul_ps(shelfFeedback, shelf));
            const __m128 result = _mm_sub_ps(_mm_add_ps(sum, q), shelf);
            shelf = q;
            // The first pass has already read the whole chunk of input, so in and out may be the
            // same buffer.
            o0[i] = _mm_cvtss_f32(result);
            if (kChannels == 2)
                o1[i] = _mm_cvtss_f32(_mm_shuffle_ps(result, result, _MM_SHUFFLE(1, 1, 1, 1)));
        }
    }
    alignas(16) float fv[4];
    alignas(16) double dv[2];
    for (int32_t c = 0; c < kChannels; ++c) {
        float* st = k.channels.get() + size_t(ClipDistortionKernel::kStateFloats) * size_t(c);
        auto lane = [&](__m128 v) {
            _mm_store_ps(fv, v);
            return fv[c];
        };
        auto laneD = [&](__m128d v) {
            _mm_store_pd(dv, v);
            return dv[c];
        };
        st[ClipDistortionKernel::kTone] = lane(tone);
        st[ClipDistortionKernel::kClip] = lane(clip);
        st[ClipDistortionKernel::kSum] = lane(sum);
        st[ClipDistortionKernel::kShelf] = lane(shelf);
        OversampleStoreState(st, ClipDistortionKernel::kOversampleNew, kExactNew, laneD(y1));
        OversampleStoreState(st, ClipDistortionKernel::kOversampleOld, kExactOld, laneD(y2));
        st[ClipDistortionKernel::kPrevious] = lane(previous);
    }
}

} // namespace

// ClipPhases is built for both AVX2 and FMA, so both are asked for. The answer is found once and
// kept.
bool OversampleHasEightLanes() noexcept {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

// Coefficients for a second-order low pass at eight times fs, run as z = b0 x - k1 y1 - k2 y2 with
// output z + 2 y1 + y2. k1 and k2 share the factor b, so 1 + k1 + k2 = 4 b, and a steady input
// passes with gain 4 b0 / (4 b) = 1.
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

// Clears all kStateFloats of each channel, including the slots that hold the doubles; a kernel
// without channels is left alone.
int32_t ClipDistortionKernel::ClipDistortionKernelReset() noexcept {
    if (channels) std::memset(channels.get(), 0, sizeof(float) * kStateFloats * size_t(inputChannels));
    return 0;
}

// Turns the settings into coefficients without touching the channels' state, so the filters run on
// across a change. The returned code comes from the clamped values only; the input and output
// gains do not pass through clamp.
int32_t ClipDistortionKernel::ClipDistortionKernelSetParams(float drive, float tone, float symmetry,
                                                            float mix, float clip_filter, float sum_filter,
                                                            float tone_gain, float tone_frequency,
                                                            float input_gain, float output_gain,
                                                            float sample_rate) {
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
    input_gain =
        std::isnan(input_gain) ? 0.0f : std::fmax(-kGainLimitDb, std::fmin(kGainLimitDb, input_gain));
    output_gain =
        std::isnan(output_gain) ? 0.0f : std::fmax(-kGainLimitDb, std::fmin(kGainLimitDb, output_gain));

    inputGain = float(std::pow(10.0, 0.05 * double(input_gain)));
    // Near zero the clipper's gain is 1 / driveFloor: a drive of 0 gives a floor of 1, and 40
    // gives 0.01, a gain of 100.
    driveFloor = float(std::pow(10.0, -0.05 * double(drive)));
    // The size of a grows with that of symmetry and reaches 1.05 * 20 / 21 = 1 at 100. At 25, s is
    // 0.5, a is 1.05 * 2.5 / 3.5 = 0.75 and the slopes are 17.6 and 2.6; at 100 they are 20.1 and
    // 0.1. The 1.01 keeps the smaller slope above 0, without which that side would have no limit.
    const double s = std::sqrt(std::fabs(0.01 * double(symmetry)));
    const double sign = symmetry < 0.0f ? -1.0 : 1.0;
    const double a = sign * 1.05 * (1.0 - 1.0 / (20.0 * s * s * s + 1.0));
    positiveSlope = float(10.0 * (1.01 + a));
    negativeSlope = float(10.0 * (1.01 - a));
    const double m = 0.01 * double(mix);
    const double out = std::pow(10.0, 0.05 * double(output_gain));
    dryGain = float((1.0 - m) * out);
    // Large samples clip towards 1 / slope, so a smaller slope means a larger output; the square
    // root of the smaller slope partly makes up for that. With symmetry 0, mix 100 and an output
    // gain of 0 dB the factor is sqrt(10.1) * 0.315, about 1.
    wetGain = float(std::sqrt(double(std::fmin(positiveSlope, negativeSlope))) * m * out * 0.315);
    const double c = Cot(tone, fs);
    toneB = float(1.0 / (c + 1.0));
    toneA = 2.0f * toneB - 1.0f;
    // This filter runs once per sub-sample and so uses 8 * fs, while sumFilter runs once per
    // frame. At 48000 Hz a corner of 8000 Hz gives about 0.12 here and 0.65 for sumFilter.
    clipFilter = float(1.0 - std::exp(-2.0 * kPi * double(clip_filter) / (8.0 * double(fs))));
    sumFilter = float(1.0 - std::exp(-2.0 * kPi * double(sum_filter) / double(fs)));
    const double g = std::pow(10.0, 0.05 * double(tone_gain));
    // A cut moves the corner down by its own gain: -20 dB at 1000 Hz gives g = 0.1 and a corner of
    // 100 Hz.
    shelfFrequency = float(g - 1.0 >= 0.0 ? double(tone_frequency) : g * double(tone_frequency));
    const double cs = Cot(shelfFrequency, fs);
    const double t = cs / (1.0 + cs);
    // These two values make the shelf pass a steady signal unchanged and multiply the top of the
    // band by g: at half the sample rate the divisor 1 - shelfFeedback is 2 t, so the gain is 1 +
    // 2 t (g - 1) / (2 t) = g.
    shelfFeedback = float(1.0 - 2.0 * t);
    shelfGain = float(t * (g - 1.0));
    OversampleLowPass(fs, oversampleB0, oversampleK1, oversampleK2);
    return clamp.code();
}

int32_t ClipDistortionKernel::ProcessorProcess(const ChannelBufferRecord* in,
                                               ChannelBufferRecord* out) noexcept {
    if (!channels) return 0;
    const int32_t frames = in[0].frames;
    if (frames <= 0) return frames;
    bool packed = true;
    for (int32_t c = 0; c < inputChannels; ++c)
        packed = packed && in[c].stride == 1 && out[c].stride == 1;
    // Strided buffers take the per-channel form: the vector form reads packed samples only.
    if (packed && DspPathUsesVectorForm()) {
        // One input takes the mono form and any other count the stereo form, which uses channels 0
        // and 1.
        if (inputChannels == 1)
            ClipDistortionKernelVectorMono(in[0].samples, out[0].samples, frames);
        else
            ClipDistortionKernelVectorStereo(in[0].samples, in[1].samples, out[0].samples, out[1].samples,
                                             frames);
        return frames;
    }
    return KernelRunProcess(*this, true, KernelForm::EachChannel, in, out);
}

// Runs one channel frame by frame, taking the filter's steps sub-sample by sub-sample. Each output
// is written after its input is read, so in and out may be the same samples.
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

void ClipDistortionKernel::ClipDistortionKernelVectorMono(const float* in, float* out,
                                                          int32_t frames) noexcept {
    Vector(in, nullptr, out, nullptr, 1, frames);
}

void ClipDistortionKernel::ClipDistortionKernelVectorStereo(const float* l, const float* r, float* lo,
                                                            float* ro, int32_t frames) noexcept {
    Vector(l, r, lo, ro, 2, frames);
}

// Lane c carries channel c through the whole chain; the division is exact. Where the processor
// has AVX2, each channel runs the polyphase form instead.
void ClipDistortionKernel::Vector(const float* l, const float* r, float* lo, float* ro, int32_t n,
                                  int32_t frames) noexcept {
    if (!channels || frames <= 0) return;
    if (OversampleHasEightLanes() && polyphase) {
        const float* ins[2] = {l, r};
        float* outs[2] = {lo, ro};
        if (n == 2)
            ClipPolyphase<2>(*this, ins, outs, frames);
        else
            ClipPolyphase<1>(*this, ins, outs, frames);
        return;
    }
    float* s0 = channels.get();
    float* s1 = n == 2 ? channels.get() + kStateFloats : nullptr;
    // For one channel the second lane starts from zeros and runs on silence; its results are never
    // stored.
    auto lanes = [&](int32_t index) { return _mm_setr_ps(s0[index], s1 ? s1[index] : 0.0f, 0.0f, 0.0f); };
    __m128 tone = lanes(kTone), clip = lanes(kClip), sum = lanes(kSum), shelf = lanes(kShelf);
    __m128 y1 = lanes(kOversampleNew), y2 = lanes(kOversampleOld), previous = lanes(kPrevious);
    const __m128 ig = _mm_set1_ps(inputGain), guard = _mm_set1_ps(kDenormalGuard);
    const __m128 ta = _mm_set1_ps(toneA), tb = _mm_set1_ps(toneB);
    const __m128 b0 = _mm_set1_ps(oversampleB0), k1 = _mm_set1_ps(oversampleK1),
                 k2 = _mm_set1_ps(oversampleK2);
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
            const __m128 z =
                _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(b0, xk), _mm_mul_ps(k1, y1)), _mm_mul_ps(k2, y2));
            const __m128 o = _mm_add_ps(_mm_add_ps(z, _mm_mul_ps(two, y1)), y2);
            y2 = y1;
            y1 = z;
            // The choice is made with masks, as SSE2 has no blend; a sample of 0 takes ns, and the
            // division then gives 0.
            const __m128 slope =
                _mm_or_ps(_mm_and_ps(_mm_cmpgt_ps(o, zero), ps), _mm_andnot_ps(_mm_cmpgt_ps(o, zero), ns));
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
    // Lanes go back to the slots they were loaded from, so the next call carries on where this one
    // stopped.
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
