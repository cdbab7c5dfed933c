/*
 * Models the vibrating parts of an electric piano key and the pickup that turns their motion into
 * sound. A resonator advances its state sample by sample and counts down how long it may ring
 * without input, then writes silence. It needs ConfigureResonator for its gain and SetDamping to
 * start that countdown. The tine can also change pitch while it sounds, by waiting for a turning
 * point of the waveform before it swaps coefficients. The pickup bends the summed tine motion
 * through a curve and scales the partials by the same curve.
 */
#include "plugins/instrumentdsp/epiano/piano_resonators.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace mizar::plugins {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kMinFrequency = 1.0f;
constexpr float kMaxFrequency = 20000.0f;
constexpr float kMaxBentFrequency = 10000.0f;
// Recursive states get this much added so a decaying tail never turns denormal.
constexpr float kDenormalGuard = 1.0e-10f;

void Zero(float* out, int32_t n) noexcept {
    std::memset(out, 0, sizeof(float) * size_t(n > 0 ? n : 0));
}

} // namespace

DampedResonator::DampedResonator(const DspAlgorithm* e)
    : DspObject(e), input(const_cast<float*>(DspZeroBuffer())), output(DspScratchBuffer()) {
    Reset();
}

const float* DampedResonator::SetInput(int32_t index, const float* buffer) {
    if (index != 0) return buffer;
    // The shared zero buffer must stay zero: the release form never writes into it.
    inputWritable_ = buffer != nullptr && buffer != DspZeroBuffer();
    input = const_cast<float*>(buffer ? buffer : DspZeroBuffer());
    return input;
}

float* DampedResonator::SetOutput(int32_t index, float* buffer) {
    return DspObjectSetOutputFirst(output, index, buffer);
}

// Clears the coefficients along with the state. With gain at 0, Process writes silence until
// ConfigureResonator is called again.
void DampedResonator::Reset() noexcept {
    c = damping = a = b = clampEnvelope = gain = linear = clampSmoothing = clampFloor = 0.0f;
    ringLength = countdown = 0;
}

void DampedResonator::ConfigureResonator(float f, float g, float bound, float seconds, float) noexcept {
    const float rate = engine->sampleRate;
    f = std::clamp(f, kMinFrequency, kMaxFrequency);
    c = float(std::cos(kTwoPi * double(f) / double(rate)));
    // One-pole step that leaves about a tenth of the distance after 100/f milliseconds, a tenth of
    // a period. For 440 Hz at 44100 that is 10 samples and a step of about 0.205.
    clampSmoothing = float(1.0 - std::exp(-2300.0 / ((100.0 / double(f)) * double(rate))));
    clampFloor = -bound;
    const double length = std::trunc(double(seconds) * double(rate));
    // Clamped while still a double, because casting a value beyond the int32_t range is undefined.
    ringLength = int32_t(std::clamp(length, 0.0, double(INT32_MAX)));
    // The gain follows the square of the rate ratio: at 88200 scale is 0.5 and the gain a quarter
    // of g.
    const double scale = 44100.0 / double(rate);
    gain = float(double(g) * scale * scale);
}

// Also restarts the countdown, so each call allows ringLength more samples without input. Only the
// value 1 selects the form that skips Clamp.
void DampedResonator::SetDamping(float k, uint8_t linear_form) noexcept {
    damping = k;
    linear = linear_form == 1 ? 1.0f : 0.0f;
    countdown = ringLength;
}

// Follows the output, limited from below at -bound, and adds the smoothed result to the input
// buffer. Step has already consumed sample i, so the addition reaches only what reads that buffer
// later.
void DampedResonator::Clamp(float o, int32_t i) noexcept {
    const float held = std::max(o, clampFloor);
    clampEnvelope += (held - clampEnvelope + kDenormalGuard) * clampSmoothing;
    if (inputWritable_) input[i] += clampEnvelope;
}

void DampedResonator::Process() noexcept {
    const int32_t n = engine->pieceFrames;
    // Tested once per piece: with ringLength 100 and pieces of 64 the countdown goes 100, 36, -28,
    // and the third piece is silent. Input is not looked at here, so only SetDamping wakes a
    // resonator that has run out.
    if (countdown < 0 || gain == 0.0f) {
        Zero(output, n);
        return;
    }
    const bool release = linear != 1.0f;
    const float k = damping, g = gain;
    for (int32_t i = 0; i < n; ++i) {
        const float x = input[i];
        if (x != 0.0f) countdown = ringLength;
        const float o = Step(x, k) * g;
        output[i] = o;
        if (release) Clamp(o, i);
    }
    countdown -= n;
}

// ---- Tine ----

TineResonator::TineResonator(const DspAlgorithm* e) : DampedResonator(e) {
    // The base constructor leaves 0, which Process still treats as ringing; a negative countdown
    // means silent.
    countdown = -1;
}

// The second result is tan(w/2) for the angle w per sample, obtained from its cosine. At a quarter
// of the sample rate the cosine is 0 and the tangent 1.
void TineResonator::Tune(float f, float& cos_out, float& tangent_out) const noexcept {
    const double cd = std::cos(kTwoPi * double(f) * double(rateInv));
    cos_out = float(cd);
    tangent_out = float(std::sqrt((1.0 - cd) / (1.0 + cd)));
}

void TineResonator::Reset() noexcept {
    DampedResonator::Reset();
    newTangent = currentTangent = 1.0f;
    tracker = direction = 0.0f;
    switchPending = false;
}

void TineResonator::ConfigureResonator(float f, float g, float bound, float seconds, float) noexcept {
    rateInv = engine->sampleRateInv;
    baseFrequency = std::clamp(f, kMinFrequency, kMaxFrequency);
    DampedResonator::ConfigureResonator(f, g, bound, seconds, 0.0f);
    // Must follow the base call, which sets c for the unbent frequency; this puts the current bend
    // back.
    if (!switchPending) Tune(std::min(pitchRatio * baseFrequency, kMaxFrequency), c, currentTangent);
}

void TineResonator::SetPitchRatio(float r) noexcept {
    pitchRatio = r;
    if (rateInv == 0.0f) rateInv = engine->sampleRateInv;
    const float f = std::clamp(r * baseFrequency, kMinFrequency, kMaxBentFrequency);
    float cn = 0.0f, tn = 1.0f;
    Tune(f, cn, tn);
    // Nothing is ringing that a jump could disturb, so the new tuning applies at once.
    if (countdown <= 0) {
        c = cn;
        currentTangent = tn;
        switchPending = false;
        return;
    }
    // Which way the next sample moves, with no input: the extreme to wait for lies that way.
    const float u = a * damping;
    const bool rising = (u + b) * c + u > b;
    direction = rising ? 1.0f : -1.0f;
    // Starting at the far end of the range means the first sample can only move the tracker, never
    // trigger the switch.
    tracker = rising ? -FLT_MAX : FLT_MAX;
    newC = cn;
    newTangent = tn;
    // Rescales the state for the new frequency on the switching sample. The tangent is that of the
    // c still in use, so a second change before the switch scales from the right one.
    switchDamping = damping / currentTangent * tn;
    switchPending = true;
}

void TineResonator::Process() noexcept {
    const int32_t n = engine->pieceFrames;
    if (countdown < 0 || gain == 0.0f) {
        // Drops the rescale, so a switch still pending after silence steps with the plain damping.
        switchDamping = damping;
        Zero(output, n);
        return;
    }
    const bool release = linear != 1.0f;
    const float k = damping, g = gain;
    for (int32_t i = 0; i < n; ++i) {
        const float x = input[i];
        if (x != 0.0f) countdown = ringLength;
        float y;
        if (switchPending) {
            const float saved_a = a, saved_b = b;
            y = Step(x, k);
            // Rising through 0.5 and 0.8, then reaching 0.7, means the peak has passed. The state
            // is put back to where it stood after 0.8 and the third sample is computed again with
            // the new tuning.
            const bool passed = direction > 0.0f ? y < tracker : y > tracker;
            if (!passed) {
                tracker = y;
            } else {
                a = saved_a;
                b = saved_b;
                c = newC;
                currentTangent = newTangent;
                y = Step(x, switchDamping);
                switchPending = false;
            }
        } else {
            y = Step(x, k);
        }
        const float o = y * g;
        output[i] = o;
        if (release) Clamp(o, i);
    }
    countdown -= n;
}

// ---- Pickup ----

PickupNonlinearity::PickupNonlinearity(const DspAlgorithm* e) : DspObject(e), output(DspScratchBuffer()) {
    for (const float*& p : inputs)
        p = DspZeroBuffer();
    SetPickupOffset(0.0f);
}

const float* PickupNonlinearity::SetInput(int32_t index, const float* buffer) {
    if (index < 0 || index > 3) return buffer;
    return inputs[index] = buffer ? buffer : DspZeroBuffer();
}

float* PickupNonlinearity::SetOutput(int32_t index, float* buffer) {
    return DspObjectSetOutputFirst(output, index, buffer);
}

void PickupNonlinearity::SetPickupOffset(float d) noexcept {
    offset = d;
    // Cancels the curve at rest: with an offset of 0.5 the curve gives 0.8 and c0 is -0.8. A tine
    // displaced by another 0.5 gives 0.5 - 0.8 = -0.3.
    c0 = -1.0f / (d * d + 1.0f);
}

void PickupNonlinearity::Process() noexcept {
    const int32_t n = engine->pieceFrames;
    const float* t0 = inputs[0];
    const float* t1 = inputs[1];
    const float* p0 = inputs[2];
    const float* p1 = inputs[3];
    const float d = offset, k = c0;
    for (int32_t i = 0; i < n; ++i) {
        const float x = t0[i] + t1[i] + d;
        // A true division: the response must give exactly 0 for a tine at rest.
        const float g = 1.0f / (x * x + 1.0f);
        output[i] = g + k + (p0[i] + p1[i]) * g;
    }
}

} // namespace mizar::plugins
