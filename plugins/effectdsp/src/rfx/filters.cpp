#include "plugins/effectdsp/rfx/filters.h"
#include "rfx/filter_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mizar::plugins {

using namespace rfx_detail;
using namespace rfx_detail::filt;

namespace {

// The memories a filter carries between blocks. They are read before a lazy initialisation, so a
// record cleared to zero starts from zero memories whatever the initialisation writes.
struct Memories {
    float y1, y2;
    float s[4];
};

// Reads the memories, builds the tables when the record is fresh, and tells whether there is
// anything to process.
bool Begin(RFXfiltStruct* r, const float* in, float* out, int32_t n, Memories& m) noexcept {
    const uint32_t* w = r->words;
    m.y1 = LoadF(w, kY1);
    m.y2 = LoadF(w, kY2);
    for (int32_t i = 0; i < 4; ++i)
        m.s[i] = LoadF(w, kS1 + i);
    if (LoadI(w, kFlag) == 0) RFXinitFilter(r);
    return in && out && n > 0;
}

bool Differs(float target, float smoothed) noexcept {
    return std::fabs(double(target) - smoothed) > 0.1;
}

Resonator StoredResonator(const uint32_t* w) noexcept {
    return {LoadF(w, kB0), LoadF(w, kA1), LoadF(w, kA2), LoadF(w, kGain)};
}

void StoreResonator(uint32_t* w, const Resonator& c, float sf, float sg) noexcept {
    StoreF(w, kB0, c.b0);
    StoreF(w, kA1, c.a1);
    StoreF(w, kA2, c.a2);
    StoreF(w, kGain, c.g);
    StoreF(w, kSmoothFreq, sf);
    StoreF(w, kSmoothGain, sg);
}

// The two table-driven peak filters share their tracking. Prepare turns the resonator in force into
// the filter's per-sample constants (once per block, or per sample while gliding); Step runs one
// sample with them and the filter's own memories.
template <class Lookup, class Prepare, class Step>
void RunTracked(uint32_t* w, float gain, float freq, const float* in, float* out, int32_t n, Lookup lookup,
                Prepare prepare, Step step) noexcept {
    float sf = LoadF(w, kSmoothFreq), sg = LoadF(w, kSmoothGain);
    Resonator c = StoredResonator(w);
    if (Differs(freq, sf) || Differs(gain, sg)) {
        for (int32_t i = 0; i < n; ++i) {
            sf = Glide(sf, freq, 100.0);
            sg = Glide(sg, gain, 100.0);
            c = lookup(w, sf, sg);
            out[i] = step(prepare(c), in[i]);
        }
    } else {
        const auto k = prepare(c);
        for (int32_t i = 0; i < n; ++i)
            out[i] = step(k, in[i]);
    }
    StoreResonator(w, c, sf, sg);
}

// The low-quality filters' frequency curve: e = (65 - freq) / 60, raised to a power.
double LqCurve(float freq, int power) noexcept {
    const double e = (65.0 - Clamp(freq, 0.0f, 65.0f)) / 60.0;
    return 440.0 * std::pow(e, power);
}

template <bool HighShelf>
void LqShelving(float gain, float freq, float slope, const float* in, float* out, int32_t n,
                RFXfiltStruct* r) noexcept {
    Memories m;
    if (!Begin(r, in, out, n, m)) return;
    slope = AtLeast(slope, 0.0f);
    const double g = float(LqCurve(freq, 4));
    const double d = float(1.0 / (g + 1.0));
    const double h = float(gain > 0.0f ? gain / 6.0 : gain * 0.02);
    // A' = D (G A + x - slope A) + 1/64, with the state's own factor gathered into one coefficient.
    const double ka = d * g - d * slope;
    float a = m.y1;
    for (int32_t i = 0; i < n; ++i) {
        const double x = in[i];
        const double xq = x - slope * double(a);
        a = float(ka * a + (d * x + kRecursionOffset));
        out[i] = float(HighShelf ? xq + h * (xq - a) : xq + h * a);
    }
    StoreF(r->words, kY1, a);
}

// One settled stretch of N one-pole stages, s = float(D G s + D input), with conversions.
template <int N, bool HighPass>
void SettledPolesScalar(double dg, double d, const float* in, float* out, int32_t n, float* s) noexcept {
    for (int32_t i = 0; i < n; ++i) {
        const double xo = double(in[i]) + kRecursionOffset;
        double prev = xo;
#pragma GCC unroll 4
        for (int k = 0; k < N; ++k) {
            s[k] = float(dg * s[k] + d * prev);
            prev = s[k];
        }
        out[i] = float(HighPass ? xo - prev : prev);
    }
}

#if defined(__SSE2__)
// The same stretch with each state kept as a double holding a float value. The rounding to float
// runs in integer steps on the bits, shorter on the recursion's critical path than the conversion
// there and back: half a unit added and the low bits cut, which is round-to-nearest-even except on an
// exact tie, and exact only while every rounded value is a normal float. The stretch flags ties and
// tracks the smallest magnitude, and answers false when the caller must run it with conversions; its
// caller keeps the input and states small enough that nothing can overflow.
template <int N, bool HighPass>
bool SettledPolesVector(double dg, double d, const float* in, float* out, int32_t n, float* s) noexcept {
    const __m128i half = _mm_set1_epi64x(0x10000000), keep = _mm_set1_epi64x(~int64_t(0x1FFFFFFF));
    const __m128i low = _mm_set1_epi64x(0x1FFFFFFF);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d vdg = _mm_set_sd(dg), vd = _mm_set_sd(d);
    __m128d st[N], least[N]; // per stage, so that no chain of comparisons spans the stages
    __m128i ties[N];
    for (int k = 0; k < N; ++k) {
        st[k] = _mm_set_sd(s[k]);
        least[k] = _mm_set_sd(1e300);
        ties[k] = _mm_setzero_si128();
    }
    for (int32_t i = 0; i < n; ++i) {
        const __m128d xo = _mm_set_sd(double(in[i]) + kRecursionOffset);
        __m128d prev = xo;
#pragma GCC unroll 4
        for (int k = 0; k < N; ++k) {
            const __m128d t = _mm_add_sd(_mm_mul_sd(vdg, st[k]), _mm_mul_sd(vd, prev));
            least[k] = _mm_min_sd(least[k], _mm_and_pd(t, magnitude));
            const __m128i b = _mm_castpd_si128(t);
            ties[k] = _mm_or_si128(ties[k], _mm_cmpeq_epi32(_mm_and_si128(b, low), half));
            st[k] = _mm_castsi128_pd(_mm_and_si128(_mm_add_epi64(b, half), keep));
            prev = st[k];
        }
        out[i] = float(_mm_cvtsd_f64(HighPass ? _mm_sub_sd(xo, prev) : prev));
    }
    bool exact = true;
    for (int k = 0; k < N; ++k) {
        const double v = _mm_cvtsd_f64(st[k]);
        exact = exact && std::isfinite(v) && _mm_cvtsi128_si32(ties[k]) == 0 &&
                _mm_cvtsd_f64(least[k]) >= 0x1p-126;
        s[k] = float(v);
    }
    return exact;
}

// One packed step of two stages, as the skewed stretches run it: each lane is the scalar stage's
// operations, flagging ties and keeping the smallest magnitude for the exactness check.
struct PackedStageStep {
    const __m128i half = _mm_set1_epi64x(0x10000000), keep = _mm_set1_epi64x(~int64_t(0x1FFFFFFF));
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d vdg, vd;
    __m128d least = _mm_set1_pd(1e300);
    __m128i ties = _mm_setzero_si128();

    PackedStageStep(double dg, double d) noexcept : vdg(_mm_set1_pd(dg)), vd(_mm_set1_pd(d)) {}
    __m128d operator()(__m128d state, __m128d input) noexcept {
        const __m128d t = _mm_add_pd(_mm_mul_pd(vdg, state), _mm_mul_pd(vd, input));
        least = _mm_min_pd(least, _mm_and_pd(t, magnitude));
        // A tie is a value whose low bits the half unit carries away to zero, so that cutting
        // them changes nothing; one comparison less than testing the bits before the add.
        const __m128i up = _mm_add_epi64(_mm_castpd_si128(t), half), cut = _mm_and_si128(up, keep);
        ties = _mm_or_si128(ties, _mm_cmpeq_epi32(up, cut));
        return _mm_castsi128_pd(cut);
    }
};

// The two-stage stretch of SettledPolesVector with both stages in one register, the second a sample
// behind: lane 0 runs the first stage at sample n while lane 1 runs the second at sample n - 1, whose
// input is the first stage's previous value already in lane 0. Lane by lane these are the very
// operations of SettledPolesVector<2>, so the results, the tie flags and the smallest magnitude agree
// with it; one packed step per sample does the work of two.
template <bool HighPass>
bool SettledTwoPolesSkewed(double dg, double d, const float* in, float* out, int32_t n, float* s) noexcept {
    PackedStageStep step(dg, d);
    // The first sample's first stage alone: lane 1 repeats lane 0, so its flags say nothing new.
    double xo = double(in[0]) + kRecursionOffset;
    __m128d st = step(_mm_set1_pd(double(s[0])), _mm_set1_pd(xo));
    st = _mm_move_sd(_mm_set1_pd(double(s[1])), st); // [s1 at 0, s2 before 0]
    for (int32_t i = 1; i < n; ++i) {
        const double next = double(in[i]) + kRecursionOffset;
        st = step(st, _mm_unpacklo_pd(_mm_set_sd(next), st));
        const double second = _mm_cvtsd_f64(_mm_unpackhi_pd(st, st));
        out[i - 1] = float(HighPass ? xo - second : second);
        xo = next;
    }
    // The last sample's second stage: lane 0 repeats lane 1.
    const __m128d last = _mm_unpackhi_pd(st, st);
    const __m128d end = step(last, _mm_unpacklo_pd(st, st));
    const double second = _mm_cvtsd_f64(end);
    out[n - 1] = float(HighPass ? xo - second : second);
    const double first = _mm_cvtsd_f64(st);
    alignas(16) double smallest[2];
    _mm_store_pd(smallest, step.least);
    const bool exact = std::isfinite(first) && std::isfinite(second) &&
                       (_mm_movemask_epi8(step.ties) & 0x0F0F) == 0 && smallest[0] >= 0x1p-126 &&
                       smallest[1] >= 0x1p-126;
    s[0] = float(first);
    s[1] = float(second);
    return exact;
}

// One stage step with the conversion, as the scalar stretch rounds it.
inline float ConvertedStage(double dg, double d, float state, double input) noexcept {
    return float(dg * state + d * input);
}

// The four-stage stretch with the stages paired [1, 3] and [2, 4] and skewed a sample apart: at
// sample i the first register holds stage 1 at i and stage 3 at i - 2, the second stage 2 at i - 1
// and stage 4 at i - 3. The second register's inputs are then the first register as it stands and
// only the first register's inputs need a lane moved, so neither recursion carries a shuffle. The
// three samples that fill and empty the skew run with conversions; the packed steps flag ties and
// track the smallest magnitude as SettledPolesVector does, lane by lane the same operations.
template <bool HighPass>
bool SettledFourPolesSkewed(double dg, double d, const float* in, float* out, int32_t n, float* s) noexcept {
    if (n < 4) return false;
    PackedStageStep step(dg, d);
    auto xo = [in](int32_t i) { return double(in[i]) + kRecursionOffset; };
    auto emit = [&](int32_t i, double last) { out[i] = float(HighPass ? xo(i) - last : last); };
    // Filling the skew: stage 1 to sample 2, stage 2 to 1, stage 3 to 0.
    float a = s[0], b = s[1], c = s[2], e = s[3];
    const float a0 = ConvertedStage(dg, d, a, xo(0));
    const float a1 = ConvertedStage(dg, d, a0, xo(1));
    const float a2 = ConvertedStage(dg, d, a1, xo(2));
    const float b0 = ConvertedStage(dg, d, b, a0);
    const float b1 = ConvertedStage(dg, d, b0, a1);
    const float c0 = ConvertedStage(dg, d, c, b0);
    // Widened from float lanes so that the rounded values, not the products, enter the registers.
    __m128d first = _mm_cvtps_pd(_mm_setr_ps(a2, c0, 0.0f, 0.0f)); // [stage 1 at 2, stage 3 at 0]
    __m128d second = _mm_cvtps_pd(_mm_setr_ps(b1, e, 0.0f, 0.0f)); // [stage 2 at 1, stage 4 at -1]
    for (int32_t i = 3; i < n; ++i) {
        const __m128d in1 = _mm_unpacklo_pd(_mm_set_sd(xo(i)), second);
        const __m128d next = step(first, in1);
        second = step(second, first);
        first = next;
        emit(i - 3, _mm_cvtsd_f64(_mm_unpackhi_pd(second, second)));
    }
    // Emptying it: stage 2 to n - 1, stage 3 to n - 2 and n - 1, stage 4 to n - 3 .. n - 1.
    alignas(16) float f[4], g[4];
    _mm_store_ps(f, _mm_cvtpd_ps(first));
    _mm_store_ps(g, _mm_cvtpd_ps(second));
    a = f[0];
    c = f[1];
    b = g[0];
    e = g[1];
    const float bl = ConvertedStage(dg, d, b, a);   // stage 2 at n - 1
    const float cm = ConvertedStage(dg, d, c, b);   // stage 3 at n - 2
    const float cl = ConvertedStage(dg, d, cm, bl); // stage 3 at n - 1
    e = ConvertedStage(dg, d, e, c);
    emit(n - 3, e);
    e = ConvertedStage(dg, d, e, cm);
    emit(n - 2, e);
    e = ConvertedStage(dg, d, e, cl);
    emit(n - 1, e);
    alignas(16) double smallest[2];
    _mm_store_pd(smallest, step.least);
    const bool exact =
        (_mm_movemask_epi8(step.ties) & 0x0F0F) == 0 && smallest[0] >= 0x1p-126 && smallest[1] >= 0x1p-126;
    s[0] = a;
    s[1] = bl;
    s[2] = cl;
    s[3] = e;
    return exact;
}

// Inputs and states below this (and coefficients within 1) keep every value of a piece far from
// the float range's top.
constexpr float kVectorBound = 0x1p64f;

bool Bounded(const float* v, int32_t n) noexcept {
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 bound = _mm_set1_ps(kVectorBound);
    __m128 outside = _mm_setzero_ps();
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) // "not less than" is also true for a NaN
        outside = _mm_or_ps(outside, _mm_cmpnlt_ps(_mm_and_ps(_mm_loadu_ps(v + i), magnitude), bound));
    bool ok = _mm_movemask_ps(outside) == 0;
    for (; i < n; ++i)
        ok = ok && std::fabs(v[i]) < kVectorBound;
    return ok;
}
#endif

#if defined(__x86_64__)
// The fused form: each stage's recursion runs on fused multiply-adds and rounds to float in integer
// steps, so its loop-carried path is one fused step and the rounding, and the stages overlap, each a
// sample behind the one before. A fused step rounds once where the stretch rounds twice and the
// integer rounding is wrong at ties and below the normal range, so the recursion's states are only
// candidates: a check trailing the recursion by kFusedLag samples recomputes every step exactly from
// the states kept, in the cycles the recursion leaves idle, and writes a group of four outputs only
// once they agree. A group that does not agree runs again with conversions, and the recursion starts
// again behind it.
// Counted per thread, so an audio thread never shares a cache line with another core for it.
thread_local uint64_t fusedKept = 0, fusedRedone = 0;

bool HasFusedStretch() noexcept {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

// The compiler puts no vzeroupper in the fused forms, so each clears the registers' upper halves
// itself before it calls or returns into SSE code: left dirty, they made every SSE stretch after it
// slower, the four-pole one 3.4 times.
// The stretch with conversions, kept out of line: inlined into the fused form's code, where fused
// multiply-adds exist, the compiler could contract its products and sums.
template <int N, bool HighPass>
[[gnu::noinline]] void ConvertedPoles(double dg, double d, const float* in, float* out, int32_t n,
                                      float* s) noexcept {
    SettledPolesScalar<N, HighPass>(dg, d, in, out, n, s);
}

constexpr int32_t kFusedRing = 128; // samples of states and inputs kept, a power of two
constexpr int32_t kFusedMask = kFusedRing - 1;
constexpr int32_t kFusedLag = 64; // far enough that the states checked have left the store queue

template <int N> struct FusedRing {
    alignas(32) double dx[kFusedRing];    // d (x + offset) of sample i at i & mask
    alignas(32) double st[N][kFusedRing]; // each stage's state after sample i at (i + 1) & mask
};

// Keeps a value from being contracted with the operation that uses it: the check must round each
// product and sum on its own, as the scalar stretch does, even where fused multiply-adds exist.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d Rounded(__m256d v) noexcept {
    __asm__("" : "+x"(v));
    return v;
}

// The first stage's input terms of samples i .. i + 3, kept for the check.
template <int N>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d FusedPrepare(__m256d vd, const float* in,
                                                                        FusedRing<N>& r, int32_t i) noexcept {
    const __m256d x = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(in + i)), _mm256_set1_pd(kRecursionOffset));
    const __m256d dx = _mm256_mul_pd(vd, x);
    _mm256_store_pd(r.dx + (i & kFusedMask), dx);
    return dx;
}

// Four samples of the recursion, from sample i. The inputs come in a register: read back from the
// ring just after being stored, they would wait for the store to leave the queue, and the recursion
// of each group behind the one before.
template <int N>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void
FusedSteps(__m128d vdg, __m128d vd, __m128d* s, FusedRing<N>& r, int32_t i, __m256d dx) noexcept {
    const __m128i half = _mm_set1_epi64x(0x10000000), keep = _mm_set1_epi64x(~int64_t(0x1FFFFFFF));
    const __m128d low = _mm256_castpd256_pd128(dx), high = _mm256_extractf128_pd(dx, 1);
    const __m128d inputs[4] = {low, _mm_unpackhi_pd(low, low), high, _mm_unpackhi_pd(high, high)};
#pragma GCC unroll 4
    for (int32_t j = i; j < i + 4; ++j) {
        __m128d input = inputs[j - i];
#pragma GCC unroll 4
        for (int k = 0; k < N; ++k) {
            const __m128d t = _mm_fmadd_sd(vdg, s[k], input);
            s[k] = _mm_castsi128_pd(_mm_and_si128(_mm_add_epi64(_mm_castpd_si128(t), half), keep));
            _mm_store_sd(&r.st[k][(j + 1) & kFusedMask], s[k]);
            if (k + 1 < N) input = _mm_mul_sd(vd, s[k]);
        }
    }
}

// Checks samples i .. i + 3 against the scalar stretch's operations (two products and a sum in
// double, converted to float), from the states before them; when every state agrees, writes their
// outputs and answers true. By induction from the first state checked, every output written is the
// scalar stretch's.
template <int N, bool HighPass>
[[gnu::target("avx2"), gnu::always_inline]] inline bool
FusedCheck(__m256d vdg, __m256d vd, const FusedRing<N>& r, const float* in, float* out, int32_t i) noexcept {
    const int32_t at = i & kFusedMask, next = (i + 4) & kFusedMask;
    __m256d input = _mm256_load_pd(r.dx + at);
    __m256i differ = _mm256_setzero_si256();
    __m256d after;
    __m128 last;
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        const __m256d before = _mm256_load_pd(&r.st[k][at]);
        // The states after samples i .. i + 3: the three last before them, then the next group's first.
        const __m256d straddle = _mm256_permute2f128_pd(before, _mm256_load_pd(&r.st[k][next]), 0x21);
        after = _mm256_shuffle_pd(before, straddle, 0x5);
        const __m256d t = _mm256_add_pd(Rounded(_mm256_mul_pd(vdg, before)), input);
        last = _mm256_cvtpd_ps(t);
        differ = _mm256_or_si256(
            differ, _mm256_xor_si256(_mm256_castpd_si256(_mm256_cvtps_pd(last)), _mm256_castpd_si256(after)));
        if (k + 1 < N) input = Rounded(_mm256_mul_pd(vd, after));
    }
    if (!_mm256_testz_si256(differ, differ)) return false;
    if (HighPass) {
        const __m256d xo =
            _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(in + i)), _mm256_set1_pd(kRecursionOffset));
        last = _mm256_cvtpd_ps(_mm256_sub_pd(xo, after));
    }
    _mm_storeu_ps(out + i, last);
    return true;
}

// The settled stretch on the fused form over whole groups of four; the last samples after them run
// with conversions. `in` and `out` are the same or apart.
template <int N, bool HighPass>
[[gnu::target("avx2,fma")]] void SettledPolesFused(double dg, double d, const float* in, float* out,
                                                   int32_t n, float* state) noexcept {
    FusedRing<N> r;
    const __m128d vdg = _mm_set_sd(dg), vd = _mm_set_sd(d);
    const __m256d wdg = _mm256_set1_pd(dg), wd = _mm256_set1_pd(d);
    const int32_t groups = n / 4 * 4;
    __m128d s[N];
    for (int k = 0; k < N; ++k) {
        s[k] = _mm_set_sd(state[k]);
        r.st[k][0] = state[k];
    }
    uint64_t redone = 0;
    int32_t run = 0, checked = 0; // the next sample to run and to check
    while (checked < groups) {
        if (run < groups) {
            FusedSteps<N>(vdg, vd, s, r, run, FusedPrepare<N>(wd, in, r, run));
            run += 4;
        }
        if (run - checked < kFusedLag && run < groups) continue;
        if (!FusedCheck<N, HighPass>(wdg, wd, r, in, out, checked)) {
            // The states before this group were checked: run it with conversions from them, and the
            // recursion again from its end.
            float exact[N];
            for (int k = 0; k < N; ++k)
                exact[k] = float(r.st[k][checked & kFusedMask]);
            _mm256_zeroupper();
            ConvertedPoles<N, HighPass>(dg, d, in + checked, out + checked, 4, exact);
            for (int k = 0; k < N; ++k) {
                r.st[k][(checked + 4) & kFusedMask] = exact[k];
                s[k] = _mm_set_sd(exact[k]);
            }
            run = checked + 4;
            ++redone;
        }
        checked += 4;
    }
    for (int k = 0; k < N; ++k)
        state[k] = float(r.st[k][groups & kFusedMask]);
    _mm256_zeroupper();
    ConvertedPoles<N, HighPass>(dg, d, in + groups, out + groups, n - groups, state);
    fusedKept += uint64_t(groups / 4) - redone;
    fusedRedone += redone;
}
#endif

#if defined(__x86_64__)
// Four samples of two channels' recursions, from sample i: lane 0 is the first channel, lane 1 the
// second, each lane the very operations FusedSteps runs on one channel, so that both chains' latencies
// overlap in one register.
template <int N>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void
FusedPairSteps(__m128d vdg, __m128d vd, __m128d* s, FusedRing<N>* r, int32_t i, __m256d a,
               __m256d b) noexcept {
    const __m128i half = _mm_set1_epi64x(0x10000000), keep = _mm_set1_epi64x(~int64_t(0x1FFFFFFF));
    const __m256d even = _mm256_unpacklo_pd(a, b),
                  odd = _mm256_unpackhi_pd(a, b); // [a0 b0 a2 b2], [a1 b1 a3 b3]
    const __m128d inputs[4] = {_mm256_castpd256_pd128(even), _mm256_castpd256_pd128(odd),
                               _mm256_extractf128_pd(even, 1), _mm256_extractf128_pd(odd, 1)};
#pragma GCC unroll 4
    for (int32_t j = i; j < i + 4; ++j) {
        __m128d input = inputs[j - i];
#pragma GCC unroll 4
        for (int k = 0; k < N; ++k) {
            const __m128d t = _mm_fmadd_pd(vdg, s[k], input);
            s[k] = _mm_castsi128_pd(_mm_and_si128(_mm_add_epi64(_mm_castpd_si128(t), half), keep));
            _mm_store_sd(&r[0].st[k][(j + 1) & kFusedMask], s[k]);
            _mm_storeh_pd(&r[1].st[k][(j + 1) & kFusedMask], s[k]);
            if (k + 1 < N) input = _mm_mul_pd(vd, s[k]);
        }
    }
}

// SettledPolesFused on two channels at once; each channel's groups are checked on their own, and a
// group that does not agree runs again with conversions on its channel, both recursions starting
// again behind it (the other channel's states there are the ones it had, so it repeats itself).
template <int N, bool HighPass>
[[gnu::target("avx2,fma")]] void SettledPolesFusedPair(double dg, double d, const float* const* in,
                                                       float* const* out, int32_t n,
                                                       float* const* state) noexcept {
    FusedRing<N> r[2];
    const __m128d vdg = _mm_set1_pd(dg), vd = _mm_set1_pd(d);
    const __m256d wdg = _mm256_set1_pd(dg), wd = _mm256_set1_pd(d);
    const int32_t groups = n / 4 * 4;
    __m128d s[N];
    for (int k = 0; k < N; ++k) {
        s[k] = _mm_setr_pd(state[0][k], state[1][k]);
        r[0].st[k][0] = state[0][k];
        r[1].st[k][0] = state[1][k];
    }
    uint64_t redone = 0;
    int32_t run = 0, checked = 0;
    while (checked < groups) {
        if (run < groups) {
            const __m256d a = FusedPrepare<N>(wd, in[0], r[0], run),
                          b = FusedPrepare<N>(wd, in[1], r[1], run);
            FusedPairSteps<N>(vdg, vd, s, r, run, a, b);
            run += 4;
        }
        if (run - checked < kFusedLag && run < groups) continue;
        bool again = false;
        for (int c = 0; c < 2; ++c) {
            if (FusedCheck<N, HighPass>(wdg, wd, r[c], in[c], out[c], checked)) continue;
            float exact[N];
            for (int k = 0; k < N; ++k)
                exact[k] = float(r[c].st[k][checked & kFusedMask]);
            _mm256_zeroupper();
            ConvertedPoles<N, HighPass>(dg, d, in[c] + checked, out[c] + checked, 4, exact);
            for (int k = 0; k < N; ++k)
                r[c].st[k][(checked + 4) & kFusedMask] = exact[k];
            again = true;
            ++redone;
        }
        if (again) {
            const int32_t at = (checked + 4) & kFusedMask;
            for (int k = 0; k < N; ++k)
                s[k] = _mm_setr_pd(r[0].st[k][at], r[1].st[k][at]);
            run = checked + 4;
        }
        checked += 4;
    }
    _mm256_zeroupper();
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < N; ++k)
            state[c][k] = float(r[c].st[k][groups & kFusedMask]);
        ConvertedPoles<N, HighPass>(dg, d, in[c] + groups, out[c] + groups, n - groups, state[c]);
    }
    fusedKept += uint64_t(groups / 4) * 2 - redone;
    fusedRedone += redone;
}

bool Apart(const float* a, const float* b, int32_t n) noexcept {
    return a >= b + n || b >= a + n;
}
#endif

// Runs the settled stretch in pieces; a piece the vector form cannot do exactly runs again with
// conversions from its saved states (and its saved input, when the output overwrites it).
template <int N, bool HighPass>
void SettledPoles(double dg, double d, const float* in, float* out, int32_t n, float* s,
                  bool vector) noexcept {
#if defined(__SSE2__)
#if defined(__x86_64__)
    // One and two stages gain most from the fused form; with three or four its added work outweighs
    // the shorter recursion.
    if constexpr (N <= 2) {
        const bool apart = in == out || in >= out + n || out >= in + n;
        if (vector && apart && HasFusedStretch() && std::fabs(dg) <= 1.0 && std::fabs(d) <= 1.0 &&
            Bounded(in, n) && std::all_of(s, s + N, [](float v) { return std::fabs(v) < kVectorBound; }))
            return SettledPolesFused<N, HighPass>(dg, d, in, out, n, s);
    }
#endif
    // One, two and four stages gain from the integer rounding; three would pair unevenly and the
    // checks cost more than the shorter recursion saves.
    if (vector && (N <= 2 || N == 4)) {
        constexpr int32_t kPiece = 256;
        float saved[kPiece];
        for (int32_t at = 0; at < n; at += kPiece) {
            const int32_t m = std::min(kPiece, n - at);
            const float* src = in + at;
            float* dst = out + at;
            if (src < dst + m && dst < src + m) {
                std::memcpy(saved, src, sizeof(float) * size_t(m));
                src = saved;
            }
            float start[N];
            bool small = std::fabs(dg) <= 1.0 && std::fabs(d) <= 1.0 && Bounded(src, m);
            for (int k = 0; k < N; ++k) {
                start[k] = s[k];
                small = small && std::fabs(s[k]) < kVectorBound;
            }
            if constexpr (N == 2) {
                if (small && SettledTwoPolesSkewed<HighPass>(dg, d, src, dst, m, s)) continue;
            } else if constexpr (N == 4) {
                if (small && SettledFourPolesSkewed<HighPass>(dg, d, src, dst, m, s)) continue;
            } else {
                if (small && SettledPolesVector<N, HighPass>(dg, d, src, dst, m, s)) continue;
            }
            for (int k = 0; k < N; ++k)
                s[k] = start[k];
            SettledPolesScalar<N, HighPass>(dg, d, src, dst, m, s);
        }
        return;
    }
#endif
    (void)vector;
    SettledPolesScalar<N, HighPass>(dg, d, in, out, n, s);
}

// N one-pole low-pass stages; the high-pass form outputs the input minus the last stage.
template <int N, bool HighPass>
void PoleFilter(float freq, const float* in, float* out, int32_t n, RFXfiltStruct* r, bool vector) noexcept {
    Memories m;
    if (!Begin(r, in, out, n, m)) return;
    uint32_t* w = r->words;
    freq = HighPass ? Clamp(freq, 0.0f, 75.0f) : Clamp(freq, 0.0f, 100.0f);
    float sf = LoadF(w, kSmoothFreq);
    float s[4] = {m.s[0], m.s[1], m.s[2], m.s[3]};
    // Each stage s = D (G s + input) runs as (D G) s + D input: D G is exact in double, so the state
    // passes through one multiply and one add per sample.
    auto shelf = [w](float smoothed, double& dg, double& d) noexcept {
        const int32_t i = TableIndex(smoothed, kShelfUsed);
        d = LoadF(w, kShelfD + i);
        dg = d * LoadF(w, kShelfG + i);
    };
    double dg, d;
    if (Differs(freq, sf)) {
        for (int32_t i = 0; i < n; ++i) {
            sf = Glide(sf, freq, 1000.0);
            shelf(sf, dg, d);
            SettledPolesScalar<N, HighPass>(dg, d, in + i, out + i, 1, s);
        }
    } else {
        shelf(sf, dg, d);
        SettledPoles<N, HighPass>(dg, d, in, out, n, s, vector);
    }
    StoreF(w, kSmoothFreq, sf);
    for (int k = 0; k < N; ++k)
        StoreF(w, kS1 + k, s[k]);
}

// Two channels of a settled one- or two-pole filter on the fused form side by side; anything else,
// or channels whose buffers overlap one another, runs channel after channel.
template <int N, bool HighPass>
void PoleFilterPair(float freq, const float* const* in, float* const* out, int32_t n,
                    RFXfiltStruct* const* r) noexcept {
#if defined(__x86_64__)
    if constexpr (N <= 2) {
        Memories m[2];
        bool pair = HasFusedStretch();
        for (int c = 0; c < 2; ++c)
            pair = Begin(r[c], in[c], out[c], n, m[c]) && pair;
        freq = HighPass ? Clamp(freq, 0.0f, 75.0f) : Clamp(freq, 0.0f, 100.0f);
        double dg[2], d[2];
        for (int c = 0; c < 2 && pair; ++c) {
            const uint32_t* w = r[c]->words;
            const float sf = LoadF(w, kSmoothFreq);
            const int32_t i = TableIndex(sf, kShelfUsed);
            d[c] = LoadF(w, kShelfD + i);
            dg[c] = d[c] * LoadF(w, kShelfG + i);
            pair = !Differs(freq, sf) && (in[c] == out[c] || Apart(in[c], out[c], n)) && Bounded(in[c], n) &&
                   std::all_of(m[c].s, m[c].s + N, [](float v) { return std::fabs(v) < kVectorBound; });
        }
        pair = pair && dg[0] == dg[1] && d[0] == d[1] && std::fabs(dg[0]) <= 1.0 && std::fabs(d[0]) <= 1.0 &&
               Apart(out[0], in[1], n) && Apart(out[1], in[0], n) && Apart(out[0], out[1], n);
        if (pair) {
            float* states[2] = {m[0].s, m[1].s};
            SettledPolesFusedPair<N, HighPass>(dg[0], d[0], in, out, n, states);
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < N; ++k)
                    StoreF(r[c]->words, kS1 + k, m[c].s[k]);
            return;
        }
    }
#endif
    for (int c = 0; c < 2; ++c)
        PoleFilter<N, HighPass>(freq, in[c], out[c], n, r[c], true);
}

} // namespace

void RFXpoleFilterPair_ffn(int32_t poles, bool highPass, float freq, const float* inL, const float* inR,
                           float* outL, float* outR, int32_t n, RFXfiltStruct* l, RFXfiltStruct* r) noexcept {
    const float* in[2] = {inL, inR};
    float* out[2] = {outL, outR};
    RFXfiltStruct* rec[2] = {l, r};
    switch (poles * 2 + (highPass ? 1 : 0)) {
    case 2:
        return PoleFilterPair<1, false>(freq, in, out, n, rec);
    case 3:
        return PoleFilterPair<1, true>(freq, in, out, n, rec);
    case 4:
        return PoleFilterPair<2, false>(freq, in, out, n, rec);
    case 5:
        return PoleFilterPair<2, true>(freq, in, out, n, rec);
    case 6:
        return PoleFilterPair<3, false>(freq, in, out, n, rec);
    case 7:
        return PoleFilterPair<3, true>(freq, in, out, n, rec);
    case 8:
        return PoleFilterPair<4, false>(freq, in, out, n, rec);
    case 9:
        return PoleFilterPair<4, true>(freq, in, out, n, rec);
    default:
        return;
    }
}

void RFXsingleBandpassType1_ffn(float gain, float freq, float q, const float* in, float* out, int32_t n,
                                RFXfiltStruct* r) noexcept {
    Memories m;
    if (!Begin(r, in, out, n, m)) return;
    freq = Clamp(freq, 0.0f, 60.0f);
    q = AtLeast(q, 0.0f);
    const double kq = float(1.0 / (q + 1.0)), kg = float(1.0 + q / 8.0);
    float y1 = m.y1, y2 = m.y2, s1 = m.s[0];
    // Resonance: the last band-pass output is fed back into the resonator's input. The recursion
    // v = b0 (kq (x + q s1) + 1/64) - a1 y1 - a2 y2 is expanded so that the fed-back values pass
    // through as few operations as possible per sample.
    struct Prepared {
        double cx, cs, c0, a1, a2, gk;
    };
    auto prepare = [kq, kg, q](const Resonator& c) noexcept {
        const double b0kq = c.b0 * kq;
        return Prepared{b0kq, b0kq * q, c.b0 * kRecursionOffset, c.a1, c.a2, c.g * kg};
    };
    auto step = [&](const Prepared& c, double x) noexcept {
        const double t = c.cx * x + c.c0 - c.a2 * double(y2);
        const double v = (t - c.a1 * double(y1)) + c.cs * double(s1);
        const double bp = v - y2;
        y2 = y1;
        y1 = float(v);
        s1 = float(bp);
        return float(x + c.gk * bp);
    };
    RunTracked(r->words, gain, freq, in, out, n, PeakAt, prepare, step);
    StoreF(r->words, kY1, y1);
    StoreF(r->words, kY2, y2);
    StoreF(r->words, kS1, s1);
}

void RFXsingleBandpassType2_ffn(float gain, float freq, const float* in, float* out, int32_t n,
                                RFXfiltStruct* r) noexcept {
    Memories m;
    if (!Begin(r, in, out, n, m)) return;
    freq = freq > 9999.0f ? 10000.0f : AtLeast(freq, 0.0f);
    float y1 = m.y1, y2 = m.y2;
    auto step = [&](const Resonator& c, double x) noexcept {
        const double xo = x + kRecursionOffset;
        const double v = (c.b0 * xo - c.a2 * double(y2)) - c.a1 * double(y1);
        const double bp = v - y2;
        y2 = y1;
        y1 = float(v);
        return float(xo + c.g * bp);
    };
    RunTracked(
        r->words, gain, freq, in, out, n, SweepAt, [](const Resonator& c) noexcept { return c; }, step);
    StoreF(r->words, kY1, y1);
    StoreF(r->words, kY2, y2);
}

void RFXlqBandpass_ffn(float gain, float freq, float slope, const float* in, float* out, int32_t n,
                       RFXfiltStruct* r) noexcept {
    Memories m;
    if (!Begin(r, in, out, n, m)) return;
    slope = AtLeast(slope, 0.0f);
    const double g = float(LqCurve(freq, 3));
    const double c = g / (g + 1.0); // kept in double: it sets the pole radius
    const double d = float(1.0 / (g + 1.0));
    const double q = 2.0 * slope;
    const double h = float(gain > 0.0f ? gain / (6.0 * (1.0 + 6.0 * slope)) : gain * (1.0 / 18.0));
    // w = D (x - q B) + 1/64, A' = c A + w, B' = c B + D A' - w, expanded so that each state passes
    // through one multiply and one add per sample.
    const double dq = d * q, da = d * c, db = c - (d - 1.0) * dq, dw = d - 1.0;
    float a = m.y1, b = m.y2;
    for (int32_t i = 0; i < n; ++i) {
        const double x = in[i];
        const double u = d * x + kRecursionOffset;
        const double an = c * a + (u - dq * b);
        const double bn = db * b + (da * a + dw * u);
        out[i] = float(x - q * b - h * bn);
        a = float(an);
        b = float(bn);
    }
    StoreF(r->words, kY1, a);
    StoreF(r->words, kY2, b);
}

void RFXlqLopassShelving_ffn(float gain, float freq, float slope, const float* in, float* out, int32_t n,
                             RFXfiltStruct* r) noexcept {
    LqShelving<false>(gain, freq, slope, in, out, n, r);
}
void RFXlqHipassShelving_ffn(float gain, float freq, float slope, const float* in, float* out, int32_t n,
                             RFXfiltStruct* r) noexcept {
    LqShelving<true>(gain, freq, slope, in, out, n, r);
}

void RFXlopassShelving1pole_ffn(float f, const float* in, float* out, int32_t n, RFXfiltStruct* r) noexcept {
    PoleFilter<1, false>(f, in, out, n, r, true);
}
void RFXlopassShelving2pole_ffn(float f, const float* in, float* out, int32_t n, RFXfiltStruct* r) noexcept {
    PoleFilter<2, false>(f, in, out, n, r, true);
}
void RFXlopassShelving3pole_ffn(float f, const float* in, float* out, int32_t n, RFXfiltStruct* r) noexcept {
    PoleFilter<3, false>(f, in, out, n, r, true);
}
void RFXlopassShelving4pole_ffn(float f, const float* in, float* out, int32_t n, RFXfiltStruct* r) noexcept {
    PoleFilter<4, false>(f, in, out, n, r, true);
}
void RFXhipassShelving1pole_ffn(float f, const float* in, float* out, int32_t n, RFXfiltStruct* r) noexcept {
    PoleFilter<1, true>(f, in, out, n, r, true);
}
void RFXhipassShelving2pole_ffn(float f, const float* in, float* out, int32_t n, RFXfiltStruct* r) noexcept {
    PoleFilter<2, true>(f, in, out, n, r, true);
}
void RFXhipassShelving3pole_ffn(float f, const float* in, float* out, int32_t n, RFXfiltStruct* r) noexcept {
    PoleFilter<3, true>(f, in, out, n, r, true);
}
void RFXhipassShelving4pole_ffn(float f, const float* in, float* out, int32_t n, RFXfiltStruct* r) noexcept {
    PoleFilter<4, true>(f, in, out, n, r, true);
}

namespace rfx_detail {
FusedStretchCounts FusedStretchGroups() noexcept {
#if defined(__x86_64__)
    return {fusedKept, fusedRedone};
#else
    return {};
#endif
}

void PoleFilterScalar(int32_t poles, bool highPass, float freq, const float* in, float* out, int32_t n,
                      RFXfiltStruct* r) noexcept {
    switch (poles * 2 + (highPass ? 1 : 0)) {
    case 2:
        return PoleFilter<1, false>(freq, in, out, n, r, false);
    case 3:
        return PoleFilter<1, true>(freq, in, out, n, r, false);
    case 4:
        return PoleFilter<2, false>(freq, in, out, n, r, false);
    case 5:
        return PoleFilter<2, true>(freq, in, out, n, r, false);
    case 6:
        return PoleFilter<3, false>(freq, in, out, n, r, false);
    case 7:
        return PoleFilter<3, true>(freq, in, out, n, r, false);
    case 8:
        return PoleFilter<4, false>(freq, in, out, n, r, false);
    case 9:
        return PoleFilter<4, true>(freq, in, out, n, r, false);
    default:
        return;
    }
}
} // namespace rfx_detail

} // namespace mizar::plugins
