#pragma once
// Kernels for level and stereo image: VolumeKernel (a gliding gain with four polarity modes that
// copies the signal untouched at unity), DirectionMixerKernel (a rotation in the mid/side plane with
// a mid/side balance) and StereoSpreadKernel (alternating band-pass bands of the mid signal added
// to the left and taken from the right, so the channel sum is kept).
//
// Configure and the set operations run between blocks; processing on the audio thread, without
// allocating.
#include "plugins/effectdsp/kernel.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

constexpr int32_t kLevelClamped = 1001;

class VolumeKernel : public AudioProcessor {
public:
    VolumeKernel() = default;
    ~VolumeKernel() override = default;

    // The layout check; stores the counts and allocates nothing.
    int32_t VolumeKernelConfigure(int32_t inputs, int32_t outputs) noexcept;
    // Gain dB (-100 ... 24), polarity mode 0 none, 1 both, 2 left, 3 right inverted: 0 or 1001.
    virtual int32_t VolumeKernelSetParams(float gain_db, int32_t mode) noexcept;
    // The current gains jump to their targets.
    int32_t VolumeKernelReset() noexcept;
    int32_t VolumeKernelResult() const noexcept { return 0; }

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;

    float targetGain[2] = {};
    float currentGain[2] = {}; // before the first Reset the gains rise from silence
};

class DirectionMixerKernel : public AudioProcessor {
public:
    static constexpr int32_t kDirectionClamped = 1002;
    static constexpr int32_t kBasisClamped = 1003;

    DirectionMixerKernel() = default;
    ~DirectionMixerKernel() override = default;

    // Stereo only (-1001, -1002 otherwise); applies left/right input, direction 0, basis 1.
    int32_t DirectionMixerKernelConfigure(int32_t inputs, int32_t outputs);
    // Input mode (0 left/right, else mid/side), direction degrees, basis 0 ... 2, sample rate: the
    // code of the last clamped argument or 0. Starts a 200 ms glide of the direction.
    virtual int32_t DirectionMixerKernelSetParams(float input_mode, float direction, float basis,
                                                  float sample_rate) noexcept;
    int32_t DirectionMixerKernelReset() noexcept;
    int32_t DirectionMixerKernelResult() const noexcept { return 0; }

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo, int32_t los,
                              float* ro, int32_t ros, int32_t frames, int32_t spare) noexcept override;

    std::unique_ptr<float[]> glideState; // smoothed sine, smoothed cosine, two spare
    bool sumAndDifference = true;
    float sineTarget = 0.0f, cosineTarget = 0.0f;
    float sideWeight = 1.0f, midWeight = 1.0f;
    float glideCoefficient = 0.0f;
    int32_t glideCounter = 0; // samples of glide still to run
};

class StereoSpreadKernel : public AudioProcessor {
public:
    static constexpr int32_t kBands = 12;

    StereoSpreadKernel() = default;
    ~StereoSpreadKernel() override = default;

    // Stereo only (-1001, -1002 otherwise); zeroes the band state, sets no parameters.
    int32_t StereoSpreadKernelConfigure(int32_t inputs, int32_t outputs);
    // Lower and upper Hz, order 2 ... 12 (bands), lower and upper intensity percent, sample rate:
    // 0 or 1005.
    virtual int32_t StereoSpreadKernelSetParams(float lower, float upper, float order, float lower_intensity,
                                                float upper_intensity, float sample_rate) noexcept;
    int32_t StereoSpreadKernelReset() noexcept;
    int32_t StereoSpreadKernelResult() const noexcept { return result; }

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo, int32_t los,
                              float* ro, int32_t ros, int32_t frames, int32_t spare) noexcept override;

    std::unique_ptr<float[]> bandState; // w1, w2 a band
    int32_t lastBand = 0;               // bands 0 ... lastBand run
    float gain[kBands] = {};
    float b1[kBands] = {};
    float b2[kBands] = {};
    // The settings after clamping and ordering, for displays and tests.
    float lowerHz = 0.0f, upperHz = 0.0f;
    int32_t result = 0;

private:
    int32_t ProcessEightFrames(const float* l, int32_t ls, const float* r, int32_t rs, float* lo, int32_t los,
                               float* ro, int32_t ros, int32_t frames) noexcept;
};

} // namespace mizar::plugins
