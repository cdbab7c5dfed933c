#pragma once
// A de-esser: a detector band (two band-pass sections around the detector frequency) is followed
// and compared with a follower of the whole signal; while the band is louder, after a sensitivity
// factor, the amount k glides toward 1, else toward 0, and the output adds k times a band-filtered
// copy that lowers the suppression band by the set amount at full k. Monitors play the detector
// band, the full dip, or the signal only while the de-esser acts.
//
// Configure, SetParams and Reset run between blocks; processing on the audio thread; the panel
// calls the response and activity reads on the GUI thread.
#include "plugins/effectdsp/kernel.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace mizar::plugins {

class DeEsserKernel : public AudioProcessor {
public:
    struct ChannelState {
        float d1w1 = 0.0f, d1w2 = 0.0f, d2w1 = 0.0f, d2w2 = 0.0f; // detector sections
        float s1w1 = 0.0f, s1w2 = 0.0f, s2w1 = 0.0f, s2w2 = 0.0f; // suppression sections
        float wholeFollower = 0.0f;
        float bandFollower = 0.0f;
        float amount = 0.0f;
        std::atomic<uint8_t> active{0};
    };

    DeEsserKernel() = default;
    ~DeEsserKernel() override = default;

    // 0 or a layout refusal; allocation failure throws.
    int32_t DeEsserKernelConfigure(int32_t inputs, int32_t outputs);
    int32_t DeEsserKernelReset() noexcept;
    // Suppression dB (-20..0), sensitivity % (0..100), suppression Hz and detector Hz (1200..12000),
    // smoothing ms (0..50), monitor (0 off, 1 detector, 2 full suppression, 3 while active),
    // sample rate. 0, or 1005.
    virtual int32_t DeEsserKernelSetParams(float suppression, float sensitivity, float suppression_hz,
                                           float detector_hz, float smoothing, float monitor,
                                           float sample_rate);
    // dB of one detector section (which 0) or of the suppression filter at full k (otherwise), at
    // the angle whose sines and cosines are given.
    float DeEsserKernelResponse(int32_t which, float sin1, float sin2, float cos1, float cos2) const noexcept;
    // GUI thread: 1 while any channel's band is louder than the whole signal.
    uint8_t DeEsserKernelIsActive() const noexcept;

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;

    std::unique_ptr<ChannelState[]> channels;
    float detectorSectionGain = 0.0f;
    float suppressionSectionGain = 0.0f; // b_s (A - 1)
    float detectorGain = 0.0f;
    float detectorA1 = 0.0f, detectorA2 = 0.0f;
    float suppressionGain = 0.0f;
    float suppressionA1 = 0.0f, suppressionA2 = 0.0f;
    float followerCoefficient = 1.0f;
    float smoothingCoefficient = 1.0f;
    float monitorScale = 1.0f;
    uint8_t monitorFull = 0, monitorDetector = 0, monitorActive = 0;
};

} // namespace mizar::plugins
