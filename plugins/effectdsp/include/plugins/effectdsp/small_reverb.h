#pragma once
// A compact room reverb on one circular line per channel: the input and the feedback are written at
// the head, a slowly modulated tap re-injects them, four allpass sections run in place on stretches
// of the same line after the pre-delay, and the tail is low-passed, high-passed, fed back and mixed.
//
// Configure, the set operations and Reset run between blocks; ChannelBlock on the audio thread.
#include "graphics/global_block.h"
#include "plugins/effectdsp/kernel.h"

#include <cstdint>

namespace mizar::plugins {

class SmallReverbKernel : public AudioProcessor {
public:
    // The positions right behind the head that the modulated tap reads; pre-delays count from here.
    static constexpr int32_t kModulationZone = 201;
    static constexpr int32_t kSections = 4;

    struct ChannelState {
        float feedback;
        float highCut;  // low-pass state
        float lowCut;   // the low-pass whose difference is the high-pass
        float mix;      // smoothed mix
        float lfoPhase; // -1..1, 2 units a cycle
        float depth;    // smoothed modulation depth, samples
        int32_t write;  // head index
    };

    SmallReverbKernel() = default;
    ~SmallReverbKernel() override = default;

    // 0; a layout refusal; or kKernelNoMemory when a line could not be had, after which the kernel
    // holds nothing and stays unconfigured.
    int32_t SmallReverbKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate);
    int32_t SmallReverbKernelReset() noexcept;
    // 0 rate (Hz), 1 depth (0..1), 2 stereo phase (degrees). Needs an owner for its sample rate.
    virtual int32_t SmallReverbKernelSetModulation(int32_t index, float value);
    // Mix %, pre-delay ms, reflectivity %, room size, high cut Hz, low cut Hz, density %, sample rate.
    virtual int32_t SmallReverbKernelSetParams(float mix, float pre_delay, float reflectivity,
                                               float room_size, float high_cut, float low_cut, float density,
                                               float sample_rate);
    void SmallReverbKernelKeepDry(bool keep) noexcept { dryFactor = keep ? 0.0f : 1.0f; }
    int32_t SmallReverbKernelResult() const noexcept { return result; }

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;

    ChannelState* channels = nullptr;
    float* lines[2] = {nullptr, nullptr};
    int32_t lineLength = 0;
    int32_t preDelay = kModulationZone;
    float mix = 0.0f;
    float reserved = 0.0f;
    float reflectivity = 0.0f;
    int32_t sectionIn[2][kSections] = {};
    int32_t sectionOut[2][kSections] = {};
    float allpass = 0.0f;
    float highCutCoefficient = 1.0f;
    float lowCutCoefficient = 0.0f;
    float dryFactor = 1.0f;
    float lfoIncrement = 0.0f;
    float modulationDepth = 0.0f;
    float stereoPhaseOffset = 0.0f;
    float mixSmoothing = 0.0f;
    int32_t result = 0;
    uint8_t resetDone = 0;
    graphics::GlobalBlock stateBlock, lineBlocks[2];

private:
    void FreeAll() noexcept;
    void PlaceSections() noexcept;
    void AlignStereoPhase() noexcept;

    float roomSize_ = 5.0f;
    float sampleRate_ = 44100.0f;
};

} // namespace mizar::plugins
