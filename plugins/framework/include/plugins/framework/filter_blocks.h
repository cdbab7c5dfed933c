#pragma once
// Two plain filters for kernels and engines: StateVariableFilter (two integrators, eight output
// modes, cheap to retune per block) and BiquadSection (direct form II, thirteen bilinear designs).
// Both process the engine's current piece, in place or between two buffers.
//
// Setters run between pieces; Reset and Process run on the audio thread and never allocate.
#include "plugins/framework/dsp_object.h"

#include <cstdint>

namespace mizar::plugins {

class StateVariableFilter : public DspObject {
public:
    explicit StateVariableFilter(const DspAlgorithm* engine);

    const float* SetInput(int32_t index, const float* buffer) override;
    float* SetOutput(int32_t index, float* buffer) override;
    void Reset() noexcept override { band = low = 0.0f; }
    void Process() noexcept override;

    // Clamps frequency to 0..20000 Hz, resonance to 0.5..1000 and mode to 0..7.
    void StateVariableFilterSet(float hz, float gain, float resonance, int32_t mode) noexcept;
    // Retunes only: no clamp, no stability bound.
    void StateVariableFilterSetFrequency(float hz) noexcept;

    float f = 0.0f;
    float q = 0.0f;
    float band = 0.0f;
    float low = 0.0f;
    int32_t mode = 3;
    float gain = 0.0f;
    const float* input;
    float* output;
};

class BiquadSection : public DspObject {
public:
    explicit BiquadSection(const DspAlgorithm* engine);

    const float* SetInput(int32_t index, const float* buffer) override;
    float* SetOutput(int32_t index, float* buffer) override;
    void Prepare() override { BiquadSectionUpdate(); }
    void Reset() noexcept override { w1 = w2 = 0.0f; }
    void Process() noexcept override;

    void BiquadSectionSetType(int32_t t) noexcept;
    void BiquadSectionSetFrequency(float hz) noexcept;
    void BiquadSectionSetQ(float v) noexcept;
    void FilterSetValueAndUpdate(float linear_gain) noexcept;
    void BiquadSectionSetGainDb(float db) noexcept;
    void BiquadSectionSetShape(float s, float s2) noexcept;
    // The low-pass prototype with damping 1/(2q), 3 dB down at b times the set frequency.
    void BiquadSectionSetShapeFromQ(float q, float b) noexcept;
    void BiquadSectionSetOutputMode(int32_t m) noexcept { outputMode = m; }
    // b0, b1, b2, a2, a1, c.
    void BiquadSectionGetCoefficients(float* six) const noexcept;
    void BiquadSectionUpdate() noexcept;

    const float* input;
    float* output;
    float c = 0.0f;
    float frequency = 1000.0f;
    float q = 1.0f;
    float outputGain = 1.0f;
    float gainDb = 0.0f;
    float shapeS = 1.2872f;
    float shapeS2 = 0.4142f;
    float a1 = 0.0f, a2 = 0.0f, b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    float w1 = 0.0f, w2 = 0.0f;
    int32_t type = 0;
    int32_t outputMode = 1;
};

} // namespace mizar::plugins
