#pragma once
// One manual of the tonewheel organ (upper, lower or pedal): an InstrumentEngine whose one voice,
// OrganVoice, passes the manual's key events to the tone generator with the manual's index and
// turns the lower manual's and the pedal's drawbar controllers into organ parameters. The manual
// engines make no sound of their own.
//
// EnginePrepare allocates; everything else runs on the audio thread and never allocates.
#include "plugins/framework/instrument_engine.h"
#include "plugins/instrumentdsp/organ/organ_tone_generator.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

constexpr int32_t kOrganLowerDrawbarParameter = 22; // 22..30, the lower manual's nine drawbars
constexpr int32_t kOrganPedalDrawbarParameter = 32; // 32 and 33

// Where the manual engines' key notifications go (keys outside a manual's range act as presets).
class OrganKeyListener {
public:
    virtual ~OrganKeyListener() = default;
    virtual void OrganKeyNotice(bool pressed, int32_t manual, int32_t key, int32_t velocity) noexcept = 0;
};

class OrganVoice : public InstrumentVoice {
public:
    explicit OrganVoice(InstrumentEngine* manual_engine) : InstrumentVoice(manual_engine) {}

    void ResetVoices() noexcept override {}
    void PrepareVoices() override {}
    void StartVoice(int32_t key, float tuning, float velocity, int32_t) noexcept override;
    void ReleaseVoice(int32_t key, float velocity) noexcept override;
    void FirstKeyDown(float velocity) noexcept override;
    void NoteOnSeen(float velocity) noexcept override;
    void NoteOffSeen(float velocity) noexcept override;
    void RenderVoices(int32_t, float* const*) noexcept override {}
    void ControlChange(int32_t number, int32_t value) noexcept override;

    void SetToneGenerator(OrganToneGenerator* g) noexcept { generator = g; }
    void SetManualIndex(int32_t m) noexcept { manual = m; }

    InstrumentEngine* organEngine = nullptr; // the organ's head: drawbar parameters go there
    OrganToneGenerator* generator = nullptr;
    int32_t manual = 0;
    int32_t midiMode = 0; // the organ's "MIDI Mode", written by its engine
};

class OrganSoundEngine : public InstrumentEngine {
public:
    // head: the organ's engine, whose context (rate, block length) the manual shares.
    explicit OrganSoundEngine(InstrumentEngine* head);
    ~OrganSoundEngine() override;

    int32_t EnginePrepare(int32_t inputs, int32_t outputs, float sample_rate) override;
    void EngineSetParameter(int32_t, float) noexcept override {}
    void KeyOutOfRangeOn(int32_t key, int32_t velocity) noexcept override;
    void KeyOutOfRangeOff(int32_t key, int32_t velocity) noexcept override;

    void SetManualIndex(int32_t m) noexcept;
    // 85 keys from MIDI note 24, or 73 from note 36.
    void SetExtendedKeyRange(bool extended) noexcept;
    void SetToneGenerator(OrganToneGenerator* g) noexcept;

    InstrumentEngine* head;
    OrganKeyListener* keyListener = nullptr;
    int32_t manual = 0;
    std::unique_ptr<OrganVoice> voice;
    OrganToneGenerator* generator = nullptr;
};

} // namespace mizar::plugins
