#pragma once
// A two-pole state-variable filter whose output mixes its high, band and low outputs and its input
// by one of thirteen modes. With no input connected it works as a resonator: it adds its ringing
// to what the output holds, and Ping/Restart put energy into it.
//
// Construction, connection, setters and Prepare run at set-up; Reset, Restart, Ping and the process
// operations run on the audio thread and never allocate.
#include "plugins/framework/dsp_object.h"

#include <cstdint>

namespace mizar::plugins {

constexpr int kSvfTableSize = 129;

class MultimodeFilter : public DspObject {
public:
    explicit MultimodeFilter(const DspAlgorithm* engine);

    const float* SetInput(int32_t index, const float* buffer) override;
    float* SetOutput(int32_t index, float* buffer) override;
    // 0 cutoff, 1 resonance, 2 gain (control rate); null connects the zero buffer.
    const float* SetControlInput(int32_t index, const float* buffer) override;
    // Builds the shared coefficient table for the engine's sample rate.
    void Prepare() override;
    void Reset() noexcept override;
    void Restart() noexcept override;
    void ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept override;
    void Process() noexcept override;
    // Two filters of one engine in one pass, each as its own Process would run it: their serial
    // steps overlap. Filters that read each other's output run one after the other.
    static void ProcessPair(MultimodeFilter& a, MultimodeFilter& b) noexcept;
    void MultimodeFilterPing() noexcept;

    void MultimodeFilterSetCutoff(float v) noexcept { cutoff = v; }
    void MultimodeFilterSetGain(float v) noexcept { gain = v; }
    void MultimodeFilterSetBandGain(float v) noexcept { bandGain = v; }
    void MultimodeFilterSetResonance(float v) noexcept;
    void MultimodeFilterSetResonanceAsQ(uint8_t flag) noexcept;
    void MultimodeFilterSetMode(float m) noexcept;
    void MultimodeFilterSetSlope(int32_t s) noexcept;
    // 0 both shared, 1 shared input only, 2 shared cutoff only, 3 neither.
    void MultimodeFilterSetLaneSharing(int32_t s) noexcept;
    bool MultimodeFilterIsRinging() const noexcept;

    const float* input;
    float* output;
    const float* gainControl;
    const float* cutoffControl;
    const float* resonanceControl;
    float bandState = 0.0f;
    float lowState = 0.0f;
    float gain = 1.0f;
    float previousGain = 1.0f;
    float cutoff = 0.0f;
    float damping = 0.0f;
    float mixHigh = 0.0f, mixHighQ = 0.0f;
    float mixBand = 0.0f, mixBandQ = 0.0f;
    float mixLow = 0.0f, mixLowQ = 0.0f;
    float mixInput = 0.0f;
    float resonanceValue = 1.0f;
    float bandGain = 1.0f;
    float mode = 0.0f;
    float stabilitySlope = 0.207f;
    float stabilityScale = 1.0f;
    int32_t dampingLaw = 0;
    uint8_t qFlag = 0;
    uint8_t sharedInput = 0;
    uint8_t sharedCutoff = 0;
    uint8_t fresh = 1;

private:
    void MultimodeFilterRecompute() noexcept;
    void ProcessLaneScalar(int32_t stride, int32_t lane) noexcept;
    void ProcessFourLanes(int32_t count, DspObject* const* lanes) noexcept;
};

// The shared coefficient table (2 sin(pi F(i) / rate)) and the rate it was built for (0: not yet).
const float* SvfCoefficientTable();
float SvfCoefficientTableRate();

} // namespace mizar::plugins
