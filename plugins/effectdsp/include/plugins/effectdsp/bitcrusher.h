#pragma once
// The bitcrusher: drive into a hard clip, a wrap-around or a fold-back at the clip level, then
// (unless at 24 bits without downsampling) groups of samples averaged, quantised to 2^bits steps
// and held. It also renders its effect on one sine cycle as screen offsets for its display.
#include "plugins/effectdsp/kernel.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

constexpr int32_t kBitcrusherCurvePoints = 135;

class BitcrusherKernel : public AudioProcessor {
public:
    struct ChannelState {
        float sum = 0.0f;  // of the group so far
        float held = 0.0f; // the output held until the next group completes
        int32_t count = 0;
    };

    BitcrusherKernel() = default;
    ~BitcrusherKernel() override = default;

    // Between blocks. 0 (the defaults 6, 0, 1, 12, 1 are applied), or a layout refusal; allocation
    // failure throws.
    int32_t BitcrusherKernelConfigure(int32_t inputs, int32_t outputs);
    // Drive dB (0..100), clip level dB (-50..0), clip mode (1 clip, 2 wrap, 3 fold), resolution
    // bits (1..24), downsampling (1..100). Every channel's group restarts. 0, or 1005.
    int32_t BitcrusherKernelSetParams(float drive_db, float clip_db, float clip_mode, float bits,
                                      float downsampling);
    int32_t BitcrusherKernelReset() noexcept;
    // GUI thread: fills `count` entries, 3 onwards with trunc(0.5 - 55 * curve) of one sine cycle
    // through the current settings, from a fresh group state of its own, so it never touches what
    // the audio thread uses. 0, or 1 when no curve buffer could be made.
    int32_t BitcrusherKernelCurve(int32_t* buffer, int32_t count);

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;

    // One block through the shaper and the second stage with a given state.
    void Shape(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
               ChannelState& state) const noexcept;
    // The same, four samples of the shaper at a time (code paths 0 to 2, packed buffers that are
    // the same or apart); every output as Shape gives it.
    void BitcrusherKernelVector(const float* in, float* out, int32_t frames,
                                ChannelState& state) const noexcept;

    std::unique_ptr<ChannelState[]> channels;
    float driveGain = 1.0f;
    float clipLevel = 1.0f;
    float groupReciprocal = 1.0f;
    int32_t groupLength = 1;
    float gridScale = 1.0f;
    float gridStep = 1.0f;
    int32_t form = 0; // 0 clip, 1 wrap, 2 fold; 3..5 the same with the second stage
    std::unique_ptr<float[]> curve;
    uint8_t curvePending = 0;
};

// One sine cycle of 135 points with its end point repeated, shared by every bitcrusher.
const float* BitcrusherSineTable() noexcept;
// The shapers, for any input: a value that is not finite gives 0.
float BitcrusherWrap(float x, float level) noexcept;
float BitcrusherFold(float x, float level) noexcept;

} // namespace mizar::plugins
