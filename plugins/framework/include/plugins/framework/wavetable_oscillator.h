#pragma once
// A band-limited wavetable oscillator: every waveform exists in 14 levels (128 harmonics down to
// the fundamental); per control block it picks the richest level whose harmonics all stay below
// Nyquist and reads it with a 32-bit fixed-point phase and linear interpolation. Options: morph
// between neighbouring waveforms, and a sync output marking each completed cycle.
//
// Prepare builds the shared built-in set (set-up); Reset, Restart and processing run on the audio
// thread without allocation.
#include "platform/core/random.h"
#include "plugins/framework/pitched_oscillator.h"

#include <cstdint>

namespace mizar::plugins {

constexpr int kWavetableLevels = 14;
constexpr int kWavetableSamples = 512;
constexpr int kWavetableHarmonics = 128;
constexpr int kWavetableFloatsPerWaveform = kWavetableLevels * kWavetableSamples;

extern const int32_t kHarmonicLimits[kWavetableLevels];
// Entry k + 1 is the upper threshold of level k; entry 0 (below level 0) is 0.
const float* LevelThresholds();

// count rows of 128 harmonic amplitudes -> count x 14 x 512 floats (heap, owned by the caller via
// delete[]), or `destination` when given (room for count x 7168 floats).
float* BuildBandLimitedWavetables(const float* amplitudes, int32_t count, float* destination = nullptr);
// The five built-in rows (sine, sawtooth, square, pulse train, odd pulse train).
const float* BuiltinWaveformAmplitudes();

class WavetableOscillator : public PitchedOscillator {
public:
    explicit WavetableOscillator(const DspAlgorithm* engine);

    // 0 pitch, 1 morph (control rate), 2 morph shape (control rate); null switches an option off.
    const float* SetControlInput(int32_t index, const float* buffer) override;
    void Prepare() override;
    void Reset() noexcept override;
    void Restart() noexcept override;
    void ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept override;
    void Process() noexcept override;

    // Null selects the built-in set.
    void WavetableOscillatorSetTables(const float* set, int32_t count) noexcept;
    void WavetableOscillatorSetWaveform(int32_t index) noexcept;
    void WavetableOscillatorSetPhase(float position) noexcept;
    float WavetableOscillatorGetPhase() const noexcept;

    const float* tableSet = nullptr;
    float* syncOutput = nullptr;
    const float* morphInput = nullptr;
    const float* morphShapeInput = nullptr;
    int32_t phase = 0;
    float lowerThreshold = 0.0f;
    float upperThreshold = 0.0f;
    int32_t waveformIndex = 0;
    int32_t waveformCount = 0;
    int32_t level = 0;
    // The start phase of each reset; the oscillator's own generator, since Reset runs on the
    // audio thread. Seeded from the constructing thread's generator.
    platform::Random15 phaseRandom;

private:
    void ProcessLane(int32_t stride, int32_t lane) noexcept;
    void RunLane(WavetableOscillator& state, int32_t stride, int32_t lane) noexcept;
    void ProcessFour(DspObject* const* lanes) noexcept;
    void SelectLevel(float inc) noexcept;
};

} // namespace mizar::plugins
