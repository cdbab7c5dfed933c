#pragma once
// A tape-loop echo per channel: the read position glides to its target ("Smooth"), wobbles with a
// triangle (wow) and a sample-and-hold random offset (flutter), and every repeat passes a soft
// saturator and a band-pass. "Freeze" fades into a loop that stops taking input.
//
// Configure, SetParams and Reset run between blocks; ChannelBlock on the audio thread.
#include "plugins/effectdsp/kernel.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

class TapeDelayKernel : public AudioProcessor {
public:
    struct ChannelState {
        float y1, y2; // resonator history
        float spare;
        float readDelay; // samples, 1..L
        float flutter;   // held random offset, samples
        float lfoPhase;
        float freeze1, freeze2;
        int32_t write;
        uint32_t seed; // the flutter generator, one per channel
        int32_t flutterCounter;
        int32_t blocks; // 0 until the first block after configure or reset
    };

    TapeDelayKernel() = default;
    ~TapeDelayKernel() override = default;

    // 0 or a layout refusal that changes nothing; two seconds of line per channel. Throws when the
    // lines cannot be had.
    int32_t TapeDelayKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate);
    int32_t TapeDelayKernelReset() noexcept;
    // Mix %, delay coarse and fine ms (tempo units in sync mode), feedback %, high cut Hz, low cut
    // Hz, delay unit (0 ms), smooth ms, flutter rate, flutter %, wow speed, wow %, freeze, rate.
    virtual int32_t TapeDelayKernelSetParams(const float (&p)[13], float sample_rate);
    int32_t TapeDelayKernelResult() const noexcept { return result; }

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;
    // Both channels eight frames at a time with AVX2 while neither freeze glide moves: the read
    // positions' glides and the resonators of the two channels side by side, the reads, saturators
    // and outputs of eight frames at once.
    void ProcessStereoEight(const float* l, const float* r, float* lo, float* ro, int32_t frames) noexcept;
    // The same samples where the read delays cannot reach a clamp or the groups being written: the
    // read glides three groups ahead of the resonators, the reads two, both chains in one loop.
    void ProcessStereoAhead(const float* l, const float* r, float* lo, float* ro, int32_t frames,
                            float reach) noexcept;
    // A bound on the block's read delays where they stay clear of both clamps and of the groups
    // being written, else 0.
    float StereoAheadReach() const noexcept;

    // The read delay the block aims for: D, or D / tempo in sync mode, within the line.
    float TargetDelay() const noexcept;

    std::unique_ptr<ChannelState[]> channels;
    std::unique_ptr<float[]> lines[2];
    int32_t lineLength = 0;
    int32_t delay = 0;
    float feedbackGain = 0.0f;
    float mix = 0.0f, dry = 1.0f;
    float smoothing = 1.0f;
    float b0 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float freezeTarget = 0.0f;
    float flutterScale = 0.0f;
    int32_t flutterPeriod = kKernelEndlessTail;
    float wowDepth = 0.0f;
    float wowIncrement = 0.0f;
    int32_t result = 0;
    uint8_t sync = 0;
};

} // namespace mizar::plugins
