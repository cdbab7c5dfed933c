/*
 * Turns numbered parameter changes into settings of a polyphonic synthesizer engine and its bank
 * of voices. VocoderSynthEnginePrepare must run before voice settings can take effect: until then
 * there is no bank, and those settings are skipped or kept only in the engine's own fields.
 * Several parameters feed one shared pitch calculation, UpdatePitch, whose reading of them depends
 * on the FM mode. Changes to the voice count or to unison also clear the engine if notes are
 * sounding.
 */
#include "plugins/effectdsp/vocoder_synth_engine.h"

#include "graphics/exceptions.h"
#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/parameter.h"

#include <cmath>
#include <new>

namespace mizar::plugins {

// Turns the value of parameters 31 and 32 into the wave number given to the voices: 0 gives 24 and
// 2 gives 49. Each number from 0 to 49 occurs once, so every wave can be reached.
const int32_t kVocoderSynthWaveTable[50] = {
    24, 12, 49, 5,  7,  21, 23, 6,  8,  9,  10, 11, 13, 15, 18, 19, 28, 29, 32, 40, 41, 43, 47, 0,  1,
    2,  3,  4,  16, 17, 20, 22, 25, 26, 27, 30, 31, 35, 37, 39, 42, 44, 45, 46, 14, 33, 34, 36, 38, 48};

VocoderSynthEngine::VocoderSynthEngine(int32_t max_frames) : InstrumentEngine(max_frames) {
    voiceCount = kVocoderSynthVoices;
    polyphony = kVocoderSynthVoices;
    allocationMode = kPolyRetrigger;
    detuneAmount = 0.01f;
}

VocoderSynthEngine::~VocoderSynthEngine() {
    // voiceSet points to the same object as voiceBank and doesn't own it, so it is cleared before
    // the delete.
    voiceSet = nullptr;
    delete voiceBank;
}

int32_t VocoderSynthEngine::VocoderSynthEnginePrepare(int32_t inputs, int32_t outputs, float sample_rate) {
    inputChannels = inputs;
    outputChannels = outputs;
    DspAlgorithmSetSampleRate(*this, sample_rate);
    DspAlgorithmSetControlPeriod(*this, kEngineControlPeriod);
    // The new bank is made before the old one is freed, so a failed allocation leaves the old one
    // in place. Rate and control period are set first because the voices are built on this engine.
    VocoderSynthVoice* bank = new (std::nothrow) VocoderSynthVoice(this);
    if (!bank) graphics::GfxThrowAllocationError();
    voiceSet = nullptr;
    delete voiceBank;
    voiceBank = bank;
    voiceSet = voiceBank;
    voiceBank->PrepareVoices();
    InstrumentEngineReset();
    return 0;
}

// Sets the count through the owner's parameter rather than in polyphony, so the parameter shows
// the new value. Without an owner or that parameter nothing happens.
void VocoderSynthEngine::SetVoicesParameter(float value) noexcept {
    if (!owner) return;
    if (PluginParameter* p = owner->GetParameter(kVocoderSynthVoicesParameter))
        p->SetValue(value, kSourceNormal);
}

void VocoderSynthEngine::ClearWhenSounding() noexcept {
    if (voiceBank && voiceBank->SoundingCount() > 0) InstrumentEngineClear();
}

// Halves the voice count when unison starts and doubles it when unison ends; 16 becomes 8 and then
// 16 again, but 7 becomes 3 and then 6. The caller must read UnisonActive() before it changes the
// mode or the voices per note, or no change would be seen.
void VocoderSynthEngine::AdjustForUnison(bool was_active) noexcept {
    const bool now = UnisonActive();
    if (now && !was_active) SetVoicesParameter(float(polyphony / 2));
    if (!now && was_active) SetVoicesParameter(float(polyphony * 2));
}

void VocoderSynthEngine::UpdatePitch() noexcept {
    if (!voiceBank) return;
    if (!fmMode) {
        voiceBank->VocoderSynthVoiceSetNoteIndex(1, octave);
        voiceBank->VocoderSynthVoiceSetNoteIndex(2, semitoneOrCoarse + semitoneOffset);
        // The detune is split both ways: 10 puts the oscillators at -10 and +10, 20 apart.
        voiceBank->VocoderSynthVoiceSetFineOffset(1, -detuneOrFine);
        voiceBank->VocoderSynthVoiceSetFineOffset(2, detuneOrFine);
        return;
    }
    // In FM mode the two values form a frequency ratio: 1 and 50 give 1.5, or 7.02 semitones,
    // which becomes note 7 and a fine offset of about 2. Rounding down keeps the fine part from 0
    // to below 100 for ratios under 1 as well: 0.9 is -1.82 semitones, so note -2 and about 17.6.
    // A ratio of 0 or less has no logarithm and is set to -36.
    const double ratio = double(semitoneOrCoarse) + double(detuneOrFine) * 0.01;
    const double s = ratio > 0.0 ? 12.0 * std::log2(ratio) : -36.0;
    const double w = std::floor(s);
    voiceBank->VocoderSynthVoiceSetNoteIndex(1, octave);
    voiceBank->VocoderSynthVoiceSetNoteIndex(2, float(w) + octave);
    voiceBank->VocoderSynthVoiceSetFineOffset(1, 0.0f);
    voiceBank->VocoderSynthVoiceSetFineOffset(2, float((s - w) * 100.0));
}

void VocoderSynthEngine::VocoderSynthEngineSetParameter(int32_t number, float value) noexcept {
    if (number < 20 || number > 45) return;
    VocoderSynthVoice* bank = voiceBank;
    switch (number) {
    case 20: {
        const int32_t n = int32_t(value);
        // Under unison a count above half the voices is sent back through the parameter as half,
        // and polyphony isn't set directly.
        if (UnisonActive() && n > kVocoderSynthVoices / 2)
            SetVoicesParameter(float(kVocoderSynthVoices / 2));
        else
            polyphony = n;
        ClearWhenSounding();
        break;
    }
    case 21:
        pitchOffsetA = value * 0.01f;
        break;
    case 22:
        detuneAmount = value * 4.0f;
        if (bank) {
            const float analog = value * 4.0f == 0.0f ? 0.0f : -1.0f;
            bank->VocoderSynthVoiceSetStartPhase(1, analog);
            bank->VocoderSynthVoiceSetStartPhase(2, analog);
        }
        break;
    case 23:
        bendRangeUp = bendRangeDown = value;
        break;
    case 24:
        if (bank) bank->VocoderSynthVoiceSetGlideTime(value);
        break;
    case 25:
        // Must be set before UpdatePitch, which picks its branch by it.
        fmMode = value == 1.0f ? 1 : 0;
        UpdatePitch();
        if (bank) bank->VocoderSynthVoiceSetFmMode(value);
        break;
    case 26: {
        const bool was = UnisonActive();
        allocationMode = int32_t(value) + 2;
        AdjustForUnison(was);
        ClearWhenSounding();
        break;
    }
    case 27:
        // In semitones; a value other than 0, 1 or 2 keeps the last octave.
        if (value == 0.0f) octave = -12.0f;
        if (value == 1.0f) octave = 0.0f;
        if (value == 2.0f) octave = 12.0f;
        UpdatePitch();
        break;
    case 28:
        detuneOrFine = value;
        UpdatePitch();
        break;
    case 29:
        semitoneOffset = value;
        UpdatePitch();
        break;
    case 30:
        semitoneOrCoarse = value;
        UpdatePitch();
        break;
    case 31:
    case 32: {
        const int32_t i = int32_t(value);
        // Guards the table index; a value outside 0 to 49 leaves the wave unchanged.
        if (bank && i >= 0 && i < 50)
            bank->VocoderSynthVoiceSetWave(number - 30, float(kVocoderSynthWaveTable[i]));
        break;
    }
    case 33:
        if (bank) bank->VocoderSynthVoiceSetCutoff(value);
        break;
    case 34:
        if (bank) bank->VocoderSynthVoiceSetResonance(value);
        break;
    case 35:
        if (bank) bank->VocoderSynthVoiceSetNoiseFilter(value);
        break;
    case 36:
        if (bank) bank->VocoderSynthVoiceSetNoiseLevel(value);
        break;
    case 37:
        if (bank) {
            bank->VocoderSynthVoiceSetFmAmount(value);
            bank->VocoderSynthVoiceSetBalance(value);
        }
        break;
    case 38:
        if (owner) {
            // Decibels to a linear factor, 6 giving about 2. The gain is stored before the flag,
            // so a thread that sees the stage active also finds the new gain.
            owner->outputGainA.store(float(std::pow(10.0, double(value) * 0.05)));
            owner->gainStageActive.store(true);
        }
        break;
    case 39:
        if (bank) bank->VocoderSynthVoiceSetLfoRate(value);
        break;
    case 40:
        if (bank) bank->VocoderSynthVoiceSetLfoWave(value);
        break;
    case 41:
        if (bank) bank->VocoderSynthVoiceSetVibratoStart(value);
        break;
    case 42:
        if (bank) bank->VocoderSynthVoiceSetVibratoEnd(value);
        break;
    case 43:
        if (bank) {
            bank->VocoderSynthVoiceSetAttackLow(value);
            bank->VocoderSynthVoiceSetAttackHigh(value);
        }
        break;
    case 44:
        if (bank) bank->VocoderSynthVoiceSetReleaseTime(value);
        break;
    case 45: {
        const bool was = UnisonActive();
        // 0 stays 0, but 1 gives 2 voices per note and 2 gives 3.
        voicesPerNote = value > 0.0f ? int32_t(value) + 1 : 0;
        AdjustForUnison(was);
        ClearWhenSounding();
        break;
    }
    default:
        break;
    }
}

} // namespace mizar::plugins
