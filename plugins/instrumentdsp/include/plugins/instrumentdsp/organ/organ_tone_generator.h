#pragma once
// The tonewheel organ's one sound source: 91 wheels on four buses, with key contacts for three
// manuals, percussion, key clicks, leakage, the expression filter, the tone section, the effect
// chain, a small reverb and the rotary cabinet. The organ's head constructs it, calls SetUp once,
// sets it from the organ's parameters and drives it as the voice set of its upper manual; the
// lower manual and the pedal reach it through their own engines' OrganVoice.
//
// Construction and SetUp allocate. Everything else runs on the audio thread (setters between
// blocks) and never allocates or locks.
#include "plugins/effectdsp/distortion_two.h"
#include "plugins/effectdsp/fuzz_wah.h"
#include "plugins/effectdsp/rotor_cabinet.h"
#include "plugins/effectdsp/scanner_vibrato.h"
#include "plugins/effectdsp/small_reverb.h"
#include "plugins/framework/filter_blocks.h"
#include "plugins/framework/instrument_voice.h"
#include "plugins/instrumentdsp/common/tone_section.h"
#include "plugins/instrumentdsp/organ/organ_loops.h"
#include "plugins/instrumentdsp/organ/tonewheel.h"

#include <array>
#include <cstdint>
#include <memory>

namespace mizar::plugins {

class InstrumentEngine;

constexpr int32_t kOrganKeyRows = 85; // MIDI notes 24..108
constexpr int32_t kOrganPedalKeys = 25;
constexpr int32_t kOrganPedalSlots = 8;
constexpr int32_t kOrganWorkBuffers = 18;
constexpr int32_t kOrganClicks = 4; // upper, lower, percussion, pedal
constexpr int32_t kNoContact = -1;

struct OrganContact {
    int32_t wheel; // kNoContact: none
    float gain;
};
// The wheel and gain of a manual key's contact slot, and of a pedal key's.
OrganContact KeyContactTable(int32_t row, int32_t slot);
OrganContact PedalContactTable(int32_t key, int32_t slot);

// The wheels' tuning tables, made once per process (the first caller makes them; every later one
// reads the same values).
struct OrganTuningTables {
    float gearCents[kTonewheels];
    float gearRatios[kTonewheels];
    float equalFrequencies[kTonewheels];
    float randomDetune[kTonewheels];
};
const OrganTuningTables& OrganToneGeneratorTables();
// Each wheel's level at full tonal balance, ten times the level.
extern const float kOrganTonalLevels[kTonewheels];
// The leakage loop (0..5) each wheel reads.
int32_t OrganLeakGroup(int32_t wheel);
constexpr int32_t kOrganNoController = -1;

enum OrganClick : int32_t { kUpperClick = 0, kLowerClick = 1, kPercussionClick = 2, kPedalClick = 3 };
enum OrganBuffer : int32_t {
    kBufferUpper = 0, // then the main bus
    kBufferPercussion = 1,
    kBufferLower = 2,
    kBufferPedal = 3,
    kBufferRotorLeft = 6,
    kBufferRotorRight = 7,
    kBufferLeakFirst = 8,
    kBufferClickNoise = 14,
    kBufferJitterNoise = 15,
    kBufferShaftA = 16,
    kBufferShaftB = 17,
};

class OrganToneGenerator : public InstrumentVoice {
public:
    explicit OrganToneGenerator(InstrumentEngine* head);
    ~OrganToneGenerator() override;

    // The wiring and presets of every wheel and stage; once, after construction.
    void SetUp();

    void ResetVoices() noexcept override;
    void PrepareVoices() override {}
    void StartVoice(int32_t key, float tuning, float velocity, int32_t) noexcept override;
    void ReleaseVoice(int32_t key, float velocity) noexcept override;
    void FirstKeyDown(float velocity) noexcept override { TriggerPercussion(kUpperManual, velocity); }
    void NoteOnSeen(float velocity) noexcept override;
    void NoteOffSeen(float velocity) noexcept override { TriggerReleaseClick(kUpperManual, velocity); }
    void RenderVoices(int32_t channels, float* const* outputs) noexcept override;
    // Controllers: the assignable wah, morph and rotor-speed controllers, the fixed controller map
    // onto organ parameters and the drawbar mode.
    void ControlChange(int32_t number, int32_t value) noexcept override;
    void SetBendSemitones(float semitones) noexcept override { ToneGeneratorSetPitchBend(semitones); }
    void SetExpression(float v) noexcept override { ToneGeneratorExpressionController(v); }
    void ToneGeneratorSetPitchBend(float semitones) noexcept;
    void ToneGeneratorExpressionController(float v) noexcept;
    void ToneGeneratorRetune() noexcept;

    // ---- Settings: tuning and wheel character ----
    void ToneGeneratorSetWheelCount(int32_t n) noexcept { SetWheelLimit(n); }
    void ToneGeneratorSetTune(float cents) noexcept;
    void ToneGeneratorSetUpperStretch(float s) noexcept;
    void ToneGeneratorSetLowerStretch(float s) noexcept;
    void ToneGeneratorSetWarmth(float w) noexcept;
    void ToneGeneratorSetBrakeMode(bool on) noexcept;
    void ToneGeneratorSetUltraBass(bool on) noexcept { transpose[0] = on ? 0 : 12; }
    void ToneGeneratorSetFilterAge(float factor) noexcept;
    void ToneGeneratorSetTonalBalance(float amount) noexcept;
    void ToneGeneratorSetShape(float shape) noexcept;
    void ToneGeneratorSetRandomFm(float amount) noexcept;
    void ToneGeneratorSetCrosstalk(float amount) noexcept;
    void ToneGeneratorSetRampRateA(float v) noexcept;
    void ToneGeneratorSetRampRateB(float v) noexcept;
    // ---- Registration ----
    // slot: the drawbar's first key-contact slot (1, 2, 3, 5, 6, 8, 10, 12, 15; pedal 1 and 3).
    void ToneGeneratorSetDrawbar(int32_t manual, int32_t slot, float level) noexcept;
    void ToneGeneratorSetDrawbarLeak(float level, float threshold) noexcept;
    void ToneGeneratorCancelManual(int32_t manual) noexcept;
    void ToneGeneratorResumeManual(int32_t manual) noexcept;
    void ToneGeneratorSetPercussionHarmonic(float v) noexcept;
    void ToneGeneratorSetLeakage(float amount) noexcept { SetLeakageLevel(10.0f * amount); }
    // ---- Key click ----
    void ToneGeneratorSetClickOn(float amount) noexcept;
    void ToneGeneratorSetClickOff(float amount) noexcept;
    void ToneGeneratorSetPedalClick(float amount) noexcept;
    void ToneGeneratorSetClickMin(float ms) noexcept;
    void ToneGeneratorSetClickMax(float ms) noexcept;
    void ToneGeneratorSetVelocityToClick(float amount) noexcept;
    void ToneGeneratorSetClickColor(float hz) noexcept;
    void ToneGeneratorSetClickQ(float resonance) noexcept;
    // ---- Percussion ----
    void ToneGeneratorSetPercussion(bool on) noexcept;
    bool ToneGeneratorPercussionOn() const noexcept { return percussionOn; }
    void ToneGeneratorSetUpperLevel(float amplitude) noexcept;
    void ToneGeneratorSetPercussionTime(float ms) noexcept;
    void ToneGeneratorSetPercussionVolume(float volume) noexcept;
    void ToneGeneratorSetPercussionVelocity(float amount) noexcept { percussionSensitivity = amount; }
    // ---- Sustain ----
    void ToneGeneratorSetSustain(int32_t manual, float ms) noexcept;
    void ToneGeneratorSetSustainMode(float v) noexcept;
    // ---- Vibrato, expression, rotor ----
    void ToneGeneratorSetVibratoUpper(float v) noexcept {
        vibrato->SetInputBypass(0, v != 0.0f ? 0.0f : 1.0f);
    }
    void ToneGeneratorSetVibratoLower(float v) noexcept {
        vibrato->SetInputBypass(1, v != 0.0f ? 0.0f : 1.0f);
    }
    void ToneGeneratorSetChorusIntensity(float v) noexcept { vibrato->SetChorusLevel(v); }
    void ToneGeneratorSetVibratoRate(float v) noexcept { vibrato->SetRate(v); }
    void ToneGeneratorSetVibratoMode(float v) noexcept { vibrato->SetMode(v); }
    void ToneGeneratorSetExpression(float v) noexcept { expression->SetExpression(v); }
    void ToneGeneratorSetRotorSpeed(float mode) noexcept;
    void ToneGeneratorSetSpeedControl(float v) noexcept;

    void KeyEvent(int32_t manual, int32_t key, float velocity, bool on) noexcept;
    void SetTuning(float t) noexcept;
    void TriggerPercussion(int32_t manual, float velocity) noexcept;
    void TriggerKeyClick(int32_t manual, float velocity, int32_t held) noexcept;
    void TriggerReleaseClick(int32_t manual, float velocity) noexcept;
    // The head's count of held notes.
    int32_t HeldNotes() const noexcept;

    void SetControllerForParameter10(float v) noexcept { controllerFor10 = TruncateToInt(v); }
    void SetPedalFilterFrequency(float hz) noexcept;
    void SetBassGain(float db) noexcept;
    void SetMiddleGain(float db) noexcept;
    void SetTrebleGain(float db) noexcept;
    void SetOutputVolume(float db) noexcept;
    void SetControllerForParameter64(float v) noexcept { controllerFor64 = TruncateToInt(v); }
    void SetEffectOrder(float v) noexcept { effectOrder = TruncateToInt(v); }
    void SetMixMode(float v) noexcept { mixMode = TruncateToInt(v); }
    void SetReverbLevel(float v) noexcept;
    void SetReverbType(float v) noexcept;
    // The cabinet sounds exactly when v is 1.0 or more; its type and speed are set apart.
    void SetRotaryOn(float v) noexcept;
    // Level-raising setters: with keys held a silent generator sounds again.
    void SetMasterTarget(float v) noexcept;
    void SetLowerTarget(float v) noexcept;
    void SetPedalTarget(float v) noexcept;
    void SetLeakageLevel(float v) noexcept;
    void SetPercussion(bool on, float level, float floor, float decay, float sensitivity) noexcept;
    void SetWheelLimit(int32_t n) noexcept { wheelLimit = n < 0 ? 0 : (n > kTonewheels ? kTonewheels : n); }
    void UpdateToneSection() noexcept;
    void UpdateReverb() noexcept;

    float* Buffer(int32_t i) noexcept { return work + std::ptrdiff_t(i) * blockLength; }

    std::unique_ptr<RotorCabinet> rotary;
    std::unique_ptr<DistortionTwoUnit> overdrive;
    std::unique_ptr<FuzzWahUnit> wah;
    std::array<std::unique_ptr<Tonewheel>, kTonewheels> wheels;
    std::unique_ptr<StateVariableFilter> clickNoiseFilter, jitterNoiseFilter;
    std::array<std::unique_ptr<KeyClickEnvelope>, kOrganClicks> clicks;
    std::unique_ptr<ScannerChannel> vibrato;
    std::unique_ptr<BiquadSection> upperEq, lowerEq, pedalFilter;
    std::unique_ptr<ExpressionFilter> expression;
    std::unique_ptr<ToneSection> tone;
    ChannelBufferRecord block;
    std::array<std::unique_ptr<LeakageLoop>, kLeakageLoops> loops;
    std::unique_ptr<SmallReverbKernel> reverb;
    std::unique_ptr<float[]> workMemory;
    float* work = nullptr; // 18 buffers, 16-byte aligned
    int32_t blockLength = 0;
    DrawbarState drawbars;
    float outputVolume = 0.0f, bassGain = 0.0f, middleGain = 0.0f, trebleGain = 0.0f;
    int32_t wheelLimit = kTonewheels; // until the head sets it, every wheel
    uint32_t noiseState = 0;
    float percussionStage1 = 0.0f, percussionStage2 = 0.0f;
    float percussionLevel = 0.0f, percussionFloor = 0.0f;
    float gainSmoothing = 0.0f;
    float masterTarget = 1.0f, lowerTarget = 1.0f, pedalTarget = 1.0f;
    float masterGain = 1.0f, lowerGain = 1.0f, pedalGain = 1.0f;
    int32_t mixMode = 0;
    float percussionDecay = 0.0f, percussionSmoothing = 0.0f;
    float percussionSensitivity = 0.0f;
    bool percussionOn = false;
    bool rotaryOn = false;
    bool sharedReleaseSwitch[3] = {};
    bool sharedReleaseLock[3] = {};
    int32_t controllerFor64 = kOrganNoController, controllerFor10 = kOrganNoController;
    int32_t effectOrder = 0;
    int32_t transpose[3] = {12, 0, 0}; // global, upper, lower (semitones)
    float reverbLevel = 0.0f;
    float reverbType = 2.0f;
    float leakageLevel = 0.0f;
    float peak = 0.0f;
    bool silent = true;

    // Tuning.
    float tuneCents = 0.0f;
    float tuneOffsetCents = 0.0f; // the key events' detune
    float pitchBend = 0.0f;       // semitones, scaled by the head's bend ranges
    bool brakeMode = false;
    float tuningFactor = 1.0f;
    float upperStretch = 0.0f, lowerStretch = 0.0f, warmth = 0.0f;
    // Registration and clicks.
    float pedal16 = 0.0f, pedal8 = 0.0f;
    float upperLoudness = 0.0f, lowerLoudness = 0.0f;
    float clickOn = 0.0f, clickOff = 0.0f, pedalClick = 0.0f;
    float clickColor = 1000.0f, clickResonance = 1.0f;
    float upperLevel = 1.0f;
    float sustainCoefficients[3] = {1.0f, 1.0f, 1.0f};
    bool manualCancelled[3] = {};
    // Controllers.
    float rotorSpeedMode = 0.0f;
    int32_t speedControlMode = 0; // 0 continuous, 1 toggle, 2 momentary
    int32_t speedControlController = kOrganNoController;
    float speedToggleLatch = 0.0f;
    int32_t midiMode = 0; // 1: controllers 80..82 address single drawbars
    // Set while the sustain pedal switches the rotor: the head then passes controller 64 on.
    bool sustainPedalForRotor = false;
    // What reached the head's controller handler, for the head that fills it in.
    int32_t handledControllers = 0;
    int32_t lastHandledController = -1;

private:
    static int32_t TruncateToInt(float v) noexcept;
    bool AnyWheelHeld() const noexcept;
    void RunWheels() noexcept;
    void RunEffects() noexcept;
};

} // namespace mizar::plugins
