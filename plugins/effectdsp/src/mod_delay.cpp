/*
 * Mixes each input with a copy of itself read from a feedback delay line at a distance swept by
 * two triangle LFOs, optionally passing the result through a second line swept against the first.
 * ModDelayKernelConfigure allocates lines and state and comes first, because
 * ModDelayKernelSetParams scales the stereo offset by the channel count and ModDelayKernelClear
 * copies the mix that was set. ProcessorProcess picks ProcessStereoEight for plain two-channel
 * records and KernelRunProcess otherwise. ProcessStereoEight and ProcessChannel keep their state
 * in the same ChannelState, so consecutive calls may alternate between them, and a change to the
 * arithmetic of one must be repeated in the other.
 */
#include "plugins/effectdsp/mod_delay.h"
#include "line_window.h"

#include "graphics/exceptions.h"
#include "plugins/framework/dsp_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <new>

namespace mizar::plugins {
namespace {

// Share of the remaining distance that modulation, mix and feedback cover per frame: after 1000
// frames about 63 percent of a step is done.
constexpr float kSmoother = 0.001f;
constexpr float kModulationGuard = 1.0e-20f;
constexpr float kBypassMix = 0.00001f;
constexpr float kMaxLfoHz = 20.0f;
constexpr double kPi = 3.14159265358979;

// A phase in -1..1 (2 units a cycle).
float WrapPhase(float p) {
    // A NaN phase fails both loop tests below and would stay NaN in the state for good, so it
    // restarts at 0.
    if (!(p == p)) return 0.0f;
    while (p > 1.0f)
        p -= 2.0f;
    // The lower end is excluded and the upper included: -1 becomes 1, and 1 stays.
    while (p <= -1.0f)
        p += 2.0f;
    return p;
}

// A phase in -1..1 moved by an offset in -1..1, back in -1..1.
float Shifted(float phase, float offset) {
    // Two values in -1..1 sum to -2..2, so one correction is enough: 0.75 + 0.5 = 1.25 becomes
    // -0.75.
    float p = phase + offset;
    if (p > 1.0f)
        p -= 2.0f;
    else if (p <= -1.0f)
        p += 2.0f;
    return p;
}

float Allpass(float hz, float fs) {
    const double f = LimitCorner(hz, fs);
    // Falls as the corner rises: a corner at a quarter of the sample rate has tangent 1 and gives
    // 0.5.
    return float(1.0 / (1.0 + std::tan(kPi * f / fs)));
}

// Channel 1's speeds are taken as given, but held to the LFO range so no phase runs away.
float SafeSpeed(float hz) {
    // The comparison is false for NaN as well as for negative speeds, so both give 0.
    return hz >= 0.0f ? std::min(hz, kMaxLfoHz) : 0.0f;
}

bool ModDelayHasAvx2() {
    // Tested once and kept. ProcessStereoEight is compiled for AVX2 and must not be entered on a
    // processor without it.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// line[i] and line[(i + 1) & mask] for eight lane indices: from one window of the line where the
// taps move slowly, otherwise two gathers.
[[gnu::target("avx2"), gnu::always_inline]] inline void
ModDelayRead8(const float* line, __m256i i, __m256i mask8, int32_t length, __m256& v0, __m256& v1) {
    // The window read needs no mask, since it refuses windows that run past the end of the line.
    // On false, v0 and v1 are still unset.
    if (ReadLineWindow8(line, i, length, v0, v1)) return;
    v0 = _mm256_i32gather_ps(line, i, 4);
    // The mask pairs the last sample of the line with the first, as the ring requires.
    v1 = _mm256_i32gather_ps(line, _mm256_and_si256(_mm256_add_epi32(i, _mm256_set1_epi32(1)), mask8), 4);
}

// One channel's state while the stereo form runs.
struct ModDelayLane {
    // a and b point into the kernel's line memory and own nothing. w is the write index, h1 and h2
    // are the last two values read by tap A, newest first, and g1 and g2 the same for tap B.
    float* a;
    float* b;
    uint32_t w;
    float h1, h2, g1, g2;
};

} // namespace

int32_t ModDelayKernel::ModDelayKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate) {
    // A refused layout returns before anything changes, so the previous configuration stays in
    // use.
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    const float fs = std::clamp(sample_rate == sample_rate ? sample_rate : 0.0f, 0.0f, kMaxKernelRate);
    // A tenth of a second of samples. A NaN rate counts as 0, which leaves the length at kMinLine.
    const int32_t wanted = int32_t(fs * 0.1f);
    int32_t length = kMinLine;
    // Doubling keeps a power-of-two length, which every index mask of length - 1 relies on. At
    // 48000 Hz wanted is 4800, so a power-of-two start no larger than 8192 ends at 8192.
    while (length < wanted)
        length *= 2;
    // Both blocks are obtained, zeroed, before any member is touched, so a failed allocation
    // leaves the old state whole.
    std::unique_ptr<ChannelState[]> fresh(new (std::nothrow) ChannelState[size_t(inputs)]());
    std::unique_ptr<float[]> lines(new (std::nothrow) float[2 * size_t(length) * size_t(outputs)]());
    if (!fresh || !lines) graphics::GfxThrowAllocationError();
    channels = std::move(fresh);
    memory = std::move(lines);
    lineLength = length;
    for (int32_t c = 0; c < 2; ++c) {
        // Each output channel owns 2 * length samples, line A first and line B right behind it.
        // Channels without an output get null, which the processing tests for.
        lineA[c] = c < outputs ? memory.get() + 2 * size_t(c) * size_t(length) : nullptr;
        lineB[c] = c < outputs ? lineA[c] + length : nullptr;
    }
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

int32_t ModDelayKernel::ModDelayKernelClear() noexcept {
    // Before the first successful configuration there is nothing to clear.
    if (!channels) return 0;
    for (int32_t c = 0; c < inputChannels; ++c)
        channels[size_t(c)] = ChannelState{};
    std::memset(memory.get(), 0, sizeof(float) * 2 * size_t(lineLength) * size_t(outputChannels));
    // A clear never fades the wet signal in.
    for (int32_t c = 0; c < outputChannels && c < inputChannels; ++c)
        channels[size_t(c)].mix = mix;
    return 0;
}

int32_t ModDelayKernel::ModDelayKernelSetParams(const float (&v)[17], float sample_rate) {
    KernelClamp clamp;
    // clamp also gathers a status over all its calls, which the last line returns; a value outside
    // its range is used clamped.
    const float p1 = clamp(v[0], 0.0f, 100.0f);
    const float p2 = clamp(v[1], 0.0f, 100.0f);
    const float p3 = clamp(v[2], 0.0f, 100.0f);
    const float p4 = clamp(v[3], 0.0f, 20.0f);
    const float p5 = clamp(v[4], 0.0f, 20.0f);
    const float p6 = clamp(v[5], 0.0f, 100.0f);
    const float p7 = clamp(v[6], -99.0f, 99.0f);
    const float p8 = clamp(v[7], 0.0f, 100.0f);
    const float p9 = clamp(v[8], 0.0f, 1.0f);
    const float p10 = clamp(v[9], 0.0f, 1.0f);
    const float p11 = clamp(v[10], -180.0f, 360.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);

    mix = p1 * 0.01f;
    // In samples, from 1 to 1001. The added 1 keeps the write position ahead of the read index
    // even at p2 = 0.
    baseDelay = 10 * int32_t(p2) + 1;
    // A cycle spans 2 phase units, so 1 Hz at 48000 Hz advances by 2 / 48000 and takes 48000
    // frames.
    const float k = 2.0f / fs;
    lfo1Increment[0] = k * p4;
    lfo2Increment[0] = k * p5;
    linked = v[16] == 0.0f ? 1 : 0;
    lfo1Increment[1] = linked ? lfo1Increment[0] : k * SafeSpeed(v[14]);
    lfo2Increment[1] = linked ? lfo2Increment[0] : k * SafeSpeed(v[15]);
    lfo2Weight = p6 * 0.01f;
    // The weights sum to 1, so the combined LFO stays in 0..1, as the modulation depth and the
    // output gain expect.
    lfo1Weight = 1.0f - lfo2Weight;
    feedback = p7 * 0.01f;
    // Scaled by the mix, so a fully dry setting has no amplitude modulation either.
    amplitudeModulation = p8 * mix * 0.01f;
    if (p10 == 0.0f) {
        depth = 10.0f * p3;
    } else {
        // A faster LFO 1 gets a proportionally smaller sweep.
        if (p4 != 0.0f) depth = 10.0f / p4 * p3;
        depth = std::min(depth, kMaxConstantDepth);
    }
    antiPitchOn = p9 > 0.0f ? 1 : 0;
    if (antiPitchOn) {
        const double m = mix;
        // The factor runs from 0 at a dry mix to -1 at a full one, and both halves meet at -0.5
        // for m = 0.5. At -1 tap B sits dep - mod samples back, so it moves opposite to tap A.
        antiPitch = m <= 0.5 ? float(0.25 * std::cos(4 * kPi * m * m) - 0.25)
                             : float(-0.75 - 0.25 * std::cos(4 * kPi * (m - 1) * (m - 1)));
    }
    const float phase = p11 < 0.0f ? p11 + 360.0f : p11;
    // Turns degrees into phase units per channel: with two outputs 90 degrees gives 90 / 180 =
    // 0.5, a quarter of a cycle. The channel count is the one configured at the time of this call.
    stereoPhaseOffset = linked ? phase / (360.0f / float(std::max(outputChannels, 1))) : 0.0f;
    trueAnalog = v[11] == 1.0f ? 1 : 0;
    allpassCoefficient[0] = Allpass(v[12], fs);
    allpassCoefficient[1] = Allpass(v[13], fs);
    // Truncated, not rounded: a baseDelay of 201 with a depth of 100 gives 1505.
    result = TruncToInt((double(baseDelay) + depth) * 5.0);
    return clamp.code();
}

int32_t ModDelayKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    const int32_t frames = in[0].frames;
    // The stereo form has no allpass stage, no dry bypass and no strides, so analog mode, a zero
    // mix and interleaved buffers go to the other path.
    if (channels && frames > 0 && inputChannels == 2 && outputChannels == 2 && lineA[0] && lineA[1] &&
        !trueAnalog && mix != 0.0f && in[0].stride == 1 && in[1].stride == 1 && out[0].stride == 1 &&
        out[1].stride == 1 && DspPathUsesVectorForm() && ModDelayHasAvx2()) {
        // Channel by channel, the left output is written before the right input is read: the
        // stereo form takes only records where that cannot matter.
        const float* r = in[1].samples;
        const float* lo = out[0].samples;
        if (lo + frames <= r || r + frames <= lo) {
            ProcessStereoEight(in[0].samples, r, out[0].samples, out[1].samples, frames);
            return frames;
        }
    }
    return KernelRunProcess(*this, channels != nullptr, KernelForm::EachChannel, in, out);
}

// Operation for operation the channel form: the serial part (phases, LFO sum, the smoothed
// modulation, mix and feedback) of both channels in the lanes of one register, a frame at a time;
// then per channel eight frames' taps, filters and outputs side by side. A group whose taps reach a
// sample written within its own eight frames runs frame by frame from the same serial values.
[[gnu::target("avx2")]] void ModDelayKernel::ProcessStereoEight(const float* l, const float* r, float* lo,
                                                                float* ro, int32_t frames) noexcept {
    ChannelState& s0 = channels[0];
    ChannelState& s1 = channels[1];
    const int32_t length = lineLength;
    // Works as a ring index only because the length is a power of two.
    const uint32_t mask = uint32_t(length - 1);
    const float fl = float(length);
    // Tap A reads at w - mod while the input goes in at w + d, so a sample comes back d + mod
    // frames later: 201 and 30.5 make 231.5 frames.
    const int32_t d = std::min(baseDelay, length - 1);
    const float w2 = lfo2Weight, w1 = 1.0f - w2;
    const float dep = std::min(depth, fl - 1.0f), targetMix = mix, targetFeedback = feedback;
    const float am = amplitudeModulation, cc = antiPitch;
    const bool anti = antiPitchOn;
    const float phi1L = WrapPhase(s0.lfo1Phase), phi2L = WrapPhase(s0.lfo2Phase);
    // Linked channels both start from the left phases; the right one differs only by its offset,
    // added at reading time.
    const float phi1R = linked ? phi1L : WrapPhase(s1.lfo1Phase);
    const float phi2R = linked ? phi2L : WrapPhase(s1.lfo2Phase);
    const float offL = WrapPhase(0.0f * stereoPhaseOffset), offR = WrapPhase(1.0f * stereoPhaseOffset);

    // Lanes: LFO 1 left, right, LFO 2 left, right.
    __m128 phase = _mm_setr_ps(phi1L, phi1R, phi2L, phi2R);
    const __m128 inc = _mm_setr_ps(lfo1Increment[0], lfo1Increment[1], lfo2Increment[0], lfo2Increment[1]);
    const __m128 off = _mm_setr_ps(offL, offR, offL, offR);
    const __m128 weight = _mm_setr_ps(w1, w1, w2, w2);
    const __m128 one4 = _mm_set1_ps(1.0f), two4 = _mm_set1_ps(2.0f), minusOne4 = _mm_set1_ps(-1.0f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 dep4 = _mm_set1_ps(dep), smoother4 = _mm_set1_ps(kSmoother);
    // Lanes: modulation left, right, mix left, right; feedback left, right.
    __m128 smooth = _mm_setr_ps(s0.modulation, s1.modulation, s0.mix, s1.mix);
    __m128 smoothFb = _mm_setr_ps(s0.feedback, s1.feedback, 0.0f, 0.0f);
    const __m128 guard = _mm_setr_ps(kModulationGuard, kModulationGuard, kDenormalGuard, kDenormalGuard);
    // The modulation is held below the line length, while infinity lets the mix lanes pass through
    // the same minimum unchanged.
    const __m128 cap = _mm_setr_ps(fl - 2.0f, fl - 2.0f, INFINITY, INFINITY);
    const __m128 mixTarget = _mm_set1_ps(targetMix), fbTarget = _mm_set1_ps(targetFeedback);
    const __m128 denormal4 = _mm_set1_ps(kDenormalGuard);

    ModDelayLane lane[2] = {
        {lineA[0], lineB[0], uint32_t(s0.write) & mask, s0.tapA1, s0.tapA2, s0.tapB1, s0.tapB2},
        {lineA[1], lineB[1], uint32_t(s1.write) & mask, s1.tapA1, s1.tapA2, s1.tapB1, s1.tapB2}};

    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i mask8 = _mm256_set1_epi32(int32_t(mask));
    const __m256i seven8 = _mm256_set1_epi32(7), top8 = _mm256_set1_epi32(length - 1);
    // These index tables move a group's values one and two frames later. The lanes left at the
    // front are filled from the history of the previous group.
    const __m256i shift1 = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    const __m256i shift2 = _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5);
    const __m256 zero8 = _mm256_setzero_ps(), one8 = _mm256_set1_ps(1.0f), half8 = _mm256_set1_ps(0.5f);
    const __m256 fl8 = _mm256_set1_ps(fl), dep8 = _mm256_set1_ps(dep), anti8 = _mm256_set1_ps(cc);
    const __m256 am8 = _mm256_set1_ps(am), guard8 = _mm256_set1_ps(kDenormalGuard);

    auto wrap8 = [&](__m256 pos) __attribute__((target("avx2"), always_inline)) {
        // The order matters: a tiny negative position plus the length can round to the length
        // itself, and the second step then brings it to 0.
        pos = _mm256_blendv_ps(pos, _mm256_add_ps(pos, fl8), _mm256_cmp_ps(pos, zero8, _CMP_LT_OQ));
        return _mm256_blendv_ps(pos, _mm256_sub_ps(pos, fl8), _mm256_cmp_ps(pos, fl8, _CMP_GE_OQ));
    };
    auto read1 = [&](const float* line, float pos, float& frac) {
        if (pos < 0.0f) pos += fl;
        if (pos >= fl) pos -= fl;
        const uint32_t i = uint32_t(int32_t(pos)) & mask;
        // The position is no longer negative here, so truncation is a floor: 10.25 reads samples
        // 10 and 11 with a fraction of 0.25.
        frac = pos - float(int32_t(pos));
        return line[i] + (line[(i + 1) & mask] - line[i]) * frac;
    };
    // One frame of one channel, as the channel form runs it.
    auto frame1 = [&](ModDelayLane& c, float x, float lfo, float mod, float sm, float sf) {
        const float r0 = float(c.w);
        float f;
        const float va = read1(c.a, r0 - mod, f);
        const float u = f - 0.5f, eq = 1.0f - u * u, side = 0.5f - 0.5f * eq;
        const float ya = eq * c.h1 + side * (va + c.h2);
        c.h2 = c.h1;
        c.h1 = va;
        float y = (ya - x) * sm + x;
        if (anti) {
            // Stored before the read, because tap B can land on the current sample.
            c.b[c.w] = y;
            float fb;
            const float vb = read1(c.b, (r0 - dep) - mod * cc, fb);
            y = eq * c.g1 + side * (vb + c.g2);
            c.g2 = c.g1;
            c.g1 = vb;
        }
        // Written after tap A has been read, and at the old w, so the index must advance last.
        c.a[(c.w + uint32_t(d)) & mask] = ya * sf + x;
        c.w = (c.w + 1) & mask;
        return (1.0f - lfo * am) * y;
    };
    // Eight frames of one channel; false (and nothing written) when a tap reaches this group's writes.
    auto frame8 = [&](ModDelayLane & c, const float* in, float* out, __m256 lfo, __m256 mod, __m256 sm,
                      __m256 sf) __attribute__((target("avx2"), always_inline)) {
        const __m256i wv = _mm256_and_si256(_mm256_add_epi32(_mm256_set1_epi32(int32_t(c.w)), iota), mask8);
        const __m256 r0 = _mm256_cvtepi32_ps(wv);
        const __m256 pa = wrap8(_mm256_sub_ps(r0, mod));
        const __m256i ta = _mm256_cvttps_epi32(pa);
        const __m256i ia = _mm256_and_si256(ta, mask8);
        // Tap A must keep off the eight samples written at w + d onwards.
        const __m256i ea = _mm256_and_si256(_mm256_sub_epi32(ia, _mm256_set1_epi32(int32_t(c.w) + d)), mask8);
        // Distances 0 to 7 are cells this group writes. Distance length - 1 is refused too,
        // because interpolation also reads the next cell, the first one written. For 8192 samples
        // that leaves 8 to 8190.
        __m256i ok = _mm256_and_si256(_mm256_cmpgt_epi32(ea, seven8), _mm256_cmpgt_epi32(top8, ea));
        __m256 pb = zero8;
        __m256i ib = _mm256_setzero_si256(), tb = ib;
        if (anti) {
            pb = wrap8(_mm256_sub_ps(_mm256_sub_ps(r0, dep8), _mm256_mul_ps(mod, anti8)));
            tb = _mm256_cvttps_epi32(pb);
            ib = _mm256_and_si256(tb, mask8);
            // Tap B must not read ahead of its own frame inside the group.
            const __m256i eb = _mm256_and_si256(_mm256_sub_epi32(ib, _mm256_set1_epi32(int32_t(c.w))), mask8);
            // No upper limit is needed here: at distance length - 1 the second sample is cell w,
            // which frame 0 has already stored when any frame of the group reads.
            ok = _mm256_and_si256(ok, _mm256_cmpgt_epi32(eb, seven8));
        }
        // One failing lane rejects the whole group. This must stay ahead of every store and
        // history update, since the caller then reruns the same frames one by one.
        if (_mm256_movemask_ps(_mm256_castsi256_ps(ok)) != 0xff) return false;
        const __m256 f = _mm256_sub_ps(pa, _mm256_cvtepi32_ps(ta));
        __m256 a0, a1;
        ModDelayRead8(c.a, ia, mask8, length, a0, a1);
        const __m256 va = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_sub_ps(a1, a0), f));
        const __m256 u = _mm256_sub_ps(f, half8);
        const __m256 eq = _mm256_sub_ps(one8, _mm256_mul_ps(u, u));
        const __m256 side = _mm256_sub_ps(half8, _mm256_mul_ps(half8, eq));
        // Lane 0 takes the saved h1 and lanes 1 to 7 take va of the frame before; hv2 does the
        // same two frames back, starting with h2 and h1.
        const __m256 hv1 = _mm256_blend_ps(_mm256_permutevar8x32_ps(va, shift1), _mm256_set1_ps(c.h1), 0x01);
        const __m256 hv2 = _mm256_blend_ps(_mm256_permutevar8x32_ps(va, shift2),
                                           _mm256_setr_ps(c.h2, c.h1, 0, 0, 0, 0, 0, 0), 0x03);
        const __m256 ya = _mm256_add_ps(_mm256_mul_ps(eq, hv1), _mm256_mul_ps(side, _mm256_add_ps(va, hv2)));
        alignas(32) float vaOut[8];
        _mm256_store_ps(vaOut, va);
        // The history may be replaced only now that hv1 and hv2 have been built from the old
        // values.
        c.h1 = vaOut[7];
        c.h2 = vaOut[6];
        // The guard is added here, whereas frame1 expects its caller to have added it.
        const __m256 x = _mm256_add_ps(_mm256_loadu_ps(in), guard8);
        __m256 y = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(ya, x), sm), x);
        auto store8 = [&](float* line, uint32_t at, __m256 v) __attribute__((target("avx2"), always_inline)) {
            // A group crossing the end is split sample by sample: at 8188 of 8192, four go to the
            // end and four to cells 0 to 3.
            if (at + 8 <= uint32_t(length)) {
                _mm256_storeu_ps(line + at, v);
            } else {
                alignas(32) float t[8];
                _mm256_store_ps(t, v);
                for (uint32_t j = 0; j < 8; ++j)
                    line[(at + j) & mask] = t[j];
            }
        };
        if (anti) {
            store8(c.b, c.w, y);
            const __m256 fb = _mm256_sub_ps(pb, _mm256_cvtepi32_ps(tb));
            __m256 b0, b1;
            ModDelayRead8(c.b, ib, mask8, length, b0, b1);
            const __m256 vb = _mm256_add_ps(b0, _mm256_mul_ps(_mm256_sub_ps(b1, b0), fb));
            const __m256 gv1 =
                _mm256_blend_ps(_mm256_permutevar8x32_ps(vb, shift1), _mm256_set1_ps(c.g1), 0x01);
            const __m256 gv2 = _mm256_blend_ps(_mm256_permutevar8x32_ps(vb, shift2),
                                               _mm256_setr_ps(c.g2, c.g1, 0, 0, 0, 0, 0, 0), 0x03);
            y = _mm256_add_ps(_mm256_mul_ps(eq, gv1), _mm256_mul_ps(side, _mm256_add_ps(vb, gv2)));
            alignas(32) float vbOut[8];
            _mm256_store_ps(vbOut, vb);
            c.g1 = vbOut[7];
            c.g2 = vbOut[6];
        }
        // The check above has shown that no tap of this group needs these cells, so one late store
        // equals eight interleaved ones.
        store8(c.a, (c.w + uint32_t(d)) & mask, _mm256_add_ps(_mm256_mul_ps(ya, sf), x));
        _mm256_storeu_ps(out, _mm256_mul_ps(_mm256_sub_ps(one8, _mm256_mul_ps(lfo, am8)), y));
        c.w = (c.w + 8) & mask;
        return true;
    };

    // One frame of the serial part into a row: LFO left, right, modulation left, right, mix left,
    // right, feedback left, right.
    auto serial1 = [&](float* row) __attribute__((target("avx2"), always_inline)) {
        phase = _mm_add_ps(phase, inc);
        // One subtraction is enough because an increment is never negative and is small against a
        // cycle.
        phase = _mm_blendv_ps(phase, _mm_sub_ps(phase, two4), _mm_cmpgt_ps(phase, one4));
        __m128 shifted = _mm_add_ps(phase, off);
        // Both tests look at the unwrapped sum, so at most one correction applies, as in Shifted.
        shifted =
            _mm_blendv_ps(_mm_blendv_ps(shifted, _mm_add_ps(shifted, two4), _mm_cmple_ps(shifted, minusOne4)),
                          _mm_sub_ps(shifted, two4), _mm_cmpgt_ps(shifted, one4));
        const __m128 parts = _mm_mul_ps(_mm_and_ps(shifted, absMask), weight);
        // Adds the LFO 2 lanes onto the LFO 1 lanes. Only the two low lanes are meaningful
        // afterwards, and the moves below take just those.
        const __m128 lfo = _mm_add_ps(parts, _mm_movehl_ps(parts, parts));
        const __m128 target = _mm_movelh_ps(_mm_mul_ps(lfo, dep4), mixTarget);
        smooth = _mm_add_ps(smooth, _mm_mul_ps(_mm_add_ps(_mm_sub_ps(target, smooth), guard), smoother4));
        // The operand order matters: with a NaN the instruction returns its second operand, which
        // matches std::min in ProcessChannel.
        smooth = _mm_min_ps(cap, smooth);
        smoothFb = _mm_add_ps(smoothFb,
                              _mm_mul_ps(_mm_add_ps(_mm_sub_ps(fbTarget, smoothFb), denormal4), smoother4));
        _mm256_store_ps(row, _mm256_set_m128(_mm_shuffle_ps(smooth, smoothFb, _MM_SHUFFLE(1, 0, 3, 2)),
                                             _mm_movelh_ps(lfo, smooth)));
    };

    // The serial part runs a group ahead of the reads, half of it before each channel's reads, so
    // the smoothers' chain and the reads overlap.
    alignas(32) float rows[2][8][8];
    const int32_t groups = frames / 8, rest = frames - 8 * groups;
    // Fills the first buffer before the loop; a block shorter than eight frames computes just its
    // own rows.
    for (int32_t j = 0; j < (groups > 0 ? 8 : rest); ++j)
        serial1(rows[0][j]);
    for (int32_t g = 0; g < groups; ++g) {
        float(*cur)[8] = rows[g & 1];
        float(*next)[8] = rows[(g + 1) & 1];
        // The last group prepares only the remainder, so the serial state advances exactly once
        // per frame. For 20 frames that is 8 up front, then 8, then 4.
        const int32_t ahead = g + 1 < groups ? 8 : rest, at = 8 * g;
        // Columns: LFO left, right, modulation left, right, mix left, right, feedback left, right.
        const __m256 t0 = _mm256_unpacklo_ps(_mm256_load_ps(cur[0]), _mm256_load_ps(cur[1]));
        const __m256 t1 = _mm256_unpackhi_ps(_mm256_load_ps(cur[0]), _mm256_load_ps(cur[1]));
        const __m256 t2 = _mm256_unpacklo_ps(_mm256_load_ps(cur[2]), _mm256_load_ps(cur[3]));
        const __m256 t3 = _mm256_unpackhi_ps(_mm256_load_ps(cur[2]), _mm256_load_ps(cur[3]));
        const __m256 t4 = _mm256_unpacklo_ps(_mm256_load_ps(cur[4]), _mm256_load_ps(cur[5]));
        const __m256 t5 = _mm256_unpackhi_ps(_mm256_load_ps(cur[4]), _mm256_load_ps(cur[5]));
        const __m256 t6 = _mm256_unpacklo_ps(_mm256_load_ps(cur[6]), _mm256_load_ps(cur[7]));
        const __m256 t7 = _mm256_unpackhi_ps(_mm256_load_ps(cur[6]), _mm256_load_ps(cur[7]));
        // Each result holds one column in its low half and the column four further on in its high
        // half: u0 has LFO left and mix left for rows 0 to 3, u4 for rows 4 to 7. The 0x20 and
        // 0x31 permutes then join the halves into full columns.
        const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xee);
        const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xee);
        const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xee);
        const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xee);
        for (int32_t j = 0; j < std::min(ahead, 4); ++j)
            serial1(next[j]);
        // The fallback reads the same rows, so a rejected group needs no second run of the serial
        // part.
        if (!frame8(lane[0], l + at, lo + at, _mm256_permute2f128_ps(u0, u4, 0x20),
                    _mm256_permute2f128_ps(u2, u6, 0x20), _mm256_permute2f128_ps(u0, u4, 0x31),
                    _mm256_permute2f128_ps(u2, u6, 0x31)))
            for (int32_t j = 0; j < 8; ++j)
                lo[at + j] =
                    frame1(lane[0], l[at + j] + kDenormalGuard, cur[j][0], cur[j][2], cur[j][4], cur[j][6]);
        for (int32_t j = 4; j < ahead; ++j)
            serial1(next[j]);
        if (!frame8(lane[1], r + at, ro + at, _mm256_permute2f128_ps(u1, u5, 0x20),
                    _mm256_permute2f128_ps(u3, u7, 0x20), _mm256_permute2f128_ps(u1, u5, 0x31),
                    _mm256_permute2f128_ps(u3, u7, 0x31)))
            for (int32_t j = 0; j < 8; ++j)
                ro[at + j] =
                    frame1(lane[1], r[at + j] + kDenormalGuard, cur[j][1], cur[j][3], cur[j][5], cur[j][7]);
    }
    // The buffer the last group filled as next, or the one filled before the loop when there was
    // no full group.
    float(*tail)[8] = rows[groups & 1];
    const int32_t at = 8 * groups;
    for (int32_t j = 0; j < rest; ++j)
        lo[at + j] =
            frame1(lane[0], l[at + j] + kDenormalGuard, tail[j][0], tail[j][2], tail[j][4], tail[j][6]);
    for (int32_t j = 0; j < rest; ++j)
        ro[at + j] =
            frame1(lane[1], r[at + j] + kDenormalGuard, tail[j][1], tail[j][3], tail[j][5], tail[j][7]);
    alignas(16) float ph[4], sm[4], sf[4];
    _mm_store_ps(ph, phase);
    _mm_store_ps(sm, smooth);
    _mm_store_ps(sf, smoothFb);
    ChannelState* st[2] = {&s0, &s1};
    for (int32_t c = 0; c < 2; ++c) {
        ChannelState& s = *st[c];
        s.lfo1Phase = ph[c];
        s.lfo2Phase = ph[2 + c];
        s.modulation = sm[c];
        s.mix = sm[2 + c];
        s.feedback = sf[c];
        s.write = int32_t(lane[c].w);
        s.tapA1 = lane[c].h1;
        s.tapA2 = lane[c].h2;
        s.tapB1 = lane[c].g1;
        s.tapB2 = lane[c].g2;
        // The allpass memory is cleared just as ProcessChannel does outside analog mode, so
        // turning that mode on later starts from zero.
        s.allpass1 = s.allpass2 = 0.0f;
    }
}

void ModDelayKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os, int32_t frames,
                                    int32_t spare, int32_t ch) noexcept {
    ChannelState& s = channels[size_t(ch)];
    // A target of 0 alone is not enough: the smoothed mix must first fade out, which from 1 takes
    // roughly 11500 frames. The delay state stands still while bypassed.
    if (mix == 0.0f && s.mix < kBypassMix) {
        AudioProcessor::ProcessChannel(in, is, out, os, frames, spare, ch);
        return;
    }
    float* a = lineA[ch];
    float* b = lineB[ch];
    if (!a) return;
    // Linked channels accumulate channel 0's phases and add their offset when they read them, so
    // the relation between the channels does not depend on how the blocks are split.
    float phi1 = WrapPhase(s.lfo1Phase);
    float phi2 = WrapPhase(s.lfo2Phase);
    const float offset = WrapPhase(float(ch) * stereoPhaseOffset);
    // Hands on the phases from the start of the block, before the loop advances them. This relies
    // on channels running in ascending order with equal frame counts.
    if (linked && inputChannels - ch - 1 > 0) {
        channels[size_t(ch) + 1].lfo1Phase = phi1;
        channels[size_t(ch) + 1].lfo2Phase = phi2;
    }
    const int32_t length = lineLength;
    const uint32_t mask = uint32_t(length - 1);
    const float fl = float(length);
    const int32_t d = std::min(baseDelay, length - 1);
    const float inc1 = lfo1Increment[ch], inc2 = lfo2Increment[ch], w2 = lfo2Weight, w1 = 1.0f - w2;
    const float dep = std::min(depth, fl - 1.0f), targetMix = mix, targetFeedback = feedback;
    const float am = amplitudeModulation, c = antiPitch, ap = allpassCoefficient[ch];
    const bool analog = trueAnalog, anti = antiPitchOn;
    float mod = s.modulation, sm = s.mix, sf = s.feedback;
    float h1 = s.tapA1, h2 = s.tapA2, g1 = s.tapB1, g2 = s.tapB2;
    float z1 = analog ? s.allpass1 : 0.0f, z2 = analog ? s.allpass2 : 0.0f;
    uint32_t w = uint32_t(s.write) & mask;
    float r0 = float(w);
    auto read = [&](const float* line, float pos, float& frac) {
        if (pos < 0.0f) pos += fl;
        if (pos >= fl) pos -= fl;
        const uint32_t i = uint32_t(int32_t(pos)) & mask;
        frac = pos - float(int32_t(pos));
        return line[i] + (line[(i + 1) & mask] - line[i]) * frac;
    };
    for (int32_t n = 0; n < frames; ++n) {
        const float x = in[std::ptrdiff_t(n) * is] + kDenormalGuard;
        phi1 += inc1;
        if (phi1 > 1.0f) phi1 -= 2.0f;
        phi2 += inc2;
        if (phi2 > 1.0f) phi2 -= 2.0f;
        const float lfo = std::fabs(Shifted(phi1, offset)) * w1 + std::fabs(Shifted(phi2, offset)) * w2;
        // The guard is added inside the scaled difference, so it too is multiplied by kSmoother;
        // the stereo form repeats this order of operations.
        mod += ((lfo * dep - mod) + kModulationGuard) * kSmoother;
        // The modulation never reaches past the line, so one wrap keeps the tap inside it.
        mod = std::min(mod, fl - 2.0f);
        float f;
        const float va = read(a, r0 - mod, f);
        // A symmetric three-point filter over the last tap values, whose weights always sum to 1.
        // At f = 0.5 they are 1 and 0, at f = 0 they are 0.75 and twice 0.125. The middle value is
        // h1, so the output lags the tap by one frame.
        const float u = f - 0.5f, eq = 1.0f - u * u, side = 0.5f - 0.5f * eq;
        const float ya = eq * h1 + side * (va + h2);
        h2 = h1;
        h1 = va;
        sm += ((targetMix - sm) + kDenormalGuard) * kSmoother;
        float q = x;
        if (analog) {
            // Two first-order allpass sections in series with the same coefficient. They shift the
            // phase of the dry signal and leave its level at every frequency.
            const float h = ap * x - z1;
            z1 = x - ap * h;
            q = ap * h - z2;
            z2 = h - ap * q;
        }
        // A crossfade from the dry q at sm = 0 to the delayed ya at sm = 1.
        float y = (ya - q) * sm + q;
        if (anti) {
            b[w] = y;
            float fb;
            const float vb = read(b, (r0 - dep) - mod * c, fb);
            y = eq * g1 + side * (vb + g2);
            g2 = g1;
            g1 = vb;
        }
        sf += ((targetFeedback - sf) + kDenormalGuard) * kSmoother;
        // The line is fed the plain x, not the allpassed q, so analog mode changes the dry part
        // alone.
        a[(w + uint32_t(d)) & mask] = ya * sf + x;
        out[std::ptrdiff_t(n) * os] = (1.0f - lfo * am) * y;
        w = (w + 1) & mask;
        r0 += 1.0f;
        // Follows the wrap of w, so r0 stays equal to float(w) without a conversion per frame.
        if (r0 > fl - 1.0f) r0 = 0.0f;
    }
    s.lfo1Phase = phi1;
    s.lfo2Phase = phi2;
    s.modulation = mod;
    s.write = int32_t(w);
    s.mix = sm;
    s.feedback = sf;
    s.tapA1 = h1;
    s.tapA2 = h2;
    s.tapB1 = g1;
    s.tapB2 = g2;
    // Outside analog mode zeros are stored, so no old filter memory sounds when the mode returns.
    s.allpass1 = analog ? z1 : 0.0f;
    s.allpass2 = analog ? z2 : 0.0f;
}

} // namespace mizar::plugins
