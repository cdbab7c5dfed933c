#pragma once
// The spectral kernels' frame scheme and the two kernels on it. Each channel fills two 1024-point
// frame buffers half a frame apart; a full buffer is transformed, its bins scaled by real gains
// (kept conjugate-symmetric), transformed back and read out under a Hann window while it refills.
// The windows of the two buffers sum to the output gain, so unit gains give the input 1024 samples
// late. The spectral gate gates the bins of a moving band by their power; the denoiser gives every
// bin below a tilted threshold a soft gain, spread over neighbours and smoothed over time.
//
// Configure, the set operations and Reset run between blocks; Process on the audio thread.
#include "graphics/global_block.h"
#include "plugins/effectdsp/kernel.h"
#include "plugins/framework/complex_fft.h"

#include <cstdint>

namespace mizar::plugins {

constexpr int32_t kSpectralFrame = 1024;
constexpr int32_t kSpectralBins = 512;

// A channel's two frame buffers, 1-based: position 2k + 1 and 2k + 2 are point k's real and
// imaginary parts, 2049 and 2050 take the mirror of bin 0; position 1 lies on a 16-byte boundary.
struct SpectralFrameChannel {
    float* bufferA = nullptr;
    float* bufferB = nullptr;
    graphics::GlobalBlock allocationA, allocationB;
    int32_t write = 1;                // buffer A's next position, odd, 1..2047
    float peakA = 0.0f, peakB = 0.0f; // the largest sample written since each buffer's last frame
};

// The scheme shared by both kernels: buffers, window, transform and the per-sample loop.
class SpectralFrameKernel : public AudioProcessor {
public:
    SpectralFrameKernel() = default;
    ~SpectralFrameKernel() override;

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;

    SpectralFrameChannel* records = nullptr;
    float outputGain = 1.0f / kSpectralFrame; // G: the output gain over 1024
    float window[2048] = {};
    int32_t result = 0;
    ComplexFft transform;

protected:
    enum class FftForm { Scalar, Vector, Vector1024 };
    // The layout check, then records and zeroed buffers for every channel; kKernelNoMemory (nothing
    // held) when memory was refused.
    int32_t ConfigureFrames(int32_t inputs, int32_t outputs);
    void ResetFrames() noexcept;
    void SetWindow(float gain) noexcept;
    // Scales the bins of a forward-transformed frame: the kernel's gains for bins 0..512.
    virtual void FrameGains(int32_t channel, float* x, float peak) noexcept = 0;
    virtual void FreeChannels() noexcept;
    // Scales bin k by `gain` and writes its conjugate to bin 1024 - k.
    static void ScaleMirrored(float* x, int32_t k, float gain) noexcept {
        const float re = x[2 * k + 1] * gain, im = x[2 * k + 2] * gain;
        x[2 * k + 1] = re;
        x[2 * k + 2] = im;
        x[2 * (kSpectralFrame - k) + 1] = re;
        x[2 * (kSpectralFrame - k) + 2] = -im;
    }

private:
    void RunChannel(int32_t channel, const float* in, int32_t is, float* out, int32_t os, int32_t frames,
                    FftForm form) noexcept;
    void Frame(int32_t channel, float* x, float& peak, FftForm form) noexcept;
    void FreeFrames() noexcept;
    graphics::GlobalBlock recordBlock_;
};

class SpectralGateKernel : public SpectralFrameKernel {
public:
    // Configure leaves the window at 0 dB, so blocks before the first set come out at unit gain.
    int32_t SpectralGateKernelConfigure(int32_t inputs, int32_t outputs);
    virtual int32_t SpectralGateKernelSetParams(float threshold, float envelope_tracking, float sub_energy,
                                                float super_energy, float speed, float centre,
                                                float centre_modulation, float bandwidth,
                                                float bandwidth_modulation, float low_level, float high_level,
                                                float gain, float sample_rate);
    int32_t SpectralGateKernelReset() noexcept;
    int32_t SpectralGateKernelResult() const noexcept { return result; }
    // The band of the last frame processed on a channel: bins lo <= k < hi.
    void SpectralGateKernelBand(int32_t& lo, int32_t& hi) const noexcept {
        lo = lastLow;
        hi = lastHigh;
    }

    float upperEdge = 0.0f, lowerEdge = 0.0f;
    float lfoIncrement = 0.0f;
    float centreDepth = 0.0f, widthDepth = 0.0f;
    uint8_t envelopeTracking = 0;
    float thresholdPower = 0.0f;
    float subGain = 1.0f, superGain = 1.0f, lowGain = 1.0f, highGain = 1.0f;
    float phase[2] = {0.0f, 0.0f};
    int32_t lastLow = 0, lastHigh = 0;

protected:
    void FrameGains(int32_t channel, float* x, float peak) noexcept override;
};

class DenoiserKernel : public SpectralFrameKernel {
public:
    int32_t DenoiserKernelConfigure(int32_t inputs, int32_t outputs);
    virtual int32_t DenoiserKernelSetParams(float threshold, float reduce, float noise_type,
                                            float frequency_smoothing, float time_smoothing, float slope,
                                            float sample_rate);
    int32_t DenoiserKernelReset() noexcept;
    int32_t DenoiserKernelResult() const noexcept { return result; }

    float thresholds[kSpectralBins] = {};
    float reduceGain = 1.0f;
    float beta = 1.0f;
    float alpha = 1.0f;
    float slope = 0.0f;
    // Per channel: bin gains (0..512) and smoothed gains (0..511).
    float gains[2][kSpectralBins + 1] = {};
    float smoothed[2][kSpectralBins] = {};

protected:
    void FrameGains(int32_t channel, float* x, float peak) noexcept override;
};

} // namespace mizar::plugins
