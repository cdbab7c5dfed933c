#pragma once
// The dynamics engine of the compressor, the expander and the compact compressor: a 1024-entry
// static gain table indexed by the detected level (compression above the threshold for ratios of 1
// or more, upward expansion below 1), a peak or mean-square detector, attack and release on the
// gain, an optional polynomial clipper and a gain-reduction meter. Two channels are always linked:
// one detector on the louder key and one gain for both.
//
// Configure, SetParams and Reset run between blocks; processing on the audio thread; the panel
// reads CompressorStageMeterPosition on the GUI thread.
#include "plugins/effectdsp/kernel.h"
#include "plugins/framework/gain_blocks.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

class CompressorStage : public AudioProcessor {
public:
    static constexpr int32_t kTableSize = 1024;
    struct ChannelState {
        float envelope = 0.0f; // a level, or a squared level in RMS mode
        float gain = 0.0f;
    };

    CompressorStage();
    ~CompressorStage() override = default;

    int32_t CompressorStageConfigure(int32_t inputs, int32_t outputs);
    int32_t CompressorStageReset() noexcept;
    // Threshold dB, ratio, attack ms, release ms, gain dB, knee, detector (0 peak, else RMS),
    // automatic make-up (0 off), spare (only checked), clip (0 off, 1 soft, 2 hard), sample rate.
    virtual int32_t CompressorStageSetParams(float threshold, float ratio, float attack, float release,
                                             float gain, float knee, float detector, float auto_makeup,
                                             float spare, float clip, float sample_rate);
    int32_t CompressorStageResult() const noexcept { return result; }
    // The static curve with make-up at fractional table indexes, for curve displays.
    int32_t CompressorStageTransferCurve(float* out, const float* level_index, int32_t count) const noexcept;
    // GUI thread.
    int32_t CompressorStageMeterPosition() noexcept { return meter.GainMeterUpdate(); }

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

    // The table gain for a detected level (linear, full scale 1.0).
    float TableGain(float level) const noexcept;

    std::unique_ptr<ChannelState[]> channels;
    float curveThreshold = 1.0f;
    float makeUp = 1.0f;
    float fallCoefficient = 1.0f;
    float riseCoefficient = 1.0f;
    float detectorCoefficient = 1.0f;
    float table[kTableSize];
    uint8_t meanSquare = 0;
    float lastRatio = 0.0f, lastKnee = 0.0f, lastThreshold = 0.0f;
    int32_t clipOrder = 0;
    float clip1 = 0.0f, clip2 = 0.0f;
    GainMeter meter;
    int32_t result = 0;
    uint8_t curveValid = 0;

private:
    float Detect(float& e, float k) const noexcept;
    float Follow(float& g, float target) const noexcept;
    void Clip(float* out, int32_t stride, int32_t frames) const noexcept;
};

} // namespace mizar::plugins
