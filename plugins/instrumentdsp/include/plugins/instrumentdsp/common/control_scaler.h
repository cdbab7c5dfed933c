#pragma once
// (value + offset) x gain on a control-rate signal, one value per control period.
// Process forms run on the audio thread and never allocate.
#include "plugins/framework/dsp_object.h"

namespace mizar::plugins {

class ControlScaler : public DspObject {
public:
    explicit ControlScaler(const DspAlgorithm* engine);

    // Index 0; null reads the zero buffer.
    const float* SetInput(int32_t index, const float* buffer) override;
    // Index 0; null writes the scratch buffer.
    float* SetOutput(int32_t index, float* buffer) override;
    void ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept override;
    void Process() noexcept override { RenderLane(1, 0); }

    void SetOffset(float v) noexcept { offset = v; }
    void SetGain(float v) noexcept { gain = v; }

    float* output;
    const float* input;
    float offset = 0.0f;
    float gain = 1.0f;

private:
    void RenderLane(int32_t stride, int32_t lane) noexcept;
};

} // namespace mizar::plugins
