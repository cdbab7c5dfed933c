#pragma once
// A reverb whose tail follows an attack / decay / hold / release envelope down to true silence: up
// to seven pairs of recirculating combs are fed from five taps of a long input line, with tap gains
// solved so each pair's response meets the envelope at the segment ends and is zero after release.
// The sum is low-passed, split and levelled at a crossover, diffused by four allpasses and mixed
// with the (optionally delayed) dry signal. An envelope change clears the lines over several blocks,
// which stay silent meanwhile.
//
// Configure, the set operation and Reset run between blocks; Process on the audio thread.
#include "graphics/global_block.h"
#include "plugins/effectdsp/kernel.h"

#include <cstdint>

namespace mizar::plugins {

class EnvelopeReverbKernel : public AudioProcessor {
public:
    static constexpr int32_t kPairs = 7;
    static constexpr int32_t kClearPerBlock = 100000;

    struct ChannelState {
        float t1, t2; // crossover high band
        float u1, u2; // crossover low band
        float q1, q2; // high cut
        int32_t write;
    };

    EnvelopeReverbKernel();
    ~EnvelopeReverbKernel() override;

    // 0, a layout refusal, or kKernelNoMemory when memory was refused: then nothing is held and the
    // kernel stays unconfigured.
    int32_t EnvelopeReverbKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate);
    // Dry %, original delay ms, mix %, predelay, attack, decay ms, sustain %, hold, release ms,
    // density, crossover Hz, low level dB, high cut Hz, spread %, sample rate.
    virtual int32_t EnvelopeReverbKernelSetParams(float dry_percent, float original_delay, float mix,
                                                  float pre_delay, float attack, float decay, float sustain,
                                                  float hold, float release, float density, float crossover,
                                                  float low_level, float high_cut, float spread,
                                                  float sample_rate);
    int32_t EnvelopeReverbKernelReset() noexcept;
    int32_t EnvelopeReverbKernelResult() const noexcept { return result; }

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;

    ChannelState* channels = nullptr;
    float* memory = nullptr;
    float* inputLine[2] = {};
    float* combA[2][kPairs] = {};
    float* combB[2][kPairs] = {};
    float* allpassLine[2][4] = {};
    int32_t total = 0;
    int32_t inputLength = 0, combLength = 0, allpassLength = 0;
    float wetGain = 0.0f, dryGain = 0.0f, lowGain = 1.0f;
    int32_t tapPosition[kPairs][5] = {};
    float tapGain[kPairs][5] = {};
    int32_t pairCount = 1;
    int32_t combPeriod[kPairs] = {};
    int32_t allpassDelay[4][2] = {};
    int32_t dryDelay = 0;
    float lowG = 0.0f, lowA1 = 0.0f, lowA2 = 0.0f;
    float highB0 = 0.0f, highA1 = 0.0f, highA2 = 0.0f;
    float cutG = 0.0f, cutA1 = 0.0f, cutA2 = 0.0f;
    float storedEnvelope[9];
    float storedFilters[4];
    uint8_t clearPending = 0;
    int32_t clearCounter = 0;
    int32_t result = 0;
    graphics::GlobalBlock stateBlock, lineBlock;

private:
    void FreeAll() noexcept;
    // Whether every ring offset lets a group of eight frames run at once.
    bool GroupsFit(int32_t channel) const noexcept;
    // `frames` a multiple of 8; answers the frames done.
    int32_t ProcessEight(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                         int32_t channel) noexcept;
};

} // namespace mizar::plugins
