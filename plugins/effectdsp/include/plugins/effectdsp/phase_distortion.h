#pragma once
// The phase distortion: each channel's input is written into a circular line and read back at the
// centre delay plus a modulator times the depth, the modulator being the input itself through a
// resonant state-variable low-pass, limited to +-1; the modulated tap, scaled by the mix, is added
// to a fixed tap of the dry input. A monitor plays the modulator; phase reverse inverts channel 1's.
//
// The kernel is its filters' engine (DspAlgorithm) and a processing interface (AudioProcessor).
// Configure and SetParams run between blocks; processing on the audio thread.
#include "plugins/effectdsp/kernel.h"
#include "plugins/framework/filter_blocks.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

class PhaseDistortionKernel : public DspAlgorithm, public AudioProcessor {
public:
    struct ChannelState {
        float depth = 0.0f; // smoothed, samples
        int32_t write = 0;
    };

    // `max_frames` sizes the work buffer (kept within 1..8192); longer blocks are taken in pieces.
    explicit PhaseDistortionKernel(int32_t max_frames);
    ~PhaseDistortionKernel() override = default;

    // 0 or a layout refusal (nothing changed). The rate only sizes the line and is brought into
    // the set range first. Allocation failure throws.
    int32_t PhaseDistortionKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate);
    int32_t PhaseDistortionKernelReset() noexcept;
    // Mix %, max. modulation %, intensity % (0..100), cutoff Hz (20..20000), resonance % (0..100),
    // monitor (0..1, on at exactly 1), phase reverse (on at exactly 1, not clamped), sample rate.
    // 0, or 1005.
    virtual int32_t PhaseDistortionKernelSetParams(float mix, float max_modulation, float intensity, float cutoff,
                                                   float resonance, float monitor, float phase_reverse,
                                                   float sample_rate);
    int32_t PhaseDistortionKernelResult() const noexcept { return result; }

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;

    std::unique_ptr<ChannelState[]> channels;
    std::unique_ptr<float[]> work;
    std::unique_ptr<float[]> memory;
    float* lines[2] = {nullptr, nullptr};
    int32_t lineLength = 0;
    std::unique_ptr<StateVariableFilter> filters[2];
    float centreDelay = 0.0f;
    float depth = 0.0f;
    float wetGain = 0.0f;
    float inputSign[2] = {0.0f, 0.0f};
    int32_t result = 0;
    uint8_t monitor = 0;

private:
    void Apply() noexcept;
    void Piece(const float* in, int32_t is, float* out, int32_t os, int32_t frames, int32_t c) noexcept;
    float maxModulation_ = 0.0f, intensity_ = 0.0f, cutoff_ = 20.0f, damping_ = 1.4f;
};

} // namespace mizar::plugins
