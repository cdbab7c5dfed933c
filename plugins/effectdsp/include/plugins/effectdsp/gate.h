#pragma once
// Level-driven gain with look-ahead. GateKernel is a noise gate with hysteresis, hold, attack and
// release, a range that turns it into a ducker when positive, high-cut and low-cut filters on the
// key, a key monitor and side-chain keying; two channels are linked on the mid of the keys.
// EnveloperKernel is a transient shaper: a fast and a slow follower of the level are compared, and
// their ratio, weighted by an attack gain while the level rises and a release gain while it falls,
// lifts or lowers the onsets and tails.
//
// Configure, the set operations and Reset run between blocks; processing on the audio thread.
#include "graphics/global_block.h"
#include "plugins/effectdsp/kernel.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

// A second-order section of the gate's key path: w = b x - a1 w1 - a2 w2.
struct KeySection {
    float b = 1.0f, a1 = 0.0f, a2 = 0.0f;
};
// Critically damped low-pass and high-pass with their -3 dB point at `hz` (kept below 0.45 of the
// rate, where the cotangent form stays stable).
KeySection KeyLowPass(float hz, float sample_rate) noexcept;
KeySection KeyHighPass(float hz, float sample_rate) noexcept;

class GateKernel : public AudioProcessor {
public:
    struct ChannelState {
        float envelope = 0.0f;
        float gain = 0.0f;
        int32_t open = 0;
        float coefficient = 0.0f;
        float target = 0.0f;
        int32_t holdCounter = 0;
        float highCut1 = 0.0f, highCut2 = 0.0f;
        float lowCut1 = 0.0f, lowCut2 = 0.0f;
        int32_t write = 0;
        uint8_t holding = 0;
        float thresholdInUse = 0.0f;
    };

    GateKernel() = default;
    ~GateKernel() override = default;

    // 0 or a layout refusal; the rate is brought into the set range before it sizes the line.
    // Allocation failure throws.
    int32_t GateKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate);
    int32_t GateKernelReset() noexcept;
    // Threshold dB (-100..0), hysteresis dB (-100..0), reduction dB (-120..120; positive ducks),
    // attack ms (0..100), hold ms (0..1000), release ms (0..100), key high cut Hz (20..20000; 20000
    // off), key low cut Hz (20..20000; 20 off), look-ahead ms (0..20), monitor (not 0: the output is
    // the filtered key), sample rate. 0, or 1005.
    virtual int32_t GateKernelSetParams(float threshold, float hysteresis, float reduction, float attack,
                                        float hold, float release, float high_cut, float low_cut,
                                        float look_ahead, float monitor, float sample_rate);
    int32_t GateKernelResult() const noexcept { return result; }

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;
    void ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo, int32_t los,
                              float* ro, int32_t ros, int32_t frames, int32_t spare) noexcept override;
    void ProcessChannelWithSideChain(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                     const float* key, int32_t key_stride, int32_t frames, int32_t spare,
                                     int32_t channel) noexcept override;
    void ProcessStereoBuffersWithSideChain(const float* l, int32_t ls, const float* r, int32_t rs, float* lo,
                                           int32_t los, float* ro, int32_t ros, const float* kl, int32_t kls,
                                           const float* kr, int32_t krs, int32_t frames,
                                           int32_t spare) noexcept override;

    std::unique_ptr<ChannelState[]> channels;
    std::unique_ptr<float[]> memory;
    float* lines[2] = {nullptr, nullptr};
    int32_t lineLength = 0;
    KeySection lowCut, highCut;
    float openThreshold = 1.0f;
    float closeThreshold = 1.0f;
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 1.0f;
    float closedGain = 1.0f;
    float openGain = 1.0f;
    int32_t holdCount = 1;
    int32_t delay = 0;
    float lastThreshold = 100000.0f, lastHysteresis = 100000.0f, lastReduction = 100000.0f;
    int32_t result = 0;
    uint8_t lookAheadOn = 0, monitorOn = 0, highCutOn = 0, lowCutOn = 0;
    uint8_t changed = 0;

private:
    void StartBlock(ChannelState& s, bool last_channel) noexcept;
    float FilterKey(ChannelState& s, float k) const noexcept;
    void Step(ChannelState& s, float k) const noexcept;
    int32_t wantedDelay_ = 0;
};

class EnveloperKernel : public AudioProcessor {
public:
    struct ChannelState {
        int32_t read = 0;
        float slow = 0.0f;
        float fast = 0.0f;
        float gain = 0.0f;
    };

    EnveloperKernel() = default;
    ~EnveloperKernel() override = default;

    // 0; a layout refusal; or kKernelNoMemory when the line block could not be had, after which
    // the kernel holds nothing and stays unconfigured. The rate is brought into the set range.
    int32_t EnveloperKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate);
    int32_t EnveloperKernelReset() noexcept;
    // Attack ms (0..200), release ms (0..2000), attack gain % (-100..100), release gain %
    // (-100..100), threshold dB (-100..0), look-ahead ms (0..100), output level dB (-60..60), sample
    // rate. 0, or 1005.
    virtual int32_t EnveloperKernelSetParams(float attack_time, float release_time, float attack_gain,
                                             float release_gain, float threshold, float look_ahead,
                                             float output_level, float sample_rate);
    int32_t EnveloperKernelResult() const noexcept { return result; }

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;
    void ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo, int32_t los,
                              float* ro, int32_t ros, int32_t frames, int32_t spare) noexcept override;

    std::unique_ptr<ChannelState[]> channels;
    float* lines[2] = {nullptr, nullptr};
    int32_t lineLength = 0;
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 1.0f;
    float followerCoefficient = 1.0f;
    float gainCoefficient = 1.0f;
    int32_t delay = 0;
    uint8_t attackBoosts = 0;
    float attackWeight = 0.0f, attackComplement = 1.0f;
    uint8_t releaseCuts = 1;
    float releaseWeight = 0.0f, releaseComplement = 1.0f;
    float threshold = 1.0f;
    float outputGain = 1.0f;
    int32_t result = 0;
    graphics::GlobalBlock block;

private:
    float Gain(ChannelState& s, float level) const noexcept;
    void FreeAll() noexcept;
    int32_t wantedDelay_ = 0;
};

} // namespace mizar::plugins
