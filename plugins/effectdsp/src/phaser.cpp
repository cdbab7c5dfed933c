#include "plugins/effectdsp/phaser.h"

#include "graphics/exceptions.h"
#include "plugins/framework/dsp_path.h"

#include <cmath>
#include <immintrin.h>
#include <new>
#include <utility>
#include <xmmintrin.h>

namespace mizar::plugins {
namespace {

constexpr float kBypassLevel = 1.0e-5f;
constexpr double kPi = 3.14159265359;
constexpr float kInv255 = 0.003921568859368563f;

float OnePoleCoefficient(float hz, float rate) {
    const double t = std::tan(kPi * double(hz) / double(rate));
    return float(t / (1.0 + t));
}

// One step of a channel's sweep (envelope, both LFOs, the table): the stages' coefficient.
[[gnu::always_inline]] inline float PhaserSweep(const PhaserKernel& k, float x, float offset, float& e,
                                                float& p1, float& p2) noexcept {
    const float* table = k.sweepTable.get();
    float step = k.lfo1Increment;
    if (!k.envelopeOff) {
        const float ax = std::fabs(x);
        e += (ax - e + kDenormalGuard) * (ax > e ? 0.01f : 0.001f);
        step += k.envelopeSpeedDepth * e;
    }
    p1 += step;
    if (p1 > 255.0f) p1 -= 510.0f;
    p2 += k.lfo2Increment;
    if (p2 > 255.0f) p2 -= 510.0f;
    float q1 = p1 + offset, q2 = p2 + offset;
    while (q1 > 255.0f)
        q1 -= 510.0f;
    while (q2 > 255.0f)
        q2 -= 510.0f;
    float pos = k.lfo1Weight * std::fabs(q1) + k.lfo2Weight * std::fabs(q2) + k.directEnvelopeDepth * e;
    if (!(pos > 0.0f)) pos = 0.0f;
    if (pos > 254.0f) pos = 254.0f;
    const int32_t i = int32_t(pos);
    return table[i] + (table[i + 1] - table[i]) * (pos - float(i));
}

constexpr int32_t kPhaserChunk = 16;

bool PhaserHasFma() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

// Both channels frame by frame in the lanes of one register, the sweep included, without a branch
// that noise would mispredict; the same filter as the channel loop with a shorter serial chain,
// rounded differently. A stage y = c * u - s is affine in its input, so the last stage's output is
// c^n * u - b, with b = s[n-1] + c * (s[n-2] + c * (...)) taken from the states off the feedback
// path, in pairs of stages so that its chain is half as long; each stage's output and new state
// then follow from the chain's input in two steps side by side. The feedback loop carries one
// multiply-add for the stages, the clipper, and the feedback filter folded into the next frame's
// input. With warmth on, the clipper's output, the feedback source and the filter states are
// carried at twice their value: `(1.5 - y * y / 2) * y` is `(3 - clip(y)^2) * clip(y) / 2`, and
// the factors that read them are halved.
//
// The frames run in chunks. What does not depend on the feedback is laid out for a chunk before
// its stages run: the input as (left, right) pairs; the envelope, both LFOs and the gain glides
// frame by frame, interleaved with the previous chunk's stages so that the two serial chains
// overlap; the sweep's table reads and the coefficient's powers four frames at a time. The stages
// read each frame's pairs as 16 bytes, so the upper lanes carry the next frame's values along
// harmlessly and nothing needs a separate load.
template <int32_t N>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void
PhaserStereoFmaBody(PhaserKernel& k, const float* in_l, int32_t in_l_stride, const float* in_r,
                    int32_t in_r_stride, float* out_l, int32_t out_l_stride, float* out_r,
                    int32_t out_r_stride, int32_t frames) {
    constexpr int32_t kChunk = kPhaserChunk, kPad = 8;
    const bool warm = k.warm != 0, filter = k.feedbackFilter != 0;
    PhaserKernel::ChannelState& c0 = k.channels[0];
    PhaserKernel::ChannelState& c1 = k.channels[1];
    auto pair = [](float l, float r) __attribute__((target("avx2,fma"), always_inline)) {
        return _mm_setr_ps(l, r, 0.0f, 0.0f);
    };
    // Per frame: the input pair; the gains fb * slope, fb, wet (each halved with warmth) and dry.
    struct alignas(32) Frames {
        float x[2 * kChunk + kPad];
        float gains[8 * kChunk + kPad];
    };
    Frames io[2] = {};
    // Per frame: the envelope (left, right, left, right) and the LFOs (first, second).
    alignas(32) float envelopes[4 * kChunk] = {}, lfos[4 * kChunk] = {};
    // Per frame: the coefficient's powers c, c^2, ... c^N as pairs; then the output pairs.
    alignas(32) float powers[N][2 * kChunk + kPad] = {};
    alignas(32) float outs[2 * kChunk + kPad];

    const __m128 scale = _mm_set1_ps(warm ? 2.0f : 1.0f);
    __m128 stage[N];
#pragma GCC unroll 12
    for (int32_t j = 0; j < N; ++j)
        stage[j] = pair(c0.stage[j], c1.stage[j]);
    __m128 last = _mm_mul_ps(pair(c0.last, c1.last), scale);
    // The three glides side by side: feedback (twice), wet and dry gains of both channels.
    __m256 glides =
        _mm256_setr_ps(c0.feedback, c1.feedback, c0.feedback, c1.feedback, c0.wet, c1.wet, c0.dry, c1.dry);
    const __m256 glideTargets =
        _mm256_setr_ps(k.feedbackTarget, k.feedbackTarget, k.feedbackTarget, k.feedbackTarget, k.wetTarget,
                       k.wetTarget, k.dryTarget, k.dryTarget);
    const float h = warm ? 0.5f : 1.0f, hs = h * (filter ? k.lowPassCoefficient : 1.0f);
    const __m256 gainScale = _mm256_setr_ps(hs, hs, h, h, h, h, 1.0f, 1.0f);
    __m128 lowPass = pair(c0.lowPass, c1.lowPass), highPass = pair(c0.highPass, c1.highPass);
    if (filter) {
        lowPass = _mm_mul_ps(lowPass, scale);
        highPass = _mm_mul_ps(highPass, scale);
    }
    // Both LFOs of both channels in one register: lanes 0 and 1 the first, 2 and 3 the second.
    __m128 e = _mm_setr_ps(c0.envelope, c1.envelope, c0.envelope, c1.envelope);
    __m128 lfo = _mm_setr_ps(c0.lfo1, c1.lfo1, c0.lfo2, c1.lfo2);
    const __m128 increments = _mm_setr_ps(k.lfo1Increment, k.lfo1Increment, k.lfo2Increment, k.lfo2Increment);
    const __m128 speedDepth = pair(k.envelopeSpeedDepth, k.envelopeSpeedDepth);
    const __m128 top = _mm_set1_ps(255.0f), turn = _mm_set1_ps(510.0f);
    const __m128 attack = _mm_set1_ps(0.01f), decay = _mm_set1_ps(0.001f);
    const __m128 signBit = _mm_set1_ps(-0.0f), zero = _mm_setzero_ps();
    const __m128 guard = _mm_set1_ps(kDenormalGuard);
    const __m256 guard8 = _mm256_set1_ps(kDenormalGuard), glide8 = _mm256_set1_ps(0.001f);
    const __m128 filterGuard = _mm_mul_ps(guard, scale);
    const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f), three = _mm_set1_ps(3.0f);
    const __m128 lpc = _mm_set1_ps(k.lowPassCoefficient), hpc = _mm_set1_ps(k.highPassCoefficient);
    // The feedback source in two parts, the one from the last frame's output and the rest.
    // A block that follows one of this form's own with the same corner goes on with its parts, so
    // that the output does not depend on how the host splits its blocks.
    __m128 lastY = zero, lastRest = last;
    if (filter && c0.splitSlope == k.lowPassCoefficient && c1.splitSlope == k.lowPassCoefficient &&
        k.lowPassCoefficient != 0.0f) {
        lastY = _mm_mul_ps(pair(c0.splitOut, c1.splitOut), scale);
        lastRest = _mm_mul_ps(pair(c0.splitRest, c1.splitRest), scale);
    }
    const float* table = k.sweepTable.get();
    const bool enveloped = !k.envelopeOff;

    auto input = [&](float* xs, int32_t from, int32_t m) __attribute__((target("avx2,fma"), always_inline)) {
        int32_t i = 0;
        if (in_l_stride == 1 && in_r_stride == 1) {
            for (; i + 8 <= m; i += 8) {
                const __m256 l = _mm256_add_ps(_mm256_loadu_ps(in_l + from + i), guard8);
                const __m256 r = _mm256_add_ps(_mm256_loadu_ps(in_r + from + i), guard8);
                const __m256 lo = _mm256_unpacklo_ps(l, r), hi = _mm256_unpackhi_ps(l, r);
                _mm256_store_ps(xs + 2 * i, _mm256_permute2f128_ps(lo, hi, 0x20));
                _mm256_store_ps(xs + 2 * i + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
            }
        }
        for (; i < m; ++i) {
            const std::ptrdiff_t at = std::ptrdiff_t(from + i);
            xs[2 * i] = in_l[at * in_l_stride] + kDenormalGuard;
            xs[2 * i + 1] = in_r[at * in_r_stride] + kDenormalGuard;
        }
    };
    auto output = [&](int32_t from, int32_t m) __attribute__((target("avx2,fma"), always_inline)) {
        int32_t i = 0;
        if (out_l_stride == 1 && out_r_stride == 1) {
            for (; i + 8 <= m; i += 8) {
                const __m256 a = _mm256_load_ps(outs + 2 * i), b = _mm256_load_ps(outs + 2 * i + 8);
                const __m256 l = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
                const __m256 r = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
                _mm256_storeu_ps(out_l + from + i,
                                 _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(l), 0xd8)));
                _mm256_storeu_ps(out_r + from + i,
                                 _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(r), 0xd8)));
            }
        }
        for (; i < m; ++i) {
            const std::ptrdiff_t at = std::ptrdiff_t(from + i);
            out_l[at * out_l_stride] = outs[2 * i];
            out_r[at * out_r_stride] = outs[2 * i + 1];
        }
    };
    auto glide = [&](__m256 g) __attribute__((target("avx2,fma"), always_inline)) {
        return _mm256_fmadd_ps(_mm256_add_ps(_mm256_sub_ps(glideTargets, g), guard8), glide8, g);
    };
    bool settled = false;
    __m256 gains = _mm256_setzero_ps();
    // One frame of the envelope, the LFOs and the glides.
    auto serial = [&](Frames& f, int32_t i) __attribute__((target("avx2,fma"), always_inline)) {
        __m128 step = increments;
        if (enveloped) {
            const __m128 x = _mm_castpd_ps(_mm_loaddup_pd(reinterpret_cast<const double*>(f.x + 2 * i)));
            const __m128 ax = _mm_andnot_ps(signBit, x);
            const __m128 rate = _mm_blendv_ps(decay, attack, _mm_cmpgt_ps(ax, e));
            e = _mm_fmadd_ps(_mm_add_ps(_mm_sub_ps(ax, e), guard), rate, e);
            step = _mm_fmadd_ps(speedDepth, e, increments);
        }
        lfo = _mm_add_ps(lfo, step);
        lfo = _mm_blendv_ps(lfo, _mm_sub_ps(lfo, turn), _mm_cmpgt_ps(lfo, top));
        _mm_store_ps(envelopes + 4 * i, e);
        _mm_store_ps(lfos + 4 * i, lfo);
        if (!settled) {
            glides = glide(glides);
            gains = _mm256_mul_ps(glides, gainScale);
        }
        _mm256_store_ps(f.gains + 8 * i, gains);
    };
    // Once a step leaves the glides where they are, every later step does too.
    auto settle = [&]() __attribute__((target("avx2,fma"), always_inline)) {
        settled = _mm256_movemask_ps(_mm256_cmp_ps(glide(glides), glides, _CMP_EQ_OQ)) == 0xff;
        gains = _mm256_mul_ps(glides, gainScale);
    };
    // Four frames of the sweep from the LFOs and the envelope: the coefficient and its powers.
    const __m256 offset8 = _mm256_setr_ps(0.0f, k.stereoOffset, 0.0f, k.stereoOffset, 0.0f, k.stereoOffset,
                                          0.0f, k.stereoOffset);
    const __m256 weights8 = _mm256_setr_ps(k.lfo1Weight, k.lfo1Weight, k.lfo2Weight, k.lfo2Weight,
                                           k.lfo1Weight, k.lfo1Weight, k.lfo2Weight, k.lfo2Weight);
    const __m256 directDepth8 = _mm256_set1_ps(k.directEnvelopeDepth);
    auto sweep = [&](int32_t i0) __attribute__((target("avx2,fma"), always_inline)) {
        const __m256 top8 = _mm256_set1_ps(255.0f), turn8 = _mm256_set1_ps(510.0f);
        __m256 pos[2];
        for (int32_t half = 0; half < 2; ++half) {
            const int32_t at = 4 * (i0 + 2 * half);
            // `while (q > 255) q -= 510` lane by lane: one step covers every phase the LFOs reach
            // at speeds that leave the envelope alone; more are rare.
            __m256 q = _mm256_add_ps(_mm256_load_ps(lfos + at), offset8);
            q = _mm256_blendv_ps(q, _mm256_sub_ps(q, turn8), _mm256_cmp_ps(q, top8, _CMP_GT_OQ));
            while (_mm256_movemask_ps(_mm256_cmp_ps(q, top8, _CMP_GT_OQ)))
                q = _mm256_blendv_ps(q, _mm256_sub_ps(q, turn8), _mm256_cmp_ps(q, top8, _CMP_GT_OQ));
            q = _mm256_mul_ps(weights8, _mm256_andnot_ps(_mm256_set1_ps(-0.0f), q));
            __m256 p = _mm256_add_ps(q, _mm256_shuffle_ps(q, q, _MM_SHUFFLE(3, 2, 3, 2)));
            p = _mm256_fmadd_ps(directDepth8, _mm256_load_ps(envelopes + at), p);
            p = _mm256_and_ps(p, _mm256_cmp_ps(p, _mm256_setzero_ps(), _CMP_GT_OQ));
            pos[half] = _mm256_min_ps(p, _mm256_set1_ps(254.0f));
        }
        // Frames i0 and i0 + 2 in the lower half, i0 + 1 and i0 + 3 in the upper.
        const __m256 p = _mm256_shuffle_ps(pos[0], pos[1], _MM_SHUFFLE(1, 0, 1, 0));
        const __m256i index = _mm256_cvttps_epi32(p);
        const __m256 frac = _mm256_castpd_ps(
            _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_sub_ps(p, _mm256_cvtepi32_ps(index))), 0xd8));
        const double* pairs = reinterpret_cast<const double*>(table);
        const __m256d none = _mm256_setzero_pd(), all = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
        const __m256 g0 =
            _mm256_castpd_ps(_mm256_mask_i32gather_pd(none, pairs, _mm256_castsi256_si128(index), all, 4));
        const __m256 g1 = _mm256_castpd_ps(
            _mm256_mask_i32gather_pd(none, pairs, _mm256_extracti128_si256(index, 1), all, 4));
        const __m256 from = _mm256_shuffle_ps(g0, g1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 to = _mm256_shuffle_ps(g0, g1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 c = _mm256_fmadd_ps(frac, _mm256_sub_ps(to, from), from);
        __m256 power = c;
#pragma GCC unroll 12
        for (int32_t j = 0; j < N; ++j) {
            _mm256_store_ps(powers[j] + 2 * i0, power);
            power = _mm256_mul_ps(power, c);
        }
    };

    int32_t first = std::min(frames, kChunk);
    input(io[0].x, 0, first);
    settle();
    for (int32_t i = 0; i < first; ++i)
        serial(io[0], i);
    for (int32_t i = 0; i < first; i += 4)
        sweep(i);
    for (int32_t at = 0, now = 0; at < frames; at += kChunk, now ^= 1) {
        const int32_t m = std::min(kChunk, frames - at), later = at + kChunk;
        const int32_t mn = later < frames ? std::min(kChunk, frames - later) : 0;
        Frames& next = io[now ^ 1];
        if (mn) input(next.x, later, mn);
        settle();
        const Frames& f = io[now];
        for (int32_t i = 0; i < m; ++i) {
            // One frame of the stages, the clipper, the mix and the feedback filter.
            const float* g = f.gains + 8 * i;
            const __m128 x = _mm_loadu_ps(f.x + 2 * i);
            const __m128 coef = _mm_loadu_ps(powers[0] + 2 * i);
            // The feedback source as an affine step of the last frame's output: slope * y + rest.
            const __m128 u =
                _mm_fmadd_ps(lastY, _mm_loadu_ps(g), _mm_fmadd_ps(lastRest, _mm_loadu_ps(g + 2), x));
            // b[j] = c * b[j-1] + s[j], two stages at a step: b[j] = c^2 * b[j-2] + (c * s[j-1] + s[j]).
            __m128 b[N];
            b[0] = stage[0];
            if constexpr (N > 1) {
                const __m128 square = _mm_loadu_ps(powers[1] + 2 * i);
                b[1] = _mm_fmadd_ps(coef, stage[0], stage[1]);
#pragma GCC unroll 12
                for (int32_t j = 2; j < N; ++j)
                    b[j] = (j & 1)
                               ? _mm_fmadd_ps(square, b[j - 2], _mm_fmadd_ps(coef, stage[j - 1], stage[j]))
                               : _mm_fmadd_ps(coef, b[j - 1], stage[j]);
            }
            // Stage j's output is c^(j+1) * u - b[j]; its new state is the previous output less c times
            // its own.
            __m128 before = u, y = u;
#pragma GCC unroll 12
            for (int32_t j = 0; j < N; ++j) {
                y = _mm_fmsub_ps(_mm_loadu_ps(powers[j] + 2 * i), u, b[j]);
                stage[j] = _mm_fnmadd_ps(coef, y, before);
                before = y;
            }
            if (warm) {
                // clip(y)^2 is min(y * y, 1).
                const __m128 clipped = _mm_max_ps(minusOne, _mm_min_ps(one, y));
                y = _mm_fnmadd_ps(_mm_mul_ps(clipped, clipped), clipped, _mm_mul_ps(three, clipped));
            }
            _mm_storel_pi(reinterpret_cast<__m64*>(outs + 2 * i),
                          _mm_fmadd_ps(y, _mm_loadu_ps(g + 4), _mm_mul_ps(x, _mm_loadu_ps(g + 6))));
            if (filter) {
                // lowPass + (y - lowPass + guard) * lpc as lpc * y plus what the state gives.
                const __m128 rest = _mm_fmadd_ps(_mm_sub_ps(filterGuard, lowPass), lpc, lowPass);
                lowPass = _mm_fmadd_ps(y, lpc, rest);
                last = _mm_sub_ps(lowPass, highPass);
                lastRest = _mm_sub_ps(rest, highPass);
                highPass = _mm_fmadd_ps(last, hpc, highPass);
            } else {
                last = y;
                lastRest = zero;
            }
            lastY = y;
            if (i < mn) serial(next, i);
        }
        output(at, m);
        for (int32_t i = 0; i < mn; i += 4)
            sweep(i);
    }

    alignas(16) float lane[4];
    auto put = [&](__m128 v, float& l, float& r) {
        _mm_store_ps(lane, v);
        l = lane[0];
        r = lane[1];
    };
    const __m128 unscale = _mm_set1_ps(warm ? 0.5f : 1.0f);
#pragma GCC unroll 12
    for (int32_t j = 0; j < N; ++j)
        put(stage[j], c0.stage[j], c1.stage[j]);
    put(_mm_mul_ps(last, unscale), c0.last, c1.last);
    put(_mm_mul_ps(lastY, unscale), c0.splitOut, c1.splitOut);
    put(_mm_mul_ps(lastRest, unscale), c0.splitRest, c1.splitRest);
    c0.splitSlope = c1.splitSlope = filter ? k.lowPassCoefficient : 0.0f;
    alignas(32) float glided[8];
    _mm256_store_ps(glided, glides);
    c0.feedback = glided[0], c1.feedback = glided[1];
    c0.wet = glided[4], c1.wet = glided[5];
    c0.dry = glided[6], c1.dry = glided[7];
    if (filter) {
        put(_mm_mul_ps(lowPass, unscale), c0.lowPass, c1.lowPass);
        put(_mm_mul_ps(highPass, unscale), c0.highPass, c1.highPass);
    }
    put(e, c0.envelope, c1.envelope);
    _mm_store_ps(lane, lfo);
    c0.lfo1 = lane[0], c1.lfo1 = lane[1];
    c0.lfo2 = lane[2], c1.lfo2 = lane[3];
}

template <int32_t N>
[[gnu::target("avx2,fma")]] void PhaserStereoFma(PhaserKernel& k, const float* in_l, int32_t in_l_stride,
                                                 const float* in_r, int32_t in_r_stride, float* out_l,
                                                 int32_t out_l_stride, float* out_r, int32_t out_r_stride,
                                                 int32_t frames) {
    PhaserStereoFmaBody<N>(k, in_l, in_l_stride, in_r, in_r_stride, out_l, out_l_stride, out_r, out_r_stride,
                           frames);
}

// The same operations with AVX-512's 32 vector registers, where the stages' states, the sweep's
// chains and the glides stay in registers rather than going through the stack.
template <int32_t N>
[[gnu::target("avx2,fma,avx512f,avx512vl")]] void
PhaserStereoFmaWithMoreRegisters(PhaserKernel& k, const float* in_l, int32_t in_l_stride, const float* in_r,
                                 int32_t in_r_stride, float* out_l, int32_t out_l_stride, float* out_r,
                                 int32_t out_r_stride, int32_t frames) {
    PhaserStereoFmaBody<N>(k, in_l, in_l_stride, in_r, in_r_stride, out_l, out_l_stride, out_r, out_r_stride,
                           frames);
}

bool PhaserHasMoreRegisters() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    return has;
}

using PhaserStereoRun = void (*)(PhaserKernel&, const float*, int32_t, const float*, int32_t, float*, int32_t,
                                 float*, int32_t, int32_t);

// The form for a stage count, 4 to 12 (nullptr for any other).
template <int32_t... N>
PhaserStereoRun PhaserStereoFmaPick(int32_t n, bool more, std::integer_sequence<int32_t, N...>) {
    PhaserStereoRun run = nullptr;
    ((n == N + 4 ? (run = more ? PhaserStereoFmaWithMoreRegisters<N + 4> : PhaserStereoFma<N + 4>) : nullptr),
     ...);
    return run;
}

} // namespace

int32_t PhaserKernel::PhaserKernelConfigure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    std::unique_ptr<ChannelState[]> fresh(new (std::nothrow) ChannelState[size_t(inputs)]);
    std::unique_ptr<float[]> table(new (std::nothrow) float[kTableSize]());
    if (!fresh || !table) graphics::GfxThrowAllocationError();
    channels = std::move(fresh);
    sweepTable = std::move(table);
    tableFilled = false;
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

int32_t PhaserKernel::PhaserKernelReset() noexcept {
    for (int32_t c = 0; channels && c < inputChannels; ++c) {
        channels[size_t(c)] = ChannelState{};
        channels[size_t(c)].wet = wetTarget;
        channels[size_t(c)].dry = dryTarget;
    }
    return 0;
}

int32_t PhaserKernel::PhaserKernelSetParams(float speed1, float speed2, float balance, float color,
                                            float floor_hz, float ceiling_hz, float order, float env_mod,
                                            float stereo_phase, float mix, float direct_env, float warmth,
                                            float fb_filter, float lp_cutoff, float hp_cutoff,
                                            float rate_hz) {
    KernelClamp clamp;
    speed1 = clamp(speed1, 0.0f, 10.0f);
    speed2 = clamp(speed2, 0.0f, 10.0f);
    balance = clamp(balance, 0.0f, 100.0f);
    color = clamp(color, 0.0f, 100.0f);
    floor_hz = clamp(floor_hz, 20.0f, 20000.0f);
    ceiling_hz = clamp(ceiling_hz, 20.0f, 20000.0f);
    order = clamp(order, 4.0f, 12.0f);
    env_mod = clamp(env_mod, -100.0f, 100.0f);
    stereo_phase = clamp(stereo_phase, -180.0f, 360.0f);
    mix = clamp(mix, -100.0f, 100.0f);
    direct_env = clamp(direct_env, -100.0f, 100.0f);
    warmth = clamp(warmth, 0.0f, 1.0f);
    const float fs = clamp(rate_hz, kMinKernelRate, kMaxKernelRate);

    stages = int32_t(order);
    warm = warmth == 1.0f ? 1 : 0;
    feedbackFilter = fb_filter == 1.0f ? 1 : 0;
    lfo1Increment = speed1 * 512.0f / fs;
    lfo2Increment = speed2 * 512.0f / fs;
    feedbackTarget = warm ? color * 0.007425f : color * 0.0099f;
    envelopeSpeedDepth = lfo1Increment * env_mod * (env_mod > 0.0f ? 0.05f : 0.01f);
    const float s = stereo_phase < 0.0f ? stereo_phase + 360.0f : stereo_phase;
    stereoOffset = s * float(outputChannels > 0 ? outputChannels : 1) / 360.0f * 255.0f;
    // Corners at or above half the rate would give tan(pi/2) or coefficients beyond 1.
    lowPassCoefficient = OnePoleCoefficient(LimitCorner(lp_cutoff, fs), fs);
    const float hp = std::fmin(LimitCorner(hp_cutoff, fs), 0.04535f * fs);
    highPassCoefficient = OnePoleCoefficient(hp, fs);
    const float w = balance * 0.01f;
    lfo1Weight = 1.0f - w;
    lfo2Weight = w;
    dryTarget = 1.0f - std::fabs(mix * 0.01f);
    wetTarget = (stages & 1) ? -(mix * 0.01f) : mix * 0.01f;
    directEnvelopeDepth = direct_env * 2.56f;
    envelopeOff = env_mod == 0.0f && direct_env == 0.0f ? 1 : 0;
    result = TruncToInt(0.5 * double(fs));

    if (sweepTable) {
        const float lo = LimitCorner(floor_hz, fs), hi = LimitCorner(ceiling_hz, fs);
        for (int32_t i = 0; i < kTableSize; ++i) {
            const float x = float(i) * kInv255;
            const float f = lo + (hi - lo) * x * x;
            sweepTable[size_t(i)] = float(1.0 / (1.0 + std::tan(kPi * double(f) / double(fs))));
        }
        tableFilled = true;
    }
    return clamp.code();
}

int32_t PhaserKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, channels != nullptr && tableFilled, KernelForm::StereoAware, in, out);
}

void PhaserKernel::ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                  int32_t frames, int32_t spare, int32_t c) noexcept {
    ChannelState& st = channels[size_t(c)];
    if (wetTarget == 0.0f && st.wet < kBypassLevel) {
        AudioProcessor::ProcessChannel(in, in_stride, out, out_stride, frames, spare, c);
        return;
    }
    ChannelState s = st;
    // Each channel runs its own base phases and reads them with its offset, so channels agree with
    // channel 0 while the envelope leaves the speed alone and no block split changes the output.
    const float offset = float(c) * stereoOffset;
    float p1 = s.lfo1, p2 = s.lfo2;
    const int32_t n = stages;
    float e = s.envelope;
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = std::ptrdiff_t(i);
        const float x = in[at * in_stride] + kDenormalGuard;
        const float coef = PhaserSweep(*this, x, offset, e, p1, p2);
        s.feedback += (feedbackTarget - s.feedback + kDenormalGuard) * 0.001f;
        float u = s.last * s.feedback + x;
        for (int32_t j = 0; j < n; ++j) {
            const float y = coef * u - s.stage[j];
            s.stage[j] = u - coef * y;
            u = y;
        }
        float y = u;
        if (warm) {
            y = y > 1.0f ? 1.0f : (y < -1.0f ? -1.0f : y);
            y = (1.5f - 0.5f * y * y) * y;
        }
        s.wet += (wetTarget - s.wet + kDenormalGuard) * 0.001f;
        s.dry += (dryTarget - s.dry + kDenormalGuard) * 0.001f;
        out[at * out_stride] = x * s.dry + y * s.wet;
        if (feedbackFilter) {
            s.lowPass += (y - s.lowPass + kDenormalGuard) * lowPassCoefficient;
            s.last = s.lowPass - s.highPass;
            s.highPass += (s.lowPass - s.highPass) * highPassCoefficient;
        } else {
            s.last = y;
        }
    }
    s.envelope = e;
    s.lfo1 = p1;
    s.lfo2 = p2;
    s.splitSlope = 0.0f;
    st = s;
}

void PhaserKernel::ProcessStereoBuffers(const float* in_l, int32_t in_l_stride, const float* in_r,
                                        int32_t in_r_stride, float* out_l, int32_t out_l_stride, float* out_r,
                                        int32_t out_r_stride, int32_t frames, int32_t spare) noexcept {
    ChannelState& s0 = channels[0];
    ChannelState& s1 = channels[1];
    const bool passing = wetTarget == 0.0f && (s0.wet < kBypassLevel || s1.wet < kBypassLevel);
    if (passing || !DspPathUsesVectorForm()) {
        ProcessChannel(in_l, in_l_stride, out_l, out_l_stride, frames, spare, 0);
        ProcessChannel(in_r, in_r_stride, out_r, out_r_stride, frames, spare, 1);
        return;
    }
    if (affineForm && PhaserHasFma()) {
        const PhaserStereoRun run =
            PhaserStereoFmaPick(stages, moreRegistersAllowed && PhaserHasMoreRegisters(),
                                std::make_integer_sequence<int32_t, kMaxStages - 3>());
        if (run) {
            run(*this, in_l, in_l_stride, in_r, in_r_stride, out_l, out_l_stride, out_r, out_r_stride,
                frames);
            return;
        }
    }
    // The same operations in the same order as one channel's loop, lane 0 the left channel.
    auto pair = [](float l, float r) { return _mm_setr_ps(l, r, 0.0f, 0.0f); };
    __m128 stage[kMaxStages];
    for (int32_t j = 0; j < kMaxStages; ++j)
        stage[j] = pair(s0.stage[j], s1.stage[j]);
    __m128 last = pair(s0.last, s1.last), wet = pair(s0.wet, s1.wet), dry = pair(s0.dry, s1.dry);
    __m128 feedback = pair(s0.feedback, s1.feedback);
    __m128 lowPass = pair(s0.lowPass, s1.lowPass), highPass = pair(s0.highPass, s1.highPass);
    float e0 = s0.envelope, e1 = s1.envelope;
    float p10 = s0.lfo1, p20 = s0.lfo2, p11 = s1.lfo1, p21 = s1.lfo2;
    const float offset1 = stereoOffset;
    const __m128 guard = _mm_set1_ps(kDenormalGuard), glide = _mm_set1_ps(0.001f);
    const __m128 fbTarget = _mm_set1_ps(feedbackTarget), wetT = _mm_set1_ps(wetTarget),
                 dryT = _mm_set1_ps(dryTarget);
    const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f), half = _mm_set1_ps(0.5f),
                 threeHalves = _mm_set1_ps(1.5f);
    const __m128 lpc = _mm_set1_ps(lowPassCoefficient), hpc = _mm_set1_ps(highPassCoefficient);
    const int32_t n = stages;
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = std::ptrdiff_t(i);
        const float xl = in_l[at * in_l_stride] + kDenormalGuard;
        const float xr = in_r[at * in_r_stride] + kDenormalGuard;
        const float cl = PhaserSweep(*this, xl, 0.0f, e0, p10, p20);
        const float cr = PhaserSweep(*this, xr, offset1, e1, p11, p21);
        const __m128 x = pair(xl, xr), coef = pair(cl, cr);
        feedback = _mm_add_ps(feedback, _mm_mul_ps(_mm_add_ps(_mm_sub_ps(fbTarget, feedback), guard), glide));
        __m128 u = _mm_add_ps(_mm_mul_ps(last, feedback), x);
        for (int32_t j = 0; j < n; ++j) {
            const __m128 y = _mm_sub_ps(_mm_mul_ps(coef, u), stage[j]);
            stage[j] = _mm_sub_ps(u, _mm_mul_ps(coef, y));
            u = y;
        }
        __m128 y = u;
        if (warm) {
            y = _mm_max_ps(minusOne, _mm_min_ps(one, y));
            y = _mm_mul_ps(_mm_sub_ps(threeHalves, _mm_mul_ps(_mm_mul_ps(half, y), y)), y);
        }
        wet = _mm_add_ps(wet, _mm_mul_ps(_mm_add_ps(_mm_sub_ps(wetT, wet), guard), glide));
        dry = _mm_add_ps(dry, _mm_mul_ps(_mm_add_ps(_mm_sub_ps(dryT, dry), guard), glide));
        const __m128 o = _mm_add_ps(_mm_mul_ps(x, dry), _mm_mul_ps(y, wet));
        out_l[at * out_l_stride] = _mm_cvtss_f32(o);
        out_r[at * out_r_stride] = _mm_cvtss_f32(_mm_shuffle_ps(o, o, 1));
        if (feedbackFilter) {
            lowPass = _mm_add_ps(lowPass, _mm_mul_ps(_mm_add_ps(_mm_sub_ps(y, lowPass), guard), lpc));
            last = _mm_sub_ps(lowPass, highPass);
            highPass = _mm_add_ps(highPass, _mm_mul_ps(_mm_sub_ps(lowPass, highPass), hpc));
        } else {
            last = y;
        }
    }
    alignas(16) float lane[4];
    auto put = [&](__m128 v, float& l, float& r) {
        _mm_store_ps(lane, v);
        l = lane[0];
        r = lane[1];
    };
    for (int32_t j = 0; j < kMaxStages; ++j)
        put(stage[j], s0.stage[j], s1.stage[j]);
    put(last, s0.last, s1.last);
    put(wet, s0.wet, s1.wet);
    put(dry, s0.dry, s1.dry);
    put(feedback, s0.feedback, s1.feedback);
    put(lowPass, s0.lowPass, s1.lowPass);
    put(highPass, s0.highPass, s1.highPass);
    s0.envelope = e0;
    s1.envelope = e1;
    s0.lfo1 = p10;
    s0.lfo2 = p20;
    s1.lfo1 = p11;
    s1.lfo2 = p21;
    s0.splitSlope = s1.splitSlope = 0.0f;
}

} // namespace mizar::plugins
