#pragma once
// The reverb network shared by the hall reverbs and the reflections: the word layout of
// RFXreverbStruct and one block of the network for a member described at compile time.
#include "plugins/effectdsp/rfx/reverb.h"
#include "rfx/words.h"

#include <algorithm>
#include <cmath>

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
constexpr int32_t kTapConstant[kTapCount] = {120,   1635, 2564, 4210, 5946,  6879, 8795, 9666, 5144, 5644,
                                             10203, 12020, 5311, 5541, 10903, 11988, 64,  255,  3500, 4899,
                                             7122,  8465, 4977, 12419, 5788, 9828,  1035, 3035};
constexpr float kTapGain[kTapCount] = {0.0125f, 0.025f, 0.05f, 0.1f,  0.15f, 0.2f,  0.25f, 0.3f, 0.325f, 0.35f,
                                       0.375f,  0.4f,   0.15f, 0.2f,  0.25f, 0.3f,  0.1f,  0.1f, 0.1f,   0.1f,
                                       0.1f,    0.1f,   0.1f,  0.1f,  0.1f,  0.1f,  0.1f,  0.1f};

// A lattice pair X[p] <- Y[q]: X is ring A when xIsA, and Y the other ring; p and q count taps from 0.
struct LatticePair {
    bool xIsA;
    int8_t p, q;
};
constexpr LatticePair kPairs[14] = {{true, 3, 0},   {false, 2, 1},  {true, 7, 4},   {false, 6, 5},  {true, 11, 8},
                                    {false, 10, 9}, {true, 15, 12}, {false, 14, 13}, {true, 19, 16}, {false, 18, 17},
                                    {true, 21, 20}, {false, 23, 22}, {true, 25, 24}, {false, 27, 26}};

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

// One block of a member. In is float, int16_t or Silence (a null input: the tail rings out).
template <class M, class In, class Out>
void Run(const Params& p, const In* inL, const In* inR, Out* outL, Out* outR, int32_t n,
         RFXreverbStruct* r) noexcept {
    uint32_t* w = r->words;
    if (LoadI(w, kFlag) == 0 || LoadF(w, kRoom) != p.room || !Consistent(w)) {
        StoreF(w, kRoom, p.room);
        RFXinitReverb(r);
    }
    const int32_t last = LoadI(w, kRingLast);
    int32_t taps[kTapCount];
    for (int32_t k = 0; k < kTapCount; ++k) taps[k] = LoadI(w, kTaps + k);
    int32_t o = LoadI(w, kOutIndex), wi = LoadI(w, kWriteIndex);
    float sl = LoadF(w, kFilterL), sr = LoadF(w, kFilterR);

    // All indices move together, so the block runs in spans in which none of them wraps; within a
    // span each position is its index at the span's start plus the frame offset.
    for (int32_t i = 0; i < n;) {
        int32_t span = n - i;
        for (int t = 0; t < M::kTapsAdvanced; ++t) span = std::min(span, last - taps[M::tap(t)] + 1);
        span = std::min(span, last - wi + 1);
        span = std::min(span, o <= p.outLast ? p.outLast - o + 1 : 1);

        for (int32_t m = 0; m < span; ++m, ++i) {
            const double xl = ReadSample(inL, i), xr = ReadSample(inR, i);
            const int32_t oo = o + m, ww = wi + m;
            auto a = [&](int tap) { return kRingA + taps[tap] + m; };
            auto b = [&](int tap) { return kRingB + taps[tap] + m; };

            WriteSample(outL, i, p.dry * xl + p.wet * LoadF(w, kDelayL + oo));
            WriteSample(outR, i, p.dry * xr + p.wet * LoadF(w, kDelayR + oo));

            auto at = [&](int32_t word) -> double { return LoadF(w, word); };
            double sumL = 0.0, sumR = 0.0;
            if constexpr (M::kLow) {
                // Cross-channel sums, reading the write position before it is overwritten below.
                const double aw = at(kRingA + ww), bw = at(kRingB + ww);
                sumL = 0.4f * at(a(0)) + 0.375f * at(b(1)) + 0.2f * aw + 0.35f * at(a(4)) + 0.35f * at(b(7)) +
                       0.65f * at(a(9)) + 0.325f * at(b(10));
                sumR = 0.4f * at(b(0)) + 0.375f * at(a(1)) + 0.2f * bw + 0.35f * at(b(4)) + 0.35f * at(a(7)) +
                       0.325f * at(b(9)) + 0.325f * at(a(10)) + 0.325f * at(b(10));
            } else {
                for (int t = 0; t < M::kTapsAdvanced; ++t) {
                    sumL += kTapGain[t] * at(a(t));
                    sumR += kTapGain[t] * at(b(t));
                }
            }
            StoreF(w, kDelayL + oo, float(sumL));
            StoreF(w, kDelayR + oo, float(sumR));

            sl = float((p.g * sl + xl) * p.dd);
            sr = float((p.g * sr + xr) * p.dd);
            StoreF(w, kRingA + ww, float(-(p.dec * at(kRingA + ww) + sl)));
            StoreF(w, kRingB + ww, float(-(p.dec * at(kRingB + ww) + sr)));

            for (int j = 0; j < M::kPairsUsed; ++j) {
                const LatticePair& lp = kPairs[M::pair(j)];
                const int32_t x = lp.xIsA ? a(lp.p) : b(lp.p);
                const int32_t y = lp.xIsA ? b(lp.q) : a(lp.q);
                const float nx = float(at(x) - p.k * at(y));
                StoreF(w, x, nx);
                StoreF(w, y, float(at(y) + p.k * nx));
            }
        }

        for (int t = 0; t < M::kTapsAdvanced; ++t) {
            int32_t& tk = taps[M::tap(t)];
            tk += span;
            if (tk > last) tk = 0;
        }
        wi += span;
        if (wi > last) wi = 0;
        o += span;
        if (o > p.outLast) o = 0;
    }

    for (int t = 0; t < M::kTapsAdvanced; ++t) StoreI(w, kTaps + M::tap(t), taps[M::tap(t)]);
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
