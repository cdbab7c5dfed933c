#pragma once
// The first generator of the synth voice's oscillator 1. It always runs: it converts oscillator 1's
// pitch plane into phase increments in place (the other oscillator-1 generators read them), writes
// a sine at that pitch, and marks every sample where its cycle restarts with 1 + the part of the
// sample that lies past the restart, which the hard-synced waveforms follow.
//
// Construction and Prepare allocate; SetPhase, Restart and the process forms run on the audio
// thread and never allocate.
#include "plugins/framework/pitched_oscillator.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

enum class SyncWaveMode : int32_t {
    SineNearest = 0,
    SineInterpolated = 1,
    SinePolynomial = 2,
};
constexpr int32_t kSyncSineSize = 1024;

// True while some prepared oscillator holds the shared 1024-entry sine table.
bool SyncSineTableIsPresent();

class SyncMasterOscillator : public PitchedOscillator {
public:
    explicit SyncMasterOscillator(const DspAlgorithm* engine);
    ~SyncMasterOscillator() override;

    // Frequency scale 1.0; takes a hold on the shared sine table, building it when nobody has it.
    void Prepare() override;
    // Note start by the start phase: >= 0 that phase, below -1 the positive peak, else none.
    void Restart() noexcept override;
    void ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept override;
    void Process() noexcept override;

    // Modes outside 0..2 are ignored.
    void SetWaveMode(int32_t mode) noexcept;
    // Null switches the sync output off.
    void SetSyncOutput(float* buffer) noexcept { syncOutput = buffer; }
    // Phase in cycles (0 <= p < 1): p = 0 the cycle start, 0.25 the positive peak.
    void SetPhase(float p) noexcept;

    int32_t phase = 0; // the whole 32-bit range is one cycle; INT32_MIN is its start
    float triangle = 0.0f;
    float direction = 1.0f;
    float* syncOutput = nullptr;
    int32_t waveMode = int32_t(SyncWaveMode::SineInterpolated);

private:
    void RenderLane(int32_t stride, int32_t lane) noexcept;
    void RenderFourLanes(SyncMasterOscillator* const* group) noexcept;

    std::shared_ptr<const float[]> table_;
};

} // namespace mizar::plugins
