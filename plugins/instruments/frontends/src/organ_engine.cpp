/*
 * Plays an organ with upper, lower and pedal manuals on one shared tone generator, and keeps its
 * registrations, morphing and preset keys. Notes are routed by MIDI channel when keyboardMode is 0
 * and by key split otherwise. Parameter values arrive through EngineSetParameter and end in
 * Dispatch; changes the engine makes itself go through SetOwnParameter, which dispatches them at
 * once and remembers them so that the later push is skipped. presetDrawbars, presetUpper and
 * presetLower tie these paths together, since every drawbar move writes into the row of the
 * current preset. EnginePrepare has to run first, as Dispatch does nothing without a generator.
 */
#include "plugins/instruments/frontends/organ_engine.h"

#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/parameter.h"
#include "plugins/framework/pitched_oscillator.h"

#include <algorithm>
#include <cmath>

namespace mizar::plugins::instruments {
namespace {

// Factory registrations, drawbars 16' to 1', presets 1 (C#) to 11 (B).
constexpr int32_t kFactoryUpper[11][kOrganDrawbars] = {
    {0, 0, 8, 7, 4, 0, 0, 0, 0}, {0, 0, 8, 4, 0, 8, 0, 0, 4}, {0, 0, 8, 0, 8, 0, 8, 4, 0},
    {0, 8, 8, 8, 0, 0, 8, 8, 0}, {6, 0, 8, 0, 8, 8, 0, 0, 0}, {0, 0, 4, 6, 8, 5, 3, 0, 0},
    {6, 0, 8, 8, 0, 7, 0, 0, 6}, {0, 0, 6, 8, 8, 8, 6, 5, 4}, {7, 6, 8, 8, 7, 8, 6, 6, 7},
    {8, 8, 8, 8, 7, 8, 0, 0, 7}, {8, 8, 8, 0, 0, 0, 0, 0, 0}};
constexpr int32_t kFactoryLower[11][kOrganDrawbars] = {
    {0, 0, 4, 5, 4, 5, 4, 4, 0}, {0, 0, 4, 4, 3, 2, 0, 0, 0}, {0, 0, 4, 8, 0, 0, 0, 0, 0},
    {0, 0, 3, 8, 0, 0, 4, 6, 0}, {0, 0, 6, 5, 5, 4, 3, 2, 2}, {0, 0, 5, 6, 4, 2, 2, 0, 0},
    {4, 3, 5, 4, 3, 4, 3, 3, 4}, {0, 0, 8, 0, 3, 0, 0, 0, 0}, {8, 4, 7, 7, 6, 7, 6, 6, 6},
    {8, 4, 8, 0, 0, 0, 0, 0, 0}, {0, 0, 8, 8, 0, 0, 0, 0, 0}};

inline int32_t Trunc(float v) noexcept {
    return FloatToIntSaturate(v);
}
inline int32_t RoundHalfUp(float v) noexcept {
    return FloatToIntSaturate(v + 0.5f);
}
// Converts decibels to an amplitude factor: 0 gives 1.0 and -6 gives 10^-0.3, about 0.501.
inline float Decibels(float v) noexcept {
    return std::pow(10.0f, v * 0.05f);
}

} // namespace

OrganEngine::OrganEngine() : InstrumentEngine(512) {
    voiceCount = 73;
    lowKey = 36;
    polyphony = 73;
    allocationMode = kKeyMapped;
    releaseFromNoteOnVelocity = true;
    // The index order turns from [preset][drawbar] into [manual][drawbar][preset]. Presets shift
    // up by one because number 0 is the cancelled state, so table row 0 becomes preset 1.
    for (int32_t p = 0; p < 11; ++p)
        for (int32_t d = 0; d < kOrganDrawbars; ++d) {
            presetDrawbars[0][d][p + 1] = kFactoryUpper[p][d];
            presetDrawbars[1][d][p + 1] = kFactoryLower[p][d];
        }
    for (int32_t i = 0; i < 11; ++i)
        morphCurve.FloatArrayFillFrom(i, float(i));
    // MorphTo rewrites morphPoints and looks values up without calling this again, so the curve
    // depends on reading that array in place.
    morphCurve.FloatArraySetY(morphPoints);
}

OrganEngine::~OrganEngine() {
    // voiceSet is a bare alias of generator_, and the manual engines were handed the same pointer,
    // so both go before the generator they refer to.
    voiceSet = nullptr;
    for (auto& m : manualEngines)
        m.reset();
    generator_.reset();
}

int32_t OrganEngine::EnginePrepare(int32_t inputs, int32_t outputs, float rate) {
    DspAlgorithmSetSampleRate(*this, rate);
    DspAlgorithmSetControlPeriod(*this, kEngineControlPeriod);
    // On a repeated prepare, voiceSet still points at the old generator, which the next assignment
    // destroys; it stays null until the new one is set up.
    voiceSet = nullptr;
    generator_ = std::make_unique<OrganToneGenerator>(this);
    generator_->SetUp();
    voiceSet = generator_.get();
    for (auto& m : manualEngines)
        m = std::make_unique<OrganSoundEngine>(this);
    inputChannels = inputs;
    outputChannels = outputs;
    generator_->PrepareVoices();
    for (int32_t m = 0; m < 3; ++m) {
        OrganSoundEngine& e = *manualEngines[size_t(m)];
        // The owner is set before the manual engine prepares itself. Being its keyListener is what
        // brings the manual's preset keys back here through OrganKeyNotice.
        e.owner = owner;
        e.EnginePrepare(inputs, outputs, rate);
        e.SetToneGenerator(generator_.get());
        e.keyListener = this;
        e.SetManualIndex(m);
    }
    OrganToneGenerator& g = *generator_;
    g.ToneGeneratorSetRampRateA(4.0f);
    g.ToneGeneratorSetRampRateB(2.0f);
    for (int32_t m = 0; m < 3; ++m)
        g.ToneGeneratorSetSustain(m, 10.0f);
    g.ToneGeneratorSetClickQ(0.7f);
    OrganEngineResetAll();
    return 0;
}

int32_t OrganEngine::OrganEngineResetAll() noexcept {
    InstrumentEngineReset();
    // The null test lets a reset before EnginePrepare touch just this engine, as the manual
    // engines do not exist yet.
    for (auto& m : manualEngines)
        if (m) m->InstrumentEngineReset();
    return 0;
}

int32_t OrganEngine::OrganEngineRotorSpeedMode() const noexcept {
    return generator_ ? generator_->rotary->speedMode : 0;
}

// Changes the stored table and nothing else: the generator's drawbar stays where it is until
// SelectPreset or MorphTo reads the table. Indexes out of range are ignored.
void OrganEngine::OrganEngineSetPresetDrawbar(int32_t value, int32_t manual, int32_t preset,
                                              int32_t drawbar) noexcept {
    if (manual < 0 || manual > 1 || preset < 0 || preset >= kOrganPresets || drawbar < 0 ||
        drawbar >= kOrganDrawbars)
        return;
    // Stored songs are outside input: a position outside the drawbar's travel is held to it.
    presetDrawbars[manual][drawbar][preset] = std::clamp(value, 0, 8);
}

int32_t OrganEngine::OrganEngineGetPresetDrawbar(int32_t manual, int32_t preset,
                                                 int32_t drawbar) const noexcept {
    if (manual < 0 || manual > 1 || preset < 0 || preset >= kOrganPresets || drawbar < 0 ||
        drawbar >= kOrganDrawbars)
        return 0;
    return presetDrawbars[manual][drawbar][preset];
}

// ---- Parameters the engine changes ----

void OrganEngine::MuteHostNotices(bool on) noexcept {
    if (!owner) return;
    if (on) {
        if (muteDepth_++ == 0) owner->state_word.fetch_or(kStateNoHostNotice, std::memory_order_acq_rel);
    } else if (muteDepth_ > 0 && --muteDepth_ == 0) {
        owner->state_word.fetch_and(~kStateNoHostNotice, std::memory_order_acq_rel);
    }
}

float OrganEngine::OwnValue(int32_t id, float fallback) const noexcept {
    PluginParameter* p = owner ? owner->GetParameter(id) : nullptr;
    return p ? p->GetValue() : fallback;
}

// The mode decides whether a change is acted on: silent leaves the parameter changed but
// undispatched, normal dispatches when the step differs from before, and any other mode, such as
// forced, dispatches even when nothing moved.
void OrganEngine::ApplyNested(PluginParameter& p, int32_t id, int32_t before, int mode) noexcept {
    if (mode == kSourceSilent) return;
    if (mode == kSourceNormal && p.GetStep() == before) return;
    // The change is applied here and now, as a nested dispatch; the push the front-end makes of
    // it later finds it done.
    const float v = p.GetValue();
    if (id > 0 && id < kOrganParameters) {
        appliedPending_[id] = true;
        appliedValue_[id] = v;
    }
    Dispatch(id, v);
}

void OrganEngine::SetOwnParameter(int32_t id, float value, int mode) noexcept {
    PluginParameter* p = owner ? owner->GetParameter(id) : nullptr;
    if (!p) return;
    // The step has to be read before SetValue, because ApplyNested compares it with the new one to
    // detect a real change.
    const int32_t before = p->GetStep();
    if (!p->SetValue(value, mode)) return;
    ApplyNested(*p, id, before, mode);
}

void OrganEngine::SetPluginParameterNormalized(int32_t id, float value) noexcept {
    PluginParameter* p = owner ? owner->GetParameter(id) : nullptr;
    // NaN is turned away here because std::clamp would let it through and converting it to an
    // integer is undefined.
    if (!p || std::isnan(value)) return;
    value = std::clamp(value, 0.0f, 1.0f);
    MuteHostNotices(true);
    const int32_t before = p->GetStep();
    // Adding 0.5 before the cast rounds to the nearest step: with a StepCount of 8, 0.3 gives 2.4
    // + 0.5 = 2.9, so step 2.
    p->SetStep(int32_t(float(p->StepCount()) * value + 0.5f), kSourceNormal);
    ApplyNested(*p, id, before, kSourceNormal);
    MuteHostNotices(false);
}

bool OrganEngine::UpperSounding() const noexcept {
    // Upper notes sound in this engine when routed by channel and in manual engine 0 when routed
    // by key split, so both counts matter.
    return activeCount > 0 || (manualEngines[0] && manualEngines[0]->activeCount > 0);
}

bool OrganEngine::LowerSounding() const noexcept {
    return manualEngines[1] && manualEngines[1]->activeCount > 0;
}

// ---- Dispatch ----

void OrganEngine::EngineSetParameter(int32_t id, float v) noexcept {
    // The mark is good for one push. An equal value has already been applied by ApplyNested; a
    // different one means the parameter has moved since, so it is dispatched normally.
    if (id > 0 && id < kOrganParameters && appliedPending_[id]) {
        appliedPending_[id] = false;
        if (v == appliedValue_[id]) return;
    }
    Dispatch(id, v);
}

void OrganEngine::Dispatch(int32_t id, float v) noexcept {
    if (!generator_) return;
    OrganToneGenerator& g = *generator_;
    switch (id) {
    case kOrganUpperCancel:
        Cancel(0, v);
        break;
    case kOrganLowerCancel:
        Cancel(1, v);
        break;
    case kOrganUpperPreset:
        SelectPreset(0, Trunc(v));
        break;
    case kOrganLowerPreset:
        SelectPreset(1, Trunc(v));
        break;
    case kOrganMorphRange:
        morphRange = v;
        break;
    case 7:
        g.SetControllerForParameter10(v);
        break;
    case 8:
        morphMode = Trunc(v);
        break;
    case kOrganSaveMorphTo:
        SaveMorphTo(Trunc(v));
        break;
    case kOrganMorph:
        MorphTo(v);
        break;
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
        // A hand move of an upper drawbar edits the registration; the engine's own loads do not.
        if (Drawbar(0, id - kOrganUpperDrawbar, v) && !morphRunning && !loadingPreset_) upperEdited = true;
        break;
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 30:
        Drawbar(1, id - kOrganLowerDrawbar, v);
        break;
    case kOrganPedal16:
    case kOrganPedal8:
        // The pedal's two drawbars use slots 1 and 3 of its manual. The clamp keeps the index
        // inside the nine levels, so a value of 9.4 reads level 8.
        g.ToneGeneratorSetDrawbar(kPedalManual, id == kOrganPedal16 ? 1 : 3,
                                  drawbarLevels[std::clamp(Trunc(v), 0, 8)]);
        break;
    case 34:
        g.SetPedalFilterFrequency(v);
        break;
    case 36:
        g.ToneGeneratorSetVibratoUpper(v);
        break;
    case 37:
        g.ToneGeneratorSetVibratoLower(v);
        break;
    case 38:
        g.ToneGeneratorSetVibratoMode(v);
        break;
    case 39:
        g.ToneGeneratorSetChorusIntensity(v);
        break;
    case 40:
        g.ToneGeneratorSetVibratoRate(v);
        break;
    case 42:
    case 43:
        g.ToneGeneratorSetSustain(id - 42, v);
        break;
    case 44:
        g.ToneGeneratorSetSustain(kPedalManual, v);
        // The limit is inclusive: a pedal sustain of 100 still leaves 25 voices, and anything
        // above it leaves one.
        if (manualEngines[2]) manualEngines[2]->polyphony = v <= 100.0f ? 25 : 1;
        break;
    case 45:
        g.ToneGeneratorSetSustainMode(v);
        break;
    case kOrganPercussion:
    case kOrganPercussionMode:
        // The incoming value is not used, since the result depends on both parameters;
        // PercussionRule reads them back from the owner, which must already hold the new values.
        PercussionRule();
        break;
    case 49:
        g.ToneGeneratorSetUpperLevel(Decibels(v));
        break;
    case 50:
        g.ToneGeneratorSetPercussionHarmonic(v);
        break;
    case 51:
        g.ToneGeneratorSetPercussionTime(v);
        break;
    case 52:
        g.ToneGeneratorSetPercussionVolume(v);
        break;
    case 53:
        g.ToneGeneratorSetPercussionVelocity(v);
        break;
    case 55:
        g.SetBassGain(v);
        break;
    case 56:
        g.SetMiddleGain(v);
        break;
    case 57:
        g.SetTrebleGain(v);
        break;
    case 58:
        g.SetOutputVolume(v);
        break;
    case 60:
        g.wah->FuzzWahSelectMode(Trunc(v));
        break;
    case 61:
        g.wah->FuzzWahSetRangeSpan(v);
        break;
    case 62:
        g.wah->FuzzWahSetRelativeQ(std::pow(4.0f, v));
        break;
    case 63:
        g.SetControllerForParameter64(v);
        break;
    case 64:
        g.wah->FuzzWahSetPedal(v);
        break;
    case 66:
        g.overdrive->DistortionTwoSelectModel(Trunc(v));
        break;
    case 67:
        g.overdrive->DistortionTwoSetDrive(v);
        // Zero drive also takes the effect out of the mix. Parameter 118 sets the same mix, so
        // whichever of the two is dispatched last decides it.
        g.overdrive->DistortionTwoSetMix(v <= 0.0f ? 0.0f : 1.0f);
        break;
    case 68:
        g.overdrive->DistortionTwoSetTone(v);
        break;
    case 70:
        g.SetEffectOrder(v);
        break;
    case 71:
        g.SetMixMode(float(Trunc(v)));
        break;
    case kOrganReverb:
        // The percentage once squared (0.0025 v^2, 0..100), by the reverb's own setter.
        g.SetReverbLevel(v);
        break;
    case 73:
        g.SetReverbType(v);
        break;
    case 75:
        g.SetRotaryOn(v > 0.0f ? 1.0f : 0.0f);
        // Value 0 switches the rotary off and keeps the cabinet type; from 1 upwards the type is
        // the value less one, so 3 selects type 2.
        if (Trunc(v) - 1 >= 0) g.rotary->RotorCabinetSetCabinetType(Trunc(v) - 1);
        break;
    case kOrganRotorSpeed:
        g.ToneGeneratorSetRotorSpeed(v);
        break;
    case kOrganSpeedControl:
        g.ToneGeneratorSetSpeedControl(v);
        // The rotor speed is applied again from its parameter after the speed control changes,
        // falling back on the generator's current mode when there is no such parameter.
        g.ToneGeneratorSetRotorSpeed(OwnValue(kOrganRotorSpeed, g.rotorSpeedMode));
        InstrumentEngineClear();
        break;
    case 78:
        // The horn runs 2% above the set factor and the drum 2% below it: 1.0 gives 1.02 and 0.98.
        g.rotary->RotorCabinetSetHornFastSpeed(1.02f * v);
        g.rotary->RotorCabinetSetDrumFastSpeed(0.98f * v);
        break;
    case 79:
        g.rotary->RotorCabinetSetMotorTimeScale(v);
        break;
    case 80:
        g.rotary->RotorCabinetSetHornDeflector(Trunc(v));
        break;
    case 81:
        g.rotary->RotorCabinetSetMicDistance(v);
        break;
    case 82:
        g.rotary->RotorCabinetSetMicAngle(v);
        break;
    case 83:
        g.rotary->RotorCabinetSetMotorControl(Trunc(v));
        break;
    case 85:
        // This rewrites the level of a drawbar at position 0, so closed drawbars loaded later pick
        // it up from the table. The small offset keeps it above zero: v = 0 gives 5.62e-7 and v =
        // 1 about 0.00562.
        drawbarLevels[0] = 0.00562f * (v + 0.0001f);
        g.ToneGeneratorSetDrawbarLeak(drawbarLevels[0], drawbarLevels[1]);
        break;
    case 86:
        g.ToneGeneratorSetLeakage(v);
        break;
    case 87:
        g.ToneGeneratorSetCrosstalk(v);
        break;
    case 88:
        g.ToneGeneratorSetTonalBalance(v);
        break;
    case 89:
        g.ToneGeneratorSetFilterAge(1.0f + 0.25f * v);
        break;
    case 90:
        g.ToneGeneratorSetUpperStretch(v);
        break;
    case 91:
        g.ToneGeneratorSetLowerStretch(v);
        break;
    case 92:
        g.ToneGeneratorSetWarmth(v);
        break;
    case 93:
        g.ToneGeneratorSetShape(v);
        break;
    case 94:
        g.ToneGeneratorSetRandomFm(v);
        break;
    case 95:
        g.ToneGeneratorSetClickOn(v);
        break;
    case 96:
        g.ToneGeneratorSetClickOff(v);
        break;
    case 97:
        g.ToneGeneratorSetClickMin(v);
        break;
    case 98:
        g.ToneGeneratorSetClickMax(v);
        break;
    case 99:
        g.ToneGeneratorSetClickColor(v);
        break;
    case 100:
        g.ToneGeneratorSetPedalClick(v);
        break;
    case 102: {
        // The three manuals take consecutive channels and wrap at 16: v = 15 gives upper 14, lower
        // 15 and pedal 0, counted from zero. The reset follows because a release for a note begun
        // on the old channels would be routed by the new ones.
        const int32_t c = Trunc(v - 1.0f) & 15;
        channelUpper = c;
        channelLower = (c + 1) % 16;
        channelPedal = (c + 2) % 16;
        OrganEngineResetAll();
        break;
    }
    case 103:
        g.ToneGeneratorSetTune(v);
        break;
    case 104:
        g.ToneGeneratorSetWheelCount(Trunc(v));
        break;
    case 105:
        g.ToneGeneratorSetExpression(v);
        break;
    case 106:
        g.SetMasterTarget(Decibels(v));
        break;
    case 107:
        g.SetLowerTarget(Decibels(v));
        break;
    case 108:
        g.SetPedalTarget(Decibels(v));
        break;
    case 109:
        bendRangeUp = v;
        break;
    case 110:
        // Below 13 the value is the downward bend range itself; from 13 on it selects brake mode
        // and the range is held at 1.
        if (v < 13.0f) {
            bendRangeDown = v;
            g.ToneGeneratorSetBrakeMode(false);
        } else {
            bendRangeDown = 1.0f;
            g.ToneGeneratorSetBrakeMode(true);
        }
        break;
    case 111:
        UltraBass(v);
        break;
    case 112:
        g.midiMode = Trunc(v);
        for (int32_t m = 1; m < 3; ++m)
            if (manualEngines[size_t(m)] && manualEngines[size_t(m)]->voice)
                manualEngines[size_t(m)]->voice->midiMode = g.midiMode;
        break;
    case 117:
        g.overdrive->DistortionTwoSetOutputGain(v);
        break;
    case 118:
        g.overdrive->DistortionTwoSetMix(std::clamp(v, 0.0f, 1.0f));
        break;
    case 119:
        keyboardMode = Trunc(v);
        // In mode 1 InstrumentEngineTakeEvent adds the transposition to the key before routing, so
        // the generator's own must be 0 or one octave up would become two.
        g.transpose[1] = keyboardMode == 1 ? 0 : transposeUpper;
        g.transpose[2] = keyboardMode == 1 ? 0 : transposeLower;
        OrganEngineResetAll();
        break;
    case kOrganSetPedalLowerSplit:
    case kOrganSetLowerUpperSplit:
        if (keyboardMode == 0 && v > 0.0f) SetOwnParameter(id, 0.0f, kSourceForced);
        splitSetState = v != 0.0f ? (id == kOrganSetPedalLowerSplit ? 2 : 1) : 0;
        break;
    case kOrganSplitPedalLower:
        splitPedalLower = Trunc(v);
        OrganEngineResetAll();
        break;
    case kOrganSplitLowerUpper:
        splitLowerUpper = Trunc(v);
        OrganEngineResetAll();
        break;
    case 124:
        transposeUpper = 12 * Trunc(v);
        if (keyboardMode == 0) g.transpose[1] = transposeUpper;
        OrganEngineResetAll();
        break;
    case 125:
        transposeLower = 12 * Trunc(v);
        if (keyboardMode == 0) g.transpose[2] = transposeLower;
        OrganEngineResetAll();
        break;
    case 126:
        transposePedal = 12 * Trunc(v);
        OrganEngineResetAll();
        break;
    case 127:
        presetKeysEnabled = v == 0.0f;
        OrganEngineResetAll();
        break;
    case 129:
        g.ToneGeneratorSetVelocityToClick(v);
        break;
    default:
        break;
    }
}

bool OrganEngine::Drawbar(int32_t manual, int32_t drawbar, float v) noexcept {
    const int32_t preset = manual == 0 ? presetUpper : presetLower;
    // With preset 0 nothing is stored and nothing reaches the generator, so zeroing the drawbar
    // parameters on a cancel cannot wipe a registration.
    if (preset <= 0 || preset >= kOrganPresets) return false;
    const int32_t p = std::clamp(Trunc(v), 0, 8);
    const bool moved = presetDrawbars[manual][drawbar][preset] != p;
    presetDrawbars[manual][drawbar][preset] = p;
    generator_->ToneGeneratorSetDrawbar(manual, kOrganDrawbarSlots[drawbar], drawbarLevels[p]);
    return moved;
}

// A held preset key overrides the cancel, so the generator is left alone while one is down. When
// the button springs back to 0, this method runs again through the nested dispatch and resumes the
// manual; by then preset 0 has brought its drawbar levels down, and that is what keeps the
// registration silent.
void OrganEngine::Cancel(int32_t m, float v) noexcept {
    OrganToneGenerator& g = *generator_;
    if (heldPresetKeys[m] == 0) {
        if (v == 1.0f) {
            g.ToneGeneratorCancelManual(m);
            if (m == 0) g.ToneGeneratorSetPercussion(false);
            SetOwnParameter(m == 0 ? kOrganUpperPreset : kOrganLowerPreset, 0.0f, kSourceNormal);
        } else {
            g.ToneGeneratorResumeManual(m);
        }
    }
    // The panel button is momentary; a held cancel key keeps it lit until released.
    if (v == 1.0f && !cancelHeld[m])
        SetOwnParameter(m == 0 ? kOrganUpperCancel : kOrganLowerCancel, 0.0f, kSourceNormal);
}

void OrganEngine::SelectPreset(int32_t m, int32_t p) noexcept {
    OrganToneGenerator& g = *generator_;
    // The morph preset exists for the upper manual alone, so the lower one stops at kOrganPresetB.
    p = std::clamp(p, 0, m == 0 ? kOrganMorphPreset : kOrganPresetB);
    MuteHostNotices(true);
    if (m == 0) {
        // The preset number must change before the drawbars are loaded. Each load comes back
        // through Drawbar, which writes into the current preset's row; with the old number still
        // in place, the new registration would overwrite the old one.
        presetUpper = p;
        upperEdited = false;
        if (percussionState == 0) {
            g.ToneGeneratorSetPercussion(false);
        } else if (percussionState == 1 && !morphSelecting) {
            if (p == kOrganPresetB) {
                g.ToneGeneratorSetPercussion(true);
                if (UpperSounding()) g.TriggerPercussion(0, 1.0f);
            } else {
                g.ToneGeneratorSetPercussion(false);
            }
        } else if (percussionState == 2 && !morphSelecting) {
            g.ToneGeneratorSetPercussion(true);
        }
    } else {
        presetLower = p;
    }
    const int32_t first = m == 0 ? kOrganUpperDrawbar : kOrganLowerDrawbar;
    const bool sounding = m == 0 ? UpperSounding() : LowerSounding();
    loadingPreset_ = true;
    if (p >= 1) {
        g.ToneGeneratorResumeManual(m);
        // Forced mode sends each level even if the position has not moved. After a cancel the
        // parameters already read 0 while the generator holds 0.0000001, so a normal set of a
        // drawbar at 0 would leave that level standing.
        for (int32_t d = 0; d < kOrganDrawbars; ++d)
            SetOwnParameter(first + d, float(presetDrawbars[m][d][p]), kSourceForced);
        if (sounding) g.TriggerKeyClick(m, 0.5f, 1);
    } else {
        // The levels go straight to the generator here, because Drawbar returns early for preset
        // 0. The loop after it just moves the visible drawbars to 0.
        for (int32_t s = 1; s <= 15; ++s)
            g.ToneGeneratorSetDrawbar(m, s, 0.0000001f);
        for (int32_t d = 0; d < kOrganDrawbars; ++d)
            SetOwnParameter(first + d, 0.0f, kSourceForced);
        if (m == 0 && percussionState != 0) g.ToneGeneratorSetPercussion(false);
        if (sounding) {
            g.TriggerReleaseClick(m, 0.5f);
            g.TriggerKeyClick(m, 0.5f, 1);
        }
    }
    loadingPreset_ = false;
    MuteHostNotices(false);
}

void OrganEngine::PercussionRule() noexcept {
    OrganToneGenerator& g = *generator_;
    const float on = OwnValue(kOrganPercussion, 0.0f);
    const float mode = OwnValue(kOrganPercussionMode, 0.0f);
    // State 0 is off, 1 gives percussion with upper preset kOrganPresetB alone, and 2 gives it
    // with other presets too. On = 1 with mode = 1 is state 1.
    percussionState = on == 0.0f ? 0 : mode == 1.0f ? 1 : 2;
    if (percussionState == 0) {
        g.ToneGeneratorSetPercussion(false);
    } else if (percussionState == 1) {
        if (presetUpper == kOrganPresetB) {
            g.ToneGeneratorSetPercussion(true);
            if (UpperSounding()) g.TriggerPercussion(0, 0.5f);
        } else if (presetUpper != kOrganMorphPreset) {
            // The morph preset is passed over on purpose of the test above, leaving percussion as
            // it was when morphing began.
            g.ToneGeneratorSetPercussion(false);
        }
    } else {
        g.ToneGeneratorSetPercussion(true);
    }
}

void OrganEngine::SaveMorphTo(int32_t p) noexcept {
    upperEdited = false;
    // Value 0 is the parameter's resting position and copies nothing. The morph preset lies above
    // the limit, so it cannot be a target.
    if (p < 1 || p > kOrganPresetB) return;
    morphSaveTarget = p;
    for (int32_t d = 0; d < kOrganDrawbars; ++d)
        presetDrawbars[0][d][p] = presetDrawbars[0][d][presetUpper];
    MuteHostNotices(true);
    // Silent mode puts the parameter back to rest without dispatching SaveMorphTo again.
    SetOwnParameter(kOrganSaveMorphTo, 0.0f, kSourceSilent);
    MuteHostNotices(false);
}

void OrganEngine::MorphTo(float v) noexcept {
    if (morphRange == 0.0f) return;
    OrganToneGenerator& g = *generator_;
    upperEdited = false;
    MuteHostNotices(true);
    // Position f counts down from 10, and point i stands for preset i + 1. With a range of 10, v =
    // 0 is preset 11 and v = 0.25 gives f = 7.5, between presets 8 and 9, and k = 8.
    const float f = 10.0f - v * morphRange;
    const int32_t k = RoundHalfUp(f);
    if (v == 0.0f) {
        // At rest the preset returns to kOrganPresetB silently, which bypasses SelectPreset;
        // presetUpper and the percussion therefore have to be set by hand.
        SetOwnParameter(kOrganUpperPreset, float(kOrganPresetB), kSourceSilent);
        presetUpper = kOrganPresetB;
        if (percussionState == 0)
            g.ToneGeneratorSetPercussion(false);
        else if (percussionState == 1 || !morphSelecting)
            g.ToneGeneratorSetPercussion(true);
    } else if (presetUpper != kOrganMorphPreset && morphMode == 0) {
        // Selecting the morph preset first gives the blended drawbars a row of their own;
        // otherwise Drawbar would write them over the registration in use. morphSelecting keeps
        // SelectPreset from changing the percussion on the way.
        morphSelecting = true;
        SetOwnParameter(kOrganUpperPreset, float(kOrganMorphPreset), kSourceForced);
        morphSelecting = false;
    }
    morphRunning = true;
    if (morphMode == 0) {
        for (int32_t d = 0; d < kOrganDrawbars; ++d) {
            // One array serves all drawbars, so its eleven points are refilled for each of them
            // before the lookup.
            for (int32_t i = 0; i < 11; ++i)
                morphPoints[i] = float(presetDrawbars[0][d][i + 1]);
            SetOwnParameter(kOrganUpperDrawbar + d, float(RoundHalfUp(morphCurve.FloatArrayLookup(f))),
                            kSourceNormal);
        }
    } else if (k != morphLastStep) {
        // Step mode acts as a press of a preset key, and just when the rounded step changes. With
        // lowKey 36 and k = 10 the key is 35, which is 11 above the base of 24 and so selects
        // preset 11.
        OrganEnginePresetKey(true, 0, lowKey - 11 + k, 64);
        morphLastStep = k;
    }
    morphRunning = false;
    MuteHostNotices(false);
}

void OrganEngine::UltraBass(float v) noexcept {
    OrganEngineResetAll();
    // Both settings end at the same top key: 36 + 73 - 1 and 24 + 85 - 1 are each 108. The octave
    // of preset keys below moves along with lowKey.
    ultraBassOffset = v == 0.0f ? 12 : 0;
    lowKey = ultraBassOffset + 24;
    voiceCount = polyphony = 85 - ultraBassOffset;
    for (int32_t m = 0; m < 2; ++m)
        if (manualEngines[size_t(m)]) manualEngines[size_t(m)]->SetExtendedKeyRange(v != 0.0f);
    generator_->ToneGeneratorSetUltraBass(v != 0.0f);
}

// ---- Preset keys ----

void OrganEngine::KeyOutOfRangeOn(int32_t key, int32_t velocity) noexcept {
    OrganEnginePresetKey(true, 0, key, velocity, this);
}

void OrganEngine::KeyOutOfRangeOff(int32_t key, int32_t velocity) noexcept {
    OrganEnginePresetKey(false, 0, key, velocity, this);
}

void OrganEngine::OrganKeyNotice(bool pressed, int32_t manual, int32_t key, int32_t velocity) noexcept {
    OrganEnginePresetKey(pressed, manual, key, velocity, Manual(manual));
}

void OrganEngine::OrganEnginePresetKey(bool down, int32_t m, int32_t key, int32_t,
                                       const InstrumentEngine* caller) noexcept {
    if (!presetKeysEnabled || m < 0 || m > 1 || !generator_) return;
    MuteHostNotices(true);
    // The octave under the caller's lowest key holds the preset keys. With lowKey 36, key 24 is
    // cancel and keys 25 to 35 are presets 1 to 11; other keys are ignored.
    const int32_t base = (caller ? caller->lowKey : lowKey) - 12;
    const int32_t cancelId = m == 0 ? kOrganUpperCancel : kOrganLowerCancel;
    const int32_t presetId = m == 0 ? kOrganUpperPreset : kOrganLowerPreset;
    if (key == base) {
        // The held state is stored before the parameter is set, because the nested Cancel reads it
        // to decide whether the button springs back.
        cancelHeld[m] = down;
        SetOwnParameter(cancelId, down ? 1.0f : 0.0f, kSourceNormal);
    } else if (key > base && key <= base + 11) {
        const int32_t i = key - base;
        if (down) {
            heldPresetKeys[m] |= 1u << (i - 1);
            SetOwnParameter(presetId, float(i), kSourceForced);
        } else {
            heldPresetKeys[m] &= ~(1u << (i - 1));
            // A preset stays selected after its key is released, unless cancel is still held and
            // this was the last preset key down; then the manual falls back to preset 0.
            if (cancelHeld[m] && heldPresetKeys[m] == 0) SetOwnParameter(presetId, 0.0f, kSourceNormal);
        }
    }
    MuteHostNotices(false);
}

// ---- Event routing ----

void OrganEngine::RouteToManual(int32_t manual, const EngineEventEntry& e, uint8_t status,
                                int32_t key) noexcept {
    OrganSoundEngine* target = Manual(manual);
    if (!target) return;
    // The event is queued and taken at once, so the manual handles it in this same call. If its
    // queue refuses the event, the loss is counted and nothing is taken.
    if (target->InstrumentEngineQueueEvent(status, uint8_t(key), e.data2, int8_t(e.data3), int32_t(e.time)) ==
        0)
        target->InstrumentEngineTakeEvent();
    else
        ++droppedEvents;
}

void OrganEngine::InstrumentEngineTakeEvent() noexcept {
    EngineEventEntry e;
    // This only looks at the entry. It must stay queued for the base class, which takes it itself;
    // events handled here are removed by EventQueueDrop instead.
    if (eventQueue.EventQueueTake(e, false) != 0) return;
    if (keyboardMode == 0) {
        const int32_t channel = e.status & 0x0F;
        if (channel == channelUpper) {
            InstrumentEngine::InstrumentEngineTakeEvent();
            return;
        }
        eventQueue.EventQueueDrop();
        if (channel == channelLower)
            RouteToManual(1, e, e.status, e.data1);
        else if (channel == channelPedal)
            RouteToManual(2, e, e.status, e.data1);
        return;
    }
    uint8_t kind = e.status & 0xF0;
    // A note-on with velocity 0 is a release in MIDI, so it becomes a note-off with the middle
    // velocity 64.
    if (kind == 0x90 && e.data2 == 0) {
        kind = 0x80;
        e.data2 = 64;
    }
    if (kind != 0x80 && kind != 0x90) {
        InstrumentEngine::InstrumentEngineTakeEvent();
        return;
    }
    eventQueue.EventQueueDrop();
    const int32_t key = e.data1;
    // While a split is being set, the next note event supplies the split point and is not played.
    // Setting the split parameter dispatches at once, so the new boundary is in force before the
    // button is turned off.
    if (splitSetState == 1 || splitSetState == 2) {
        const bool upper = splitSetState == 1;
        SetOwnParameter(upper ? kOrganSplitLowerUpper : kOrganSplitPedalLower, float(key), kSourceNormal);
        SetOwnParameter(upper ? kOrganSetLowerUpperSplit : kOrganSetPedalLowerSplit, 0.0f, kSourceNormal);
        splitSetState = 0;
        return;
    }
    int32_t manual = 2, shifted = key + transposePedal;
    // The split tests use the key as played, before transposition, and each boundary belongs to
    // the manual above it: with splits at 48 and 60, key 47 goes to the pedal, 48 to the lower and
    // 60 to the upper manual.
    if (key >= splitLowerUpper) {
        manual = 0;
        shifted = key + transposeUpper;
    } else if (key >= splitPedalLower) {
        manual = 1;
        shifted = key + transposeLower;
    }
    // A transposition that leaves the key range drops the note rather than wrap it.
    if (shifted < 0 || shifted > 127) {
        ++droppedEvents;
        return;
    }
    // kind has lost its channel bits, so the manuals receive split notes on channel 0.
    RouteToManual(manual, e, kind, shifted);
}

} // namespace mizar::plugins::instruments
