#pragma once
// A time-domain pitch shifter: the input runs through a short line read by two drifting taps that
// take turns, crossfaded; the turn length follows the signal's own period from a zero-crossing
// detector, so splices fall on period boundaries. A low-pass before upward or after downward shifts
// limits aliasing. Linked stereo shares one detector and tap pair; "Inv." shifts the right channel
// the other way, each channel detected on its own.
//
// Configure, the set operation and Reset run between blocks; the block operations on the audio thread.
#include "graphics/global_block.h"
#include "plugins/effectdsp/kernel.h"

#include <cstdint>

namespace mizar::plugins {

class PitchShifterKernel : public AudioProcessor {
public:
    struct ChannelState {
        float y1, y2; // anti-alias low-pass history
        float q1, q2; // detector low-pass history
        float dc;
        float spare0[3];
        float tapA, tapB; // offsets from the write index
        float fade;       // 0: tap A, 1: tap B
        float step;       // crossfade step in progress
        int32_t active;   // 0 = A, 1 = B
        int32_t write;
        float spare1;
        float window; // 0: the nominal window
        float envelope;
        float sign, previousSign;
        int32_t counter;
        int32_t lastCrossing;
        float spare2;
        int32_t accumulated;
    };

    PitchShifterKernel() = default;
    ~PitchShifterKernel() override;

    // 0, a layout refusal, or kKernelNoMemory, after which nothing is held.
    int32_t PitchShifterKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate);
    // Mix %, semitones, cents, delay ms, crossfade %, mode, stereo link (1 "Inv."), sample rate.
    virtual int32_t PitchShifterKernelSetParams(float mix, float semitones, float cents, float delay_ms,
                                                float crossfade, float mode, float link, float sample_rate);
    int32_t PitchShifterKernelReset() noexcept;
    int32_t PitchShifterKernelResult() const noexcept { return result; }
    // The window in use on a channel, in samples.
    float PitchShifterKernelWindow(int32_t channel) const noexcept;

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;
    void ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo, int32_t los,
                              float* ro, int32_t ros, int32_t frames, int32_t spare) noexcept override;

    ChannelState* channels = nullptr;
    float* lines[2] = {nullptr, nullptr};
    int32_t lineLength = 0;
    float mix = 0.0f, dry = 1.0f;
    float delta = 0.0f, inverseDelta = 0.0f;
    float crossfadeStep = 1.0f;
    float nominalWindow = 0.0f;
    float writeLead = 10.0f;
    float aliasG = 0.0f, aliasA1 = 0.0f, aliasA2 = 0.0f;
    float detectG = 0.0f, detectA1 = 0.0f, detectA2 = 0.0f;
    float follower = 0.0f;
    float crossfadeShare = 0.0f;
    uint8_t preFilter = 0, postFilter = 0, inverseLink = 0;
    int32_t mode = 0;
    int32_t result = 0;
    graphics::GlobalBlock stateBlock, lineBlock;

private:
    void FreeAll() noexcept;
    void ResetStates() noexcept;
    // The detector on one input sample; updates the window and the mode-1 crossfade step.
    void Detect(ChannelState& s, float x, float d) noexcept;
    // Moves the taps and crossfade one sample and reads `line`.
    float Taps(ChannelState& s, const float* line, float d) noexcept;
    float Read(const float* line, uint32_t w, float offset) const noexcept;
};

} // namespace mizar::plugins
