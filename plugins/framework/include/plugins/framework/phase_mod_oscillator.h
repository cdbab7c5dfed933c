#pragma once
// A sine whose phase is pushed by an audio-rate modulator: sin(2 pi (phase + depth x modulator)).
// The scalar form folds and evaluates an odd polynomial; the four-lane form reads a 4096-entry
// sine table.
//
// Prepare builds the shared table (set-up); the rest runs on the audio thread without allocation.
#include "plugins/framework/pitched_oscillator.h"

namespace mizar::plugins {

const float* SineTable4096();

class PhaseModOscillator : public PitchedOscillator {
public:
    explicit PhaseModOscillator(const DspAlgorithm* engine);

    // 0 pitch, 1 depth (control rate), 2 modulator (audio rate), 3 squared depth (control rate).
    const float* SetControlInput(int32_t index, const float* buffer) override;
    void Prepare() override;
    void Reset() noexcept override;
    void Restart() noexcept override;
    void ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept override;
    void Process() noexcept override { ProcessLanes(1, 0, nullptr); }
    void PhaseModOscillatorProcess4Sse2(int32_t stride, int32_t count, DspObject* const* lanes) noexcept;

    void PhaseModOscillatorSetPhase(float p) noexcept { phase = p; }
    float PhaseModOscillatorGetPhase() const noexcept { return phase; }
    void PhaseModOscillatorSetDepthOffset(float v) noexcept { depthOffset = v; }

    const float* modulatorInput;
    const float* depthInput;
    const float* squaredDepthInput;
    float squaredDepthScale = 50.0f;
    float phase = 0.0f;
    float depthOffset = 0.0f;
};

// The scalar form's sine of a cycle position x (any value): folded, then an odd polynomial.
float PhaseModSine(float x) noexcept;

} // namespace mizar::plugins
