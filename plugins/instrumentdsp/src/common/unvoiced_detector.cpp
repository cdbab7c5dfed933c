/*
 * Compares the energy of an analysis signal above and below two band edges and, where the high
 * part dominates, puts noise into a pair of carrier signals. Another mode instead passes the high
 * band itself through, scaled by the carrier level. Prepare derives filter and envelope
 * coefficients from the sample rate and Reset clears the running state. Process picks the path by
 * mode and carries filter states, envelopes and the noise seed from one piece to the next.
 */
#include "plugins/instrumentdsp/common/unvoiced_detector.h"

#include <cmath>

namespace mizar::plugins {
namespace {

constexpr float kGuard = 1.0e-10f;
constexpr double kPi = 3.14159265358979323846;
// Below about 14 kHz sampling the 7 kHz section would sit above half the rate and turn unstable;
// both band edges stay below 0.45 x the rate.
constexpr double kHighestEdge = 0.45;

// Gives the cotangent used by the bilinear transform. At a rate of 8000 an edge of 7000 is first
// lowered to 3600, giving about 0.158.
double EdgeCotangent(double hz, double rate) {
    if (hz > kHighestEdge * rate) hz = kHighestEdge * rate;
    return 1.0 / std::tan(kPi * hz / rate);
}

inline float Larger(float a, float b) {
    return a > b ? a : b;
}

// One-pole smoothing towards x; the tiny guard keeps a decaying envelope from sinking into
// denormal numbers.
inline float Follow(float y, float x, float c) {
    return y + (x - y + kGuard) * c;
}

} // namespace

VocoderUnvoicedDetector::VocoderUnvoicedDetector(const DspAlgorithm* e)
    : DspObject(e), analysisInput(DspZeroBuffer()) {
    for (auto& s : signal)
        s = DspScratchBuffer();
    Reset();
}

const float* VocoderUnvoicedDetector::SetInput(int32_t index, const float* buffer) {
    return DspObjectSetInputFirst(analysisInput, index, buffer);
}

// signal[0] and signal[1] are registered as outputs but are also read as the carriers. An index
// outside 0 to 3 is ignored, and null selects the scratch buffer.
float* VocoderUnvoicedDetector::SetOutput(int32_t index, float* buffer) {
    if (index >= 0 && index < 4) signal[index] = buffer ? buffer : DspScratchBuffer();
    return buffer;
}

void VocoderUnvoicedDetector::Prepare() {
    const double fs = engine->sampleRate;
    double k = EdgeCotangent(500.0, fs);
    // Scaling by g gives the low-pass unity gain at 0 Hz: its numerator sums to 4g, and so does
    // its denominator.
    const double g = 1.0 / (1.0 + 1.2872 * k + 0.4142 * k * k);
    lowGain = float(g);
    lowA1 = float(2.0 * (1.0 - 0.4142 * k * k) * g);
    lowA2 = float((1.0 - 1.2872 * k + 0.4142 * k * k) * g);
    k = EdgeCotangent(7000.0, fs);
    const double a0 = k * k + k / 1.2 + 1.0;
    const double b = (k / 1.2) / a0;
    highGain = float(b);
    highA1 = float(2.0 * (1.0 - k * k) / a0);
    highA2 = float(1.0 - 2.0 * b);
    // 2300 / 1000 is about ln 10, so these envelopes close nine tenths of a gap in 100 ms and 10
    // ms.
    slowCoefficient = float(1.0 - std::exp(-2300.0 / (100.0 * fs)));
    fastCoefficient = float(1.0 - std::exp(-2300.0 / (10.0 * fs)));
}

void VocoderUnvoicedDetector::Reset() noexcept {
    lowState[0] = lowState[1] = 0.0f;
    for (auto& s : highState)
        s[0] = s[1] = 0.0f;
    lowEnvelope = highEnvelope = carrierEnvelope = 0.0f;
    // A fixed start makes the noise sequence repeat after each reset.
    noiseSeed = 0;
}

void VocoderUnvoicedDetector::VocoderUnvoicedDetectorSetMode(int32_t m) noexcept {
    mode = m;
    // Mode 1 adds the noise to the carrier; mode 0 replaces the carrier with it.
    carrierKeepGain = m == 1 ? 1.0f : 0.0f;
}

void VocoderUnvoicedDetector::VocoderUnvoicedDetectorSetNoiseLevel(float v) noexcept {
    noiseLevel = v;
    // The seed, read as a signed number, reaches about 2^31, so a level of 50 gives noise of about
    // plus or minus 1 before the carrier envelope scales it.
    noiseScale = v * 9.313225537987968e-12f;
}

void VocoderUnvoicedDetector::Process() noexcept {
    if (!active) return;
    const int32_t n = engine->pieceFrames;
    if (mode == 2)
        ProcessHighBand(n);
    else if (mode == 0 || mode == 1)
        ProcessNoise(n);
}

void VocoderUnvoicedDetector::ProcessHighBand(int32_t n) noexcept {
    const float* x = analysisInput;
    const float* c0 = signal[0];
    const float* c1 = signal[1];
    float* o2 = signal[2];
    float* o3 = signal[3];
    float e = carrierEnvelope;
    for (int32_t j = 0; j < n; ++j) {
        const float m = Larger(std::fabs(c0[j]), std::fabs(c1[j]));
        e = Follow(e, m, slowCoefficient);
        float y = x[j];
        // The sections run in cascade, each filtering the previous one's output and so steepening
        // the slope.
        for (auto& w : highState) {
            const float w0 = highGain * (y + kGuard) - highA1 * w[0] - highA2 * w[1];
            y = w0 - 2.0f * w[0] + w[1];
            w[1] = w[0];
            w[0] = w0;
        }
        const float v = y * noiseLevel * e;
        o2[j] = v;
        o3[j] = v;
    }
    carrierEnvelope = e;
}

void VocoderUnvoicedDetector::ProcessNoise(int32_t n) noexcept {
    const float* x = analysisInput;
    float* c0 = signal[0];
    float* c1 = signal[1];
    float el = lowEnvelope, eh = highEnvelope, e = carrierEnvelope;
    float* low = lowState;
    float* high = highState[0];
    float* band = highState[2];
    uint32_t seed = noiseSeed;
    for (int32_t j = 0; j < n; ++j) {
        const float s = x[j] + kGuard;
        float w0 = lowGain * s - lowA1 * low[0] - lowA2 * low[1];
        float y = w0 + 2.0f * low[0] + low[1];
        low[1] = low[0];
        low[0] = w0;
        float a = std::fabs(y);
        // Rises at once and falls slowly, so a short dip in the low band does not open the noise
        // gate.
        el = a > el ? a : Follow(el, a, slowCoefficient);

        w0 = highGain * s - highA1 * high[0] - highA2 * high[1];
        y = w0 - 2.0f * high[0] + high[1];
        high[1] = high[0];
        high[0] = w0;
        a = std::fabs(y);
        eh = a > eh ? a : Follow(eh, a, fastCoefficient);

        e = Follow(e, Larger(std::fabs(c0[j]), std::fabs(c1[j])), slowCoefficient);
        // While the low band dominates, the carriers pass untouched, and the noise seed and its
        // filter stand still.
        if (!(eh * sensitivityFactor > el)) continue;

        // Unsigned arithmetic wraps modulo 2^32 by definition, which the generator relies on.
        seed = seed * 1664525u + 1013904223u;
        const float noise = float(int32_t(seed)) * e * noiseScale + kGuard;
        w0 = highGain * noise - highA1 * band[0] - highA2 * band[1];
        // The numerator without a middle term makes this a band-pass, whereas the detector above
        // uses the same coefficients as a high-pass.
        y = w0 - band[1];
        band[1] = band[0];
        band[0] = w0;
        c0[j] = carrierKeepGain * c0[j] + y;
        c1[j] = carrierKeepGain * c1[j] + y;
    }
    lowEnvelope = el;
    highEnvelope = eh;
    carrierEnvelope = e;
    noiseSeed = seed;
}

} // namespace mizar::plugins
