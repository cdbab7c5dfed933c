#pragma once
// Two peak limiters. LimiterKernel delays the driven input by the look-ahead while an instant peak
// detector sets the gain that keeps the level at full scale, then clamps at the ceiling; two
// channels are linked. AdaptiveLimiterKernel raises the level, finds every half-wave whose peak
// would pass full scale and bends just that half-wave with a cubic fitted to its own peak, 100 ms
// later; channels run on their own and keep input and output peak meters.
//
// Configure, the set operations and Reset run between blocks; processing on the audio thread; the
// panels read the meters on the GUI thread (single relaxed words, a read may see the last block).
#include "graphics/global_block.h"
#include "plugins/effectdsp/kernel.h"
#include "plugins/framework/gain_blocks.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace mizar::plugins {

class LimiterKernel : public AudioProcessor {
public:
    struct ChannelState {
        float envelope = 0.0f;
        float gain = 0.0f;
        int32_t write = 0;
    };

    LimiterKernel() = default;
    ~LimiterKernel() override = default;

    // 0 or a layout refusal; the rate is brought into the set range before it sizes the line.
    // Allocation failure throws.
    int32_t LimiterKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate);
    int32_t LimiterKernelReset() noexcept;
    // Gain dB (-10..100), look-ahead ms (0..50), soft knee (on only at exactly 1), release ms
    // (0..2000), output level dB (-100..100), sample rate. 0, or 1005.
    virtual int32_t LimiterKernelSetParams(float gain, float look_ahead, float soft_knee, float release,
                                           float output_level, float sample_rate);
    int32_t LimiterKernelResult() const noexcept { return result; }
    // GUI thread.
    int32_t LimiterKernelMeterPosition() noexcept { return meter.GainMeterUpdate(); }

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;
    void ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo, int32_t los,
                              float* ro, int32_t ros, int32_t frames, int32_t spare) noexcept override;

    std::unique_ptr<ChannelState[]> channels;
    std::unique_ptr<float[]> memory;
    float* lines[2] = {nullptr, nullptr};
    int32_t lineLength = 0;
    float drive = 1.0f;
    float outputFactor = 1.0f;
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 1.0f;
    float detectorCoefficient = 1.0f;
    float detectorScale = 1.0f;
    float ceiling = 0.999f;
    int32_t delay = 0;
    uint8_t softKnee = 0;
    int32_t result = 0;
    GainMeter meter;

private:
    float Target(float& e, float a) const noexcept;
    int32_t wantedDelay_ = 0; // before the cap at the line length
};

class AdaptiveLimiterKernel : public AudioProcessor {
public:
    // Stored in the B line where a shaped run ends.
    static constexpr float kRunEnd = -100.0f;

    struct ChannelState {
        float runPeak = 0.0f;
        float playPeak = 0.0f, playB = 0.0f, playA = 0.0f;
        std::atomic<float> inputRunning{0.0f}, inputHeld{0.0f};
        std::atomic<float> outputRunning{0.0f}, outputHeld{0.0f};
        int32_t write = 0;
        int32_t runStart = 0;
        int32_t runLength = 0; // samples since the run started, saturating
        uint8_t inRun = 0;
        uint8_t playing = 0;
    };

    AdaptiveLimiterKernel() = default;
    ~AdaptiveLimiterKernel() override = default;

    // 0; a layout refusal; or kKernelNoMemory when the line block could not be had, after which
    // the kernel holds nothing and stays unconfigured. The rate is brought into the set range.
    int32_t AdaptiveLimiterKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate);
    int32_t AdaptiveLimiterKernelReset() noexcept;
    // Input dB (-100..100, code 1001), gain-up dB (0..12, 1002), ceiling dB (-2..0, 1003), sample
    // rate (1003). The code of the last clamped value in this order, or 0.
    virtual int32_t AdaptiveLimiterKernelSetParams(float input, float gain_up, float ceiling,
                                                   float sample_rate);
    int32_t AdaptiveLimiterKernelResult() const noexcept { return delay; }
    // GUI thread: the held peak of a channel; its running peak restarts. 0 for other channels.
    float AdaptiveLimiterKernelInputPeak(int32_t channel) noexcept;
    float AdaptiveLimiterKernelOutputPeak(int32_t channel) noexcept;

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;

    // The cubic for knee u and run peak p (p > u): f(y) = 1 + B (y - p)^2 + A (y - p)^3.
    static void FitCurve(float u, float p, float& a, float& b) noexcept;

    std::unique_ptr<ChannelState[]> channels;
    float* sampleLine[2] = {nullptr, nullptr};
    float* bLine[2] = {nullptr, nullptr};
    float* aLine[2] = {nullptr, nullptr};
    float* peakLine[2] = {nullptr, nullptr};
    int32_t lineFloats = 0;
    int32_t lineLength = 0;
    float knee = 1.0f;
    float inputGain = 1.0f;
    float levelFactor = 1.0f;
    float outputFactor = 1.0f;
    float ceilingLevel = 1.0f; // no output sample passes it
    int32_t delay = 0;
    std::atomic<uint8_t> metersUpdated{0};
    graphics::GlobalBlock block;

private:
    void FreeAll() noexcept;
    int32_t wantedDelay_ = 0;
};

} // namespace mizar::plugins
