#pragma once
// The vocoder synth's sound engine: the instrument engine base takes the MIDI, allocates the 16
// voices and renders between events; this class supplies the vocoder voice bank and turns the
// synth's parameters into settings of the base and of the bank. What it plays is the carrier the
// vocoder kernel then shapes.
//
// Prepare allocates (set-up); SetParameter runs between blocks on the thread that pushes;
// rendering is the base's, on the audio thread.
#include "plugins/framework/instrument_engine.h"
#include "plugins/instrumentdsp/vocoder/synth_voice.h"

#include <cstdint>

namespace mizar::plugins {

constexpr int32_t kVocoderSynthVoices = 16;
constexpr int32_t kVocoderSynthVoicesParameter = 20;
// Parameter value -> wave number of the bank's wave set.
extern const int32_t kVocoderSynthWaveTable[50];

class VocoderSynthEngine : public InstrumentEngine {
public:
    explicit VocoderSynthEngine(int32_t max_frames);
    ~VocoderSynthEngine() override;

    // Sets rate and control period, creates and prepares the voice bank, resets. Answers 0;
    // throws the system error when memory is refused.
    int32_t VocoderSynthEnginePrepare(int32_t inputs, int32_t outputs, float sample_rate);
    // Numbers 20 .. 45; others do nothing.
    void VocoderSynthEngineSetParameter(int32_t number, float value) noexcept;

    int32_t EnginePrepare(int32_t inputs, int32_t outputs, float sample_rate) override {
        return VocoderSynthEnginePrepare(inputs, outputs, sample_rate);
    }
    void EngineSetParameter(int32_t id, float value) noexcept override {
        VocoderSynthEngineSetParameter(id, value);
    }

    VocoderSynthVoice* voiceBank = nullptr;
    float octave = 0.0f;
    float semitoneOffset = 0.0f;
    float detuneOrFine = 0.0f;
    float semitoneOrCoarse = 0.0f;
    uint8_t fmMode = 0;

private:
    bool UnisonActive() const noexcept { return allocationMode == kPolyRetrigger && voicesPerNote > 0; }
    // Before and after a change of mode or unison: "Voices" halved or doubled through the owner.
    void AdjustForUnison(bool was_active) noexcept;
    void SetVoicesParameter(float value) noexcept;
    void ClearWhenSounding() noexcept;
    void UpdatePitch() noexcept;
};

} // namespace mizar::plugins
