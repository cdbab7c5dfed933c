/*
 * Sounds one piano key: an exciter pulse feeds a tine, two damped partials and a tone filter side
 * by side, a pickup joins the four, and an output filter finishes the signal. SetInput supplies
 * the work buffers, Prepare wires the parts to them, and ConfigureKey loads the settings that
 * Restart uses for a strike and Spare for a release. RenderKey adds the sound to the outputs and
 * follows its level, and once that has died away the key reports itself as no longer sounding.
 */
#include "plugins/instrumentdsp/epiano/electric_piano_key.h"

#include <cmath>

namespace mizar::plugins {
namespace {

// Compared with a squared sample, so it stands for an amplitude of 0.00001. Decaying by 0.99 per
// sample, a level of 1 reaches it after about 2290 silent samples.
constexpr float kSilentLevel = 1.0e-10f;
constexpr float kLevelDecay = 0.99f;
constexpr int32_t kToneFilterLowPass = 3;
constexpr int32_t kOutputFilterHighPass = 0;

// velocity^p with p = 2^(curve - 1) for curves 1..9 and 512 above; by repeated squaring.
float VelocityScale(float v, int32_t curve) noexcept {
    if (curve <= 0) return 1.0f;
    const int32_t squarings = curve > 9 ? 9 : curve - 1;
    float p = v;
    for (int32_t i = 0; i < squarings; ++i)
        p *= p;
    return p;
}

} // namespace

ElectricPianoKey::ElectricPianoKey(const DspAlgorithm* e) : DspObject(e) {
    for (float*& b : buffers)
        b = DspScratchBuffer();
}

ElectricPianoKey::~ElectricPianoKey() = default;

// Must be called before Prepare, which hands these pointers on to the parts; a buffer set later
// reaches them only at the next Prepare. Null selects the scratch buffer, and an index out of
// range changes nothing.
const float* ElectricPianoKey::SetInput(int32_t index, const float* buffer) {
    if (index < 0 || index >= kPianoKeyBuffers) return buffer;
    // The voice hands over its own writable work buffers.
    buffers[index] = buffer ? const_cast<float*>(buffer) : DspScratchBuffer();
    return buffers[index];
}

void ElectricPianoKey::Prepare() {
    exciter = std::make_unique<GammaPulse>(engine);
    tine = std::make_unique<TineResonator>(engine);
    partial1 = std::make_unique<DampedResonator>(engine);
    partial2 = std::make_unique<DampedResonator>(engine);
    toneFilter = std::make_unique<StateVariableFilter>(engine);
    pickup = std::make_unique<PickupNonlinearity>(engine);
    outputFilter = std::make_unique<StateVariableFilter>(engine);

    // Buffer 0 carries the pulse, buffers 1 to 4 the tine, the two partials and the filtered
    // pulse, and buffer 5 the pickup signal.
    exciter->SetOutput(0, buffers[0]);
    toneFilter->SetInput(0, buffers[0]);
    toneFilter->SetOutput(0, buffers[4]);
    tine->SetInput(0, buffers[0]);
    tine->SetOutput(0, buffers[1]);
    partial1->SetInput(0, buffers[0]);
    partial1->SetOutput(0, buffers[2]);
    partial2->SetInput(0, buffers[0]);
    partial2->SetOutput(0, buffers[3]);
    pickup->SetInput(0, buffers[1]);
    pickup->SetInput(1, buffers[4]);
    pickup->SetInput(2, buffers[2]);
    pickup->SetInput(3, buffers[3]);
    pickup->SetOutput(0, buffers[5]);
    // The output filter works in place, so RenderKey finds the finished signal in buffer 5.
    outputFilter->SetInput(0, buffers[5]);
    outputFilter->SetOutput(0, buffers[5]);

    exciter->Prepare();
    tine->Prepare();
    partial1->Prepare();
    partial2->Prepare();
    toneFilter->Prepare();
    pickup->Prepare();
    outputFilter->Prepare();
    Reset();
}

void ElectricPianoKey::Reset() noexcept {
    // Prepare creates all the parts together, so the tine pointer stands for the whole set, here
    // and in the other methods.
    if (tine) {
        tine->Reset();
        partial1->Reset();
        partial2->Reset();
        toneFilter->Reset();
        outputFilter->Reset();
        exciter->Reset();
    }
    sounding = 0;
    tineStrikeDamping = tineReleaseDamping = tineClampBound = 0.0f;
    partial1StrikeDamping = partial2StrikeDamping = 0.0f;
    partial1ReleaseDamping = partial2ReleaseDamping = 0.0f;
    leftGain = rightGain = level = toneGain = 0.0f;
    // A zero version makes the next CheckVersion with any other number report a difference, so the
    // cleared settings get loaded again.
    settingsVersion = 0;
    velocityCurve = 0;
}

void ElectricPianoKey::ConfigureKey(const ElectricPianoKeySettings& s) noexcept {
    if (!tine) return;
    exciter->GammaPulseSetShape(s.exciterShape, s.exciterValues[0], s.exciterValues[1], s.exciterValues[2],
                                s.exciterValues[3], s.exciterValue7, s.exciterValue6);
    tine->ConfigureResonator(s.tineFrequency, 1.0f, s.tineClampBound, s.tineRingTime, 0.0f);
    partial1->ConfigureResonator(s.partial1Frequency, s.partial1Gain, 0.0f, s.partialRingTime, 0.0f);
    partial2->ConfigureResonator(s.partial2Frequency, s.partial2Gain, 0.0f, s.partialRingTime, 0.0f);
    toneFilter->StateVariableFilterSet(s.toneFilterFrequency, s.toneGain, s.toneFilterResonance,
                                       kToneFilterLowPass);
    outputFilter->StateVariableFilterSet(s.outputFilterFrequency, s.outputFilterGain, s.outputFilterResonance,
                                         kOutputFilterHighPass);
    pickup->SetPickupOffset(s.pickupOffset);

    // The damping values are only stored here; Restart and Spare apply them.
    tineStrikeDamping = s.tineStrikeDamping;
    tineReleaseDamping = s.tineReleaseDamping;
    tineClampBound = s.tineClampBound;
    partial1StrikeDamping = s.partial1StrikeDamping;
    partial2StrikeDamping = s.partial2StrikeDamping;
    partial1ReleaseDamping = s.partial1ReleaseDamping;
    partial2ReleaseDamping = s.partial2ReleaseDamping;
    toneGain = s.toneGain;
    velocityCurve = s.velocityCurve;

    // Key 0 sits left, key 87 right; width 0 puts every key in the middle at full level.
    constexpr double kQuarterTurn = 1.5707963267948966;
    // Cosine and sine keep the summed power constant across the keyboard at full width. Key 44
    // gets an angle of a quarter of pi and about 0.707 on both sides; at width 0.5 that becomes
    // about 0.854.
    const double angle = double(keyIndex) * kQuarterTurn / double(kPianoKeys);
    const float w = s.stereoWidth;
    leftGain = (1.0f - w) + float(std::cos(angle)) * w;
    rightGain = float(std::sin(angle)) * w + (1.0f - w);
}

// Stores the version as well as comparing it, so a change is reported once and the caller has to
// reconfigure the key on that answer.
bool ElectricPianoKey::CheckVersion(uint32_t v) noexcept {
    const bool same = v == settingsVersion;
    settingsVersion = v;
    return same;
}

// Strikes the key. The velocity must be set and ConfigureKey must have run before, since the
// strike damping and tone gain come from there.
void ElectricPianoKey::Restart() noexcept {
    if (!tine) return;
    tine->SetDamping(tineStrikeDamping, 1);
    partial1->Strike(partial1StrikeDamping);
    partial2->Strike(partial2StrikeDamping);
    exciter->GammaPulseSetStrike(velocity);
    exciter->Restart();
    sounding = 1;
    // Starts at full level so that the quiet beginning of the note is not taken for its end.
    level = 1.0f;
    toneFilter->gain = toneGain * VelocityScale(velocity, velocityCurve);
}

// Switches to release damping but leaves sounding set, so the key rings out until RenderKey finds
// it silent. With a clamp bound of 0, only the tine is damped and the partials keep their strike
// damping.
void ElectricPianoKey::Spare() noexcept {
    if (!tine) return;
    if (tineClampBound == 0.0f) {
        tine->SetDamping(tineReleaseDamping, 1);
        return;
    }
    tine->SetDamping(tineReleaseDamping, 0);
    partial1->Strike(partial1ReleaseDamping);
    partial2->Strike(partial2ReleaseDamping);
}

void ElectricPianoKey::SetPitchRatio(float r) noexcept {
    if (tine) tine->SetPitchRatio(r);
}

// More than a query: a key that has finished also has its tine stopped here.
bool ElectricPianoKey::IsSounding() noexcept {
    if (!sounding && tine) tine->Stop();
    return sounding != 0;
}

void ElectricPianoKey::RenderKey(int32_t channels, float* const* outputs, int32_t stride) noexcept {
    if (!sounding || !tine) return;
    // The order follows the wiring: the exciter fills the buffer its four followers read, and the
    // pickup needs all of their outputs.
    exciter->Process();
    toneFilter->Process();
    tine->Process();
    partial1->Process();
    partial2->Process();
    pickup->Process();
    outputFilter->Process();
    // While the strike is still delayed, the level is held at 1; otherwise a long delay could end
    // the note before it begins.
    if (exciter->GammaPulseDelayPending()) level = 1.0f;

    const int32_t n = engine->pieceFrames;
    const float* s = buffers[5];
    float lvl = level;
    bool silent = false;
    // Follows peaks of the squared signal: a louder sample sets the level at once, and otherwise
    // it shrinks by one percent per sample.
    auto track = [&](float x) {
        lvl *= kLevelDecay;
        const float p = x * x;
        if (p > lvl) lvl = p;
        if (lvl < kSilentLevel) silent = true;
    };
    if (channels == 1) {
        float* o = outputs[0];
        for (int32_t i = 0; i < n; ++i) {
            // Samples are added, so several keys can share one output; the caller has to clear it
            // first.
            o[std::ptrdiff_t(i) * stride] += s[i];
            track(s[i]);
        }
    } else if (channels == 2) {
        float* l = outputs[0];
        float* r = outputs[1];
        const float gl = leftGain, gr = rightGain;
        for (int32_t i = 0; i < n; ++i) {
            const std::ptrdiff_t at = std::ptrdiff_t(i) * stride;
            l[at] += gl * s[i];
            r[at] += gr * s[i];
            track(s[i]);
        }
    } else {
        // With any other channel count nothing is written, but the level is still followed so that
        // the key can end.
        for (int32_t i = 0; i < n; ++i)
            track(s[i]);
    }
    level = lvl;
    // The key is switched off only after the whole piece has been written.
    if (silent) sounding = 0;
}

} // namespace mizar::plugins
