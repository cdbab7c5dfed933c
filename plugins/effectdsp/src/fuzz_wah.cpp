#include "plugins/effectdsp/fuzz_wah.h"

#include "graphics/exceptions.h"
#include "plugins/framework/dsp_path.h"
#include "plugins/framework/fp_contract.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <new>
#include <utility>

namespace mizar::plugins {

#define FW_ALL(v)                                                                                            \
    { v, v, v, v, v, v, v, v, v }
const FuzzWahPreset FuzzWahPresetTable[6] = {
    {0,
     20.0f,
     1,
     4,
     {{0.6f, 0.7f, 0.8f, 1, 1.4f, 1.8f, 2, 2.1f, 2.2f},
      {0.46f, 0.49f, 0.51f, 0.54f, 0.6f, 0.65f, 0.67f, 0.7f, 0.72f},
      {0.98f, 0.97f, 0.95f, 0.925f, 0.89f, 0.865f, 0.855f, 0.82f, 0.8f}},
     0,
     0,
     {{1, 1, 1, 1, 1, 1, 0.67f, 0.65f, 0.63f}, FW_ALL(0.7f)}},
    {1,
     180.0f,
     1,
     2,
     {FW_ALL(1.0f),
      {0.15f, 0.2f, 0.3f, 0.555f, 0.62f, 0.675f, 0.695f, 0.72f, 0.74f},
      {0.2f, 0.2f, 0.33f, 0.915f, 0.935f, 0.95f, 0.95f, 0.96f, 0.97f}},
     1,
     0,
     {{0.56f, 0.58f, 0.6f, 0.64f, 0.65f, 0.69f, 0.7f, 0.71f, 0.72f},
      {0.2f, 0.2f, 0.2f, 0.3f, 0.5f, 0.6f, 0.7f, 0.7f, 0.72f}}},
    {1,
     260.0f,
     1,
     2,
     {FW_ALL(1.0f),
      {0.28f, 0.33f, 0.395f, 0.5f, 0.61f, 0.68f, 0.72f, 0.75f, 0.77f},
      {0.3f, 0.4f, 0.6f, 0.94f, 0.94f, 0.94f, 0.94f, 0.94f, 0.94f}},
     1,
     0,
     {{0.59f, 0.6f, 0.61f, 0.62f, 0.625f, 0.655f, 0.68f, 0.71f, 0.73f},
      {0.23f, 0.25f, 0.25f, 0.25f, 0.5f, 0.6f, 0.65f, 0.7f, 0.75f}}},
    {0,
     20.0f,
     1,
     0,
     {FW_ALL(1.0f),
      {0.1f, 0.2f, 0.3f, 0.45f, 0.6f, 0.75f, 0.9f, 1, 1},
      {0.98f, 0.97f, 0.95f, 0.93f, 0.92f, 0.91f, 0.9f, 0.9f, 0.89f}},
     0,
     0,
     {{1, 1, 1, 1, 1, 1, 0.67f, 0.67f, 0.67f}, FW_ALL(0.7f)}},
    {0,
     20.0f,
     1,
     1,
     {FW_ALL(1.0f),
      {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f},
      {0.94f, 0.94f, 0.94f, 0.94f, 0.95f, 0.96f, 0.97f, 0.98f, 0.99f}},
     0,
     0,
     {{1, 1, 1, 1, 1, 1, 0.67f, 0.67f, 0.67f}, FW_ALL(0.7f)}},
    {0,
     20.0f,
     1,
     2,
     {FW_ALL(1.0f),
      {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f},
      {0.99f, 0.98f, 0.97f, 0.97f, 0.97f, 0.97f, 0.97f, 0.97f, 0.97f}},
     0,
     0,
     {{1, 1, 1, 1, 1, 1, 0.67f, 0.67f, 0.67f}, FW_ALL(0.7f)}},
};
#undef FW_ALL

namespace {

void SetActive(DspObject& b, bool on) {
    DspObjectSetActive(b, on ? 1 : 0);
}

constexpr float kFuzzWahGuard = 1e-10f;

// Tests may hold the one-pass form to its AVX2 width.
std::atomic<bool> fuzzWahWideAllowed{true};

// A smoother's exponential glide over one piece, one value a frame; at rest it keeps its value
// without stepping (a step would not move it).
struct FuzzWahGlide {
    float current, target, coefficient;
    bool moving;
    explicit FuzzWahGlide(const Smoother& s) noexcept
        : current(s.current), target(s.target), coefficient(s.coefficient),
          moving(!(s.current + (s.target - s.current + 1e-10f) * s.coefficient == s.current)) {}
    [[gnu::always_inline]] float Next() noexcept {
        if (moving) current += (target - current + 1e-10f) * coefficient;
        return current;
    }
};

bool FuzzWahGlideFits(const Smoother& s) noexcept {
    return s.active && s.output && s.output != DspScratchBuffer() && s.outputMode == 0 &&
           s.coefficient != 0.0f;
}

[[gnu::always_inline]] inline __m128 FuzzWahSelect(__m128 mask, __m128 a, __m128 b) noexcept {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// One state-variable stage on both channels: its high-pass output, band and low updated.
[[gnu::always_inline]] inline __m128 FuzzWahSvfStep(__m128 x, float q, float f, __m128& band,
                                                    __m128& low) noexcept {
    const __m128 h = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(_mm_set1_ps(q), band)), low);
    band = _mm_add_ps(band, _mm_mul_ps(_mm_set1_ps(f), h));
    low = _mm_add_ps(low, _mm_mul_ps(_mm_set1_ps(f), band));
    return h;
}

// A stage's mix of its three outputs and its input, times its gain.
[[gnu::always_inline]] inline __m128 FuzzWahSvfMix(__m128 h, __m128 band, __m128 low, float high_weight,
                                                   float band_weight, float low_weight, __m128 mixIn,
                                                   __m128 x, __m128 gain) noexcept {
    __m128 y =
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(high_weight), h), _mm_mul_ps(_mm_set1_ps(band_weight), band));
    y = _mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(low_weight), low));
    return _mm_mul_ps(_mm_add_ps(y, _mm_mul_ps(mixIn, x)), gain);
}

// The closing high-pass biquad on both channels, its two delayed values moved on.
[[gnu::always_inline]] inline __m128 FuzzWahHighPassStep(__m128 x, __m128 a1, __m128 a2, __m128 c, __m128 b0,
                                                         __m128 b1, __m128 b2, __m128& w1,
                                                         __m128& w2) noexcept {
    const __m128 w = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(a1, w1)), _mm_mul_ps(a2, w2));
    __m128 y = _mm_add_ps(_mm_mul_ps(c, x), _mm_mul_ps(b0, w));
    y = _mm_add_ps(_mm_add_ps(y, _mm_mul_ps(b1, w1)), _mm_mul_ps(b2, w2));
    w2 = w1;
    w1 = w;
    return y;
}

// Two channels' samples in the low lanes of one register.
[[gnu::always_inline]] inline __m128 FuzzWahPair(const float* a, const float* b, int32_t j) noexcept {
    return _mm_unpacklo_ps(_mm_load_ss(a + j), _mm_load_ss(b + j));
}

[[gnu::always_inline]] inline __m128 FuzzWahSet2(float a, float b) noexcept {
    return _mm_unpacklo_ps(_mm_set_ss(a), _mm_set_ss(b));
}

// Four powers t^e = 2^(e log2 t) in double precision, for positive normal t: log2 t from the
// exponent and the series of atanh((m - 1) / (m + 1)) for the mantissa m in [sqrt(1/2), sqrt(2)),
// 2^y from its integer part and a Taylor series of the rest. Both series are cut below 1e-10, so
// the result is the exact power rounded once to float, but for a tie now and then.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256d FuzzWahFour(double v) noexcept {
    return _mm256_set1_pd(v);
}

[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m128 FuzzWahPowerFour(__m128 t, __m256d e) noexcept {
    const __m128i bits = _mm_castps_si128(t);
    __m128i k = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
    __m128 m = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007fffff)), _mm_set1_epi32(0x3f800000)));
    const __m128 high = _mm_cmpgt_ps(m, _mm_set1_ps(1.41421356f));
    m = _mm_blendv_ps(m, _mm_mul_ps(m, _mm_set1_ps(0.5f)), high);
    k = _mm_sub_epi32(k, _mm_castps_si128(high)); // the mask is -1 where m was halved
    const __m256d md = _mm256_cvtps_pd(m), one = _mm256_set1_pd(1.0);
    const __m256d s = _mm256_div_pd(_mm256_sub_pd(md, one), _mm256_add_pd(md, one));
    const __m256d s2 = _mm256_mul_pd(s, s), s4 = _mm256_mul_pd(s2, s2);
    // 1 + s2/3 + ... + s2^5/11 in two halves (s2 <= 0.0295: the next term is below 5e-11).
    const __m256d lo =
        _mm256_fmadd_pd(_mm256_fmadd_pd(FuzzWahFour(1.0 / 5.0), s2, FuzzWahFour(1.0 / 3.0)), s2, one);
    const __m256d hi = _mm256_fmadd_pd(_mm256_fmadd_pd(FuzzWahFour(1.0 / 11.0), s2, FuzzWahFour(1.0 / 9.0)),
                                       s2, FuzzWahFour(1.0 / 7.0));
    const __m256d series = _mm256_fmadd_pd(_mm256_mul_pd(hi, s2), s4, lo);
    // log2 t = k + 2 s series / ln 2
    const __m256d log2t = _mm256_fmadd_pd(_mm256_mul_pd(s, series), FuzzWahFour(2.0 / 0.6931471805599453),
                                          _mm256_cvtepi32_pd(k));
    // Far outside float's range either way, the result rounds to infinity or zero all the same.
    const __m256d y =
        _mm256_max_pd(FuzzWahFour(-1000.0), _mm256_min_pd(FuzzWahFour(1000.0), _mm256_mul_pd(e, log2t)));
    const __m256d whole = _mm256_round_pd(y, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d x = _mm256_mul_pd(_mm256_sub_pd(y, whole), FuzzWahFour(0.6931471805599453));
    // e^x for |x| <= ln(2) / 2 to degree 10 (the next term is below 1e-12), by powers of x^2.
    const __m256d x2 = _mm256_mul_pd(x, x), x4 = _mm256_mul_pd(x2, x2);
    const __m256d p01 = _mm256_fmadd_pd(x, one, one),
                  p23 = _mm256_fmadd_pd(x, FuzzWahFour(1.0 / 6.0), FuzzWahFour(0.5));
    const __m256d p45 = _mm256_fmadd_pd(x, FuzzWahFour(1.0 / 120.0), FuzzWahFour(1.0 / 24.0));
    const __m256d p67 = _mm256_fmadd_pd(x, FuzzWahFour(1.0 / 5040.0), FuzzWahFour(1.0 / 720.0));
    const __m256d p89 = _mm256_fmadd_pd(x, FuzzWahFour(1.0 / 362880.0), FuzzWahFour(1.0 / 40320.0));
    const __m256d p0123 = _mm256_fmadd_pd(p23, x2, p01), p4567 = _mm256_fmadd_pd(p67, x2, p45);
    const __m256d p8910 = _mm256_fmadd_pd(FuzzWahFour(1.0 / 3628800.0), x2, p89);
    const __m256d p = _mm256_fmadd_pd(_mm256_fmadd_pd(p8910, x4, p4567), x4, p0123);
    const __m256i scale = _mm256_slli_epi64(
        _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(whole)), _mm256_set1_epi64x(1023)), 52);
    return _mm256_cvtpd_ps(_mm256_mul_pd(p, _mm256_castsi256_pd(scale)));
}

} // namespace

[[gnu::target("avx2,fma")]] void FuzzWahPowersFma(float* t, int32_t n, float exponent) noexcept {
    const __m256d e = _mm256_set1_pd(double(exponent));
    const __m128 smallest = _mm_set1_ps(1.17549435e-38f), largest = _mm_set1_ps(3.40282347e38f);
    auto normal = [&](__m128 x) __attribute__((target("avx2,fma"), always_inline)) {
        return _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(x, smallest), _mm_cmple_ps(x, largest))) == 0xf;
    };
    int32_t j = 0;
    // Eight values at a time, two independent halves; zero, subnormal, negative, infinite values
    // and those that are not numbers take the library's answer.
    for (; j + 8 <= n; j += 8) {
        const __m128 a = _mm_loadu_ps(t + j), b = _mm_loadu_ps(t + j + 4);
        if (normal(a) && normal(b)) {
            _mm_storeu_ps(t + j, FuzzWahPowerFour(a, e));
            _mm_storeu_ps(t + j + 4, FuzzWahPowerFour(b, e));
        } else {
            for (int32_t i = j; i < j + 8; ++i)
                t[i] = std::pow(t[i], exponent);
        }
    }
    if (j < n) {
        alignas(16) float v[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        for (; j < n; j += 4) {
            const int32_t m = std::min(4, n - j);
            std::copy(t + j, t + j + m, v);
            const __m128 x = _mm_load_ps(v);
            if (normal(x)) {
                _mm_store_ps(v, FuzzWahPowerFour(x, e));
            } else {
                for (float& f : v)
                    f = std::pow(f, exponent);
            }
            std::copy(v, v + m, t + j);
        }
    }
}

namespace {

// The auto-gain's powers of one piece, in place; out of line, so that the calls keep no
// registers of the recursions' loop.
[[gnu::noinline]] void FuzzWahPowers(float* t, int32_t n, float exponent) noexcept {
    static const bool fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (fma) {
        FuzzWahPowersFma(t, n, exponent);
        return;
    }
    for (int32_t j = 0; j < n; ++j)
        t[j] = std::pow(t[j], exponent);
}

// The four lanes of an index vector from registers (a store and four narrow loads would wait
// for the store).
[[gnu::always_inline]] inline void FuzzWahLanes(__m128i v, int32_t* out) noexcept {
    out[0] = _mm_cvtsi128_si32(v);
    out[1] = _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 1));
    out[2] = _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 2));
    out[3] = _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 3));
}

// x times g with x as the first operand, whose sign and payload a product of two values that are
// not numbers keeps.
[[gnu::always_inline]] inline float FuzzWahScale(float x, float g) noexcept {
    return _mm_cvtss_f32(_mm_mul_ss(_mm_set_ss(x), _mm_set_ss(g)));
}

// A state-variable filter's coefficients for eight frames, one frame a lane.
struct FuzzWahSvfOctet {
    __m256 q, f, high, band, low;
};

// The same in memory, so that each frame reads its own values as one broadcast load.
struct FuzzWahSvfLanes {
    alignas(32) float q[8];
    alignas(32) float f[8];
    alignas(32) float high[8];
    alignas(32) float band[8];
    alignas(32) float low[8];
    [[gnu::target("avx2"), gnu::always_inline]] void Keep(const FuzzWahSvfOctet& c) noexcept {
        _mm256_store_ps(q, c.q);
        _mm256_store_ps(f, c.f);
        _mm256_store_ps(high, c.high);
        _mm256_store_ps(band, c.band);
        _mm256_store_ps(low, c.low);
    }
};

// The coefficients for eight control values, as the filter's own block computes them one at a
// time; its clamps as min and max in the order that keeps what its branches give (a resonance
// that is not a number still ends at the floor).
[[gnu::target("avx2"), gnu::always_inline]] inline FuzzWahSvfOctet
FuzzWahSvfCoefficients8(const MultimodeFilter& m, const float* table, __m256 c, __m256 r) noexcept {
    __m256 p = _mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(m.cutoff), c), _mm256_set1_ps(127.0f));
    p = _mm256_min_ps(_mm256_max_ps(p, _mm256_setzero_ps()), _mm256_set1_ps(127.0f));
    const __m256i i = _mm256_cvttps_epi32(p);
    const __m256 frac = _mm256_sub_ps(p, _mm256_cvtepi32_ps(i));
    const __m256 t0 = _mm256_i32gather_ps(table, i, 4);
    const __m256 t1 = _mm256_i32gather_ps(table + 1, i, 4);
    const int32_t law = m.dampingLaw;
    __m256 q;
    if (law == 0) {
        const __m256 d = _mm256_add_ps(_mm256_set1_ps(m.damping), r);
        q = _mm256_sub_ps(_mm256_set1_ps(1.4f), _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(1.39f), d), d));
    } else if (law == 1) {
        q = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), r), _mm256_set1_ps(m.damping));
    } else {
        __m256 d = _mm256_add_ps(_mm256_set1_ps(m.damping), r);
        d = _mm256_blendv_ps(_mm256_set1_ps(0.1f), d, _mm256_cmp_ps(d, _mm256_setzero_ps(), _CMP_GT_OQ));
        q = _mm256_div_ps(_mm256_set1_ps(1.0f), d);
    }
    if (law != 2) q = _mm256_min_ps(_mm256_set1_ps(1.4f), q);
    q = _mm256_max_ps(q, _mm256_set1_ps(0.01f));
    const __m256 f = _mm256_add_ps(t0, _mm256_mul_ps(_mm256_sub_ps(t1, t0), frac));
    const __m256 limit =
        _mm256_mul_ps(_mm256_add_ps(_mm256_sub_ps(_mm256_set1_ps(2.0f), q),
                                    _mm256_mul_ps(_mm256_mul_ps(q, q), _mm256_set1_ps(m.stabilitySlope))),
                      _mm256_set1_ps(m.stabilityScale));
    return {q, _mm256_min_ps(limit, f),
            _mm256_add_ps(_mm256_set1_ps(m.mixHigh), _mm256_mul_ps(q, _mm256_set1_ps(m.mixHighQ))),
            _mm256_add_ps(_mm256_set1_ps(m.mixBand), _mm256_mul_ps(q, _mm256_set1_ps(m.mixBandQ))),
            _mm256_add_ps(_mm256_set1_ps(m.mixLow), _mm256_mul_ps(q, _mm256_set1_ps(m.mixLowQ)))};
}

// The two channels' filters of a stage must differ in nothing but their state.
bool FuzzWahSameSvf(const MultimodeFilter& a, const MultimodeFilter& b) noexcept {
    return a.active == b.active && a.cutoff == b.cutoff && a.damping == b.damping &&
           a.dampingLaw == b.dampingLaw && a.mixHigh == b.mixHigh && a.mixHighQ == b.mixHighQ &&
           a.mixBand == b.mixBand && a.mixBandQ == b.mixBandQ && a.mixLow == b.mixLow &&
           a.mixLowQ == b.mixLowQ && a.mixInput == b.mixInput && a.stabilitySlope == b.stabilitySlope &&
           a.stabilityScale == b.stabilityScale && a.gain == b.gain && a.gainControl == b.gainControl &&
           a.cutoffControl == b.cutoffControl && a.resonanceControl == b.resonanceControl;
}

} // namespace

FuzzWahUnit::FuzzWahUnit(const DspAlgorithm* e)
    : DspObject(e), input0(DspZeroBuffer()), input1(DspZeroBuffer()), output0(DspScratchBuffer()),
      output1(DspScratchBuffer()) {}

const float* FuzzWahUnit::SetInput(int32_t index, const float* buffer) {
    const float* b = buffer ? buffer : DspZeroBuffer();
    if (!filterA[0]) return b;
    switch (index) {
    case 0:
    case 1:
        (index == 0 ? input0 : input1) = b;
        filterA[index]->SetInput(0, b);
        autoWahFollower->SetInput(index, b);
        inputFollower->SetInput(index, b);
        break;
    case 2:
        autoWahFollower->SetInput(0, b);
        break;
    case 3:
        autoWahFollower->SetInput(1, b);
        break;
    default:
        break;
    }
    return b;
}

float* FuzzWahUnit::SetOutput(int32_t index, float* buffer) {
    float* b = buffer ? buffer : DspScratchBuffer();
    if (!filterA[0] || (index != 0 && index != 1)) return b;
    (index == 0 ? output0 : output1) = b;
    filterA[index]->SetOutput(0, b);
    filterB[index]->SetInput(0, b);
    filterB[index]->SetOutput(0, b);
    highPass[index]->SetInput(0, b);
    highPass[index]->SetOutput(0, b);
    for (ControlledAmplifier* g : {autoGain.get(), levelStage.get()}) {
        g->SetInput(index, b);
        g->SetOutput(index, b);
    }
    outputFollower->SetInput(index, b);
    if (index == 1) {
        const bool mono = b == DspScratchBuffer();
        channelCount = mono ? 1 : 2;
        if (mono) {
            // The channel-1 inputs read silence, so the followers and gain stages work on one channel.
            for (EnvelopeFollower* f : {autoWahFollower.get(), inputFollower.get(), outputFollower.get()})
                f->SetInput(1, nullptr);
            for (ControlledAmplifier* g : {autoGain.get(), levelStage.get()}) {
                g->SetInput(1, DspZeroBuffer());
                g->SetOutput(1, nullptr);
            }
        }
    }
    return b;
}

void FuzzWahUnit::FuzzWahUnitBuild() {
    const DspAlgorithm* e = engine;
    signalLength_ = std::max(1, e->maxFrames / std::max(1, e->controlBlock));
    try {
        signals.reset(new float[size_t(kSignals) * size_t(signalLength_)]());
        // Room for a piece's records and outputs, its last group whole, and a 64-byte start.
        wide_.reset(new float[size_t(6) * size_t(e->maxFrames) + 400]());
        for (int32_t c = 0; c < 2; ++c) {
            filterA[c] = std::make_unique<MultimodeFilter>(e);
            filterB[c] = std::make_unique<MultimodeFilter>(e);
            highPass[c] = std::make_unique<BiquadSection>(e);
        }
        sweepSmoother = std::make_unique<Smoother>(e);
        levelSmoother = std::make_unique<Smoother>(e);
        autoWahFollower = std::make_unique<EnvelopeFollower>(e);
        inputFollower = std::make_unique<EnvelopeFollower>(e);
        outputFollower = std::make_unique<EnvelopeFollower>(e);
        autoGain = std::make_unique<ControlledAmplifier>(e);
        levelStage = std::make_unique<ControlledAmplifier>(e);
        presetMap = std::make_unique<BreakpointTable>(e, 5, 9);
        autoWahAdder = std::make_unique<CurveMapper>(e);
        depthSmoother = std::make_unique<Smoother>(e);
    } catch (const std::bad_alloc&) {
        graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    }
    struct {
        Smoother* s;
        int32_t out;
    } smoothers[] = {{levelSmoother.get(), 10}, {sweepSmoother.get(), 5}, {depthSmoother.get(), 7}};
    for (auto& s : smoothers) {
        s.s->SmootherSetExponential(1);
        s.s->SmootherSetTime(20.0f);
        s.s->SetOutput(0, Signal(s.out));
    }
    autoWahAdder->SetInput(0, Signal(6));
    autoWahAdder->SetControlInput(0, Signal(7));
    autoWahAdder->SetOutput(0, Signal(5));
    autoWahAdder->CurveMapperSetCombineMode(3);
    autoWahAdder->CurveMapperSetStart(0.0f);
    autoWahAdder->CurveMapperSetEnd(1.0f);
    presetMap->BreakpointTableSetGrid(-0.5f, 0.25f);
    presetMap->SetInput(0, Signal(5));
    for (int32_t r = 0; r < 5; ++r)
        presetMap->SetOutput(r, Signal(r));
    try {
        for (int32_t c = 0; c < 2; ++c) {
            MultimodeFilter& a = *filterA[c];
            a.SetControlInput(0, Signal(1));
            a.SetControlInput(1, Signal(2));
            a.SetControlInput(2, Signal(0));
            a.MultimodeFilterSetMode(4);
            a.stabilitySlope = 0.207f;
            a.stabilityScale = 0.7f;
            a.MultimodeFilterSetResonance(0.0f);
            a.MultimodeFilterSetGain(0.0f);
            a.MultimodeFilterSetResonanceAsQ(0);
            a.Prepare();
            MultimodeFilter& b = *filterB[c];
            b.SetControlInput(0, Signal(3));
            b.SetControlInput(1, Signal(4));
            b.MultimodeFilterSetMode(0);
            b.stabilitySlope = 0.207f;
            b.stabilityScale = 0.7f;
            b.MultimodeFilterSetResonance(0.7f);
            b.MultimodeFilterSetResonanceAsQ(1);
            b.Prepare();
            highPass[c]->BiquadSectionSetType(10);
            highPass[c]->BiquadSectionSetFrequency(20.0f);
            highPass[c]->Prepare();
        }
        for (EnvelopeFollower* f : {autoWahFollower.get(), inputFollower.get(), outputFollower.get()})
            f->Prepare();
    } catch (const std::bad_alloc&) {
        graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    }
    for (EnvelopeFollower* f : {inputFollower.get(), outputFollower.get()}) {
        f->EnvelopeFollowerSetAttack(100.0f);
        f->EnvelopeFollowerSetRelease(200.0f);
    }
    autoWahFollower->SetOutput(0, Signal(6));
    inputFollower->SetOutput(0, Signal(8));
    outputFollower->SetOutput(0, Signal(9));
    autoGain->SetControlInput(0, Signal(8));
    autoGain->SetControlInput(1, Signal(9));
    levelStage->SetControlInput(0, Signal(10));
    SetInput(0, input0);
    SetInput(1, input1);
    SetOutput(0, output0);
    SetOutput(1, output1);
    mode = 0;
    FuzzWahSelectMode(-1);
}

void FuzzWahUnit::FuzzWahUnitReset() noexcept {
    if (!filterA[0]) return;
    for (int32_t c = 0; c < 2; ++c) {
        filterA[c]->Reset();
        filterB[c]->Reset();
        highPass[c]->Reset();
    }
    for (Smoother* s : {sweepSmoother.get(), levelSmoother.get(), depthSmoother.get()})
        s->Reset();
    for (EnvelopeFollower* f : {autoWahFollower.get(), inputFollower.get(), outputFollower.get()})
        f->Reset();
    autoGain->Reset();
    levelStage->Reset();
}

void FuzzWahUnit::FuzzWahSelectMode(int32_t m) noexcept {
    if (!filterA[0] || m == mode || m < -1 || m > 5) return;
    mode = m;
    if (m == -1) {
        for (int32_t c = 0; c < 2; ++c) {
            SetActive(*filterA[c], false);
            SetActive(*filterB[c], false);
            SetActive(*highPass[c], false);
        }
    } else {
        const FuzzWahPreset& p = FuzzWahPresetTable[m];
        for (int32_t c = 0; c < 2; ++c) {
            SetActive(*filterA[c], p.filterAOn != 0);
            SetActive(*filterB[c], p.filterBOn != 0);
            SetActive(*highPass[c], p.highPassOn != 0);
            highPass[c]->BiquadSectionSetFrequency(LimitCorner(p.highPassHz, engine->sampleRate));
            highPass[c]->Reset();
            filterA[c]->Reset();
            filterA[c]->MultimodeFilterSetMode(float(p.filterAMode));
            filterB[c]->Reset();
            filterB[c]->MultimodeFilterSetMode(float(p.filterBMode));
        }
        presetMap->BreakpointTableSetColumn(0, p.rows012[0]);
        presetMap->BreakpointTableSetColumn(1, p.rows012[1]);
        ApplyRelativeQ();
        presetMap->BreakpointTableSetColumn(3, p.rows34[0]);
        presetMap->BreakpointTableSetColumn(4, p.rows34[1]);
        FuzzWahUpdateSweep(!Enabled());
    }
    SetActive(*this, m != -1);
}

void FuzzWahUnit::FuzzWahUpdateSweep(bool immediate) noexcept {
    if (!sweepSmoother) return;
    if (immediate) {
        for (int32_t c = 0; c < 2; ++c) {
            highPass[c]->Reset();
            filterA[c]->Reset();
            filterB[c]->Reset();
        }
    }
    float target = rangeStart + rangeSpan * pedal;
    if (!std::isfinite(target)) target = 0.0f;
    sweepSmoother->SmootherSetTarget(target, immediate);
}

void FuzzWahUnit::FuzzWahSetPedal(float v) noexcept {
    pedal = std::isfinite(v) ? v : 0.0f;
    FuzzWahUpdateSweep(!Enabled());
}

void FuzzWahUnit::FuzzWahSetRangeStart(float v) noexcept {
    rangeStart = std::isfinite(v) ? v : 0.0f;
    FuzzWahUpdateSweep(!Enabled());
}

void FuzzWahUnit::FuzzWahSetRangeSpan(float v) noexcept {
    rangeSpan = std::isfinite(v) ? v : 0.0f;
    FuzzWahUpdateSweep(!Enabled());
}

void FuzzWahUnit::FuzzWahSetRelativeQ(float factor) noexcept {
    // A factor that is not a positive number would give powers of infinity or of nothing.
    if (!(factor > 0.0f) || !std::isfinite(factor)) factor = 1.0f;
    inverseRelativeQ = 1.0f / factor;
    ApplyRelativeQ();
}

void FuzzWahUnit::ApplyRelativeQ() noexcept {
    if (mode < 0 || !presetMap) return;
    const float* row = FuzzWahPresetTable[mode].rows012[2];
    if (inverseRelativeQ == 1.0f) {
        presetMap->BreakpointTableSetColumn(2, row);
        return;
    }
    for (int32_t i = 0; i < 9; ++i)
        presetMap->BreakpointTableSetValue(2, i, std::pow(row[i], inverseRelativeQ));
}

void FuzzWahUnit::FuzzWahSetLevel(float db) noexcept {
    if (!levelSmoother) return;
    if (!std::isfinite(db)) db = 0.0f;
    levelSmoother->SmootherSetTarget(std::pow(10.0f, std::clamp(db, -100.0f, 40.0f) * 0.05f), !Enabled());
}

void FuzzWahUnit::FuzzWahSetAutoWahDepth(float v) noexcept {
    if (!depthSmoother) return;
    if (!std::isfinite(v)) v = 0.0f;
    depthSmoother->SmootherSetTarget(v, !Enabled());
    autoWahOn = v != 0.0f;
}

void FuzzWahUnit::FuzzWahSetAutoGain(float exponent) noexcept {
    if (!autoGain) return;
    if (!std::isfinite(exponent)) exponent = 0.0f;
    autoGain->ControlledAmplifierSetExponent(exponent);
    autoGainOn = exponent != 0.0f;
}

void FuzzWahUnit::FuzzWahUnitProcess() noexcept {
    if (!filterA[0]) return;
    const int32_t n = std::min(engine->pieceFrames, engine->maxFrames);
    if (mode == -1) {
        if (input0 != output0) std::memmove(output0, input0, sizeof(float) * size_t(n));
        if (channelCount == 2 && input1 != output1) std::memmove(output1, input1, sizeof(float) * size_t(n));
        return;
    }
    if (DspPathUsesVectorForm() && FuzzWahUnitProcessFused()) return;
    std::fill(signals.get(), signals.get() + kSignals * std::ptrdiff_t(signalLength_), 0.0f);
    sweepSmoother->Process();
    // The two followers of the input read only the inputs: one pass runs both.
    if (autoGainOn && autoWahOn)
        EnvelopeFollower::ProcessPair(*inputFollower, *autoWahFollower);
    else if (autoGainOn)
        inputFollower->Process();
    if (autoWahOn) {
        if (!autoGainOn) autoWahFollower->Process();
        depthSmoother->Process();
        autoWahAdder->Process();
    }
    presetMap->Process();
    // The channels' filters do not read each other: each stage of both channels in one pass.
    if (channelCount == 2) {
        MultimodeFilter::ProcessPair(*filterA[0], *filterA[1]);
        MultimodeFilter::ProcessPair(*filterB[0], *filterB[1]);
        highPass[0]->Process();
        highPass[1]->Process();
    } else {
        filterA[0]->Process();
        filterB[0]->Process();
        highPass[0]->Process();
    }
    if (autoGainOn) {
        outputFollower->Process();
        autoGain->Process();
    }
    levelSmoother->Process();
    levelStage->Process();
}

bool FuzzWahUnit::FuzzWahUnitProcessFused() noexcept {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool wide = avx2 && __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    if (wide && fuzzWahWideAllowed.load(std::memory_order_relaxed)) return FuzzWahUnitProcessFusedAvx512();
    return avx2 && FuzzWahUnitProcessFusedAvx2();
}

// The wiring the unit builds for itself and the blocks' settings the one-pass forms take; anything
// else takes the stages one by one.
bool FuzzWahUnit::FusedFits() noexcept {
    const DspAlgorithm* e = engine;
    if (!filterA[0] || mode < 0 || e->controlBlock != 1) return false;
    const bool stereo = channelCount == 2;
    const float* zero = DspZeroBuffer();
    MultimodeFilter& fa = *filterA[0];
    MultimodeFilter& fb = *filterB[0];
    BiquadSection& hp0 = *highPass[0];
    BiquadSection& hp1 = *highPass[1];
    const bool useB = fb.active != 0, useHp = hp0.active != 0;
    // The wiring the unit builds for itself; anything else takes the stages one by one.
    if (!fa.active || fa.input != input0 || fa.output != output0 || input0 == zero ||
        output0 == DspScratchBuffer() || fa.gainControl != Signal(0) || fa.cutoffControl != Signal(1) ||
        fa.resonanceControl != Signal(2))
        return false;
    if (useB && (fb.input != output0 || fb.output != output0 || fb.gainControl != zero ||
                 fb.cutoffControl != Signal(3) || fb.resonanceControl != Signal(4)))
        return false;
    if (useHp && (hp0.outputMode != 1 || hp0.input != output0 || hp0.output != output0)) return false;
    if (stereo) {
        const MultimodeFilter& ga = *filterA[1];
        const MultimodeFilter& gb = *filterB[1];
        if (!FuzzWahSameSvf(fa, ga) || !FuzzWahSameSvf(fb, gb) || ga.input != input1 ||
            ga.output != output1 || input1 == zero || output1 == DspScratchBuffer() ||
            (useB && (gb.input != output1 || gb.output != output1)))
            return false;
        if (hp1.active != hp0.active ||
            (useHp && (hp1.outputMode != 1 || hp1.input != output1 || hp1.output != output1)))
            return false;
    }
    if (!FuzzWahGlideFits(*sweepSmoother) || !FuzzWahGlideFits(*levelSmoother) ||
        (autoWahOn && !FuzzWahGlideFits(*depthSmoother)))
        return false;
    EnvelopeFollower& fin = *inputFollower;
    EnvelopeFollower& faw = *autoWahFollower;
    EnvelopeFollower& fout = *outputFollower;
    const int32_t wantMode = stereo ? 2 : 1;
    const float* in1 = stereo ? input1 : zero;
    if (autoGainOn &&
        (!fin.active || !fout.active || fin.input0 != input0 || fin.input1 != in1 ||
         fin.channelMode != wantMode || fout.input0 != output0 || fout.input1 != (stereo ? output1 : zero) ||
         fout.channelMode != wantMode || !autoGain->active || autoGain->factor != Signal(8) ||
         autoGain->divisor != Signal(9) || autoGain->secondFactor || autoGain->input0 != output0 ||
         autoGain->output0 != output0 || (autoGain->channelMode == 2 && autoGain->output1) != stereo ||
         (stereo && (autoGain->input1 != output1 || autoGain->output1 != output1))))
        return false;
    if (autoWahOn &&
        (!faw.active || (faw.channelMode == 2) != (faw.input1 != zero) || !autoWahAdder->active ||
         autoWahAdder->combineMode != 3 || autoWahAdder->input != Signal(6)))
        return false;
    if (presetMap->pointCount != 9 || presetMap->outputCount != 5 || presetMap->input != Signal(5))
        return false;
    ControlledAmplifier& lv = *levelStage;
    if (!lv.active || lv.factor != Signal(10) || lv.divisor || lv.secondFactor || lv.exponentFlag ||
        lv.input0 != output0 || lv.output0 != output0 || (lv.channelMode == 2 && lv.output1) != stereo ||
        (stereo && (lv.input1 != output1 || lv.output1 != output1)))
        return false;

    return true;
}

// AVX2 for the broadcast loads, gathers and eight-lane coefficients; no fused multiply-adds, so
// that every sum rounds as the stages' do.
[[gnu::target("avx2")]] bool FuzzWahUnit::FuzzWahUnitProcessFusedAvx2() noexcept {
    if (!FusedFits()) return false;
    const DspAlgorithm* e = engine;
    const int32_t n = std::min(e->pieceFrames, e->maxFrames);
    const bool stereo = channelCount == 2;
    const float* zero = DspZeroBuffer();
    MultimodeFilter& fa = *filterA[0];
    MultimodeFilter& fb = *filterB[0];
    BiquadSection& hp0 = *highPass[0];
    BiquadSection& hp1 = *highPass[1];
    const bool useB = fb.active != 0, useHp = hp0.active != 0;
    EnvelopeFollower& fin = *inputFollower;
    EnvelopeFollower& faw = *autoWahFollower;
    EnvelopeFollower& fout = *outputFollower;
    const float* in1 = stereo ? input1 : zero;
    float* out1 = stereo ? output1 : nullptr;
    ControlledAmplifier& lv = *levelStage;
    const float* table = SvfCoefficientTable();
    const BreakpointTable& map = *presetMap;
    FuzzWahGlide sweep(*sweepSmoother), depth(*depthSmoother), level(*levelSmoother);
    const CurveMapper& adder = *autoWahAdder;
    const float* aw0 = faw.input0;
    const float* aw1 = faw.input1;
    const __m128 guard = _mm_set1_ps(kFuzzWahGuard);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    // The preset rows by segment, four values a load: position, inverse spacing, then each
    // output's two ends.
    alignas(16) float segments[8][12];
    const float* val = map.values.get();
    {
        for (int32_t k = 0; k < 8; ++k) {
            segments[k][0] = map.positions[size_t(k)];
            segments[k][1] = map.inverseSpacing[size_t(k)];
            for (int32_t i = 0; i < 5; ++i) {
                segments[k][2 + 2 * i] = val[k * 5 + i];
                segments[k][3 + 2 * i] = val[(k + 1) * 5 + i];
            }
        }
    }
    const __m256 firstPosition = _mm256_set1_ps(map.positions[0]),
                 lastPosition = _mm256_set1_ps(map.positions[8]);
    const __m256 firstInverse = _mm256_set1_ps(map.inverseSpacing[0]);
    // The input followers side by side: lane 0 the gain's, lane 1 the auto-wah's.
    __m128 peakIn = FuzzWahSet2(fin.peak, faw.peak), envIn = FuzzWahSet2(fin.envelope, faw.envelope);
    const __m128 decayIn = FuzzWahSet2(fin.peakDecayCoefficient, faw.peakDecayCoefficient);
    const __m128 attackIn = FuzzWahSet2(fin.attackCoefficient, faw.attackCoefficient);
    const __m128 releaseIn = FuzzWahSet2(fin.releaseCoefficient, faw.releaseCoefficient);
    // Channels side by side from here on: lane 0 left, lane 1 right.
    const MultimodeFilter& fa1 = stereo ? *filterA[1] : fa;
    const MultimodeFilter& fb1 = stereo ? *filterB[1] : fb;
    __m128 bandA = FuzzWahSet2(fa.bandState, fa1.bandState), lowA = FuzzWahSet2(fa.lowState, fa1.lowState);
    __m128 gainA = FuzzWahSet2(fa.previousGain, fa1.previousGain);
    const __m128 freshA = _mm_cmpneq_ps(FuzzWahSet2(float(fa.fresh), float(fa1.fresh)), _mm_setzero_ps());
    const __m128 mixInA = _mm_set1_ps(fa.mixInput);
    __m128 bandB = FuzzWahSet2(fb.bandState, fb1.bandState), lowB = FuzzWahSet2(fb.lowState, fb1.lowState);
    const __m128 mixInB = _mm_set1_ps(fb.mixInput);
    const __m128 gainB = _mm_set1_ps(fb.gain + 0.0f);
    __m128 w1 = FuzzWahSet2(hp0.w1, hp1.w1), w2 = FuzzWahSet2(hp0.w2, hp1.w2);
    const __m128 hpA1 = FuzzWahSet2(hp0.a1, hp1.a1), hpA2 = FuzzWahSet2(hp0.a2, hp1.a2);
    const __m128 hpB0 = FuzzWahSet2(hp0.b0, hp1.b0), hpB1 = FuzzWahSet2(hp0.b1, hp1.b1);
    const __m128 hpB2 = FuzzWahSet2(hp0.b2, hp1.b2), hpC = FuzzWahSet2(hp0.c, hp1.c);
    __m128 peakOut = _mm_set_ss(fout.peak), envOut = _mm_set_ss(fout.envelope);
    const __m128 decayOut = _mm_set_ss(fout.peakDecayCoefficient);
    const __m128 attackOut = _mm_set_ss(fout.attackCoefficient),
                 releaseOut = _mm_set_ss(fout.releaseCoefficient);
    // The output follower reads the right channel only in stereo.
    const __m128 rightOut = stereo ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : _mm_setzero_ps();
    const bool followIn = autoGainOn || autoWahOn;
    float levelGain = lv.currentGain;
    float* target = Signal(8);
    float* outputEnvelope = Signal(9);
    float* o[5] = {Signal(0), Signal(1), Signal(2), Signal(3), Signal(4)};
    // Each group of eight frames: its input followers and glides frame by frame three groups
    // ahead, then its sweep positions, preset rows and filter coefficients eight at once two
    // groups ahead, then its filters frame by frame; the three serial parts overlap.
    struct Group {
        alignas(32) float followed[16];
        alignas(32) float swept[8];
        alignas(32) float deep[8];
        FuzzWahSvfLanes ca, cb;
        alignas(32) float targetA[8];
    };
    Group groups[4];
    for (Group& g : groups) {
        _mm256_store_ps(g.followed, _mm256_setzero_ps());
        _mm256_store_ps(g.followed + 8, _mm256_setzero_ps());
        _mm256_store_ps(g.swept, _mm256_set1_ps(sweep.current));
        _mm256_store_ps(g.deep, _mm256_set1_ps(depth.current));
    }
    auto follow = [&](Group & g, int32_t j, int32_t i) __attribute__((always_inline, target("avx2"))) {
        if (followIn) {
            const __m128 a =
                _mm_and_ps(_mm_unpacklo_ps(_mm_load_ss(input0 + j), _mm_load_ss(aw0 + j)), absMask);
            const __m128 b = _mm_and_ps(FuzzWahPair(in1, aw1, j), absMask);
            const __m128 v = _mm_max_ps(b, a);
            const __m128 up = _mm_cmpgt_ps(v, peakIn);
            const __m128 decayed =
                _mm_add_ps(peakIn, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(v, peakIn), decayIn), guard));
            peakIn = FuzzWahSelect(up, v, decayed);
            const __m128 rising = _mm_cmpgt_ps(peakIn, envIn);
            envIn = _mm_add_ps(envIn, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(peakIn, envIn),
                                                            FuzzWahSelect(rising, attackIn, releaseIn)),
                                                 guard));
            _mm_storel_pi(reinterpret_cast<__m64*>(g.followed + 2 * i), envIn);
        }
        if (sweep.moving) g.swept[i] = sweep.Next();
        if (autoWahOn && depth.moving) g.deep[i] = depth.Next();
    };
    auto prepare = [&](Group & g, int32_t j0, int32_t r) __attribute__((always_inline, target("avx2"))) {
        // Pair loads, each from one earlier store, so that they are forwarded.
        __m128 pairs[4];
        for (int32_t h = 0; h < 4; ++h)
            pairs[h] = _mm_loadh_pi(
                _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(g.followed + 4 * h)),
                reinterpret_cast<const __m64*>(g.followed + 4 * h + 2));
        // The frames of a group, or of the last one those in the piece.
        auto keep = [&](float* to, __m256 v) __attribute__((always_inline, target("avx2"))) {
            if (r == 8) {
                _mm256_storeu_ps(to + j0, v);
            } else {
                alignas(32) float lanes[8];
                _mm256_store_ps(lanes, v);
                for (int32_t l = 0; l < r; ++l)
                    to[j0 + l] = lanes[l];
            }
        };
        if (autoGainOn)
            keep(target, _mm256_set_m128(_mm_shuffle_ps(pairs[2], pairs[3], _MM_SHUFFLE(2, 0, 2, 0)),
                                         _mm_shuffle_ps(pairs[0], pairs[1], _MM_SHUFFLE(2, 0, 2, 0))));
        __m256 x = _mm256_load_ps(g.swept);
        if (autoWahOn) {
            const __m256 envWah =
                _mm256_set_m128(_mm_shuffle_ps(pairs[2], pairs[3], _MM_SHUFFLE(3, 1, 3, 1)),
                                _mm_shuffle_ps(pairs[0], pairs[1], _MM_SHUFFLE(3, 1, 3, 1)));
            __m256 v = _mm256_set1_ps(adder.low);
            if (adder.span != 0.0f)
                v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(adder.span), _mm256_load_ps(g.deep)));
            x = _mm256_add_ps(x, _mm256_mul_ps(v, envWah));
        }
        __m256 m[5];
        m[3] = m[4] = _mm256_setzero_ps();
        const __m256 below = _mm256_cmp_ps(x, firstPosition, _CMP_NGE_UQ);
        const __m256 above = _mm256_andnot_ps(below, _mm256_cmp_ps(x, lastPosition, _CMP_GE_OQ));
        __m256 kf = _mm256_mul_ps(_mm256_sub_ps(x, firstPosition), firstInverse);
        kf = _mm256_min_ps(_mm256_max_ps(kf, _mm256_setzero_ps()), _mm256_set1_ps(7.0f));
        const __m256i ki = _mm256_cvttps_epi32(kf);
        int32_t k[8];
        FuzzWahLanes(_mm256_castsi256_si128(ki), k);
        FuzzWahLanes(_mm256_extracti128_si256(ki, 1), k + 4);
        // Row l of the segment records, eight frames' values of each of its four entries.
        auto rows = [&](int32_t l, __m256 & e0, __m256 & e1, __m256 & e2, __m256 & e3)
            __attribute__((always_inline, target("avx2"))) {
            __m128 a0 = _mm_load_ps(segments[k[0]] + 4 * l), a1 = _mm_load_ps(segments[k[1]] + 4 * l);
            __m128 a2 = _mm_load_ps(segments[k[2]] + 4 * l), a3 = _mm_load_ps(segments[k[3]] + 4 * l);
            __m128 b0 = _mm_load_ps(segments[k[4]] + 4 * l), b1 = _mm_load_ps(segments[k[5]] + 4 * l);
            __m128 b2 = _mm_load_ps(segments[k[6]] + 4 * l), b3 = _mm_load_ps(segments[k[7]] + 4 * l);
            _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
            _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
            e0 = _mm256_set_m128(b0, a0), e1 = _mm256_set_m128(b1, a1);
            e2 = _mm256_set_m128(b2, a2), e3 = _mm256_set_m128(b3, a3);
        };
        __m256 position, inverse, a0, a1, b0, b1, c0, c1, d0, d1, e0, e1;
        rows(0, position, inverse, a0, a1);
        rows(1, b0, b1, c0, c1);
        const __m256 frac = _mm256_mul_ps(_mm256_sub_ps(x, position), inverse);
        const __m256 rest = _mm256_sub_ps(_mm256_set1_ps(1.0f), frac);
        auto output = [&](int32_t i, __m256 low, __m256 high) __attribute__((always_inline, target("avx2"))) {
            const __m256 v = _mm256_add_ps(_mm256_mul_ps(rest, low), _mm256_mul_ps(frac, high));
            m[i] = _mm256_blendv_ps(_mm256_blendv_ps(v, _mm256_set1_ps(val[8 * 5 + i]), above),
                                    _mm256_set1_ps(val[i]), below);
            keep(o[i], m[i]);
        };
        output(0, a0, a1);
        output(1, b0, b1);
        output(2, c0, c1);
        if (useB) {
            rows(2, d0, d1, e0, e1);
            output(3, d0, d1);
            output(4, e0, e1);
        }
        g.ca.Keep(FuzzWahSvfCoefficients8(fa, table, m[1], m[2]));
        _mm256_store_ps(g.targetA, _mm256_add_ps(_mm256_set1_ps(fa.gain), m[0]));
        if (useB) g.cb.Keep(FuzzWahSvfCoefficients8(fb, table, m[3], m[4]));
    };
    for (int32_t i = 0; i < std::min(24, n); ++i)
        follow(groups[i / 8], i, i % 8);
    for (int32_t j0 = 0; j0 < std::min(16, n); j0 += 8)
        prepare(groups[j0 / 8], j0, std::min(8, n - j0));
    for (int32_t j0 = 0, cur = 0; j0 < n; j0 += 8, cur = (cur + 1) & 3) {
        const int32_t r = std::min(8, n - j0), twice = std::min(8, n - j0 - 16),
                      thrice = std::min(8, n - j0 - 24);
        Group& g = groups[cur];
        if (twice > 0) prepare(groups[(cur + 2) & 3], j0 + 16, twice);
        Group& after = groups[(cur + 3) & 3];
        // One frame of this group's recursions beside one of the followers three groups on.
        auto frame = [&]<int I>() __attribute__((always_inline, target("avx2"))) {
            if (I < thrice) follow(after, j0 + 24 + I, I);
            if (I >= r) return;
            const int32_t j = j0 + I;
            const __m128 tA = _mm_set1_ps(g.targetA[I]);
            if (I == 0 && j == 0) gainA = FuzzWahSelect(freshA, tA, gainA);
            gainA = _mm_add_ps(gainA, _mm_sub_ps(tA, gainA));
            const __m128 xa = _mm_add_ps(FuzzWahPair(input0, in1, j), guard);
            __m128 y;
            {
                const FuzzWahSvfLanes& c = g.ca;
                const __m128 h = FuzzWahSvfStep(xa, c.q[I], c.f[I], bandA, lowA);
                y = FuzzWahSvfMix(h, bandA, lowA, c.high[I], c.band[I], c.low[I], mixInA, xa, gainA);
            }
            if (useB) {
                const FuzzWahSvfLanes& c = g.cb;
                const __m128 xb = _mm_add_ps(y, guard);
                const __m128 h = FuzzWahSvfStep(xb, c.q[I], c.f[I], bandB, lowB);
                y = FuzzWahSvfMix(h, bandB, lowB, c.high[I], c.band[I], c.low[I], mixInB, xb, gainB);
            }
            if (useHp) {
                y = FuzzWahHighPassStep(_mm_add_ps(y, guard), hpA1, hpA2, hpC, hpB0, hpB1, hpB2, w1, w2);
            }
            if (autoGainOn) {
                const __m128 ay = _mm_and_ps(y, absMask);
                const __m128 v = _mm_max_ss(_mm_and_ps(_mm_shuffle_ps(ay, ay, 1), rightOut), ay);
                const __m128 up = _mm_cmpgt_ss(v, peakOut);
                const __m128 decayed =
                    _mm_add_ss(peakOut, _mm_add_ss(_mm_mul_ss(_mm_sub_ss(v, peakOut), decayOut), guard));
                peakOut = FuzzWahSelect(up, v, decayed);
                const __m128 rising = _mm_cmpgt_ss(peakOut, envOut);
                envOut =
                    _mm_add_ss(envOut, _mm_add_ss(_mm_mul_ss(_mm_sub_ss(peakOut, envOut),
                                                             FuzzWahSelect(rising, attackOut, releaseOut)),
                                                  guard));
                _mm_store_ss(outputEnvelope + j, envOut);
            } else {
                const float lt = level.Next() * 1.0f;
                levelGain += lt - levelGain;
                y = _mm_mul_ps(y, _mm_set1_ps(levelGain));
            }
            _mm_store_ss(output0 + j, y);
            if (stereo) _mm_store_ss(out1 + j, _mm_shuffle_ps(y, y, 1));
        };
        frame.template operator()<0>();
        frame.template operator()<1>();
        frame.template operator()<2>();
        frame.template operator()<3>();
        frame.template operator()<4>();
        frame.template operator()<5>();
        frame.template operator()<6>();
        frame.template operator()<7>();
    }
    if (autoGainOn) {
        // The gain's targets and powers are independent of each other: after the recursions.
        ControlledAmplifier& ag = *autoGain;
        float g = ag.currentGain;
        const bool power = ag.exponentFlag != 0;
        const float exponent = ag.exponent;
        // The gain's targets, input envelope over output envelope, eight at a time.
        for (int32_t j = 0; j < n; j += 8) {
            if (j + 8 <= n) {
                const __m256 d =
                    _mm256_div_ps(_mm256_set1_ps(1.0f),
                                  _mm256_add_ps(_mm256_loadu_ps(outputEnvelope + j), _mm256_set1_ps(1e-10f)));
                _mm256_storeu_ps(target + j, _mm256_mul_ps(_mm256_loadu_ps(target + j), d));
            } else {
                for (int32_t i = j; i < n; ++i)
                    target[i] = target[i] * (1.0f / (outputEnvelope[i] + 1e-10f));
            }
        }
        if (power) FuzzWahPowers(target, n, exponent);
        // A gain step g + (t - g) lands on t exactly when t is within a factor of two of g (the
        // difference is then exact): runs of eight such frames under a level at rest go at once.
        const float restLevel = level.current;
        const __m256i previous = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
        for (int32_t j = 0; j < n;) {
            if (j + 8 <= n && !level.moving && levelGain == restLevel) {
                const __m256 t = _mm256_loadu_ps(target + j);
                const __m256 before =
                    _mm256_blend_ps(_mm256_permutevar8x32_ps(t, previous), _mm256_set1_ps(g), 1);
                const __m256 near =
                    _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(_mm256_add_ps(t, t), before, _CMP_GE_OQ),
                                                _mm256_cmp_ps(t, _mm256_add_ps(before, before), _CMP_LE_OQ)),
                                  _mm256_cmp_ps(before, _mm256_setzero_ps(), _CMP_GT_OQ));
                if (_mm256_movemask_ps(near) == 0xff) {
                    const __m256 l = _mm256_set1_ps(levelGain);
                    _mm256_storeu_ps(output0 + j,
                                     _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(output0 + j), t), l));
                    if (stereo)
                        _mm256_storeu_ps(out1 + j,
                                         _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(out1 + j), t), l));
                    g = target[j + 7];
                    j += 8;
                    continue;
                }
            }
            g += target[j] - g;
            const float lt = level.Next() * 1.0f;
            levelGain += lt - levelGain;
            // The sample first, as the stages multiply, so that a sample that is not a number keeps its sign.
            output0[j] = FuzzWahScale(FuzzWahScale(output0[j], g), levelGain);
            if (stereo) out1[j] = FuzzWahScale(FuzzWahScale(out1[j], g), levelGain);
            ++j;
        }
        ag.currentGain = g;
    }
    lv.currentGain = levelGain;
    // The blocks keep what the stages would have left.
    auto keepSmoother = [](Smoother& sm, const FuzzWahGlide& gl) {
        sm.current = gl.current;
        sm.fresh = 0;
    };
    keepSmoother(*sweepSmoother, sweep);
    keepSmoother(*levelSmoother, level);
    if (autoWahOn) keepSmoother(*depthSmoother, depth);
    alignas(16) float lane[4];
    auto keepLanes = [&lane](__m128 v) { _mm_store_ps(lane, v); };
    if (autoGainOn || autoWahOn) {
        keepLanes(peakIn);
        float peaks[2] = {lane[0], lane[1]};
        keepLanes(envIn);
        if (autoGainOn) fin.peak = peaks[0], fin.envelope = lane[0];
        if (autoWahOn) faw.peak = peaks[1], faw.envelope = lane[1];
    }
    if (autoGainOn) {
        fout.peak = _mm_cvtss_f32(peakOut);
        fout.envelope = _mm_cvtss_f32(envOut);
    }
    const int32_t chans = stereo ? 2 : 1;
    auto keepSvf = [&](std::unique_ptr<MultimodeFilter>* f, __m128 band, __m128 low) {
        alignas(16) float b[4], l[4];
        _mm_store_ps(b, band);
        _mm_store_ps(l, low);
        for (int32_t c = 0; c < chans; ++c) {
            f[c]->bandState = b[c];
            f[c]->lowState = l[c];
            f[c]->fresh = 0;
        }
    };
    keepSvf(filterA, bandA, lowA);
    keepLanes(gainA);
    for (int32_t c = 0; c < chans; ++c)
        filterA[c]->previousGain = lane[c];
    if (useB) {
        keepSvf(filterB, bandB, lowB);
        for (int32_t c = 0; c < chans; ++c)
            filterB[c]->previousGain = fb.gain + 0.0f;
    }
    if (useHp) {
        alignas(16) float a[4], b[4];
        _mm_store_ps(a, w1);
        _mm_store_ps(b, w2);
        for (int32_t c = 0; c < chans; ++c)
            highPass[c]->w1 = a[c], highPass[c]->w2 = b[c];
    }
    return true;
}

// The wide form rounds each step as the stages do (MIZAR_NO_FP_CONTRACT).
#define MIZAR_FUZZ_WAH_WIDE "avx2,fma,avx512f,avx512dq,avx512vl"

// GCC 12's own 512-bit intrinsics start from an undefined register and warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

[[gnu::target(MIZAR_FUZZ_WAH_WIDE), gnu::always_inline]] inline __m512d FuzzWahEight(double v) noexcept {
    return _mm512_set1_pd(v);
}

[[gnu::target(MIZAR_FUZZ_WAH_WIDE), gnu::always_inline]] inline __m512 FuzzWahSixteen(float v) noexcept {
    return _mm512_set1_ps(v);
}

// The tables of the eight-lane powers: for each sixteenth of the mantissa range [0.7, 1.4) a
// reciprocal of its middle and minus its base-2 logarithm; the powers 2^(i/16).
struct FuzzWahPowerTables {
    alignas(64) double inverse[16];
    alignas(64) double logarithm[16];
    alignas(64) double exp2[16];
};

constexpr uint32_t kFuzzWahPowerOffset = 0x3f330000u;

const FuzzWahPowerTables& FuzzWahPowerTable() noexcept {
    static const FuzzWahPowerTables tables = [] {
        FuzzWahPowerTables t{};
        auto value = [](uint32_t bits) {
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return double(f);
        };
        for (uint32_t i = 0; i < 16; ++i) {
            const double low = value(kFuzzWahPowerOffset + (i << 19)),
                         high = value(kFuzzWahPowerOffset + ((i + 1) << 19));
            t.inverse[i] = 1.0 / (0.5 * (low + high));
            t.logarithm[i] = double(-std::log2(static_cast<long double>(t.inverse[i])));
            t.exp2[i] = double(std::exp2(static_cast<long double>(i) / 16.0L));
        }
        return t;
    }();
    return tables;
}

// Eight powers t^e = 2^(e log2 t) in double precision, for positive normal t: log2 t from the
// exponent, a table entry for the mantissa's sixteenth and the series of log(1 + r) for
// |r| < 0.031 to r^5; 2^y from a sixteenth's table entry and the series of 2^f for |f| <= 1/32
// to f^4. The series are cut below 2.5e-10 and 5e-11, so even at an exponent of 10 the result is
// within 2e-9 of the exact power before it is rounded once to float: within a unit in the last
// place, and the exact power rounded but for a near tie now and then.
[[gnu::target(MIZAR_FUZZ_WAH_WIDE), gnu::always_inline]] inline __m256
FuzzWahPowerEight(__m256 t, __m512d e, bool clamp, const FuzzWahPowerTables& tables) noexcept {
    const __m256i bits = _mm256_castps_si256(t);
    const __m256i shifted = _mm256_sub_epi32(bits, _mm256_set1_epi32(int32_t(kFuzzWahPowerOffset)));
    const __m256i index = _mm256_and_si256(_mm256_srli_epi32(shifted, 19), _mm256_set1_epi32(15));
    const __m256i top = _mm256_and_si256(shifted, _mm256_set1_epi32(int32_t(0xff800000u)));
    const __m256 z = _mm256_castsi256_ps(_mm256_sub_epi32(bits, top));
    const __m512i i64 = _mm512_cvtepi32_epi64(index);
    const __m512d inverse =
        _mm512_permutex2var_pd(_mm512_load_pd(tables.inverse), i64, _mm512_load_pd(tables.inverse + 8));
    const __m512d logc =
        _mm512_permutex2var_pd(_mm512_load_pd(tables.logarithm), i64, _mm512_load_pd(tables.logarithm + 8));
    const __m512d one = FuzzWahEight(1.0);
    const __m512d r = _mm512_fmsub_pd(_mm512_cvtps_pd(z), inverse, one);
    __m512d p = _mm512_fmadd_pd(FuzzWahEight(1.0 / 5.0), r, FuzzWahEight(-1.0 / 4.0));
    p = _mm512_fmadd_pd(p, r, FuzzWahEight(1.0 / 3.0));
    p = _mm512_fmadd_pd(p, r, FuzzWahEight(-1.0 / 2.0));
    p = _mm512_fmadd_pd(p, r, one);
    const __m512d whole = _mm512_add_pd(_mm512_cvtepi32_pd(_mm256_srai_epi32(top, 23)), logc);
    const __m512d log2t = _mm512_fmadd_pd(_mm512_mul_pd(p, r), FuzzWahEight(1.4426950408889634), whole);
    // Far outside float's range either way, the result rounds to infinity or zero all the same; an
    // exponent within 7 keeps |y| below 1000 by itself.
    __m512d y = _mm512_mul_pd(e, log2t);
    if (clamp) y = _mm512_max_pd(FuzzWahEight(-1000.0), _mm512_min_pd(FuzzWahEight(1000.0), y));
    // 16 y rounded to an integer n in the low bits of a double near 1.5 * 2^52; y = n / 16 + f.
    const __m512d shift = FuzzWahEight(6755399441055744.0);
    const __m512d rounding = _mm512_fmadd_pd(y, FuzzWahEight(16.0), shift);
    const __m512d f = _mm512_fnmadd_pd(_mm512_sub_pd(rounding, shift), FuzzWahEight(1.0 / 16.0), y);
    // 2^f = e^(f ln 2) for |f| <= 1/32, the terms' powers of ln 2 in the coefficients.
    __m512d q = _mm512_fmadd_pd(FuzzWahEight(0.009618129107628477), f, FuzzWahEight(0.05550410866482158));
    q = _mm512_fmadd_pd(q, f, FuzzWahEight(0.2402265069591007));
    q = _mm512_fmadd_pd(q, f, FuzzWahEight(0.6931471805599453));
    q = _mm512_fmadd_pd(q, f, one);
    const __m512i n = _mm512_castpd_si512(rounding);
    const __m512d step =
        _mm512_permutex2var_pd(_mm512_load_pd(tables.exp2), _mm512_and_si512(n, _mm512_set1_epi64(15)),
                               _mm512_load_pd(tables.exp2 + 8));
    // n / 16 into the exponent field; the bits above it fall off the left.
    const __m512i scaled = _mm512_add_epi64(_mm512_castpd_si512(_mm512_mul_pd(step, q)),
                                            _mm512_slli_epi64(_mm512_srli_epi64(n, 4), 52));
    return _mm512_cvtpd_ps(_mm512_castsi512_pd(scaled));
}

// Eight powers in place where all eight are positive normal numbers, else the library's.
[[gnu::target(MIZAR_FUZZ_WAH_WIDE), gnu::always_inline]] inline __m256
FuzzWahPowersOfEight(__m256 t, float exponent, const FuzzWahPowerTables& tables) {
    const __m256 inRange = _mm256_and_ps(_mm256_cmp_ps(t, _mm256_set1_ps(1.17549435e-38f), _CMP_GE_OQ),
                                         _mm256_cmp_ps(t, _mm256_set1_ps(3.40282347e38f), _CMP_LE_OQ));
    if (_mm256_movemask_ps(inRange) == 0xff)
        return FuzzWahPowerEight(t, _mm512_set1_pd(double(exponent)), !(std::fabs(exponent) <= 7.0f), tables);
    alignas(32) float v[8];
    _mm256_store_ps(v, t);
    for (float& f : v)
        f = std::pow(f, exponent);
    return _mm256_load_ps(v);
}

// A state-variable filter's coefficients for sixteen control values, as FuzzWahSvfCoefficients8.
struct FuzzWahSvf16 {
    __m512 q, f, high, band, low;
};

// Sixteen entries of a 128-entry table by register lookups (the table 64-byte aligned).
[[gnu::target(MIZAR_FUZZ_WAH_WIDE), gnu::always_inline]] inline __m512 FuzzWahLookup(const float* t,
                                                                                     __m512i i) noexcept {
    const __m512 a = _mm512_permutex2var_ps(_mm512_load_ps(t), i, _mm512_load_ps(t + 16));
    const __m512 b = _mm512_permutex2var_ps(_mm512_load_ps(t + 32), i, _mm512_load_ps(t + 48));
    const __m512 c = _mm512_permutex2var_ps(_mm512_load_ps(t + 64), i, _mm512_load_ps(t + 80));
    const __m512 d = _mm512_permutex2var_ps(_mm512_load_ps(t + 96), i, _mm512_load_ps(t + 112));
    const __mmask16 b5 = _mm512_test_epi32_mask(i, _mm512_set1_epi32(32));
    const __mmask16 b6 = _mm512_test_epi32_mask(i, _mm512_set1_epi32(64));
    return _mm512_mask_blend_ps(b6, _mm512_mask_blend_ps(b5, a, b), _mm512_mask_blend_ps(b5, c, d));
}

// The coefficient table's entries i (`at`) and i + 1 (`next`) for i in 0..127.
struct FuzzWahSvfTable {
    alignas(64) float at[128];
    alignas(64) float next[128];
};

[[gnu::target(MIZAR_FUZZ_WAH_WIDE), gnu::always_inline]] inline FuzzWahSvf16
FuzzWahSvfCoefficients16(const MultimodeFilter& m, const FuzzWahSvfTable& table, __m512 c,
                         __m512 r) noexcept {
    __m512 p = _mm512_mul_ps(_mm512_add_ps(FuzzWahSixteen(m.cutoff), c), FuzzWahSixteen(127.0f));
    p = _mm512_min_ps(_mm512_max_ps(p, _mm512_setzero_ps()), FuzzWahSixteen(127.0f));
    const __m512i i = _mm512_cvttps_epi32(p);
    const __m512 frac = _mm512_sub_ps(p, _mm512_cvtepi32_ps(i));
    const __m512 t0 = FuzzWahLookup(table.at, i);
    const __m512 t1 = FuzzWahLookup(table.next, i);
    const int32_t law = m.dampingLaw;
    __m512 q;
    if (law == 0) {
        const __m512 d = _mm512_add_ps(FuzzWahSixteen(m.damping), r);
        q = _mm512_sub_ps(FuzzWahSixteen(1.4f), _mm512_mul_ps(_mm512_mul_ps(FuzzWahSixteen(1.39f), d), d));
    } else if (law == 1) {
        q = _mm512_mul_ps(_mm512_sub_ps(FuzzWahSixteen(1.0f), r), FuzzWahSixteen(m.damping));
    } else {
        __m512 d = _mm512_add_ps(FuzzWahSixteen(m.damping), r);
        d = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(d, _mm512_setzero_ps(), _CMP_GT_OQ), FuzzWahSixteen(0.1f),
                                 d);
        q = _mm512_div_ps(FuzzWahSixteen(1.0f), d);
    }
    if (law != 2) q = _mm512_min_ps(FuzzWahSixteen(1.4f), q);
    q = _mm512_max_ps(q, FuzzWahSixteen(0.01f));
    const __m512 f = _mm512_add_ps(t0, _mm512_mul_ps(_mm512_sub_ps(t1, t0), frac));
    const __m512 limit =
        _mm512_mul_ps(_mm512_add_ps(_mm512_sub_ps(FuzzWahSixteen(2.0f), q),
                                    _mm512_mul_ps(_mm512_mul_ps(q, q), FuzzWahSixteen(m.stabilitySlope))),
                      FuzzWahSixteen(m.stabilityScale));
    return {q, _mm512_min_ps(limit, f),
            _mm512_add_ps(FuzzWahSixteen(m.mixHigh), _mm512_mul_ps(q, FuzzWahSixteen(m.mixHighQ))),
            _mm512_add_ps(FuzzWahSixteen(m.mixBand), _mm512_mul_ps(q, FuzzWahSixteen(m.mixBandQ))),
            _mm512_add_ps(FuzzWahSixteen(m.mixLow), _mm512_mul_ps(q, FuzzWahSixteen(m.mixLowQ)))};
}

// The lanes of the first r frames of sixteen.
inline __mmask16 FuzzWahFirst(int32_t r) noexcept {
    return r >= 16 ? __mmask16(0xffff) : __mmask16((1u << r) - 1u);
}

// Lane c of sixteen frames' four-lane records, one frame a lane.
[[gnu::target(MIZAR_FUZZ_WAH_WIDE), gnu::always_inline]] inline __m512 FuzzWahColumn(const float* records,
                                                                                     int32_t c) noexcept {
    const __m512i index = _mm512_add_epi32(
        _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 0, 4, 8, 12, 16, 20, 24, 28), _mm512_set1_epi32(c));
    const __m512 low = _mm512_permutex2var_ps(_mm512_load_ps(records), index, _mm512_load_ps(records + 16));
    const __m512 high =
        _mm512_permutex2var_ps(_mm512_load_ps(records + 32), index, _mm512_load_ps(records + 48));
    return _mm512_shuffle_f32x4(low, high, _MM_SHUFFLE(1, 0, 1, 0));
}

// Two rows of sixteen interleaved into pairs: a0 b0 a1 b1 ...
[[gnu::target(MIZAR_FUZZ_WAH_WIDE), gnu::always_inline]] inline void FuzzWahInterleave(__m512 a, __m512 b,
                                                                                       float* to) noexcept {
    const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i high = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    _mm512_store_ps(to, _mm512_permutex2var_ps(a, low, b));
    _mm512_store_ps(to + 16, _mm512_permutex2var_ps(a, high, b));
}

} // namespace

void FuzzWahAllowWideForTesting(bool allow) noexcept {
    fuzzWahWideAllowed.store(allow, std::memory_order_relaxed);
}

[[gnu::target(MIZAR_FUZZ_WAH_WIDE)]] void FuzzWahPowersWide(float* t, int32_t n, float exponent) noexcept {
    const FuzzWahPowerTables& tables = FuzzWahPowerTable();
    int32_t j = 0;
    for (; j + 8 <= n; j += 8)
        _mm256_storeu_ps(t + j, FuzzWahPowersOfEight(_mm256_loadu_ps(t + j), exponent, tables));
    if (j < n) {
        const __mmask8 live = __mmask8((1u << (n - j)) - 1u);
        const __m256 v = _mm256_mask_loadu_ps(_mm256_set1_ps(1.0f), live, t + j);
        _mm256_mask_storeu_ps(t + j, live, FuzzWahPowersOfEight(v, exponent, tables));
    }
}

// AVX-512: the control of sixteen frames at a time (preset rows and coefficient table by register
// lookups, sixteen-lane coefficients) in stages between the frames, the three envelope followers
// in one register (the input followers four groups ahead, the output follower at the frame), and
// the gains after the recursions, so that the filters' and followers' recursions set the pace. No
// fused multiply-adds but in the powers, the same samples as the four-lane form's (the powers
// within a unit in the last place of the exact ones, as there).
[[gnu::target(MIZAR_FUZZ_WAH_WIDE), MIZAR_NO_FP_CONTRACT]] bool
FuzzWahUnit::FuzzWahUnitProcessFusedAvx512() noexcept {
    if (!FusedFits()) return false;
    const DspAlgorithm* e = engine;
    const int32_t n = std::min(e->pieceFrames, e->maxFrames);
    const bool stereo = channelCount == 2;
    const float* zero = DspZeroBuffer();
    MultimodeFilter& fa = *filterA[0];
    MultimodeFilter& fb = *filterB[0];
    BiquadSection& hp0 = *highPass[0];
    BiquadSection& hp1 = *highPass[1];
    const bool useB = fb.active != 0, useHp = hp0.active != 0;
    EnvelopeFollower& fin = *inputFollower;
    EnvelopeFollower& faw = *autoWahFollower;
    EnvelopeFollower& fout = *outputFollower;
    const float* in1 = stereo ? input1 : zero;
    float* out1 = stereo ? output1 : nullptr;
    ControlledAmplifier& lv = *levelStage;
    FuzzWahSvfTable table;
    std::copy(SvfCoefficientTable(), SvfCoefficientTable() + 128, table.at);
    std::copy(SvfCoefficientTable() + 1, SvfCoefficientTable() + 129, table.next);
    const BreakpointTable& map = *presetMap;
    FuzzWahGlide sweep(*sweepSmoother), depth(*depthSmoother), level(*levelSmoother);
    const CurveMapper& adder = *autoWahAdder;
    const float* aw0 = faw.input0;
    const float* aw1 = faw.input1;
    const float* val = map.values.get();
    const __m128 guard = _mm_set1_ps(kFuzzWahGuard);
    const __m512 guard16 = _mm512_set1_ps(kFuzzWahGuard);
    // The preset rows by segment, one register a row: lane k holds segment k's value.
    __m512 rowPosition, rowInverse, rowLow[5], rowHigh[5];
    {
        alignas(64) float rows[12][16] = {};
        for (int32_t k = 0; k < 8; ++k) {
            rows[0][k] = map.positions[size_t(k)];
            rows[1][k] = map.inverseSpacing[size_t(k)];
            for (int32_t i = 0; i < 5; ++i) {
                rows[2 + i][k] = val[k * 5 + i];
                rows[7 + i][k] = val[(k + 1) * 5 + i];
            }
        }
        rowPosition = _mm512_load_ps(rows[0]);
        rowInverse = _mm512_load_ps(rows[1]);
        for (int32_t i = 0; i < 5; ++i) {
            rowLow[i] = _mm512_load_ps(rows[2 + i]);
            rowHigh[i] = _mm512_load_ps(rows[7 + i]);
        }
    }
    const __m512 firstPosition = _mm512_set1_ps(map.positions[0]),
                 lastPosition = _mm512_set1_ps(map.positions[8]);
    const __m512 firstInverse = _mm512_set1_ps(map.inverseSpacing[0]);
    // The followers in one register: lane 0 the gain's input follower, lane 1 the auto-wah's,
    // lane 2 the output follower.
    __m128 peak = _mm_setr_ps(fin.peak, faw.peak, fout.peak, 0.0f);
    __m128 env = _mm_setr_ps(fin.envelope, faw.envelope, fout.envelope, 0.0f);
    const __m128 decay =
        _mm_setr_ps(fin.peakDecayCoefficient, faw.peakDecayCoefficient, fout.peakDecayCoefficient, 0.0f);
    const __m128 attack =
        _mm_setr_ps(fin.attackCoefficient, faw.attackCoefficient, fout.attackCoefficient, 0.0f);
    const __m128 release =
        _mm_setr_ps(fin.releaseCoefficient, faw.releaseCoefficient, fout.releaseCoefficient, 0.0f);
    const MultimodeFilter& fa1 = stereo ? *filterA[1] : fa;
    const MultimodeFilter& fb1 = stereo ? *filterB[1] : fb;
    __m128 bandA = FuzzWahSet2(fa.bandState, fa1.bandState), lowA = FuzzWahSet2(fa.lowState, fa1.lowState);
    __m128 gainA = FuzzWahSet2(fa.previousGain, fa1.previousGain);
    // The filter gain's glide per channel, run ahead with the coefficients.
    float glide[2] = {fa.previousGain, fa1.previousGain};
    const bool freshA[2] = {fa.fresh != 0, fa1.fresh != 0};
    const __m128 mixInA = _mm_set1_ps(fa.mixInput);
    // Filter A's band output alone (its other mixes positive zeros): a mix of one term.
    auto positiveZero = [](float v) { return v == 0.0f && !std::signbit(v); };
    const bool bandOnlyA = fa.mixBand == 1.0f && positiveZero(fa.mixBandQ) && positiveZero(fa.mixHigh) &&
                           positiveZero(fa.mixHighQ) && positiveZero(fa.mixLow) && positiveZero(fa.mixLowQ) &&
                           positiveZero(fa.mixInput);
    const __m128 negativeZero = _mm_set1_ps(-0.0f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 bandB = FuzzWahSet2(fb.bandState, fb1.bandState), lowB = FuzzWahSet2(fb.lowState, fb1.lowState);
    const __m128 mixInB = _mm_set1_ps(fb.mixInput);
    const __m128 gainB = _mm_set1_ps(fb.gain + 0.0f);
    __m128 w1 = FuzzWahSet2(hp0.w1, hp1.w1), w2 = FuzzWahSet2(hp0.w2, hp1.w2);
    const __m128 hpA1 = FuzzWahSet2(hp0.a1, hp1.a1), hpA2 = FuzzWahSet2(hp0.a2, hp1.a2);
    const __m128 hpB0 = FuzzWahSet2(hp0.b0, hp1.b0), hpB1 = FuzzWahSet2(hp0.b1, hp1.b1);
    const __m128 hpB2 = FuzzWahSet2(hp0.b2, hp1.b2), hpC = FuzzWahSet2(hp0.c, hp1.c);
    const bool followIn = autoGainOn || autoWahOn;
    float levelGain = lv.currentGain;
    ControlledAmplifier& ag = *autoGain;
    float gain = ag.currentGain;
    const bool power = ag.exponentFlag != 0;
    const float exponent = ag.exponent;
    const FuzzWahPowerTables& powers = FuzzWahPowerTable();
    float* target = Signal(8);
    float* outputEnvelope = Signal(9);
    float* o[5] = {Signal(0), Signal(1), Signal(2), Signal(3), Signal(4)};
    // Group g of sixteen frames lives in slot g % 4. Its followers' inputs and glides are taken
    // in iteration g - 4 and its input envelopes followed during that iteration's frames; its
    // control and coefficients are prepared in stages between the frames of iteration g - 2; its
    // filters and output follower run in iteration g; its gains after the last iteration.
    struct alignas(64) Slot {
        float vin[32]; // the input followers' two values a frame
        float xa[32];  // both channels' inputs a frame
        float swept[16], deep[16];
        float q[16], f[16], high[16], band[16], low[16];
        float qB[16], fB[16], highB[16], bandB[16], lowB[16];
        float gainA[32]; // both channels' filter gains a frame
        bool moderate;   // every input of the group finite and within 1e20
    };
    Slot slots[4];
    // Record k of the followers: the input envelopes of frame k in lanes 0 and 1, the output
    // envelope of frame k - 64 in lane 2; then the filters' outputs, both channels a frame. Each
    // has room for a last group read whole.
    float* records =
        reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(wide_.get()) + 63) & ~uintptr_t(63));
    float* ys = records + 4 * std::ptrdiff_t(e->maxFrames + 80);
    for (Slot& s : slots) {
        std::fill(std::begin(s.vin), std::end(s.vin), 0.0f);
        std::fill(std::begin(s.swept), std::end(s.swept), sweep.current);
        std::fill(std::begin(s.deep), std::end(s.deep), depth.current);
    }
    auto inputs = [&](Slot & s, int32_t j0) __attribute__((always_inline, target(MIZAR_FUZZ_WAH_WIDE))) {
        const int32_t r = std::min(16, n - j0);
        if (followIn) {
            const __mmask16 live = FuzzWahFirst(r);
            const __m512 a0 = _mm512_abs_ps(_mm512_maskz_loadu_ps(live, input0 + j0));
            const __m512 a1 = _mm512_abs_ps(_mm512_maskz_loadu_ps(live, in1 + j0));
            const __m512 k0 = _mm512_abs_ps(_mm512_maskz_loadu_ps(live, aw0 + j0));
            const __m512 k1 = _mm512_abs_ps(_mm512_maskz_loadu_ps(live, aw1 + j0));
            FuzzWahInterleave(_mm512_max_ps(a1, a0), _mm512_max_ps(k1, k0), s.vin);
        }
        if (sweep.moving)
            for (int32_t i = 0; i < r; ++i)
                s.swept[i] = sweep.Next();
        if (autoWahOn && depth.moving)
            for (int32_t i = 0; i < r; ++i)
                s.deep[i] = depth.Next();
    };
    // One step of the three followers on v: the peaks and the envelopes.
    struct Followed {
        __m128 peak, envelope;
    };
    auto step = [&](__m128 v) __attribute__((always_inline, target(MIZAR_FUZZ_WAH_WIDE))) {
        const __m128 up = _mm_cmpgt_ps(v, peak);
        const __m128 decayed = _mm_add_ps(peak, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(v, peak), decay), guard));
        const __m128 p = _mm_blendv_ps(decayed, v, up);
        const __m128 rising = _mm_cmpgt_ps(p, env);
        const __m128 en = _mm_add_ps(
            env, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(p, env), _mm_blendv_ps(release, attack, rising)), guard));
        return Followed{p, en};
    };
    // A group's control in five stages, so that the filters' frames can run between them: the
    // sweep positions, the preset rows, each filter's coefficients, the inputs side by side.
    struct Staged {
        __m512 frac, rest, m[5];
        __m512i k;
        __mmask16 below, above, live;
    };
    auto stage = [&]<int Stage>(Slot & s, int32_t j0, Staged & st)
        __attribute__((always_inline, target(MIZAR_FUZZ_WAH_WIDE))) {
        if constexpr (Stage == 0) {
            st.live = FuzzWahFirst(n - j0);
            if (autoGainOn) _mm512_mask_storeu_ps(target + j0, st.live, FuzzWahColumn(records + 4 * j0, 0));
            __m512 x = _mm512_load_ps(s.swept);
            if (autoWahOn) {
                __m512 v = _mm512_set1_ps(adder.low);
                if (adder.span != 0.0f)
                    v = _mm512_add_ps(v, _mm512_mul_ps(_mm512_set1_ps(adder.span), _mm512_load_ps(s.deep)));
                x = _mm512_add_ps(x, _mm512_mul_ps(v, FuzzWahColumn(records + 4 * j0, 1)));
            }
            st.below = _mm512_cmp_ps_mask(x, firstPosition, _CMP_NGE_UQ);
            st.above = __mmask16(~st.below & _mm512_cmp_ps_mask(x, lastPosition, _CMP_GE_OQ));
            __m512 kf = _mm512_mul_ps(_mm512_sub_ps(x, firstPosition), firstInverse);
            kf = _mm512_min_ps(_mm512_max_ps(kf, _mm512_setzero_ps()), _mm512_set1_ps(7.0f));
            st.k = _mm512_cvttps_epi32(kf);
            st.frac = _mm512_mul_ps(_mm512_sub_ps(x, _mm512_permutexvar_ps(st.k, rowPosition)),
                                    _mm512_permutexvar_ps(st.k, rowInverse));
            st.rest = _mm512_sub_ps(_mm512_set1_ps(1.0f), st.frac);
        } else if constexpr (Stage == 1) {
            const int32_t rowsUsed = useB ? 5 : 3;
            for (int32_t i = 0; i < rowsUsed; ++i) {
                const __m512 v =
                    _mm512_add_ps(_mm512_mul_ps(st.rest, _mm512_permutexvar_ps(st.k, rowLow[i])),
                                  _mm512_mul_ps(st.frac, _mm512_permutexvar_ps(st.k, rowHigh[i])));
                st.m[i] = _mm512_mask_blend_ps(
                    st.below, _mm512_mask_blend_ps(st.above, v, _mm512_set1_ps(val[8 * 5 + i])),
                    _mm512_set1_ps(val[i]));
                _mm512_mask_storeu_ps(o[i] + j0, st.live, st.m[i]);
            }
        } else if constexpr (Stage == 2) {
            const FuzzWahSvf16 a = FuzzWahSvfCoefficients16(fa, table, st.m[1], st.m[2]);
            _mm512_store_ps(s.q, a.q);
            _mm512_store_ps(s.f, a.f);
            _mm512_store_ps(s.high, a.high);
            _mm512_store_ps(s.band, a.band);
            _mm512_store_ps(s.low, a.low);
            // Each frame's gain g + (t - g): where every target is within a factor of two of the one
            // before (the difference then exact) and both channels glide alike, the targets.
            const __m512 t = _mm512_add_ps(_mm512_set1_ps(fa.gain), st.m[0]);
            alignas(64) float ts[16];
            _mm512_store_ps(ts, t);
            if (j0 == 0)
                for (int32_t c = 0; c < 2; ++c)
                    if (freshA[c]) glide[c] = ts[0];
            const __m512 before = _mm512_mask_blend_ps(
                1,
                _mm512_permutexvar_ps(_mm512_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14),
                                      t),
                _mm512_set1_ps(glide[0]));
            const __mmask16 near = _mm512_cmp_ps_mask(_mm512_add_ps(t, t), before, _CMP_GE_OQ) &
                                   _mm512_cmp_ps_mask(t, _mm512_add_ps(before, before), _CMP_LE_OQ) &
                                   _mm512_cmp_ps_mask(before, _mm512_setzero_ps(), _CMP_GT_OQ);
            if (near == 0xffff && glide[0] == glide[1] && n - j0 >= 16) {
                FuzzWahInterleave(t, t, s.gainA);
                glide[0] = glide[1] = ts[15];
            } else {
                for (int32_t i = 0; i < 16; ++i)
                    for (int32_t c = 0; c < 2; ++c) {
                        glide[c] += ts[i] - glide[c];
                        s.gainA[2 * i + c] = glide[c];
                    }
            }
        } else if constexpr (Stage == 3) {
            if (useB) {
                const FuzzWahSvf16 b = FuzzWahSvfCoefficients16(fb, table, st.m[3], st.m[4]);
                _mm512_store_ps(s.qB, b.q);
                _mm512_store_ps(s.fB, b.f);
                _mm512_store_ps(s.highB, b.high);
                _mm512_store_ps(s.bandB, b.band);
                _mm512_store_ps(s.lowB, b.low);
            }
        } else {
            const __m512 x0 = _mm512_add_ps(_mm512_maskz_loadu_ps(st.live, input0 + j0), guard16);
            const __m512 x1 = _mm512_add_ps(_mm512_maskz_loadu_ps(st.live, in1 + j0), guard16);
            FuzzWahInterleave(x0, x1, s.xa);
            const __m512 limit = _mm512_set1_ps(1e20f);
            s.moderate = (_mm512_cmp_ps_mask(_mm512_abs_ps(x0), limit, _CMP_LE_OQ) &
                          _mm512_cmp_ps_mask(_mm512_abs_ps(x1), limit, _CMP_LE_OQ)) == 0xffff;
        }
    };
    auto prepare = [&](Slot & s, int32_t j0) __attribute__((always_inline, target(MIZAR_FUZZ_WAH_WIDE))) {
        Staged st;
        stage.template operator()<0>(s, j0, st);
        stage.template operator()<1>(s, j0, st);
        stage.template operator()<2>(s, j0, st);
        stage.template operator()<3>(s, j0, st);
        stage.template operator()<4>(s, j0, st);
    };
    // The gain's targets of a group whose filters have run: input envelope over output envelope,
    // to the power.
    auto targets = [&](int32_t j0) __attribute__((always_inline, target(MIZAR_FUZZ_WAH_WIDE))) {
        const __mmask16 live = FuzzWahFirst(n - j0);
        const __m512 oe = FuzzWahColumn(records + 4 * (j0 + 64), 2);
        _mm512_mask_storeu_ps(outputEnvelope + j0, live, oe);
        __m512 v = _mm512_mul_ps(_mm512_maskz_loadu_ps(live, target + j0),
                                 _mm512_div_ps(_mm512_set1_ps(1.0f), _mm512_add_ps(oe, guard16)));
        if (power) {
            v = _mm512_mask_blend_ps(live, _mm512_set1_ps(1.0f), v);
            const __m256 lo = FuzzWahPowersOfEight(_mm512_castps512_ps256(v), exponent, powers);
            const __m256 hi = FuzzWahPowersOfEight(_mm512_extractf32x8_ps(v, 1), exponent, powers);
            v = _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
        }
        _mm512_mask_storeu_ps(target + j0, live, v);
    };
    // The gains of a group whose targets are known, and its outputs.
    auto finish = [&](int32_t j0) __attribute__((always_inline, target(MIZAR_FUZZ_WAH_WIDE))) {
        const int32_t r = std::min(16, n - j0);
        const __mmask16 live = FuzzWahFirst(r);
        const __m512 p0 = _mm512_load_ps(ys + 2 * j0), p1 = _mm512_load_ps(ys + 2 * j0 + 16);
        const __m512 y0 = _mm512_permutex2var_ps(
            p0, _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30), p1);
        const __m512 y1 = _mm512_permutex2var_ps(
            p0, _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31), p1);
        const bool rest = !level.moving && levelGain == level.current;
        auto put = [&](__m512 a, __m512 b) __attribute__((always_inline, target(MIZAR_FUZZ_WAH_WIDE))) {
            _mm512_mask_storeu_ps(output0 + j0, live, a);
            if (stereo) _mm512_mask_storeu_ps(out1 + j0, live, b);
        };
        alignas(64) float t[16];
        if (autoGainOn) {
            const __m512 v = _mm512_maskz_loadu_ps(live, target + j0);
            if (r == 16 && rest) {
                // A gain step g + (t - g) lands on t exactly when t is within a factor of two of g.
                const __m512 before = _mm512_mask_blend_ps(
                    1,
                    _mm512_permutexvar_ps(
                        _mm512_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14), v),
                    _mm512_set1_ps(gain));
                const __mmask16 near = _mm512_cmp_ps_mask(_mm512_add_ps(v, v), before, _CMP_GE_OQ) &
                                       _mm512_cmp_ps_mask(v, _mm512_add_ps(before, before), _CMP_LE_OQ) &
                                       _mm512_cmp_ps_mask(before, _mm512_setzero_ps(), _CMP_GT_OQ);
                if (near == 0xffff) {
                    const __m512 l = _mm512_set1_ps(levelGain);
                    put(_mm512_mul_ps(_mm512_mul_ps(y0, v), l), _mm512_mul_ps(_mm512_mul_ps(y1, v), l));
                    gain = _mm_cvtss_f32(
                        _mm512_castps512_ps128(_mm512_permutexvar_ps(_mm512_set1_epi32(15), v)));
                    return;
                }
            }
            _mm512_store_ps(t, v);
        } else if (rest) {
            const __m512 l = _mm512_set1_ps(levelGain);
            put(_mm512_mul_ps(y0, l), _mm512_mul_ps(y1, l));
            return;
        }
        alignas(64) float a[16], b[16];
        _mm512_store_ps(a, y0);
        _mm512_store_ps(b, y1);
        for (int32_t i = 0; i < r; ++i) {
            const float lt = level.Next() * 1.0f;
            if (autoGainOn) {
                gain += t[i] - gain;
                levelGain += lt - levelGain;
                a[i] = FuzzWahScale(FuzzWahScale(a[i], gain), levelGain);
                b[i] = FuzzWahScale(FuzzWahScale(b[i], gain), levelGain);
            } else {
                levelGain += lt - levelGain;
                a[i] = FuzzWahScale(a[i], levelGain);
                b[i] = FuzzWahScale(b[i], levelGain);
            }
        }
        put(_mm512_load_ps(a), _mm512_load_ps(b));
    };
    // The input followers alone over the first four groups, the first two groups' control as soon
    // as their envelopes are known.
    for (int32_t g = 0; g < 4 && 16 * g < n; ++g)
        inputs(slots[g], 16 * g);
    for (int32_t j = 0; j < std::min(64, n); ++j) {
        if (followIn) {
            Slot& s = slots[j >> 4];
            const auto [p, en] =
                step(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(s.vin + 2 * (j & 15)))));
            peak = _mm_blend_ps(p, peak, 4);
            env = _mm_blend_ps(en, env, 4);
            _mm_store_ps(records + 4 * j, env);
        }
        if (j == 15 || j == 31) prepare(slots[j >> 4], j - 15);
    }
    if (n < 16)
        prepare(slots[0], 0);
    else if (n > 16 && n < 32)
        prepare(slots[1], 16);
    // The groups' frames, compiled for each way of following and for one channel or two.
    auto groupsOf = [&]<bool Follow, bool Gain, bool Stereo>()
        __attribute__((always_inline, target(MIZAR_FUZZ_WAH_WIDE))) {
        for (int32_t j0 = 0, cur = 0; j0 < n; j0 += 16, ++cur) {
            const int32_t r = std::min(16, n - j0), live = std::clamp(n - j0 - 64, 0, 16);
            Slot& s = slots[cur & 3];
            if (j0 + 64 < n) inputs(s, j0 + 64);
            const bool ahead = j0 + 32 < n;
            // Moderate inputs and states cannot overflow within sixteen frames (each step grows
            // them at most tenfold), so every term of the mix stays finite.
            const __m128 stateLimit = _mm_set1_ps(1e20f);
            const bool plain =
                bandOnlyA && s.moderate &&
                _mm_movemask_ps(_mm_and_ps(_mm_cmple_ps(_mm_and_ps(bandA, absMask), stateLimit),
                                           _mm_cmple_ps(_mm_and_ps(lowA, absMask), stateLimit))) == 0xf;
            Slot& later = slots[(cur + 2) & 3];
            Staged st;
            auto frame = [&]<int I>() __attribute__((always_inline, target(MIZAR_FUZZ_WAH_WIDE))) {
                // The control two groups on, a stage every three frames.
                if constexpr (I % 3 == 0 && I / 3 < 5)
                    if (ahead) stage.template operator()<I / 3>(later, j0 + 32, st);
                if (I >= r) return;
                const int32_t j = j0 + I;
                gainA = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(s.gainA + 2 * I)));
                const __m128 xa = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(s.xa + 2 * I)));
                __m128 y;
                {
                    const __m128 h = FuzzWahSvfStep(xa, s.q[I], s.f[I], bandA, lowA);
                    if (plain) {
                        // The band output alone: the other terms are zeros, whose sum's sign is
                        // negative only where all three are.
                        const __m128 zeros = _mm_and_ps(_mm_and_ps(h, lowA), _mm_and_ps(xa, negativeZero));
                        y = _mm_mul_ps(_mm_add_ps(bandA, zeros), gainA);
                    } else {
                        y = FuzzWahSvfMix(h, bandA, lowA, s.high[I], s.band[I], s.low[I], mixInA, xa, gainA);
                    }
                }
                if (useB) {
                    const __m128 xb = _mm_add_ps(y, guard);
                    const __m128 h = FuzzWahSvfStep(xb, s.qB[I], s.fB[I], bandB, lowB);
                    y = FuzzWahSvfMix(h, bandB, lowB, s.highB[I], s.bandB[I], s.lowB[I], mixInB, xb, gainB);
                }
                if (useHp) {
                    y = FuzzWahHighPassStep(_mm_add_ps(y, guard), hpA1, hpA2, hpC, hpB0, hpB1, hpB2, w1, w2);
                }
                _mm_store_sd(reinterpret_cast<double*>(ys + 2 * j), _mm_castps_pd(y));
                if constexpr (!Follow) return;
                __m128 v = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(s.vin + 2 * I)));
                if constexpr (Gain) {
                    // The output follower's value in lane 2: the right channel's if it is greater.
                    const __m128 ay = _mm_and_ps(y, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
                    __m128 out = _mm_permute_ps(ay, _MM_SHUFFLE(0, 0, 0, 0));
                    if constexpr (Stereo) out = _mm_max_ps(_mm_permute_ps(ay, _MM_SHUFFLE(1, 1, 1, 1)), out);
                    v = _mm_blend_ps(v, out, 4);
                }
                const auto [p, en] = step(v);
                if (I < live) {
                    peak = p;
                    env = en;
                } else {
                    peak = _mm_blend_ps(peak, p, 4);
                    env = _mm_blend_ps(env, en, 4);
                }
                _mm_store_ps(records + 4 * (j + 64), env);
            };
            frame.template operator()<0>();
            frame.template operator()<1>();
            frame.template operator()<2>();
            frame.template operator()<3>();
            frame.template operator()<4>();
            frame.template operator()<5>();
            frame.template operator()<6>();
            frame.template operator()<7>();
            frame.template operator()<8>();
            frame.template operator()<9>();
            frame.template operator()<10>();
            frame.template operator()<11>();
            frame.template operator()<12>();
            frame.template operator()<13>();
            frame.template operator()<14>();
            frame.template operator()<15>();
        }
    };
    if (!followIn)
        stereo ? groupsOf.template operator()<false, false, true>()
               : groupsOf.template operator()<false, false, false>();
    else if (!autoGainOn)
        stereo ? groupsOf.template operator()<true, false, true>()
               : groupsOf.template operator()<true, false, false>();
    else
        stereo ? groupsOf.template operator()<true, true, true>()
               : groupsOf.template operator()<true, true, false>();
    // The gains after the recursions: no chain of theirs waits on the filters'.
    if (autoGainOn)
        for (int32_t j0 = 0; j0 < n; j0 += 16)
            targets(j0);
    for (int32_t j0 = 0; j0 < n; j0 += 16)
        finish(j0);
    if (autoGainOn) ag.currentGain = gain;
    lv.currentGain = levelGain;
    auto keepSmoother = [](Smoother& sm, const FuzzWahGlide& gl) {
        sm.current = gl.current;
        sm.fresh = 0;
    };
    keepSmoother(*sweepSmoother, sweep);
    keepSmoother(*levelSmoother, level);
    if (autoWahOn) keepSmoother(*depthSmoother, depth);
    alignas(16) float lane[4];
    _mm_store_ps(lane, peak);
    const float peaks[3] = {lane[0], lane[1], lane[2]};
    _mm_store_ps(lane, env);
    if (autoGainOn) {
        fin.peak = peaks[0], fin.envelope = lane[0];
        fout.peak = peaks[2], fout.envelope = lane[2];
    }
    if (autoWahOn) faw.peak = peaks[1], faw.envelope = lane[1];
    const int32_t chans = stereo ? 2 : 1;
    auto keepSvf = [&](std::unique_ptr<MultimodeFilter>* f, __m128 band, __m128 low) {
        alignas(16) float b[4], l[4];
        _mm_store_ps(b, band);
        _mm_store_ps(l, low);
        for (int32_t c = 0; c < chans; ++c) {
            f[c]->bandState = b[c];
            f[c]->lowState = l[c];
            f[c]->fresh = 0;
        }
    };
    keepSvf(filterA, bandA, lowA);
    _mm_store_ps(lane, gainA);
    for (int32_t c = 0; c < chans; ++c)
        filterA[c]->previousGain = lane[c];
    if (useB) {
        keepSvf(filterB, bandB, lowB);
        for (int32_t c = 0; c < chans; ++c)
            filterB[c]->previousGain = fb.gain + 0.0f;
    }
    if (useHp) {
        alignas(16) float a[4], b[4];
        _mm_store_ps(a, w1);
        _mm_store_ps(b, w2);
        for (int32_t c = 0; c < chans; ++c)
            highPass[c]->w1 = a[c], highPass[c]->w2 = b[c];
    }
    return true;
}

#pragma GCC diagnostic pop

FuzzWahKernel::FuzzWahKernel(int32_t max_frames) : DspAlgorithm(std::clamp(max_frames, 1, kDspMaxFrames)) {}

void FuzzWahKernel::FuzzWahKernelPrepare(float sample_rate, int32_t channels) {
    channelCount = channels == 2 ? 2 : 1;
    inputChannels = outputChannels = channelCount;
    unit.reset();
    DspAlgorithmSetSampleRate(*this, KernelConfigureRate(sample_rate));
    // Control values run every sample: with a longer control block each host block would start a
    // fresh one, and the output would depend on how the host splits its blocks.
    DspAlgorithmSetControlBlock(*this, 1);
    std::unique_ptr<FuzzWahUnit> fresh;
    try {
        fresh = std::make_unique<FuzzWahUnit>(this);
        work.reset(new float[size_t(6) * size_t(maxFrames)]());
    } catch (const std::bad_alloc&) {
        graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    }
    fresh->FuzzWahUnitBuild();
    unit = std::move(fresh);
}

int32_t FuzzWahKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    const int32_t frames = in[0].frames;
    if (!unit || !work) return 0;
    if (frames <= 0) return frames;
    const int32_t ch = channelCount;
    // Private contiguous pieces: the host's records may be strided or shared between input and
    // output, and the unit reads its inputs after writing its outputs.
    float* x[2] = {work.get(), work.get() + maxFrames};
    float* y[2] = {x[1] + maxFrames, x[1] + 2 * maxFrames};
    float* k[2] = {x[1] + 3 * maxFrames, x[1] + 4 * maxFrames};
    const ChannelBufferRecord* key0 = in[ch].samples ? &in[ch] : nullptr;
    const ChannelBufferRecord* key1 = ch == 2 && in[ch + 1].samples ? &in[ch + 1] : key0;
    // The one-pass form reads every input of a frame before it writes that frame's outputs, and
    // reads ahead only: contiguous records that are the same or do not overlap need no copies.
    bool direct = DspPathUsesVectorForm();
    const float* reads[4] = {};
    for (int32_t c = 0; c < ch && direct; ++c) {
        direct = in[c].samples && in[c].stride == 1 && out[c].samples && out[c].stride == 1;
        reads[c] = in[c].samples;
    }
    if (direct && key0) reads[2] = key0->samples, direct = key0->stride == 1;
    if (direct && ch == 2 && key1) reads[3] = key1->samples, direct = key1->stride == 1;
    auto apart = [frames](const float* a, const float* b) { return a + frames <= b || b + frames <= a; };
    if (direct && ch == 2) direct = apart(out[0].samples, out[1].samples);
    for (int32_t c = 0; c < ch && direct; ++c)
        for (const float* r : reads)
            if (r && r != out[c].samples && !apart(r, out[c].samples)) direct = false;
    for (int32_t at = 0; at < frames; at += maxFrames) {
        const int32_t n = std::min(maxFrames, frames - at);
        pieceFrames = n;
        piecePosition = 0;
        framesRendered += n;
        piecesRendered += 1;
        if (direct) {
            unit->SetInput(0, in[0].samples + at);
            unit->SetOutput(0, out[0].samples + at);
            if (key0) unit->SetInput(2, key0->samples + at);
            if (ch == 2) {
                unit->SetInput(1, in[1].samples + at);
                unit->SetOutput(1, out[1].samples + at);
                if (key1) unit->SetInput(3, key1->samples + at);
            } else {
                unit->SetOutput(1, nullptr);
            }
            if (unit->FuzzWahUnitProcessFused()) continue;
        }
        auto gather = [&](const ChannelBufferRecord& r, float* dst) {
            for (int32_t i = 0; i < n; ++i)
                dst[i] = r.samples ? r.samples[std::ptrdiff_t(at + i) * r.stride] : 0.0f;
        };
        for (int32_t c = 0; c < ch; ++c)
            gather(in[c], x[c]);
        unit->SetInput(0, x[0]);
        unit->SetOutput(0, y[0]);
        if (key0) {
            gather(*key0, k[0]);
            unit->SetInput(2, k[0]);
        }
        if (ch == 2) {
            unit->SetInput(1, x[1]);
            unit->SetOutput(1, y[1]);
            if (key1) {
                gather(*key1, k[1]);
                unit->SetInput(3, k[1]);
            }
        } else {
            unit->SetOutput(1, nullptr);
        }
        unit->FuzzWahUnitProcess();
        for (int32_t c = 0; c < ch; ++c)
            if (float* o = out[c].samples)
                for (int32_t i = 0; i < n; ++i)
                    o[std::ptrdiff_t(at + i) * out[c].stride] = y[c][i];
    }
    if (direct) {
        // The unit keeps no pointer into the host's records once the block is done.
        unit->SetInput(0, x[0]);
        unit->SetOutput(0, y[0]);
        if (key0) unit->SetInput(2, k[0]);
        if (ch == 2) {
            unit->SetInput(1, x[1]);
            unit->SetOutput(1, y[1]);
            if (key1) unit->SetInput(3, k[1]);
        }
    }
    return frames;
}

} // namespace mizar::plugins
