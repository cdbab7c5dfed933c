/*
 * Adds harmonics to a signal: each frame is high-passed, limited to -1..1, run as eight
 * sub-samples through a low-pass, a waveshaper and a second low-pass, then high-passed again and
 * added to the dry input. The scalar ProcessChannel, the SSE loop in Vector and ExciterPolyphase
 * compute this same chain, and ProcessorProcess picks the route. They share one block of state per
 * channel, loaded when a run starts and written back when it ends, so filters carry on across
 * calls. ExciterKernelConfigure has to allocate that block before audio is processed, and
 * ExciterKernelSetParams supplies the coefficients.
 */
#include "plugins/effectdsp/exciter.h"

#include "graphics/exceptions.h"
#include "oversample_phases.h"
#include "plugins/effectdsp/clip_distortion.h"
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
// The same count is written as a literal 8 in the step divisors, the coefficient tables and
// kExciterOffsets, so changing this constant alone would make the forms disagree.
constexpr int32_t kSubSamples = 8;

// Follows o * o + 2 * o with a cap at 1: 0.25 gives 0.5625, while 0.5 would give 1.25 and comes
// out as 1. The curve's lowest value is -1, at o = -1, so it needs no lower cap.
inline float Quadratic(float o) {
    const float s = o * o + 2.0f * o;
    return s > 1.0f ? 1.0f : s;
}

// An odd curve that returns 1 at o = 1 and -1 at o = -1; 0.5 gives 0.6875. It has no cap, so
// beyond those points it turns back: o = 2 returns -1.
inline float Cubic(float o) {
    return (1.5f - 0.5f * o * o) * o;
}

// The input high-pass: u less its first-order low-pass.
inline float HighPass(float u, float& s, float a, float b) {
    // Leaving the guard aside, a = 0, b = 0.5 and a zero state turn a constant input of 1 into 0.5
    // on the first call and 0 from the second on. The low-pass sum needs both the new w and the
    // old s, so s is replaced only after h is formed.
    const float w = u - a * s;
    const float h = u - (b * (w + s) + kDenormalGuard);
    s = w;
    return h;
}

// Has to stay a multiple of four: the polyphase form rounds a block up to four frames, and the
// rounded block must still fit arrays of 2 * kExciterChunk values.
constexpr int32_t kExciterChunk = 64;
// Offset j stands for the input h + j * step, the same points that the sub-sample loops form as
// xk.
constexpr float kExciterOffsets[8] = {0, 1, 2, 3, 4, 5, 6, 7}; // in eighths of the step

struct ExciterPhaseCoefficients {
    float out[8][5]; // each sub-sample of the first filter over its states, h, the step and 1
    float last[8], next[8], after[8]; // each shaped sub-sample's share of e_7 and of the two states
};

// The eight sub-samples of eight frames at a time through the first filter and the shaper, weighed
// into the second filter's last output and its two states. Fused multiply-adds only here.
[[gnu::target("avx2,fma")]] [[gnu::noinline]] void
ExciterPhases(const ExciterPhaseCoefficients& q, bool quadratic, const double* f1s, const double* f2s,
              const float* hs, const float* steps, float* lasts, float* nexts, float* afters,
              int32_t frames) noexcept {
    const __m256 one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f), half = _mm256_set1_ps(0.5f);
    const __m256 oneHalf = _mm256_set1_ps(1.5f), zero = _mm256_setzero_ps();
    // Here frames counts lane values, two for each frame of audio, and must be a multiple of 8
    // because each turn loads and stores eight. The loads and stores are the aligned kind, so the
    // arrays must start on 32-byte boundaries.
    for (int32_t g = 0; g < frames; g += 8) {
        // Four doubles narrow to four floats, so two loads are joined to fill eight lanes.
        // _mm256_set_m128 takes the upper half first, which is why g + 4 comes before g.
        const __m256 s1 = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_load_pd(f1s + g + 4)),
                                          _mm256_cvtpd_ps(_mm256_load_pd(f1s + g)));
        const __m256 s2 = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_load_pd(f2s + g + 4)),
                                          _mm256_cvtpd_ps(_mm256_load_pd(f2s + g)));
        const __m256 hv = _mm256_load_ps(hs + g), sv = _mm256_load_ps(steps + g);
        __m256 e = zero, n = zero, a = zero;
        for (int32_t j = 0; j < 8; ++j) {
            const float* c = q.out[j];
            // This is sub-sample j's filter output written directly from the frame's starting
            // states, h, the step and a constant. Nothing passes between lanes, because the first
            // pass has already worked out the starting states of each frame.
            const __m256 o = _mm256_fmadd_ps(
                _mm256_broadcast_ss(c), s1,
                _mm256_fmadd_ps(_mm256_broadcast_ss(c + 1), s2,
                                _mm256_fmadd_ps(_mm256_broadcast_ss(c + 2), hv,
                                                _mm256_fmadd_ps(_mm256_broadcast_ss(c + 3), sv,
                                                                _mm256_broadcast_ss(c + 4)))));
            const __m256 shaped =
                quadratic ? _mm256_min_ps(_mm256_fmadd_ps(o, o, _mm256_mul_ps(two, o)), one)
                          : _mm256_mul_ps(_mm256_fnmadd_ps(half, _mm256_mul_ps(o, o), oneHalf), o);
            // These sums hold only what the shaped sub-samples contribute. The third pass adds the
            // terms from the second filter's own states and the constants.
            e = _mm256_fmadd_ps(_mm256_broadcast_ss(q.last + j), shaped, e);
            n = _mm256_fmadd_ps(_mm256_broadcast_ss(q.next + j), shaped, n);
            a = _mm256_fmadd_ps(_mm256_broadcast_ss(q.after + j), shaped, a);
        }
        _mm256_store_ps(lasts + g, e);
        _mm256_store_ps(nexts + g, n);
        _mm256_store_ps(afters + g, a);
    }
}

// The vector form in polyphase form, one or two channels side by side: a first pass runs the input
// high-pass and the first filter's two states once per frame, a second the sub-samples of eight
// frames at once, a third the second filter's states and the output high-pass once per frame.
// Within rounding of the sub-sample form.
template <int32_t kChannels>
[[gnu::target("avx2")]] void ExciterPolyphase(ExciterKernel& k, const float* const* in, float* const* out,
                                              int32_t frames, int32_t first) noexcept {
    // The tables are designed afresh from k on each call, so a parameter change leaves no cached
    // copy to refresh. The drive goes into tail.Design, and the passes below do not multiply by it
    // again.
    OversamplePhases phases;
    phases.Design(k.oversampleB0, k.oversampleK1, k.oversampleK2, kExciterOffsets, kDenormalGuard);
    OversampleTail tail;
    tail.Design(k.drive, k.oversampleK1, k.oversampleK2, kDenormalGuard);
    ExciterPhaseCoefficients q;
    for (int32_t j = 0; j < 8; ++j) {
        for (int32_t t = 0; t < 5; ++t)
            q.out[j][t] = float(phases.out[j][t]);
        q.last[j] = float(tail.last[2 + j]);
        q.next[j] = float(tail.state[0][2 + j]);
        q.after[j] = float(tail.state[1][2 + j]);
    }
    const bool quadratic = k.color == 0.0f;
    // Both channels side by side, lane by lane (one channel fills both lanes, the second unused):
    // the passes' arrays hold the two channels' values of a frame next to each other.
    alignas(32) double f1s[2 * kExciterChunk], f2s[2 * kExciterChunk];
    alignas(32) float hs[2 * kExciterChunk], steps[2 * kExciterChunk], us[2 * kExciterChunk];
    alignas(32) float lasts[2 * kExciterChunk], nexts[2 * kExciterChunk], afters[2 * kExciterChunk];
    // With one channel this is 0, so lane 1 repeats the first channel's state and input, and the
    // null pointers at index 1 of in and out are not touched.
    constexpr int32_t kSecond = kChannels - 1;
    const float* st0 = k.channels.get() + size_t(ExciterKernel::kStateFloats) * size_t(first);
    const float* st1 = k.channels.get() + size_t(ExciterKernel::kStateFloats) * size_t(first + kSecond);
    auto floats = [&](int32_t index) { return _mm_setr_ps(st0[index], st1[index], 0, 0); };
    auto doubles = [&](int32_t index, int32_t at) {
        return _mm_setr_pd(OversampleLoadState(st0, index, at), OversampleLoadState(st1, index, at));
    };
    __m128 sIn = floats(ExciterKernel::kInput), previous = floats(ExciterKernel::kPrevious);
    __m128 sOut = floats(ExciterKernel::kOutput);
    // The exact-state offsets advance by two float slots per state. The stores at the end use the
    // same pairs, and the two lists must stay in step or a state would return to the wrong filter.
    __m128d f1 = doubles(ExciterKernel::kFirstNew, ExciterKernel::kExactStates);
    __m128d f2 = doubles(ExciterKernel::kFirstOld, ExciterKernel::kExactStates + 2);
    __m128d g1 = doubles(ExciterKernel::kSecondNew, ExciterKernel::kExactStates + 4);
    __m128d g2 = doubles(ExciterKernel::kSecondOld, ExciterKernel::kExactStates + 6);
    const __m128 fa = _mm_set1_ps(k.filterA), fb = _mm_set1_ps(k.filterB), dry = _mm_set1_ps(k.dryGain);
    const __m128 guard = _mm_set1_ps(kDenormalGuard), one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f);
    const __m128 eight = _mm_set1_ps(8.0f);
    auto pd = [](double v) { return _mm_set1_pd(v); };
    // The n1 row gives f1 and the n2 row f2 as they stand after all eight sub-samples. The weights
    // apply, in order, to the old f1, the old f2, h, the step and 1.
    const __m128d n10 = pd(phases.state[0][0]), n11 = pd(phases.state[0][1]), n12 = pd(phases.state[0][2]);
    const __m128d n13 = pd(phases.state[0][3]), n14 = pd(phases.state[0][4]);
    const __m128d n20 = pd(phases.state[1][0]), n21 = pd(phases.state[1][1]), n22 = pd(phases.state[1][2]);
    const __m128d n23 = pd(phases.state[1][3]), n24 = pd(phases.state[1][4]);
    // In these rows entries 0 and 1 weigh g1 and g2, and entry 10 is the constant. Entries 2 to 9
    // belong to the shaped sub-samples and were copied into q above.
    const __m128d e0 = pd(tail.last[0]), e1 = pd(tail.last[1]), e10 = pd(tail.last[10]);
    const __m128d m10 = pd(tail.state[0][0]), m11 = pd(tail.state[0][1]), m110 = pd(tail.state[0][10]);
    const __m128d m20 = pd(tail.state[1][0]), m21 = pd(tail.state[1][1]), m210 = pd(tail.state[1][10]);
    // The states live outside this loop, so 100 frames run as 64 and then 36 with nothing reset in
    // between.
    for (int32_t at = 0; at < frames; at += kExciterChunk) {
        const int32_t m = std::min(kExciterChunk, frames - at);
        const float* a0 = in[0] + at;
        const float* a1 = in[kSecond] + at;
        for (int32_t i = 0; i < m; ++i) {
            const __m128 u = _mm_add_ps(_mm_setr_ps(a0[i], a1[i], 0, 0), guard);
            const __m128 w = _mm_sub_ps(u, _mm_mul_ps(fa, sIn));
            __m128 h = _mm_sub_ps(u, _mm_add_ps(_mm_mul_ps(fb, _mm_add_ps(w, sIn)), guard));
            sIn = w;
            h = _mm_max_ps(_mm_min_ps(h, one), minusOne);
            const __m128 step = _mm_div_ps(_mm_sub_ps(h, previous), eight);
            previous = h;
            // u is kept for the dry path in the third pass. A block's input is read in full before
            // its output is written, so a channel may be processed in place.
            _mm_storel_pi(reinterpret_cast<__m64*>(us + 2 * i), u);
            _mm_storel_pi(reinterpret_cast<__m64*>(hs + 2 * i), h);
            _mm_storel_pi(reinterpret_cast<__m64*>(steps + 2 * i), step);
            // Stored before the update, since ExciterPhases works from the states at the start of
            // the frame.
            _mm_store_pd(f1s + 2 * i, f1);
            _mm_store_pd(f2s + 2 * i, f2);
            const __m128d hd = _mm_cvtps_pd(h), sd = _mm_cvtps_pd(step);
            const __m128d i1 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(n12, hd), _mm_mul_pd(n13, sd)), n14);
            const __m128d i2 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(n22, hd), _mm_mul_pd(n23, sd)), n24);
            // The inputs' terms first: each state's own path is one product and a sum or two.
            const __m128d z7 = _mm_add_pd(_mm_mul_pd(n10, f1), _mm_add_pd(_mm_mul_pd(n11, f2), i1));
            // The new f2 still depends on the old f1, so the new f1 waits in z7 until this line is
            // done.
            f2 = _mm_add_pd(_mm_mul_pd(n20, f1), _mm_add_pd(_mm_mul_pd(n21, f2), i2));
            f1 = z7;
        }
        // Rounds up to four frames, or eight lane values: m = 5 gives 16 values, of which 10 are
        // real. The rest are zeroed so the vector pass does not compute on unset or leftover
        // numbers, and its results there are not read.
        const int32_t padded = 2 * ((m + 3) & ~3);
        for (int32_t i = 2 * m; i < padded; ++i)
            hs[i] = steps[i] = 0.0f, f1s[i] = f2s[i] = 0.0;
        ExciterPhases(q, quadratic, f1s, f2s, hs, steps, lasts, nexts, afters, padded);
        float* o0 = out[0] + at;
        float* o1 = out[kSecond] + at;
        for (int32_t i = 0; i < m; ++i) {
            // Float pairs read through __m64, which may alias floats (a double* read of them could
            // be moved ahead of the stores that wrote them).
            auto pair = [&](const float* v) {
                return _mm_cvtps_pd(
                    _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(v + 2 * i)));
            };
            // Uses g1 and g2 from before this frame, so it comes ahead of both updates. Only the
            // eighth sub-sample's output is formed, which brings the rate back to one value per
            // frame.
            const __m128d last =
                _mm_add_pd(_mm_mul_pd(e0, g1), _mm_add_pd(_mm_add_pd(pair(lasts), e10), _mm_mul_pd(e1, g2)));
            const __m128d z7 = _mm_add_pd(_mm_mul_pd(m10, g1),
                                          _mm_add_pd(_mm_add_pd(pair(nexts), m110), _mm_mul_pd(m11, g2)));
            g2 = _mm_add_pd(_mm_mul_pd(m20, g1),
                            _mm_add_pd(_mm_add_pd(pair(afters), m210), _mm_mul_pd(m21, g2)));
            g1 = z7;
            const __m128 x = _mm_cvtpd_ps(last);
            const __m128 w = _mm_sub_ps(x, _mm_mul_ps(fa, sOut));
            const __m128 y = _mm_sub_ps(x, _mm_add_ps(_mm_mul_ps(fb, _mm_add_ps(w, sOut)), guard));
            sOut = w;
            const __m128 u = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(us + 2 * i));
            const __m128 result = _mm_add_ps(_mm_mul_ps(u, dry), y);
            o0[i] = _mm_cvtss_f32(result);
            if (kChannels == 2)
                o1[i] = _mm_cvtss_f32(_mm_shuffle_ps(result, result, _MM_SHUFFLE(1, 1, 1, 1)));
        }
    }
    alignas(16) float fv[4];
    alignas(16) double dv[2];
    // Lane c returns to channel first + c; with one channel the copy in lane 1 is dropped.
    for (int32_t c = 0; c < kChannels; ++c) {
        float* st = k.channels.get() + size_t(ExciterKernel::kStateFloats) * size_t(first + c);
        auto lane = [&](__m128 v) {
            _mm_store_ps(fv, v);
            return fv[c];
        };
        auto laneD = [&](__m128d v) {
            _mm_store_pd(dv, v);
            return dv[c];
        };
        st[ExciterKernel::kInput] = lane(sIn);
        OversampleStoreState(st, ExciterKernel::kFirstNew, ExciterKernel::kExactStates, laneD(f1));
        OversampleStoreState(st, ExciterKernel::kFirstOld, ExciterKernel::kExactStates + 2, laneD(f2));
        OversampleStoreState(st, ExciterKernel::kSecondNew, ExciterKernel::kExactStates + 4, laneD(g1));
        OversampleStoreState(st, ExciterKernel::kSecondOld, ExciterKernel::kExactStates + 6, laneD(g2));
        st[ExciterKernel::kPrevious] = lane(previous);
        st[ExciterKernel::kOutput] = lane(sOut);
    }
}

} // namespace

// Gives each input channel its own run of kStateFloats zeroed floats. A rejected layout returns
// before any field changes, so the previous setup stays usable. A successful call discards the old
// filter history and leaves the coefficients alone.
int32_t ExciterKernel::ExciterKernelConfigure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    std::unique_ptr<float[]> fresh(new (std::nothrow) float[size_t(kStateFloats) * size_t(inputs)]());
    if (!fresh) graphics::GfxThrowAllocationError();
    channels = std::move(fresh);
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

// Clears the filter history but keeps the coefficients and channel counts. With no block allocated
// it does nothing.
int32_t ExciterKernel::ExciterKernelReset() noexcept {
    if (channels) std::memset(channels.get(), 0, sizeof(float) * kStateFloats * size_t(inputChannels));
    return 0;
}

// Forces each value into its range, then derives the coefficients. The filter states are not
// cleared, so a change takes effect within running audio. The returned code comes from the one
// clamp object that all five values pass through.
int32_t ExciterKernel::ExciterKernelSetParams(float frequency, float color_value, float harmonics,
                                              float input, float sample_rate) {
    KernelClamp clamp;
    frequency = clamp(frequency, 20.0f, 20000.0f);
    color_value = clamp(color_value, 0.0f, 1.0f);
    harmonics = clamp(harmonics, 0.0f, 1000.0f);
    input = clamp(input, 0.0f, 1.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);
    // Above 0.45 of the rate the cotangent form loses its stability (it divides by zero at 3/4).
    const double c = 1.0 / std::tan(kPi * double(LimitCorner(frequency, fs)) / double(fs));
    // At a quarter of the rate, say 12000 Hz at 48000, the tangent is 1, so c = 1, filterB = 0.5
    // and filterA = 0. Because 2 * filterB equals 1 + filterA, the low-pass keeps a constant at
    // its level and the high-pass removes it.
    filterB = float(1.0 / (c + 1.0));
    filterA = 2.0f * filterB - 1.0f;
    OversampleLowPass(fs, oversampleB0, oversampleK1, oversampleK2);
    // Must follow OversampleLowPass, which sets oversampleB0. drive serves as the second filter's
    // input gain with the harmonics gain folded in: harmonics of 25 gives 1 times oversampleB0,
    // and 100 gives 4 times.
    drive = harmonics * 0.01f * oversampleB0 * 4.0f;
    // A switch rather than a level: inputs of 0.3 and 1 both give a dry gain of 1.
    dryGain = input > 0.0f ? 1.0f : 0.0f;
    // The processing forms only compare this with zero. Negative zero equals zero, so a parameter
    // of 0 picks the quadratic curve and any larger value the cubic one.
    color = -color_value;
    return clamp.code();
}

// The arguments must be the sine and cosine of one angle, and h2 is the low-pass's squared
// magnitude there. At half the sample rate, with sine 0 and cosine -1, h2 is 0 and the result is 0
// dB.
float ExciterKernel::ExciterKernelResponseDb(float sin_w, float cos_w) const noexcept {
    const double b = filterB, a = filterA, s = sin_w, c = cos_w;
    const double h2 = b * b * ((c + 1.0) * (c + 1.0) + s * s) / ((c + a) * (c + a) + s * s);
    return float(20.0 * std::log10(1.0 - std::sqrt(h2)));
}

// Without a state block it returns 0 and leaves the output as it was; a frame count of zero or
// less is handed straight back. The count comes from in[0] alone, so the vector route relies on
// the other buffers being at least as long.
int32_t ExciterKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    if (!channels) return 0;
    const int32_t frames = in[0].frames;
    if (frames <= 0) return frames;
    // The vector entry points take bare pointers and advance by one sample, so a single strided
    // buffer sends the whole call down the general route.
    bool packed = true;
    for (int32_t c = 0; c < inputChannels; ++c)
        packed = packed && in[c].stride == 1 && out[c].stride == 1;
    if (packed && DspPathUsesVectorForm()) {
        // The else branch runs channel 0 alone, so this route counts on inputChannels being 1 or
        // 2.
        if (inputChannels == 2)
            ExciterKernelVectorStereo(in[0].samples, in[1].samples, out[0].samples, out[1].samples, frames);
        else
            ExciterKernelVectorChannel(in[0].samples, out[0].samples, frames, 0);
        return frames;
    }
    return KernelRunProcess(*this, true, KernelForm::EachChannel, in, out);
}

void ExciterKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os, int32_t frames,
                                   int32_t, int32_t c) noexcept {
    float* st = channels.get() + size_t(kStateFloats) * size_t(c);
    float sIn = st[kInput], f1 = st[kFirstNew], f2 = st[kFirstOld], g1 = st[kSecondNew], g2 = st[kSecondOld];
    float previous = st[kPrevious], sOut = st[kOutput];
    const bool quadratic = color == 0.0f;
    for (int32_t i = 0; i < frames; ++i) {
        // The index is widened before the multiplication, so a long buffer with a large stride
        // does not overflow 32 bits.
        const float u = in[std::ptrdiff_t(i) * is] + kDenormalGuard;
        float h = HighPass(u, sIn, filterA, filterB);
        h = h > 1.0f ? 1.0f : (h < -1.0f ? -1.0f : h);
        // Going from previous = 0 to h = 0.8 gives a step of 0.1, and the loop feeds the filter
        // 0.8, 0.9 and so on up to 1.5.
        const float step = (h - previous) / 8.0f;
        previous = h;
        float e = 0.0f;
        for (int32_t k = 0; k < kSubSamples; ++k) {
            const float xk = h + float(k) * step;
            // z is the filter's new state, and o weighs the new and the two older states 1, 2, 1.
            // Both are formed before the states shift, and f2 must take f1's value before f1 is
            // overwritten.
            const float z = oversampleB0 * xk + kDenormalGuard - oversampleK1 * f1 - oversampleK2 * f2;
            const float o = z + 2.0f * f1 + f2;
            f2 = f1;
            f1 = z;
            const float s = quadratic ? Quadratic(o) : Cubic(o);
            const float z2 = s * drive + kDenormalGuard - oversampleK1 * g1 - oversampleK2 * g2;
            // Overwritten on each turn, so the eighth sub-sample's value is the one that leaves
            // the loop. The other seven still have to run because they move g1 and g2 forward.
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

void ExciterKernel::ExciterKernelVectorChannel(const float* in, float* out, int32_t frames,
                                               int32_t c) noexcept {
    Vector(in, nullptr, out, nullptr, frames, c);
}

void ExciterKernel::ExciterKernelVectorStereo(const float* l, const float* r, float* lo, float* ro,
                                              int32_t frames) noexcept {
    Vector(l, r, lo, ro, frames, 0);
}

// Lane 0 carries channel `first`, lane 1 the next channel when `r` is given. The recursions add
// their older term first, which shortens the chain from one sub-sample to the next.
void ExciterKernel::Vector(const float* l, const float* r, float* lo, float* ro, int32_t frames,
                           int32_t first) noexcept {
    // r and ro must be given or left out together: r decides whether a second channel is loaded,
    // while the loop below writes a second output whenever ro is set.
    if (!channels || frames <= 0) return;
    // The polyphase form contains AVX2 and FMA instructions, which a CPU lacking them cannot
    // execute, so this check has to come before the call.
    if (polyphase && OversampleHasEightLanes()) {
        const float* ins[2] = {l, r};
        float* outs[2] = {lo, ro};
        if (r)
            ExciterPolyphase<2>(*this, ins, outs, frames, first);
        else
            ExciterPolyphase<1>(*this, ins, outs, frames, first);
        return;
    }
    float* s0 = channels.get() + size_t(kStateFloats) * size_t(first);
    float* s1 = r ? s0 + kStateFloats : nullptr;
    // Without r, lane 1 starts from zeros and its results are dropped at the end.
    auto lanes = [&](int32_t index) { return _mm_setr_ps(s0[index], s1 ? s1[index] : 0.0f, 0.0f, 0.0f); };
    __m128 sIn = lanes(kInput), f1 = lanes(kFirstNew), f2 = lanes(kFirstOld), g1 = lanes(kSecondNew);
    __m128 g2 = lanes(kSecondOld), previous = lanes(kPrevious), sOut = lanes(kOutput);
    const bool quadratic = color == 0.0f;
    const __m128 fa = _mm_set1_ps(filterA), fb = _mm_set1_ps(filterB), dry = _mm_set1_ps(dryGain);
    const __m128 b0 = _mm_set1_ps(oversampleB0), k1 = _mm_set1_ps(oversampleK1),
                 k2 = _mm_set1_ps(oversampleK2);
    // Despite its name, eighth holds 8 and is used as a divisor.
    const __m128 guard = _mm_set1_ps(kDenormalGuard), eighth = _mm_set1_ps(8.0f);
    const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f), two = _mm_set1_ps(2.0f);
    const __m128 half = _mm_set1_ps(0.5f), oneHalf = _mm_set1_ps(1.5f), dv = _mm_set1_ps(drive);
    auto highPass = [&](__m128 u, __m128& st) {
        const __m128 w = _mm_sub_ps(u, _mm_mul_ps(fa, st));
        const __m128 h = _mm_sub_ps(u, _mm_add_ps(_mm_mul_ps(fb, _mm_add_ps(w, st)), guard));
        st = w;
        return h;
    };
    for (int32_t i = 0; i < frames; ++i) {
        const __m128 u = _mm_add_ps(_mm_setr_ps(l[i], r ? r[i] : 0.0f, 0.0f, 0.0f), guard);
        const __m128 h = _mm_max_ps(_mm_min_ps(highPass(u, sIn), one), minusOne);
        const __m128 step = _mm_div_ps(_mm_sub_ps(h, previous), eighth);
        previous = h;
        __m128 e = _mm_setzero_ps();
        for (int32_t k = 0; k < kSubSamples; ++k) {
            const __m128 xk = _mm_add_ps(h, _mm_mul_ps(_mm_set1_ps(float(k)), step));
            // f1 was produced by the sub-sample just before, so its product is subtracted last and
            // the other terms need not wait for it. The scalar loop subtracts in the other order,
            // so the last bits can differ.
            const __m128 z = _mm_sub_ps(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(b0, xk), guard), _mm_mul_ps(k2, f2)),
                                        _mm_mul_ps(k1, f1));
            const __m128 o = _mm_add_ps(_mm_add_ps(z, _mm_mul_ps(two, f1)), f2);
            f2 = f1;
            f1 = z;
            __m128 sh;
            if (quadratic)
                sh = _mm_min_ps(_mm_add_ps(_mm_mul_ps(o, o), _mm_mul_ps(two, o)), one);
            else
                sh = _mm_mul_ps(_mm_sub_ps(oneHalf, _mm_mul_ps(half, _mm_mul_ps(o, o))), o);
            const __m128 z2 = _mm_sub_ps(
                _mm_sub_ps(_mm_add_ps(_mm_mul_ps(sh, dv), guard), _mm_mul_ps(k2, g2)), _mm_mul_ps(k1, g1));
            e = _mm_add_ps(_mm_add_ps(z2, _mm_mul_ps(two, g1)), g2);
            g2 = g1;
            g1 = z2;
        }
        alignas(16) float y[4];
        _mm_store_ps(y, _mm_add_ps(_mm_mul_ps(u, dry), highPass(e, sOut)));
        lo[i] = y[0];
        if (ro) ro[i] = y[1];
    }
    // s1 is null for a single channel, which keeps the neighbouring channel's state untouched.
    auto store = [&](int32_t index, __m128 v) {
        alignas(16) float f[4];
        _mm_store_ps(f, v);
        s0[index] = f[0];
        if (s1) s1[index] = f[1];
    };
    store(kInput, sIn);
    store(kFirstNew, f1);
    store(kFirstOld, f2);
    store(kSecondNew, g1);
    store(kSecondOld, g2);
    store(kPrevious, previous);
    store(kOutput, sOut);
}

} // namespace mizar::plugins
