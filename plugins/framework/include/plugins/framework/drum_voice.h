#pragma once
// The drum-voice instrument's engine and voice set: four voices, each a MultimodeFilter struck as a
// resonator. A note-on tunes, sets the gain and pings the filter; it then rings and dies away by
// itself, and a voice stays busy in half-second steps while its filter still rings.
//
// Construction and PrepareVoices at set-up; everything else on the audio thread, without allocation.
#include "plugins/framework/instrument_engine.h"
#include "plugins/framework/multimode_filter.h"

#include <memory>

namespace mizar::plugins {

constexpr int kDrumVoices = 4;

class DrumVoiceSet : public InstrumentVoice {
public:
    explicit DrumVoiceSet(InstrumentEngine* engine);
    ~DrumVoiceSet() override;

    void ResetVoices() noexcept override;
    void PrepareVoices() override;
    void StartVoice(int32_t voice, float pitch, float velocity, int32_t legato) noexcept override;
    void ReleaseVoice(int32_t voice, float release_velocity) noexcept override;
    void RenderVoices(int32_t channels, float* const* outputs) noexcept override;

    void DrumVoiceSetLevelViaVel(float v) noexcept { levelViaVelocity = v; }
    void DrumVoiceSetSemitone(float v) noexcept { semitone = v; }
    void DrumVoiceSetDetune(float cents) noexcept { detune = cents; }
    void DrumVoiceSetTonality(float v) noexcept;
    void DrumVoiceSetNoteOffDamp(float v) noexcept { noteOffDamp = v; }

    // c(x) = 1 - (1 - x)^3.
    static float ResonanceCurve(float x) noexcept;

    float* laneBuffer = nullptr;
    std::unique_ptr<MultimodeFilter> filters[kDrumVoices];
    float semitone = 0.0f;
    float detune = 0.0f;
    float tonality = 0.0f;
    float noteOffDamp = 0.0f;
    float levelViaVelocity = 0.0f;
    float pitchScale = 0.0083619f;
    float referenceNote = 60.0f;
    float pitchOffset = 0.372f;
    int32_t holdCounter[kDrumVoices] = {};
    int32_t holdLength = 0;
    int32_t soundingVoices = 0;

private:
    std::unique_ptr<float[]> laneStorage_;
};

class DrumVoiceEngine : public InstrumentEngine {
public:
    DrumVoiceEngine(int32_t max_frames, int32_t voices);
    ~DrumVoiceEngine() override;

    int32_t EnginePrepare(int32_t inputs, int32_t outputs, float sample_rate) override;
    // 1 level in dB (the owner's output gain), 2..6 the voice set's settings, 7 mode (poly or mono).
    void EngineSetParameter(int32_t id, float value) noexcept override;

    DrumVoiceSet* drumVoices = nullptr;
};

} // namespace mizar::plugins
