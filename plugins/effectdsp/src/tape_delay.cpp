#include "plugins/effectdsp/tape_delay.h"
#include "line_window.h"

#include "graphics/exceptions.h"
#include "plugins/framework/dsp_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <new>
#include <type_traits>

namespace mizar::plugins {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kFreezeGlide = 0.0001f;
constexpr float kDefaultTempo = 120.0f;
constexpr float kFlutterScale = 9.313225746154785e-10f; // 2^-30
constexpr float kMinBand = 10.0f;

// Eight left-right pairs in two registers as the eight lefts and the eight rights.
struct TapePairSplit {
    __m256 v[2];
};
[[gnu::target("avx2"), gnu::always_inline]] inline TapePairSplit TapeSplitPairs(__m256 a, __m256 b) {
    const __m256 lefts = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 rights = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    return {{_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(lefts), _MM_SHUFFLE(3, 1, 2, 0))),
             _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(rights), _MM_SHUFFLE(3, 1, 2, 0)))}};
}

// Four frames' pairs, each in the low half of a register, as one register of pairs.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 TapeJoinFour(__m128 a, __m128 b, __m128 c,
                                                                       __m128 d) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_movelh_ps(a, b)), _mm_movelh_ps(c, d), 1);
}

bool TapeDelayHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The freeze glides do not move when a step leaves them as they are; the step is the same every
// frame, so they stay so for the block.
bool TapeFreezeSettled(const TapeDelayKernel::ChannelState& s, float target) {
    const float f1 = s.freeze1 + (target - s.freeze1) * kFreezeGlide;
    return f1 == s.freeze1 && s.freeze2 + (f1 - s.freeze2) * kFreezeGlide == s.freeze2;
}

// The line read `rd` samples behind the write position `w`, between its two samples; `fl` is the
// length as a float.
inline float TapeLineRead(const float* line, int32_t length, float fl, int32_t w, float rd) noexcept {
    float p = float(w) - rd;
    if (p < 0.0f) p += fl;
    if (p >= fl) p -= fl;
    int32_t i = int32_t(p);
    if (i >= length) i = length - 1;
    const float f = p - float(i);
    const int32_t next = i + 1 < length ? i + 1 : 0;
    return line[i] + (line[next] - line[i]) * f;
}

// What a stereo pass leaves in the two channels' states: the resonators, the read glides, the
// flutter and the wow phase from their lanes, the write positions and the noise generators.
void StoreStereoPass(TapeDelayKernel::ChannelState* const st[2], const float ry1[2], const float ry2[2],
                     __m128 rd, const float offset[2], __m128 phase, const int32_t w[2],
                     const uint32_t seed[2], const int32_t counter[2]) noexcept {
    alignas(16) float ph[4], rdOut[4];
    _mm_store_ps(ph, phase);
    _mm_store_ps(rdOut, rd);
    for (int32_t c = 0; c < 2; ++c) {
        TapeDelayKernel::ChannelState& s = *st[c];
        s.y1 = ry1[c];
        s.y2 = ry2[c];
        s.readDelay = rdOut[c];
        s.flutter = offset[c];
        s.lfoPhase = ph[c];
        s.write = w[c];
        s.seed = seed[c];
        s.flutterCounter = counter[c];
    }
}

} // namespace

int32_t TapeDelayKernel::TapeDelayKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    const float fs =
        std::clamp(sample_rate == sample_rate ? sample_rate : 0.0f, kMinKernelRate, kMaxKernelRate);
    const int32_t length = int32_t(2.0f * fs);
    std::unique_ptr<ChannelState[]> fresh(new (std::nothrow) ChannelState[size_t(inputs)]());
    std::unique_ptr<float[]> made[2];
    for (int32_t c = 0; c < outputs; ++c) {
        made[c].reset(new (std::nothrow) float[size_t(length)]());
        if (!made[c]) graphics::GfxThrowAllocationError();
    }
    if (!fresh) graphics::GfxThrowAllocationError();
    channels = std::move(fresh);
    lines[0] = std::move(made[0]);
    lines[1] = std::move(made[1]);
    lineLength = length;
    inputChannels = inputs;
    outputChannels = outputs;
    sync = 0;
    return 0;
}

int32_t TapeDelayKernel::TapeDelayKernelReset() noexcept {
    if (!channels) return 0;
    for (int32_t c = 0; c < inputChannels; ++c)
        channels[size_t(c)] = ChannelState{};
    for (auto& line : lines)
        if (line) std::memset(line.get(), 0, sizeof(float) * size_t(lineLength));
    return 0;
}

int32_t TapeDelayKernel::TapeDelayKernelSetParams(const float (&v)[13], float sample_rate) {
    KernelClamp clamp;
    const float p1 = clamp(v[0], 0.0f, 100.0f);
    const float p7 = clamp(v[6], 0.0f, 1.0f);
    const bool synced = p7 != 0.0f;
    float p2 = v[1], p3 = v[2];
    if (!synced) {
        p2 = clamp(p2, 0.0f, 1250.0f);
        p3 = clamp(p3, 0.0f, 10.0f);
    }
    const float p4 = clamp(v[3], -99.0f, 99.0f);
    const float p5 = clamp(v[4], 20.0f, 20000.0f);
    const float p6 = clamp(v[5], 20.0f, 20000.0f);
    const float p8 = clamp(v[7], 0.0f, 1000.0f);
    const float p9 = clamp(v[8], 0.0f, 100.0f);
    const float p10 = clamp(v[9], 0.0f, 100.0f);
    const float p11 = clamp(v[10], 0.0f, 100.0f);
    const float p12 = clamp(v[11], 0.0f, 100.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);

    mix = p1 * 0.01f;
    dry = 1.0f - mix;
    sync = synced ? 1 : 0;
    delay = TruncToInt((double(p2) + double(p3)) * fs * 0.001);
    feedbackGain = p4 * p4 * p4 * 0.000004f;
    smoothing = GlideCoefficient(p8, fs);
    flutterPeriod = p9 == 0.0f ? kKernelEndlessTail : TruncToInt(double(fs) / p9);
    flutterScale = p10 * kFlutterScale;
    wowIncrement = 2.0f / fs * p11;
    wowDepth = p12 * 5.0f;
    freezeTarget = v[12] == 0.0f ? 0.0f : 1.0f;

    // The cuts stay below half the rate and the pole radius in 0..1, so the resonator is stable.
    const double high = LimitCorner(p5, fs), low = LimitCorner(p6, fs);
    const double band = std::max(std::fabs(high - low), double(kMinBand));
    const double r = std::clamp(1.0 - 0.5 * (kTwoPi * band / fs), 0.0, 1.0);
    const double rr = r * r;
    b0 = float((1.0 - rr) * 0.5);
    a2 = float(rr);
    a1 = float(-(1.0 + rr) * std::cos(kTwoPi * std::sqrt(high * low) / fs));
    result =
        p4 == 0.0f ? int32_t(std::min<int64_t>(2 * int64_t(delay), kKernelEndlessTail)) : kKernelEndlessTail;
    return clamp.code();
}

float TapeDelayKernel::TargetDelay() const noexcept {
    const float last = float(lineLength - 1);
    // A synchronised delay counts a tempo of 0 as 120 beats a minute.
    const double t = sync ? double(delay) / (tempo == 0.0f ? kDefaultTempo : tempo) : double(delay);
    if (!(t >= 1.0)) return 1.0f;
    return t < last ? float(t) : last;
}

int32_t TapeDelayKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    const int32_t frames = in[0].frames;
    if (channels && frames > 0 && inputChannels == 2 && outputChannels == 2 && lines[0] && lines[1] &&
        in[0].stride == 1 && in[1].stride == 1 && out[0].stride == 1 && out[1].stride == 1 &&
        TapeFreezeSettled(channels[0], freezeTarget) && TapeFreezeSettled(channels[1], freezeTarget) &&
        DspPathUsesVectorForm() && TapeDelayHasAvx2()) {
        // Channel by channel, the left output is written before the right input is read.
        const float* r = in[1].samples;
        const float* lo = out[0].samples;
        if (lo + frames <= r || r + frames <= lo) {
            if (const float reach = StereoAheadReach(); reach > 0.0f)
                ProcessStereoAhead(in[0].samples, r, out[0].samples, out[1].samples, frames, reach);
            else
                ProcessStereoEight(in[0].samples, r, out[0].samples, out[1].samples, frames);
            return frames;
        }
    }
    return KernelRunProcess(*this, channels != nullptr, KernelForm::EachChannel, in, out);
}

// Operation for operation the channel form. Per group of eight frames: the read delays' glides of
// both channels frame by frame in the lanes of one register, then per channel the reads and
// saturators at once, the two resonators frame by frame side by side, and the outputs and line
// writes at once. A group whose reads reach a sample written within it runs frame by frame.
[[gnu::target("avx2")]] void TapeDelayKernel::ProcessStereoEight(const float* l, const float* r, float* lo,
                                                                 float* ro, int32_t frames) noexcept {
    ChannelState* st[2] = {&channels[0], &channels[1]};
    const float target = TargetDelay();
    const int32_t length = lineLength;
    const float fl = float(length);
    float glide[2];
    for (int32_t c = 0; c < 2; ++c) {
        glide[c] = st[c]->blocks == 0 ? 1.0f : smoothing;
        st[c]->blocks = 1;
    }
    float* line[2] = {lines[0].get(), lines[1].get()};
    int32_t w[2] = {st[0]->write, st[1]->write}, counter[2] = {st[0]->flutterCounter, st[1]->flutterCounter};
    uint32_t seed[2] = {st[0]->seed, st[1]->seed};
    float offset[2] = {st[0]->flutter, st[1]->flutter};
    const float f2[2] = {st[0]->freeze2, st[1]->freeze2};

    __m128 phase = _mm_setr_ps(st[0]->lfoPhase, st[1]->lfoPhase, 0.0f, 0.0f);
    __m128 rd = _mm_setr_ps(st[0]->readDelay, st[1]->readDelay, 0.0f, 0.0f);
    // Resonator lanes: y1 left, right; y2 left, right.
    __m128 y1 = _mm_setr_ps(st[0]->y1, st[1]->y1, 0.0f, 0.0f),
           y2 = _mm_setr_ps(st[0]->y2, st[1]->y2, 0.0f, 0.0f);
    const __m128 wowInc = _mm_set1_ps(wowIncrement), wowAmount = _mm_set1_ps(wowDepth);
    const __m128 one4 = _mm_set1_ps(1.0f), two4 = _mm_set1_ps(2.0f), fl4 = _mm_set1_ps(fl);
    const __m128 target4 = _mm_set1_ps(target), glide4 = _mm_setr_ps(glide[0], glide[1], 0.0f, 0.0f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 b04 = _mm_set1_ps(b0), a14 = _mm_set1_ps(a1), a24 = _mm_set1_ps(a2);

    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i lastIndex = _mm256_set1_epi32(length - 1), lengthV = _mm256_set1_epi32(length);
    const __m256 zero8 = _mm256_setzero_ps(), fl8 = _mm256_set1_ps(fl), one8 = _mm256_set1_ps(1.0f);
    const __m256 minus8 = _mm256_set1_ps(-1.0f), half8 = _mm256_set1_ps(0.5f),
                 threeHalves8 = _mm256_set1_ps(1.5f);
    const __m256 guard8 = _mm256_set1_ps(kDenormalGuard), mix8 = _mm256_set1_ps(mix),
                 dry8 = _mm256_set1_ps(dry);
    const float fbg = feedbackGain;

    // One frame of one channel from its read delay, as the channel form runs it.
    float ry1[2], ry2[2];
    auto frame1 = [&](int32_t c, float x, float rdc) {
        const float v = TapeLineRead(line[c], length, fl, w[c], rdc);
        const float cl = std::clamp(v, -1.0f, 1.0f);
        const float sat = cl * (1.5f - 0.5f * cl * cl);
        const float y = b0 * sat - a1 * ry1[c] - a2 * ry2[c];
        const float band = y - ry2[c];
        ry2[c] = ry1[c];
        ry1[c] = y;
        const float g = f2[c];
        const float e = g * v + (1.0f - g) * band;
        line[c][w[c]] = (1.0f - g) * x + ((1.0f - g) * fbg + g) * e;
        if (++w[c] >= length) w[c] = 0;
        return e * mix + x * dry;
    };
    // The flutter offsets of eight frames; false when one of them draws, which the frames then do.
    auto flutterQuiet = [&](int32_t c) { return int64_t(counter[c]) + 8 <= int64_t(flutterPeriod); };
    auto flutterStep = [&](int32_t c) {
        if (counter[c] >= flutterPeriod) {
            counter[c] = 0;
            seed[c] = seed[c] * 1664525u + 1013904223u;
            offset[c] = float(int32_t(seed[c])) * flutterScale;
        } else {
            ++counter[c];
        }
        return offset[c];
    };
    auto rdStep = [&](__m128 off) __attribute__((target("avx2"), always_inline)) {
        phase = _mm_add_ps(phase, wowInc);
        phase = _mm_blendv_ps(phase, _mm_sub_ps(phase, two4), _mm_cmpgt_ps(phase, one4));
        const __m128 wow = _mm_mul_ps(wowAmount, _mm_and_ps(phase, absMask));
        rd = _mm_add_ps(rd, _mm_mul_ps(_mm_sub_ps(_mm_add_ps(_mm_add_ps(target4, wow), off), rd), glide4));
        // rd >= 1 ? min(rd, L) : 1, a NaN included: max answers its second operand for a NaN.
        rd = _mm_min_ps(_mm_max_ps(rd, one4), fl4);
        return rd;
    };

    // Pairs per frame: left, right.
    alignas(32) float ys[16], sats[16];
    alignas(32) float vs[2][8];
    // The read delays run a group ahead, beside the resonators of the group before.
    alignas(32) float rdsBuf[2][16], offs[16] = {};
    bool quiet = false;
    auto prepareOffsets = [&]() {
        if (flutterQuiet(0) && flutterQuiet(1)) {
            counter[0] += 8;
            counter[1] += 8;
            quiet = true;
        } else {
            quiet = false;
            for (int32_t j = 0; j < 8; ++j) {
                offs[2 * j] = flutterStep(0);
                offs[2 * j + 1] = flutterStep(1);
            }
        }
    };
    auto offsetAt = [&](int32_t j) __attribute__((target("avx2"), always_inline)) {
        return quiet ? _mm_setr_ps(offset[0], offset[1], 0.0f, 0.0f)
                     : _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(offs + 2 * j));
    };
    auto storePair = [&](float* at, __m128 v) __attribute__((target("avx2"), always_inline)) {
        _mm_storel_pi(reinterpret_cast<__m64*>(at), v);
    };
    const int32_t groups = frames / 8;
    if (groups > 0) {
        prepareOffsets();
        for (int32_t j = 0; j < 8; ++j)
            storePair(rdsBuf[0] + 2 * j, rdStep(offsetAt(j)));
    }
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t at = 8 * g;
        const float* rds = rdsBuf[g & 1];
        float* nextRds = rdsBuf[(g + 1) & 1];
        const bool more = g + 1 < groups;
        if (more) prepareOffsets();
        // Reads and saturators, per channel.
        bool ok[2];
        __m256 satv[2];
        const TapePairSplit rdv2 = TapeSplitPairs(_mm256_load_ps(rds), _mm256_load_ps(rds + 8));
        for (int32_t c = 0; c < 2; ++c) {
            const __m256 rdv = rdv2.v[c];
            __m256i wv = _mm256_add_epi32(_mm256_set1_epi32(w[c]), iota);
            wv = _mm256_sub_epi32(wv, _mm256_and_si256(_mm256_cmpgt_epi32(wv, lastIndex), lengthV));
            __m256 p = _mm256_sub_ps(_mm256_cvtepi32_ps(wv), rdv);
            p = _mm256_blendv_ps(p, _mm256_add_ps(p, fl8), _mm256_cmp_ps(p, zero8, _CMP_LT_OQ));
            p = _mm256_blendv_ps(p, _mm256_sub_ps(p, fl8), _mm256_cmp_ps(p, fl8, _CMP_GE_OQ));
            const __m256i i = _mm256_min_epi32(_mm256_cvttps_epi32(p), lastIndex);
            // Safe when the reads keep off the eight samples this group writes from w on.
            __m256i e = _mm256_sub_epi32(i, _mm256_set1_epi32(w[c]));
            e = _mm256_add_epi32(e, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), e), lengthV));
            const __m256i safe = _mm256_and_si256(_mm256_cmpgt_epi32(e, _mm256_set1_epi32(7)),
                                                  _mm256_cmpgt_epi32(_mm256_set1_epi32(length - 1), e));
            ok[c] = _mm256_movemask_ps(_mm256_castsi256_ps(safe)) == 0xff;
            if (!ok[c]) continue;
            const __m256 f = _mm256_sub_ps(p, _mm256_cvtepi32_ps(i));
            const float* ln = line[c];
            __m256 v0, v1;
            if (!ReadLineWindow8(ln, i, length, v0, v1)) {
                const __m256i n1 = _mm256_add_epi32(i, _mm256_set1_epi32(1));
                const __m256i next = _mm256_andnot_si256(_mm256_cmpgt_epi32(n1, lastIndex), n1);
                v0 = _mm256_i32gather_ps(ln, i, 4);
                v1 = _mm256_i32gather_ps(ln, next, 4);
            }
            const __m256 v = _mm256_add_ps(v0, _mm256_mul_ps(_mm256_sub_ps(v1, v0), f));
            const __m256 cl = _mm256_max_ps(minus8, _mm256_min_ps(one8, v));
            const __m256 s =
                _mm256_mul_ps(cl, _mm256_sub_ps(threeHalves8, _mm256_mul_ps(_mm256_mul_ps(half8, cl), cl)));
            _mm256_store_ps(vs[c], v);
            satv[c] = s;
        }
        if (!(ok[0] && ok[1])) {
            for (int32_t c = 0; c < 2; ++c) {
                float* out = c == 0 ? lo : ro;
                const float* in = c == 0 ? l : r;
                alignas(16) float y[4];
                _mm_store_ps(y, y1);
                ry1[c] = y[c];
                _mm_store_ps(y, y2);
                ry2[c] = y[c];
                for (int32_t j = 0; j < 8; ++j)
                    out[at + j] = frame1(c, in[at + j] + kDenormalGuard, rds[2 * j + c]);
            }
            y1 = _mm_setr_ps(ry1[0], ry1[1], 0.0f, 0.0f);
            y2 = _mm_setr_ps(ry2[0], ry2[1], 0.0f, 0.0f);
            if (more)
                for (int32_t j = 0; j < 8; ++j)
                    storePair(nextRds + 2 * j, rdStep(offsetAt(j)));
            continue;
        }
        // The resonators, both channels side by side.
        const __m128 y1Before = y1, y2Before = y2;
        {
            const __m256 lowPairs = _mm256_unpacklo_ps(satv[0], satv[1]);
            const __m256 highPairs = _mm256_unpackhi_ps(satv[0], satv[1]);
            _mm256_store_ps(sats, _mm256_permute2f128_ps(lowPairs, highPairs, 0x20));
            _mm256_store_ps(sats + 8, _mm256_permute2f128_ps(lowPairs, highPairs, 0x31));
        }
        for (int32_t j = 0; j < 8; ++j) {
            const __m128 sj = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(sats + 2 * j));
            const __m128 y =
                _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(b04, sj), _mm_mul_ps(a14, y1)), _mm_mul_ps(a24, y2));
            y2 = y1;
            y1 = y;
            storePair(ys + 2 * j, y);
            if (more) storePair(nextRds + 2 * j, rdStep(offsetAt(j)));
        }
        // y two frames back: the last two of the group before, then this group's.
        const __m256 yv = _mm256_load_ps(ys), yv2 = _mm256_load_ps(ys + 8);
        const TapePairSplit yc = TapeSplitPairs(yv, yv2);
        const __m128 before = _mm_movelh_ps(y2Before, y1Before); // y2 L, R, y1 L, R
        const __m256 back2Pairs[2] = {
            _mm256_insertf128_ps(_mm256_castps128_ps256(before), _mm256_castps256_ps128(yv), 1),
            _mm256_permute2f128_ps(yv, yv2, 0x21)};
        const TapePairSplit back2c = TapeSplitPairs(back2Pairs[0], back2Pairs[1]);
        for (int32_t c = 0; c < 2; ++c) {
            const float* in = c == 0 ? l : r;
            float* out = c == 0 ? lo : ro;
            const __m256 band = _mm256_sub_ps(yc.v[c], back2c.v[c]);
            const __m256 g = _mm256_set1_ps(f2[c]), rest = _mm256_sub_ps(one8, g);
            const __m256 v = _mm256_load_ps(vs[c]);
            const __m256 e = _mm256_add_ps(_mm256_mul_ps(g, v), _mm256_mul_ps(rest, band));
            const __m256 x = _mm256_add_ps(_mm256_loadu_ps(in + at), guard8);
            const __m256 kept =
                _mm256_add_ps(_mm256_mul_ps(rest, x),
                              _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(rest, _mm256_set1_ps(fbg)), g), e));
            if (w[c] + 8 <= length) {
                _mm256_storeu_ps(line[c] + w[c], kept);
                w[c] += 8;
                if (w[c] >= length) w[c] = 0;
            } else {
                alignas(32) float t[8];
                _mm256_store_ps(t, kept);
                for (int32_t j = 0; j < 8; ++j) {
                    line[c][w[c]] = t[j];
                    if (++w[c] >= length) w[c] = 0;
                }
            }
            _mm256_storeu_ps(out + at, _mm256_add_ps(_mm256_mul_ps(e, mix8), _mm256_mul_ps(x, dry8)));
        }
    }
    // The last frames one by one.
    alignas(16) float yy[4];
    _mm_store_ps(yy, y1);
    ry1[0] = yy[0];
    ry1[1] = yy[1];
    _mm_store_ps(yy, y2);
    ry2[0] = yy[0];
    ry2[1] = yy[1];
    for (int32_t at = 8 * groups; at < frames; ++at) {
        const float o0 = flutterStep(0), o1 = flutterStep(1);
        alignas(16) float d[4];
        _mm_store_ps(d, rdStep(_mm_setr_ps(o0, o1, 0.0f, 0.0f)));
        lo[at] = frame1(0, l[at] + kDenormalGuard, d[0]);
        ro[at] = frame1(1, r[at] + kDenormalGuard, d[1]);
    }
    StoreStereoPass(st, ry1, ry2, rd, offset, phase, w, seed, counter);
}

float TapeDelayKernel::StereoAheadReach() const noexcept {
    if (!(smoothing >= 0.0f && smoothing <= 1.0f && wowIncrement >= 0.0f && wowDepth >= 0.0f &&
          flutterScale >= 0.0f))
        return 0.0f;
    // Every draw lies within the generator's range; a held offset may come from an earlier depth.
    double offMax = 2147483648.0 * double(flutterScale);
    for (int32_t c = 0; c < 2; ++c) {
        const double held = std::fabs(double(channels[c].flutter));
        if (!(held <= 1e9) || !(std::fabs(channels[c].lfoPhase) <= 1.0f)) return 0.0f;
        offMax = std::max(offMax, held);
    }
    // The glide steps to a mix of where it is and where it aims, so it stays between the two; one
    // sample of slack covers the roundings. Thirty-two samples behind the write position, a group's
    // reads may run before the writes of the two groups up to it. Both channels write together, so
    // their write positions are one.
    const double target = TargetDelay(), last = double(lineLength) - 2.0;
    const double aimLow = target - offMax - 1.0, aimHigh = target + double(wowDepth) + offMax + 1.0;
    if (!(aimLow >= 32.0 && aimHigh <= last) || channels[0].write != channels[1].write) return 0.0f;
    double reach = aimHigh;
    for (int32_t c = 0; c < 2; ++c) {
        const double rd = channels[c].readDelay;
        if (!(rd >= 32.0 && rd <= last)) return 0.0f;
        reach = std::max(reach, rd);
    }
    return float(reach + 1.0);
}

namespace {

// One channel's eight reads at the line positions `pos`, `rdv` samples behind, as the channel form
// takes them: the interpolated samples, and b0 times their saturated values in `bs`. `direct` when
// the reads can wrap neither the line's start nor its end, so the wraps would change nothing.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256
TapeReadEight(const float* ln, int32_t length, __m256 pos, bool direct, __m256 rdv, float b0, __m256& bs) {
    const __m256i lastIndex = _mm256_set1_epi32(length - 1);
    const __m256 fl8 = _mm256_set1_ps(float(length));
    __m256 p = _mm256_sub_ps(pos, rdv);
    __m256i i;
    if (direct) {
        i = _mm256_cvttps_epi32(p);
    } else {
        p = _mm256_blendv_ps(p, _mm256_add_ps(p, fl8), _mm256_cmp_ps(p, _mm256_setzero_ps(), _CMP_LT_OQ));
        p = _mm256_blendv_ps(p, _mm256_sub_ps(p, fl8), _mm256_cmp_ps(p, fl8, _CMP_GE_OQ));
        i = _mm256_min_epi32(_mm256_cvttps_epi32(p), lastIndex);
    }
    const __m256 f = _mm256_sub_ps(p, _mm256_cvtepi32_ps(i));
    __m256 v0, v1;
    // Most groups read eight consecutive samples: the read delay crosses a whole sample rarely.
    const int32_t base = _mm256_cvtsi256_si32(i);
    const __m256i run = _mm256_add_epi32(_mm256_set1_epi32(base), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    if (base + 8 < length && _mm256_movemask_epi8(_mm256_cmpeq_epi32(i, run)) == -1) {
        v0 = _mm256_loadu_ps(ln + base);
        v1 = _mm256_loadu_ps(ln + base + 1);
    } else if (!ReadLineWindow8(ln, i, length, v0, v1)) {
        const __m256i n1 = _mm256_add_epi32(i, _mm256_set1_epi32(1));
        const __m256i next = _mm256_andnot_si256(_mm256_cmpgt_epi32(n1, lastIndex), n1);
        v0 = _mm256_i32gather_ps(ln, i, 4);
        v1 = _mm256_i32gather_ps(ln, next, 4);
    }
    const __m256 v = _mm256_add_ps(v0, _mm256_mul_ps(_mm256_sub_ps(v1, v0), f));
    const __m256 cl = _mm256_max_ps(_mm256_set1_ps(-1.0f), _mm256_min_ps(_mm256_set1_ps(1.0f), v));
    const __m256 s = _mm256_mul_ps(
        cl, _mm256_sub_ps(_mm256_set1_ps(1.5f), _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), cl), cl)));
    bs = _mm256_mul_ps(_mm256_set1_ps(b0), s);
    return v;
}

// The constants of one channel's outputs: the freeze mix, its rest and the kept echo's gain.
struct TapeOutGains {
    __m256 g, rest, keep;
};

// One channel's eight outputs, and its line writes from the write position `w` on, from its reads
// `v` and band outputs.
[[gnu::target("avx2"), gnu::always_inline]] inline void TapeOutEight(float* ln, int32_t length, int32_t w,
                                                                     const float* in, float* out, __m256 v,
                                                                     __m256 band, const TapeOutGains& k,
                                                                     __m256 mix8, __m256 dry8) {
    const __m256 e = _mm256_add_ps(_mm256_mul_ps(k.g, v), _mm256_mul_ps(k.rest, band));
    const __m256 x = _mm256_add_ps(_mm256_loadu_ps(in), _mm256_set1_ps(kDenormalGuard));
    const __m256 kept = _mm256_add_ps(_mm256_mul_ps(k.rest, x), _mm256_mul_ps(k.keep, e));
    if (w + 8 <= length) {
        _mm256_storeu_ps(ln + w, kept);
    } else {
        alignas(32) float t[8];
        _mm256_store_ps(t, kept);
        for (int32_t j = 0; j < 8; ++j) {
            ln[w] = t[j];
            if (++w >= length) w = 0;
        }
    }
    _mm256_storeu_ps(out, _mm256_add_ps(_mm256_mul_ps(e, mix8), _mm256_mul_ps(x, dry8)));
}

} // namespace

// Operation for operation the channel form, with the same split of a group as the eight-frame
// form. The read glides run three groups ahead of the resonators (their aims four, the reads
// two), so both serial chains run side by side in one loop on inputs long ready; the stages pass
// their values through small rings of pairs. The clamps of the read delay are left out, as
// StereoAheadReach showed they change nothing, and so is the phase's wrap in groups it cannot
// reach. `rd - (rd - aim) * glide` is the channel form's `rd + (aim - rd) * glide` to the bit:
// rounding to nearest is symmetric.
[[gnu::target("avx2")]] void TapeDelayKernel::ProcessStereoAhead(const float* l, const float* r, float* lo,
                                                                 float* ro, int32_t frames,
                                                                 float reach) noexcept {
    ChannelState* st[2] = {&channels[0], &channels[1]};
    const float target = TargetDelay();
    const int32_t length = lineLength;
    const float fl = float(length);
    float glide[2];
    for (int32_t c = 0; c < 2; ++c) {
        glide[c] = st[c]->blocks == 0 ? 1.0f : smoothing;
        st[c]->blocks = 1;
    }
    float* const line0 = lines[0].get();
    float* const line1 = lines[1].get();
    int32_t w = st[0]->write; // both channels write at one position
    int32_t counter[2] = {st[0]->flutterCounter, st[1]->flutterCounter};
    uint32_t seed[2] = {st[0]->seed, st[1]->seed};
    alignas(16) float offset[4] = {st[0]->flutter, st[1]->flutter, 0.0f, 0.0f};
    const float f2[2] = {st[0]->freeze2, st[1]->freeze2};
    const float fbg = feedbackGain;

    __m128 phase = _mm_setr_ps(st[0]->lfoPhase, st[1]->lfoPhase, 0.0f, 0.0f);
    __m128 rd = _mm_setr_ps(st[0]->readDelay, st[1]->readDelay, 0.0f, 0.0f);
    __m128 y1 = _mm_setr_ps(st[0]->y1, st[1]->y1, 0.0f, 0.0f),
           y2 = _mm_setr_ps(st[0]->y2, st[1]->y2, 0.0f, 0.0f);
    const __m128 inc4 = _mm_setr_ps(wowIncrement, wowIncrement, 0.0f, 0.0f);
    const __m128 one4 = _mm_set1_ps(1.0f), two4 = _mm_set1_ps(2.0f);
    const __m128 glide4 = _mm_setr_ps(glide[0], glide[1], 0.0f, 0.0f);
    const __m128 a14 = _mm_set1_ps(a1), a24 = _mm_set1_ps(a2);
    // Eight rounded steps of the phase from below 1 - this stay at or below 1.
    const __m128 span4 = _mm_set1_ps(float(8.0 * double(wowIncrement) + 2e-6));
    const __m256 wow8 = _mm256_set1_ps(wowDepth), target8 = _mm256_set1_ps(target);
    const __m256 absMask8 = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 mix8 = _mm256_set1_ps(mix), dry8 = _mm256_set1_ps(dry);
    TapeOutGains gains[2];
    for (int32_t c = 0; c < 2; ++c) {
        const __m256 g = _mm256_set1_ps(f2[c]), rest = _mm256_sub_ps(_mm256_set1_ps(1.0f), g);
        gains[c] = {g, rest, _mm256_add_ps(_mm256_mul_ps(rest, _mm256_set1_ps(fbg)), g)};
    }

    auto loadPair = [](const float* at) __attribute__((target("avx2"), always_inline)) {
        return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(at));
    };
    auto storePair = [](float* at, __m128 v) __attribute__((target("avx2"), always_inline)) {
        _mm_storel_pi(reinterpret_cast<__m64*>(at), v);
    };
    auto flutterStep = [&](int32_t c) {
        if (counter[c] >= flutterPeriod) {
            counter[c] = 0;
            seed[c] = seed[c] * 1664525u + 1013904223u;
            offset[c] = float(int32_t(seed[c])) * flutterScale;
        } else {
            ++counter[c];
        }
        return offset[c];
    };

    // The flutter offsets of a group, and rings, pairs per frame unless named: the aims of two
    // groups, and of four groups the read delays, b0 times the saturated reads, the reads per
    // channel, and the resonator outputs from two frames before their group.
    alignas(32) float offs[16], aimRing[2][16];
    alignas(32) float rdRing[4][16], bsRing[4][16], vRing[4][2][8], yRing[4][20];

    // The aims of a group's eight frames: the phases one by one, their wow and flutter at once.
    auto aimsOf = [&](float* aims) __attribute__((target("avx2"), always_inline)) {
        if (int64_t(counter[0]) + 8 <= int64_t(flutterPeriod) &&
            int64_t(counter[1]) + 8 <= int64_t(flutterPeriod)) {
            counter[0] += 8;
            counter[1] += 8;
            const __m256 held = _mm256_castpd_ps(_mm256_broadcastsd_pd(_mm_castps_pd(loadPair(offset))));
            _mm256_store_ps(offs, held);
            _mm256_store_ps(offs + 8, held);
        } else {
            for (int32_t j = 0; j < 8; ++j) {
                offs[2 * j] = flutterStep(0);
                offs[2 * j + 1] = flutterStep(1);
            }
        }
        __m128 ph[8];
        if ((_mm_movemask_ps(_mm_cmple_ps(_mm_add_ps(phase, span4), one4)) & 3) == 3) {
            for (int32_t j = 0; j < 8; ++j)
                ph[j] = phase = _mm_add_ps(phase, inc4);
        } else {
            for (int32_t j = 0; j < 8; ++j) {
                phase = _mm_add_ps(phase, inc4);
                ph[j] = phase = _mm_blendv_ps(phase, _mm_sub_ps(phase, two4), _mm_cmpgt_ps(phase, one4));
            }
        }
        const __m256 p0 = TapeJoinFour(ph[0], ph[1], ph[2], ph[3]),
                     p1 = TapeJoinFour(ph[4], ph[5], ph[6], ph[7]);
        _mm256_store_ps(
            aims, _mm256_add_ps(_mm256_add_ps(target8, _mm256_mul_ps(wow8, _mm256_and_ps(p0, absMask8))),
                                _mm256_load_ps(offs)));
        _mm256_store_ps(
            aims + 8, _mm256_add_ps(_mm256_add_ps(target8, _mm256_mul_ps(wow8, _mm256_and_ps(p1, absMask8))),
                                    _mm256_load_ps(offs + 8)));
    };
    // The serial chains: the read glides of a group (doA, into `rdOut`) and the resonators of
    // another (doC, from `bsIn` into `yOut`), side by side.
    auto chains = [&](auto doA, auto doC, const float* aims, float* rdOut, const float* bsIn, float* yOut)
        __attribute__((target("avx2"), always_inline)) {
        if constexpr (decltype(doC)::value) {
            storePair(yOut, y2);
            storePair(yOut + 2, y1);
        }
#pragma GCC unroll 8
        for (int32_t j = 0; j < 8; ++j) {
            if constexpr (decltype(doA)::value) {
                rd = _mm_sub_ps(rd, _mm_mul_ps(_mm_sub_ps(rd, loadPair(aims + 2 * j)), glide4));
                storePair(rdOut + 2 * j, rd);
            }
            if constexpr (decltype(doC)::value) {
                const __m128 y =
                    _mm_sub_ps(_mm_sub_ps(loadPair(bsIn + 2 * j), _mm_mul_ps(a14, y1)), _mm_mul_ps(a24, y2));
                storePair(yOut + 4 + 2 * j, y);
                y2 = y1;
                y1 = y;
            }
        }
    };
    // A group's reads, `ahead` frames past the write positions.
    auto reads = [&](int32_t h, int32_t ahead) __attribute__((target("avx2"), always_inline)) {
        const int32_t s = h & 3;
        const TapePairSplit rdv = TapeSplitPairs(_mm256_load_ps(rdRing[s]), _mm256_load_ps(rdRing[s] + 8));
        const int32_t from = w + ahead;
        const bool direct = from + 7 < length && float(from) >= reach;
        __m256i at = _mm256_add_epi32(_mm256_set1_epi32(from), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        if (!direct)
            at = _mm256_sub_epi32(at, _mm256_and_si256(_mm256_cmpgt_epi32(at, _mm256_set1_epi32(length - 1)),
                                                       _mm256_set1_epi32(length)));
        const __m256 pos = _mm256_cvtepi32_ps(at);
        __m256 bs0, bs1;
        _mm256_store_ps(vRing[s][0], TapeReadEight(line0, length, pos, direct, rdv.v[0], b0, bs0));
        _mm256_store_ps(vRing[s][1], TapeReadEight(line1, length, pos, direct, rdv.v[1], b0, bs1));
        const __m256 lowPairs = _mm256_unpacklo_ps(bs0, bs1), highPairs = _mm256_unpackhi_ps(bs0, bs1);
        _mm256_store_ps(bsRing[s], _mm256_permute2f128_ps(lowPairs, highPairs, 0x20));
        _mm256_store_ps(bsRing[s] + 8, _mm256_permute2f128_ps(lowPairs, highPairs, 0x31));
    };
    // A group's outputs and line writes.
    auto outputs = [&](int32_t h) __attribute__((target("avx2"), always_inline)) {
        const int32_t s = h & 3;
        const float* ys = yRing[s];
        const TapePairSplit band =
            TapeSplitPairs(_mm256_sub_ps(_mm256_loadu_ps(ys + 4), _mm256_loadu_ps(ys)),
                           _mm256_sub_ps(_mm256_loadu_ps(ys + 12), _mm256_loadu_ps(ys + 8)));
        const int32_t at = 8 * h;
        TapeOutEight(line0, length, w, l + at, lo + at, _mm256_load_ps(vRing[s][0]), band.v[0], gains[0],
                     mix8, dry8);
        TapeOutEight(line1, length, w, r + at, ro + at, _mm256_load_ps(vRing[s][1]), band.v[1], gains[1],
                     mix8, dry8);
        w += 8;
        if (w >= length) w -= length;
    };

    // The aims run four groups ahead, the read glides three and the reads two, so that each chain
    // finds its inputs long ready.
    const std::true_type yes;
    const std::false_type no;
    const int32_t groups = frames / 8;
    if (groups > 0) aimsOf(aimRing[0]);
    for (int32_t h = 0; h < std::min(groups, 3); ++h) {
        if (h + 1 < groups) aimsOf(aimRing[(h + 1) & 1]);
        chains(yes, no, aimRing[h & 1], rdRing[h], nullptr, nullptr);
    }
    for (int32_t h = 0; h < std::min(groups, 2); ++h)
        reads(h, 8 * h);
    for (int32_t g = 0; g < groups; ++g) {
        if (g + 4 < groups) aimsOf(aimRing[g & 1]);
        if (g + 3 < groups)
            chains(yes, yes, aimRing[(g + 3) & 1], rdRing[(g + 3) & 3], bsRing[g & 3], yRing[g & 3]);
        else
            chains(no, yes, nullptr, nullptr, bsRing[g & 3], yRing[g & 3]);
        // The writes of the group before, then the reads of the group two on, past this one.
        if (g > 0) outputs(g - 1);
        if (g + 2 < groups) reads(g + 2, 16);
    }
    if (groups > 0) outputs(groups - 1);

    // The last frames one by one, as the channel form runs them.
    alignas(16) float yy[4];
    float ry1[2], ry2[2];
    _mm_store_ps(yy, y1);
    ry1[0] = yy[0];
    ry1[1] = yy[1];
    _mm_store_ps(yy, y2);
    ry2[0] = yy[0];
    ry2[1] = yy[1];
    const __m128 wowAmount = _mm_set1_ps(wowDepth), target4 = _mm_set1_ps(target), fl4 = _mm_set1_ps(fl);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    float* line[2] = {line0, line1};
    for (int32_t at = 8 * groups; at < frames; ++at) {
        const float o0 = flutterStep(0), o1 = flutterStep(1);
        const __m128 off = _mm_setr_ps(o0, o1, 0.0f, 0.0f);
        phase = _mm_add_ps(phase, inc4);
        phase = _mm_blendv_ps(phase, _mm_sub_ps(phase, two4), _mm_cmpgt_ps(phase, one4));
        const __m128 wow = _mm_mul_ps(wowAmount, _mm_and_ps(phase, absMask));
        rd = _mm_add_ps(rd, _mm_mul_ps(_mm_sub_ps(_mm_add_ps(_mm_add_ps(target4, wow), off), rd), glide4));
        rd = _mm_min_ps(_mm_max_ps(rd, one4), fl4);
        alignas(16) float d[4];
        _mm_store_ps(d, rd);
        for (int32_t c = 0; c < 2; ++c) {
            const float x = (c == 0 ? l : r)[at] + kDenormalGuard;
            const float v = TapeLineRead(line[c], length, fl, w, d[c]);
            const float cl = std::clamp(v, -1.0f, 1.0f);
            const float sat = cl * (1.5f - 0.5f * cl * cl);
            const float y = b0 * sat - a1 * ry1[c] - a2 * ry2[c];
            const float band = y - ry2[c];
            ry2[c] = ry1[c];
            ry1[c] = y;
            const float g = f2[c];
            const float e = g * v + (1.0f - g) * band;
            line[c][w] = (1.0f - g) * x + ((1.0f - g) * fbg + g) * e;
            (c == 0 ? lo : ro)[at] = e * mix + x * dry;
        }
        if (++w >= length) w = 0;
    }
    const int32_t writes[2] = {w, w};
    StoreStereoPass(st, ry1, ry2, rd, offset, phase, writes, seed, counter);
}

void TapeDelayKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os, int32_t frames,
                                     int32_t, int32_t ch) noexcept {
    ChannelState& s = channels[size_t(ch)];
    float* line = lines[ch].get();
    if (!line) return;
    const float target = TargetDelay();
    const float glide = s.blocks == 0 ? 1.0f : smoothing;
    s.blocks = 1;
    const int32_t length = lineLength;
    const float fl = float(length);
    float y1 = s.y1, y2 = s.y2, rd = s.readDelay, offset = s.flutter, phase = s.lfoPhase;
    float f1 = s.freeze1, f2 = s.freeze2;
    int32_t w = s.write, counter = s.flutterCounter;
    uint32_t seed = s.seed;
    for (int32_t n = 0; n < frames; ++n) {
        const float x = in[std::ptrdiff_t(n) * is] + kDenormalGuard;
        if (counter >= flutterPeriod) {
            counter = 0;
            seed = seed * 1664525u + 1013904223u;
            offset = float(int32_t(seed)) * flutterScale;
        } else {
            ++counter;
        }
        phase += wowIncrement;
        if (phase > 1.0f) phase -= 2.0f;
        const float wow = wowDepth * std::fabs(phase);
        rd += (target + wow + offset - rd) * glide;
        rd = rd >= 1.0f ? (rd <= fl ? rd : fl) : 1.0f;
        const float v = TapeLineRead(line, length, fl, w, rd);
        f1 += (freezeTarget - f1) * kFreezeGlide;
        f2 += (f1 - f2) * kFreezeGlide;
        const float c = std::clamp(v, -1.0f, 1.0f);
        const float sat = c * (1.5f - 0.5f * c * c);
        const float y = b0 * sat - a1 * y1 - a2 * y2;
        const float band = y - y2;
        y2 = y1;
        y1 = y;
        const float e = f2 * v + (1.0f - f2) * band;
        line[w] = (1.0f - f2) * x + ((1.0f - f2) * feedbackGain + f2) * e;
        out[std::ptrdiff_t(n) * os] = e * mix + x * dry;
        if (++w >= length) w = 0;
    }
    s.y1 = y1;
    s.y2 = y2;
    s.readDelay = rd;
    s.flutter = offset;
    s.lfoPhase = phase;
    s.freeze1 = f1;
    s.freeze2 = f2;
    s.write = w;
    s.seed = seed;
    s.flutterCounter = counter;
}

} // namespace mizar::plugins
