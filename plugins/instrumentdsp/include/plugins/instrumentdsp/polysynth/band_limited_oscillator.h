#pragma once
// The synth voice's main oscillator: triangle, sawtooth, pulse and their hard-synced forms with
// little aliasing. Every discontinuity becomes a band-limited impulse (an 8-tap windowed sinc from
// BlitKernelTable, placed at the event's sub-sample time) and one or two leaky integrators turn
// the impulse train into the waveform. Output lags the phase by a fixed 4 samples.
//
// Construction and Prepare allocate; Reset, Restart, SetPhase and the process forms run on the
// audio thread and never allocate.
#include "platform/core/random.h"
#include "plugins/framework/pitched_oscillator.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

enum class OscWaveform : int32_t {
    Triangle = 0,
    Sawtooth = 1,
    Pulse = 2,
    SyncSawtooth = 3,
    SyncPulse = 4,
};
constexpr int32_t kOscWaveformCount = 5;

// A call renders at most this many frames: the impulse buffer is sized for it.
constexpr int32_t kBlitMaxFrames = 512;
constexpr int32_t kBlitTaps = 8;
constexpr int32_t kBlitRows = 129;

// 129 rows of 8 taps: row r is a unit-sum impulse centred 4 - r/128 taps into the row. Built once,
// on first use, and never freed, so any thread may read it while others build oscillators.
const float* BlitKernelTable() noexcept;

class BandLimitedOscillator : public PitchedOscillator {
public:
    // Throws std::bad_alloc when the engine's maxFrames exceeds kBlitMaxFrames.
    explicit BandLimitedOscillator(const DspAlgorithm* engine);

    // 0 pitch modulation (the base's), 1 pulse-width modulation; null reads the zero buffer.
    const float* SetControlInput(int32_t index, const float* buffer) override;
    void Prepare() override;
    // A random common phase from the oscillator's own generator.
    void Reset() noexcept override;
    // Note start by the start phase: >= 0 that phase, below -1 the waveform's default, else none.
    void Restart() noexcept override;
    void ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept override;
    void Process() noexcept override;

    // Per sample: 0 no reset, else 1 + the part of a sample passed since the master's reset.
    void SetSyncInput(const float* buffer) noexcept;
    void SetPulseWidth(float w) noexcept { pulseWidth = w; }
    void SetStartPhase(float p) noexcept { startPhase = p; }
    // Takes effect at the next block start, keeping the common phase; 5 and above are ignored.
    void SetWaveform(int32_t waveform) noexcept;
    // A common phase (0 <= p <= 1) applied at the next block start.
    void SetPhase(float p) noexcept;
    float GetPhase() const noexcept;
    bool IsSyncWaveformActive() const noexcept;
    // Tests: a known sequence for Reset.
    void SeedRandom(uint32_t seed) noexcept { random_.seed(seed); }

    const float* pulseWidthInput;
    const float* syncInput;
    float phase = 0.0f;
    float polarity = 0.0f;
    float pulseWidth = 0.0f;
    float integrator1 = 0.5f;
    float integrator2 = 0.0f;
    int32_t currentWaveform = int32_t(OscWaveform::Triangle);
    int32_t requestedWaveform = int32_t(OscWaveform::Triangle);
    int32_t tailOffset = 0;
    float pendingPhase = 0.0f;
    bool phasePending = false;
    bool waveformChangePending = false;

    float* ImpulseBuffer() const noexcept { return impulses_.get(); }

private:
    // Applies a pending phase or waveform change at a block start.
    void StartBlock() noexcept;
    void ApplyPhase(float p) noexcept;
    // The scalar renderer on one lane of interleaved buffers (stride 1: contiguous).
    void RenderLane(int32_t stride, int32_t lane) noexcept;
    void GenerateImpulses(int32_t stride, int32_t lane, int32_t frames) noexcept;
    void Integrate(int32_t stride, int32_t lane, int32_t frames) noexcept;
    // Four members with stride 4, one per SSE2 lane.
    void RenderFourLanes(BandLimitedOscillator* const* group) noexcept;

    std::unique_ptr<float[]> impulses_;
    platform::Random15 random_;
};

} // namespace mizar::plugins
