#pragma once
// The tremolo: a square-wave amplitude modulator with duty cycle, edge smoothing and a phase offset
// between the channels, free-running in Hz or following the song tempo by note values.
#include "plugins/effectdsp/kernel.h"
#include "plugins/framework/tempo_sync.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

class TremoloKernel : public AudioProcessor {
public:
    struct ChannelState {
        float phase = 0.0f; // cycles, 0..1
        float v = 0.0f;     // attenuation before the 25 Hz smoother, 0..depth
        float level = 0.0f; // smoothed attenuation
    };

    TremoloKernel() = default;
    ~TremoloKernel() override = default;

    // Between blocks. 0, or a layout refusal that changes nothing; allocation failure throws.
    int32_t TremoloKernelConfigure(int32_t inputs, int32_t outputs);
    // Depth %, rate (Hz above 0, note value index below 0, 0 = off), symmetry %, smoothing %,
    // stereo phase in degrees, sample rate. 0, or 1005 when something was clamped. Safe before
    // Configure: the tempo source and the channel offset are brought up to date by Configure.
    virtual int32_t TremoloKernelSetParams(float depth, float rate, float symmetry, float smoothing,
                                           float stereo_phase, float sample_rate);
    int32_t TremoloKernelReset() noexcept;
    int32_t TremoloKernelResult() const noexcept { return result; }

    // Audio thread.
    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;

    std::unique_ptr<ChannelState[]> channels;
    float depth = 0.0f;
    float phaseIncrement = 0.0f;
    float symmetry0 = 0.0f;
    float symmetry1 = 0.0f;
    float gainSmoothing = 0.0f;
    float fall0 = 1.0f, fall1 = 1.0f;
    float rise0 = 1.0f, rise1 = 1.0f;
    float channelOffset = 0.0f;
    float sampleRate = 44100.0f;
    float smoothingFactor = 0.0f;
    int32_t result = 0;
    std::unique_ptr<TempoSync> tempoSync;
    uint8_t synchronised = 0;

private:
    void UpdateChannelOffset() noexcept;
    void UpdateGlides(float k) noexcept;

    float stereoPhase_ = 0.0f;
    float symmetryPercent_ = 0.0f;
    int32_t syncIndex_ = 0;
};

} // namespace mizar::plugins
