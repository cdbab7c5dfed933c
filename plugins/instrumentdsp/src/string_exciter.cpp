/*
 * Generates the signal that sets a string vibrating: a short contact pulse at the strike, smoothed
 * by one-pole filters and mixed with noise, and a smaller pulse of opposite sign at release. In
 * noise mode the contact is followed by noise that lasts while the key is down. Prepare has to run
 * first, since it sets the rate ratios that note-on and release use. StringExciterNoteOn and
 * StringExciterNoteOff switch the phase, StringExciterStrike and StringExciterRelease load its
 * targets and coefficients, and ProcessLanes then advances that state piece by piece.
 */
#include "plugins/instrumentdsp/string_exciter.h"

#include "platform/core/random.h"

#include <algorithm>
#include <cmath>

namespace mizar::plugins {
namespace {

constexpr int kNoiseTableSize = 128;
// A fixed seed gives the same per-key variation in each instance and after each Prepare, unlike
// the running noise, whose seed is drawn at construction.
constexpr uint32_t kNoiseTableSeed = 305419896u;

inline uint32_t NextSeed(uint32_t s) noexcept {
    return s * 1664525u + 1013904223u;
}

inline float Pow8(float m) noexcept {
    const float m2 = m * m, m4 = m2 * m2;
    return m4 * m4;
}

} // namespace

// The positions are copied, so the caller's array may go away afterwards. Without usable positions
// a single one at 60 stands in, which keeps the curves from being built on an empty array.
StringExciter::StringExciter(const DspAlgorithm* e, const float* pos, int32_t count)
    : PitchedOscillator(e), noiseModulationInput(DspZeroBuffer()),
      positionCount(count > 0 && pos ? count : 1), positions(new float[size_t(positionCount)]),
      randomSeed(uint32_t(platform::Rand15())) {
    output = DspScratchBuffer();
    for (int32_t i = 0; i < positionCount; ++i)
        positions[size_t(i)] = count > 0 && pos ? pos[i] : 60.0f;
    Reset();
}

float* StringExciter::SetOutput(int32_t index, float* buffer) {
    return DspObjectSetOutputFirst(output, index, buffer);
}

const float* StringExciter::SetControlInput(int32_t index, const float* buffer) {
    if (index == 0) return PitchedOscillator::SetControlInput(0, buffer);
    if (index == 1) return noiseModulationInput = buffer ? buffer : DspZeroBuffer();
    return buffer;
}

void StringExciter::Prepare() {
    rateRatio = engine->sampleRate * (1.0f / 44100.0f);
    rateRatioInv = engine->sampleRateInv * 44100.0f;
    // New curve objects replace the old ones, so values set through SetNoiseCurveValue or
    // SetStrikeCurveValue have to be set again after this. Before the first Prepare those setters
    // do nothing.
    noiseCurve = std::make_unique<KeyTrackCurve>(positions.get(), positionCount);
    strikeCurve = std::make_unique<KeyTrackCurve>(positions.get(), positionCount);
    if (!noiseTable) noiseTable = std::make_unique<float[]>(kNoiseTableSize);
    uint32_t s = kNoiseTableSeed;
    for (int i = 0; i < kNoiseTableSize; ++i) {
        s = NextSeed(s);
        noiseTable[size_t(i)] = float(int32_t(s)) * 4.656613e-10f;
    }
}

void StringExciter::SetNoiseCurveValue(int32_t index, float v) noexcept {
    if (noiseCurve) noiseCurve->SetValue(index, v);
}

void StringExciter::SetStrikeCurveValue(int32_t index, float v) noexcept {
    if (strikeCurve) strikeCurve->SetValue(index, v);
}

// Returns the one-pole coefficient that covers about 90% of a step in `ms` milliseconds, since
// exp(-2.3) is about 0.1. At 44100 Hz, 0.1 ms gives 1 - exp(-0.52), about 0.41. Zero would divide
// by zero, so it returns 1, an immediate jump.
float StringExciter::SampleCoefficient(float ms) const noexcept {
    if (ms == 0.0f) return 1.0f;
    return float(1.0 - std::exp(-2300.0 / (double(ms) * engine->sampleRate)));
}

float StringExciter::NextNoise() noexcept {
    randomSeed = NextSeed(randomSeed);
    return float(int32_t(randomSeed)) * 4.656613e-10f;
}

void StringExciter::StringExciterNoteOn() noexcept {
    keyDown = 1;
    // Starts at 1 because ProcessLanes takes 0 as silence. Outside noise mode the sound stops at
    // the first piece that begins beyond lengthLimit, 1000 samples at 44100 Hz; note-off restarts
    // the count for the release.
    sampleCounter = 1;
    lengthLimit = int32_t(rateRatio * 1000.0f);
}

void StringExciter::StringExciterNoteOff() noexcept {
    keyDown = 0;
    sampleCounter = 1;
}

void StringExciter::StringExciterStrike(float v, float p) noexcept {
    // The table has 128 keys; a strike outside them takes the nearest.
    keyIndex = std::clamp(FloatToIntSaturate(noteIndex + p), 0, kNoiseTableSize - 1);
    strikeVelocity = v;
    // Contact lasts 2 ms at v = 1 and 15 ms at v = 0, that is 88 and 661 samples at 44100 Hz. The
    // strength `a` below varies inversely with it, 0.125 against about 0.017.
    const float t = (1.0f - v) * (1.0f - v) * 0.013f + 0.002f;
    contactCountdown = std::max(1, int32_t(t * engine->sampleRate));
    contactReciprocal = 1.0f / float(contactCountdown);
    float a = 0.00025f / t;
    if (noiseMode) a *= v * v;
    const float h = softHardness + (hardHardness - softHardness) * v;
    const float s = strikeCurve ? strikeCurve->Evaluate(p) : 1.0f;
    // Hardness shapes the pulse but hardly changes its mean: the target starts at (1 - h) * s * a
    // and climbs by about 2 * h * s * a during contact. So h = 0 is flat at s * a, and h = 1 ramps
    // from 0 to twice that.
    targetSlope = 2.0f * s * contactReciprocal * h * a;
    level = 0.0f;
    outputState = 0.0f;
    targetLevel = (1.0f - h) * s * a;
    // A larger time setting means a faster response: a product of 0 gives 1 ms, 0.5 gives 0.25 ms,
    // and 1 or more gives 0 ms, which follows at once.
    const float attack = std::max(0.0f, 1.0f - attackTime * timeFactor);
    const float post = std::max(0.0f, 1.0f - postContactTime * timeFactor);
    levelCoefficient = SampleCoefficient(attack * attack);
    postContactCoefficient = SampleCoefficient(post * post);
    outputCoefficient = SampleCoefficient(0.1f);
    const float curve = noiseCurve ? noiseCurve->Evaluate(p) : 1.0f;
    const float ve = std::pow(v, noiseVelocityExponent);
    noiseAmplitude = noiseAmount <= 1.0f
                         ? curve * ve * noiseAmount
                         : (curve * noiseAmount + 0.125f * (noiseAmount - 1.0f) * (noiseAmount - 1.0f)) * ve;
    const float variation = noiseTable ? noiseTable[size_t(keyIndex)] : 0.0f;
    notchDepth = (variation * notchDepthVariation + 1.0f) * notchDepthBase;
}

void StringExciter::StringExciterRelease(float r) noexcept {
    const float sens = releaseVelocitySensitivity;
    const float g = (1.0f - sens) + (r + 1.0f) * 0.5f * sens;
    // g = 0 would divide by zero; the countdown and target both become 0 instead. Otherwise g =
    // 0.5 gives 100 samples at 44100 Hz.
    contactCountdown = g == 0.0f ? 0 : int32_t((50.0f / g) * rateRatio);
    float f = std::fabs(releaseAmount);
    f = f <= 1.0f ? f * releaseLevel : f * releaseLevel + 0.125f * (f - 1.0f) * (f - 1.0f);
    const float variation = noiseTable ? noiseTable[size_t(keyIndex)] : 0.0f;
    f = std::max(0.0f, f * (variation * releaseVariation + 1.0f));
    targetLevel = f * g * -0.0625f;
    const float shaping = 1.0f - releaseTimeShaping;
    levelCoefficient =
        SampleCoefficient(engine->sampleRateInv * float(contactCountdown) * shaping * shaping * 1000.0f);
}

void StringExciter::ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept {
    if (!active) return;
    // With `lanes`, lane_or_count is the number of lanes: the others are rendered one by one and
    // this object takes lane 0. Without it, the same argument is the lane index.
    if (lanes) {
        for (int32_t j = 1; j < lane_or_count; ++j)
            if (lanes[j]) lanes[j]->ProcessLanes(stride, j, nullptr);
        lane_or_count = 0;
    }
    if (!output || output == DspScratchBuffer()) return;
    const int32_t lane = lane_or_count;
    const int32_t n = engine->pieceFrames, k = engine->controlBlock;
    float* out = output + lane;
    const bool silent = sampleCounter == 0 || (!noiseMode && sampleCounter > lengthLimit);
    if (silent) {
        for (int32_t i = 0; i < n; ++i)
            out[i * stride] = 0.0f;
        return;
    }
    // The output lane doubles as the noise source: it is filled here, and the main loop reads each
    // sample before overwriting it.
    const bool fill = noiseMode || (keyDown && noiseAmplitude != 0.0f);
    for (int32_t i = 0; i < n; ++i)
        out[i * stride] = fill ? NextNoise() : 0.0f;
    float lvl = level, target = targetLevel, slope = targetSlope, state = outputState,
          coef = levelCoefficient;
    int32_t countdown = contactCountdown;
    for (int32_t i = 0; i < n; ++i) {
        const float noise = out[i * stride];
        if (!keyDown) {
            if (countdown > 0 && --countdown == 0) target = 0.0f;
            lvl += (target - lvl + 1e-10f) * coef;
            if (noiseMode) {
                state += (lvl * noise - state) * outputCoefficient;
                out[i * stride] = state;
            } else {
                out[i * stride] = lvl;
            }
            continue;
        }
        float g = 1.0f;
        if (noiseMode && countdown <= 0) {
            // Modulation is read once per control block. With zero modulation 3^8 = 6561 cancels
            // the constant and the target is noiseAmplitude; a product of 3 raises it 256 times,
            // and -3 brings it to 0.
            if (i % k == 0)
                target = Pow8(noiseModulationInput[(i / k) * stride + lane] * noiseModulationDepth + 3.0f) *
                         1.5241579e-4f * noiseAmplitude;
        } else if (countdown > 0) {
            if (--countdown == 0) {
                coef = postContactCoefficient;
                slope = 0.0f;
                target = noiseMode ? noiseAmplitude : 0.0f;
            } else if (notchDepth > 0.0f) {
                // u rises from 0 to 1 at mid-contact and falls back, so the gain dips there. With
                // 88 contact samples, countdown 44 gives 1 - notchDepth and countdown 22 only 1 -
                // notchDepth / 16.
                float u = float(countdown) * contactReciprocal * 2.0f;
                if (u >= 1.0f) u = 2.0f - u;
                if (u > 0.0f) g = 1.0f - u * u * u * u * notchDepth;
            }
        }
        target += slope;
        lvl += (target - lvl + 1e-10f) * coef;
        if (noiseMode)
            state += (g * noise * lvl - state) * outputCoefficient;
        else
            state += ((noiseAmplitude * noise + 1.0f) * g * lvl - state) * outputCoefficient;
        out[i * stride] = state;
    }
    level = lvl, targetLevel = target, targetSlope = slope, outputState = state, levelCoefficient = coef;
    contactCountdown = countdown;
    sampleCounter += n;
}

} // namespace mizar::plugins
