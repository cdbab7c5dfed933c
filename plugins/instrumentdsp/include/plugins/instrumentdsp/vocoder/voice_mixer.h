#pragma once
// The output stage of each note of the vocoder's carrier synth: mixes noise, oscillator 1 (or the
// FM oscillator) and oscillator 2, ramps the mix by the note's envelope (linearly across each
// control period) and adds it into the shared mix row.
//
// Setters run between blocks; Reset and Process run on the audio thread and never allocate.
#include "plugins/framework/dsp_object.h"

#include <cstdint>

namespace mizar::plugins {

class VocoderVoiceMixer : public DspObject {
public:
    explicit VocoderVoiceMixer(const DspAlgorithm* engine);

    // 0 noise, 1 oscillator 1 or the FM oscillator, 2 oscillator 2 (audio rate); null reads zeros.
    const float* SetInput(int32_t index, const float* buffer) override;
    // Index 0, added into; null or the scratch buffer renders nothing.
    float* SetOutput(int32_t index, float* buffer) override;
    // Index 0: one target gain per control period.
    const float* SetControlInput(int32_t index, const float* buffer) override;
    void Reset() noexcept override { gain = 0.0f; }
    // Single notes only.
    void ProcessLanes(int32_t, int32_t, DspObject* const*) noexcept override {}
    void Process() noexcept override;

    // 0: oscillator 1 only .. 1: oscillator 2 only.
    void SetBalance(float a) noexcept { balance = a; }
    void SetNoiseLevel(float b) noexcept { noiseLevel = b; }
    // Input 1 alone, without the balance.
    void SetFmMode(bool on) noexcept { fmMode = on; }

    float balance = 0.0f;
    float noiseLevel = 0.0f;
    float gain = 0.0f;
    bool fmMode = false;
    const float* input1;
    const float* input2;
    const float* input0;
    float* output;
    const float* gainInput;
};

} // namespace mizar::plugins
