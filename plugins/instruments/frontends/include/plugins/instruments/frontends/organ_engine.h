#pragma once
// The tonewheel organ's engine: the upper manual played through the tone generator as its voice
// set, the lower manual and the pedal through two manual engines (and the upper one too in split
// mode), MIDI routed to them by channel or by key split, the drawbar presets of the upper and
// lower manuals with their preset keys, the drawbar morph, the percussion rule, and the dispatch
// of the organ's parameter ids 1 to 129 onto the generator and its stages.
//
// Threads. Prepare allocates. Set-parameter runs from the front-end's flush on the audio thread,
// between blocks; where it changes other parameters it does so through their parameter objects,
// whose pushes follow in the same flush. Rendering and events never allocate or lock.
#include "plugins/effectdsp/float_array.h"
#include "plugins/framework/instrument_engine.h"
#include "plugins/framework/parameter.h"
#include "plugins/instrumentdsp/organ/organ_sound_engine.h"
#include "plugins/instrumentdsp/organ/organ_tone_generator.h"

#include <array>
#include <cstdint>
#include <memory>

namespace mizar::plugins::instruments {

constexpr int32_t kOrganParameters = 130; // ids 1..129, slot 0 empty
constexpr int32_t kOrganDrawbars = 9;
constexpr int32_t kOrganPresets = 13; // 0 None, 1..11 keys C#..B, 12 Morph
constexpr int32_t kOrganMorphPreset = 12;
constexpr int32_t kOrganPresetB = 11;

// Parameter ids the engine itself reads or writes.
enum OrganParameterId : int32_t {
    kOrganUpperCancel = 2,
    kOrganUpperPreset = 3,
    kOrganLowerCancel = 4,
    kOrganLowerPreset = 5,
    kOrganMorphRange = 6,
    kOrganSaveMorphTo = 9,
    kOrganMorph = 10,
    kOrganUpperDrawbar = 12, // 12..20
    kOrganLowerDrawbar = 22, // 22..30
    kOrganPedal16 = 32,
    kOrganPedal8 = 33,
    kOrganPercussion = 47,
    kOrganPercussionMode = 48,
    kOrganReverb = 72,
    kOrganRotorSpeed = 76,
    kOrganSpeedControl = 77,
    kOrganSetPedalLowerSplit = 120,
    kOrganSetLowerUpperSplit = 121,
    kOrganSplitPedalLower = 122,
    kOrganSplitLowerUpper = 123,
};

// The generator's first key-contact slot of each drawbar, 16' first.
constexpr int32_t kOrganDrawbarSlots[kOrganDrawbars] = {1, 2, 3, 5, 6, 8, 10, 12, 15};

class OrganEngine : public InstrumentEngine, public OrganKeyListener {
public:
    OrganEngine();
    ~OrganEngine() override;

    // OrganEnginePrepare: the generator, the three manual engines and their wiring.
    int32_t EnginePrepare(int32_t inputs, int32_t outputs, float sample_rate) override;
    // OrganEngineSetParameter: id 1..129 in the parameter's own units.
    void EngineSetParameter(int32_t id, float value) noexcept override;
    // OrganEngineTakeEvent: multi or split routing.
    void InstrumentEngineTakeEvent() noexcept override;
    // Controllers move parameters as the panel would: applied at once, shown, not reported to the
    // host as edits.
    void SetPluginParameterNormalized(int32_t id, float value) noexcept override;
    void KeyOutOfRangeOn(int32_t key, int32_t velocity) noexcept override;
    void KeyOutOfRangeOff(int32_t key, int32_t velocity) noexcept override;
    void OrganKeyNotice(bool pressed, int32_t manual, int32_t key, int32_t velocity) noexcept override;

    void OrganEnginePresetKey(bool down, int32_t manual, int32_t key, int32_t velocity,
                              const InstrumentEngine* caller = nullptr) noexcept;
    // Positions 0..8; manual 0 upper, 1 lower; preset 0..12; drawbar 0..8. Out of range: ignored / 0.
    void OrganEngineSetPresetDrawbar(int32_t value, int32_t manual, int32_t preset, int32_t drawbar) noexcept;
    int32_t OrganEngineGetPresetDrawbar(int32_t manual, int32_t preset, int32_t drawbar) const noexcept;
    int32_t OrganEngineResetAll() noexcept;
    int32_t OrganEngineRotorSpeedMode() const noexcept;

    OrganToneGenerator* Generator() const noexcept { return generator_.get(); }
    OrganSoundEngine* Manual(int32_t m) const noexcept {
        return m >= 0 && m < 3 ? manualEngines[m].get() : nullptr;
    }

    float morphPoints[11] = {};
    FloatArray morphCurve{11};
    float morphRange = 0.0f;
    int32_t morphMode = 0;
    int32_t morphSaveTarget = 0;
    int32_t morphLastStep = -1;
    float drawbarLevels[kOrganDrawbars] = {0.00562f, 0.0251f, 0.05f,  0.1f, 0.178f,
                                           0.316f,   0.5f,    0.707f, 1.0f};
    int32_t channelUpper = 0, channelLower = 0, channelPedal = 0;
    int32_t keyboardMode = 0; // 0 multi, 1 split
    int32_t splitSetState = 0;
    int32_t splitPedalLower = 0, splitLowerUpper = 0;
    int32_t transposeUpper = 0, transposeLower = 0, transposePedal = 0;
    int32_t ultraBassOffset = 12;
    int32_t presetDrawbars[2][kOrganDrawbars][kOrganPresets] = {};
    int32_t presetUpper = 0, presetLower = 0;
    uint32_t heldPresetKeys[2] = {};
    int32_t percussionState = 0;
    bool presetKeysEnabled = true;
    bool cancelHeld[2] = {};
    bool morphSelecting = false;
    bool upperEdited = false;
    bool morphRunning = false;
    std::array<std::unique_ptr<OrganSoundEngine>, 3> manualEngines;

private:
    // Sets a parameter through its object: 0 silent, 1 notify on a changed step, 2 always.
    void SetOwnParameter(int32_t id, float value, int mode) noexcept;
    void ApplyNested(PluginParameter& p, int32_t id, int32_t before, int mode) noexcept;
    float OwnValue(int32_t id, float fallback) const noexcept;
    void MuteHostNotices(bool on) noexcept;
    void Cancel(int32_t manual, float v) noexcept;
    void SelectPreset(int32_t manual, int32_t p) noexcept;
    void PercussionRule() noexcept;
    void MorphTo(float v) noexcept;
    void SaveMorphTo(int32_t p) noexcept;
    void UltraBass(float v) noexcept;
    // The handlers of ids 1..129, the common tail included.
    void Dispatch(int32_t id, float v) noexcept;
    // True when the preset's position changed.
    bool Drawbar(int32_t manual, int32_t drawbar, float v) noexcept;
    bool UpperSounding() const noexcept;
    bool LowerSounding() const noexcept;
    void RouteToManual(int32_t manual, const EngineEventEntry& e, uint8_t status, int32_t key) noexcept;

    std::unique_ptr<OrganToneGenerator> generator_;
    // Changes the engine made and applied itself, with the value applied: the front-end's push of
    // the same value that follows is then already done.
    bool appliedPending_[kOrganParameters] = {};
    float appliedValue_[kOrganParameters] = {};
    int32_t muteDepth_ = 0;
    bool loadingPreset_ = false;
};

} // namespace mizar::plugins::instruments
