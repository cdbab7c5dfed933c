#pragma once
// The reverb network shared by the hall reverbs and the reflections: the word layout of
// RFXreverbStruct and one block of the network for a member described at compile time.
#include "plugins/effectdsp/rfx/reverb.h"
#include "rfx/words.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace mizar::plugins::rfx_detail::reverb {

// Word layout of RFXreverbStruct.
constexpr int32_t kTag = 0;
constexpr int32_t kFlag = 1;
constexpr int32_t kRoom = 2;
constexpr int32_t kFilterR = 3;
constexpr int32_t kFilterL = 4;
constexpr int32_t kLineSize = 24000;
constexpr int32_t kRingA = 25; // after 20 spare words
constexpr int32_t kRingB = kRingA + kLineSize;
constexpr int32_t kDelayL = kRingB + kLineSize;
constexpr int32_t kDelayR = kDelayL + kLineSize;
constexpr int32_t kRingLast = kDelayR + kLineSize; // L0, the highest ring position
constexpr int32_t kOutIndex = kRingLast + 1;
constexpr int32_t kWriteIndex = kRingLast + 3;
constexpr int32_t kTapCount = 28;
constexpr int32_t kTaps = kRingLast + 8;
constexpr int32_t kWords = kTaps + kTapCount;
static_assert(kWords * 4 == kRFXreverbStructBytes);

constexpr int32_t kShortestRing = 421;
constexpr int32_t kLongestRing = 22421;
constexpr double kPreDelaySamples = 22050.0;

// Start constants and gains of the taps t1 .. t28.
constexpr int32_t kTapConstant[kTapCount] = {120,   1635,  2564, 4210,  5946,  6879,  8795, 9666, 5144, 5644,
                                             10203, 12020, 5311, 5541,  10903, 11988, 64,   255,  3500, 4899,
                                             7122,  8465,  4977, 12419, 5788,  9828,  1035, 3035};
constexpr float kTapGain[kTapCount] = {0.0125f, 0.025f, 0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.325f, 0.35f,
                                       0.375f,  0.4f,   0.15f, 0.2f, 0.25f, 0.3f, 0.1f,  0.1f, 0.1f,   0.1f,
                                       0.1f,    0.1f,   0.1f,  0.1f, 0.1f,  0.1f, 0.1f,  0.1f};

// A lattice pair X[p] <- Y[q]: X is ring A when xIsA, and Y the other ring; p and q count taps from 0.
struct LatticePair {
    bool xIsA;
    int8_t p, q;
};
constexpr LatticePair kPairs[14] = {{true, 3, 0},   {false, 2, 1},   {true, 7, 4},   {false, 6, 5},
                                    {true, 11, 8},  {false, 10, 9},  {true, 15, 12}, {false, 14, 13},
                                    {true, 19, 16}, {false, 18, 17}, {true, 21, 20}, {false, 23, 22},
                                    {true, 25, 24}, {false, 27, 26}};

// A standard member sums and advances taps 0 .. TapsUsed - 1 and runs pairs 0 .. PairsUsed - 1.
template <int TapsUsed, int PairsUsed> struct StandardMember {
    static constexpr bool kLow = false;
    static constexpr int kTapsAdvanced = TapsUsed;
    static constexpr int8_t tap(int i) { return int8_t(i); }
    static constexpr int kPairsUsed = PairsUsed;
    static constexpr int8_t pair(int i) { return int8_t(i); }
};
using HighMember = StandardMember<28, 14>;
using MediumMember = StandardMember<20, 10>;
using ReflectionsMember = StandardMember<12, 6>;

// The low member: eight taps, four pairs and its own cross-channel wet sums.
struct LowMember {
    static constexpr bool kLow = true;
    static constexpr int kTapsAdvanced = 8;
    static constexpr int8_t kTapList[8] = {0, 1, 2, 3, 4, 7, 9, 10};
    static constexpr int8_t tap(int i) { return kTapList[i]; }
    static constexpr int kPairsUsed = 4;
    static constexpr int8_t kPairList[4] = {0, 1, 2, 5};
    static constexpr int8_t pair(int i) { return kPairList[i]; }
};

// The six arguments, limited to 0..1, and the block constants derived from them.
struct Params {
    float room;
    double dry, wet, g, dd, dec, k;
    int32_t outLast; // the highest pre-delay position, trunc(22050 * pre-delay)
};

inline Params MakeParams(bool low, float mix, float room, float decay, float density, float damping,
                         float preDelay) noexcept {
    mix = Clamp(mix, 0.0f, 1.0f);
    decay = Clamp(decay, 0.0f, 1.0f);
    density = Clamp(density, 0.0f, 1.0f);
    damping = Clamp(damping, 0.0f, 1.0f);
    preDelay = Clamp(preDelay, 0.0f, 1.0f);
    Params p;
    p.room = Clamp(room, 0.0f, 1.0f);
    if (mix < 0.5f) {
        p.dry = 1.0;
        p.wet = low ? 2.0 * mix : mix;
    } else {
        p.dry = float(2.0 * (1.0 - mix));
        p.wet = low ? 1.0 : 0.5;
    }
    p.g = float(10.0 * damping * damping * damping);
    p.dd = float(1.0 / (p.g + 1.0));
    p.dec = float(0.9 * decay);
    p.k = float((density + 1.0) / 2.0 * (0.45 * p.dec + 0.2 * (1.0 - decay)));
    p.outLast = int32_t(float(kPreDelaySamples * preDelay));
    return p;
}

// True when every index the network will use lies where the record's ring length allows.
inline bool Consistent(const uint32_t* w) noexcept {
    const int32_t last = LoadI(w, kRingLast);
    if (last < kShortestRing || last > kLongestRing) return false;
    const int32_t o = LoadI(w, kOutIndex), wi = LoadI(w, kWriteIndex);
    if (o < -1 || o >= kLineSize || wi < -1 || wi > last) return false;
    for (int32_t k = 0; k < kTapCount; ++k) {
        const int32_t t = LoadI(w, kTaps + k);
        if (t < 0 || t > last) return false;
    }
    return true;
}

// The wet sums of a standard member at frame m: sumL over ring A, sumR over ring B, each as four
// partial sums so the additions do not form one long chain. The packed form holds the two channels in
// the two lanes of one register; lane by lane it performs the very operations of the scalar form, so
// both give the same bits.
template <class M>
[[gnu::always_inline]] inline void WetSumsScalar(uint32_t* const* tap, int32_t m, double& sumL,
                                                 double& sumR) noexcept {
    double pl[4] = {}, pr[4] = {};
#pragma GCC unroll 28
    for (int t = 0; t < M::kTapsAdvanced; ++t) {
        pl[t % 4] += double(kTapGain[t]) * double(std::bit_cast<float>(tap[t][m]));
        pr[t % 4] += double(kTapGain[t]) * double(std::bit_cast<float>(tap[t][m + kLineSize]));
    }
    sumL = (pl[0] + pl[1]) + (pl[2] + pl[3]);
    sumR = (pr[0] + pr[1]) + (pr[2] + pr[3]);
}

#if defined(__SSE2__)
template <class M>
[[gnu::always_inline]] inline void WetSumsPacked(uint32_t* const* tap, int32_t m, double& sumL,
                                                 double& sumR) noexcept {
    __m128d acc[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
#pragma GCC unroll 28
    for (int t = 0; t < M::kTapsAdvanced; ++t) {
        const __m128 ab = _mm_unpacklo_ps(_mm_set_ss(std::bit_cast<float>(tap[t][m])),
                                          _mm_set_ss(std::bit_cast<float>(tap[t][m + kLineSize])));
        acc[t % 4] = _mm_add_pd(acc[t % 4], _mm_mul_pd(_mm_set1_pd(double(kTapGain[t])), _mm_cvtps_pd(ab)));
    }
    const __m128d sum = _mm_add_pd(_mm_add_pd(acc[0], acc[1]), _mm_add_pd(acc[2], acc[3]));
    sumL = _mm_cvtsd_f64(sum);
    sumR = _mm_cvtsd_f64(_mm_unpackhi_pd(sum, sum));
}
constexpr bool kPackedDefault = true;
#else
template <class M>
[[gnu::always_inline]] inline void WetSumsPacked(uint32_t* const* tap, int32_t m, double& sumL,
                                                 double& sumR) noexcept {
    WetSumsScalar<M>(tap, m, sumL, sumR);
}
constexpr bool kPackedDefault = false;
#endif

// The lattice pairs of a member at frame m, in order: X[p] = X[p] - k Y[q], then Y[q] += k X[p].
// X and Y always lie in different rings, so Y is read once.
template <class M>
[[gnu::always_inline]] inline void LatticeScalar(uint32_t* const* tap, int32_t m, double k) noexcept {
    auto at = [](const uint32_t* word) -> double { return std::bit_cast<float>(*word); };
    auto put = [](uint32_t* word, double v) { *word = std::bit_cast<uint32_t>(float(v)); };
#pragma GCC unroll 14
    for (int j = 0; j < M::kPairsUsed; ++j) {
        const LatticePair& lp = kPairs[M::pair(j)];
        uint32_t* const x = tap[lp.p] + m + (lp.xIsA ? 0 : kLineSize);
        uint32_t* const y = tap[lp.q] + m + (lp.xIsA ? kLineSize : 0);
        const double yv = at(y);
        const float nx = float(at(x) - k * yv);
        put(x, nx);
        put(y, yv + k * nx);
    }
}

// Consecutive pairs of a member come as couples, A[p1] <- B[q1] then B[p2] <- A[q2], whose four
// positions always differ (their tap constants lie far enough apart even in the smallest room), so a
// couple runs as one two-lane step with the very results of the two pairs in turn.
constexpr bool CoupleApart(int first, int second) {
    const LatticePair a = kPairs[first], b = kPairs[second];
    auto apart = [](int s, int t) {
        const int d = kTapConstant[s] - kTapConstant[t];
        return (d < 0 ? -d : d) * kShortestRing > 2 * 13400; // start positions at least 2 apart
    };
    return a.xIsA && !b.xIsA && apart(a.p, b.q) && apart(b.p, a.q);
}
template <class M> constexpr bool CouplesApart() {
    if (M::kPairsUsed % 2 != 0) return false;
    for (int j = 0; j < M::kPairsUsed; j += 2)
        if (!CoupleApart(M::pair(j), M::pair(j + 1))) return false;
    return true;
}

#if defined(__SSE2__)
template <class M>
[[gnu::always_inline]] inline void LatticePacked(uint32_t* const* tap, int32_t m, double k) noexcept {
    static_assert(CouplesApart<M>());
    auto load2 = [](const uint32_t* lo, const uint32_t* hi) {
        return _mm_cvtps_pd(
            _mm_unpacklo_ps(_mm_set_ss(std::bit_cast<float>(*lo)), _mm_set_ss(std::bit_cast<float>(*hi))));
    };
    auto store2 = [](uint32_t* lo, uint32_t* hi, __m128 v) {
        *lo = uint32_t(_mm_cvtsi128_si32(_mm_castps_si128(v)));
        *hi = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(_mm_castps_si128(v), 4)));
    };
    const __m128d kk = _mm_set1_pd(k);
#pragma GCC unroll 7
    for (int j = 0; j < M::kPairsUsed; j += 2) {
        const LatticePair& a = kPairs[M::pair(j)];
        const LatticePair& b = kPairs[M::pair(j + 1)];
        uint32_t* const x1 = tap[a.p] + m;             // A[p1]
        uint32_t* const x2 = tap[b.p] + m + kLineSize; // B[p2]
        uint32_t* const y1 = tap[a.q] + m + kLineSize; // B[q1]
        uint32_t* const y2 = tap[b.q] + m;             // A[q2]
        const __m128d yv = load2(y1, y2);
        const __m128 nx = _mm_cvtpd_ps(_mm_sub_pd(load2(x1, x2), _mm_mul_pd(kk, yv)));
        store2(x1, x2, nx);
        store2(y1, y2, _mm_cvtpd_ps(_mm_add_pd(yv, _mm_mul_pd(kk, _mm_cvtps_pd(nx)))));
    }
}
#else
template <class M>
[[gnu::always_inline]] inline void LatticePacked(uint32_t* const* tap, int32_t m, double k) noexcept {
    LatticeScalar<M>(tap, m, k);
}
#endif

#if defined(__SSE2__)
// Two consecutive frames of a standard member read and write, at every tap and at the write index,
// the positions of the first frame and the ones just after them. When no two of those positions lie
// exactly one apart, neither frame touches a position the other reads or writes, and the two frames
// can run side by side in the two lanes of a register, each lane doing its frame's operations in
// their order: the same bits as two frames in turn.
// The same holds for Lanes consecutive frames when no two positions lie 1 to Lanes - 1 apart.
template <class M, int Lanes = 2> bool FramesApart(const int32_t* taps, int32_t wi) noexcept {
    int32_t at[M::kTapsAdvanced + 1];
    int32_t count = 0;
    auto insert = [&](int32_t v) {
        int32_t j = count++;
        for (; j > 0 && at[j - 1] > v; --j)
            at[j] = at[j - 1];
        at[j] = v;
    };
    for (int t = 0; t < M::kTapsAdvanced; ++t)
        insert(taps[M::tap(t)]);
    insert(wi);
    // Sorted, any two positions 1 to Lanes - 1 apart leave such a gap between two neighbours.
    for (int32_t j = 1; j < count; ++j) {
        const int32_t gap = at[j] - at[j - 1];
        if (gap >= 1 && gap < Lanes) return false;
    }
    return true;
}

// Two floats at p and p + 1 as two doubles, and back.
[[gnu::always_inline]] inline __m128d LoadTwo(const uint32_t* p) noexcept {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
[[gnu::always_inline]] inline void StoreTwo(uint32_t* p, __m128 v) noexcept {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v));
}

// The wet sums of frames m and m + 1, one frame per lane, with the partial sums of WetSumsScalar.
template <class M>
[[gnu::always_inline]] inline void WetSumsTwoFrames(uint32_t* const* tap, int32_t m, __m128d& sumL,
                                                    __m128d& sumR) noexcept {
    // One ring at a time keeps the partial sums and the addresses in registers.
    auto ring = [&](int32_t offset) {
        __m128d a[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
#pragma GCC unroll 28
        for (int t = 0; t < M::kTapsAdvanced; ++t)
            a[t % 4] = _mm_add_pd(a[t % 4], _mm_mul_pd(_mm_set1_pd(double(kTapGain[t])), LoadTwo(tap[t] + offset)));
        return _mm_add_pd(_mm_add_pd(a[0], a[1]), _mm_add_pd(a[2], a[3]));
    };
    sumL = ring(m);
    sumR = ring(m + kLineSize);
}

// The lattice pairs of frames m and m + 1, pair by pair in order as LatticeScalar runs them.
template <class M>
[[gnu::always_inline]] inline void LatticeTwoFrames(uint32_t* const* tap, int32_t m, double k) noexcept {
    const __m128d kk = _mm_set1_pd(k);
#pragma GCC unroll 14
    for (int j = 0; j < M::kPairsUsed; ++j) {
        const LatticePair& lp = kPairs[M::pair(j)];
        uint32_t* const x = tap[lp.p] + m + (lp.xIsA ? 0 : kLineSize);
        uint32_t* const y = tap[lp.q] + m + (lp.xIsA ? kLineSize : 0);
        const __m128d yv = LoadTwo(y);
        const __m128 nx = _mm_cvtpd_ps(_mm_sub_pd(LoadTwo(x), _mm_mul_pd(kk, yv)));
        StoreTwo(x, nx);
        StoreTwo(y, _mm_cvtpd_ps(_mm_add_pd(yv, _mm_mul_pd(kk, _mm_cvtps_pd(nx)))));
    }
}

// Four frames side by side, one per lane of an AVX register, where FramesApart<M, 4> holds: the same
// operations lane by lane as the two-frame form (AVX alone, so nothing is fused), chosen at run time.
inline bool HasAvx() noexcept {
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}

[[gnu::target("avx"), gnu::always_inline]] inline __m256d LoadFour(const uint32_t* p) noexcept {
    return _mm256_cvtps_pd(_mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}
[[gnu::target("avx"), gnu::always_inline]] inline void StoreFour(uint32_t* p, __m128 v) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v));
}

template <class M>
[[gnu::target("avx"), gnu::always_inline]] inline __m256d RingSumsFourFrames(uint32_t* const* tap,
                                                                             int32_t offset) noexcept {
    __m256d a[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
#pragma GCC unroll 28
    for (int t = 0; t < M::kTapsAdvanced; ++t)
        a[t % 4] =
            _mm256_add_pd(a[t % 4], _mm256_mul_pd(_mm256_set1_pd(double(kTapGain[t])), LoadFour(tap[t] + offset)));
    return _mm256_add_pd(_mm256_add_pd(a[0], a[1]), _mm256_add_pd(a[2], a[3]));
}

template <class M>
[[gnu::target("avx"), gnu::always_inline]] inline void LatticeFourFrames(uint32_t* const* tap, int32_t m,
                                                                         double k) noexcept {
    const __m256d kk = _mm256_set1_pd(k);
#pragma GCC unroll 14
    for (int j = 0; j < M::kPairsUsed; ++j) {
        const LatticePair& lp = kPairs[M::pair(j)];
        uint32_t* const x = tap[lp.p] + m + (lp.xIsA ? 0 : kLineSize);
        uint32_t* const y = tap[lp.q] + m + (lp.xIsA ? kLineSize : 0);
        const __m256d yv = LoadFour(y);
        const __m128 nx = _mm256_cvtpd_ps(_mm256_sub_pd(LoadFour(x), _mm256_mul_pd(kk, yv)));
        StoreFour(x, nx);
        StoreFour(y, _mm256_cvtpd_ps(_mm256_add_pd(yv, _mm256_mul_pd(kk, _mm256_cvtps_pd(nx)))));
    }
}

// Runs whole groups of four frames of a span from frame i on; returns the frames it ran.
template <class M, class In, class Out>
[[gnu::target("avx")]] int32_t FourFrames(const Params& p, uint32_t* w, uint32_t* const* tap, uint32_t* write,
                                          const In* inL, const In* inR, Out* outL, Out* outR, int32_t i,
                                          int32_t span, int32_t& o, float& sl, float& sr) noexcept {
    int32_t m = 0;
    for (; m + 4 <= span; m += 4) {
        // The wet sums of the four frames, one ring at a time, with the partial sums of WetSumsScalar.
        double sums[2][4];
        _mm256_storeu_pd(sums[0], RingSumsFourFrames<M>(tap, m));
        _mm256_storeu_pd(sums[1], RingSumsFourFrames<M>(tap, m + kLineSize));
        for (int32_t f = 0; f < 4; ++f) {
            const int32_t at = i + m + f;
            const double xl = ReadSample(inL, at), xr = ReadSample(inR, at);
            const int32_t oo = o;
            if (++o > p.outLast) o = 0;
            WriteSample(outL, at, p.dry * xl + p.wet * LoadF(w, kDelayL + oo));
            WriteSample(outR, at, p.dry * xr + p.wet * LoadF(w, kDelayR + oo));
            StoreF(w, kDelayL + oo, float(sums[0][f]));
            StoreF(w, kDelayR + oo, float(sums[1][f]));
            sl = float((p.g * sl + xl) * p.dd);
            sr = float((p.g * sr + xr) * p.dd);
            uint32_t* const wa = write + m + f;
            uint32_t* const wb = write + kLineSize + m + f;
            StoreF(wa, 0, float(-(p.dec * double(LoadF(wa, 0)) + sl)));
            StoreF(wb, 0, float(-(p.dec * double(LoadF(wb, 0)) + sr)));
        }
        LatticeFourFrames<M>(tap, m, p.k);
    }
    return m;
}
#endif

// One block of a member. In is float, int16_t or Silence (a null input: the tail rings out).
template <class M, class In, class Out, bool Packed = kPackedDefault, bool Wide = true>
void Run(const Params& p, const In* inL, const In* inR, Out* outL, Out* outR, int32_t n,
         RFXreverbStruct* r) noexcept {
    uint32_t* w = r->words;
    if (LoadI(w, kFlag) == 0 || LoadF(w, kRoom) != p.room || !Consistent(w)) {
        StoreF(w, kRoom, p.room);
        RFXinitReverb(r);
    }
    const int32_t last = LoadI(w, kRingLast);
    int32_t taps[kTapCount];
    for (int32_t k = 0; k < kTapCount; ++k)
        taps[k] = LoadI(w, kTaps + k);
    int32_t o = LoadI(w, kOutIndex), wi = LoadI(w, kWriteIndex);
    float sl = LoadF(w, kFilterL), sr = LoadF(w, kFilterR);

    // The ring indices move together, so the block runs in spans in which none of them wraps; within
    // a span each ring position is its index at the span's start plus the frame offset. The pre-delay
    // index, whose line may be a single position long, wraps on its own.
    for (int32_t i = 0; i < n;) {
        int32_t span = n - i;
        for (int t = 0; t < M::kTapsAdvanced; ++t)
            span = std::min(span, last - taps[M::tap(t)] + 1);
        span = std::min(span, last - wi + 1);

        // Where each tap and the write index stand in ring A at the span's start; ring B is the same
        // distance further on.
        uint32_t* tap[kTapCount];
        for (int32_t k = 0; k < kTapCount; ++k)
            tap[k] = w + kRingA + taps[k];
        uint32_t* const write = w + kRingA + wi;
        int32_t m = 0;
#if defined(__SSE2__)
        if constexpr (Packed && !M::kLow) {
            if (Wide && span >= 4 && HasAvx() && FramesApart<M, 4>(taps, wi)) {
                m = FourFrames<M>(p, w, tap, write, inL, inR, outL, outR, i, span, o, sl, sr);
                i += m;
            }
            if (span - m >= 2 && FramesApart<M>(taps, wi)) {
                for (; m + 2 <= span; m += 2, i += 2) {
                    __m128d sumL, sumR;
                    WetSumsTwoFrames<M>(tap, m, sumL, sumR);
                    double sums[2][2];
                    _mm_storeu_pd(sums[0], sumL);
                    _mm_storeu_pd(sums[1], sumR);
                    for (int32_t f = 0; f < 2; ++f) {
                        const double xl = ReadSample(inL, i + f), xr = ReadSample(inR, i + f);
                        const int32_t oo = o;
                        if (++o > p.outLast) o = 0;
                        WriteSample(outL, i + f, p.dry * xl + p.wet * LoadF(w, kDelayL + oo));
                        WriteSample(outR, i + f, p.dry * xr + p.wet * LoadF(w, kDelayR + oo));
                        StoreF(w, kDelayL + oo, float(sums[0][f]));
                        StoreF(w, kDelayR + oo, float(sums[1][f]));
                        sl = float((p.g * sl + xl) * p.dd);
                        sr = float((p.g * sr + xr) * p.dd);
                        uint32_t* const wa = write + m + f;
                        uint32_t* const wb = write + kLineSize + m + f;
                        StoreF(wa, 0, float(-(p.dec * double(LoadF(wa, 0)) + sl)));
                        StoreF(wb, 0, float(-(p.dec * double(LoadF(wb, 0)) + sr)));
                    }
                    LatticeTwoFrames<M>(tap, m, p.k);
                }
            }
        }
#endif
        for (; m < span; ++m, ++i) {
            const double xl = ReadSample(inL, i), xr = ReadSample(inR, i);
            const int32_t oo = o;
            if (++o > p.outLast) o = 0;
            auto a = [&](int t) { return tap[t] + m; };
            auto b = [&](int t) { return tap[t] + kLineSize + m; };
            auto at = [](const uint32_t* word) -> double { return std::bit_cast<float>(*word); };
            auto put = [](uint32_t* word, double v) { *word = std::bit_cast<uint32_t>(float(v)); };
            uint32_t* const wa = write + m;
            uint32_t* const wb = write + kLineSize + m;

            WriteSample(outL, i, p.dry * xl + p.wet * LoadF(w, kDelayL + oo));
            WriteSample(outR, i, p.dry * xr + p.wet * LoadF(w, kDelayR + oo));

            double sumL = 0.0, sumR = 0.0;
            if constexpr (M::kLow) {
                // Cross-channel sums, reading the write position before it is overwritten below.
                const double aw = at(wa), bw = at(wb);
                sumL = ((0.4f * at(a(0)) + 0.375f * at(b(1))) + (0.2f * aw + 0.35f * at(a(4)))) +
                       ((0.35f * at(b(7)) + 0.65f * at(a(9))) + 0.325f * at(b(10)));
                sumR = ((0.4f * at(b(0)) + 0.375f * at(a(1))) + (0.2f * bw + 0.35f * at(b(4)))) +
                       ((0.35f * at(a(7)) + 0.325f * at(b(9))) + (0.325f * at(a(10)) + 0.325f * at(b(10))));
            } else if constexpr (Packed) {
                WetSumsPacked<M>(tap, m, sumL, sumR);
            } else {
                WetSumsScalar<M>(tap, m, sumL, sumR);
            }
            StoreF(w, kDelayL + oo, float(sumL));
            StoreF(w, kDelayR + oo, float(sumR));

            sl = float((p.g * sl + xl) * p.dd);
            sr = float((p.g * sr + xr) * p.dd);
            put(wa, -(p.dec * at(wa) + sl));
            put(wb, -(p.dec * at(wb) + sr));

            if constexpr (Packed) {
                LatticePacked<M>(tap, m, p.k);
            } else {
                LatticeScalar<M>(tap, m, p.k);
            }
        }

        for (int t = 0; t < M::kTapsAdvanced; ++t) {
            int32_t& tk = taps[M::tap(t)];
            tk += span;
            if (tk > last) tk = 0;
        }
        wi += span;
        if (wi > last) wi = 0;
    }

    for (int t = 0; t < M::kTapsAdvanced; ++t)
        StoreI(w, kTaps + M::tap(t), taps[M::tap(t)]);
    StoreI(w, kOutIndex, o);
    StoreI(w, kWriteIndex, wi);
    StoreF(w, kFilterL, sl);
    StoreF(w, kFilterR, sr);
}

// The _ffn, _sfn and _fsn entry: a null input on either side renders the tail of both.
template <class M, class In, class Out>
void Block(float mix, float room, float decay, float density, float damping, float preDelay, const In* inL,
           const In* inR, Out* outL, Out* outR, int32_t n, RFXreverbStruct* r) noexcept {
    if (n <= 0 || !outL || !outR) return;
    const Params p = MakeParams(M::kLow, mix, room, decay, density, damping, preDelay);
    if (inL && inR) {
        Run<M>(p, inL, inR, outL, outR, n, r);
    } else {
        const Silence* none = nullptr;
        Run<M>(p, none, none, outL, outR, n, r);
    }
}

// The _ffr entry: in place, and nothing at all with a null buffer.
template <class M>
void InPlace(float mix, float room, float decay, float density, float damping, float preDelay, float* bufL,
             float* bufR, int32_t n, RFXreverbStruct* r) noexcept {
    if (!bufL || !bufR) return;
    Block<M>(mix, room, decay, density, damping, preDelay, static_cast<const float*>(bufL),
             static_cast<const float*>(bufR), bufL, bufR, n, r);
}

} // namespace mizar::plugins::rfx_detail::reverb
