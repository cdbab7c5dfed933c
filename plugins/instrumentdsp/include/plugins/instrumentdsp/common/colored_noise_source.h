#pragma once
// White noise, or noise through a one-pole high-pass (colour > 0) or low-pass (colour < 0) whose
// cutoff follows a control-rate colour value: 18 Hz to 18 kHz on a logarithmic scale, never above
// 0.45 x the sample rate, where the filter would lose its stability.
//
// Each source owns its generator; construction seeds it from the clock and a serial number, so
// sources never share a sequence. Process forms run on the audio thread and never allocate.
#include "plugins/framework/dsp_object.h"

#include <cstdint>

namespace mizar::plugins {

// The one-pole of one colour value: w = x - a w1, y = d w + b w1.
struct NoiseColourCoefficients {
    float a, b, d;
};
NoiseColourCoefficients ColoredNoiseCoefficients(float colour, float sample_rate) noexcept;

class ColoredNoiseSource : public DspObject {
public:
    explicit ColoredNoiseSource(const DspAlgorithm* engine);

    float* SetOutput(int32_t index, float* buffer) override;
    // Index 0: the colour (-1..+1, one value per control period); null disconnects it (white).
    const float* SetControlInput(int32_t index, const float* buffer) override;
    void Reset() noexcept override { filterState = 0.0f; }
    void Restart() noexcept override { filterState = 0.0f; }
    void ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept override;
    void Process() noexcept override { RenderLane(1, 0); }

    void ColoredNoiseSetLevel(float v) noexcept { level = v; }
    // Tests: a known sequence.
    void SetSeed(uint32_t s) noexcept { seed = s; }

    float* output;
    const float* colourInput = nullptr;
    uint32_t seed;
    float filterState = 0.0f;
    float level = 1.0f;

private:
    void RenderLane(int32_t stride, int32_t lane) noexcept;
    void RenderFourLanes(ColoredNoiseSource* const* group) noexcept;
};

} // namespace mizar::plugins
