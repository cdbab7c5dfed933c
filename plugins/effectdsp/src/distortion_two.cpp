/*
 * Models a two-stage distortion: pre-emphasis, a biased curve with a high-pass after it, a second
 * such pair, de-emphasis, and a mix with the dry input. DistortionTwoKernel cuts each block into
 * pieces and hands them to one DistortionTwoUnit per channel, which works in its own buffer. Where
 * both channels qualify, DistortionTwoPair runs the chain for the two side by side with results
 * meant to equal the single path, and each unit then does its own mix. The curve exists in a
 * scalar, an SSE2 and an AVX2 form whose constants have to agree.
 */
#include "plugins/effectdsp/distortion_two.h"

#include "graphics/exceptions.h"
#include "plugins/framework/builtin_plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <new>

namespace mizar::plugins {
namespace {

constexpr float kEmphasisHz = 1000.0f;
constexpr float kDcHz = 20.0f;
constexpr float kSmoothingMs = 20.0f;
constexpr float kBypassMix = 1.0e-5f;

struct Model {
    float bias1, bias2, driveBase, stage2Base, driveSlope, stage2Slope;
};
constexpr Model kModels[3] = {
    {0.165f, 0.155f, 0.08f, 0.15f, 0.22f, 0.0f},     // "growl"
    {0.25f, 0.25f, 0.03f, 3.0f, 0.27f, -2.05f},      // "Bity"
    {-0.055f, -0.105f, 0.14f, 0.094f, 0.0f, 0.856f}, // "Nasty"
};

inline float Glide(float v, float target, float coefficient) {
    return v + (target - v + kDenormalGuard) * coefficient;
}

// The glide's values over a piece; once it has come to rest (a step no longer changes it) every
// value is the same and the serial chain is skipped. Answers the value after the piece.
float GlideRun(float v, float target, float coefficient, float* values, int32_t n) {
    if (Glide(v, target, coefficient) == v) {
        std::fill(values, values + n, v);
        return v;
    }
    for (int32_t k = 0; k < n; ++k) {
        // The value is stored before the step, so the first frame of a piece uses what the piece
        // before left behind.
        values[k] = v;
        v = Glide(v, target, coefficient);
    }
    return v;
}

} // namespace

namespace {

// Every branch is computed and one is chosen, so the stage loops run without jumps and vectorise;
// a value that is not a number takes the lowest branch.
inline float Curve(float value) {
    const double v = value;
    // This parabola has its top at v = 0.320018 with the value 0.630035, so the flat branch above
    // it joins without a step or a corner.
    const double middle = (3.9375 - 6.152 * v) * v;
    const double u = v + 1.03084;
    const double u2 = u * u, u4 = u2 * u2;
    // It meets the parabola near -0.3973 at v = -0.08862 and the floor at v = -1.7548. Moving a
    // limit or a constant alone would put a step into the curve.
    const double low = 0.75 * (u4 * u4 * u4 + 0.33333298563957214 * u) - 1.0;
    double r = v >= -1.7548 ? low : -1.165451;
    r = v > -0.08862 ? middle : r;
    r = v > 0.320018 ? 0.630035 : r;
    return float(r);
}

inline __m128d CurvePair(__m128d v) {
    const __m128d middle = _mm_mul_pd(_mm_sub_pd(_mm_set1_pd(3.9375), _mm_mul_pd(_mm_set1_pd(6.152), v)), v);
    const __m128d u = _mm_add_pd(v, _mm_set1_pd(1.03084));
    const __m128d u2 = _mm_mul_pd(u, u), u4 = _mm_mul_pd(u2, u2);
    const __m128d u12 = _mm_mul_pd(_mm_mul_pd(u4, u4), u4);
    const __m128d low = _mm_sub_pd(
        _mm_mul_pd(_mm_set1_pd(0.75), _mm_add_pd(u12, _mm_mul_pd(_mm_set1_pd(0.33333298563957214), u))),
        _mm_set1_pd(1.0));
    // Selects with and / andnot, as SSE2 has no blend. An ordered comparison with not a number
    // gives an empty mask, so such lanes fall to the floor as in Curve.
    auto pick = [](__m128d mask, __m128d a, __m128d b) {
        return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
    };
    __m128d r = pick(_mm_cmpge_pd(v, _mm_set1_pd(-1.7548)), low, _mm_set1_pd(-1.165451));
    r = pick(_mm_cmpgt_pd(v, _mm_set1_pd(-0.08862)), middle, r);
    return pick(_mm_cmpgt_pd(v, _mm_set1_pd(0.320018)), _mm_set1_pd(0.630035), r);
}

// w = T(gain x w + bias) - rest over a piece, four samples at a time, exactly as Curve gives it.
void CurveRun(float* w, const float* gain, float bias, float rest, int32_t n) {
    const __m128 b = _mm_set1_ps(bias), r = _mm_set1_ps(rest);
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128 a = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(gain + k), _mm_loadu_ps(w + k)), b);
        const __m128 lo = _mm_cvtpd_ps(CurvePair(_mm_cvtps_pd(a)));
        // The upper two floats are moved down first, because the conversion to double reads just
        // the lower two.
        const __m128 hi = _mm_cvtpd_ps(CurvePair(_mm_cvtps_pd(_mm_movehl_ps(a, a))));
        _mm_storeu_ps(w + k, _mm_sub_ps(_mm_movelh_ps(lo, hi), r));
    }
    // The last zero to three samples go through the scalar curve.
    for (; k < n; ++k)
        w[k] = Curve(gain[k] * w[k] + bias) - rest;
}

} // namespace

float DistortionTwoCurve(float value) noexcept {
    return Curve(value);
}

DistortionTwoUnit::DistortionTwoUnit(const DspAlgorithm* e)
    : DspObject(e), dcFilter1(e), dcFilter2(e), input(DspZeroBuffer()), output(DspScratchBuffer()) {
    workBuffer.reset(new (std::nothrow) float[size_t(engine->maxFrames)]());
    gainBuffer.reset(new (std::nothrow) float[size_t(engine->maxFrames)]());
    secondGainBuffer.reset(new (std::nothrow) float[size_t(engine->maxFrames)]());
    if (!workBuffer || !gainBuffer || !secondGainBuffer) graphics::GfxThrowAllocationError();
    smoothing = GlideCoefficient(kSmoothingMs, engine->sampleRate);
    // The record wants a mutable pointer, hence the cast; Process uses this record as a source
    // only.
    inputRecord.samples = const_cast<float*>(input);
    workRecord.samples = workBuffer.get();
}

const float* DistortionTwoUnit::SetInput(int32_t, const float* buffer) {
    // A null buffer is replaced, not stored, and the record is updated with it so that both always
    // name the same samples.
    input = buffer ? buffer : DspZeroBuffer();
    inputRecord.samples = const_cast<float*>(input);
    return input;
}

float* DistortionTwoUnit::SetOutput(int32_t, float* buffer) {
    return output = buffer ? buffer : DspScratchBuffer();
}

void DistortionTwoUnit::DistortionTwoUnitSetStrides(int32_t in_stride, int32_t out_stride) noexcept {
    inStride_ = in_stride;
    outStride_ = out_stride;
    inputRecord.stride = in_stride;
}

void DistortionTwoUnit::DistortionTwoUnitInit() {
    for (BiquadSection* f : {&dcFilter1, &dcFilter2}) {
        f->BiquadSectionSetType(10);
        f->BiquadSectionSetFrequency(kDcHz);
        // Both filters read and write the work buffer, so each runs in place between two curve
        // passes.
        f->SetInput(0, workBuffer.get());
        f->SetOutput(0, workBuffer.get());
    }
    preEmphasis.Configure(1, 1);
    deEmphasis.Configure(1, 1);
    inputRecord.stride = inStride_;
    workRecord.stride = 1;
    workRecord.samples = workBuffer.get();
    // Computed here, once the engine has its rate: in the constructor it would always be 44.1 kHz's.
    smoothing = GlideCoefficient(kSmoothingMs, engine->sampleRate);
}

void DistortionTwoUnit::DistortionTwoUnitReset() noexcept {
    // Both stage gains are negated, so each stage inverts and the two inversions cancel. Taking
    // the targets directly means the first frames after a reset do not glide.
    smoothedStage1 = -(inputGain * drive);
    smoothedStage2 = -stage2Gain;
    smoothedOutput = outputGain;
    smoothedMix = mix;
    dcFilter1.Reset();
    dcFilter2.Reset();
    preEmphasis.Reset();
    deEmphasis.Reset();
}

void DistortionTwoUnit::DistortionTwoSetDrive(float amount) noexcept {
    const float a = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 1.0f);
    // Kept so that DistortionTwoSelectModel can apply the same amount to another model's lines.
    driveAmount = a;
    drive = driveBase + a * driveSlope;
    stage2Gain = stage2Base + a * stage2Slope;
    // Both gains have changed, so the output gain is derived anew; this replaces a value set
    // through DistortionTwoSetOutputGain.
    DistortionTwoNormalize();
}

void DistortionTwoUnit::DistortionTwoSetInputGain(float db) noexcept {
    // Beyond +-120 dB the gain would only overflow; not a number counts as 0 dB.
    db = std::isnan(db) ? 0.0f : std::clamp(db, -120.0f, 120.0f);
    // Not followed by a normalisation: more input gain drives the curves harder instead of being
    // compensated.
    inputGain = float(std::pow(10.0, 0.05 * double(db)));
}

void DistortionTwoUnit::DistortionTwoSelectModel(int32_t model) noexcept {
    // An unknown model number keeps the current constants, but the steps below still run,
    // including the reset.
    if (model >= 0 && model <= 2) {
        const Model& m = kModels[model];
        bias1 = m.bias1;
        bias2 = m.bias2;
        driveBase = m.driveBase;
        stage2Base = m.stage2Base;
        driveSlope = m.driveSlope;
        stage2Slope = m.stage2Slope;
    }
    // The rest values must be fresh before DistortionTwoSetDrive, whose normalisation subtracts
    // them. The reset comes last so that the smoothed gains take the new targets.
    rest1 = DistortionTwoCurve(bias1);
    rest2 = DistortionTwoCurve(bias2);
    DistortionTwoSetDrive(driveAmount);
    DistortionTwoUnitReset();
}

void DistortionTwoUnit::DistortionTwoSetTone(float db) noexcept {
    if (std::isnan(db)) db = 0.0f;
    // The shelves get opposite gains around the same corner: highs raised before the curves are
    // lowered after them. The tone thus changes what is distorted more than the overall balance.
    preEmphasis.SetParams(kEmphasisHz, db, 1, engine->sampleRate);
    deEmphasis.SetParams(kEmphasisHz, -db, 1, engine->sampleRate);
}

void DistortionTwoUnit::DistortionTwoSetMix(float value) noexcept {
    mix = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

void DistortionTwoUnit::DistortionTwoSetStage1Gain(float value) noexcept {
    // Written so that not a number and negative values become 0. There is no upper limit here;
    // DistortionTwoNormalize catches gains that leave the float range.
    drive = value > 0.0f ? value : 0.0f;
    DistortionTwoNormalize();
}

void DistortionTwoUnit::DistortionTwoSetStage2Gain(float value) noexcept {
    stage2Gain = value > 0.0f ? value : 0.0f;
    DistortionTwoNormalize();
}

void DistortionTwoUnit::DistortionTwoSetBias1(float value) noexcept {
    bias1 = 0.25f * (std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f));
    // The rest is the curve's value at the bias. Were it left stale, silence would come out as a
    // constant offset.
    rest1 = DistortionTwoCurve(bias1);
    DistortionTwoNormalize();
}

void DistortionTwoUnit::DistortionTwoSetBias2(float value) noexcept {
    bias2 = 0.25f * (std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f));
    rest2 = DistortionTwoCurve(bias2);
    DistortionTwoNormalize();
}

void DistortionTwoUnit::DistortionTwoSetOutputGain(float db) noexcept {
    db = std::isnan(db) ? 0.0f : std::clamp(db, -120.0f, 120.0f);
    outputGain = float(std::pow(10.0, 0.05 * double(db)));
}

// Probes the two curves with inputs of -0.05 and 0.05 and sets the output gain so that their span
// of 0.1 comes out as 0.1 again. "Growl" at amount 0 needs a gain of about 21.5. Filters, emphasis
// and input gain are not part of the probe.
void DistortionTwoUnit::DistortionTwoNormalize() noexcept {
    auto y = [&](float s) {
        const float first = DistortionTwoCurve(s * 0.05f * drive + bias1) - rest1;
        return DistortionTwoCurve(stage2Gain * first + bias2) - rest2;
    };
    const float up = y(1.0f), down = y(-1.0f);
    // A gain of 0 in either stage, or both probes on a flat part of the curve, gives no span; the
    // wet path is then muted instead of dividing by 0.
    outputGain = up == down ? 0.0f : 0.1f / (up - down);
    if (!std::isfinite(outputGain)) outputGain = 0.0f;
}

// A dry unit may be skipped only when input and output are the same samples at the same stride;
// otherwise the dry signal still has to be carried across.
bool DistortionTwoUnit::DistortionTwoUnitSkips() const noexcept {
    return !active || engine->pieceFrames <= 0 ||
           (mix == 0.0f && smoothedMix < kBypassMix && input == output && inStride_ == outStride_);
}

// The paired path takes one set of shelf coefficients for the whole piece, so the emphasis may not
// be gliding, and it implements just this one filter mode.
bool DistortionTwoUnit::DistortionTwoUnitPairs() const noexcept {
    auto settled = [](const EqSectionKernel& e) { return e.channels && e.glide.count == 0; };
    auto plain = [](const BiquadSection& b) { return b.active && b.outputMode == 1; };
    return settled(preEmphasis) && settled(deEmphasis) && plain(dcFilter1) && plain(dcFilter2);
}

namespace {

inline __m128 DistortionPairShelf(__m128 x, bool pass, __m128 g, __m128 b, __m128& z) {
    if (pass) return x; // a flat shelf passes its input as it is
    const __m128 xg = _mm_add_ps(x, _mm_set1_ps(kDenormalGuard));
    const __m128 v = _mm_sub_ps(_mm_mul_ps(g, xg), _mm_mul_ps(b, z));
    // The high shelf's sign is -1: x + v - z.
    const __m128 y = _mm_add_ps(_mm_add_ps(xg, v), _mm_mul_ps(_mm_set1_ps(-1.0f), z));
    // z takes v only after y has used the old value; a flat shelf returns earlier and leaves z
    // untouched.
    z = v;
    return y;
}

inline __m128 DistortionPairBiquad(__m128 x, const float (&k)[2][6], __m128& s1, __m128& s2) {
    // The columns of k are c, b0, b1, b2, a1, a2, in the order DistortionTwoPair fills them. c is
    // a direct path from the input beside the recursive part.
    const __m128 c = _mm_setr_ps(k[0][0], k[1][0], 0, 0), b0 = _mm_setr_ps(k[0][1], k[1][1], 0, 0);
    const __m128 b1 = _mm_setr_ps(k[0][2], k[1][2], 0, 0), b2 = _mm_setr_ps(k[0][3], k[1][3], 0, 0);
    const __m128 a1 = _mm_setr_ps(k[0][4], k[1][4], 0, 0), a2 = _mm_setr_ps(k[0][5], k[1][5], 0, 0);
    const __m128 xg = _mm_add_ps(x, _mm_set1_ps(kDenormalGuard));
    const __m128 w = _mm_sub_ps(_mm_sub_ps(xg, _mm_mul_ps(a1, s1)), _mm_mul_ps(a2, s2));
    const __m128 y = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(c, xg), _mm_mul_ps(b0, w)), _mm_mul_ps(b1, s1)), _mm_mul_ps(b2, s2));
    // s1 has to be handed to s2 before it is overwritten.
    s2 = s1;
    s1 = w;
    return y;
}

inline __m128 DistortionPairCurve(__m128 gain, __m128 w, __m128 bias, __m128 rest) {
    const __m128 a = _mm_add_ps(_mm_mul_ps(gain, w), bias);
    return _mm_sub_ps(_mm_cvtpd_ps(CurvePair(_mm_cvtps_pd(a))), rest);
}

} // namespace

namespace {

bool DistortionHasPackedPipeline() noexcept {
    // Asked once and remembered. Calling the packed pipeline on a processor without AVX2 would
    // stop the program on an illegal instruction.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// What the packed pipeline reads and the states it carries, lanes [left, right] of each stage.
struct DistortionPairState {
    __m128 preG, preB, deG, deB, bias1, rest1, bias2, rest2;
    float k1[2][6], k2[2][6];
    bool prePass, dePass;
    __m128 preZ, deZ, s11, s12, s21, s22;
};

// The pipeline of DistortionTwoPair with its six stages in three registers: the two shelves (the
// pre-emphasis of frame t and the de-emphasis of frame t - 5), the two curves (frames t - 1 and
// t - 3, in four doubles) and the two high-passes (frames t - 2 and t - 4). A lane outside the
// piece leaves its state as it is.
[[gnu::target("avx2")]] void DistortionPackedPipeline(DistortionPairState& q, const float* inL, int32_t sl,
                                                      const float* inR, int32_t sr, const float* const* gain1,
                                                      const float* const* gain2, float* wl, float* wr,
                                                      int32_t n) noexcept {
    // Lanes 0 and 1 hold left and right of the earlier stage of each kind, lanes 2 and 3 those of
    // the later stage.
    const __m128 shelfG = _mm_movelh_ps(q.preG, q.deG), shelfB = _mm_movelh_ps(q.preB, q.deB);
    const __m128 passMask = _mm_castsi128_ps(
        _mm_setr_epi32(q.prePass ? -1 : 0, q.prePass ? -1 : 0, q.dePass ? -1 : 0, q.dePass ? -1 : 0));
    const __m128 bias = _mm_movelh_ps(q.bias1, q.bias2), rest = _mm_movelh_ps(q.rest1, q.rest2);
    auto coefficient = [&](int32_t i) { return _mm_setr_ps(q.k1[0][i], q.k1[1][i], q.k2[0][i], q.k2[1][i]); };
    const __m128 c = coefficient(0), b0 = coefficient(1), b1 = coefficient(2), b2 = coefficient(3);
    const __m128 a1 = coefficient(4), a2 = coefficient(5);
    const __m128 guard = _mm_set1_ps(kDenormalGuard), minusOne = _mm_set1_ps(-1.0f);
    __m128 shelfZ = _mm_movelh_ps(q.preZ, q.deZ), s1 = _mm_movelh_ps(q.s11, q.s21),
           s2 = _mm_movelh_ps(q.s12, q.s22);
    __m128 shelfOut = _mm_setzero_ps(), curveOut = shelfOut, highOut = shelfOut;
    const __m256d c3 = _mm256_set1_pd(3.9375), c6 = _mm256_set1_pd(6.152), shift = _mm256_set1_pd(1.03084);
    const __m256d third = _mm256_set1_pd(0.33333298563957214), quarter3 = _mm256_set1_pd(0.75);
    const __m256d oneD = _mm256_set1_pd(1.0), floorAt = _mm256_set1_pd(-1.7548),
                  floorV = _mm256_set1_pd(-1.165451);
    const __m256d middleAt = _mm256_set1_pd(-0.08862), topAt = _mm256_set1_pd(0.320018);
    const __m256d topV = _mm256_set1_pd(0.630035);
    auto lanesIn = [](int32_t t, int32_t from, int32_t to) { return t >= from && t < to ? -1 : 0; };
    // Five extra steps drain the pipeline: with n = 4 there are 9 steps, and frame 3 enters at t =
    // 3 and is written at t = 8.
    for (int32_t t = 0; t < n + 5; ++t) {
        // Each stage's input is what the stage before it made in the step before.
        const int32_t f0 = t < n ? t : 0, f1 = t >= 1 && t - 1 < n ? t - 1 : 0,
                      f3 = t >= 3 && t - 3 < n ? t - 3 : 0;
        // Outside the piece the indices fall back to 0, which keeps the reads in bounds. What is
        // computed from them is masked out of the states and never written.
        const __m128 x = _mm_setr_ps(inL[std::ptrdiff_t(f0) * sl], inR[std::ptrdiff_t(f0) * sr], 0, 0);
        // The pre-emphasis takes the new frame, the de-emphasis the second high-pass from lanes 2
        // and 3.
        const __m128 shelfIn = _mm_shuffle_ps(x, highOut, _MM_SHUFFLE(3, 2, 1, 0));
        // The first curve reads the pre-emphasis and the second curve the first high-pass; these
        // are the lower lanes of both registers.
        const __m128 curveIn = _mm_movelh_ps(shelfOut, highOut);
        const __m128 highIn = curveOut;
        const bool edge = t < 5 || t >= n;
        __m128 shelfOn = _mm_castsi128_ps(_mm_set1_epi32(-1)), highOn = shelfOn;
        // Between the first five steps and the last five all lanes are busy, so the masks stay
        // fully set and are not computed.
        if (edge) {
            const int32_t a = lanesIn(t, 0, n), b = lanesIn(t, 5, n + 5);
            shelfOn = _mm_castsi128_ps(_mm_setr_epi32(a, a, b, b));
            const int32_t e = lanesIn(t, 2, n + 2), g = lanesIn(t, 4, n + 4);
            highOn = _mm_castsi128_ps(_mm_setr_epi32(e, e, g, g));
        }
        // The shelves: x + v - z, or the input itself where a shelf is flat.
        const __m128 xg = _mm_add_ps(shelfIn, guard);
        const __m128 v = _mm_sub_ps(_mm_mul_ps(shelfG, xg), _mm_mul_ps(shelfB, shelfZ));
        const __m128 shelved = _mm_add_ps(_mm_add_ps(xg, v), _mm_mul_ps(minusOne, shelfZ));
        // The state advances where the frame lies inside the piece and the shelf is not flat, as
        // in DistortionPairShelf.
        shelfZ = _mm_blendv_ps(shelfZ, v, _mm_andnot_ps(passMask, shelfOn));
        const __m128 newShelf = _mm_blendv_ps(shelved, shelfIn, passMask);
        // The curves, in double.
        const __m128 gains = _mm_setr_ps(gain1[0][f1], gain1[1][f1], gain2[0][f3], gain2[1][f3]);
        const __m256d value = _mm256_cvtps_pd(_mm_add_ps(_mm_mul_ps(gains, curveIn), bias));
        const __m256d middle = _mm256_mul_pd(_mm256_sub_pd(c3, _mm256_mul_pd(c6, value)), value);
        const __m256d u = _mm256_add_pd(value, shift);
        const __m256d u2 = _mm256_mul_pd(u, u), u4 = _mm256_mul_pd(u2, u2);
        const __m256d u12 = _mm256_mul_pd(_mm256_mul_pd(u4, u4), u4);
        const __m256d low =
            _mm256_sub_pd(_mm256_mul_pd(quarter3, _mm256_add_pd(u12, _mm256_mul_pd(third, u))), oneD);
        __m256d curve = _mm256_blendv_pd(floorV, low, _mm256_cmp_pd(value, floorAt, _CMP_GE_OQ));
        curve = _mm256_blendv_pd(curve, middle, _mm256_cmp_pd(value, middleAt, _CMP_GT_OQ));
        curve = _mm256_blendv_pd(curve, topV, _mm256_cmp_pd(value, topAt, _CMP_GT_OQ));
        const __m128 newCurve = _mm_sub_ps(_mm256_cvtpd_ps(curve), rest);
        // The high-passes.
        const __m128 hg = _mm_add_ps(highIn, guard);
        const __m128 w = _mm_sub_ps(_mm_sub_ps(hg, _mm_mul_ps(a1, s1)), _mm_mul_ps(a2, s2));
        const __m128 newHigh =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c, hg), _mm_mul_ps(b0, w)), _mm_mul_ps(b1, s1)),
                       _mm_mul_ps(b2, s2));
        // Shifted before s1 is replaced; lanes switched off keep both values.
        s2 = _mm_blendv_ps(s2, s1, highOn);
        s1 = _mm_blendv_ps(s1, w, highOn);
        if (t >= 5) {
            // Lanes 2 and 3 of the shelves are left and right of the finished frame, five steps
            // after it came in.
            wl[t - 5] = _mm_cvtss_f32(_mm_shuffle_ps(newShelf, newShelf, _MM_SHUFFLE(2, 2, 2, 2)));
            wr[t - 5] = _mm_cvtss_f32(_mm_shuffle_ps(newShelf, newShelf, _MM_SHUFFLE(3, 3, 3, 3)));
        }
        shelfOut = newShelf;
        curveOut = newCurve;
        highOut = newHigh;
    }
    q.preZ = shelfZ;
    // The later stage's states sit in the upper lanes and are moved down to where the caller reads
    // them.
    q.deZ = _mm_movehl_ps(shelfZ, shelfZ);
    q.s11 = s1;
    q.s21 = _mm_movehl_ps(s1, s1);
    q.s12 = s2;
    q.s22 = _mm_movehl_ps(s2, s2);
}

} // namespace

// Both channels' units through the emphasis, the two stages and their high-passes side by side, one
// lane each, frame by frame: every lane with its own unit's operations, so each work buffer holds
// what the unit's own passes would give it.
void DistortionTwoPair(DistortionTwoUnit& l, DistortionTwoUnit& r, bool packed) noexcept {
    const int32_t n = l.engine->pieceFrames;
    DistortionTwoUnit* u[2] = {&l, &r};
    float* gain1[2];
    float* gain2[2];
    for (int32_t c = 0; c < 2; ++c) {
        DistortionTwoUnit& x = *u[c];
        gain1[c] = x.gainBuffer.get();
        // Both gain runs are needed at the same time here, as the two curves work on different
        // frames in one step. Process gets by with one buffer.
        gain2[c] = x.secondGainBuffer.get();
        x.smoothedStage1 = GlideRun(x.smoothedStage1, -(x.inputGain * x.drive), x.smoothing, gain1[c], n);
        x.smoothedStage2 = GlideRun(x.smoothedStage2, -x.stage2Gain, x.smoothing, gain2[c], n);
        x.preEmphasis.replay = x.preEmphasis.glide;
        x.deEmphasis.replay = x.deEmphasis.glide;
    }
    auto lanes = [&](auto get) { return _mm_setr_ps(get(l), get(r), 0, 0); };
    // Taken from the left unit for both lanes, which is why ProcessorProcess compares the two
    // units first.
    const bool prePass = l.preEmphasis.glide.current.g == 0.0f;
    const bool dePass = l.deEmphasis.glide.current.g == 0.0f;
    const __m128 preG = lanes([](auto& x) { return x.preEmphasis.glide.current.g; });
    const __m128 preB = lanes([](auto& x) { return x.preEmphasis.glide.current.b; });
    const __m128 deG = lanes([](auto& x) { return x.deEmphasis.glide.current.g; });
    const __m128 deB = lanes([](auto& x) { return x.deEmphasis.glide.current.b; });
    __m128 preZ = lanes([](auto& x) { return x.preEmphasis.channels[0]; });
    __m128 deZ = lanes([](auto& x) { return x.deEmphasis.channels[0]; });
    const __m128 bias1 = lanes([](auto&x) { return x.bias1; }), rest1 = lanes([](auto&x) { return x.rest1; });
    const __m128 bias2 = lanes([](auto&x) { return x.bias2; }), rest2 = lanes([](auto&x) { return x.rest2; });
    float k1[2][6], k2[2][6];
    for (int32_t c = 0; c < 2; ++c)
        for (auto [f, k] : {std::pair{&u[c]->dcFilter1, &k1[c]}, std::pair{&u[c]->dcFilter2, &k2[c]}}) {
            (*k)[0] = f->c, (*k)[1] = f->b0, (*k)[2] = f->b1, (*k)[3] = f->b2, (*k)[4] = f->a1,
            (*k)[5] = f->a2;
        }
    __m128 s11 = lanes([](auto&x) { return x.dcFilter1.w1; }),
           s12 = lanes([](auto&x) { return x.dcFilter1.w2; });
    __m128 s21 = lanes([](auto&x) { return x.dcFilter2.w1; }),
           s22 = lanes([](auto&x) { return x.dcFilter2.w2; });
    const float* inL = l.input;
    const float* inR = r.input;
    const int32_t sl = l.inputRecord.stride, sr = r.inputRecord.stride;
    float* wl = l.workBuffer.get();
    float* wr = r.workBuffer.get();
    // Both branches start from the same states and gains; the flag lets a caller ask for the SSE2
    // form.
    if (packed && DistortionHasPackedPipeline()) {
        DistortionPairState q{preG, preB,    deG,    deB,  bias1, rest1, bias2, rest2, {},
                              {},   prePass, dePass, preZ, deZ,   s11,   s12,   s21,   s22};
        std::memcpy(q.k1, k1, sizeof k1);
        std::memcpy(q.k2, k2, sizeof k2);
        DistortionPackedPipeline(q, inL, sl, inR, sr, gain1, gain2, wl, wr, n);
        preZ = q.preZ, deZ = q.deZ, s11 = q.s11, s12 = q.s12, s21 = q.s21, s22 = q.s22;
    } else {
        // Software-pipelined: in step t the stages work on frames t down to t - 5, each on what the
        // stage before it made in step t - 1, so one step's stages do not wait on each other and only
        // each filter's own recursion runs from step to step.
        __m128 pre = _mm_setzero_ps(), first = pre, high1 = pre, second = pre, high2 = pre;
        for (int32_t t = 0; t < n + 5; ++t) {
            // The stages run from last to first, so each reads its predecessor's value of the step
            // before. In forward order a frame would fall through several stages in one step.
            if (t >= 5) {
                const int32_t k = t - 5;
                const __m128 w = DistortionPairShelf(high2, dePass, deG, deB, deZ);
                wl[k] = _mm_cvtss_f32(w);
                wr[k] = _mm_cvtss_f32(_mm_shuffle_ps(w, w, _MM_SHUFFLE(1, 1, 1, 1)));
            }
            if (t >= 4 && t - 4 < n) high2 = DistortionPairBiquad(second, k2, s21, s22);
            if (t >= 3 && t - 3 < n)
                second = DistortionPairCurve(_mm_setr_ps(gain2[0][t - 3], gain2[1][t - 3], 0, 0), high1,
                                             bias2, rest2);
            if (t >= 2 && t - 2 < n) high1 = DistortionPairBiquad(first, k1, s11, s12);
            if (t >= 1 && t - 1 < n)
                first = DistortionPairCurve(_mm_setr_ps(gain1[0][t - 1], gain1[1][t - 1], 0, 0), pre, bias1,
                                            rest1);
            if (t < n)
                pre = DistortionPairShelf(
                    _mm_setr_ps(inL[std::ptrdiff_t(t) * sl], inR[std::ptrdiff_t(t) * sr], 0, 0), prePass,
                    preG, preB, preZ);
        }
    }
    alignas(16) float v[4];
    auto back = [&](__m128 x, auto put) {
        _mm_store_ps(v, x);
        put(l, v[0]);
        put(r, v[1]);
    };
    // A flat shelf never touched its state, so there is nothing to store.
    if (!prePass) back(preZ, [](auto& x, float f) { x.preEmphasis.channels[0] = f; });
    if (!dePass) back(deZ, [](auto& x, float f) { x.deEmphasis.channels[0] = f; });
    back(s11, [](auto& x, float f) { x.dcFilter1.w1 = f; });
    back(s12, [](auto& x, float f) { x.dcFilter1.w2 = f; });
    back(s21, [](auto& x, float f) { x.dcFilter2.w1 = f; });
    back(s22, [](auto& x, float f) { x.dcFilter2.w2 = f; });
}

void DistortionTwoUnit::Process() noexcept {
    if (DistortionTwoUnitSkips()) return;
    const int32_t n = engine->pieceFrames;
    // Both records carry the length of this piece, which may be shorter than the buffers.
    inputRecord.frames = workRecord.frames = n;
    // Also gathers the strided input into the contiguous work buffer, where the rest of the chain
    // works in place.
    preEmphasis.ProcessorProcess(&inputRecord, &workRecord);
    float* w = workBuffer.get();
    const float c = smoothing;
    // The gliding gains first (a short serial chain), then the curve over the block.
    float* gain = gainBuffer.get();
    smoothedStage1 = GlideRun(smoothedStage1, -(inputGain * drive), c, gain, n);
    CurveRun(w, gain, bias1, rest1, n);
    dcFilter1.Process();
    // The gain buffer is free again because the first curve has finished with it.
    smoothedStage2 = GlideRun(smoothedStage2, -stage2Gain, c, gain, n);
    CurveRun(w, gain, bias2, rest2, n);
    dcFilter2.Process();
    deEmphasis.ProcessorProcess(&workRecord, &workRecord);
    DistortionTwoUnitMix();
}

void DistortionTwoUnit::DistortionTwoUnitMix() noexcept {
    const int32_t n = engine->pieceFrames;
    const float* w = workBuffer.get();
    const float c = smoothing;
    float m = smoothedMix, g = smoothedOutput;
    // With both glides at rest the factors are constant and the smoothed values need no storing.
    if (Glide(m, mix, c) == m && Glide(g, outputGain, c) == g) {
        const float dry = 1.0f - m, wet = g;
        for (int32_t k = 0; k < n; ++k) {
            // The input is read before the output is written, so both may be the same buffer at
            // the same stride.
            const float x = input[std::ptrdiff_t(k) * inStride_];
            output[std::ptrdiff_t(k) * outStride_] = x * dry + wet * w[k] * m;
        }
        return;
    }
    for (int32_t k = 0; k < n; ++k) {
        const float x = input[std::ptrdiff_t(k) * inStride_];
        output[std::ptrdiff_t(k) * outStride_] = x * (1.0f - m) + g * w[k] * m;
        m = Glide(m, mix, c);
        g = Glide(g, outputGain, c);
    }
    smoothedMix = m;
    smoothedOutput = g;
}

DistortionTwoKernel::DistortionTwoKernel(int32_t max_frames)
    : DspAlgorithm(std::clamp(max_frames, 1, kDspMaxFrames)) {}

// Builds the units, then sets the rate, then initialises them; the last step reads the engine's
// rate. Both units are made for mono too, since ProcessorProcess refers to the second in either
// case.
void DistortionTwoKernel::DistortionTwoKernelPrepare(int32_t, float sample_rate) {
    int32_t ins = 2, outs = 2;
    if (owner) owner->GetChannelCounts(ins, outs);
    // One output means mono; other counts are run as stereo. Without an owner the counts stay at
    // 2.
    outputChannels = outs == 1 ? 1 : 2;
    inputChannels = outputChannels;
    try {
        for (auto& u : units)
            u = std::make_unique<DistortionTwoUnit>(this);
    } catch (const std::bad_alloc&) {
        graphics::GfxThrowAllocationError();
    }
    DspAlgorithmSetSampleRate(*this, KernelConfigureRate(sample_rate));
    for (auto& u : units)
        u->DistortionTwoUnitInit();
}

void DistortionTwoKernel::DistortionTwoKernelReset() noexcept {
    for (auto& u : units)
        if (u) u->DistortionTwoUnitReset();
}

int32_t DistortionTwoKernel::ProcessorProcess(const ChannelBufferRecord* in,
                                              ChannelBufferRecord* out) noexcept {
    const int32_t frames = in[0].frames;
    // Prepare makes both units together, so testing the first is enough.
    if (!units[0]) return 0;
    if (frames <= 0) return frames;
    const int32_t channels = outputChannels == 2 ? 2 : 1;
    // Blocks longer than the units' work buffers are taken in pieces.
    for (int32_t at = 0; at < frames; at += maxFrames) {
        const int32_t n = std::min(maxFrames, frames - at);
        pieceFrames = n;
        piecePosition = 0;
        framesRendered += n;
        piecesRendered += 1;
        for (int32_t c = 0; c < channels; ++c) {
            DistortionTwoUnit& u = *units[c];
            u.SetInput(0, in[c].samples ? in[c].samples + std::ptrdiff_t(at) * in[c].stride : nullptr);
            u.SetOutput(0, out[c].samples ? out[c].samples + std::ptrdiff_t(at) * out[c].stride : nullptr);
            u.DistortionTwoUnitSetStrides(in[c].samples ? in[c].stride : 1,
                                          out[c].samples ? out[c].stride : 1);
        }
        DistortionTwoUnit& l = *units[0];
        DistortionTwoUnit& r = *units[1];
        // The two channels side by side where both run their whole chain with settled emphasis.
        if (channels == 2 && pairs && !l.DistortionTwoUnitSkips() && !r.DistortionTwoUnitSkips() &&
            l.DistortionTwoUnitPairs() && r.DistortionTwoUnitPairs() &&
            (l.preEmphasis.glide.current.g == 0.0f) == (r.preEmphasis.glide.current.g == 0.0f) &&
            (l.deEmphasis.glide.current.g == 0.0f) == (r.deEmphasis.glide.current.g == 0.0f)) {
            // Fills both work buffers before either output is written, so the two mixes follow as
            // a separate step.
            DistortionTwoPair(l, r, packedPairs);
            l.DistortionTwoUnitMix();
            r.DistortionTwoUnitMix();
            continue;
        }
        for (int32_t c = 0; c < channels; ++c)
            units[c]->Process();
    }
    return frames;
}

} // namespace mizar::plugins
