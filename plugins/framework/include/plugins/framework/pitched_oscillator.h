#pragma once
// The base of every oscillator: turns a note, a fine tuning, a frequency offset and a control-rate
// pitch input (semitones) into one phase increment per control block, by two table look-ups.
//
// Construction allocates the increment storage; ComputeIncrements* run on the audio thread.
#include "plugins/framework/dsp_object.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

// 256 note frequencies (entry i is note i - 31; entry 100 is A 440) and 100 cent ratios.
const float* NoteFrequencyTable();
const float* CentsRatioTable();

// Truncation toward zero, saturating at 2^31 - 1 and -2^31 (NaN by the sign of its bits).
int32_t FloatToIntSaturate(float v) noexcept;

class PitchedOscillator : public DspObject {
public:
    explicit PitchedOscillator(const DspAlgorithm* engine);

    float* SetOutput(int32_t index, float* buffer) override;
    const float* SetControlInput(int32_t index, const float* buffer) override;
    void ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept override {
        ComputeIncrementsLanes(stride, lane_or_count, lanes);
    }
    void Process() noexcept override { ComputeIncrements(); }

    void SetIncrementScale(float s) noexcept { incrementScale = s; }
    void SetNote(float note) noexcept { noteIndex = note + 100.0f - 69.0f; }
    void SetFineTune(float cents) noexcept { fineTune = cents * 0.01f; }
    void SetFrequencyOffset(float hz) noexcept { frequencyOffset = hz; }
    void SetOwnIncrements(uint8_t flag) noexcept { ownIncrements = flag; }
    float* GetIncrementBuffer() const noexcept { return incrementBuffer; }
    // Null returns to the oscillator's own storage.
    void SetIncrementBuffer(float* buffer) noexcept;

    // One increment per control block of the current piece from pitchInput.
    void ComputeIncrements() noexcept;
    // Lane forms: with lanes on a vector path, four interleaved lanes in one pass.
    void ComputeIncrementsLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept;
    // The increment of one pitch value (semitones) for this oscillator.
    float IncrementOf(float pitch, float rate_inv) const noexcept;
    // Control blocks the increment storage holds (enough for maxFrames at a control block of 1).
    int32_t IncrementCapacity() const noexcept { return capacity_; }

    uint8_t ownIncrements = 1;
    float* incrementBuffer = nullptr;
    const float* pitchInput;
    float* output;
    float incrementScale = 0.0f;
    float noteIndex = 31.0f;
    float fineTune = 0.0f;
    float frequencyOffset = 0.0f;
    float startPhase = -1.0f;

protected:
    // Control blocks of the current piece, limited to what the increment storage holds.
    int32_t ControlBlocks() const noexcept;

private:
    void ComputeFourLanes(DspObject* const* lanes) noexcept;
    std::unique_ptr<float[]> incrementStorage_;
    float* ownBuffer_ = nullptr;
    int32_t capacity_ = 0;
};

} // namespace mizar::plugins
