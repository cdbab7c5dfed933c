#include "plugins/framework/rotary_blocks.h"

#include "plugins/framework/dsp_path.h"
#include "plugins/framework/fp_contract.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>

namespace mizar::plugins {
namespace {

constexpr float kDegrees = 0.017453292f;

// The wider forms run where the processor has them and the path in force runs the vector forms (a
// test putting the generic path in force gets the four-lane forms, to compare).
bool RotaryHasAvx2() noexcept {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && DspPathUsesVectorForm();
}
bool RotaryHasAvx512() noexcept {
    static const bool has = __builtin_cpu_supports("avx512f");
    return has && DspPathUsesVectorForm();
}

inline float SampleCoefficient(float fs, float ms) {
    return ms == 0.0f ? 1.0f : float(1.0 - std::exp(-2300.0 / (double(fs) * ms)));
}

// i below 2 x size: one subtraction instead of a division per access.
inline int32_t Wrap(int32_t i, int32_t size) noexcept {
    return i >= size ? i - size : i;
}

// Polynomial cosine of a cycle position: c(0) = 1, c(0.5) = -1.
inline float CycleCosine(float q) noexcept {
    const float x = std::fabs(2.0f * q - 1.0f) - 0.5f;
    const float x2 = x * x;
    return x * (3.1415927f - 5.132741f * x2 + 2.265482f * x2 * x2);
}

// Whether any of the m values is above the limit, four at a time.
inline bool RotaryAnyAbove(const int32_t* v, int32_t m, int32_t limit) noexcept {
    const __m128i last = _mm_set1_epi32(limit);
    __m128i over = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 4 <= m; i += 4)
        over = _mm_or_si128(over,
                            _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i)), last));
    bool any = _mm_movemask_epi8(over) != 0;
    for (; i < m; ++i)
        any = any || v[i] > limit;
    return any;
}

// The four weights of four frames (one vector per weight) stored frame by frame.
[[gnu::always_inline]] inline void RotaryFramesFour(float* to, __m128 k0, __m128 k1, __m128 k2,
                                                    __m128 k3) noexcept {
    _MM_TRANSPOSE4_PS(k0, k1, k2, k3);
    _mm_store_ps(to, k0);
    _mm_store_ps(to + 4, k1);
    _mm_store_ps(to + 8, k2);
    _mm_store_ps(to + 12, k3);
}

[[gnu::target("avx2")]] [[gnu::always_inline]] inline void RotaryFramesEight(float* to, __m256 k0, __m256 k1,
                                                                             __m256 k2, __m256 k3) noexcept {
    // Frames (0, 4), (1, 5), (2, 6), (3, 7) in the two halves, then the halves put in order.
    const __m256 t0 = _mm256_unpacklo_ps(k0, k1), t1 = _mm256_unpackhi_ps(k0, k1);
    const __m256 t2 = _mm256_unpacklo_ps(k2, k3), t3 = _mm256_unpackhi_ps(k2, k3);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xee);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xee);
    _mm256_store_ps(to, _mm256_permute2f128_ps(u0, u1, 0x20));
    _mm256_store_ps(to + 8, _mm256_permute2f128_ps(u2, u3, 0x20));
    _mm256_store_ps(to + 16, _mm256_permute2f128_ps(u0, u1, 0x31));
    _mm256_store_ps(to + 24, _mm256_permute2f128_ps(u2, u3, 0x31));
}

[[gnu::target("avx512f")]] [[gnu::always_inline]] inline void
RotaryFramesSixteen(float* to, __m512 k0, __m512 k1, __m512 k2, __m512 k3) noexcept {
    // Frame 4j + r in quarter j of u_r, then the quarters put in order.
    const __m512 t0 = _mm512_unpacklo_ps(k0, k1), t1 = _mm512_unpackhi_ps(k0, k1);
    const __m512 t2 = _mm512_unpacklo_ps(k2, k3), t3 = _mm512_unpackhi_ps(k2, k3);
    const __m512 u0 = _mm512_shuffle_ps(t0, t2, 0x44), u1 = _mm512_shuffle_ps(t0, t2, 0xee);
    const __m512 u2 = _mm512_shuffle_ps(t1, t3, 0x44), u3 = _mm512_shuffle_ps(t1, t3, 0xee);
    const __m512 v0 = _mm512_shuffle_f32x4(u0, u1, 0x44), v1 = _mm512_shuffle_f32x4(u0, u1, 0xee);
    const __m512 v2 = _mm512_shuffle_f32x4(u2, u3, 0x44), v3 = _mm512_shuffle_f32x4(u2, u3, 0xee);
    _mm512_store_ps(to, _mm512_shuffle_f32x4(v0, v2, 0x88));
    _mm512_store_ps(to + 16, _mm512_shuffle_f32x4(v0, v2, 0xdd));
    _mm512_store_ps(to + 32, _mm512_shuffle_f32x4(v1, v3, 0x88));
    _mm512_store_ps(to + 48, _mm512_shuffle_f32x4(v1, v3, 0xdd));
}

} // namespace

RotorMotor::RotorMotor(const DspAlgorithm* e)
    : DspObject(e), output0(DspScratchBuffer()), output1(DspScratchBuffer()) {}

float* RotorMotor::SetOutput(int32_t index, float* buffer) {
    float* b = buffer ? buffer : DspScratchBuffer();
    if (index == 0)
        output0 = b;
    else if (index == 1)
        output1 = b;
    return b;
}

void RotorMotor::Reset() noexcept {
    phase = 0.0f;
    speed = targetSpeed;
}

void RotorMotor::RotorMotorSetMode(int32_t m) noexcept {
    mode = m;
    const float fs = engine->sampleRate;
    if (m == 2) {
        targetSpeed = fastRate / fs;
        coefficient = SampleCoefficient(fs, timeScale * accelTime * 1000.0f);
    } else if (m == 0) {
        targetSpeed = slowRate / fs;
        const float t = targetSpeed >= speed ? accelTime : decelTime;
        coefficient = SampleCoefficient(fs, timeScale * t * 1000.0f);
    } else {
        targetSpeed = 0.0f;
        coefficient = SampleCoefficient(fs, timeScale * decelTime * 1000.0f);
    }
}

void RotorMotor::RotorMotorSetFastRate(float hz) noexcept {
    fastRate = hz;
    if (mode == 2) RotorMotorSetMode(2);
}

void RotorMotor::RotorMotorSetSlowRate(float hz) noexcept {
    slowRate = hz;
    if (mode == 0) RotorMotorSetMode(0);
}

namespace {

// The phase recursion of one motor: at its speed (the usual case) the glide adds exactly zero each
// sample, so only the phase moves.
struct RotorPhaseRun {
    explicit RotorPhaseRun(const RotorMotor& m) noexcept
        : out(m.output1), ph(m.phase), sp(m.speed), target(m.targetSpeed), c(m.coefficient),
          atSpeed(m.speed == m.targetSpeed && std::isfinite(m.coefficient)) {}
    template <bool Glide> [[gnu::always_inline]] void Step(int32_t i) noexcept {
        out[i] = ph;
        if constexpr (Glide) sp += (target - sp) * c;
        ph += sp;
        if (ph >= 1.0f) ph -= 1.0f;
    }
    void Store(RotorMotor& m) const noexcept {
        m.phase = ph;
        m.speed = sp;
    }
    float* const out;
    float ph, sp;
    const float target, c;
    const bool atSpeed;
};

template <bool GlideA, bool GlideB>
void RotorPhasesTwo(RotorPhaseRun& a, RotorPhaseRun& b, int32_t n) noexcept {
    for (int32_t i = 0; i < n; ++i) {
        a.Step<GlideA>(i);
        b.Step<GlideB>(i);
    }
}

// Both cosines of the phases in the second output, eight frames at a time: the first frame not done.
[[gnu::target("avx2")]] [[gnu::noinline]] int32_t RotorCosinesEight(const RotorMotor& m, int32_t n) noexcept {
    float* const o0 = m.output0;
    float* const o1 = m.output1;
    const __m256 one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f), half = _mm256_set1_ps(0.5f);
    const __m256 quarter = _mm256_set1_ps(0.25f), vAmp = _mm256_set1_ps(m.amplitude);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 k0 = _mm256_set1_ps(3.1415927f), k1 = _mm256_set1_ps(5.132741f),
                 k2 = _mm256_set1_ps(2.265482f);
    auto cosine = [&](__m256 q) __attribute__((target("avx2"), always_inline)) {
        const __m256 x =
            _mm256_sub_ps(_mm256_and_ps(_mm256_sub_ps(_mm256_mul_ps(two, q), one), absMask), half);
        const __m256 x2 = _mm256_mul_ps(x, x);
        return _mm256_mul_ps(x, _mm256_add_ps(_mm256_sub_ps(k0, _mm256_mul_ps(k1, x2)),
                                              _mm256_mul_ps(_mm256_mul_ps(k2, x2), x2)));
    };
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 p = _mm256_loadu_ps(o1 + i);
        __m256 q = _mm256_add_ps(p, quarter);
        q = _mm256_sub_ps(q, _mm256_and_ps(_mm256_cmp_ps(q, one, _CMP_GE_OQ), one));
        _mm256_storeu_ps(o1 + i, _mm256_mul_ps(cosine(p), vAmp));
        _mm256_storeu_ps(o0 + i, _mm256_mul_ps(cosine(q), vAmp));
    }
    return i;
}

// Both cosines of the phases in the second output.
void RotorCosines(const RotorMotor& m, int32_t n) noexcept {
    float* const o0 = m.output0;
    float* const o1 = m.output1;
    const float amp = m.amplitude;
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), half = _mm_set1_ps(0.5f);
    const __m128 quarter = _mm_set1_ps(0.25f), vAmp = _mm_set1_ps(amp);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 k0 = _mm_set1_ps(3.1415927f), k1 = _mm_set1_ps(5.132741f), k2 = _mm_set1_ps(2.265482f);
    auto cosine = [&](__m128 q) {
        const __m128 x = _mm_sub_ps(_mm_and_ps(_mm_sub_ps(_mm_mul_ps(two, q), one), absMask), half);
        const __m128 x2 = _mm_mul_ps(x, x);
        return _mm_mul_ps(x,
                          _mm_add_ps(_mm_sub_ps(k0, _mm_mul_ps(k1, x2)), _mm_mul_ps(_mm_mul_ps(k2, x2), x2)));
    };
    int32_t i = RotaryHasAvx2() ? RotorCosinesEight(m, n) : 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 p = _mm_loadu_ps(o1 + i);
        __m128 q = _mm_add_ps(p, quarter);
        q = _mm_sub_ps(q, _mm_and_ps(_mm_cmpge_ps(q, one), one));
        _mm_storeu_ps(o1 + i, _mm_mul_ps(cosine(p), vAmp));
        _mm_storeu_ps(o0 + i, _mm_mul_ps(cosine(q), vAmp));
    }
    for (; i < n; ++i) {
        const float p = o1[i];
        float q = p + 0.25f;
        if (q >= 1.0f) q -= 1.0f;
        o1[i] = CycleCosine(p) * amp;
        o0[i] = CycleCosine(q) * amp;
    }
}

} // namespace

void RotorMotor::Process() noexcept {
    const int32_t n = engine->pieceFrames;
    // The phases first, into the second output (a recursion, frame by frame); then both cosines of
    // them several frames at a time.
    RotorPhaseRun run(*this);
    if (run.atSpeed) {
        for (int32_t i = 0; i < n; ++i)
            run.Step<false>(i);
    } else {
        for (int32_t i = 0; i < n; ++i)
            run.Step<true>(i);
    }
    run.Store(*this);
    RotorCosines(*this, n);
}

void RotorMotorProcessPair(RotorMotor& a, RotorMotor& b) noexcept {
    const float* const outs[4] = {a.output0, a.output1, b.output0, b.output1};
    bool apart = a.engine == b.engine;
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = i + 1; j < 4; ++j)
            apart = apart && outs[i] != outs[j];
    if (!apart) {
        a.Process();
        b.Process();
        return;
    }
    const int32_t n = a.engine->pieceFrames;
    RotorPhaseRun ra(a), rb(b);
    if (ra.atSpeed && rb.atSpeed)
        RotorPhasesTwo<false, false>(ra, rb, n);
    else if (ra.atSpeed)
        RotorPhasesTwo<false, true>(ra, rb, n);
    else if (rb.atSpeed)
        RotorPhasesTwo<true, false>(ra, rb, n);
    else
        RotorPhasesTwo<true, true>(ra, rb, n);
    ra.Store(a);
    rb.Store(b);
    RotorCosines(a, n);
    RotorCosines(b, n);
}

MovingSourceDelay::MovingSourceDelay(const DspAlgorithm* e)
    : DspObject(e), input(DspZeroBuffer()), output(DspScratchBuffer()), positionX(DspZeroBuffer()),
      positionY(DspZeroBuffer()) {}

const float* MovingSourceDelay::SetInput(int32_t index, const float* buffer) {
    return DspObjectSetInputFirst(input, index, buffer);
}

float* MovingSourceDelay::SetOutput(int32_t index, float* buffer) {
    return DspObjectSetOutputFirst(output, index, buffer);
}

const float* MovingSourceDelay::SetControlInput(int32_t index, const float* buffer) {
    const float* b = buffer ? buffer : DspZeroBuffer();
    if (index == 0)
        positionX = b;
    else if (index == 1)
        positionY = b;
    return b;
}

void MovingSourceDelay::Prepare() {
    if (!ring) ring = std::make_unique<float[]>(kMovingDelayRing);
    std::fill(ring.get(), ring.get() + kMovingDelayRing, 0.0f);
}

void MovingSourceDelay::Reset() noexcept {
    if (ring) std::fill(ring.get(), ring.get() + kMovingDelayRing, 0.0f);
    writeIndex = 0;
    previousDelay = 0.0f;
}

void MovingSourceDelay::MovingSourceDelaySetCenter(float s) noexcept {
    centerDelay = s >= 511.0f ? 511.0f : (s >= 0.0f ? s : 0.0f);
}

void MovingSourceDelay::MovingSourceDelaySetAngle(float degrees) noexcept {
    angleSin = std::sin(degrees * kDegrees);
    angleCos = std::cos(degrees * kDegrees);
}

namespace {

constexpr int32_t kRotaryDelayChunk = 64;

// The waveguide's buffer: the two rings, then a stretch for each ring's straight form.
constexpr int32_t kRotaryWaveguideBuffer = 8192;
constexpr int32_t kRotaryStretch = (kRotaryWaveguideBuffer - 2 * kWaveguideMaxLength) / 2;

// The delay's loop as the waveguide's: members in locals, positions and weights of a chunk first.
struct RotaryDelayRun {
    explicit RotaryDelayRun(const MovingSourceDelay& s) noexcept
        : r(s.ring.get()), input(s.input), output(s.output), positionX(s.positionX), positionY(s.positionY),
          depth(s.depth), shapeA(s.shapeA), shapeB(s.shapeB), angleSin(s.angleSin), angleCos(s.angleCos),
          inputGain(s.inputGain), center(s.centerDelay), w(s.writeIndex), prev(s.previousDelay) {}

    void Store(MovingSourceDelay& s) const noexcept {
        s.writeIndex = w;
        s.previousDelay = prev;
    }

    // The same as Weigh's four-frame groups, eight frames at a time from frame i on: the first frame
    // not done.
    [[gnu::target("avx2")]] [[gnu::noinline]] int32_t WeighEight(int32_t start, int32_t m,
                                                                 int32_t i) noexcept {
        const float* px = positionX + start;
        const float* py = positionY + start;
        const float* in = input + start;
        const __m256 vCos = _mm256_set1_ps(angleCos), vSin = _mm256_set1_ps(angleSin),
                     vDepth = _mm256_set1_ps(depth);
        const __m256 vCenter = _mm256_set1_ps(center), vTop = _mm256_set1_ps(509.0f),
                     vA = _mm256_set1_ps(shapeA);
        const __m256 vB = _mm256_set1_ps(shapeB), vGain = _mm256_set1_ps(inputGain),
                     tiny = _mm256_set1_ps(1e-10f);
        const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f);
        const __m256i up = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
        for (; i + 8 <= m; i += 8) {
            const __m256 p = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(py + i), vCos),
                                           _mm256_mul_ps(_mm256_loadu_ps(px + i), vSin));
            const __m256 d =
                _mm256_min_ps(vTop, _mm256_max_ps(zero, _mm256_add_ps(_mm256_mul_ps(p, vDepth), vCenter)));
            const __m256 dPrev = _mm256_blend_ps(_mm256_permutevar8x32_ps(d, up), _mm256_set1_ps(prev), 1);
            const __m256 delta = _mm256_sub_ps(d, dPrev);
            prev = _mm256_cvtss_f32(_mm256_permutevar8x32_ps(d, _mm256_set1_epi32(7)));
            const __m256 u = _mm256_add_ps(p, one);
            const __m256 a = _mm256_sub_ps(one, _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(u, u), u), vA));
            const __m256 amp =
                _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(one, _mm256_mul_ps(_mm256_sub_ps(one, a), vB)), a),
                              _mm256_add_ps(_mm256_mul_ps(vGain, _mm256_loadu_ps(in + i)), tiny));
            const __m256i whole = _mm256_cvttps_epi32(d);
            const __m256 f = _mm256_sub_ps(d, _mm256_cvtepi32_ps(whole));
            _mm256_store_si256(reinterpret_cast<__m256i*>(wholes + i), whole);
            const __m256 k = _mm256_div_ps(one, _mm256_add_ps(one, delta));
            const __m256 q0 = _mm256_mul_ps(
                _mm256_max_ps(_mm256_sub_ps(one, _mm256_mul_ps(_mm256_add_ps(f, one), k)), zero), amp);
            const __m256 q1 =
                _mm256_mul_ps(_mm256_max_ps(_mm256_sub_ps(one, _mm256_mul_ps(f, k)), zero), amp);
            const __m256 q2 = _mm256_mul_ps(
                _mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(f, one), k), one), zero), amp);
            const __m256 q3 = _mm256_mul_ps(
                _mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(f, two), k), one), zero), amp);
            RotaryFramesEight(weights[i], q0, q1, q2, q3);
        }
        return i;
    }

    // Sixteen frames at a time. GCC 12's own 512-bit intrinsics start from an undefined register and
    // warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    [[gnu::target("avx512f"), MIZAR_NO_FP_CONTRACT]] [[gnu::noinline]] int32_t
    WeighSixteen(int32_t start, int32_t m, int32_t i) noexcept {
        const float* px = positionX + start;
        const float* py = positionY + start;
        const float* in = input + start;
        const __m512 vCos = _mm512_set1_ps(angleCos), vSin = _mm512_set1_ps(angleSin),
                     vDepth = _mm512_set1_ps(depth);
        const __m512 vCenter = _mm512_set1_ps(center), vTop = _mm512_set1_ps(509.0f),
                     vA = _mm512_set1_ps(shapeA);
        const __m512 vB = _mm512_set1_ps(shapeB), vGain = _mm512_set1_ps(inputGain),
                     tiny = _mm512_set1_ps(1e-10f);
        const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f), two = _mm512_set1_ps(2.0f);
        const __m512i up = _mm512_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
        for (; i + 16 <= m; i += 16) {
            const __m512 p = _mm512_add_ps(_mm512_mul_ps(_mm512_loadu_ps(py + i), vCos),
                                           _mm512_mul_ps(_mm512_loadu_ps(px + i), vSin));
            const __m512 d =
                _mm512_min_ps(vTop, _mm512_max_ps(zero, _mm512_add_ps(_mm512_mul_ps(p, vDepth), vCenter)));
            const __m512 dPrev = _mm512_mask_blend_ps(1, _mm512_permutexvar_ps(up, d), _mm512_set1_ps(prev));
            const __m512 delta = _mm512_sub_ps(d, dPrev);
            prev = _mm512_cvtss_f32(_mm512_permutexvar_ps(_mm512_set1_epi32(15), d));
            const __m512 u = _mm512_add_ps(p, one);
            const __m512 a = _mm512_sub_ps(one, _mm512_mul_ps(_mm512_mul_ps(_mm512_mul_ps(u, u), u), vA));
            const __m512 amp =
                _mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(one, _mm512_mul_ps(_mm512_sub_ps(one, a), vB)), a),
                              _mm512_add_ps(_mm512_mul_ps(vGain, _mm512_loadu_ps(in + i)), tiny));
            const __m512i whole = _mm512_cvttps_epi32(d);
            const __m512 f = _mm512_sub_ps(d, _mm512_cvtepi32_ps(whole));
            _mm512_storeu_si512(wholes + i, whole);
            const __m512 k = _mm512_div_ps(one, _mm512_add_ps(one, delta));
            const __m512 q0 = _mm512_mul_ps(
                _mm512_max_ps(_mm512_sub_ps(one, _mm512_mul_ps(_mm512_add_ps(f, one), k)), zero), amp);
            const __m512 q1 =
                _mm512_mul_ps(_mm512_max_ps(_mm512_sub_ps(one, _mm512_mul_ps(f, k)), zero), amp);
            const __m512 q2 = _mm512_mul_ps(
                _mm512_max_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(f, one), k), one), zero), amp);
            const __m512 q3 = _mm512_mul_ps(
                _mm512_max_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(f, two), k), one), zero), amp);
            RotaryFramesSixteen(weights[i], q0, q1, q2, q3);
        }
        return i;
    }
#pragma GCC diagnostic pop

    [[gnu::always_inline]] void Weigh(int32_t start, int32_t m) noexcept {
        const float* px = positionX + start;
        const float* py = positionY + start;
        const float* in = input + start;
        const __m128 vCos = _mm_set1_ps(angleCos), vSin = _mm_set1_ps(angleSin), vDepth = _mm_set1_ps(depth);
        const __m128 vCenter = _mm_set1_ps(center), vTop = _mm_set1_ps(509.0f), vA = _mm_set1_ps(shapeA);
        const __m128 vB = _mm_set1_ps(shapeB), vGain = _mm_set1_ps(inputGain), tiny = _mm_set1_ps(1e-10f);
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
        int32_t i = 0;
        if (RotaryHasAvx512()) i = WeighSixteen(start, m, i);
        if (RotaryHasAvx2()) i = WeighEight(start, m, i);
        for (; i + 4 <= m; i += 4) {
            const __m128 p =
                _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(py + i), vCos), _mm_mul_ps(_mm_loadu_ps(px + i), vSin));
            const __m128 d = _mm_min_ps(vTop, _mm_max_ps(zero, _mm_add_ps(_mm_mul_ps(p, vDepth), vCenter)));
            const __m128 dPrev = _mm_castsi128_ps(_mm_or_si128(
                _mm_slli_si128(_mm_castps_si128(d), 4), _mm_cvtsi32_si128(std::bit_cast<int32_t>(prev))));
            const __m128 delta = _mm_sub_ps(d, dPrev);
            prev = _mm_cvtss_f32(_mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 3, 3, 3)));
            const __m128 u = _mm_add_ps(p, one);
            const __m128 a = _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(u, u), u), vA));
            const __m128 amp = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(_mm_sub_ps(one, a), vB)), a),
                                          _mm_add_ps(_mm_mul_ps(vGain, _mm_loadu_ps(in + i)), tiny));
            const __m128i whole = _mm_cvttps_epi32(d);
            const __m128 f = _mm_sub_ps(d, _mm_cvtepi32_ps(whole));
            _mm_store_si128(reinterpret_cast<__m128i*>(wholes + i), whole);
            const __m128 k = _mm_div_ps(one, _mm_add_ps(one, delta));
            const __m128 q0 =
                _mm_mul_ps(_mm_max_ps(_mm_sub_ps(one, _mm_mul_ps(_mm_add_ps(f, one), k)), zero), amp);
            const __m128 q1 = _mm_mul_ps(_mm_max_ps(_mm_sub_ps(one, _mm_mul_ps(f, k)), zero), amp);
            const __m128 q2 =
                _mm_mul_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(f, one), k), one), zero), amp);
            const __m128 q3 =
                _mm_mul_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(f, two), k), one), zero), amp);
            RotaryFramesFour(weights[i], q0, q1, q2, q3);
        }
        for (; i < m; ++i) {
            const float p = py[i] * angleCos + px[i] * angleSin;
            const float d = std::clamp(p * depth + center, 0.0f, 509.0f);
            const float delta = d - prev;
            prev = d;
            const float u = p + 1.0f;
            const float a = 1.0f - u * u * u * shapeA;
            const float amp = (1.0f - (1.0f - a) * shapeB) * a * (inputGain * in[i] + 1e-10f);
            const int32_t whole = int32_t(d);
            const float f = d - float(whole);
            const float k = 1.0f / (1.0f + delta);
            wholes[i] = whole;
            weights[i][0] = std::max(0.0f, 1.0f - (f + 1.0f) * k) * amp;
            weights[i][1] = std::max(0.0f, 1.0f - f * k) * amp;
            weights[i][2] = std::max(0.0f, (f - 1.0f) * k + 1.0f) * amp;
            weights[i][3] = std::max(0.0f, (f - 2.0f) * k + 1.0f) * amp;
        }
    }

    [[gnu::always_inline]] void Step(int32_t start, int32_t i) noexcept {
        constexpr int32_t kMask = kMovingDelayRing - 1;
        static_assert((kMovingDelayRing & kMask) == 0);
        const int32_t b = (wholes[i] + w) & kMask;
        if (b <= kMovingDelayRing - 4) {
            r[b] += weights[i][0], r[b + 1] += weights[i][1];
            r[b + 2] += weights[i][2], r[b + 3] += weights[i][3];
        } else {
            for (int k = 0; k < 4; ++k)
                r[(b + k) & kMask] += weights[i][k];
        }
        output[start + i] += r[w];
        r[w] = 0.0f;
        w = (w + 1) & kMask;
    }

    bool Held(int32_t m) const noexcept {
        return !RotaryAnyAbove(wholes, m, kMovingDelayRing - 4);
    }

    float* const r;
    const float* const input;
    float* const output;
    const float* const positionX;
    const float* const positionY;
    const float depth, shapeA, shapeB, angleSin, angleCos, inputGain, center;
    int32_t w;
    float prev;
    alignas(32) int32_t wholes[kRotaryDelayChunk];
    alignas(64) float weights[kRotaryDelayChunk][4];
};

// A delay's chunk with the sums carried in registers as the waveguide's (RotaryWindows): lanes 1 to
// 3 hold the positions the next frame's write shares with this one's, each frame stores all four.
// Holds while no write reaches the read point (RotaryDelayRun::Held). In a local of its own, so
// that the ring's stores are not taken to change it.
struct RotaryDelayHeld {
    explicit RotaryDelayHeld(const RotaryDelayRun& s, int32_t start) noexcept
        : r(s.r), out(s.output + start), wholes(s.wholes), weights(s.weights[0]), w(s.w) {
        Hold(wholes[0]);
    }
    [[gnu::always_inline]] void Hold(int32_t at) noexcept {
        held = at;
        const int32_t b = (at + w) & kMask;
        window = _mm_setr_ps(0.0f, r[b], r[(b + 1) & kMask], r[(b + 2) & kMask]);
    }
    [[gnu::always_inline]] void Step(int32_t i) noexcept {
        if (wholes[i] != held) [[unlikely]]
            Hold(wholes[i]);
        const int32_t b = (wholes[i] + w) & kMask;
        const __m128 t = _mm_move_ss(window, _mm_load_ss(r + ((b + 3) & kMask)));
        window = _mm_add_ps(_mm_shuffle_ps(t, t, _MM_SHUFFLE(0, 3, 2, 1)), _mm_load_ps(weights + 4 * i));
        if (b <= kMovingDelayRing - 4) [[likely]] {
            _mm_storeu_ps(r + b, window);
        } else {
            alignas(16) float x[4];
            _mm_store_ps(x, window);
            for (int k = 0; k < 4; ++k)
                r[(b + k) & kMask] = x[k];
        }
        out[i] += r[w];
        r[w] = 0.0f;
        w = (w + 1) & kMask;
    }
    static constexpr int32_t kMask = kMovingDelayRing - 1;
    float* const r;
    float* const out;
    const int32_t* const wholes;
    const float* const weights;
    int32_t w;
    int32_t held = 0;
    __m128 window;
};

// A chunk of one delay, or of two side by side.
template <bool Two>
[[gnu::always_inline]] inline void RotaryDelayChunk(RotaryDelayRun& a, RotaryDelayRun& b, int32_t start,
                                                    int32_t m) noexcept {
    if (a.Held(m) && (!Two || b.Held(m))) {
        RotaryDelayHeld ha(a, start), hb(b, start);
        for (int32_t i = 0; i < m; ++i) {
            ha.Step(i);
            if constexpr (Two) hb.Step(i);
        }
        a.w = ha.w;
        if constexpr (Two) b.w = hb.w;
    } else {
        for (int32_t i = 0; i < m; ++i) {
            a.Step(start, i);
            if constexpr (Two) b.Step(start, i);
        }
    }
}

// The same with the wider instructions' three-operand forms.
template <bool Two>
[[gnu::target("avx2")]] [[gnu::noinline]] void RotaryDelayChunkWide(RotaryDelayRun& a, RotaryDelayRun& b,
                                                                    int32_t start, int32_t m) noexcept {
    RotaryDelayChunk<Two>(a, b, start, m);
}

template <bool Two> void RotaryDelayPass(RotaryDelayRun& a, RotaryDelayRun& b, int32_t n) noexcept {
    const bool wide = RotaryHasAvx2();
    for (int32_t start = 0; start < n; start += kRotaryDelayChunk) {
        const int32_t m = std::min(kRotaryDelayChunk, n - start);
        a.Weigh(start, m);
        if constexpr (Two) b.Weigh(start, m);
        if (wide)
            RotaryDelayChunkWide<Two>(a, b, start, m);
        else
            RotaryDelayChunk<Two>(a, b, start, m);
    }
}

} // namespace

void MovingSourceDelay::Process() noexcept {
    if (!ring) return;
    const int32_t n = engine->pieceFrames;
    RotaryDelayRun run(*this);
    RotaryDelayPass<false>(run, run, n);
    run.Store(*this);
}

void MovingSourceDelayProcessPair(MovingSourceDelay& a, MovingSourceDelay& b) noexcept {
    if (!a.ring || !b.ring || a.engine != b.engine) {
        a.Process();
        b.Process();
        return;
    }
    const int32_t n = a.engine->pieceFrames;
    RotaryDelayRun ra(a), rb(b);
    RotaryDelayPass<true>(ra, rb, n);
    ra.Store(a);
    rb.Store(b);
}

MovingSourceWaveguide::MovingSourceWaveguide(const DspAlgorithm* e)
    : DspObject(e), filter1(std::make_unique<BiquadSection>(e)), filter2(std::make_unique<BiquadSection>(e)),
      input(DspZeroBuffer()), output0(DspScratchBuffer()), output1(DspScratchBuffer()),
      position0(DspZeroBuffer()), position1(DspZeroBuffer()),
      buffer(std::make_unique<float[]>(kRotaryWaveguideBuffer)) {
    std::fill(buffer.get(), buffer.get() + kRotaryWaveguideBuffer, 0.0f);
    ring1 = buffer.get();
    ring2 = buffer.get();
}

const float* MovingSourceWaveguide::SetInput(int32_t index, const float* b) {
    return DspObjectSetInputFirst(input, index, b);
}

float* MovingSourceWaveguide::SetOutput(int32_t index, float* b) {
    float* x = b ? b : DspScratchBuffer();
    if (index == 0)
        output0 = x;
    else if (index == 1)
        output1 = x;
    return x;
}

const float* MovingSourceWaveguide::SetControlInput(int32_t index, const float* b) {
    const float* x = b ? b : DspZeroBuffer();
    if (index == 0)
        position0 = x;
    else if (index == 1)
        position1 = x;
    return x;
}

void MovingSourceWaveguide::CopyCoefficients() noexcept {
    filter1->BiquadSectionGetCoefficients(coefficients1);
    filter2->BiquadSectionGetCoefficients(coefficients2);
}

void MovingSourceWaveguide::Prepare() {
    CopyCoefficients();
    ring1 = buffer.get();
    ring2 = buffer.get() + kWaveguideMaxLength;
}

void MovingSourceWaveguide::Reset() noexcept {
    std::fill(buffer.get(), buffer.get() + 2 * kWaveguideMaxLength, 0.0f);
    f1w1 = f1w2 = f2w1 = f2w2 = 0.0f;
    index1 = index2 = 0;
    previousDelay = 0.0f;
}

void MovingSourceWaveguide::MovingSourceWaveguideSetLength(int32_t n) noexcept {
    float r0 = 0.0f, r1 = 0.0f, r2 = 0.0f;
    if (length >= 2) {
        const float span = float(length - 1);
        r0 = centerDelay / span, r1 = float(tap1) / span, r2 = float(tap2) / span;
    }
    length = std::clamp(n, 0, kWaveguideMaxLength);
    ring2 = buffer.get() + length;
    MovingSourceWaveguideSetCenter(r0);
    MovingSourceWaveguideSetTap(0, r1);
    MovingSourceWaveguideSetTap(1, r2);
    Reset();
}

void MovingSourceWaveguide::MovingSourceWaveguideSetCenter(float fraction) noexcept {
    centerDelay = float(length - 1) * fraction;
}

void MovingSourceWaveguide::MovingSourceWaveguideSetTap(int32_t which, float fraction) noexcept {
    int32_t v = int32_t(float(length - 1) * fraction + 0.5f);
    // Taps stay inside the loop whatever fraction is given.
    v = std::clamp(v, 0, std::max(0, length - 1));
    if (which != 1) tap1 = v;
    if (which != 0) tap2 = v;
}

void MovingSourceWaveguide::MovingSourceWaveguideSetFilterFrequency(int32_t which, float hz) noexcept {
    if (which != 1) filter1->BiquadSectionSetFrequency(hz);
    if (which != 0) filter2->BiquadSectionSetFrequency(hz);
    CopyCoefficients();
}

void MovingSourceWaveguide::MovingSourceWaveguideSetFilterGain(int32_t which, float g) noexcept {
    if (which != 1) filter1->FilterSetValueAndUpdate(g);
    if (which != 0) filter2->FilterSetValueAndUpdate(g);
    CopyCoefficients();
}

void MovingSourceWaveguide::MovingSourceWaveguideSetAngle(float degrees) noexcept {
    angleSin = std::sin(degrees * kDegrees);
    angleCos = std::cos(degrees * kDegrees);
}

void MovingSourceWaveguide::MovingSourceWaveguideSetOutputGain(int32_t which, float g) noexcept {
    if (which == 0)
        outputGain0 = g;
    else if (which == 1)
        outputGain1 = g;
}

namespace {

constexpr int32_t kRotaryChunk = 64;

// One waveguide's loop with everything it reads or carries in locals: the rings are floats too, so
// the compiler would otherwise reload members (and store the filter states) each sample. The write
// positions and weights of a chunk come first, with no memory in between, so that the loop through
// the rings finds each store's address ready.
struct RotaryWaveguideRun {
    explicit RotaryWaveguideRun(const MovingSourceWaveguide& g) noexcept
        : a1b0(g.coefficients1[0]), a1b1(g.coefficients1[1]), a1b2(g.coefficients1[2]),
          a1a2(g.coefficients1[3]), a1a1(g.coefficients1[4]), a1c(g.coefficients1[5]),
          a2b0(g.coefficients2[0]), a2b1(g.coefficients2[1]), a2b2(g.coefficients2[2]),
          a2a2(g.coefficients2[3]), a2a1(g.coefficients2[4]), a2c(g.coefficients2[5]), s1w1(g.f1w1),
          s1w2(g.f1w2), s2w1(g.f2w1), s2w2(g.f2w2), t1(g.tap1), t2(g.tap2), g0(g.outputGain0),
          g1(g.outputGain1), dep(g.depth), center(g.centerDelay), aCos(g.angleCos), aSin(g.angleSin),
          dir(g.directivity), r1(g.ring1), r2(g.ring2), i1(g.index1), i2(g.index2), L(g.length),
          prev(g.previousDelay), top(float(g.length - 3)), position0(g.position0), position1(g.position1),
          input(g.input), spare(g.buffer.get() + 2 * kWaveguideMaxLength) {}

    void Store(MovingSourceWaveguide& g) const noexcept {
        g.f1w1 = s1w1, g.f1w2 = s1w2, g.f2w1 = s2w1, g.f2w2 = s2w2;
        g.index1 = i1;
        g.index2 = i2;
        g.previousDelay = prev;
    }

    // Positions and weights of frames start .. start + m - 1 (m at most kRotaryChunk).
    // The same as Weigh's four-frame groups, eight frames at a time from frame i on: the first frame
    // not done.
    [[gnu::target("avx2")]] [[gnu::noinline]] int32_t WeighEight(int32_t start, int32_t m,
                                                                 int32_t i) noexcept {
        const float* pos0 = position0 + start;
        const float* pos1 = position1 + start;
        const float* in = input + start;
        // Four frames at a time; max(lo, v) and min(hi, v) are clamp's and max's own comparisons.
        const __m256 vDep = _mm256_set1_ps(dep), vCenter = _mm256_set1_ps(center), vTop = _mm256_set1_ps(top);
        const __m256 vCos = _mm256_set1_ps(aCos), vSin = _mm256_set1_ps(aSin), vDir = _mm256_set1_ps(dir);
        const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f);
        const __m256 tiny = _mm256_set1_ps(1e-10f);
        const __m256i up = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
        for (; i + 8 <= m; i += 8) {
            const __m256 q0 = _mm256_loadu_ps(pos0 + i);
            const __m256 d =
                _mm256_min_ps(vTop, _mm256_max_ps(zero, _mm256_add_ps(_mm256_mul_ps(q0, vDep), vCenter)));
            // The previous frame's delay: d shifted up one lane, the last lane of the previous group first.
            const __m256 dPrev = _mm256_blend_ps(_mm256_permutevar8x32_ps(d, up), _mm256_set1_ps(prev), 1);
            const __m256 delta = _mm256_sub_ps(d, dPrev);
            prev = _mm256_cvtss_f32(_mm256_permutevar8x32_ps(d, _mm256_set1_epi32(7)));
            const __m256 p =
                _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(pos1 + i), vCos), _mm256_mul_ps(q0, vSin));
            const __m256 amp = _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(in + i), tiny),
                                             _mm256_sub_ps(one, _mm256_mul_ps(_mm256_mul_ps(p, p), vDir)));
            const __m256i whole = _mm256_cvttps_epi32(d);
            const __m256 f = _mm256_sub_ps(d, _mm256_cvtepi32_ps(whole));
            _mm256_store_si256(reinterpret_cast<__m256i*>(wholes + i), whole);
            const __m256 k1 = _mm256_div_ps(one, _mm256_add_ps(one, delta)),
                         k2 = _mm256_div_ps(one, _mm256_sub_ps(one, delta));
            const __m256 fp1 = _mm256_add_ps(f, one), fm1 = _mm256_sub_ps(f, one),
                         fm2 = _mm256_sub_ps(f, two);
            const __m256 q10 =
                _mm256_mul_ps(_mm256_max_ps(_mm256_sub_ps(one, _mm256_mul_ps(fp1, k1)), zero), amp);
            const __m256 q11 =
                _mm256_mul_ps(_mm256_max_ps(_mm256_sub_ps(one, _mm256_mul_ps(f, k1)), zero), amp);
            const __m256 q12 =
                _mm256_mul_ps(_mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(fm1, k1), one), zero), amp);
            const __m256 q13 =
                _mm256_mul_ps(_mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(fm2, k1), one), zero), amp);
            const __m256 q20 =
                _mm256_mul_ps(_mm256_max_ps(_mm256_sub_ps(one, _mm256_mul_ps(fp1, k2)), zero), amp);
            const __m256 q21 =
                _mm256_mul_ps(_mm256_max_ps(_mm256_sub_ps(one, _mm256_mul_ps(f, k2)), zero), amp);
            const __m256 q22 =
                _mm256_mul_ps(_mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(fm1, k2), one), zero), amp);
            const __m256 q23 =
                _mm256_mul_ps(_mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(fm2, k2), one), zero), amp);
            RotaryFramesEight(weights1[i], q10, q11, q12, q13);
            RotaryFramesEight(weights2[i], q20, q21, q22, q23);
        }
        return i;
    }

    // Sixteen frames at a time. GCC 12's own 512-bit intrinsics start from an undefined register and
    // warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    [[gnu::target("avx512f"), MIZAR_NO_FP_CONTRACT]] [[gnu::noinline]] int32_t
    WeighSixteen(int32_t start, int32_t m, int32_t i) noexcept {
        const float* pos0 = position0 + start;
        const float* pos1 = position1 + start;
        const float* in = input + start;
        // Four frames at a time; max(lo, v) and min(hi, v) are clamp's and max's own comparisons.
        const __m512 vDep = _mm512_set1_ps(dep), vCenter = _mm512_set1_ps(center), vTop = _mm512_set1_ps(top);
        const __m512 vCos = _mm512_set1_ps(aCos), vSin = _mm512_set1_ps(aSin), vDir = _mm512_set1_ps(dir);
        const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f), two = _mm512_set1_ps(2.0f);
        const __m512 tiny = _mm512_set1_ps(1e-10f);
        const __m512i up = _mm512_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
        for (; i + 16 <= m; i += 16) {
            const __m512 q0 = _mm512_loadu_ps(pos0 + i);
            const __m512 d =
                _mm512_min_ps(vTop, _mm512_max_ps(zero, _mm512_add_ps(_mm512_mul_ps(q0, vDep), vCenter)));
            // The previous frame's delay: d shifted up one lane, the last lane of the previous group first.
            const __m512 dPrev = _mm512_mask_blend_ps(1, _mm512_permutexvar_ps(up, d), _mm512_set1_ps(prev));
            const __m512 delta = _mm512_sub_ps(d, dPrev);
            prev = _mm512_cvtss_f32(_mm512_permutexvar_ps(_mm512_set1_epi32(15), d));
            const __m512 p =
                _mm512_add_ps(_mm512_mul_ps(_mm512_loadu_ps(pos1 + i), vCos), _mm512_mul_ps(q0, vSin));
            const __m512 amp = _mm512_mul_ps(_mm512_add_ps(_mm512_loadu_ps(in + i), tiny),
                                             _mm512_sub_ps(one, _mm512_mul_ps(_mm512_mul_ps(p, p), vDir)));
            const __m512i whole = _mm512_cvttps_epi32(d);
            const __m512 f = _mm512_sub_ps(d, _mm512_cvtepi32_ps(whole));
            _mm512_storeu_si512(wholes + i, whole);
            const __m512 k1 = _mm512_div_ps(one, _mm512_add_ps(one, delta)),
                         k2 = _mm512_div_ps(one, _mm512_sub_ps(one, delta));
            const __m512 fp1 = _mm512_add_ps(f, one), fm1 = _mm512_sub_ps(f, one),
                         fm2 = _mm512_sub_ps(f, two);
            const __m512 q10 =
                _mm512_mul_ps(_mm512_max_ps(_mm512_sub_ps(one, _mm512_mul_ps(fp1, k1)), zero), amp);
            const __m512 q11 =
                _mm512_mul_ps(_mm512_max_ps(_mm512_sub_ps(one, _mm512_mul_ps(f, k1)), zero), amp);
            const __m512 q12 =
                _mm512_mul_ps(_mm512_max_ps(_mm512_add_ps(_mm512_mul_ps(fm1, k1), one), zero), amp);
            const __m512 q13 =
                _mm512_mul_ps(_mm512_max_ps(_mm512_add_ps(_mm512_mul_ps(fm2, k1), one), zero), amp);
            const __m512 q20 =
                _mm512_mul_ps(_mm512_max_ps(_mm512_sub_ps(one, _mm512_mul_ps(fp1, k2)), zero), amp);
            const __m512 q21 =
                _mm512_mul_ps(_mm512_max_ps(_mm512_sub_ps(one, _mm512_mul_ps(f, k2)), zero), amp);
            const __m512 q22 =
                _mm512_mul_ps(_mm512_max_ps(_mm512_add_ps(_mm512_mul_ps(fm1, k2), one), zero), amp);
            const __m512 q23 =
                _mm512_mul_ps(_mm512_max_ps(_mm512_add_ps(_mm512_mul_ps(fm2, k2), one), zero), amp);
            RotaryFramesSixteen(weights1[i], q10, q11, q12, q13);
            RotaryFramesSixteen(weights2[i], q20, q21, q22, q23);
        }
        return i;
    }
#pragma GCC diagnostic pop

    [[gnu::always_inline]] void Weigh(int32_t start, int32_t m) noexcept {
        const float* pos0 = position0 + start;
        const float* pos1 = position1 + start;
        const float* in = input + start;
        // Four frames at a time; max(lo, v) and min(hi, v) are clamp's and max's own comparisons.
        const __m128 vDep = _mm_set1_ps(dep), vCenter = _mm_set1_ps(center), vTop = _mm_set1_ps(top);
        const __m128 vCos = _mm_set1_ps(aCos), vSin = _mm_set1_ps(aSin), vDir = _mm_set1_ps(dir);
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
        const __m128 tiny = _mm_set1_ps(1e-10f);
        int32_t i = 0;
        if (RotaryHasAvx512()) i = WeighSixteen(start, m, i);
        if (RotaryHasAvx2()) i = WeighEight(start, m, i);
        for (; i + 4 <= m; i += 4) {
            const __m128 q0 = _mm_loadu_ps(pos0 + i);
            const __m128 d = _mm_min_ps(vTop, _mm_max_ps(zero, _mm_add_ps(_mm_mul_ps(q0, vDep), vCenter)));
            // The previous frame's delay: d shifted up one lane, the last lane of the previous group first.
            const __m128 dPrev = _mm_castsi128_ps(_mm_or_si128(
                _mm_slli_si128(_mm_castps_si128(d), 4), _mm_cvtsi32_si128(std::bit_cast<int32_t>(prev))));
            const __m128 delta = _mm_sub_ps(d, dPrev);
            prev = _mm_cvtss_f32(_mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 3, 3, 3)));
            const __m128 p = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(pos1 + i), vCos), _mm_mul_ps(q0, vSin));
            const __m128 amp = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(in + i), tiny),
                                          _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(p, p), vDir)));
            const __m128i whole = _mm_cvttps_epi32(d);
            const __m128 f = _mm_sub_ps(d, _mm_cvtepi32_ps(whole));
            _mm_store_si128(reinterpret_cast<__m128i*>(wholes + i), whole);
            const __m128 k1 = _mm_div_ps(one, _mm_add_ps(one, delta)),
                         k2 = _mm_div_ps(one, _mm_sub_ps(one, delta));
            const __m128 fp1 = _mm_add_ps(f, one), fm1 = _mm_sub_ps(f, one), fm2 = _mm_sub_ps(f, two);
            const __m128 q10 = _mm_mul_ps(_mm_max_ps(_mm_sub_ps(one, _mm_mul_ps(fp1, k1)), zero), amp);
            const __m128 q11 = _mm_mul_ps(_mm_max_ps(_mm_sub_ps(one, _mm_mul_ps(f, k1)), zero), amp);
            const __m128 q12 = _mm_mul_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(fm1, k1), one), zero), amp);
            const __m128 q13 = _mm_mul_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(fm2, k1), one), zero), amp);
            const __m128 q20 = _mm_mul_ps(_mm_max_ps(_mm_sub_ps(one, _mm_mul_ps(fp1, k2)), zero), amp);
            const __m128 q21 = _mm_mul_ps(_mm_max_ps(_mm_sub_ps(one, _mm_mul_ps(f, k2)), zero), amp);
            const __m128 q22 = _mm_mul_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(fm1, k2), one), zero), amp);
            const __m128 q23 = _mm_mul_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(fm2, k2), one), zero), amp);
            RotaryFramesFour(weights1[i], q10, q11, q12, q13);
            RotaryFramesFour(weights2[i], q20, q21, q22, q23);
        }
        for (; i < m; ++i) {
            const float d = std::clamp(pos0[i] * dep + center, 0.0f, top);
            const float delta = d - prev;
            prev = d;
            const float p = pos1[i] * aCos + pos0[i] * aSin;
            const float amp = (in[i] + 1e-10f) * (1.0f - p * p * dir);
            const int32_t whole = int32_t(d);
            const float f = d - float(whole);
            wholes[i] = whole;
            const float k1 = 1.0f / (1.0f + delta), k2 = 1.0f / (1.0f - delta);
            weights1[i][0] = std::max(0.0f, 1.0f - (f + 1.0f) * k1) * amp;
            weights1[i][1] = std::max(0.0f, 1.0f - f * k1) * amp;
            weights1[i][2] = std::max(0.0f, (f - 1.0f) * k1 + 1.0f) * amp;
            weights1[i][3] = std::max(0.0f, (f - 2.0f) * k1 + 1.0f) * amp;
            weights2[i][0] = std::max(0.0f, 1.0f - (f + 1.0f) * k2) * amp;
            weights2[i][1] = std::max(0.0f, 1.0f - f * k2) * amp;
            weights2[i][2] = std::max(0.0f, (f - 1.0f) * k2 + 1.0f) * amp;
            weights2[i][3] = std::max(0.0f, (f - 2.0f) * k2 + 1.0f) * amp;
        }
    }

    // Frame i of the chunk weighed last, at start + i of the block.
    // Frame i's two output terms in c0 and c1.
    [[gnu::always_inline]] void Step(int32_t i, float& c0, float& c1) noexcept {
        Adds(i);
        // Each biquad: b0, b1, b2, a2, a1, c.
        const float x1 = r1[i1];
        const float w1 = x1 - a1a1 * s1w1 - a1a2 * s1w2;
        const float y1 = a1c * x1 + a1b0 * w1 + a1b1 * s1w1 + a1b2 * s1w2;
        s1w2 = s1w1, s1w1 = w1;
        const float x2 = r2[i2];
        const float w2 = x2 - a2a1 * s2w1 - a2a2 * s2w2;
        const float y2 = a2c * x2 + a2b0 * w2 + a2b1 * s2w1 + a2b2 * s2w2;
        s2w2 = s2w1, s2w1 = w2;
        r2[i2] = y1;
        r1[i1] = y2;
        Taps(c0, c1);
    }

    // The frame's moving write into both rings.
    [[gnu::always_inline]] void Adds(int32_t i) noexcept {
        const int32_t b1 = Wrap(wholes[i] + i1, L), b2 = Wrap(wholes[i] + i2 + 1, L);
        if (b1 <= L - 4) {
            r1[b1] += weights1[i][0], r1[b1 + 1] += weights1[i][1];
            r1[b1 + 2] += weights1[i][2], r1[b1 + 3] += weights1[i][3];
        } else {
            for (int k = 0; k < 4; ++k)
                r1[Wrap(b1 + k, L)] += weights1[i][k];
        }
        if (b2 <= L - 4) {
            r2[b2] += weights2[i][0], r2[b2 + 1] += weights2[i][1];
            r2[b2 + 2] += weights2[i][2], r2[b2 + 3] += weights2[i][3];
        } else {
            for (int k = 0; k < 4; ++k)
                r2[Wrap(b2 + k, L)] += weights2[i][k];
        }
    }

    // The two taps' terms once the loop's samples are written, then on to the next frame.
    [[gnu::always_inline]] void Taps(float& c0, float& c1) noexcept {
        c0 = (r2[Wrap(i2 + t1, L)] + r1[Wrap(i1 + t1, L)]) * g0;
        c1 = (r2[Wrap(i2 + t2, L)] + r1[Wrap(i1 + t2, L)]) * g1;
        i1 = Wrap(i1 + 1, L);
        if (--i2 < 0) i2 = L - 1;
    }

    // Loops this long take the chunk's indices from Index.
    static constexpr int32_t kIndexedLength = 8;

    // Every index the chunk's m frames use, four frames at a time (a step of four needs at most one
    // wrap), so that the frame loop only loads them: the read points, the write points and the taps.
    [[gnu::always_inline]] void Index(int32_t m) noexcept {
        const __m128i len = _mm_set1_epi32(L), zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
        const __m128i four = _mm_set1_epi32(4), vt1 = _mm_set1_epi32(t1), vt2 = _mm_set1_epi32(t2);
        // v below length: v; else v - length. v below zero: v + length.
        auto wrap = [len](__m128i v) {
            return _mm_sub_epi32(v, _mm_andnot_si128(_mm_cmpgt_epi32(len, v), len));
        };
        auto unwrap = [len, zero](__m128i v) {
            return _mm_add_epi32(v, _mm_and_si128(_mm_cmpgt_epi32(zero, v), len));
        };
        __m128i up = wrap(_mm_add_epi32(_mm_set1_epi32(i1), _mm_setr_epi32(0, 1, 2, 3)));
        __m128i down = unwrap(_mm_sub_epi32(_mm_set1_epi32(i2), _mm_setr_epi32(0, 1, 2, 3)));
        auto put = [](int32_t* at, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(at), v); };
        int32_t i = 0;
        for (; i + 4 <= m; i += 4) {
            const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(wholes + i));
            put(read1 + i, up);
            put(read2 + i, down);
            put(write1 + i, wrap(_mm_add_epi32(w, up)));
            put(write2 + i, wrap(_mm_add_epi32(_mm_add_epi32(w, down), one)));
            put(taps[0] + i, wrap(_mm_add_epi32(down, vt1)));
            put(taps[1] + i, wrap(_mm_add_epi32(up, vt1)));
            put(taps[2] + i, wrap(_mm_add_epi32(down, vt2)));
            put(taps[3] + i, wrap(_mm_add_epi32(up, vt2)));
            up = wrap(_mm_add_epi32(up, four));
            down = unwrap(_mm_sub_epi32(down, four));
        }
        int32_t u = _mm_cvtsi128_si32(up), d = _mm_cvtsi128_si32(down);
        for (; i < m; ++i) {
            read1[i] = u, read2[i] = d;
            write1[i] = Wrap(wholes[i] + u, L), write2[i] = Wrap(wholes[i] + d + 1, L);
            taps[0][i] = Wrap(d + t1, L), taps[1][i] = Wrap(u + t1, L);
            taps[2][i] = Wrap(d + t2, L), taps[3][i] = Wrap(u + t2, L);
            u = Wrap(u + 1, L);
            if (--d < 0) d = L - 1;
        }
        i1 = u;
        i2 = d;
    }

    // Adds and Taps with the indices from Index.
    [[gnu::always_inline]] void AddsIndexed(int32_t i) noexcept {
        const int32_t b1 = write1[i], b2 = write2[i];
        if (b1 <= L - 4) {
            r1[b1] += weights1[i][0], r1[b1 + 1] += weights1[i][1];
            r1[b1 + 2] += weights1[i][2], r1[b1 + 3] += weights1[i][3];
        } else {
            for (int k = 0; k < 4; ++k)
                r1[Wrap(b1 + k, L)] += weights1[i][k];
        }
        if (b2 <= L - 4) {
            r2[b2] += weights2[i][0], r2[b2 + 1] += weights2[i][1];
            r2[b2 + 2] += weights2[i][2], r2[b2 + 3] += weights2[i][3];
        } else {
            for (int k = 0; k < 4; ++k)
                r2[Wrap(b2 + k, L)] += weights2[i][k];
        }
    }
    [[gnu::always_inline]] void TapsIndexed(int32_t i, float& c0, float& c1) noexcept {
        c0 = (r2[taps[0][i]] + r1[taps[1][i]]) * g0;
        c1 = (r2[taps[2][i]] + r1[taps[3][i]]) * g1;
    }

    const float a1b0, a1b1, a1b2, a1a2, a1a1, a1c, a2b0, a2b1, a2b2, a2a2, a2a1, a2c;
    float s1w1, s1w2, s2w1, s2w2;
    const int32_t t1, t2;
    const float g0, g1;
    const float dep, center, aCos, aSin, dir;
    float* const r1;
    float* const r2;
    int32_t i1, i2;
    const int32_t L;
    float prev;
    const float top;
    const float* const position0;
    const float* const position1;
    const float* const input;

    // The straight form: each ring copied out of its circle into a stretch of the spare buffer, so
    // that every position a frame touches sits at a fixed offset from a pointer moving one sample a
    // frame and no access wraps. Ring 1's pointer moves up: the read point at up[0], the filter's
    // result written at up[L], the moving write at up[whole + k]. Ring 2's moves down: the result
    // written at down[0], the read point at down[L], the moving write at down[1 + whole + k]. Taps
    // at up[t] and down[t] (a tap on 0 would read up[L]: that loop keeps the circle).
    float* const spare;
    float* up = nullptr;
    float* down = nullptr;

    // The most frames one copy into the stretches serves.
    static constexpr int32_t kStraightFrames = kRotaryStretch - kWaveguideMaxLength - 1;

    void StraightIn() noexcept {
        up = spare;
        down = spare + 2 * kRotaryStretch - L - 1;
        std::copy(r1 + i1, r1 + L, up);
        std::copy(r1, r1 + i1, up + (L - i1));
        // down[o] = r2[(i2 + o) mod L] for o = 1 .. L.
        std::copy(r2 + i2 + 1, r2 + L, down + 1);
        std::copy(r2, r2 + i2 + 1, down + (L - i2));
    }

    // Back into the circles after the given number of frames.
    void StraightOut(int32_t frames) noexcept {
        i1 = (i1 + frames) % L;
        i2 = ((i2 - frames) % L + L) % L;
        std::copy(up, up + (L - i1), r1 + i1);
        std::copy(up + (L - i1), up + L, r1);
        std::copy(down + 1, down + (L - i2), r2 + i2 + 1);
        std::copy(down + (L - i2), down + L + 1, r2);
    }

    // Whether a write of the chunk's m frames reaches the last position before the read point: its
    // fourth sample then lands on the read point itself (up[0], down[1]), and the sums cannot wait
    // in registers (RotaryWindows) past the filters' stores.
    bool StraightEdge(int32_t m) const noexcept {
        return RotaryAnyAbove(wholes, m, L - 4);
    }

    // The frame's moving write in the straight form through memory, at the pointers u and d.
    [[gnu::always_inline]] void StraightAdds(float* u, float* d, int32_t i) noexcept {
        const int32_t w = wholes[i];
        float* const a = u + w;
        float* const b = d + 1 + w;
        a[0] += weights1[i][0], a[1] += weights1[i][1], a[2] += weights1[i][2];
        (w + 3 == L ? u[0] : a[3]) += weights1[i][3];
        b[0] += weights2[i][0], b[1] += weights2[i][1], b[2] += weights2[i][2];
        (w + 3 == L ? d[1] : b[3]) += weights2[i][3];
    }

    alignas(32) int32_t wholes[kRotaryChunk];
    alignas(16) int32_t read1[kRotaryChunk], read2[kRotaryChunk], write1[kRotaryChunk], write2[kRotaryChunk];
    alignas(16) int32_t taps[4][kRotaryChunk];
    // Each frame's four write weights side by side, one ring's after the other's.
    alignas(64) float weights1[kRotaryChunk][4];
    alignas(64) float weights2[kRotaryChunk][4];
};

// The four biquads of a pair of lines in the lanes of one register (a's two, then b's two), each
// lane with the scalar form's operations in their order.
struct RotaryPairFilters {
    RotaryPairFilters(const RotaryWaveguideRun& a, const RotaryWaveguideRun& b) noexcept
        : b0(_mm_setr_ps(a.a1b0, a.a2b0, b.a1b0, b.a2b0)), b1(_mm_setr_ps(a.a1b1, a.a2b1, b.a1b1, b.a2b1)),
          b2(_mm_setr_ps(a.a1b2, a.a2b2, b.a1b2, b.a2b2)), a1(_mm_setr_ps(a.a1a1, a.a2a1, b.a1a1, b.a2a1)),
          a2(_mm_setr_ps(a.a1a2, a.a2a2, b.a1a2, b.a2a2)), c(_mm_setr_ps(a.a1c, a.a2c, b.a1c, b.a2c)),
          w1(_mm_setr_ps(a.s1w1, a.s2w1, b.s1w1, b.s2w1)), w2(_mm_setr_ps(a.s1w2, a.s2w2, b.s1w2, b.s2w2)) {}

    [[gnu::always_inline]] __m128 Run(__m128 x) noexcept {
        const __m128 w = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(a1, w1)), _mm_mul_ps(a2, w2));
        const __m128 y =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c, x), _mm_mul_ps(b0, w)), _mm_mul_ps(b1, w1)),
                       _mm_mul_ps(b2, w2));
        w2 = w1;
        w1 = w;
        return y;
    }

    void Store(RotaryWaveguideRun& a, RotaryWaveguideRun& b) const noexcept {
        alignas(16) float s1[4], s2[4];
        _mm_store_ps(s1, w1);
        _mm_store_ps(s2, w2);
        a.s1w1 = s1[0], a.s2w1 = s1[1], b.s1w1 = s1[2], b.s2w1 = s1[3];
        a.s1w2 = s2[0], a.s2w2 = s2[1], b.s1w2 = s2[2], b.s2w2 = s2[3];
    }

    const __m128 b0, b1, b2, a1, a2, c;
    __m128 w1, w2;
};

// The same with the chunk's indices from Index.
[[gnu::always_inline]] inline void RotaryPairStepIndexed(RotaryWaveguideRun& a, RotaryWaveguideRun& b,
                                                         RotaryPairFilters& f, int32_t i, float& a0,
                                                         float& a1, float& b0, float& b1) noexcept {
    a.AddsIndexed(i);
    b.AddsIndexed(i);
    const int32_t ra1 = a.read1[i], ra2 = a.read2[i], rb1 = b.read1[i], rb2 = b.read2[i];
    const __m128 y = f.Run(_mm_setr_ps(a.r1[ra1], a.r2[ra2], b.r1[rb1], b.r2[rb2]));
    a.r2[ra2] = _mm_cvtss_f32(y);
    a.r1[ra1] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
    b.r2[rb2] = _mm_cvtss_f32(_mm_movehl_ps(y, y));
    b.r1[rb1] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 3, 3)));
    a.TapsIndexed(i, a0, a1);
    b.TapsIndexed(i, b0, b1);
}

// One frame of both lines: the writes, the four biquads side by side, the loops' writes, the taps.
[[gnu::always_inline]] inline void RotaryPairStep(RotaryWaveguideRun& a, RotaryWaveguideRun& b,
                                                  RotaryPairFilters& f, int32_t i, float& a0, float& a1,
                                                  float& b0, float& b1) noexcept {
    a.Adds(i);
    b.Adds(i);
    const __m128 y = f.Run(_mm_setr_ps(a.r1[a.i1], a.r2[a.i2], b.r1[b.i1], b.r2[b.i2]));
    // Lane 0 is the first ring's filter: it feeds the second ring, and lane 1 the first.
    a.r2[a.i2] = _mm_cvtss_f32(y);
    a.r1[a.i1] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
    b.r2[b.i2] = _mm_cvtss_f32(_mm_movehl_ps(y, y));
    b.r1[b.i1] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 3, 3)));
    a.Taps(a0, a1);
    b.Taps(b0, b1);
}

// A line's two moving writes with the sums carried in registers from frame to frame: lanes 1 to 3
// hold the three positions the next frame's write shares with this one's (up[w .. w + 2] and
// down[w + 2 .. w + 4] at the next frame's pointers), so that no frame loads what the frame before
// stored, each lane adding in the frames' order as through memory. Each frame stores its four sums
// whole, so that memory stays current for the taps and the filters.
struct RotaryWindows {
    [[gnu::always_inline]] void Load(const float* u, const float* d, int32_t at) noexcept {
        w = at;
        c1 = _mm_setr_ps(0.0f, u[at], u[at + 1], u[at + 2]);
        c2 = _mm_setr_ps(0.0f, d[at + 2], d[at + 3], d[at + 4]);
    }
    // Frame i's write, weights k1 and k2, at the frame's pointers.
    [[gnu::always_inline]] void Add(float* u, float* d, int32_t whole, const float* k1,
                                    const float* k2) noexcept {
        if (whole != w) [[unlikely]]
            Load(u, d, whole);
        // Ring 1: the new position in lane 0, turned to the top.
        const __m128 t = _mm_move_ss(c1, _mm_load_ss(u + whole + 3));
        c1 = _mm_add_ps(_mm_shuffle_ps(t, t, _MM_SHUFFLE(0, 3, 2, 1)), _mm_load_ps(k1));
        _mm_storeu_ps(u + whole, c1);
        // Ring 2: the new position at the bottom; the top one, done, turned to lane 0.
        const __m128 r = _mm_add_ps(_mm_move_ss(c2, _mm_load_ss(d + 1 + whole)), _mm_load_ps(k2));
        _mm_storeu_ps(d + 1 + whole, r);
        c2 = _mm_shuffle_ps(r, r, _MM_SHUFFLE(2, 1, 0, 3));
    }
    __m128 c1, c2;
    int32_t w;
};

// The frames of a chunk in the straight form, both lines side by side. Shared: both add into the
// same pair of outputs, each output once per frame with a's term first.
template <bool Edge, bool Shared>
[[gnu::always_inline]] inline void RotaryStraightFrames(RotaryWaveguideRun& a, RotaryWaveguideRun& b,
                                                        RotaryPairFilters& filters, int32_t m, float* a0,
                                                        float* a1, float* b0, float* b1) noexcept {
    // In locals: the ring stores might otherwise be taken to change the filters' states.
    RotaryPairFilters f = filters;
    float* ua = a.up;
    float* da = a.down;
    float* ub = b.up;
    float* db = b.down;
    const std::ptrdiff_t la = a.L, lb = b.L, ta1 = a.t1, ta2 = a.t2, tb1 = b.t1, tb2 = b.t2;
    const float ga0 = a.g0, ga1 = a.g1, gb0 = b.g0, gb1 = b.g1;
    RotaryWindows wa, wb;
    if constexpr (!Edge) {
        wa.Load(ua, da, a.wholes[0]);
        wb.Load(ub, db, b.wholes[0]);
    }
    for (int32_t i = 0; i < m; ++i) {
        if constexpr (Edge) {
            a.StraightAdds(ua, da, i);
            b.StraightAdds(ub, db, i);
        } else {
            wa.Add(ua, da, a.wholes[i], a.weights1[i], a.weights2[i]);
            wb.Add(ub, db, b.wholes[i], b.weights1[i], b.weights2[i]);
        }
        const __m128 y = f.Run(_mm_setr_ps(ua[0], da[la], ub[0], db[lb]));
        // Lane 0 is the first ring's filter: it feeds the second ring, and lane 1 the first.
        da[0] = _mm_cvtss_f32(y);
        ua[la] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
        db[0] = _mm_cvtss_f32(_mm_movehl_ps(y, y));
        ub[lb] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 3, 3)));
        const float ca0 = (da[ta1] + ua[ta1]) * ga0, ca1 = (da[ta2] + ua[ta2]) * ga1;
        const float cb0 = (db[tb1] + ub[tb1]) * gb0, cb1 = (db[tb2] + ub[tb2]) * gb1;
        if constexpr (Shared) {
            a0[i] = a0[i] + ca0 + cb0;
            a1[i] = a1[i] + ca1 + cb1;
        } else {
            a0[i] += ca0;
            a1[i] += ca1;
            b0[i] += cb0;
            b1[i] += cb1;
        }
        ++ua, --da, ++ub, --db;
    }
    a.up = ua, a.down = da, b.up = ub, b.down = db;
    filters.w1 = f.w1, filters.w2 = f.w2;
}

template <bool Shared>
[[gnu::always_inline]] inline void RotaryStraightChunk(RotaryWaveguideRun& a, RotaryWaveguideRun& b,
                                                       RotaryPairFilters& f, int32_t m, float* a0, float* a1,
                                                       float* b0, float* b1) noexcept {
    if (a.StraightEdge(m) || b.StraightEdge(m))
        RotaryStraightFrames<true, Shared>(a, b, f, m, a0, a1, b0, b1);
    else
        RotaryStraightFrames<false, Shared>(a, b, f, m, a0, a1, b0, b1);
}

// The same with the wider instructions' three-operand forms (no fused products: each step rounds
// as the plain form does).
template <bool Shared>
[[gnu::target("avx2")]] [[gnu::noinline]] void
RotaryStraightChunkWide(RotaryWaveguideRun& a, RotaryWaveguideRun& b, RotaryPairFilters& f, int32_t m,
                        float* a0, float* a1, float* b0, float* b1) noexcept {
    RotaryStraightChunk<Shared>(a, b, f, m, a0, a1, b0, b1);
}

// Both lines over the piece in the straight form: pieces longer than the stretches serve go
// through them in turns.
void RotaryStraightPair(MovingSourceWaveguide& ga, MovingSourceWaveguide& gb, RotaryWaveguideRun& a,
                        RotaryWaveguideRun& b, RotaryPairFilters& f, int32_t n) noexcept {
    const bool wide = RotaryHasAvx2();
    constexpr int32_t kTurn = RotaryWaveguideRun::kStraightFrames / kRotaryChunk * kRotaryChunk;
    for (int32_t turn = 0; turn < n; turn += kTurn) {
        const int32_t end = std::min(n, turn + kTurn);
        a.StraightIn();
        b.StraightIn();
        for (int32_t start = turn; start < end; start += kRotaryChunk) {
            const int32_t m = std::min(kRotaryChunk, end - start);
            a.Weigh(start, m);
            b.Weigh(start, m);
            float* const a0 = ga.output0 + start;
            float* const a1 = ga.output1 + start;
            float* const b0 = gb.output0 + start;
            float* const b1 = gb.output1 + start;
            const bool shared = a0 == b0 && a1 == b1 && a0 != a1;
            if (shared && wide)
                RotaryStraightChunkWide<true>(a, b, f, m, a0, a1, b0, b1);
            else if (shared)
                RotaryStraightChunk<true>(a, b, f, m, a0, a1, b0, b1);
            else if (wide)
                RotaryStraightChunkWide<false>(a, b, f, m, a0, a1, b0, b1);
            else
                RotaryStraightChunk<false>(a, b, f, m, a0, a1, b0, b1);
        }
        a.StraightOut(end - turn);
        b.StraightOut(end - turn);
    }
}

} // namespace

void MovingSourceWaveguide::Process() noexcept {
    if (!buffer || length < 3) return;
    const int32_t n = engine->pieceFrames;
    RotaryWaveguideRun run(*this);
    for (int32_t start = 0; start < n; start += kRotaryChunk) {
        const int32_t m = std::min(kRotaryChunk, n - start);
        run.Weigh(start, m);
        for (int32_t i = 0; i < m; ++i) {
            float c0, c1;
            run.Step(i, c0, c1);
            output0[start + i] += c0;
            output1[start + i] += c1;
        }
    }
    run.Store(*this);
}

void MovingSourceWaveguideProcessPair(MovingSourceWaveguide& a, MovingSourceWaveguide& b) noexcept {
    if (!a.buffer || a.length < 3 || !b.buffer || b.length < 3 || a.engine != b.engine) {
        a.Process();
        b.Process();
        return;
    }
    const int32_t n = a.engine->pieceFrames;
    RotaryWaveguideRun ra(a), rb(b);
    RotaryPairFilters filters(ra, rb);
    if (a.tap1 > 0 && a.tap2 > 0 && b.tap1 > 0 && b.tap2 > 0) {
        RotaryStraightPair(a, b, ra, rb, filters, n);
        filters.Store(ra, rb);
        ra.Store(a);
        rb.Store(b);
        return;
    }
    const bool indexed =
        a.length >= RotaryWaveguideRun::kIndexedLength && b.length >= RotaryWaveguideRun::kIndexedLength;
    for (int32_t start = 0; start < n; start += kRotaryChunk) {
        const int32_t m = std::min(kRotaryChunk, n - start);
        ra.Weigh(start, m);
        rb.Weigh(start, m);
        float* const a0 = a.output0 + start;
        float* const a1 = a.output1 + start;
        float* const b0 = b.output0 + start;
        float* const b1 = b.output1 + start;
        if (a0 == b0 && a1 == b1 && a0 != a1 && indexed) {
            ra.Index(m);
            rb.Index(m);
            for (int32_t i = 0; i < m; ++i) {
                float ca0, ca1, cb0, cb1;
                RotaryPairStepIndexed(ra, rb, filters, i, ca0, ca1, cb0, cb1);
                a0[i] = a0[i] + ca0 + cb0;
                a1[i] = a1[i] + ca1 + cb1;
            }
        } else if (a0 == b0 && a1 == b1 && a0 != a1) {
            // Both add into the same pair of outputs: each output once per frame, a's term first.
            for (int32_t i = 0; i < m; ++i) {
                float ca0, ca1, cb0, cb1;
                RotaryPairStep(ra, rb, filters, i, ca0, ca1, cb0, cb1);
                a0[i] = a0[i] + ca0 + cb0;
                a1[i] = a1[i] + ca1 + cb1;
            }
        } else {
            for (int32_t i = 0; i < m; ++i) {
                float ca0, ca1, cb0, cb1;
                RotaryPairStep(ra, rb, filters, i, ca0, ca1, cb0, cb1);
                a0[i] += ca0;
                a1[i] += ca1;
                b0[i] += cb0;
                b1[i] += cb1;
            }
        }
    }
    filters.Store(ra, rb);
    ra.Store(a);
    rb.Store(b);
}

} // namespace mizar::plugins

#undef MIZAR_NO_FP_CONTRACT
