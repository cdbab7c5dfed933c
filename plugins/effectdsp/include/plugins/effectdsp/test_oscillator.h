#pragma once
// The test oscillator: a sawtooth and a pulse with softened jumps, a cubic sine and a noise held for
// a cycle, all from one phase, or a recursive sine in sine mode. The output is the input times the
// input level, plus the oscillator times (its level plus the input times the ring level), plus a DC
// offset. One generator serves both channels: it runs once per sample and both channels hear it.
//
// Configure (VolumeKernelConfigure's layout check), SetParams and Reset run between blocks;
// processing on the audio thread.
#include "plugins/effectdsp/kernel.h"

#include <cstdint>

namespace mizar::plugins {

constexpr int32_t kOscillatorClamped = 1003;

class TestOscillatorKernel : public AudioProcessor {
public:
    TestOscillatorKernel() = default;
    ~TestOscillatorKernel() override = default;

    int32_t TestOscillatorKernelConfigure(int32_t inputs, int32_t outputs) noexcept;
    // Frequency Hz (0.01 ... 20000); saw, sine, pulse, pulse width, noise, input, ring and
    // oscillator in percent (0 ... 100); osc mode (0 normal, else sine); DC offset; sample rate.
    // 0, 1003 for a clamped argument or 1005 for the rate, the last in this order deciding.
    virtual int32_t TestOscillatorKernelSetParams(float frequency, float saw, float sine, float pulse,
                                                  float pulse_width, float noise, float input, float ring,
                                                  float oscillator, float osc_mode, float dc_offset,
                                                  float sample_rate) noexcept;
    // Restarts the waveform at phase 0, the sine at its start and the noise from seed 0.
    int32_t TestOscillatorKernelReset() noexcept;
    int32_t TestOscillatorKernelResult() const noexcept { return result; }

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;
    void ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo, int32_t los,
                              float* ro, int32_t ros, int32_t frames, int32_t spare) noexcept override;
    // The next oscillator sample.
    float Next() noexcept;

    float increment = 0.0f;
    float incrementInv = 0.0f;
    float sawLevel = 0.0f, sineLevel = 0.0f, pulseLevel = 0.0f;
    float pulseWidth = 0.0f;
    float noiseLevel = 0.0f, inputLevel = 0.0f, ringLevel = 0.0f, oscillatorLevel = 0.0f;
    float phase = 0.0f;
    float noiseValue = 0.0f;
    uint32_t noiseSeed = 0xf047d32bu;
    float sawValue = 0.0f;
    float pulseValue = 0.0f;
    float u = 1.0f, v = 0.0f;
    float c = 0.0f;
    float kRatio = 1.0f;
    float k = 1.0f;
    float previousK = 1.0f;
    float lastFrequency = 0.0f;
    float lastRate = 0.0f;
    float dcOffset = 0.0f;
    bool sineMode = false;
    int32_t result = 0;
};

} // namespace mizar::plugins
