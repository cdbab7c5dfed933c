/*
 * Supplies an organ's leakage noise, expression pedal response and key clicks. The leakage table
 * is synthesized once and shared; each loop plays one region of it at its own rate with
 * interpolation. The expression filter runs two sections over the bus and crossfades between their
 * outputs as the pedal moves. The click envelope shapes a noise input and adds it to the bus.
 * Loops and clicks do no work while inactive, and then leave their output buffer as it was.
 */
#include "plugins/instrumentdsp/organ/organ_loops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace mizar::plugins {
namespace {

constexpr float kGuard = 1.0e-10f;
constexpr float kClickFloor = 0.00001f;

// The organ's white noise: the 32-bit linear congruential generator read as a signed fraction.
struct Lcg {
    uint32_t seed;
    float Next() noexcept {
        // Unsigned arithmetic wraps modulo 2^32 by definition, which the generator relies on.
        seed = seed * 1664525u + 1013904223u;
        return float(int32_t(seed)) * 4.656612873e-10f;
    }
};

std::vector<float> BuildLeakageTable() {
    std::vector<float> t(size_t(kLeakageTableLength), 0.0f);
    constexpr double kTwoPi = 6.283185307179586;
    for (int32_t r = 0; r < kLeakageLoops; ++r) {
        const LeakageRegion g = kLeakageRegions[r];
        // A fixed seed for each region makes the table identical on every run.
        Lcg noise{uint32_t(0x5eed0000u + uint32_t(r))};
        // Mains hum with a few harmonics, a rumble and a hiss, a different mix in every region.
        const double hum = 60.0 * (1.0 + 0.003 * r);
        double phase[5];
        // Maps noise from -1..1 to 0..1 of a full turn, so the harmonics don't all start at zero
        // together.
        for (double& p : phase)
            p = kTwoPi * (0.5 + 0.5 * double(noise.Next()));
        float rumble = 0.0f, hiss = 0.0f;
        for (int32_t i = g.start; i < g.end; ++i) {
            const double s = double(i - g.start) / 44100.0;
            double v = 0.0;
            for (int h = 0; h < 5; ++h)
                v += std::sin(kTwoPi * hum * (h + 1) * s + phase[h]) / double((h + 1) * (h + 1));
            const float n = noise.Next();
            // Two one-pole lowpasses on the same noise: the small step keeps just the slow
            // movement, the larger one lets much more of the high end through.
            rumble += (n - rumble) * 0.01f;
            hiss += (n - hiss) * 0.3f;
            t[size_t(i)] = float(v * (0.6 - 0.08 * r)) + rumble * (2.0f + float(r)) + hiss * 0.05f;
        }
        float peak = 0.0f;
        for (int32_t i = g.start; i < g.end; ++i)
            peak = std::max(peak, std::fabs(t[size_t(i)]));
        // Scales the region to a peak of 1. The test avoids dividing by zero.
        if (peak > 0.0f)
            for (int32_t i = g.start; i < g.end; ++i)
                t[size_t(i)] /= peak;
    }
    return t;
}

} // namespace

// Start is inclusive and end exclusive. The samples between regions, such as 61353 to 61375, stay
// zero in the table.
const LeakageRegion kLeakageRegions[kLeakageLoops] = {{3, 61353},       {61376, 167852},  {167869, 196999},
                                                      {197022, 233538}, {233554, 276252}, {276275, 327468}};

// The first call builds the whole table and allocates for it; later calls just return the pointer.
// Initialization of a local static is thread-safe, so concurrent first calls build it once.
const float* LeakageSampleTable() {
    static const std::vector<float> table = BuildLeakageTable();
    return table.data();
}

// ---- Leakage loop ----

LeakageLoop::LeakageLoop(const DspAlgorithm* e)
    : DspObject(e), table(DspZeroBuffer()), output(DspScratchBuffer()) {
    // Only the first few zero-buffer samples would ever be read before a table is connected.
    SetRegion(0, 1);
}

// The buffer is a whole table addressed by position, not one piece of a stream.
const float* LeakageLoop::SetInput(int32_t, const float* buffer) {
    return table = buffer ? buffer : DspZeroBuffer();
}

float* LeakageLoop::SetOutput(int32_t index, float* buffer) {
    return DspObjectSetOutputFirst(output, index, buffer);
}

// Clamping keeps the region inside the table and at least one sample long, which the wrap in
// Process depends on. Playback restarts at the new start.
void LeakageLoop::SetRegion(int32_t start, int32_t end) noexcept {
    regionStart = std::clamp(start, 0, kLeakageTableLength - 1);
    regionEnd = std::clamp(end, regionStart + 1, kLeakageTableLength);
    Reset();
}

void LeakageLoop::Reset() noexcept {
    fraction = 0.0f;
    position = regionStart;
}

void LeakageLoop::Process() noexcept {
    if (!active) return;
    const int32_t n = engine->pieceFrames;
    const float r = rate, g = gain;
    const int32_t start = regionStart, end = regionEnd;
    float f = fraction;
    int32_t p = position;
    for (int32_t i = 0; i < n; ++i) {
        f += r;
        // A loop rather than a single test, because rates above 1 skip samples: from a fraction of
        // 0.75, a rate of 2.5 gives 3.25, which is three steps and 0.25 left.
        while (f >= 1.0f) {
            f -= 1.0f;
            if (++p >= end) p = start;
        }
        // The neighbour of the last sample is the first one, so interpolation runs across the loop
        // seam.
        const int32_t q = p + 1 >= end ? start : p + 1;
        output[i] = (table[p] + (table[q] - table[p]) * f) * g;
    }
    fraction = f;
    position = p;
}

// ---- Expression filter ----

ExpressionFilter::ExpressionFilter(const DspAlgorithm* e)
    : DspObject(e), input(const_cast<float*>(DspZeroBuffer())), output(DspScratchBuffer()),
      cut(std::make_unique<float[]>(size_t(4 * std::max(e->maxFrames, 1)))),
      sectionA(std::make_unique<BiquadSection>(e)), sectionB(std::make_unique<BiquadSection>(e)) {
    sectionB->SetOutput(0, cut.get());
}

ExpressionFilter::~ExpressionFilter() = default;

const float* ExpressionFilter::SetInput(int32_t, const float* buffer) {
    // The owner's bus, filtered in place by section A.
    input = const_cast<float*>(buffer ? buffer : DspZeroBuffer());
    sectionA->SetInput(0, input);
    // Without a bus, section A writes to scratch, so the shared zero buffer is not overwritten.
    sectionA->SetOutput(0, buffer ? input : DspScratchBuffer());
    sectionB->SetInput(0, input);
    return input;
}

float* ExpressionFilter::SetOutput(int32_t, float* buffer) {
    return output = buffer ? buffer : DspScratchBuffer();
}

void ExpressionFilter::Prepare() {
    // Leaves about a tenth of a gain change after 20 ms, which is 960 samples at 48000.
    smoothing = float(1.0 - std::exp(-2300.0 / (20.0 * double(engine->sampleRate))));
    sectionA->BiquadSectionSetType(1);
    sectionA->BiquadSectionSetFrequency(360.0f);
    sectionA->BiquadSectionSetQ(0.1f);
    sectionA->Prepare();
    sectionB->BiquadSectionSetType(4);
    sectionB->BiquadSectionSetFrequency(800.0f);
    sectionB->BiquadSectionSetQ(0.6f);
    sectionB->BiquadSectionSetGainDb(-32.0f);
    sectionB->SetOutput(0, cut.get());
    sectionB->Prepare();
}

void ExpressionFilter::Reset() noexcept {
    sectionA->Reset();
    sectionB->Reset();
}

// targetA weights the bus after section A and targetB the output of section B. At 1 they are 1 and
// 0.022, at 0.5 they are 0.325 and 0.772, at 0 they are 0 and 1. The two branches nearly meet at
// the threshold, with targetA about 0.124 above it and 0.127 below.
void ExpressionFilter::SetExpression(float x) noexcept {
    if (x > 0.35088f) {
        targetA = 1.35f * x - 0.35f;
        targetB = 1.522f - 1.5f * x;
    } else {
        targetB = 1.0f;
        const float y = 1.7f * x;
        targetA = y * y * y * y;
    }
}

void ExpressionFilter::Process() noexcept {
    const int32_t n = engine->pieceFrames;
    // Section A must run first: it filters the bus in place and section B reads the result.
    sectionA->Process();
    sectionB->Process();
    const float ta = targetA * scale, tb = targetB * scale;
    const float* c = cut.get();
    float ga = gainA, gb = gainB;
    if (std::fabs(ta - ga) >= 1e-5f || std::fabs(tb - gb) >= 1e-5f) {
        const float k = smoothing;
        for (int32_t i = 0; i < n; ++i) {
            ga += (ta - ga + kGuard) * k;
            gb += (tb - gb + kGuard) * k;
            output[i] = c[i] * gb + input[i] * ga;
        }
        // Near 1.0 the smoothing step falls below float resolution about 1.1e-5 short of the
        // target: a glide that no longer moves has arrived, and the gains stop.
        if (ga == gainA && gb == gainB) {
            ga = ta;
            gb = tb;
        }
        gainA = ga;
        gainB = gb;
    } else {
        for (int32_t i = 0; i < n; ++i)
            output[i] = c[i] * gb + input[i] * ga;
    }
}

// ---- Key click ----

KeyClickEnvelope::KeyClickEnvelope(const DspAlgorithm* e)
    : DspObject(e), bus(DspZeroBuffer()), noise(DspZeroBuffer()), output(DspScratchBuffer()) {
    active = 0;
}

const float* KeyClickEnvelope::SetInput(int32_t index, const float* buffer) {
    if (index == 0) return bus = buffer ? buffer : DspZeroBuffer();
    if (index == 1) return noise = buffer ? buffer : DspZeroBuffer();
    return buffer;
}

float* KeyClickEnvelope::SetOutput(int32_t index, float* buffer) {
    return DspObjectSetOutputFirst(output, index, buffer);
}

void KeyClickEnvelope::Prepare() {
    // About 90 percent of a step is covered in 1 ms.
    smoothing = float(1.0 - std::exp(-2300.0 / double(engine->sampleRate)));
}

void KeyClickEnvelope::Reset() noexcept {
    gain = 1.0f;
    envelope = decayStep = 0.0f;
    attackPhase = 0;
}

// Sets up a click from its form and velocity. The length is interpolated between the two velocity
// ends, so 0 gives lengthAtVelocity0 and 1 gives lengthAtVelocity1. Velocity stops adding gain
// above 0.7, where the sixth power is about 0.118 and the curve about 0.221. With zero sensitivity
// the gain is 0.25 at any velocity.
void KeyClickEnvelope::TriggerClick(uint8_t f, float v) noexcept {
    const double len = (1.0 - double(v)) * lengthAtVelocity0 + double(v) * lengthAtVelocity1;
    length = int32_t(std::clamp(std::trunc(len), 0.0, double(INT32_MAX)));
    const float m = std::min(v, 0.7f);
    const float w = m * m * m * m * m * m;
    const float s = velocitySensitivity;
    gain = (1.0f - s) * 0.25f + (2.0f * w - w * w) * s;
    form = f;
    if (f == 1) attackPhase = 1;
    // A click that is still sounding is cut back to this floor when triggered again.
    envelope = kClickFloor;
    active = 1;
}

void KeyClickEnvelope::Process() noexcept {
    if (!active) return;
    const int32_t n = engine->pieceFrames;
    const float k = smoothing;
    if (form == 1) {
        const float peak = attackLevel * gain;
        int32_t i = 0;
        for (; i < n; ++i) {
            if (attackPhase) {
                envelope += (peak - envelope + kGuard) * k;
                // The smoothed rise slows as it nears the peak, so the attack ends at 90 percent
                // of it.
                if (envelope >= 0.9f * peak) {
                    attackPhase = 0;
                    // Falls in a straight line over length samples: from 0.09 with length 100 the
                    // step is 0.0009. With length 0, twice the envelope makes the next sample
                    // negative, which ends the click.
                    decayStep = length > 0 ? envelope / float(length) : 2.0f * envelope;
                }
            } else {
                envelope -= decayStep;
                if (envelope < 0.0f) {
                    envelope = decayStep = 0.0f;
                    active = 0;
                    // Leaves i at the first sample not yet written, where the copy below takes
                    // over.
                    break;
                }
            }
            output[i] = envelope * noise[i] + bus[i];
        }
        // Silent from here: the bus passes unchanged where it is not already the output.
        if (bus != output)
            for (; i < n; ++i)
                output[i] = bus[i];
        return;
    }
    // This form holds its level for length samples and then fades out. Once the length is used up,
    // later pieces aim at zero from their first sample.
    float target = length == 0 ? 0.0f : releaseLevel * gain;
    for (int32_t i = 0; i < n; ++i) {
        --length;
        envelope += (target - envelope + kGuard) * k;
        if (length <= 0) target = 0.0f;
        output[i] = envelope * noise[i] + bus[i];
    }
    // Keeps the count at 0 through a long fade, so the zero test at the top of the next piece
    // holds and the count cannot run away downward.
    if (length < 0) length = 0;
    if (envelope < kClickFloor) active = 0;
}

} // namespace mizar::plugins
