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
    // The head's controller handler belongs to the organ's head; until it exists the generator
    // only stores and records what reaches it.
    void ControlChange(int32_t number, int32_t value) noexcept override;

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
    float tuning = 0.0f;
    bool tuningChanged = false; // for the head: a new tuning wants the wheel frequencies recomputed
    int32_t controllerFor64 = 0, controllerFor10 = 0;
    int32_t effectOrder = 0;
    int32_t transpose[3] = {12, 0, 0}; // global, upper, lower (semitones)
    float reverbLevel = 0.0f;
    float reverbType = 2.0f;
    float leakageLevel = 0.0f;
    float peak = 0.0f;
    bool silent = true;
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
