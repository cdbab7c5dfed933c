/*
 * Applies gains to audio and measures its level. The amplifier multiplies one or two channels by a
 * gain that glides to a new target in each control block, and the follower turns its input into
 * one envelope value per control block, so control buffers advance by block and not by sample.
 * Both take the piece length and block size from the engine and carry their running state in
 * members from one call to the next. The meter receives levels through atomics and turns them into
 * a scale position with the decibel table.
 */
#include "plugins/framework/gain_blocks.h"

#include <algorithm>
#include <cmath>

namespace mizar::plugins {
namespace {

// Entry k holds the decibels of k / 20, so entry 20 is 0 dB and entry 199 about 19.96 dB. Entries
// 0 and 200 stay at 0.
struct DbTable {
    float v[201] = {};
    DbTable() {
        for (int k = 1; k < 200; ++k)
            v[k] = float(20.0 * std::log10(k * 0.05));
    }
};
const DbTable g_db;

// Coefficient of a one-pole filter that covers about 90 percent of a step in ms milliseconds: at
// 48000 Hz and 20 ms it is 0.0024. Zero milliseconds gives 1, an immediate jump.
inline float SampleCoefficient(float fs, float ms) {
    return ms == 0.0f ? 1.0f : float(1.0 - std::exp(-2300.0 / (double(fs) * ms)));
}

} // namespace

const float* DecibelTable() {
    return g_db.v;
}

float AmplitudeToDb(float a) noexcept {
    // The negated comparison catches NaN as well as zero and negative input.
    if (!(a > 0.0f)) return -100.0f;
    // Infinity times 0.1 stays infinite, so the second loop below would never end.
    if (std::isinf(a)) return g_db.v[199];
    float e = 0.0f;
    while (a < 1.0f)
        a *= 10.0f, e -= 20.0f;
    while (a >= 10.0f)
        a *= 0.1f, e += 20.0f;
    int32_t index = int32_t(a * 19.9f + 0.5f);
    index = std::clamp(index, 20, 199);
    return e + g_db.v[index];
}

ControlledAmplifier::ControlledAmplifier(const DspAlgorithm* e)
    : DspObject(e), input0(DspZeroBuffer()), input1(DspZeroBuffer()), output0(DspScratchBuffer()),
      output1(DspScratchBuffer()) {}

const float* ControlledAmplifier::SetInput(int32_t index, const float* buffer) {
    const float* b = buffer ? buffer : DspZeroBuffer();
    if (index == 0)
        input0 = b;
    else if (index == 1)
        input1 = b;
    return b;
}

float* ControlledAmplifier::SetOutput(int32_t index, float* buffer) {
    if (index == 0) output0 = buffer;
    if (index == 1) {
        output1 = buffer;
        channelMode = buffer ? 2 : 1;
    }
    return buffer;
}

// Null is stored as null and leaves that term out of the gain; a zero buffer would instead force
// the factor to 0.
const float* ControlledAmplifier::SetControlInput(int32_t index, const float* buffer) {
    if (index == 0)
        factor = buffer;
    else if (index == 1)
        divisor = buffer;
    else if (index == 2)
        secondFactor = buffer;
    return buffer;
}

void ControlledAmplifier::ControlledAmplifierSetExponent(float e) noexcept {
    exponent = e;
    exponentFlag = e != 1.0f;
}

void ControlledAmplifier::Process() noexcept {
    if (!active || !output0) return;
    const int32_t n_total = engine->pieceFrames, k = engine->controlBlock;
    const bool stereo = channelMode == 2 && output1;
    float g = currentGain, f1 = 1.0f, f2 = 1.0f;
    for (int32_t b = 0, start = 0; start < n_total; ++b, start += k) {
        const int32_t len = std::min(k, n_total - start);
        if (factor) f1 = factor[b];
        if (divisor) f2 = 1.0f / (divisor[b] + 1e-10f);
        float t = f1 * f2;
        if (exponentFlag) t = std::pow(t, exponent);
        if (secondFactor) t *= secondFactor[b];
        // Dividing by the block's own length puts the gain on its target at the last sample, even
        // in a short final block: from 0 to 1 over 4 frames gives 0.25, 0.5, 0.75, 1.
        const float d = (t - g) / float(len);
        for (int32_t n = start; n < start + len; ++n) {
            g += d;
            output0[n] = g * input0[n];
            if (stereo) output1[n] = g * input1[n];
        }
    }
    currentGain = g;
}

EnvelopeFollower::EnvelopeFollower(const DspAlgorithm* e)
    : DspObject(e), input0(DspZeroBuffer()), input1(DspZeroBuffer()) {}

const float* EnvelopeFollower::SetInput(int32_t index, const float* buffer) {
    const float* b = buffer ? buffer : DspZeroBuffer();
    if (index == 0)
        input0 = b;
    else if (index == 1) {
        input1 = b;
        channelMode = b == DspZeroBuffer() ? 1 : 2;
    }
    return b;
}

float* EnvelopeFollower::SetOutput(int32_t index, float* buffer) {
    if (index == 0) output = buffer;
    return buffer;
}

// The attack and release coefficients are computed in their setters from the rate at that moment,
// so a new sample rate needs those calls again.
void EnvelopeFollower::Prepare() {
    peakDecayCoefficient = SampleCoefficient(engine->sampleRate, 20.0f);
}

void EnvelopeFollower::EnvelopeFollowerSetAttack(float ms) noexcept {
    attackCoefficient = SampleCoefficient(engine->sampleRate, ms);
}

void EnvelopeFollower::EnvelopeFollowerSetRelease(float ms) noexcept {
    releaseCoefficient = SampleCoefficient(engine->sampleRate, ms);
}

namespace {

// One input sample of a follower: its peak, then its envelope.
[[gnu::always_inline]] inline void FollowerStep(const EnvelopeFollower& f, int32_t n, float& p, float& env) {
    float x = std::fabs(f.input0[n]);
    if (f.channelMode == 2) x = std::max(x, std::fabs(f.input1[n]));
    // The peak rises at once and decays slowly; the tiny addend keeps silence from decaying into
    // denormal numbers.
    if (x > p)
        p = x;
    else
        p += (x - p) * f.peakDecayCoefficient + 1e-10f;
    const float d = p - env;
    env += d * (p > env ? f.attackCoefficient : f.releaseCoefficient) + 1e-10f;
}

} // namespace

void EnvelopeFollower::Process() noexcept {
    if (!active || !output) return;
    const int32_t n_total = engine->pieceFrames, k = engine->controlBlock;
    float p = peak, env = envelope;
    for (int32_t b = 0, start = 0; start < n_total; ++b, start += k) {
        const int32_t end = std::min(start + k, n_total);
        for (int32_t n = start; n < end; ++n)
            FollowerStep(*this, n, p, env);
        output[b] = env;
    }
    peak = p;
    envelope = env;
}

void EnvelopeFollower::ProcessPair(EnvelopeFollower& a, EnvelopeFollower& b) noexcept {
    // Interleaving is valid only if neither follower reads or overwrites what the other writes;
    // otherwise a must finish before b starts.
    const bool crossed = a.output == b.input0 || a.output == b.input1 || b.output == a.input0 ||
                         b.output == a.input1 || a.output == b.output;
    if (!a.active || !a.output || !b.active || !b.output || a.engine != b.engine || crossed) {
        a.Process();
        b.Process();
        return;
    }
    const int32_t n_total = a.engine->pieceFrames, k = a.engine->controlBlock;
    float pa = a.peak, ea = a.envelope, pb = b.peak, eb = b.envelope;
    for (int32_t blk = 0, start = 0; start < n_total; ++blk, start += k) {
        const int32_t end = std::min(start + k, n_total);
        for (int32_t n = start; n < end; ++n) {
            FollowerStep(a, n, pa, ea);
            FollowerStep(b, n, pb, eb);
        }
        a.output[blk] = ea;
        b.output[blk] = eb;
    }
    a.peak = pa;
    a.envelope = ea;
    b.peak = pb;
    b.envelope = eb;
}

GainMeter::GainMeter() {
    GainMeterReset();
}

void GainMeter::GainMeterSetValue(float v) noexcept {
    value.store(v, std::memory_order_relaxed);
    valuePlus.store(v + 1e-5f, std::memory_order_relaxed);
    // Stored last with release order, so the acquiring exchange in GainMeterUpdate also sees the
    // level written above.
    newValue.store(1, std::memory_order_release);
}

void GainMeter::GainMeterReset() noexcept {
    newValue.store(0, std::memory_order_relaxed);
    position = 0.0f;
    slope = 0.0f;
    ticks = previousInterval = 1.0f;
    const float rest = restValue.load(std::memory_order_relaxed);
    value.store(rest, std::memory_order_relaxed);
    valuePlus.store(rest, std::memory_order_relaxed);
}

// Maps decibels to a distance from the top, from 0 at 0 dB to 216 at -50 dB and below; -3 dB gives
// 2 * 24 = 48.
float GainMeter::GainMeterScale(float d) const noexcept {
    float s;
    if (d > 0.0f)
        s = 0.0f;
    else if (d > -1.0f)
        s = -12.0f * d;
    else if (d > -6.0f)
        s = 6.0f - 6.0f * d;
    else if (d > -13.3f)
        s = 24.0f - 3.0f * d;
    else if (d > -50.0f)
        s = 48.0f - 1.2f * d;
    else
        s = 108.0f;
    return 2.0f * s;
}

int32_t GainMeter::GainMeterUpdate() noexcept {
    float r;
    if (newValue.exchange(0, std::memory_order_acquire)) {
        const float p = GainMeterScale(AmplitudeToDb(valuePlus.load(std::memory_order_relaxed)));
        // Slope is the change per call since the last level. Moving from 0 to 40 with ticks at 3
        // gives 10, so later calls without a new level return 50, 60, 70 and then hold, subject to
        // the clamp.
        slope = (p - position) / (ticks + 1.0f);
        previousInterval = ticks;
        ticks = 0.0f;
        position = p;
        r = p;
    } else {
        ticks += 1.0f;
        r = position + slope * std::min(ticks, previousInterval);
    }
    r = std::clamp(r, 0.0f, GainMeterMaximum());
    value.store(restValue.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return int32_t(r + 0.5f);
}

} // namespace mizar::plugins
