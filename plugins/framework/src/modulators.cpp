/*
 * Turns settings and control inputs into modulation signals: a low-frequency oscillator and a
 * staged envelope that write one value per control block, and a decaying pulse that writes one per
 * sample. The oscillator puts its phase into the output buffer, bends it by symmetry, replaces it
 * in place with the waveform and applies the fade last. The envelope moves its level towards the
 * target of the current stage, with targets scaled per note. Interleaved lanes sit at block *
 * stride + lane. The setters store per-block steps worked out from the engine's rate and block
 * size, so they must run again when either changes.
 */
#include "plugins/framework/modulators.h"

#include "platform/core/random.h"

#include <algorithm>
#include <cmath>

namespace mizar::plugins {
namespace {

// One over 3 to the 8th. Pow8(x + 3) times this is 1 at x = 0 and 65536 / 6561, about 10, at x =
// 1, so one unit of rate input speeds the oscillator up about tenfold.
constexpr float kInv6561 = 1.5241579e-4f;

inline float Pow8(float m) noexcept {
    const float m2 = m * m, m4 = m2 * m2;
    return m4 * m4;
}

// Coefficient of a glide that steps once per control block and covers 90% of the distance in ms
// milliseconds, since exp(-2.3) is about 0.1. With 3000 blocks per second and 10 ms it is 1 -
// exp(-2300 / 30000), about 0.074. Zero gives 1, a jump in one block; a negative ms would give a
// negative coefficient, so callers pass the magnitude.
inline float BlockCoefficient(const DspAlgorithm* e, float ms) noexcept {
    if (ms == 0.0f) return 1.0f;
    const double cr = double(e->sampleRate) * e->controlBlockInv;
    return float(1.0 - std::exp(-2300.0 / (double(ms) * cr)));
}

// A glide coefficient sharpened by the shape value a (e from the waveform's rule).
inline float Sharpened(float c, float a, float quad) noexcept {
    if (!(std::fabs(a) > 1e-10f)) return c;
    // Raising the remainder 1 - c to 1 / e makes the glide e times as long: with quad 3, a = 1
    // gives e = 4. At a = -1, e is 0 and a c above 0 becomes 1, a jump in one block.
    const float e = a > 0.0f ? quad * a * a + 1.0f : a + 1.0f;
    return 1.0f - std::pow(1.0f - c, 1.0f / e);
}

} // namespace

Lfo::Lfo(const DspAlgorithm* e) : DspObject(e), output(DspScratchBuffer()), rateInput(DspZeroBuffer()) {}

float* Lfo::SetOutput(int32_t index, float* buffer) {
    if (index == 0) output = buffer;
    return buffer;
}

const float* Lfo::SetControlInput(int32_t index, const float* buffer) {
    // Null becomes the zero buffer here because the modulated paths index the rate input untested.
    // The symmetry and shape inputs stay null, which their readers take as not connected.
    if (index == 0) return rateInput = buffer ? buffer : DspZeroBuffer();
    if (index == 1) symmetryInput = buffer;
    if (index == 2) shapeInput = buffer;
    return buffer;
}

float Lfo::Coefficient(float ms) const noexcept {
    return BlockCoefficient(engine, ms);
}

void Lfo::Prepare() {
    if (!random) random = std::make_unique<LfoRandomState>();
    random->seed = uint32_t(platform::Rand15());
}

void Lfo::Reset() noexcept {
    if (random) random->seed = 0;
    phase = -1.0f;
    smoothedValue = -1.0f;
    heldValue = 0.0f;
}

// Phase 1 makes the next step wrap to exactly -1, so the cycle begins at its start and the random
// waveforms draw a new value at once. Set the fade before this call, which copies its start level.
void Lfo::Restart() noexcept {
    fadeLevel = fadeStart;
    phase = 1.0f;
}

void Lfo::LfoSetRateHz(float f) noexcept {
    if (f == 0.0f) {
        // While the rate is 0, Waveforms outputs a constant 1. The phase waits just below the
        // wrap, so a new cycle starts soon after a rate is set again.
        phase = 0.999f;
        rate = 0.0f;
        randomCoefficient = 1.0f;
        return;
    }
    // Cycles per control block. The phase spans 2, so ProcessLanes steps it by twice this: 2 Hz at
    // 48000 samples per second in blocks of 16 takes 1500 blocks per cycle.
    rate = f * float(engine->controlBlock) / engine->sampleRate;
    const float period = 1000.0f / f;
    randomCoefficient = Coefficient(period);
    squareCoefficient = Coefficient(0.005f * period);
}

void Lfo::LfoSetRateCycles(float s) noexcept {
    rate = s * float(engine->controlBlock);
    const float period = 1000.0f / (engine->sampleRate * s);
    randomCoefficient = Coefficient(period);
    squareCoefficient = Coefficient(0.005f * period);
}

void Lfo::LfoSetRateModulation(float amount) noexcept {
    rateModulation = amount * float(engine->controlBlock) / engine->sampleRate;
}

// Positive t fades in, negative t fades out over -t milliseconds, and zero switches the fade off.
void Lfo::LfoSetFade(float t) noexcept {
    if (t == 0.0f) {
        fadeCoefficient = 0.0f, fadeStart = 1.0f, fadeTarget = 1.0f, fadeMode = 2;
    } else if (t > 0.0f) {
        fadeStart = 0.0f, fadeTarget = 1.0f, fadeMode = 0, fadeCoefficient = Coefficient(t);
    } else {
        fadeStart = 1.0f, fadeTarget = 0.0f, fadeMode = 1, fadeCoefficient = Coefficient(-t);
    }
}

// With lanes given, lane_or_count is their number and this object is lane 0; without them it is
// this object's own lane. The leader has to be active, since the first return comes before the
// loop over the other lanes.
void Lfo::ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept {
    if (!active) return;
    if (lanes) {
        for (int32_t j = 1; j < lane_or_count; ++j)
            if (lanes[j]) lanes[j]->ProcessLanes(stride, j, nullptr);
        lane_or_count = 0;
    }
    if (!output || output == DspScratchBuffer()) return;
    const int32_t lane = lane_or_count;
    // Rounds up so that a short last block gets a value too: 100 frames in blocks of 16 make 7.
    const int32_t blocks = (engine->pieceFrames + engine->controlBlock - 1) / engine->controlBlock;
    if (waveform != 9) {
        const float d = 2.0f * rate;
        float ph = phase;
        if (rateModulation != 0.0f) {
            for (int32_t b = 0; b < blocks; ++b) {
                const int32_t at = b * stride + lane;
                ph += d * Pow8(rateInput[at] + 3.0f) * kInv6561;
                if (ph >= 1.0f) ph = -1.0f;
                output[at] = ph;
            }
        } else {
            // A pending sync puts the wrap in the block that holds the given frame. For frame 40
            // in blocks of 16 the phase starts at 1 - 2.5d, stands at 1 - 0.5d after two steps and
            // wraps on the third, the block of frames 32 to 47.
            if (syncOffset != -1) {
                ph = 1.0f - (float(syncOffset) * engine->controlBlockInv) * d;
                syncOffset = -1;
            }
            for (int32_t b = 0; b < blocks; ++b) {
                ph += d;
                // Set to -1 rather than reduced by 2, because the random waveforms compare the
                // phase with -1 to notice a new cycle. The overshoot is dropped, so a step of 0.3
                // gives a cycle of 7 whole blocks.
                if (ph >= 1.0f) ph = -1.0f;
                output[b * stride + lane] = ph;
            }
        }
        phase = ph;
        if (symmetryInput) {
            for (int32_t b = 0; b < blocks; ++b) {
                const int32_t at = b * stride + lane;
                const float s = std::clamp(symmetryInput[at], -0.9999f, 0.9999f);
                const float p = output[at];
                // Bends the ramp to cross 0 at s while its ends stay at -1 and 1. With s = 0.5,
                // phase 0.75 becomes 0.5 and -0.25 becomes -0.5. The clamp above keeps the divisor
                // from reaching 0.
                output[at] =
                    p >= s ? (p - s) * (1.0f + s) / (1.0f - s * s) : (p - s) * (1.0f - s) / (1.0f - s * s);
            }
        }
    }
    Waveforms(stride, lane, blocks);
    if (fadeMode != 2) {
        float lvl = fadeLevel;
        for (int32_t b = 0; b < blocks; ++b) {
            lvl += (fadeTarget - lvl) * fadeCoefficient;
            // The fourth power holds a fade-in low for longer: at half level the gain is 0.0625.
            const float g = fadeMode == 1 ? lvl : lvl * lvl * lvl * lvl;
            output[b * stride + lane] *= g;
        }
        fadeLevel = lvl;
    }
}

void Lfo::Waveforms(int32_t stride, int32_t lane, int32_t blocks) noexcept {
    const int32_t wf = rate == 0.0f ? 8 : waveform;
    const float a = shapeInput ? shapeInput[lane] : 0.0f;
    LfoRandomState spare_state;
    LfoRandomState& rnd = random ? *random : spare_state;
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t at = b * stride + lane;
        const float p = output[at];
        switch (wf) {
        case 0:
            output[at] = 2.0f * std::fabs(p) - 1.0f;
            break;
        case 1:
            output[at] = -p;
            break;
        case 2:
            output[at] = p;
            break;
        case 3:
        case 4: {
            const float g = Sharpened(squareCoefficient, a, 199.0f);
            const float target = p < 0.0f ? 1.0f : (wf == 3 ? 0.0f : -1.0f);
            // The tiny offset stops the value from sinking into denormal numbers when the target
            // is 0.
            smoothedValue += (target - smoothedValue + 1e-10f) * g;
            output[at] = smoothedValue;
            break;
        }
        case 5:
            if (p == -1.0f) heldValue = rnd.Next();
            output[at] = heldValue;
            break;
        case 6: {
            if (p == -1.0f) heldValue = rnd.Next();
            smoothedValue += (heldValue - smoothedValue) * Sharpened(randomCoefficient, a, 3.0f);
            output[at] = smoothedValue;
            break;
        }
        case 7: {
            // A sine-like curve without a sine call: v is 0.5 at phase -1 and -0.5 at phase 0,
            // where the cubic gives 1 and -1 with zero slope.
            const float v = std::fabs(p) - 0.5f;
            output[at] = (3.0f - 4.0f * v * v) * v;
            break;
        }
        case 8:
            output[at] = 1.0f;
            break;
        case 9: {
            float r = rate;
            if (rateModulation != 0.0f) r *= Pow8(rateInput[lane] + 3.0f) * kInv6561;
            float w = 2.0f * std::sin(3.1415927f * r);
            const float q = std::clamp(1.4f - 1.39f * a * a, 0.01f, 1.4f);
            w = std::min(w, 2.0f - q + 0.207f * q * q);
            const float gain = q / std::sqrt(w);
            const float n = rnd.Next() + 1e-10f;
            // Noise through a two-state low-pass, with smoothedValue as the band state and
            // heldValue as the low state. The low state must use the band value just computed, so
            // the order of these lines matters.
            smoothedValue += w * (n - q * smoothedValue - heldValue);
            heldValue += w * smoothedValue;
            output[at] = gain * heldValue;
            break;
        }
        default:
            break;
        }
    }
    if (shapeInput && wf >= 0 && wf <= 2) {
        for (int32_t b = 0; b < blocks; ++b) {
            const int32_t at = b * stride + lane;
            const float s = shapeInput[at];
            if (!(std::fabs(s) > 1e-10f)) continue;
            float u = (output[at] + 1.0f) * 0.5f;
            // Bows the curve without moving its ends: with s = 1, u = 0.5 becomes 0.75, so an
            // output of 0 turns into 0.5.
            u = (s + 1.0f) * u - s * u * u;
            output[at] = 2.0f * u - 1.0f;
        }
    }
}

AdsrEnvelope::AdsrEnvelope(const DspAlgorithm* e) : DspObject(e), output(DspScratchBuffer()) {
    Reset();
}

float* AdsrEnvelope::SetOutput(int32_t index, float* buffer) {
    if (index == 0) output = buffer;
    return buffer;
}

float AdsrEnvelope::Coefficient(float ms) const noexcept {
    return BlockCoefficient(engine, ms);
}

float AdsrEnvelope::Scale(float x) noexcept {
    return 6561.0f / Pow8(x + 3.0f);
}

// n counts control blocks. A level of 0.8 over 4 blocks falls by 0.2 each; the block after that
// writes 0 and enters release. An inactive envelope or n below 1 returns 0 and changes nothing.
int32_t AdsrEnvelope::AdsrEnvelopeQuickFade(int32_t n) noexcept {
    if (!AdsrEnvelopeIsActive() || n < 1) return 0;
    stage = kQuickFade;
    fadeCount = n;
    fadeStep = -level / float(n);
    return n;
}

float AdsrEnvelope::AdsrEnvelopeStartNote(float v) noexcept {
    const float g = (1.0f - velocitySensitivity) + v * velocitySensitivity;
    peakGain = g;
    // Aims above the peak because a glide only creeps up on its target. The peak lies 91% of the
    // way there, which from level 0 takes about the set attack time.
    attackTarget = 1.1f * g;
    decayTarget = g * decayTargetBase;
    decayThreshold = g * decayThresholdBase;
    sustainTarget = g * sustainTargetBase;
    const float u = 1.0f - v;
    const float w = u * u * u;
    const float t = w * softAttack + (1.0f - w) * hardAttack;
    attackCoefficient = Coefficient(t);
    // The attack length in control blocks: 10 ms at 3000 blocks per second gives 30.
    return t * engine->sampleRate * engine->controlBlockInv * 0.001f;
}

void AdsrEnvelope::AdsrEnvelopeSetSustainLevel(float v) noexcept {
    sustainLevel = v;
    AdsrEnvelopeRecompute();
}

void AdsrEnvelope::AdsrEnvelopeSetSustainTime(float ms) noexcept {
    sustainTime = ms;
    AdsrEnvelopeRecompute();
}

void AdsrEnvelope::AdsrEnvelopeRecompute() noexcept {
    const float s = sustainLevel, t = sustainTime;
    if (t == 0.0f) {
        sustainCoefficient = 0.0f;
        decayTargetBase = s == 0.0f ? floorTarget : s;
        // For a sustain level other than 0 the threshold lies below the levels the decay passes
        // through, so the decay stage goes on and settles at the sustain level. Level 0 aims at
        // the floor and ends at 0.
        decayThresholdBase = s != 0.0f ? -1.0f : 0.0f;
        sustainTargetBase = decayTargetBase;
        if (stage == kDecay) decayTarget = decayTargetBase * peakGain;
        if (stage == kSustain) {
            sustainCoefficient = decayCoefficient;
            sustainTarget = sustainTargetBase * peakGain;
        }
        return;
    }
    sustainCoefficient = Coefficient(t < 0.0f ? -t : t);
    // Aims below the threshold so that the decay crosses it: level 0.5 aims at 0.45 and ends at
    // 0.5. The sustain stage then drifts to the floor for a negative time or to the peak for a
    // positive one.
    decayTargetBase = s == 0.0f ? floorTarget : 0.9f * s;
    decayThresholdBase = s;
    sustainTargetBase = t < 0.0f ? floorTarget : 1.0f;
    if (stage == kSustain) sustainTarget = t < 0.0f ? floorTarget * peakGain : peakGain;
    if (stage == kDecay) decayThreshold = s * peakGain;
}

void AdsrEnvelope::ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept {
    if (!active) return;
    if (lanes) {
        for (int32_t j = 1; j < lane_or_count; ++j)
            if (lanes[j]) lanes[j]->ProcessLanes(stride, j, nullptr);
        lane_or_count = 0;
    }
    if (!output) return;
    const int32_t lane = lane_or_count;
    const int32_t blocks = (engine->pieceFrames + engine->controlBlock - 1) / engine->controlBlock;
    if (stage == kRelease && level <= 0.0f) {
        for (int32_t b = 0; b < blocks; ++b)
            output[b * stride + lane] = 0.0f;
        return;
    }
    float lvl = level;
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t at = b * stride + lane;
        if (stage == kQuickFade) {
            if (fadeCount < 1) {
                lvl = floorTarget;
                stage = kRelease;
                output[at] = 0.0f;
            } else {
                lvl += fadeStep;
                --fadeCount;
                output[at] = lvl;
            }
            continue;
        }
        float c, target, h = 0.0f, d = 0.0f;
        bool ends = true;
        switch (stage) {
        case kAttack:
            c = attackCoefficient * timeScale, target = attackTarget, h = peakGain, d = 1.0f;
            break;
        case kDecay:
            c = decayCoefficient * decayScale * timeScale, target = decayTarget, h = decayThreshold,
            d = -1.0f;
            break;
        case kSustain:
            c = sustainCoefficient * timeScale, target = sustainTarget;
            ends = endOnZero && sustainTargetBase == floorTarget;
            h = 0.0f, d = -1.0f;
            break;
        default:
            c = releaseCoefficient * timeScale, target = floorTarget, ends = false;
            break;
        }
        // The scale factors can lift the coefficient above 1, which would overshoot the target.
        if (c > 1.0f) c = 1.0f;
        lvl += (target - lvl) * c;
        // d makes one test serve both directions, 1 for rising and -1 for falling. An attack with
        // h = 1 ends once the level is 1 or more, and is then set to h so that the decay starts
        // exactly there.
        if (ends && (lvl - h) * d >= 0.0f) {
            if (stage == kAttack)
                lvl = h, stage = kDecay;
            else if (stage == kDecay)
                lvl = h, stage = kSustain;
            else
                stage = kRelease;
        }
        output[at] = lvl;
    }
    level = lvl;
}

GammaPulse::GammaPulse(const DspAlgorithm* e) : DspObject(e), output(DspScratchBuffer()) {
    Reset();
}

float* GammaPulse::SetOutput(int32_t index, float* buffer) {
    return DspObjectSetOutputFirst(output, index, buffer);
}

void GammaPulse::Reset() noexcept {
    amplitude = strike = time = decayState = decayStep = 0.0f;
    delayCountdown = 0;
}

void GammaPulse::GammaPulseSetShape(int32_t n, float d0, float d1, float g, float sens, float del0,
                                    float del1) noexcept {
    rateFactor = engine->sampleRateInv * 44100.0f;
    decay0 = d0 > 0.99f ? 0.99f : d0;
    decay1 = d1;
    order = n;
    sensitivity = sens;
    // The pulse is t to the power n times d to the power t, with t in samples at 44100 per second,
    // and it peaks at this time: n = 1 and d = 0.9 give about 9.5. Restart needs it, so the shape
    // has to be set first.
    tau = -float(n) / std::log(decay0);
    endTime = std::min(5.0f * tau, 9900000.0f);
    float k = 1.0f;
    if (n == 1)
        k = 2.0f;
    else if (n == 2)
        k = 1.37f;
    else if (n == 3)
        k = 1.14f;
    gain = g * std::pow(28.0f, 1.0f - decay0) * k;
    delay0 = del0 * engine->sampleRate;
    delay1 = del1 * engine->sampleRate;
}

void GammaPulse::Restart() noexcept {
    const float x = strike;
    const float d = (1.0f - x * x) * decay0 + x * x * decay1;
    delayCountdown = int32_t((1.0f - x) * delay0 + x * delay1);
    time = rateFactor;
    const float g = (1.0f - sensitivity) + x * sensitivity;
    // Dividing by the curve's value at tau keeps long and short pulses comparable in level. The
    // last factor offsets the decay step that Process applies before its first output, making the
    // exponent of d equal t + 1 at any engine rate.
    amplitude =
        gain * g * g / (std::pow(tau, float(order)) * std::pow(d, tau)) * std::pow(d, 1.0f - rateFactor);
    decayStep = decayState = std::pow(d, rateFactor);
}

void GammaPulse::Process() noexcept {
    const int32_t n = engine->pieceFrames;
    int32_t i = 0;
    for (; i < n && delayCountdown > 0; ++i, --delayCountdown)
        output[i] = 0.0f;
    // Tested once per piece, so a pulse that passes endTime inside a piece still runs to the end
    // of it.
    if (time > endTime || order < 1 || order > 6) {
        for (; i < n; ++i, time += rateFactor)
            output[i] = 0.0f;
        return;
    }
    float state = decayState, t = time;
    for (; i < n; ++i) {
        state *= decayStep;
        float p = t;
        for (int32_t k = 1; k < order; ++k)
            p *= t;
        output[i] = amplitude * state * p;
        t += rateFactor;
    }
    decayState = state;
    time = t;
}

} // namespace mizar::plugins
