/*
 * Implements two recursive filters that read one input buffer and write or add to one output
 * buffer. Setters turn frequency, resonance and gain into coefficients, and Process runs these
 * over the engine's current piece, carrying two state values from one call to the next. The
 * state-variable filter picks its output by mode from one recursion, while the biquad computes
 * coefficients by type for one shared loop.
 */
#include "plugins/framework/filter_blocks.h"

#include <cmath>

namespace mizar::plugins {
namespace {

constexpr float kDenormalGuard = 1e-10f;
constexpr float kPi = 3.1415927f;

// Mode is a template argument, so the choice of output costs nothing per sample. State and
// coefficients are held in locals, and the state is written back once at the end.
template <int Mode> void RunSvf(StateVariableFilter& s, const float* in, float* out, int32_t n) noexcept {
    float band = s.band, low = s.low;
    const float f = s.f, q = s.q, g = s.gain;
    for (int32_t i = 0; i < n; ++i) {
        // The guard keeps a silent tail out of denormal numbers; it is far below any signal.
        const float x = in[i] + kDenormalGuard;
        const float h = x - q * band - low;
        // The order matters: h uses the previous band and low, then low integrates the band just
        // updated. The coefficient ceiling in StateVariableFilterSet holds for this order.
        band += f * h;
        low += f * band;
        // Modes 0, 1 and 3 give high, band and low; 2 adds the band to the output, 4 is low minus
        // high and 5 a notch. Modes 6 and 7 scale the band by q, which makes its peak about 1 at
        // any resonance, so mode 6 has a centre gain near 1 + g.
        float y;
        if constexpr (Mode == 0)
            y = g * h;
        else if constexpr (Mode == 1)
            y = g * band;
        else if constexpr (Mode == 2)
            y = out[i] + g * band;
        else if constexpr (Mode == 3)
            y = g * low;
        else if constexpr (Mode == 4)
            y = g * (low - h);
        else if constexpr (Mode == 5)
            y = g * (x - q * band);
        else if constexpr (Mode == 6)
            y = x + g * q * band;
        else
            y = g * q * band;
        out[i] = y;
    }
    s.band = band;
    s.low = low;
}

} // namespace

StateVariableFilter::StateVariableFilter(const DspAlgorithm* e)
    : DspObject(e), input(DspZeroBuffer()), output(DspScratchBuffer()) {}

const float* StateVariableFilter::SetInput(int32_t index, const float* buffer) {
    return DspObjectSetInputFirst(input, index, buffer);
}

float* StateVariableFilter::SetOutput(int32_t index, float* buffer) {
    return DspObjectSetOutputFirst(output, index, buffer);
}

void StateVariableFilter::StateVariableFilterSet(float hz, float g, float resonance, int32_t m) noexcept {
    hz = hz > 20000.0f ? 20000.0f : (hz < 0.0f ? 0.0f : hz);
    resonance = resonance > 1000.0f ? 1000.0f : (resonance < 0.5f ? 0.5f : resonance);
    m = m > 7 ? 7 : (m < 0 ? 0 : m);
    f = 2.0f * std::sin(engine->sampleRateInv * hz * kPi);
    q = 1.0f / resonance;
    // Keeps the recursion stable by lowering the ceiling on f as damping grows. At 48000 Hz, 20000
    // Hz gives f of about 1.93, but resonance 1 caps it at 0.207 + 2 - 1 = 1.207.
    const float bound = 0.207f * q * q + 2.0f - q;
    if (bound < f) f = bound;
    mode = m;
    gain = g;
}

// Changes f alone, so damping, mode and gain carry over. Neither the clamp nor the ceiling of
// StateVariableFilterSet is applied, so hz must already be in range.
void StateVariableFilter::StateVariableFilterSetFrequency(float hz) noexcept {
    f = 2.0f * std::sin(engine->sampleRateInv * hz * kPi);
}

void StateVariableFilter::Process() noexcept {
    // An inactive filter does not write at all, so the output buffer keeps what it held.
    if (!active) return;
    const int32_t n = engine->pieceFrames;
    if (mode == 2 && input == output) return; // adding a band into its own input is not defined
    switch (mode) {
    case 0:
        RunSvf<0>(*this, input, output, n);
        break;
    case 1:
        RunSvf<1>(*this, input, output, n);
        break;
    case 2:
        RunSvf<2>(*this, input, output, n);
        break;
    case 3:
        RunSvf<3>(*this, input, output, n);
        break;
    case 4:
        RunSvf<4>(*this, input, output, n);
        break;
    case 5:
        RunSvf<5>(*this, input, output, n);
        break;
    case 6:
        RunSvf<6>(*this, input, output, n);
        break;
    default:
        RunSvf<7>(*this, input, output, n);
        break;
    }
}

BiquadSection::BiquadSection(const DspAlgorithm* e)
    : DspObject(e), input(DspZeroBuffer()), output(DspScratchBuffer()) {}

// The index is ignored: any port number sets the single input, unlike in StateVariableFilter.
const float* BiquadSection::SetInput(int32_t, const float* buffer) {
    return input = buffer ? buffer : DspZeroBuffer();
}

float* BiquadSection::SetOutput(int32_t, float* buffer) {
    return output = buffer ? buffer : DspScratchBuffer();
}

// Like the other setters, recomputes all coefficients at once but leaves w1 and w2 alone, so a
// running signal continues from its current state.
void BiquadSection::BiquadSectionSetType(int32_t t) noexcept {
    type = t;
    BiquadSectionUpdate();
}
void BiquadSection::BiquadSectionSetFrequency(float hz) noexcept {
    frequency = hz;
    BiquadSectionUpdate();
}
void BiquadSection::BiquadSectionSetQ(float v) noexcept {
    q = v;
    BiquadSectionUpdate();
}
void BiquadSection::FilterSetValueAndUpdate(float g) noexcept {
    outputGain = g;
    BiquadSectionUpdate();
}
void BiquadSection::BiquadSectionSetGainDb(float db) noexcept {
    gainDb = db;
    BiquadSectionUpdate();
}
void BiquadSection::BiquadSectionSetShape(float s, float s2) noexcept {
    shapeS = s;
    shapeS2 = s2;
    BiquadSectionUpdate();
}

// Finds shape values that give the type 0 low-pass a Q of qq and a level 3 dB down at b times its
// prewarped frequency. Both arguments must be non-zero. With qq = 0.7071 and b = 1, x is 1 and
// shapeS is 1.414, the Butterworth case.
void BiquadSection::BiquadSectionSetShapeFromQ(float qq, float b) noexcept {
    const double q2 = double(qq) * qq, b2v = double(b) * b, b4 = b2v * b2v;
    const double x =
        (b2v - 2.0 * q2 * b2v - std::sqrt(b4 - 4.0 * q2 * b4 + 8.0 * q2 * q2 * b4)) * -0.5 / (q2 * b4);
    shapeS2 = float(x);
    shapeS = float(std::sqrt(x) / qq);
    BiquadSectionUpdate();
}

// Note the order: a2 comes before a1, and the direct gain c is last.
void BiquadSection::BiquadSectionGetCoefficients(float* six) const noexcept {
    six[0] = b0, six[1] = b1, six[2] = b2, six[3] = a2, six[4] = a1, six[5] = c;
}

void BiquadSection::BiquadSectionUpdate() noexcept {
    double B0 = 0, B1 = 0, B2 = 0, A1 = 0, A2 = 0, C = 0;
    const double fs = engine->sampleRate;
    const double theta = double(engine->sampleRateInv) * frequency * M_PI;
    const auto cot = [](double th) { return std::cos(th) / std::sin(float(th)); };
    // Bilinear transform constant, which puts the design frequency exactly where asked. A quarter
    // of the sample rate gives theta = pi / 4 and K = 1. The types that use K need a frequency
    // above zero.
    const double K = cot(theta);
    const double P1 = shapeS, P2 = shapeS2, Q = q;
    switch (type) {
    case 0: {
        const double n = 1.0 / ((K * P2 + P1) * K + 1.0);
        B0 = B2 = n, B1 = 2.0 * n;
        A1 = 2.0 * (1.0 - P2 * K * K) * n;
        A2 = (1.0 - K * P1 + P2 * K * K) * n;
        break;
    }
    case 1: {
        const double t = K / Q, d = K * K + t + 1.0;
        B0 = t / d, B1 = 0, B2 = -t / d;
        A1 = 2.0 * (1.0 - K * K) / d;
        A2 = 1.0 - 2.0 * t / d;
        break;
    }
    case 2: {
        const double n = 1.0 / ((K + P1) * K + P2);
        B0 = K * K * n, B1 = -2.0 * K * K * n, B2 = K * K * n;
        A1 = 2.0 * (P2 - K * K) * n;
        A2 = (P2 - K * P1 + K * K) * n;
        break;
    }
    case 3:
    case 4: {
        const double A = std::pow(10.0, gainDb * 0.05);
        const double g = A - 1.0;
        // Lowering Q for a cut makes it the mirror image of the equal boost. The band-pass peaks
        // at g, so type 4, which adds the input through C, reaches 1 + g = A at the centre; type 3
        // yields the band part alone.
        const double qq = g < 0.0 ? A * Q : Q;
        const double t = K / ((theta / std::tan(theta)) * qq);
        const double d = K * K + t + 1.0, u = t / d;
        B0 = u * g, B1 = 0, B2 = -u * g;
        A1 = 2.0 * (1.0 - K * K) / d;
        A2 = 1.0 - 2.0 * u;
        C = type == 4 ? 1.0 : 0.0;
        break;
    }
    case 5: {
        const double A = std::pow(10.0, gainDb * 0.05);
        // High shelf: input plus a first-order high-pass scaled by A - 1. For a cut the corner
        // moves down by A so that the curve mirrors the boost.
        const double f2 = gainDb < 0.0f ? frequency * A : frequency;
        const double k2 = cot(double(engine->sampleRateInv) * f2 * M_PI);
        const double v = k2 / (1.0 + k2);
        C = 1.0, B0 = v * (A - 1.0), B1 = -v * (A - 1.0), A1 = 1.0 - 2.0 * v;
        break;
    }
    case 7: {
        const double A = std::pow(10.0, gainDb * 0.05);
        // Low shelf counterpart of type 5. A cut moves the corner up instead, and the arctangent
        // keeps it below half the sample rate however deep the cut.
        const double f2 = gainDb < 0.0f ? (fs / M_PI) * std::atan(theta / A) : frequency;
        const double k2 = cot(double(engine->sampleRateInv) * f2 * M_PI);
        const double v = 1.0 / (k2 + 1.0);
        C = 1.0, B0 = B1 = v * (A - 1.0), A1 = 2.0 * v - 1.0;
        break;
    }
    case 6:
    case 8: {
        // A is the square root of the linear gain, since the shelf formulas reach A * A: 12 dB
        // gives A of about 2 and a shelf gain of about 4.
        const double A = std::pow(10.0, gainDb * 0.025);
        const double S = Q > 2.0 ? 2.0 : Q;
        const double w = 2.0 * theta, sw = std::sin(w), cw = std::cos(w);
        const double beta = sw * std::sqrt((A * A + 1.0) / S - (A - 1.0) * (A - 1.0));
        if (type == 6) {
            const double a0 = (A + 1) - (A - 1) * cw + beta;
            B0 = A * ((A + 1) + (A - 1) * cw - beta) / a0;
            B1 = -2 * A * ((A - 1) + (A + 1) * cw) / a0;
            B2 = A * ((A + 1) + (A - 1) * cw + beta) / a0;
            A1 = 2 * ((A - 1) - (A + 1) * cw) / a0;
            A2 = ((A + 1) - (A - 1) * cw - beta) / a0;
        } else {
            const double a0 = (A + 1) + (A - 1) * cw + beta;
            B0 = A * ((A + 1) - (A - 1) * cw - beta) / a0;
            B1 = 2 * A * ((A - 1) - (A + 1) * cw) / a0;
            B2 = A * ((A + 1) - (A - 1) * cw + beta) / a0;
            A1 = -2 * ((A - 1) + (A + 1) * cw) / a0;
            A2 = ((A + 1) + (A - 1) * cw - beta) / a0;
        }
        break;
    }
    case 9: {
        // First-order low-pass. With K = 1, v is 0.5 and A1 is 0, which averages two neighbouring
        // samples.
        const double v = 1.0 / (K + 1.0);
        B0 = B1 = v, A1 = 2.0 * v - 1.0;
        break;
    }
    case 10: {
        // High-pass partner of type 9 with the same A1; at equal frequency and gain the two
        // outputs add up to the input.
        const double v = K / (K + 1.0);
        B0 = v, B1 = -v, A1 = 1.0 - 2.0 * v;
        break;
    }
    case 11: {
        const double k2 = 1.0 / std::tan(frequency / fs * 4.881092505882783);
        const double v = (1.0 - k2) / (k2 + 1.0);
        // All-pass form: the numerator is the denominator reversed, so only the phase changes.
        B0 = v, B1 = 1.0, A1 = v;
        break;
    }
    case 12: {
        // Numerator equal to the denominator: the section passes its input.
        const double d = K * K + K / Q + 1.0;
        A1 = -2.0 * (K - K * K) / d;
        A2 = (1.0 - K / Q + K * K) / d;
        B0 = 1.0, B1 = A1, B2 = A2;
        break;
    }
    // An unlisted type leaves every coefficient at zero, so the section contributes nothing.
    default:
        break;
    }
    // The gain scales the numerator and the direct path only. Scaling a1 or a2 would move the
    // poles and change the response.
    b0 = float(B0 * outputGain), b1 = float(B1 * outputGain), b2 = float(B2 * outputGain);
    c = float(C * outputGain);
    a1 = float(A1), a2 = float(A2);
}

void BiquadSection::Process() noexcept {
    // Mode 0 adds to the output and 1 replaces it; any other value leaves both buffer and state
    // untouched.
    if (!active || (outputMode != 0 && outputMode != 1)) return;
    const int32_t n = engine->pieceFrames;
    float s1 = w1, s2 = w2;
    const bool add = outputMode == 0;
    for (int32_t i = 0; i < n; ++i) {
        const float x = input[i] + kDenormalGuard;
        // Direct form II: one pair of past w values serves both the recursion and the output sum.
        // The minus signs mean a1 and a2 are stored as in the denominator 1 + a1 z^-1 + a2 z^-2.
        const float w = x - a1 * s1 - a2 * s2;
        const float y = c * x + b0 * w + b1 * s1 + b2 * s2;
        output[i] = add ? output[i] + y : y;
        s2 = s1;
        s1 = w;
    }
    w1 = s1;
    w2 = s2;
}

} // namespace mizar::plugins
