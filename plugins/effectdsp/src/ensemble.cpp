#include "plugins/effectdsp/ensemble.h"
#include "transpose8.h"

#include "graphics/exceptions.h"
#include "plugins/framework/dsp_path.h"
#include "plugins/framework/fp_contract.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <new>

namespace mizar::plugins {
namespace {

constexpr double kNoiseBandwidth = 0.1331557882187828;
constexpr double kNoiseScale = 9.313225750491594e-8;
constexpr float kSmoother = 0.001f;

// A phase offset brought into (-R, R]; the loop is bounded because offsets stay below 2R x 8.
float Fold(float v, float range) {
    for (int32_t n = 0; n < 16 && v > range && range > 0.0f; ++n)
        v -= 2.0f * range;
    return v;
}

float Advance(float phase, float increment, float range) {
    phase += increment;
    if (phase > range) phase -= 2.0f * range;
    return phase;
}

// floor for four lanes without touching the rounding mode.
__m128i Floor4(__m128 p) {
    const __m128i t = _mm_cvttps_epi32(p);
    const __m128 above = _mm_cmpgt_ps(_mm_cvtepi32_ps(t), p);
    return _mm_add_epi32(t, _mm_castps_si128(above)); // -1 where truncation rounded up
}

__m128 Abs4(__m128 v) {
    return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
}

__m128 Fold4(__m128 v, __m128 range) {
    const __m128 twice = _mm_add_ps(range, range);
    for (int32_t n = 0; n < 16; ++n) {
        const __m128 over = _mm_cmpgt_ps(v, range);
        if (_mm_movemask_ps(over) == 0) break;
        v = _mm_sub_ps(v, _mm_and_ps(over, twice));
    }
    return v;
}

bool EnsembleHasEightLanes() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// line[position] for eight frames of one voice, lane j frame j of a group that wrote the line from
// `first` on (`count` frames): a position the group wrote comes from its table (the sample of frame
// rel up to frame j, else the one before), any other from the line.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256
EnsembleReadOwn(const float* line, const float* recent, __m256i position, __m256i lineMask, __m256i first,
                __m256i count, __m256i lane) {
    position = _mm256_and_si256(position, lineMask);
    const __m256i rel = _mm256_and_si256(_mm256_sub_epi32(position, first), lineMask);
    const __m256i inGroup = _mm256_cmpgt_epi32(count, rel);
    __m256 value =
        _mm256_mask_i32gather_ps(_mm256_setzero_ps(), line, position,
                                 _mm256_castsi256_ps(_mm256_xor_si256(inGroup, _mm256_set1_epi32(-1))), 4);
    if (!_mm256_testz_si256(inGroup, inGroup)) {
        const __m256i at =
            _mm256_add_epi32(rel, _mm256_and_si256(_mm256_cmpgt_epi32(rel, lane), _mm256_set1_epi32(8)));
        value = _mm256_mask_i32gather_ps(value, recent, _mm256_and_si256(at, inGroup),
                                         _mm256_castsi256_ps(inGroup), 4);
    }
    return value;
}

// The serial part of a group of the one-voice form (phases, random term and smoothed delay of each
// frame, the line written and the group's table kept). Out of line so that its states stay in
// registers: inlined among the group's vector code they went to the stack, and every frame waited on
// its own stores.
struct EnsembleSerial {
    float phi1, phi2, sd;
    uint32_t w, generator;
    double n1, n2;
};
struct EnsembleSerialConstants {
    double gain, a1, a2, offset;
    float inc1, inc2, r1, r2, lane1, lane2, n;
    uint32_t mask;
    bool random;
};

[[gnu::noinline]] void EnsembleSerialSteps(EnsembleSerial& st, const EnsembleSerialConstants& c,
                                           float* buffer, const float* newests, float* recent, float* ps,
                                           int32_t m) noexcept {
    float phi1 = st.phi1, phi2 = st.phi2, sd = st.sd;
    uint32_t w = st.w, generator = st.generator;
    double n1 = st.n1, n2 = st.n2;
    const double gain = c.gain, a1 = c.a1, a2 = c.a2, offset = c.offset;
    const float inc1 = c.inc1, inc2 = c.inc2, r1 = c.r1, r2 = c.r2, lane1 = c.lane1, lane2 = c.lane2, n = c.n;
    const uint32_t mask = c.mask;
    const bool random = c.random;
    for (int32_t j = m; j < 8; ++j)
        ps[j] = 0.0f;
    for (int32_t j = 0; j < m; ++j) {
        const float newest = newests[j];
        float& slot = buffer[(w + 1) & mask];
        recent[8 + j] = slot;
        recent[j] = newest;
        slot = newest;
        const float p0 = float(w);
        phi1 = Advance(phi1, inc1, r1);
        phi2 = Advance(phi2, inc2, r2);
        float rnd = 0.0f;
        if (random) {
            generator = generator * 1664525u + 1013904223u;
            const double y = gain * double(int32_t(generator)) - a1 * n1 - a2 * n2;
            rnd = float(y - n2 + offset);
            n2 = n1;
            n1 = y;
        }
        const float t1 = std::fabs(phi1 + lane1), t2 = std::fabs(phi2 + lane2);
        float d = (t1 + t2) + rnd;
        d = d > 0.0f ? d : 0.0f;
        d = d < n ? d : n;
        sd = sd + kSmoother * (d - sd);
        float p = p0 - sd;
        ps[j] = p + (p < 0.0f ? n : 0.0f);
        w = (w + 1) & mask;
    }
    st = EnsembleSerial{phi1, phi2, sd, w, generator, n1, n2};
}

// Lane j takes sample d[j] (0 to 15) of the sixteen in low and high.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 EnsemblePick16(__m256 low, __m256 high, __m256i d) {
    return _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, d), _mm256_permutevar8x32_ps(high, d),
                            _mm256_castsi256_ps(_mm256_slli_epi32(d, 28)));
}

// Fold4 on eight lanes. The first `sure` steps run without the test (a step no lane needs changes
// nothing), so the usual count of steps costs no unpredictable jump.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 EnsembleFold8(__m256 v, __m256 range,
                                                                        int32_t sure) {
    const __m256 twice = _mm256_add_ps(range, range);
    int32_t n = 0;
    for (; n < sure; ++n)
        v = _mm256_sub_ps(v, _mm256_and_ps(_mm256_cmp_ps(v, range, _CMP_GT_OQ), twice));
    for (; n < 16; ++n) {
        const __m256 over = _mm256_cmp_ps(v, range, _CMP_GT_OQ);
        if (_mm256_movemask_ps(over) == 0) break;
        v = _mm256_sub_ps(v, _mm256_and_ps(over, twice));
    }
    return v;
}

constexpr int32_t kEnsembleChunk = 32;
constexpr int32_t kFramesLongAgo = 1 << 30;

// line[position] lane by lane as frame s of a chunk sees it: a position the chunk has written (its
// place among the chunk's writes below m) comes from the chunk's table, the sample it wrote if
// frame s had come to it, else the sample that was there before.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 EnsembleRead(const float* line, const float* recent,
                                                                       __m256i position, __m256i lineMask,
                                                                       __m256i first, __m256i count,
                                                                       __m256i s) {
    position = _mm256_and_si256(position, lineMask);
    const __m256i rel = _mm256_and_si256(_mm256_sub_epi32(position, first), lineMask);
    const __m256i inChunk = _mm256_cmpgt_epi32(count, rel);
    const __m256i later = _mm256_cmpgt_epi32(rel, s);
    const __m256 fromLine =
        _mm256_mask_i32gather_ps(_mm256_setzero_ps(), line, position,
                                 _mm256_castsi256_ps(_mm256_xor_si256(inChunk, _mm256_set1_epi32(-1))), 4);
    const __m256i at = _mm256_add_epi32(rel, _mm256_and_si256(later, _mm256_set1_epi32(kEnsembleChunk)));
    return _mm256_mask_i32gather_ps(fromLine, recent, _mm256_and_si256(at, inChunk),
                                    _mm256_castsi256_ps(inChunk), 4);
}

} // namespace

namespace {

// kWide: voices in both groups of four. With one group the upper four lanes' noise is not computed.
template <bool kWide>
[[gnu::target("avx2"), gnu::always_inline]] inline void
EnsembleEightLanesBody(EnsembleKernel& kernel, const float* l, const float* r, float* lo, float* ro,
                       int32_t frames) noexcept {
    EnsembleKernel::VoiceState& v = *kernel.voices;
    const int32_t lineLength = kernel.lineLength, topVoice = kernel.topVoice;
    const float* const pan = kernel.pan;
    const float range1 = kernel.range1, range2 = kernel.range2, phaseStep1 = kernel.phaseStep1,
                phaseStep2 = kernel.phaseStep2, lfo1Increment = kernel.lfo1Increment,
                lfo2Increment = kernel.lfo2Increment, dryGain = kernel.dryGain, wetGain = kernel.wetGain;
    const double noiseGain = kernel.noiseGain, noiseA1 = kernel.noiseA1, noiseA2 = kernel.noiseA2,
                 noiseOffset = kernel.noiseOffset;
    const bool randomOn = kernel.randomOn != 0;
    int32_t& framesSinceNonFinite = kernel.framesSinceNonFinite;
    const uint32_t mask = uint32_t(lineLength - 1);
    const float n = float(lineLength);
    const int32_t top = topVoice;
    alignas(32) float panL[8], panR[8], active[8], offset[8];
    alignas(32) uint32_t multiplier[8], increment[8];
    alignas(32) double n1[8], n2[8];
    int32_t slotOfLane[8];
    // Multiplier and increment of m steps of the generator, m = 1..9.
    uint32_t stepA[10], stepC[10];
    stepA[0] = 1;
    stepC[0] = 0;
    for (int32_t m = 1; m < 10; ++m) {
        stepA[m] = stepA[m - 1] * 1664525u;
        stepC[m] = stepC[m - 1] * 1664525u + 1013904223u;
    }
    for (int32_t j = 0; j < 8; ++j) {
        const int32_t voice = j == 0 ? top : (j == top ? 0 : j);
        const bool on = j <= top;
        panL[j] = on ? pan[voice] : 0.0f;
        panR[j] = on ? 1.0f - pan[voice] : 0.0f;
        active[j] = on ? kSmoother : 0.0f;
        offset[j] = float(j);
        slotOfLane[j] = j == 0 ? 0 : (j == top ? 1 : top - j + 1);
        // The lane's draw is the generator after its slot + 1 steps.
        const int32_t steps = on ? slotOfLane[j] + 1 : 0;
        multiplier[j] = stepA[steps];
        increment[j] = stepC[steps];
        n1[j] = on ? v.noise1[slotOfLane[j]] : 0.0;
        n2[j] = on ? v.noise2[slotOfLane[j]] : 0.0;
    }
    const uint32_t frameA = stepA[top + 1], frameC = stepC[top + 1];
    const __m256 range1v = _mm256_set1_ps(range1), range2v = _mm256_set1_ps(range2), nv = _mm256_set1_ps(n);
    const __m256 zero = _mm256_setzero_ps(), half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256i onei = _mm256_set1_epi32(1);
    const __m256 o = _mm256_load_ps(offset);
    const __m256 lanes1 = _mm256_mul_ps(o, _mm256_set1_ps(phaseStep1)),
                 lanes2 = _mm256_mul_ps(o, _mm256_set1_ps(phaseStep2));
    const __m256 act = _mm256_load_ps(active), on = _mm256_cmp_ps(act, zero, _CMP_GT_OQ);
    // The lanes' voices as masks of 64-bit lanes, four lanes each.
    const __m256d onLow =
        _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(_mm256_castps_si256(on))));
    const __m256d onHigh =
        _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(_mm256_castps_si256(on), 1)));
    const __m256i mul = _mm256_load_si256(reinterpret_cast<const __m256i*>(multiplier));
    const __m256i inc = _mm256_load_si256(reinterpret_cast<const __m256i*>(increment));
    const __m256d gain = _mm256_set1_pd(noiseGain), a1 = _mm256_set1_pd(noiseA1),
                  a2 = _mm256_set1_pd(noiseA2);
    const __m256d offsetD = _mm256_set1_pd(noiseOffset);
    __m256d n1lo = _mm256_load_pd(n1), n1hi = _mm256_load_pd(n1 + 4);
    __m256d n2lo = _mm256_load_pd(n2), n2hi = _mm256_load_pd(n2 + 4);
    __m256 sd = _mm256_loadu_ps(v.delay), ha = _mm256_loadu_ps(v.historyA), hb = _mm256_loadu_ps(v.historyB);
    float* const buffer = kernel.line.get();
    float phi1 = v.lfo1Phase, phi2 = v.lfo2Phase;
    uint32_t w = uint32_t(v.write) & mask;
    uint32_t generator = v.generator;
    const bool random = randomOn;
    const float inc1 = lfo1Increment, inc2 = lfo2Increment, r1 = range1, r2 = range2;
    int32_t since = framesSinceNonFinite;
    // Each chunk in passes: the inputs and the random terms of every frame; the modulation (phases
    // and smoothed delays) with the line written; the reads and each voice's sample; then the sums
    // and outputs eight frames at a time. A read of a position a later frame of the chunk has
    // written takes the sample that was there before, and the chunk's own newest samples come from
    // its table, not from the line just stored.
    constexpr int32_t kChunk = kEnsembleChunk;
    alignas(32) float fracs[kChunk][8];
    alignas(32) int32_t places[kChunk][8];
    alignas(32) float rnds[kChunk][8];
    alignas(32) float ys[kChunk][8];
    alignas(32) float recent[2 * kChunk];
    alignas(32) float xls[kChunk], xrs[kChunk], newests[kChunk], outL[8], outR[8], highs[8];
    std::memset(rnds, 0, sizeof rnds);
    std::memset(ys, 0, sizeof ys);
    const __m256i lineMask = _mm256_set1_epi32(int32_t(mask));
    // The steps each fold takes at most for phases within the range and offsets of up to seven
    // steps (only a guess for speed: the fold still tests after them).
    auto sureSteps = [](float range, float step) {
        if (!(range > 0.0f) || !(step >= 0.0f)) return 0;
        return int32_t(std::min(16.0, std::ceil(7.0 * double(step) / (2.0 * double(range)))));
    };
    const int32_t sure1 = sureSteps(range1, phaseStep1), sure2 = sureSteps(range2, phaseStep2);
    const __m256 dryV = _mm256_set1_ps(dryGain), wetV = _mm256_set1_ps(wetGain);
    const __m256 guard = _mm256_set1_ps(kDenormalGuard), infinity = _mm256_set1_ps(INFINITY);
    // Delays up to this one read no position a later frame of the chunk writes: the line holds
    // what each frame should see, the chunk's samples up to that frame and older ones past them.
    const float farthest = n - float(kChunk + 2);
    for (int32_t at = 0; at < frames; at += kChunk) {
        const int32_t m = std::min(kChunk, frames - at);
        const uint32_t first = (w + 1) & mask; // where the chunk's first sample goes
        int32_t lastBad = -1;
        for (int32_t s = 0; s < m; s += 8) {
            if (m - s >= 8) {
                const __m256 xl = _mm256_add_ps(_mm256_loadu_ps(l + at + s), guard);
                const __m256 xr = _mm256_add_ps(_mm256_loadu_ps(r + at + s), guard);
                const __m256 newest = _mm256_mul_ps(_mm256_add_ps(xl, xr), half);
                _mm256_store_ps(xls + s, xl);
                _mm256_store_ps(xrs + s, xr);
                _mm256_store_ps(newests + s, newest);
                // Below infinity in magnitude: not a number fails too.
                const int32_t bad =
                    ~_mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(newest, absMask), infinity, _CMP_LT_OQ)) &
                    0xFF;
                if (bad != 0) lastBad = s + 31 - __builtin_clz(uint32_t(bad));
            } else {
                for (int32_t j = s; j < m; ++j) {
                    xls[j] = l[at + j] + kDenormalGuard;
                    xrs[j] = r[at + j] + kDenormalGuard;
                    newests[j] = (xls[j] + xrs[j]) * 0.5f;
                    if (!std::isfinite(newests[j])) lastBad = j;
                }
            }
        }
        since = lastBad < 0 ? std::min(since + m, kFramesLongAgo) : m - 1 - lastBad;
        if (random) {
            for (int32_t s = 0; s < m; ++s) {
                const __m256i draw =
                    _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(int32_t(generator)), mul), inc);
                generator = generator * frameA + frameC;
                const __m256d dlo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(draw));
                const __m256d ylo =
                    _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(gain, dlo), _mm256_mul_pd(a1, n1lo)),
                                  _mm256_mul_pd(a2, n2lo));
                const __m128 tlo = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_sub_pd(ylo, n2lo), offsetD));
                n2lo = n1lo;
                n1lo = ylo;
                __m128 thi = _mm_setzero_ps();
                if constexpr (kWide) {
                    const __m256d dhi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(draw, 1));
                    const __m256d yhi =
                        _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(gain, dhi), _mm256_mul_pd(a1, n1hi)),
                                      _mm256_mul_pd(a2, n2hi));
                    thi = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_sub_pd(yhi, n2hi), offsetD));
                    n2hi = n1hi;
                    n1hi = yhi;
                }
                _mm256_store_ps(rnds[s], _mm256_and_ps(on, _mm256_set_m128(thi, tlo)));
            }
        }
        // The chain through the smoothed delays in a variable of the pass's own, with each lane's
        // largest delay of the chunk (only the voices' lanes are looked at).
        __m256 smoothed = sd, highest = sd;
        for (int32_t s = 0; s < m; ++s) {
            const float newest = newests[s];
            float& slot = buffer[(w + 1) & mask];
            recent[kChunk + s] = slot;
            recent[s] = newest;
            slot = newest;
            const __m256 p0 = _mm256_set1_ps(float(w));
            phi1 = Advance(phi1, inc1, r1);
            phi2 = Advance(phi2, inc2, r2);
            const __m256 t1 = _mm256_and_ps(
                EnsembleFold8(_mm256_add_ps(_mm256_set1_ps(phi1), lanes1), range1v, sure1), absMask);
            const __m256 t2 = _mm256_and_ps(
                EnsembleFold8(_mm256_add_ps(_mm256_set1_ps(phi2), lanes2), range2v, sure2), absMask);
            __m256 d = _mm256_add_ps(_mm256_add_ps(t1, t2), _mm256_load_ps(rnds[s]));
            d = _mm256_min_ps(_mm256_max_ps(d, zero), nv);
            smoothed = _mm256_add_ps(smoothed, _mm256_mul_ps(act, _mm256_sub_ps(d, smoothed)));
            highest = _mm256_max_ps(highest, smoothed);
            __m256 p = _mm256_sub_ps(p0, smoothed);
            p = _mm256_add_ps(p, _mm256_and_ps(_mm256_cmp_ps(p, zero, _CMP_LT_OQ), nv));
            // p is not below 0 here, so truncation is its floor.
            const __m256i fi = _mm256_cvttps_epi32(p);
            _mm256_store_ps(fracs[s], _mm256_sub_ps(p, _mm256_cvtepi32_ps(fi)));
            _mm256_store_si256(reinterpret_cast<__m256i*>(places[s]), fi);
            w = (w + 1) & mask;
        }
        sd = smoothed;
        _mm256_store_ps(highs, highest);
        const __m256i firstV = _mm256_set1_epi32(int32_t(first)), chunkV = _mm256_set1_epi32(m);
        // Lanes without a voice read the line too while it may hold a sample that is not finite.
        const bool exact = since <= lineLength + kChunk;
        // Not a number among the delays fails the test and takes the careful reads.
        bool clear = !exact;
        for (int32_t j = 0; j <= top; ++j)
            clear = clear && highs[j] <= farthest;
        for (int32_t s = 0; s < m; ++s) {
            const __m256 f = _mm256_load_ps(fracs[s]);
            const __m256i fi = _mm256_load_si256(reinterpret_cast<const __m256i*>(places[s]));
            const __m256i sv = _mm256_set1_epi32(s);
            __m256 la, lb;
            const __m256i pa = _mm256_and_si256(fi, lineMask);
            if (clear && _mm256_testz_si256(_mm256_cmpeq_epi32(pa, lineMask), _mm256_castps_si256(on))) {
                // No voice reads a sample a later frame writes nor wraps between its two: each
                // lane's pair is one eight-byte read, the pairs then parted.
                const __m256d pairsLow =
                    _mm256_mask_i32gather_pd(_mm256_setzero_pd(), reinterpret_cast<const double*>(buffer),
                                             _mm256_castsi256_si128(pa), onLow, 4);
                __m256d pairsHigh = _mm256_setzero_pd();
                if constexpr (kWide)
                    pairsHigh =
                        _mm256_mask_i32gather_pd(_mm256_setzero_pd(), reinterpret_cast<const double*>(buffer),
                                                 _mm256_extracti128_si256(pa, 1), onHigh, 4);
                const __m256 g0 = _mm256_castpd_ps(pairsLow), g1 = _mm256_castpd_ps(pairsHigh);
                la = _mm256_castpd_ps(_mm256_permute4x64_pd(
                    _mm256_castps_pd(_mm256_shuffle_ps(g0, g1, _MM_SHUFFLE(2, 0, 2, 0))),
                    _MM_SHUFFLE(3, 1, 2, 0)));
                lb = _mm256_castpd_ps(_mm256_permute4x64_pd(
                    _mm256_castps_pd(_mm256_shuffle_ps(g0, g1, _MM_SHUFFLE(3, 1, 3, 1))),
                    _MM_SHUFFLE(3, 1, 2, 0)));
            } else if (clear) {
                // No voice reads a sample a later frame writes.
                const __m256i pb = _mm256_and_si256(_mm256_add_epi32(fi, onei), lineMask);
                la = _mm256_mask_i32gather_ps(zero, buffer, pa, on, 4);
                lb = _mm256_mask_i32gather_ps(zero, buffer, pb, on, 4);
            } else if (!exact && top < 4) {
                // Few voices: their lanes read one by one (a gather costs the same for any lane count).
                auto one = [&](int32_t position) {
                    const uint32_t at = uint32_t(position) & mask, rel = (at - first) & mask;
                    if (rel < uint32_t(m)) return recent[rel <= uint32_t(s) ? rel : kChunk + rel];
                    return buffer[at];
                };
                float av[4] = {}, bv[4] = {};
                for (int32_t j = 0; j <= top; ++j) {
                    av[j] = one(places[s][j]);
                    bv[j] = one(places[s][j] + 1);
                }
                la = _mm256_setr_ps(av[0], av[1], av[2], av[3], 0, 0, 0, 0);
                lb = _mm256_setr_ps(bv[0], bv[1], bv[2], bv[3], 0, 0, 0, 0);
            } else if (!exact) {
                // Only the voices' lanes read: a lane without a voice adds 0 times a finite value,
                // which changes no sum, as long as the line holds only finite samples. A lane at
                // a position of this chunk takes its sample from the table.
                const __m256i pa = _mm256_and_si256(fi, lineMask);
                const __m256i pb = _mm256_and_si256(_mm256_add_epi32(fi, onei), lineMask);
                const __m256i ra = _mm256_and_si256(_mm256_sub_epi32(pa, firstV), lineMask);
                const __m256i rb = _mm256_and_si256(_mm256_sub_epi32(pb, firstV), lineMask);
                const __m256i inA = _mm256_and_si256(_mm256_castps_si256(on), _mm256_cmpgt_epi32(chunkV, ra));
                const __m256i inB = _mm256_and_si256(_mm256_castps_si256(on), _mm256_cmpgt_epi32(chunkV, rb));
                // The line only where it was not written in this chunk: a gather of a sample stored
                // a moment ago would wait for the store.
                la = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), buffer, pa,
                                              _mm256_andnot_ps(_mm256_castsi256_ps(inA), on), 4);
                lb = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), buffer, pb,
                                              _mm256_andnot_ps(_mm256_castsi256_ps(inB), on), 4);
                if (!_mm256_testz_si256(_mm256_or_si256(inA, inB), _mm256_or_si256(inA, inB))) {
                    // From the table: the sample a frame up to s wrote, else the one before it.
                    const __m256i later = _mm256_set1_epi32(kChunk);
                    const __m256i atA =
                        _mm256_add_epi32(ra, _mm256_and_si256(_mm256_cmpgt_epi32(ra, sv), later));
                    const __m256i atB =
                        _mm256_add_epi32(rb, _mm256_and_si256(_mm256_cmpgt_epi32(rb, sv), later));
                    la = _mm256_mask_i32gather_ps(la, recent, _mm256_and_si256(atA, inA),
                                                  _mm256_castsi256_ps(inA), 4);
                    lb = _mm256_mask_i32gather_ps(lb, recent, _mm256_and_si256(atB, inB),
                                                  _mm256_castsi256_ps(inB), 4);
                }
            } else {
                la = EnsembleRead(buffer, recent, fi, lineMask, firstV, chunkV, sv);
                lb = EnsembleRead(buffer, recent, _mm256_add_epi32(fi, onei), lineMask, firstV, chunkV, sv);
            }
            const __m256 lin = _mm256_add_ps(la, _mm256_mul_ps(_mm256_sub_ps(lb, la), f));
            const __m256 u = _mm256_sub_ps(f, half);
            const __m256 k = _mm256_sub_ps(one, _mm256_mul_ps(u, u));
            const __m256 h = _mm256_sub_ps(half, _mm256_mul_ps(half, k));
            _mm256_store_ps(ys[s],
                            _mm256_add_ps(_mm256_mul_ps(k, ha), _mm256_mul_ps(h, _mm256_add_ps(lin, hb))));
            hb = _mm256_blendv_ps(hb, ha, on);
            ha = _mm256_blendv_ps(ha, lin, on);
        }
        // Eight frames at a time, lane i frame i: each sum (f0 + f1) + (f2 + f3) as the four-lane
        // form adds its lanes, f_j the voice of lane j (and of lane j + 4 after it).
        for (int32_t s = 0; s < m; s += 8) {
            __m256 t[8];
            Transpose8x8(ys[s], 8, t);
            __m256 fl[4], fr[4];
            for (int32_t j = 0; j < 4; ++j) {
                fl[j] = _mm256_add_ps(zero, _mm256_mul_ps(_mm256_set1_ps(panL[j]), t[j]));
                fr[j] = _mm256_add_ps(zero, _mm256_mul_ps(_mm256_set1_ps(panR[j]), t[j]));
                if constexpr (kWide) {
                    fl[j] = _mm256_add_ps(fl[j], _mm256_mul_ps(_mm256_set1_ps(panL[j + 4]), t[j + 4]));
                    fr[j] = _mm256_add_ps(fr[j], _mm256_mul_ps(_mm256_set1_ps(panR[j + 4]), t[j + 4]));
                }
            }
            const __m256 left = _mm256_add_ps(_mm256_add_ps(fl[0], fl[1]), _mm256_add_ps(fl[2], fl[3]));
            const __m256 right = _mm256_add_ps(_mm256_add_ps(fr[0], fr[1]), _mm256_add_ps(fr[2], fr[3]));
            const __m256 yl =
                _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(xls + s), dryV), _mm256_mul_ps(wetV, left));
            const __m256 yr =
                _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(xrs + s), dryV), _mm256_mul_ps(wetV, right));
            if (m - s >= 8) {
                _mm256_storeu_ps(lo + at + s, yl);
                _mm256_storeu_ps(ro + at + s, yr);
            } else {
                _mm256_store_ps(outL, yl);
                _mm256_store_ps(outR, yr);
                for (int32_t j = 0; j < m - s; ++j) {
                    lo[at + s + j] = outL[j];
                    ro[at + s + j] = outR[j];
                }
            }
        }
    }
    framesSinceNonFinite = since;
    // Back to the voices' own slots; lanes the four-lane form would not have run keep their state.
    alignas(32) float sdOut[8], haOut[8], hbOut[8];
    _mm256_store_ps(sdOut, sd);
    _mm256_store_ps(haOut, ha);
    _mm256_store_ps(hbOut, hb);
    _mm256_store_pd(n1, n1lo);
    _mm256_store_pd(n1 + 4, n1hi);
    _mm256_store_pd(n2, n2lo);
    _mm256_store_pd(n2 + 4, n2hi);
    const int32_t lanes = kWide ? 8 : 4;
    for (int32_t j = 0; j < lanes; ++j) {
        v.delay[j] = sdOut[j];
        v.historyA[j] = haOut[j];
        v.historyB[j] = hbOut[j];
    }
    if (random) {
        for (int32_t j = 0; j <= top; ++j) {
            v.noise1[slotOfLane[j]] = n1[j];
            v.noise2[slotOfLane[j]] = n2[j];
        }
        v.generator = generator;
    }
    v.lfo1Phase = phi1;
    v.lfo2Phase = phi2;
    v.write = int32_t(w);
}

template <bool kWide>
[[gnu::target("avx2")]] void EnsembleEightLanes(EnsembleKernel& kernel, const float* l, const float* r,
                                                float* lo, float* ro, int32_t frames) noexcept {
    EnsembleEightLanesBody<kWide>(kernel, l, r, lo, ro, frames);
}

// The same operations with AVX-512's 32 vector registers, where the chains of the modulation
// pass no longer go through the stack. No multiply is fused with its add, so the samples stay
// those of the other forms.
template <bool kWide>
[[gnu::target("avx2,avx512f,avx512vl"), MIZAR_NO_FP_CONTRACT]] void
EnsembleEightLanesWithMoreRegisters(EnsembleKernel& kernel, const float* l, const float* r, float* lo,
                                    float* ro, int32_t frames) noexcept {
    EnsembleEightLanesBody<kWide>(kernel, l, r, lo, ro, frames);
}

bool EnsembleHasMoreRegisters() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    return has;
}

} // namespace

// The four-lane form with all eight lanes in one register and every state in registers for the
// block: the same operations lane by lane, the pans summed as the four-lane form sums its groups,
// and the random draws of a sample made at once from the generator's state (the k-th step of the
// congruential generator is a fixed multiply and add). Lanes of a group the four-lane form would
// not run are computed but never stored.
void EnsembleKernel::ProcessEightLanes(const float* l, const float* r, float* lo, float* ro,
                                       int32_t frames) noexcept {
    const bool wide = topVoice >= 4;
    if (moreRegistersAllowed && EnsembleHasMoreRegisters())
        wide ? EnsembleEightLanesWithMoreRegisters<true>(*this, l, r, lo, ro, frames)
             : EnsembleEightLanesWithMoreRegisters<false>(*this, l, r, lo, ro, frames);
    else
        wide ? EnsembleEightLanes<true>(*this, l, r, lo, ro, frames)
             : EnsembleEightLanes<false>(*this, l, r, lo, ro, frames);
}

int32_t EnsembleKernel::EnsembleKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate) {
    // Both paths always touch two records: a mono layout is refused.
    if (inputs != 2) return kKernelInputsRefused;
    if (outputs != inputs) return kKernelOutputsRefused;
    const float fs =
        std::clamp(sample_rate == sample_rate ? sample_rate : 0.0f, kMinKernelRate, kMaxKernelRate);
    const int32_t wanted = int32_t(fs * 0.1f);
    int32_t length = 1;
    while (length < wanted)
        length *= 2;
    std::unique_ptr<VoiceState> fresh(new (std::nothrow) VoiceState());
    std::unique_ptr<float[]> memory(new (std::nothrow) float[size_t(length)]());
    if (!fresh || !memory) graphics::GfxThrowAllocationError();
    voices = std::move(fresh);
    line = std::move(memory);
    lineLength = length;
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

int32_t EnsembleKernel::EnsembleKernelReset() noexcept {
    if (!voices) return 0;
    *voices = VoiceState{};
    std::memset(line.get(), 0, sizeof(float) * size_t(lineLength));
    framesSinceNonFinite = kFramesLongAgo;
    return 0;
}

int32_t EnsembleKernel::EnsembleKernelSetParams(float mix, float gain, float count, float rate1,
                                                float intensity1, float rate2, float intensity2,
                                                float random_rate, float random_intensity, float stereo_phase,
                                                float stereo_base, float sample_rate) {
    KernelClamp clamp;
    mix = clamp(mix, 0.0f, 100.0f);
    gain = clamp(gain, -20.0f, 20.0f);
    count = clamp(count, 1.0f, 8.0f);
    rate1 = clamp(rate1, 0.1f, 10.0f);
    intensity1 = clamp(intensity1, 0.0f, 100.0f);
    rate2 = clamp(rate2, 0.1f, 10.0f);
    intensity2 = clamp(intensity2, 0.0f, 100.0f);
    random_rate = clamp(random_rate, 1.0f, 10.0f);
    random_intensity = clamp(random_intensity, 0.0f, 100.0f);
    stereo_phase = clamp(stereo_phase, -100.0f, 100.0f);
    stereo_base = clamp(stereo_base, 0.0f, 200.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);

    dryGain = 1.0f - mix * 0.01f;
    wetGain = float(std::pow(10.0, double(gain * 0.05f))) * mix * 0.01f;
    range1 = intensity1 * 5.0f;
    lfo1Increment = 2.0f * range1 * rate1 / fs;
    range2 = intensity2 * 2.0f;
    lfo2Increment = 2.0f * range2 * rate2 / fs;
    if (voices) { // before Configure there are no phases to stop
        if (intensity1 == 0.0f) voices->lfo1Phase = 0.0f;
        if (intensity2 == 0.0f) voices->lfo2Phase = 0.0f;
    }
    topVoice = int32_t(count - 1.0f);

    const double x = double(random_rate) * 3.14159265359 / fs;
    const double c = std::cos(x) / std::sin(x);
    const double a0 = c * c + kNoiseBandwidth * c + 1.0;
    const double b0 = kNoiseBandwidth * c / a0;
    noiseA1 = 2.0 * (1.0 - c * c) / a0;
    noiseA2 = 1.0 - 2.0 * b0;
    noiseGain = (1.0 / random_rate) * random_intensity * b0 * kNoiseScale;
    noiseOffset = double(random_rate) * random_intensity;

    if (count > 1.0f) {
        float spread = (1.0f - 1.0f / count) * stereo_phase * 3.6f;
        if (spread < 0.0f) spread += 360.0f;
        const float u = spread / ((count - 1.0f) * 180.0f);
        phaseStep1 = u * range1;
        phaseStep2 = u * range2;
    }
    if (count == 1.0f) {
        pan[0] = 0.5f;
    } else {
        for (int32_t i = 0; i <= topVoice; ++i)
            pan[i] = (float(i) / (count - 1.0f) - 0.5f) * (stereo_base * 0.01f + 1.0f) + 0.5f;
    }
    randomOn = random_intensity != 0.0f ? 1 : 0;
    wetGain *= 1.0f / std::sqrt(count);
    return clamp.code();
}

float EnsembleKernel::RandomTerm(VoiceState& v, int32_t slot) const noexcept {
    v.generator = v.generator * 1664525u + 1013904223u;
    const double y =
        noiseGain * double(int32_t(v.generator)) - noiseA1 * v.noise1[slot] - noiseA2 * v.noise2[slot];
    const double term = y - v.noise2[slot] + noiseOffset;
    v.noise2[slot] = v.noise1[slot];
    v.noise1[slot] = y;
    return float(term);
}

int32_t EnsembleKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    if (!voices) return 0;
    const int32_t frames = in[0].frames;
    if (frames <= 0) return frames;
    // The four-lane form reads consecutive samples, so strided records take the scalar form.
    const bool packed = in[0].stride == 1 && in[1].stride == 1 && out[0].stride == 1 && out[1].stride == 1;
    if (DspPathUsesVectorForm() && packed)
        ProcessVector(in[0].samples, in[1].samples, out[0].samples, out[1].samples, frames);
    else
        ProcessStereo(in, out);
    return frames;
}

void EnsembleKernel::ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo,
                                          int32_t los, float* ro, int32_t ros, int32_t frames,
                                          int32_t) noexcept {
    if (frames <= 0 || !voices) return;
    VoiceState& v = *voices;
    const uint32_t mask = uint32_t(lineLength - 1);
    const float n = float(lineLength);
    const int32_t top = topVoice;
    float phi1 = v.lfo1Phase, phi2 = v.lfo2Phase;
    uint32_t w = uint32_t(v.write) & mask;
    for (int32_t s = 0; s < frames; ++s) {
        const std::ptrdiff_t at = s;
        const float xl = l[at * ls] + kDenormalGuard, xr = r[at * rs] + kDenormalGuard;
        line[(w + 1) & mask] = (xl + xr) * 0.5f;
        framesSinceNonFinite =
            std::isfinite(line[(w + 1) & mask]) ? std::min(framesSinceNonFinite + 1, kFramesLongAgo) : 0;
        const float p0 = float(w);
        phi1 = Advance(phi1, lfo1Increment, range1);
        phi2 = Advance(phi2, lfo2Increment, range2);
        float left = 0.0f, right = 0.0f;
        for (int32_t voice = top; voice >= 0; --voice) {
            // Voice M runs at the LFOs' own phase, every lower voice v at v + 1 steps from it.
            const float o = voice == top ? 0.0f : float(voice + 1);
            const float t1 = std::fabs(Fold(phi1 + o * phaseStep1, range1));
            const float t2 = std::fabs(Fold(phi2 + o * phaseStep2, range2));
            const float rnd = randomOn ? RandomTerm(v, voice) : 0.0f;
            const float d = std::clamp(t1 + t2 + rnd, 0.0f, n);
            float& sd = v.delay[voice];
            sd += kSmoother * (d - sd);
            float p = p0 - sd;
            if (p < 0.0f) p += n;
            const float fi = std::floor(p);
            const float f = p - fi;
            const uint32_t i = uint32_t(int32_t(fi)) & mask;
            const float lin = line[i] + (line[(i + 1) & mask] - line[i]) * f;
            const float k = 1.0f - (f - 0.5f) * (f - 0.5f), h = 0.5f - 0.5f * k;
            const float y = k * v.historyA[voice] + h * (lin + v.historyB[voice]);
            v.historyB[voice] = v.historyA[voice];
            v.historyA[voice] = lin;
            left += pan[voice] * y;
            right += (1.0f - pan[voice]) * y;
        }
        lo[at * los] = xl * dryGain + wetGain * left;
        ro[at * ros] = xr * dryGain + wetGain * right;
        w = (w + 1) & mask; // wrapped, so the counter never overflows
    }
    v.lfo1Phase = phi1;
    v.lfo2Phase = phi2;
    v.write = int32_t(w);
}

// One voice: lane 0 of the four-lane form alone, operation for operation. The lanes without a voice
// add 0 times a finite value to each sum, which changes none, while the line and their histories
// hold only finite samples; their states do not move.
// ProcessOneVoice eight frames at a time: the serial part (phases, noise, smoothed delay) frame by
// frame with the line written, then the reads, the smoothing filter and the outputs of the eight
// frames side by side, the filter's history shifted in from the frames before. A read of a position
// written in these eight frames takes the sample there at its own frame, from the table.
[[gnu::target("avx2")]] int32_t EnsembleKernel::ProcessOneVoiceEight(const float* l, const float* r,
                                                                     float* lo, float* ro,
                                                                     int32_t frames) noexcept {
    VoiceState& v = *voices;
    const uint32_t mask = uint32_t(lineLength - 1);
    float* const buffer = line.get();
    uint32_t w = uint32_t(v.write) & mask;
    float ha = v.historyA[0], hb = v.historyB[0];
    const bool random = randomOn != 0;
    EnsembleSerial serial{v.lfo1Phase, v.lfo2Phase, v.delay[0], w, v.generator, v.noise1[0], v.noise2[0]};
    const EnsembleSerialConstants constants{
        noiseGain,         noiseA1, noiseA2, noiseOffset,       lfo1Increment,
        lfo2Increment,     range1,  range2,  0.0f * phaseStep1, 0.0f * phaseStep2,
        float(lineLength), mask,    random};
    const __m256 panL = _mm256_set1_ps(pan[0]), panR = _mm256_set1_ps(1.0f - pan[0]);
    const __m256 dry = _mm256_set1_ps(dryGain), wet = _mm256_set1_ps(wetGain);
    const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    const __m256i lineMask = _mm256_set1_epi32(int32_t(mask)), onei = _mm256_set1_epi32(1);
    const __m256i laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i back1 = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6),
                  back2 = _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5);
    const __m256 guard = _mm256_set1_ps(kDenormalGuard), infinity = _mm256_set1_ps(INFINITY);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    alignas(32) float ps[8], xls[8], xrs[8], newests[8], recent[16], outL[8], outR[8], lins[8];
    int32_t done = 0;
    while (done < frames) {
        const int32_t m = std::min(8, frames - done);
        bool finite = true;
        if (m == 8) {
            const __m256 xl = _mm256_add_ps(_mm256_loadu_ps(l + done), guard);
            const __m256 xr = _mm256_add_ps(_mm256_loadu_ps(r + done), guard);
            const __m256 newest = _mm256_mul_ps(_mm256_add_ps(xl, xr), half);
            _mm256_store_ps(xls, xl);
            _mm256_store_ps(xrs, xr);
            _mm256_store_ps(newests, newest);
            // Below infinity in magnitude: not a number fails too.
            finite = _mm256_movemask_ps(
                         _mm256_cmp_ps(_mm256_and_ps(newest, absMask), infinity, _CMP_LT_OQ)) == 0xFF;
        } else {
            for (int32_t j = 0; j < m; ++j) {
                xls[j] = l[done + j] + kDenormalGuard;
                xrs[j] = r[done + j] + kDenormalGuard;
                newests[j] = (xls[j] + xrs[j]) * 0.5f;
                finite = finite && std::isfinite(newests[j]);
            }
        }
        if (!finite) break;
        const uint32_t first = (w + 1) & mask;
        EnsembleSerialSteps(serial, constants, buffer, newests, recent, ps, m);
        w = serial.w;
        const __m256 p = _mm256_load_ps(ps);
        const __m256i t = _mm256_cvttps_epi32(p);
        const __m256i fi =
            _mm256_add_epi32(t, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(t), p, _CMP_GT_OQ)));
        const __m256 f = _mm256_sub_ps(p, _mm256_cvtepi32_ps(fi));
        const __m256i firstV = _mm256_set1_epi32(int32_t(first)), countV = _mm256_set1_epi32(m);
        // The delay moves slowly, so the group's reads mostly fall in 16 samples of the line: where
        // those lie inside the line and hold none of the group's own samples, two loads and lane
        // permutes give what the gathers would.
        const __m256i posA = _mm256_and_si256(fi, lineMask);
        const uint32_t base = uint32_t(_mm256_cvtsi256_si32(posA));
        const uint32_t groupAt = (first - base) & mask; // the group's first write, from base on
        const __m256i dA = _mm256_sub_epi32(posA, _mm256_set1_epi32(int32_t(base)));
        const __m256i inside = _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(15), dA),
                                                _mm256_cmpgt_epi32(dA, _mm256_set1_epi32(-1)));
        const __m256i used = _mm256_cmpgt_epi32(countV, laneIndex);
        __m256 la, lb;
        if (base + 16 <= uint32_t(lineLength) && groupAt >= 16 && groupAt <= uint32_t(lineLength - m) &&
            _mm256_testc_si256(inside, used)) {
            const __m256 low = _mm256_loadu_ps(buffer + base), high = _mm256_loadu_ps(buffer + base + 8);
            la = EnsemblePick16(low, high, dA);
            lb = EnsemblePick16(low, high, _mm256_add_epi32(dA, onei));
        } else {
            la = EnsembleReadOwn(buffer, recent, fi, lineMask, firstV, countV, laneIndex);
            lb = EnsembleReadOwn(buffer, recent, _mm256_add_epi32(fi, onei), lineMask, firstV, countV,
                                 laneIndex);
        }
        const __m256 lin = _mm256_add_ps(la, _mm256_mul_ps(_mm256_sub_ps(lb, la), f));
        const __m256 u = _mm256_sub_ps(f, half);
        const __m256 k = _mm256_sub_ps(one, _mm256_mul_ps(u, u));
        const __m256 h = _mm256_sub_ps(half, _mm256_mul_ps(half, k));
        // The history of frame j: the lines of frames j - 1 and j - 2, the first from the state.
        const __m256 older1 = _mm256_blend_ps(_mm256_permutevar8x32_ps(lin, back1), _mm256_set1_ps(ha), 0x01);
        const __m256 older2 = _mm256_blend_ps(_mm256_permutevar8x32_ps(lin, back2),
                                              _mm256_setr_ps(hb, ha, 0, 0, 0, 0, 0, 0), 0x03);
        const __m256 y =
            _mm256_add_ps(_mm256_mul_ps(k, older1), _mm256_mul_ps(h, _mm256_add_ps(lin, older2)));
        _mm256_store_ps(lins, lin);
        hb = m >= 2 ? lins[m - 2] : ha;
        ha = lins[m - 1];
        const __m256 left = _mm256_add_ps(zero, _mm256_mul_ps(panL, y));
        const __m256 right = _mm256_add_ps(zero, _mm256_mul_ps(panR, y));
        const __m256 yl = _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(xls), dry), _mm256_mul_ps(wet, left));
        const __m256 yr = _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(xrs), dry), _mm256_mul_ps(wet, right));
        if (m == 8) {
            _mm256_storeu_ps(lo + done, yl);
            _mm256_storeu_ps(ro + done, yr);
        } else {
            _mm256_store_ps(outL, yl);
            _mm256_store_ps(outR, yr);
            for (int32_t j = 0; j < m; ++j) {
                lo[done + j] = outL[j];
                ro[done + j] = outR[j];
            }
        }
        done += m;
    }
    framesSinceNonFinite = std::min(framesSinceNonFinite + done, kFramesLongAgo);
    v.delay[0] = serial.sd;
    v.historyA[0] = ha;
    v.historyB[0] = hb;
    v.lfo1Phase = serial.phi1;
    v.lfo2Phase = serial.phi2;
    v.write = int32_t(w);
    if (random) {
        v.generator = serial.generator;
        v.noise1[0] = serial.n1;
        v.noise2[0] = serial.n2;
    }
    return done;
}

int32_t EnsembleKernel::ProcessOneVoice(const float* l, const float* r, float* lo, float* ro,
                                        int32_t frames) noexcept {
    VoiceState& v = *voices;
    const uint32_t mask = uint32_t(lineLength - 1);
    const float n = float(lineLength);
    float* const buffer = line.get();
    // Everything in locals: stores into the line could otherwise alias the kernel's members.
    float phi1 = v.lfo1Phase, phi2 = v.lfo2Phase;
    uint32_t w = uint32_t(v.write) & mask;
    float sd = v.delay[0], ha = v.historyA[0], hb = v.historyB[0];
    uint32_t generator = v.generator;
    double n1 = v.noise1[0], n2 = v.noise2[0];
    const double gain = noiseGain, a1 = noiseA1, a2 = noiseA2, offset = noiseOffset;
    const float panL = pan[0], panR = 1.0f - pan[0], dry = dryGain, wet = wetGain;
    const float inc1 = lfo1Increment, inc2 = lfo2Increment, r1 = range1, r2 = range2;
    const float lane1 = 0.0f * phaseStep1, lane2 = 0.0f * phaseStep2;
    const bool random = randomOn != 0;
    int32_t since = framesSinceNonFinite;
    int32_t s = 0;
    for (; s < frames; ++s) {
        const float xl = l[s] + kDenormalGuard, xr = r[s] + kDenormalGuard;
        const float newest = (xl + xr) * 0.5f;
        // A sample that is not finite reaches the lanes without a voice: the lane form takes over.
        if (!std::isfinite(newest)) break;
        buffer[(w + 1) & mask] = newest;
        since = std::min(since + 1, kFramesLongAgo);
        const float p0 = float(w);
        phi1 = Advance(phi1, inc1, r1);
        phi2 = Advance(phi2, inc2, r2);
        float rnd = 0.0f;
        if (random) { // RandomTerm on slot 0
            generator = generator * 1664525u + 1013904223u;
            const double y = gain * double(int32_t(generator)) - a1 * n1 - a2 * n2;
            rnd = float(y - n2 + offset);
            n2 = n1;
            n1 = y;
        }
        // The lane's phases sit no step on (0 times the step); each is already inside its range.
        const float t1 = std::fabs(phi1 + lane1), t2 = std::fabs(phi2 + lane2);
        float d = (t1 + t2) + rnd;
        d = d > 0.0f ? d : 0.0f; // as the lanes' maximum and minimum: not a number gives 0
        d = d < n ? d : n;
        sd = sd + kSmoother * (d - sd);
        float p = p0 - sd;
        p = p + (p < 0.0f ? n : 0.0f);
        const int32_t t = int32_t(p);
        const int32_t fi = float(t) > p ? t - 1 : t;
        const float f = p - float(fi);
        const float a = buffer[uint32_t(fi) & mask], b = buffer[uint32_t(fi + 1) & mask];
        const float lin = a + (b - a) * f;
        const float u = f - 0.5f;
        const float k = 1.0f - u * u, h = 0.5f - 0.5f * k;
        const float y = k * ha + h * (lin + hb);
        hb = ha;
        ha = lin;
        lo[s] = xl * dry + wet * (0.0f + panL * y);
        ro[s] = xr * dry + wet * (0.0f + panR * y);
        w = (w + 1) & mask;
    }
    framesSinceNonFinite = since;
    v.delay[0] = sd;
    v.historyA[0] = ha;
    v.historyB[0] = hb;
    v.lfo1Phase = phi1;
    v.lfo2Phase = phi2;
    v.write = int32_t(w);
    if (random) {
        v.generator = generator;
        v.noise1[0] = n1;
        v.noise2[0] = n2;
    }
    return s;
}

void EnsembleKernel::ProcessVector(const float* l, const float* r, float* lo, float* ro,
                                   int32_t frames) noexcept {
    if (frames <= 0 || !voices) return;
    if (topVoice == 0 && framesSinceNonFinite > lineLength + frames) {
        bool finite = true;
        for (int32_t j = 1; j < 4; ++j)
            finite = finite && std::isfinite(voices->historyA[j]) && std::isfinite(voices->historyB[j]);
        if (finite) {
            int32_t done = EnsembleHasEightLanes() ? ProcessOneVoiceEight(l, r, lo, ro, frames) : 0;
            if (done < frames)
                done += ProcessOneVoice(l + done, r + done, lo + done, ro + done, frames - done);
            if (done == frames) return;
            l += done, r += done, lo += done, ro += done;
            frames -= done;
        }
    }
    if (EnsembleHasEightLanes()) {
        ProcessEightLanes(l, r, lo, ro, frames);
        return;
    }
    ProcessFourLanes(l, r, lo, ro, frames);
}

void EnsembleKernel::ProcessFourLanes(const float* l, const float* r, float* lo, float* ro,
                                      int32_t frames) noexcept {
    if (frames <= 0 || !voices) return;
    VoiceState& v = *voices;
    const uint32_t mask = uint32_t(lineLength - 1);
    const float n = float(lineLength);
    const int32_t top = topVoice;
    const int32_t groups = top < 4 ? 1 : 2;

    // Lane j carries voice j, but lanes 0 and M exchange theirs; lane j sits j phase steps on.
    // Inactive lanes keep their state (smoother 0) and add nothing (pans 0).
    alignas(16) float panL[8], panR[8], active[8], offset[8];
    alignas(16) int32_t slotOfLane[8];
    for (int32_t j = 0; j < 8; ++j) {
        const int32_t voice = j == 0 ? top : (j == top ? 0 : j);
        const bool on = j <= top;
        panL[j] = on ? pan[voice] : 0.0f;
        panR[j] = on ? 1.0f - pan[voice] : 0.0f;
        active[j] = on ? kSmoother : 0.0f;
        offset[j] = float(j);
        // Draw order: lane 0, then lane M, then lanes M - 1 down to 1; the k-th draw uses slot k - 1.
        slotOfLane[j] = j == 0 ? 0 : (j == top ? 1 : top - j + 1);
    }
    const __m128 range1v = _mm_set1_ps(range1), range2v = _mm_set1_ps(range2), nv = _mm_set1_ps(n);
    const __m128 zero = _mm_setzero_ps(), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
    const __m128i maskv = _mm_set1_epi32(int32_t(mask)), onei = _mm_set1_epi32(1);
    float phi1 = v.lfo1Phase, phi2 = v.lfo2Phase;
    uint32_t w = uint32_t(v.write) & mask;
    alignas(16) float rnd[8] = {};
    alignas(16) int32_t idx[4], idx1[4];
    alignas(16) float a[4], b[4], sums[4];
    for (int32_t s = 0; s < frames; ++s) {
        const float xl = l[s] + kDenormalGuard, xr = r[s] + kDenormalGuard;
        line[(w + 1) & mask] = (xl + xr) * 0.5f;
        framesSinceNonFinite =
            std::isfinite(line[(w + 1) & mask]) ? std::min(framesSinceNonFinite + 1, kFramesLongAgo) : 0;
        const __m128 p0 = _mm_set1_ps(float(w));
        phi1 = Advance(phi1, lfo1Increment, range1);
        phi2 = Advance(phi2, lfo2Increment, range2);
        if (randomOn) {
            rnd[0] = RandomTerm(v, slotOfLane[0]);
            if (top >= 1) rnd[top] = RandomTerm(v, slotOfLane[top]);
            for (int32_t j = top - 1; j >= 1; --j)
                rnd[j] = RandomTerm(v, slotOfLane[j]);
        }
        __m128 left = zero, right = zero;
        for (int32_t g = 0; g < groups; ++g) {
            const int32_t base = 4 * g;
            const __m128 o = _mm_load_ps(offset + base);
            const __m128 t1 =
                Abs4(Fold4(_mm_add_ps(_mm_set1_ps(phi1), _mm_mul_ps(o, _mm_set1_ps(phaseStep1))), range1v));
            const __m128 t2 =
                Abs4(Fold4(_mm_add_ps(_mm_set1_ps(phi2), _mm_mul_ps(o, _mm_set1_ps(phaseStep2))), range2v));
            __m128 d = _mm_add_ps(_mm_add_ps(t1, t2), _mm_load_ps(rnd + base));
            d = _mm_min_ps(_mm_max_ps(d, zero), nv);
            __m128 sd = _mm_loadu_ps(v.delay + base);
            sd = _mm_add_ps(sd, _mm_mul_ps(_mm_load_ps(active + base), _mm_sub_ps(d, sd)));
            _mm_storeu_ps(v.delay + base, sd);
            __m128 p = _mm_sub_ps(p0, sd);
            p = _mm_add_ps(p, _mm_and_ps(_mm_cmplt_ps(p, zero), nv));
            const __m128i fi = Floor4(p);
            const __m128 f = _mm_sub_ps(p, _mm_cvtepi32_ps(fi));
            _mm_store_si128(reinterpret_cast<__m128i*>(idx), _mm_and_si128(fi, maskv));
            _mm_store_si128(reinterpret_cast<__m128i*>(idx1), _mm_and_si128(_mm_add_epi32(fi, onei), maskv));
            for (int32_t j = 0; j < 4; ++j) {
                a[j] = line[idx[j]];
                b[j] = line[idx1[j]];
            }
            const __m128 la = _mm_load_ps(a);
            const __m128 lin = _mm_add_ps(la, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(b), la), f));
            const __m128 u = _mm_sub_ps(f, half);
            const __m128 k = _mm_sub_ps(one, _mm_mul_ps(u, u));
            const __m128 h = _mm_sub_ps(half, _mm_mul_ps(half, k));
            const __m128 ha = _mm_loadu_ps(v.historyA + base), hb = _mm_loadu_ps(v.historyB + base);
            const __m128 y = _mm_add_ps(_mm_mul_ps(k, ha), _mm_mul_ps(h, _mm_add_ps(lin, hb)));
            // Inactive lanes write their histories back unchanged.
            const __m128 on = _mm_cmpgt_ps(_mm_load_ps(active + base), zero);
            _mm_storeu_ps(v.historyB + base, _mm_or_ps(_mm_and_ps(on, ha), _mm_andnot_ps(on, hb)));
            _mm_storeu_ps(v.historyA + base, _mm_or_ps(_mm_and_ps(on, lin), _mm_andnot_ps(on, ha)));
            left = _mm_add_ps(left, _mm_mul_ps(_mm_load_ps(panL + base), y));
            right = _mm_add_ps(right, _mm_mul_ps(_mm_load_ps(panR + base), y));
        }
        _mm_store_ps(sums, left);
        const float sumL = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        _mm_store_ps(sums, right);
        const float sumR = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        lo[s] = xl * dryGain + wetGain * sumL;
        ro[s] = xr * dryGain + wetGain * sumR;
        w = (w + 1) & mask;
    }
    v.lfo1Phase = phi1;
    v.lfo2Phase = phi2;
    v.write = int32_t(w);
}

} // namespace mizar::plugins
