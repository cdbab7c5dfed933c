/*
 * Splits the input into bands and tracks the loudness of each. A band runs through two band-pass
 * sections in series, tuned slightly above and below its centre, and then a rectifying follower
 * with separate attack and release. VocoderAnalysisBankConfigure has to set the layout and
 * coefficients before Process can do useful work; filter and envelope state carries over from one
 * piece to the next. The outputs are control signals, with one envelope value per control block
 * instead of one per sample.
 */
#include "plugins/instrumentdsp/vocoder/analysis_bank.h"

#include "plugins/framework/dsp_path.h"

#include <cmath>
#include <complex>
#include <emmintrin.h>

namespace mizar::plugins {
namespace {

// Added inside the recursions so that the states do not decay into denormal numbers, which are
// slow to compute with, when the input falls silent.
constexpr float kGuard = 1.0e-10f;
constexpr double kPi = 3.14159265358979323846;
// Sections above this fraction of the rate would fold over; the top band is held below it.
constexpr double kHighestSectionFraction = 0.49;

// Coefficients are already divided by a0. The middle numerator term is zero and the last is -b, so
// one b is enough.
struct BandPass {
    double b, a1, a2;
};

// Numerator b(1 - z^-2), peak gain 1 at hz, bandwidth d = 1/Q.
BandPass DesignBandPass(double hz, double d, double rate) {
    // The tangent below grows without bound as hz nears half the rate. At 48000 Hz the cap is
    // 23520 Hz.
    hz = std::min(hz, kHighestSectionFraction * rate);
    const double k = 1.0 / std::tan(kPi * hz / rate);
    const double a0 = k * k + d * k + 1.0;
    const double b = d * k / a0;
    return {b, 2.0 * (1.0 - k * k) / a0, 1.0 - 2.0 * b};
}

// Numerator and denominator are both multiplied by z^2, which leaves the ratio unchanged and
// avoids negative powers.
double SquaredMagnitude(const BandPass& s, double hz, double rate) {
    const std::complex<double> z = std::polar(1.0, 2.0 * kPi * hz / rate);
    const std::complex<double> num = s.b * (z * z - 1.0);
    const std::complex<double> den = z * z + s.a1 * z + s.a2;
    return std::norm(num) / std::norm(den);
}

// The follower covers about 90% of a step in `ms` milliseconds; 10 ms at 48000 Hz gives about
// 0.0048. Zero milliseconds follows at once.
float FollowerCoefficient(float ms, float rate) {
    if (ms == 0.0f) return 1.0f;
    return float(1.0 - std::exp(-2300.0 / (double(rate) * ms)));
}

} // namespace

VocoderAnalysisBank::VocoderAnalysisBank(const DspAlgorithm* e) : DspObject(e), input(DspZeroBuffer()) {
    for (auto& o : bandOutput)
        o = DspScratchBuffer();
}

const float* VocoderAnalysisBank::SetInput(int32_t index, const float* buffer) {
    return DspObjectSetInputFirst(input, index, buffer);
}

float* VocoderAnalysisBank::SetOutput(int32_t index, float* buffer) {
    // A null buffer puts the slot back on the scratch buffer, so the band loops have somewhere to
    // write. An index out of range changes nothing.
    if (index >= 0 && index < kVocoderMaxBands) bandOutput[index] = buffer ? buffer : DspScratchBuffer();
    return buffer;
}

// Clears the state of all possible bands, not just those in use. Configuring leaves this state
// alone, so a retune carries on from the running values.
void VocoderAnalysisBank::Reset() noexcept {
    for (int32_t i = 0; i < kVocoderMaxBands; ++i)
        w1A[i] = w2A[i] = w1B[i] = w2B[i] = envelope[i] = 0.0f;
}

void VocoderAnalysisBank::VocoderAnalysisBankConfigure(float band_count, float low_hz, float high_hz,
                                                       float freeze, float attack_ms,
                                                       float release_ms) noexcept {
    const double fs = engine->sampleRate;
    layout = VocoderBandLayoutCompute(VocoderBandCount(band_count), low_hz, high_hz);
    bandCount = layout.count;
    const double d = 1.0 / layout.sectionQ;
    for (int32_t i = 0; i < bandCount; ++i) {
        const double fc = layout.centre[i];
        // Multiplying one section and dividing the other keeps their geometric mean at the centre:
        // 1000 Hz with a stagger of 1.1 gives 1100 and about 909 Hz.
        const BandPass a = DesignBandPass(fc * layout.stagger, d, fs);
        const BandPass b = DesignBandPass(fc / layout.stagger, d, fs);
        // Unity at the centre. With the sections mirrored about it (the usual case) this is
        // b_A b_B / |H_B|^2; it stays exact when the top section had to be held below half the rate.
        const double at = std::min(fc, kHighestSectionFraction * fs);
        // Both numerator factors are folded into this one gain, because the processing loops apply
        // it once, after the first section, and run the second without scaling.
        gainA[i] = float(a.b * b.b / std::sqrt(SquaredMagnitude(a, at, fs) * SquaredMagnitude(b, at, fs)));
        a1A[i] = float(a.a1);
        a2A[i] = float(a.a2);
        a1B[i] = float(b.a1);
        a2B[i] = float(b.a2);
    }
    if (freeze != 0.0f) {
        // With both coefficients at zero the envelope keeps its last value, while the filters go
        // on running.
        attackCoefficient = releaseCoefficient = 0.0f;
    } else {
        attackCoefficient = FollowerCoefficient(attack_ms, float(fs));
        releaseCoefficient = FollowerCoefficient(release_ms, float(fs));
    }
}

void VocoderAnalysisBank::Process() noexcept {
    // The first band's output stands for the whole bank: while it is on the scratch buffer, no
    // band is processed.
    if (!active || bandOutput[0] == DspScratchBuffer()) return;
    const int32_t n = engine->pieceFrames;
    const int32_t c = engine->controlBlock > 0 ? engine->controlBlock : 1;
    int32_t i = 0;
    // Groups of four go first and the scalar loop takes the rest: with 18 bands, 0 to 15 go in
    // fours, then 16 and 17 singly.
    if (DspPathUsesVectorForm())
        for (; i + 4 <= bandCount; i += 4)
            ProcessFourBands(i, n, c);
    for (; i < bandCount; ++i)
        ProcessBand(i, n, c);
}

void VocoderAnalysisBank::ProcessBand(int32_t i, int32_t n, int32_t c) noexcept {
    const float* x = input;
    float* out = bandOutput[i];
    float s1 = w1A[i], s2 = w2A[i], t1 = w1B[i], t2 = w2B[i], e = envelope[i];
    const float g = gainA[i], p1 = a1A[i], p2 = a2A[i], q1 = a1B[i], q2 = a2B[i];
    const float up = attackCoefficient, down = releaseCoefficient;
    int32_t k = 0;
    for (int32_t j = 0; j < n; ++j) {
        // s1 and s2 hold the section's last two inner values, so they may shift only after y1 has
        // used the older one.
        const float w0 = x[j] + kGuard - p1 * s1 - p2 * s2 + kGuard;
        const float y1 = (w0 - s2 + kGuard) * g;
        s2 = s1;
        s1 = w0;
        const float u0 = y1 - q1 * t1 - q2 * t2 + kGuard;
        const float y2 = u0 - t2;
        t2 = t1;
        t1 = u0;
        const float delta = std::fabs(y2) - e;
        e += delta * (delta > 0.0f ? up : down);
        // Writes at the end of each control block and at the last sample, so a short final block
        // counts too: n = 20 and c = 8 store at j = 7, 15 and 19.
        if ((j + 1) % c == 0 || j == n - 1) out[k++] = e;
    }
    w1A[i] = s1;
    w2A[i] = s2;
    w1B[i] = t1;
    w2B[i] = t2;
    envelope[i] = e;
}

// Does the arithmetic of ProcessBand, in the same order, for bands i to i + 3; a change to one
// belongs in the other. The aligned loads need 16-byte aligned arrays and an i that is a multiple
// of four.
void VocoderAnalysisBank::ProcessFourBands(int32_t i, int32_t n, int32_t c) noexcept {
    const __m128 guard = _mm_set1_ps(kGuard);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 up = _mm_set1_ps(attackCoefficient), down = _mm_set1_ps(releaseCoefficient);
    const __m128 g = _mm_load_ps(gainA + i), p1 = _mm_load_ps(a1A + i), p2 = _mm_load_ps(a2A + i);
    const __m128 q1 = _mm_load_ps(a1B + i), q2 = _mm_load_ps(a2B + i);
    __m128 s1 = _mm_load_ps(w1A + i), s2 = _mm_load_ps(w2A + i);
    __m128 t1 = _mm_load_ps(w1B + i), t2 = _mm_load_ps(w2B + i);
    __m128 e = _mm_load_ps(envelope + i);
    float* out[4] = {bandOutput[i], bandOutput[i + 1], bandOutput[i + 2], bandOutput[i + 3]};
    alignas(16) float lanes[4];
    const float* x = input;
    int32_t k = 0;
    for (int32_t j = 0; j < n; ++j) {
        const __m128 xj = _mm_add_ps(_mm_set1_ps(x[j]), guard);
        const __m128 w0 =
            _mm_add_ps(_mm_sub_ps(_mm_sub_ps(xj, _mm_mul_ps(p1, s1)), _mm_mul_ps(p2, s2)), guard);
        const __m128 y1 = _mm_mul_ps(_mm_add_ps(_mm_sub_ps(w0, s2), guard), g);
        s2 = s1;
        s1 = w0;
        const __m128 u0 =
            _mm_add_ps(_mm_sub_ps(_mm_sub_ps(y1, _mm_mul_ps(q1, t1)), _mm_mul_ps(q2, t2)), guard);
        const __m128 y2 = _mm_sub_ps(u0, t2);
        t2 = t1;
        t1 = u0;
        const __m128 delta = _mm_sub_ps(_mm_and_ps(y2, absMask), e);
        // The comparison yields all ones or all zeros per lane, which picks attack or release for
        // each band without a branch.
        const __m128 rising = _mm_cmpgt_ps(delta, _mm_setzero_ps());
        const __m128 coef = _mm_or_ps(_mm_and_ps(rising, up), _mm_andnot_ps(rising, down));
        e = _mm_add_ps(e, _mm_mul_ps(delta, coef));
        if ((j + 1) % c == 0 || j == n - 1) {
            _mm_store_ps(lanes, e);
            for (int l = 0; l < 4; ++l)
                out[l][k] = lanes[l];
            ++k;
        }
    }
    _mm_store_ps(w1A + i, s1);
    _mm_store_ps(w2A + i, s2);
    _mm_store_ps(w1B + i, t1);
    _mm_store_ps(w2B + i, t2);
    _mm_store_ps(envelope + i, e);
}

} // namespace mizar::plugins
