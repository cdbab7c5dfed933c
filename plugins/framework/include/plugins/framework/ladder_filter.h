#pragma once
// A four-pole low-pass ladder: four one-pole stages with resonance fed back from the last stage
// through a soft saturator, the output taken after stage 1 to 4. Cutoff has a control-rate input and
// an audio-rate modulation input with its own depth.
//
// Set-up: construction, connection, setters, Prepare. Audio thread: Reset, Restart, process forms.
#include "plugins/framework/dsp_object.h"

#include <cstdint>

namespace mizar::plugins {

class LadderFilter : public DspObject {
public:
    explicit LadderFilter(const DspAlgorithm* engine);

    const float* SetInput(int32_t index, const float* buffer) override;
    float* SetOutput(int32_t index, float* buffer) override;
    // 0 cutoff, 1 resonance, 2 cutoff modulation (audio rate), 3 modulation depth.
    const float* SetControlInput(int32_t index, const float* buffer) override;
    void Prepare() override;
    void Reset() noexcept override;
    void Restart() noexcept override;
    void ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept override;
    void Process() noexcept override { ProcessLanes(1, 0, nullptr); }
    // Four lane objects at once from this block's four-way interleaved buffers (clean model, tables).
    void LadderFilterProcess4(DspObject* const* lanes) noexcept;
    void LadderFilterProcess4Plain(DspObject* const* lanes) noexcept;

    void LadderFilterSetCutoff(float v) noexcept { cutoff = v; }
    void LadderFilterSetResonance(float v) noexcept { resonance = v; }
    void LadderFilterSetInputFeedback(float v) noexcept { inputFeedback = v; }
    void LadderFilterSetModDepth(float v) noexcept { modDepth = v; }
    void LadderFilterSetModel(int32_t m) noexcept { saturationModel = m; }
    void LadderFilterSetUseTables(uint8_t f) noexcept { useTables = f; }
    void LadderFilterSetMode(float m) noexcept;

    const float* input;
    float* output;
    const float* cutoffControl;
    const float* resonanceControl;
    const float* modulationInput;
    const float* depthControl;
    float z[4] = {};
    float lastOutput = 0.0f;
    float cutoff = 0.0f;
    float resonance = 0.0f;
    float inputFeedback = 0.0f;
    float weight[4] = {};
    float modDepth = 0.0f;
    float cA = 0.0f;
    float cB = 0.0f;
    float drive = 3.0f;
    float driveOutputScale = 2.0f / 3.0f;
    int32_t saturationModel = 0;
    uint8_t useTables = 1;

private:
    bool Modulated() const noexcept;
    void ProcessLane(int32_t stride, int32_t lane) noexcept;
    template <bool Drive> void ProcessLaneModel(int32_t stride, int32_t lane) noexcept;
    void ProcessFour(DspObject* const* lanes, bool modulated) noexcept;
};

const float* LadderPoleTable();
const float* LadderGainTable();
// The resonance ceiling at cutoff position p (8 up to 0.8, down to 2.88 at 0.92, then rising).
float LadderResonanceCeiling(float p) noexcept;

} // namespace mizar::plugins
