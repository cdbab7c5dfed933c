#pragma once
// Control-rate blocks: CurveMapper (range mapping, optional nonlinear table, four combine modes),
// Smoother (exponential or linear glide), BreakpointTable (one input, up to ten piecewise-linear
// outputs) and CrossfadeMixer. They produce ceil(N / K) values per piece unless a form says otherwise.
//
// Setters run between pieces; process operations run on the audio thread and never allocate.
#include "plugins/framework/dsp_object.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

constexpr int kCurveMapperTableSize = 101;
const float* CurveMapperTable();

class CurveMapper : public DspObject {
public:
    explicit CurveMapper(const DspAlgorithm* engine);

    const float* SetInput(int32_t, const float* buffer) override { return input = buffer; }
    float* SetOutput(int32_t, float* buffer) override { return output = buffer; }
    const float* SetControlInput(int32_t index, const float* buffer) override;
    void ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept override;
    void Process() noexcept override;
    const float* CurveMapperGetInput(int32_t) const { return input; }
    const float* CurveMapperGetControlInput(int32_t index) const;
    float* CurveMapperGetOutput(int32_t) const { return output; }

    void CurveMapperSetStart(float v) noexcept;
    void CurveMapperSetEnd(float v) noexcept;
    void CurveMapperSetScaling(int32_t s) noexcept;
    void CurveMapperSetCombineMode(int32_t m) noexcept;
    void CurveMapperSetUserWord(int32_t w) noexcept { userWord = w; }
    int32_t CurveMapperGetUserWord() const noexcept { return userWord; }
    // The first value of each buffer only.
    void CurveMapperProcessOne() noexcept;
    // n consecutive values per control block (n = K: one value per sample).
    void CurveMapperProcessAudioRate(int32_t n) noexcept;

    const float* input = nullptr;
    const float* control0 = nullptr;
    float* output = nullptr;
    const float* control1 = nullptr;
    float start = 0.0f, end = 0.0f;
    float low = 0.0f, high = 0.0f, span = 0.0f;
    float offset = 0.0f;
    int32_t userWord = 0;
    int32_t scaling = 0;
    int32_t combineMode = 0;

private:
    void Recompute() noexcept;
    // count values, buffer index = first + j * step.
    void Run(int32_t first, int32_t step, int32_t count) noexcept;
};

class Smoother : public DspObject {
public:
    explicit Smoother(const DspAlgorithm* engine);

    // Index 0; a non-null input makes the output mode "glide + input".
    const float* SetInput(int32_t index, const float* buffer) override;
    // Index 0 writes (or adds the input); index 1 multiplies the buffer by the glide.
    float* SetOutput(int32_t index, float* buffer) override;
    void Reset() noexcept override;
    void ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept override;
    void Process() noexcept override { ProcessLanes(1, 0, nullptr); }
    const float* SmootherGetInput(int32_t index) const { return index == 0 ? input : nullptr; }
    float* SmootherGetOutput(int32_t index) const { return index == 0 || index == 1 ? output : nullptr; }

    void SmootherSetTarget(float value, bool immediate) noexcept;
    void SmootherSetTime(float ms) noexcept;
    void SmootherSetTimeScale(float v) noexcept;
    void SmootherSetExponential(uint8_t flag) noexcept;

    const float* input = nullptr;
    float* output = nullptr;
    float current = 0.0f, step = 0.0f, target = 0.0f;
    float coefficient = 1.0f;
    float timeMs = 0.0f;
    float timeScale = 1.0f;
    int32_t stepsLeft = 0;
    int32_t outputMode = 0;
    int32_t exponential = 1;
    uint8_t fresh = 1;

private:
    void SmootherRecompute() noexcept;
};

class BreakpointTable : public DspObject {
public:
    static constexpr int kMaxOutputs = 10;
    // Allocates m positions, m x n values (all 1.0) and m inverse spacings.
    BreakpointTable(const DspAlgorithm* engine, int32_t outputs, int32_t points);

    const float* SetInput(int32_t index, const float* buffer) override;
    float* SetOutput(int32_t index, float* buffer) override;
    void Process() noexcept override;

    void BreakpointTableSetGrid(float start, float step) noexcept;
    void BreakpointTableSetValue(int32_t output, int32_t point, float value) noexcept;
    void BreakpointTableSetColumn(int32_t output, const float* values) noexcept;

    int32_t pointCount;
    int32_t outputCount;
    const float* input;
    float* outputs[kMaxOutputs] = {};
    std::unique_ptr<float[]> positions;
    std::unique_ptr<float[]> values;
    std::unique_ptr<float[]> inverseSpacing;
    uint8_t uniform = 0;
};

class CrossfadeMixer : public DspObject {
public:
    explicit CrossfadeMixer(const DspAlgorithm* engine);

    const float* SetInput(int32_t index, const float* buffer) override;
    float* SetOutput(int32_t index, float* buffer) override;
    const float* SetControlInput(int32_t index, const float* buffer) override;
    void ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept override;
    void Process() noexcept override { ProcessLanes(1, 0, nullptr); }

    float* output;
    const float* input0;
    const float* input1;
    const float* mix;
    int32_t processingForm = 0;
};

} // namespace mizar::plugins
