#pragma once
// The electric piano's engine: 88 keys from MIDI note 21 on one voice, 15 piano models spread over
// the keys by 23 key curves, the key tuning (equal temperament, a stretch curve, tune and a fixed
// per-key spread) and the effect chain after the keys: the model's EQ, drive, phaser, tremolo and
// chorus. Its parameter dispatch reads the values it needs from the owner's parameters (with a
// fallback for each) and writes the voice's per-key tables.
//
// EnginePrepare allocates; the dispatch runs on the audio thread between blocks (the front-end
// pushes changes at block start), so keys only ever read the tables.
#include "plugins/effectdsp/distortion_stage.h"
#include "plugins/effectdsp/float_array.h"
#include "plugins/effectdsp/mod_delay.h"
#include "plugins/effectdsp/phaser.h"
#include "plugins/effectdsp/tremolo.h"
#include "plugins/framework/instrument_engine.h"
#include "plugins/instrumentdsp/common/tone_section.h"
#include "plugins/instrumentdsp/epiano/electric_piano_voice.h"

#include <array>
#include <memory>

namespace mizar::plugins {

constexpr int32_t kPianoModels = 15;
constexpr int32_t kPianoCurves = 23;
constexpr int32_t kPianoZones = 6;
constexpr int32_t kPianoEqValues = 22;
constexpr int32_t kPianoMaxChunk = 256;

// The per-key zones every key curve breaks at.
extern const float kElectricPianoKeyZones[kPianoZones];
// Stretch offsets in cents by MIDI key.
extern const std::array<float, kPianoTableNotes> kStretchTuningCents;

// What every piano shares, made once in the process.
struct ElectricPianoTables {
    float stretchRatio[kPianoTableNotes];
    float keyFrequency[kPianoTableNotes];
    float keyRandom[kPianoTableNotes];
    float models[kPianoModels][kPianoCurves][kPianoZones];
    float eq[kPianoModels][kPianoEqValues];
};
const ElectricPianoTables& ElectricPianoSharedTables();

// Parameter numbers of the piano front-end that the dispatch reads.
enum ElectricPianoParameter : int32_t {
    kPianoModel = 1,
    kPianoDecay = 2,
    kPianoRelease = 3,
    kPianoBellVolume = 4,
    kPianoDamperVolume = 5,
    kPianoLowerStretch = 6,
    kPianoUpperStretch = 7,
    kPianoStereo = 8,
    kPianoVoices = 9,
    kPianoTune = 10,
    kPianoWarmth = 11,
    kPianoTreble = 12,
    kPianoBass = 13,
    kPianoDriveGain = 14,
    kPianoDriveTone = 15,
    kPianoPhaserRate = 16,
    kPianoPhaserColor = 17,
    kPianoPhaserStereo = 18,
    kPianoTremoloRate = 19,
    kPianoTremoloDepth = 20,
    kPianoTremoloStereo = 21,
    kPianoChorusIntensity = 22,
    kPianoElephant = 23,
    kPianoVolume = 24,
    kPianoBendDown = 25,
    kPianoBendUp = 26,
    kPianoChorusRate = 27,
    kPianoDelayPp = 28,
    kPianoDelayFf = 29,
};

class ElectricPianoEngine : public InstrumentEngine {
public:
    explicit ElectricPianoEngine(int32_t max_frames = kPianoMaxChunk);
    ~ElectricPianoEngine() override;

    int32_t EnginePrepare(int32_t inputs, int32_t outputs, float sample_rate) override;
    // ElectricPianoEngineSetParameter: id 1..29; the value is read from the owner.
    void EngineSetParameter(int32_t id, float value) noexcept override;
    // The effect chain, in place, after the keys.
    void EngineEndBlock(ChannelBufferRecord* outputs) noexcept override;
    int32_t ElectricPianoEngineReset() noexcept;
    int32_t ElectricPianoEffectsClear() noexcept;
    // The owner's parameter id into out; out keeps the fallback when there is none.
    void ElectricPianoEngineReadParameter(int32_t id, float& out) const noexcept;
    // Curve r's value at key k for the current model.
    float KeyCurveValue(int32_t r, int32_t key) const noexcept;

    // Copies the tables and raises the voice's settings version.
    void SetNoteTables(const PianoNoteTables& tables) noexcept;
    void SetStereoWidth(float w) noexcept;
    void SetExciterValues(float value7, float value6) noexcept;
    int32_t SetToneParameters(const ToneParameters& p) noexcept;

    std::unique_ptr<ElectricPianoVoice> voice;
    std::unique_ptr<ToneSection> tone;
    std::unique_ptr<OverdriveStage> drive;
    std::unique_ptr<PhaserKernel> phaser;
    std::unique_ptr<TremoloKernel> tremolo;
    std::unique_ptr<ModDelayKernel> chorus;
    ElectricPianoFrontEnd frontEnd;
    std::array<std::unique_ptr<FloatArray>, kPianoCurves> keyCurves;
    int32_t model = 0;
    // What the last rules passed on, for the panel and tests.
    float driveCompensationDb = 0.0f;
    float phaserMix = 0.0f;
    float eqValues[kToneParameterCount] = {};

private:
    void ModelRule() noexcept;
    void TuningRule() noexcept;
    // Tables 10, 11 and 21 follow the key frequencies of table 5.
    void FrequencyTables() noexcept;
    void EqRule() noexcept;
    void DriveRule() noexcept;
    void PhaserRule() noexcept;
    void TremoloRule() noexcept;
    void ChorusRule() noexcept;
    float Read(int32_t id, float fallback) const noexcept {
        ElectricPianoEngineReadParameter(id, fallback);
        return fallback;
    }
};

} // namespace mizar::plugins
