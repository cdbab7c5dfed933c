#pragma once
// A room simulator in two parts: early reflections from image sources heard by two microphones
// (or one), and a late reverb of two damped comb banks, a recombining crossover and four allpasses
// per channel, mixed by the early/late balance. Processing is block-wise between buffers sized at
// construction; longer blocks are cut into pieces of that size.
//
// Configure, the set operation and Reset run between blocks; the block operations on the audio thread.
#include "graphics/global_block.h"
#include "plugins/effectdsp/kernel.h"

#include <cstdint>

namespace mizar::plugins {

// One delay line used as a damped feedback comb (mode 0) or an allpass (mode 1), processing a whole
// buffer: the output replaces the buffer (accumulate 0) or adds to it (accumulate 1).
class ReverbDelayElement {
public:
    ReverbDelayElement() = default;
    ReverbDelayElement(const ReverbDelayElement&) = delete;
    ReverbDelayElement& operator=(const ReverbDelayElement&) = delete;

    // A line of the smallest power of two not below `max_length`; false when refused.
    bool ReverbDelayElementAllocate(int32_t max_length) noexcept;
    void ReverbDelayElementFree() noexcept;
    void ReverbDelayElementSetDelay(int32_t d) noexcept;
    void ReverbDelayElementSetDamping(float k) noexcept;
    void ReverbDelayElementSetCoefficient(float g) noexcept;
    void ReverbDelayElementReset() noexcept;
    void ReverbDelayElementProcess(const float* in, float* out, int32_t frames) noexcept;

    float* line = nullptr;
    int32_t length = 0; // N
    int32_t delay = 0;  // D, 1..N
    int32_t read = 0;
    float damping = 0.0f;
    float accumulate = 0.0f;
    float coefficient = 0.0f;
    float inputGain = 0.0f;
    float directGain = 0.0f;
    float lastRaw = 0.0f;
    int32_t mode = 0;
    // Four frames at a time where the delay allows (tests turn it off to run frame by frame; both
    // give the same samples).
    bool vector = true;
    graphics::GlobalBlock block;
};

// The two-pole sections of both reverbs: a low-pass and a high-pass of one shape.
struct ReverbSection {
    float g = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float w1 = 0.0f, w2 = 0.0f;
    bool highPass = false;
    // The corner is kept at or below 0.45 of the rate, where the design stays stable.
    void Design(float hz, float sample_rate, bool high_pass) noexcept;
    // out[n] = (replace ? 0 : out[n]) + gain x section(in[n]); in and out may be the same buffer.
    void Run(const float* in, float* out, int32_t frames, float gain, bool add) noexcept;
    float Step(float x) noexcept;
};

class LargeReverbKernel : public AudioProcessor {
public:
    static constexpr int32_t kCombs = 7;
    static constexpr int32_t kReflections = 11;

    explicit LargeReverbKernel(int32_t block_size = 512);
    ~LargeReverbKernel() override;

    // 0, a layout refusal (after the rate is stored) or kKernelNoMemory, after which nothing is held.
    int32_t LargeReverbKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate);
    // Mix, Predelay, Initial Delay, Roomsize, Reverbtime, Density, Low Ratio, Crossover, Low Level,
    // Balance ER/Rev, High Cut, Spread, Room Shape, Stereo-Basis, Diffusion, sample rate.
    virtual int32_t LargeReverbKernelSetParams(float mix, float pre_delay, float initial_delay,
                                               float room_size, float reverb_time, float density,
                                               float low_ratio, float crossover, float low_level,
                                               float balance, float high_cut, float spread, float room_shape,
                                               float stereo_basis, float diffusion, float sample_rate);
    int32_t LargeReverbKernelReset() noexcept;
    int32_t LargeReverbKernelResult() const noexcept { return result; }

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;
    void ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo, int32_t los,
                              float* ro, int32_t ros, int32_t frames, int32_t spare) noexcept override;

    float* preLines[2] = {nullptr, nullptr};
    float* lateLine = nullptr;
    int32_t preLength = 0;
    int32_t lateLength = 0;
    uint32_t write = 0;
    float* buffers[7] = {};
    int32_t blockSize;
    ReverbSection inputSections[2];
    ReverbSection lowBand, highBand;
    float lowGain = 1.0f;
    ReverbDelayElement combs[2][kCombs];
    ReverbDelayElement allpasses[2][4];
    int32_t preDelay = 1;
    int32_t initialDelay = 1;
    float wet = 0.0f, dry = 1.0f;
    float smoothWet = 0.0f, smoothDry = 1.0f;
    float smoothing = 0.0f;
    float late = 0.0f; // b
    float early = 1.0f;
    int32_t reflectionDelay[2][kReflections] = {};
    float reflectionGain[2][kReflections] = {};
    int32_t reflectionCount = 0;
    int32_t combCount = 1;
    uint8_t lowOff = 0, singleDecay = 0, reflectionsOnly = 0, lateOnly = 0;
    int32_t result = 0;
    float sampleRate = 44100.0f;
    // The network four frames at a time where its delays allow (tests turn it off to run frame by
    // frame; both give the same samples).
    bool vector = true;
    graphics::GlobalBlock lineBlock, bufferBlock;

private:
    void FreeAll() noexcept;
    // One piece of at most blockSize frames.
    void RunPiece(const float* const* in, const int32_t* is, float* const* out, const int32_t* os,
                  int32_t channels, int32_t frames) noexcept;
};

} // namespace mizar::plugins
