#include "plugins/effectdsp/rfx/modulation.h"
#include "rfx/modulation_detail.h"
#include "rfx/words.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mizar::plugins {

using namespace rfx_detail;

namespace {

// Word layout of RFXdelayFxModStruct.
constexpr int32_t kFlag = 0;
constexpr int32_t kCounter = 1;
constexpr int32_t kRate = 2;
constexpr int32_t kPhase = 3;
constexpr int32_t kLfoSize = 4096;
constexpr int32_t kLfo = 4;
constexpr int32_t kHalfLfo = kLfo + kLfoSize;
constexpr int32_t kLineSpan = 5010;
constexpr int32_t kLine1 = kHalfLfo + kLfoSize;
constexpr int32_t kLineCount = 3;
constexpr int32_t kLineCleared = 5000; // by a reset; the longest ring is 4000
constexpr int32_t kWords = kLine1 + kLineCount * kLineSpan;
static_assert(kWords * 4 == kRFXdelayFxModStructBytes);

constexpr int32_t kChorusRing = 4000;
constexpr int32_t kFlangerRing = 2000;
// The LFO steps through its 4096-entry table assuming 44.1 kHz: 4096 / 44100.
constexpr double kPhasePerHz = 0.09287981859410431;
constexpr double kTablePhaseStep = 0.0015339807878856412; // 2 pi / 4096
constexpr float kRateLimit = 44100.0f;
constexpr float kFeedbackLimit = 0.99f;

double Sine(double x) {
    return std::sin(x);
}

void EnsureInitialised(RFXdelayFxModStruct* r) noexcept {
    if (LoadI(r->words, kFlag) == 0) RFXinitDelayFxMod(r, Sine);
}

// The block constants of one call, with every argument inside its limits.
struct ModParams {
    float mix, dry, offset, width, half, sweep, feedback, inc;
};

ModParams MakeParams(int32_t ring, float mix, float offset, float width, float rate,
                     float feedback) noexcept {
    ModParams p;
    p.mix = Clamp(mix, 0.0f, 1.0f);
    p.dry = 1.0f - p.mix;
    p.offset = Clamp(offset, 0.0f, float(ring - 2));
    p.width = Clamp(width, 0.0f, float(ring));
    p.half = 0.5f * p.width;
    p.sweep = p.half - 1.0f;
    p.feedback = Clamp(feedback, -kFeedbackLimit, kFeedbackLimit);
    p.inc = float(rate * kPhasePerHz);
    return p;
}

// Rate limited to 0 up to (not including) 44.1 kHz, so the phase never moves a whole table per sample.
float LimitRate(float rate) noexcept {
    return Clamp(rate, 0.0f, std::nextafter(kRateLimit, 0.0f));
}

[[gnu::always_inline]] inline double WrapOnce(double v, int32_t ring) noexcept {
    if (v < 0.0) return v + ring;
    if (v >= ring) return v - ring;
    return v;
}

// Reads the ring at a fractional position in 0..ring; Interp blends the two neighbouring samples.
template <bool Interp>
[[gnu::always_inline]] inline double Tap(const uint32_t* w, int32_t ring, double pos) noexcept {
    int32_t i0 = int32_t(pos);
    const double f = pos - i0;
    if (i0 >= ring) i0 -= ring; // pos may round up to the ring length itself
    if constexpr (!Interp) {
        return LoadF(w, kLine1 + i0);
    } else {
        // The neighbour is trunc(pos + 1) wrapped into the ring, that is i0 + 1 wrapped.
        int32_t i1 = i0 + 1;
        if (i1 >= ring) i1 -= ring;
        const double y0 = LoadF(w, kLine1 + i0);
        return y0 + f * (double(LoadF(w, kLine1 + i1)) - y0);
    }
}

// The running position of one call: the sample counter, the write position that runs trunc(offset)
// + 2 samples ahead of it, and the LFO phase.
struct Cursor {
    int32_t counter, write;
    float phase;
    double base; // counter - width, wrapped into the ring
};

Cursor StartCursor(const uint32_t* w, int32_t ring, float offset, float width) noexcept {
    Cursor c;
    c.counter = LoadI(w, kCounter);
    if (c.counter < 0 || c.counter >= ring) c.counter = ((c.counter % ring) + ring) % ring;
    c.write = int32_t(double(c.counter) + offset + 1.0);
    c.phase = LoadF(w, kPhase);
    if (!(c.phase >= 0.0f && c.phase <= float(kLfoSize))) c.phase = 0.0f;
    c.base = WrapOnce(double(c.counter) - double(width), ring);
    return c;
}

[[gnu::always_inline]] inline float PhaseStep(float inc, float& phase) noexcept {
    phase = phase + inc;
    if (phase >= float(kLfoSize)) phase -= float(kLfoSize);
    return phase;
}

// One step of the LFO phase; returns the table value at the new phase.
[[gnu::always_inline]] inline float LfoStep(const uint32_t* w, float inc, float& phase) noexcept {
    int32_t i = int32_t(PhaseStep(inc, phase));
    if (i >= kLfoSize) i = kLfoSize - 1;
    return LoadF(w, kLfo + i);
}

// Advances the LFO and the counter; returns the LFO value and the tap's base position.
[[gnu::always_inline]] inline double StepLfo(const uint32_t* w, int32_t ring, const ModParams& p, Cursor& c,
                                             double& base) noexcept {
    // The base steps with the counter: one more, wrapped, is the same value as counter + 1 - width
    // wrapped, also where the counter itself wraps.
    ++c.counter;
    base = c.base;
    c.base += 1.0;
    if (c.base >= ring) c.base -= ring;
    return LfoStep(w, p.inc, c.phase);
}

[[gnu::always_inline]] inline void Feed(uint32_t* w, int32_t ring, Cursor& c, double value) noexcept {
    if (c.counter >= ring) c.counter -= ring;
    if (++c.write >= ring) c.write -= ring;
    StoreF(w, kLine1 + c.write, float(value));
}

void EndCursor(uint32_t* w, const Cursor& c) noexcept {
    StoreI(w, kCounter, c.counter);
    StoreF(w, kPhase, c.phase);
}

#if defined(__x86_64__)
// The four-sample form. A group of four samples takes its LFO steps one after another (the phase is
// a float sum and keeps its rounding), then its positions, taps, outputs and ring writes side by
// side, lane by lane the operations of the sample loop in double (AVX2 alone, so nothing is fused).
// The group reads the ring before it writes it: that is the sample loop's result only where no read
// of a sample touches what the samples before it in its group write (GroupsApart).
// Counted per thread, so an audio thread never shares a cache line with another core for it.
thread_local uint64_t wideSamples = 0;

bool HasAvx2() noexcept {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// In ring coordinates, with C the counter at the call's start, sample j reads within C + j -
// trunc(width) - 1 .. C + j + 2 and writes C + trunc(offset) + 2 + j; the three samples before it
// write C + j + trunc(offset) - 1 .. + 1, which this keeps clear of its reads.
bool GroupsApart(int32_t ring, const ModParams& p) noexcept {
    const int32_t lag = int32_t(p.offset);
    return lag >= 4 && lag + int32_t(p.width) + 3 <= ring;
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256d LoadFour(const float* p) noexcept {
    return _mm256_cvtps_pd(_mm_loadu_ps(p));
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d LoadFour(const int16_t* p) noexcept {
    return _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadu_si64(p)));
}
[[gnu::target("avx2"), gnu::always_inline]] inline void StoreFour(float* p, __m256d v) noexcept {
    _mm_storeu_ps(p, _mm256_cvtpd_ps(v));
}
[[gnu::target("avx2"), gnu::always_inline]] inline void StoreFour(int16_t* p, __m256d v) noexcept {
    alignas(16) float f[4];
    _mm_store_ps(f, _mm256_cvtpd_ps(v));
    for (int k = 0; k < 4; ++k)
        p[k] = RFXfloatToShort(f[k]);
}

// The tap positions hang off the serial LFO phase and the taps off the positions: placing the taps
// kLead samples ahead of their reads lets the two chains of different groups overlap.
constexpr int32_t kLead = 64;
constexpr int32_t kPlaced = 128; // a ring of placed taps, a power of two above kLead

// Placed taps: each sample's first neighbour, wrapped into the ring, and the blend towards the next;
// `edge` marks the groups in which a first neighbour is the ring's last sample.
struct Placed {
    alignas(32) double blend[kPlaced];
    alignas(16) int32_t at[kPlaced];
    bool edge[kPlaced / 4];
};

// Most groups have nothing to wrap: those whose first base lies within inside..insideEnd.
struct Placer {
    __m256d half, sweep;
    float inc;
    float phase;
    double base, inside, insideEnd;
};

[[gnu::target("avx2"), gnu::always_inline]] inline Placer StartPlacer(const ModParams& p, int32_t ring,
                                                                      const Cursor& c) noexcept {
    // A tap lies within half -+ |sweep| of its base and the last lane's base 3 past the first; a
    // sample of margin covers the rounding, and one more keeps the first neighbours off the ring's
    // last sample.
    const double reach = std::fabs(double(p.sweep));
    return {_mm256_set1_pd(p.half), _mm256_set1_pd(p.sweep),          p.inc, c.phase, c.base,
            reach - p.half + 1.0,   ring - 3.0 - p.half - reach - 2.0};
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256d WrapFour(__m256d v, int32_t ring) noexcept {
    const __m256d r = _mm256_set1_pd(ring);
    const __m256d below = _mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_LT_OQ);
    const __m256d above = _mm256_cmp_pd(v, r, _CMP_GE_OQ);
    return _mm256_blendv_pd(_mm256_blendv_pd(v, _mm256_add_pd(v, r), below), _mm256_sub_pd(v, r), above);
}

// Places the taps at four positions, wrapped into the ring unless Inside says none needs it.
template <bool Interp, bool Inside>
[[gnu::target("avx2"), gnu::always_inline]] inline void PlaceTap(__m256d pos, int32_t ring, Placed& t,
                                                                 int32_t slot) noexcept {
    if constexpr (!Inside) pos = WrapFour(pos, ring);
    __m128i i0 = _mm256_cvttpd_epi32(pos);
    if constexpr (Interp) _mm256_store_pd(t.blend + slot, _mm256_sub_pd(pos, _mm256_cvtepi32_pd(i0)));
    if constexpr (!Inside) {
        const __m128i last = _mm_set1_epi32(ring - 1);
        i0 = _mm_sub_epi32(i0, _mm_and_si128(_mm_cmpgt_epi32(i0, last), _mm_set1_epi32(ring)));
        t.edge[slot / 4] = _mm_movemask_epi8(_mm_cmpeq_epi32(i0, last)) != 0;
    } else {
        t.edge[slot / 4] = false;
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(t.at + slot), i0);
}

// The LFO steps and tap positions of the next group; the stereo chorus' right tap goes to `right`.
template <bool Interp>
[[gnu::target("avx2"), gnu::always_inline]] inline void
PlaceGroup(const uint32_t* w, int32_t ring, Placer& pl, int32_t slot, Placed& left, Placed* right) noexcept {
    // The phase steps one after another; their table indices, limited as in LfoStep, side by side.
    const float p0 = PhaseStep(pl.inc, pl.phase), p1 = PhaseStep(pl.inc, pl.phase);
    const float p2 = PhaseStep(pl.inc, pl.phase), p3 = PhaseStep(pl.inc, pl.phase);
    alignas(16) int32_t i[4];
    _mm_store_si128(
        reinterpret_cast<__m128i*>(i),
        _mm_min_epi32(_mm_cvttps_epi32(_mm_setr_ps(p0, p1, p2, p3)), _mm_set1_epi32(kLfoSize - 1)));
    const uint32_t* lfo = w + kLfo;
    const __m128 l = _mm_setr_ps(LoadF(lfo, i[0]), LoadF(lfo, i[1]), LoadF(lfo, i[2]), LoadF(lfo, i[3]));
    const __m256d swing = _mm256_mul_pd(pl.sweep, _mm256_cvtps_pd(l));
    // The base steps by exactly 1 and wraps at most once in a group.
    __m256d b = _mm256_add_pd(_mm256_set1_pd(pl.base), _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
    if (pl.base >= pl.inside && pl.base < pl.insideEnd) {
        const __m256d centre = _mm256_add_pd(b, pl.half);
        PlaceTap<Interp, true>(_mm256_add_pd(centre, swing), ring, left, slot);
        if (right) PlaceTap<Interp, true>(_mm256_sub_pd(centre, swing), ring, *right, slot);
    } else {
        const __m256d r = _mm256_set1_pd(ring);
        b = _mm256_blendv_pd(b, _mm256_sub_pd(b, r), _mm256_cmp_pd(b, r, _CMP_GE_OQ));
        const __m256d centre = _mm256_add_pd(b, pl.half);
        PlaceTap<Interp, false>(_mm256_add_pd(centre, swing), ring, left, slot);
        if (right) PlaceTap<Interp, false>(_mm256_sub_pd(centre, swing), ring, *right, slot);
    }
    pl.base += 4.0;
    if (pl.base >= ring) pl.base -= ring;
}

// Two neighbouring ring samples at a and two at b.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128 TwoPairs(const uint32_t* a,
                                                                   const uint32_t* b) noexcept {
    return _mm_loadh_pi(_mm_castsi128_ps(_mm_loadu_si64(a)), reinterpret_cast<const __m64*>(b));
}

// The taps of a placed group, the ring's first sample standing in for the neighbour of its last.
template <bool Interp>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d TapFour(const uint32_t* w, int32_t ring,
                                                                   const Placed& t, int32_t slot) noexcept {
    const uint32_t* line = w + kLine1;
    const int32_t* at = t.at + slot;
    if constexpr (!Interp) {
        return _mm256_cvtps_pd(
            _mm_setr_ps(LoadF(line, at[0]), LoadF(line, at[1]), LoadF(line, at[2]), LoadF(line, at[3])));
    } else {
        const __m128 ab = TwoPairs(line + at[0], line + at[1]), cd = TwoPairs(line + at[2], line + at[3]);
        __m128 next = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1));
        if (t.edge[slot / 4]) {
            const __m128i last = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(at)),
                                                 _mm_set1_epi32(ring - 1));
            next = _mm_blendv_ps(next, _mm_set1_ps(LoadF(line, 0)), _mm_castsi128_ps(last));
        }
        const __m256d y0 = _mm256_cvtps_pd(_mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256d y1 = _mm256_cvtps_pd(next);
        return _mm256_add_pd(y0, _mm256_mul_pd(_mm256_load_pd(t.blend + slot), _mm256_sub_pd(y1, y0)));
    }
}

// Writes four feedback values after position `write`; returns the last position written.
[[gnu::target("avx2"), gnu::always_inline]] inline int32_t FeedFour(uint32_t* w, int32_t ring, int32_t write,
                                                                    __m256d value) noexcept {
    int32_t at = write + 1 >= ring ? write + 1 - ring : write + 1;
    const __m128 v = _mm256_cvtpd_ps(value);
    if (at + 4 <= ring) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + kLine1 + at), _mm_castps_si128(v));
        return at + 3;
    }
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    for (int k = 0; k < 4; ++k) {
        StoreF(w, kLine1 + at, f[k]);
        write = at;
        if (++at >= ring) at = 0;
    }
    return write;
}

// Moves the cursor over the samples the groups ran.
void AdvanceCursor(Cursor& c, int32_t ring, int32_t samples, int32_t write, const Placer& pl) noexcept {
    c.counter = int32_t((int64_t(c.counter) + samples) % ring);
    c.write = write;
    c.base = pl.base;
    c.phase = pl.phase;
}

// Runs whole groups of four from the block's start; returns the samples run.
template <int32_t Ring, bool Interp, class In, class Out>
[[gnu::target("avx2")]] int32_t MonoGroups(const ModParams& p, uint32_t* w, const In* in, Out* out, int32_t n,
                                           Cursor& c) noexcept {
    const __m256d dry = _mm256_set1_pd(p.dry), mix = _mm256_set1_pd(p.mix),
                  feedback = _mm256_set1_pd(p.feedback);
    int32_t write = c.write >= Ring ? c.write - Ring : c.write; // the next step goes to the same place
    Placer pl = StartPlacer(p, Ring, c);
    const int32_t groups = n / 4 * 4, lead = std::min(kLead, groups);
    Placed taps;
    for (int32_t k = 0; k < lead; k += 4)
        PlaceGroup<Interp>(w, Ring, pl, k, taps, nullptr);
    for (int32_t i = 0; i < groups; i += 4) {
        if (i + lead < groups) PlaceGroup<Interp>(w, Ring, pl, (i + lead) & (kPlaced - 1), taps, nullptr);
        const __m256d y = TapFour<Interp>(w, Ring, taps, i & (kPlaced - 1));
        const __m256d x = LoadFour(in + i);
        StoreFour(out + i, _mm256_add_pd(_mm256_mul_pd(dry, x), _mm256_mul_pd(mix, y)));
        write = FeedFour(w, Ring, write, _mm256_add_pd(x, _mm256_mul_pd(feedback, y)));
    }
    AdvanceCursor(c, Ring, groups, write, pl);
    return groups;
}

template <bool Interp, class In, class Out>
[[gnu::target("avx2")]] int32_t StereoGroups(const ModParams& p, uint32_t* w, const In* in, Out* outL,
                                             Out* outR, int32_t n, Cursor& c) noexcept {
    constexpr int32_t Ring = kChorusRing;
    const __m256d dry = _mm256_set1_pd(p.dry), mix = _mm256_set1_pd(p.mix),
                  feedback = _mm256_set1_pd(p.feedback);
    int32_t write = c.write >= Ring ? c.write - Ring : c.write;
    Placer pl = StartPlacer(p, Ring, c);
    const int32_t groups = n / 4 * 4, lead = std::min(kLead, groups);
    Placed left, right;
    for (int32_t k = 0; k < lead; k += 4)
        PlaceGroup<Interp>(w, Ring, pl, k, left, &right);
    for (int32_t i = 0; i < groups; i += 4) {
        if (i + lead < groups) PlaceGroup<Interp>(w, Ring, pl, (i + lead) & (kPlaced - 1), left, &right);
        const int32_t slot = i & (kPlaced - 1);
        const __m256d yl = TapFour<Interp>(w, Ring, left, slot);
        const __m256d yr = TapFour<Interp>(w, Ring, right, slot);
        const __m256d x = LoadFour(in + i);
        const __m256d dx = _mm256_mul_pd(dry, x);
        StoreFour(outL + i, _mm256_add_pd(dx, _mm256_mul_pd(mix, yl)));
        StoreFour(outR + i, _mm256_add_pd(dx, _mm256_mul_pd(mix, yr)));
        write = FeedFour(w, Ring, write, _mm256_add_pd(x, _mm256_mul_pd(feedback, yr)));
    }
    AdvanceCursor(c, Ring, groups, write, pl);
    return groups;
}

// Whether two buffers of n samples are one and the same or do not overlap: a group reads four inputs
// before it writes four outputs, where the sample loop reads each input after the outputs before it.
template <class A, class B> bool SameOrApart(const A* a, const B* b, int32_t n) noexcept {
    const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
    if (x == y) return sizeof(A) == sizeof(B);
    return x + size_t(n) * sizeof(A) <= y || y + size_t(n) * sizeof(B) <= x;
}

// Whether a block runs its whole groups in the four-sample form.
bool UseGroups(bool wide, int32_t ring, const ModParams& p, int32_t n) noexcept {
    return wide && n >= 4 && GroupsApart(ring, p) && HasAvx2();
}

int32_t CountedWide(int32_t samples) noexcept {
    wideSamples += uint64_t(samples);
    return samples;
}
#endif

// `wide` false keeps every sample in the sample loop, the form the four-sample form is checked against.
template <int32_t Ring, bool Interp, class In, class Out>
void MonoMod(float mix, float offset, float width, float rate, float feedback, const In* in, Out* out,
             int32_t n, RFXdelayFxModStruct* r, bool wide = true) noexcept {
    EnsureInitialised(r);
    uint32_t* w = r->words;
    rate = LimitRate(rate);
    StoreF(w, kRate, rate);
    if (!in || !out || n <= 0) return;
    const ModParams p = MakeParams(Ring, mix, offset, width, rate, feedback);
    Cursor c = StartCursor(w, Ring, p.offset, p.width);
    int32_t i = 0;
#if defined(__x86_64__)
    if (UseGroups(wide, Ring, p, n) && SameOrApart(in, out, n))
        i = CountedWide(MonoGroups<Ring, Interp>(p, w, in, out, n, c));
#else
    (void)wide;
#endif
    for (; i < n; ++i) {
        const double x = ReadSample(in, i);
        double base;
        const double lfo = StepLfo(w, Ring, p, c, base);
        const double y = Tap<Interp>(w, Ring, WrapOnce(base + p.half + double(p.sweep) * lfo, Ring));
        WriteSample(out, i, p.dry * x + p.mix * y);
        Feed(w, Ring, c, x + p.feedback * y);
    }
    EndCursor(w, c);
}

template <bool Interp, class In, class Out>
void StereoChorus(float mix, float offset, float width, float rate, float feedback, const In* in, Out* outL,
                  Out* outR, int32_t n, RFXdelayFxModStruct* r, bool wide = true) noexcept {
    constexpr int32_t Ring = kChorusRing;
    EnsureInitialised(r);
    uint32_t* w = r->words;
    rate = LimitRate(rate);
    StoreF(w, kRate, rate);
    if (!in || !outL || !outR || n <= 0) return;
    const ModParams p = MakeParams(Ring, mix, offset, width, rate, feedback);
    Cursor c = StartCursor(w, Ring, p.offset, p.width);
    int32_t i = 0;
#if defined(__x86_64__)
    if (UseGroups(wide, Ring, p, n) && SameOrApart(in, outL, n) && SameOrApart(in, outR, n) &&
        SameOrApart(outL, outR, n))
        i = CountedWide(StereoGroups<Interp>(p, w, in, outL, outR, n, c));
#else
    (void)wide;
#endif
    for (; i < n; ++i) {
        const double x = ReadSample(in, i);
        double base;
        const double swing = double(p.sweep) * StepLfo(w, Ring, p, c, base);
        const double yl = Tap<Interp>(w, Ring, WrapOnce(base + p.half + swing, Ring));
        const double yr = Tap<Interp>(w, Ring, WrapOnce(base + p.half - swing, Ring));
        WriteSample(outL, i, p.dry * x + p.mix * yl);
        WriteSample(outR, i, p.dry * x + p.mix * yr);
        Feed(w, Ring, c, x + p.feedback * yr); // only the right tap feeds back
    }
    EndCursor(w, c);
}

} // namespace

void RFXinitDelayFxMod(RFXdelayFxModStruct* r, RFXwaveform waveform) noexcept {
    uint32_t* w = r->words;
    if (!waveform) waveform = Sine;
    StoreI(w, kCounter, 0);
    StoreF(w, kPhase, 0.0f);
    for (int32_t i = 0; i < kLfoSize; ++i) {
        double v = waveform(i * kTablePhaseStep);
        v = v == v ? (v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v)) : 0.0; // keeps every tap inside its ring
        StoreF(w, kLfo + i, float(v));
        StoreF(w, kHalfLfo + i, float(0.5 * v));
    }
    StoreI(w, kFlag, 1);
}

void RFXresetFxMod(int32_t position, RFXdelayFxModStruct* r) noexcept {
    uint32_t* w = r->words;
    const float rate = LoadF(w, kRate);
    // The phase follows the song position only at a known rate; a stored rate of 0 (no call yet, or a
    // stopped LFO) has no period, and the phase then stays where it is.
    const double period = rate > 0.0f ? std::trunc(44100.0 / rate) : 0.0;
    if (period >= 1.0) {
        const double rem = std::fmod(double(position), period); // sign of the position
        StoreF(w, kPhase, Clamp(float(rem * kPhasePerHz), 0.0f, float(kLfoSize)));
    }
    for (int32_t k = 0; k < kLineCount; ++k)
        for (int32_t i = 0; i < kLineCleared; ++i)
            StoreF(w, kLine1 + k * kLineSpan + i, 0.0f);
}

#define MIZAR_RFX_MONO_FORMS(name, ring, interp)                                                             \
    void name##_ffn(float mix, float offset, float width, float rate, float feedback, const float* in,       \
                    float* out, int32_t n, RFXdelayFxModStruct* r) noexcept {                                \
        MonoMod<ring, interp>(mix, offset, width, rate, feedback, in, out, n, r);                            \
    }                                                                                                        \
    void name##_ffr(float mix, float offset, float width, float rate, float feedback, float* buf, int32_t n, \
                    RFXdelayFxModStruct* r) noexcept {                                                       \
        MonoMod<ring, interp>(mix, offset, width, rate, feedback, static_cast<const float*>(buf), buf, n,    \
                              r);                                                                            \
    }                                                                                                        \
    void name##_sfn(float mix, float offset, float width, float rate, float feedback, const int16_t* in,     \
                    float* out, int32_t n, RFXdelayFxModStruct* r) noexcept {                                \
        MonoMod<ring, interp>(mix, offset, width, rate, feedback, in, out, n, r);                            \
    }                                                                                                        \
    void name##_fsn(float mix, float offset, float width, float rate, float feedback, const float* in,       \
                    int16_t* out, int32_t n, RFXdelayFxModStruct* r) noexcept {                              \
        MonoMod<ring, interp>(mix, offset, width, rate, feedback, in, out, n, r);                            \
    }

MIZAR_RFX_MONO_FORMS(RFXchorus, kChorusRing, true)
MIZAR_RFX_MONO_FORMS(RFXchorusNoIntp, kChorusRing, false)
MIZAR_RFX_MONO_FORMS(RFXflanger, kFlangerRing, true)
MIZAR_RFX_MONO_FORMS(RFXflangerNoIntp, kFlangerRing, false)
#undef MIZAR_RFX_MONO_FORMS

#define MIZAR_RFX_STEREO_FORMS(name, interp)                                                                 \
    void name##_ffn(float mix, float offset, float width, float rate, float feedback, const float* in,       \
                    float* outL, float* outR, int32_t n, RFXdelayFxModStruct* r) noexcept {                  \
        StereoChorus<interp>(mix, offset, width, rate, feedback, in, outL, outR, n, r);                      \
    }                                                                                                        \
    void name##_sfn(float mix, float offset, float width, float rate, float feedback, const int16_t* in,     \
                    float* outL, float* outR, int32_t n, RFXdelayFxModStruct* r) noexcept {                  \
        StereoChorus<interp>(mix, offset, width, rate, feedback, in, outL, outR, n, r);                      \
    }                                                                                                        \
    void name##_fsn(float mix, float offset, float width, float rate, float feedback, const float* in,       \
                    int16_t* outL, int16_t* outR, int32_t n, RFXdelayFxModStruct* r) noexcept {              \
        StereoChorus<interp>(mix, offset, width, rate, feedback, in, outL, outR, n, r);                      \
    }

MIZAR_RFX_STEREO_FORMS(RFXstereoChorus, true)
MIZAR_RFX_STEREO_FORMS(RFXstereoChorusNoIntp, false)
#undef MIZAR_RFX_STEREO_FORMS

namespace rfx_detail {
namespace {
template <class In, class Out>
void ModDelayForm(ModDelay kind, float mix, float offset, float width, float rate, float feedback,
                  const In* in, Out* out, int32_t n, RFXdelayFxModStruct* r) noexcept {
    switch (kind) {
    case ModDelay::kChorus:
        return MonoMod<kChorusRing, true>(mix, offset, width, rate, feedback, in, out, n, r, false);
    case ModDelay::kChorusNoIntp:
        return MonoMod<kChorusRing, false>(mix, offset, width, rate, feedback, in, out, n, r, false);
    case ModDelay::kFlanger:
        return MonoMod<kFlangerRing, true>(mix, offset, width, rate, feedback, in, out, n, r, false);
    case ModDelay::kFlangerNoIntp:
        return MonoMod<kFlangerRing, false>(mix, offset, width, rate, feedback, in, out, n, r, false);
    }
}

template <class In, class Out>
void StereoForm(bool interp, float mix, float offset, float width, float rate, float feedback, const In* in,
                Out* outL, Out* outR, int32_t n, RFXdelayFxModStruct* r) noexcept {
    if (interp)
        StereoChorus<true>(mix, offset, width, rate, feedback, in, outL, outR, n, r, false);
    else
        StereoChorus<false>(mix, offset, width, rate, feedback, in, outL, outR, n, r, false);
}
} // namespace

void ModDelayScalar(ModDelay kind, float mix, float offset, float width, float rate, float feedback,
                    const float* in, float* out, int32_t n, RFXdelayFxModStruct* r) noexcept {
    ModDelayForm(kind, mix, offset, width, rate, feedback, in, out, n, r);
}
void ModDelayScalar(ModDelay kind, float mix, float offset, float width, float rate, float feedback,
                    const int16_t* in, float* out, int32_t n, RFXdelayFxModStruct* r) noexcept {
    ModDelayForm(kind, mix, offset, width, rate, feedback, in, out, n, r);
}
void ModDelayScalar(ModDelay kind, float mix, float offset, float width, float rate, float feedback,
                    const float* in, int16_t* out, int32_t n, RFXdelayFxModStruct* r) noexcept {
    ModDelayForm(kind, mix, offset, width, rate, feedback, in, out, n, r);
}

void StereoChorusScalar(bool interp, float mix, float offset, float width, float rate, float feedback,
                        const float* in, float* outL, float* outR, int32_t n,
                        RFXdelayFxModStruct* r) noexcept {
    StereoForm(interp, mix, offset, width, rate, feedback, in, outL, outR, n, r);
}
void StereoChorusScalar(bool interp, float mix, float offset, float width, float rate, float feedback,
                        const int16_t* in, float* outL, float* outR, int32_t n,
                        RFXdelayFxModStruct* r) noexcept {
    StereoForm(interp, mix, offset, width, rate, feedback, in, outL, outR, n, r);
}
void StereoChorusScalar(bool interp, float mix, float offset, float width, float rate, float feedback,
                        const float* in, int16_t* outL, int16_t* outR, int32_t n,
                        RFXdelayFxModStruct* r) noexcept {
    StereoForm(interp, mix, offset, width, rate, feedback, in, outL, outR, n, r);
}

uint64_t ModDelayWideSamples() noexcept {
#if defined(__x86_64__)
    return wideSamples;
#else
    return 0;
#endif
}
} // namespace rfx_detail

} // namespace mizar::plugins
