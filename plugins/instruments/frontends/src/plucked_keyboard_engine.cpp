/*
 * Turns numbered parameter changes into settings of a keyboard instrument engine. Some land in
 * fields of the engine itself, such as voice count and tuning, while most go to the sound engine
 * held by sound_. That object exists from EnginePrepare on, and a change that arrives earlier is
 * dropped. voiceSet is a second, non-owning pointer to the same object, so the two must be set and
 * cleared together. A few changes travel the other way, to the owning plug-in's parameters and
 * output gain.
 */
#include "plugins/instruments/frontends/plucked_keyboard_engine.h"

#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/parameter.h"
#include "plugins/framework/pitched_oscillator.h"

#include <algorithm>
#include <cmath>

namespace mizar::plugins::instruments {

// Maps a control from -1 to 1 onto a factor. For each k, -1 gives 0, 0 gives 1 and 1 gives 2 + 6k,
// so k sets how steeply the upper half rises. With k = 0.5, a control of 1 gives 2 * (0.5 * 4 +
// 0.5) = 5.
float PluckedScaleCurve(float x, float k) noexcept {
    const float u = x + 1.0f;
    return u * (k * u * u + 1.0f - k);
}

PluckedKeyboardEngine::PluckedKeyboardEngine(int32_t max_block_frames, int32_t max_voices)
    : InstrumentEngine(max_block_frames) {
    voiceCount = max_voices;
    polyphony = max_voices;
    allocationMode = kPolyRetrigger;
    pitchOffsetA = -12.0f; // every note one octave below its key
    detuneAmount = 0.01f;
    voicesPerNote = 0;
}

PluckedKeyboardEngine::~PluckedKeyboardEngine() {
    // This body runs before sound_ is released, so voiceSet does not dangle while the rest of the
    // object is torn down.
    voiceSet = nullptr;
}

int32_t PluckedKeyboardEngine::EnginePrepare(int32_t inputs, int32_t outputs, float rate) {
    inputChannels = inputs;
    outputChannels = outputs;
    DspAlgorithmSetSampleRate(*this, rate);
    DspAlgorithmSetControlPeriod(*this, kEngineControlPeriod);
    // On a repeated prepare the assignment below destroys the previous sound engine, so the plain
    // pointer to it is dropped first.
    voiceSet = nullptr;
    sound_ = std::make_unique<PluckedKeyboardSoundEngine>(this, outputs);
    voiceSet = sound_.get();
    sound_->PrepareVoices();
    InstrumentEngineReset();
    return 0;
}

void PluckedKeyboardEngine::EngineEndBlock(ChannelBufferRecord*) noexcept {
    if (sound_) tailLength = sound_->tailFrames;
}

void PluckedKeyboardEngine::SetOwn(int32_t id, float value, int source) noexcept {
    if (!owner) return;
    if (PluginParameter* p = owner->GetParameter(id)) p->SetValue(value, source);
}

void PluckedKeyboardEngine::EngineSetParameter(int32_t id, float v) noexcept {
    if (!sound_) return;
    PluckedKeyboardSoundEngine& s = *sound_;
    const int32_t t = FloatToIntSaturate(v);
    auto curve = [](float x, float k) { return PluckedScaleCurve(x, k); };
    switch (id) {
    case kPluckedVoicesParameter: {
        bool sounding = false;
        for (const auto& voice : s.voices)
            sounding |= voice->IsSounding();
        if (sounding) InstrumentEngineClear();
        // 0 and 1 both mean a single voice and differ only in allocation: 0 plays legato, 1
        // retriggers. A value of 8 gives eight retriggering voices.
        voiceCount = std::max(t, 1);
        polyphony = std::max(t, 1);
        allocationMode = t == 0 ? kMonoLegato : t == 1 ? kMonoRetrigger : kPolyRetrigger;
        break;
    }
    case 3:
        pitchOffsetB = v * 0.01f;
        break;
    case 4:
        detuneAmount = v * 2.0f;
        break;
    case 5:
        bendRangeUp = bendRangeDown = v;
        break;
    case 6:
        stretchLow = stretchHigh = v * 4.0f;
        break;
    case 7:
        s.PluckedSoundBroadcast(7, v);
        break;
    case 8:
        s.PluckedSoundSetDamper(v);
        break;
    case 9:
        s.PluckedSoundSetDamperController(t);
        break;
    case 10:
        if (owner) {
            // Decibels become a linear factor: 0 gives 1, and -6 gives 10 to the power -0.3, about
            // 0.5.
            owner->outputGainA.store(std::pow(10.0f, v * 0.05f), std::memory_order_relaxed);
            owner->gainStageActive.store(true, std::memory_order_relaxed);
        }
        break;
    case 12:
        s.PluckedSoundSetVelocityCurve(v);
        break;
    case 14:
    case 15:
    case 16:
    case 21:
    case 24:
    case 27:
        s.PluckedSoundBroadcast(id, curve(v, kPluckedCurveSoft));
        break;
    case 17:
        s.PluckedSoundBroadcast(17, v);
        break;
    case 18:
        // The switch sends its entry number, and entry 0 is "KeyOn", hence the test for zero.
        releaseFromNoteOnVelocity = v == 0.0f;
        break;
    case 19:
        s.PluckedSoundBroadcast(19, v);
        break;
    case 22:
        s.PluckedSoundBroadcast(22, curve(v, kPluckedCurveHard));
        break;
    case 23:
    case 26:
        // The sign is flipped, so raising the control lowers the factor: 1 gives 0, and -1 gives
        // the largest value.
        s.PluckedSoundBroadcast(id, curve(-v, kPluckedCurveHard));
        break;
    case 25:
        s.PluckedSoundBroadcast(25, curve(-v, kPluckedCurveSoft));
        break;
    case kPluckedPickupMode:
        pickupBits = std::clamp(t, 0, 3);
        s.PluckedSoundBroadcast(29, float(pickupBits));
        // The two switches follow, shown only: no push, no host report.
        SetOwn(kPluckedPickupAb, (pickupBits & 1) ? 1.0f : 0.0f, kSourceSilent);
        SetOwn(kPluckedPickupCd, (pickupBits & 2) ? 1.0f : 0.0f, kSourceSilent);
        break;
    case kPluckedPickupAb:
    case kPluckedPickupCd: {
        const int32_t bit = id == kPluckedPickupAb ? 1 : 2;
        // With pickupBits at 1, switching the second pair on gives 1 | 2 = 3. Nothing is broadcast
        // here: the mode parameter takes the new number, and the mode case does the broadcast. Its
        // silent write-back to these switches keeps the two cases from triggering each other
        // without end.
        pickupBits = v != 0.0f ? (pickupBits | bit) : (pickupBits & ~bit);
        SetOwn(kPluckedPickupMode, float(pickupBits), kSourceNormal);
        break;
    }
    case 32:
    case 33:
        s.PluckedSoundBroadcast(id, v);
        break;
    case 34:
    case 35:
    case 36:
    case 37:
        s.PluckedSoundBroadcast(id, v * 0.01f);
        break;
    case 39:
    case 40:
    case 41:
    case 42:
        // The four switches weigh 8, 4, 2 and 1, so their on and off states cover the sixteen
        // filter settings 0 to 15.
        colorBits[id - 39] = t * (8 >> (id - 39));
        s.PluckedSoundSetColorFilters(std::clamp(ColorIndex(), 0, 15));
        break;
    case 44:
        s.PluckedSoundSetEffectOrder(t);
        break;
    case 45:
        s.PluckedSoundSetWahMode(t);
        break;
    case 46:
        s.PluckedSoundSetWahRange(v);
        break;
    case 47:
        s.PluckedSoundSetWahController(t);
        break;
    case 48:
        s.PluckedSoundSetWahPedal(v);
        break;
    case 49:
        s.PluckedSoundSetWahEnvelopeDepth(v);
        break;
    case 50:
        s.PluckedSoundSetCompressorRatio(v);
        break;
    case 51:
        s.PluckedSoundSetDistortionGain(v);
        break;
    case 52:
        s.PluckedSoundSetDistortionTone(v);
        break;
    case 53:
        s.PluckedSoundSetModulationMode(t);
        break;
    case 54:
        s.PluckedSoundSetModulationIntensity(v);
        break;
    case 55:
        s.PluckedSoundSetModulationRate(v);
        break;
    default:
        // Ids 57 to 72 pass through unscaled. From 73 on they form nine families of ten: id 97 has
        // offset 24, which is family 2, entry 4.
        if (id >= 57 && id <= 72)
            s.PluckedSoundBroadcast(id, v);
        else if (id >= 73 && id <= 162)
            s.PluckedSoundSetFamilyValue((id - 73) / 10, (id - 73) % 10, v);
        break;
    }
}

} // namespace mizar::plugins::instruments
