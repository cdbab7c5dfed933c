#pragma once
// The vocoder's unvoiced-sound detector. Per sample it compares the voice's band above 7 kHz with
// its band below 500 Hz; while the voice is unvoiced (sibilants, fricatives) mode 0 replaces the
// carriers by band-passed noise following the carrier's loudness and mode 1 adds that noise. Mode
// 2 leaves the carriers and writes the voice's own high band, scaled by the carrier's loudness, to
// buffers 2 and 3. Switched off (the active switch), it changes nothing.
//
// Prepare computes the coefficients; Reset and Process run on the audio thread without allocation.
#include "plugins/framework/dsp_object.h"

#include <cstdint>

namespace mizar::plugins {

class VocoderUnvoicedDetector : public DspObject {
public:
    explicit VocoderUnvoicedDetector(const DspAlgorithm* engine);

    // Index 0: the analysed voice; null reads the zero buffer.
    const float* SetInput(int32_t index, const float* buffer) override;
    // 0, 1: the left and right carriers (in place); 2, 3: the mode-2 outputs. Null: the scratch buffer.
    float* SetOutput(int32_t index, float* buffer) override;
    void Prepare() override;
    void Reset() noexcept override;
    void ProcessLanes(int32_t, int32_t, DspObject* const*) noexcept override {}
    void Process() noexcept override;

    void VocoderUnvoicedDetectorSetMode(int32_t mode) noexcept;
    void VocoderUnvoicedDetectorSetSensitivity(float s) noexcept { sensitivityFactor = s * 0.05f; }
    // The level in percent.
    void VocoderUnvoicedDetectorSetNoiseLevel(float v) noexcept;

    const float* analysisInput;
    float* signal[4];
    float lowGain = 0.0f, lowA1 = 0.0f, lowA2 = 0.0f;
    float highGain = 0.0f, highA1 = 0.0f, highA2 = 0.0f;
    float noiseLevel = 0.0f;
    float noiseScale = 0.0f;
    float carrierKeepGain = 0.0f;
    float sensitivityFactor = 0.0f;
    float slowCoefficient = 0.0f;
    float fastCoefficient = 0.0f;
    float lowState[2] = {};
    float highState[3][2] = {};
    float lowEnvelope = 0.0f;
    float highEnvelope = 0.0f;
    float carrierEnvelope = 0.0f;
    uint32_t noiseSeed = 0;
    int32_t mode = 0;

private:
    void ProcessHighBand(int32_t n) noexcept;
    void ProcessNoise(int32_t n) noexcept;
};

} // namespace mizar::plugins
