#pragma once
// The electric piano's one voice object: 88 permanent keys (MIDI notes 21..108) configured from
// 26 per-note tables that the engine head fills. A note-on never runs out of voices: it re-strikes
// its key. Keys are reconfigured only when the tables changed since their last note or the note
// is tuned; silent keys cost one check per piece.
//
// Construction allocates the keys and buffers. The head fills the tables on the audio thread
// between blocks; everything else runs there too and never allocates.
#include "plugins/framework/instrument_voice.h"
#include "plugins/instrumentdsp/epiano/electric_piano_key.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace mizar::plugins {

constexpr int32_t kPianoTableCount = 26;
constexpr int32_t kPianoTableNotes = 128;
constexpr int32_t kPianoModulationParameter = 20;

// The tables by number (24 and 25 belong to the head and are not read here).
enum PianoTable : int32_t {
    kPianoExciterShape = 0,
    kPianoExciterValue1 = 1, // 1..4: the exciter's four values
    kPianoTineFrequency = 5,
    kPianoTineStrikeDamping = 6,
    kPianoTineReleaseDamping = 7,
    kPianoTineRingTime = 8,
    kPianoPartialRingTime = 9,
    kPianoPartial1Frequency = 10,
    kPianoPartial2Frequency = 11,
    kPianoPartialStrikeDamping = 12,
    kPianoPartialReleaseDamping = 13,
    kPianoPartialGain = 14,
    kPianoTineClampBound = 15,
    kPianoToneFilterFrequency = 16,
    kPianoToneFilterResonance = 17,
    kPianoToneGain = 18,
    kPianoVelocityCurve = 19,
    kPianoPickupOffset = 20,
    kPianoOutputFilterFrequency = 21,
    kPianoOutputFilterResonance = 22,
    kPianoOutputFilterGain = 23,
};

struct PianoNoteTables {
    float values[kPianoTableCount][kPianoTableNotes] = {};
};

// The piano front-end's expression field: written by the voice on the audio thread, read and
// cleared by the front-end on its own.
struct ElectricPianoFrontEnd {
    std::atomic<float> expression{0.0f};
    std::atomic<bool> expressionChanged{false};
};

// 2^(c / 1200) for c = -64..63 at entry c + 64.
float PianoCentRatio(int32_t cents) noexcept;

class ElectricPianoVoice : public InstrumentVoice {
public:
    explicit ElectricPianoVoice(InstrumentEngine* engine);
    ~ElectricPianoVoice() override;

    void ResetVoices() noexcept override;
    void PrepareVoices() override;
    // key 0..87; tuning in cents (truncated toward zero); velocity 0..1.
    void StartVoice(int32_t key, float tuning, float velocity, int32_t) noexcept override;
    void ReleaseVoice(int32_t key, float release_velocity) noexcept override;
    void RenderVoices(int32_t channels, float* const* outputs) noexcept override;
    // b in semitones, already scaled by the bend range.
    void SetBendSemitones(float b) noexcept override;
    void ControlChange(int32_t number, int32_t value) noexcept override;
    void SetExpression(float v) noexcept override;

    // The head's side: after filling the tables it raises the version (wrapping, never
    // overflowing), so each key picks the new values up at its next note. 0 is skipped: it is the
    // version of a key that was never configured.
    void RaiseSettingsVersion() noexcept {
        if (++settingsVersion == 0) settingsVersion = 1;
    }

    float stereoWidth = 0.0f;
    float exciterValue7 = 0.0f;
    float exciterValue6 = 0.0f;
    PianoNoteTables tables;
    uint32_t settingsVersion = 0;
    std::array<std::unique_ptr<ElectricPianoKey>, kPianoKeys> keys;
    std::unique_ptr<float[]> work[kPianoKeyBuffers];
    ElectricPianoFrontEnd* frontEnd = nullptr; // set by the head; null: expression goes nowhere
    int32_t configureCount = 0;                // keys configured since construction (for tests)

private:
    void ConfigureFromTables(ElectricPianoKey& key, int32_t note, float ratio) noexcept;
};

} // namespace mizar::plugins
