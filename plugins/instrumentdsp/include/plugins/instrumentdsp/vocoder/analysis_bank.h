#pragma once
// The vocoder's analysis bank: splits the voice into up to 20 geometric bands, each two staggered
// band-pass sections normalised to unity at the band centre, and follows each band's level. Band
// output i receives one envelope value per control period.
//
// Construction, connection and Configure run at set-up or between blocks; Reset and Process run on
// the audio thread and never allocate.
#include "plugins/framework/dsp_object.h"
#include "plugins/instrumentdsp/vocoder/vocoder_bands.h"

#include <cstdint>

namespace mizar::plugins {

class VocoderAnalysisBank : public DspObject {
public:
    explicit VocoderAnalysisBank(const DspAlgorithm* engine);

    // Index 0: the voice; null reads the zero buffer.
    const float* SetInput(int32_t index, const float* buffer) override;
    // Index 0..19: band envelope rows (control rate); null: the scratch buffer. Nothing is rendered
    // while row 0 is unconnected.
    float* SetOutput(int32_t index, float* buffer) override;
    // Clears the section states and envelopes; coefficients stay.
    void Reset() noexcept override;
    void Process() noexcept override;

    // Keeps filter states and envelopes. Freeze non-zero holds every envelope.
    void VocoderAnalysisBankConfigure(float band_count, float low_hz, float high_hz, float freeze,
                                      float attack_ms, float release_ms) noexcept;

    // The layout of the last Configure (centres, Qs).
    const VocoderBandLayout& Layout() const noexcept { return layout; }

    const float* input;
    float* bandOutput[kVocoderMaxBands];
    alignas(16) float gainA[kVocoderMaxBands] = {};
    alignas(16) float a1A[kVocoderMaxBands] = {};
    alignas(16) float a2A[kVocoderMaxBands] = {};
    alignas(16) float a1B[kVocoderMaxBands] = {};
    alignas(16) float a2B[kVocoderMaxBands] = {};
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    alignas(16) float w1A[kVocoderMaxBands] = {};
    alignas(16) float w2A[kVocoderMaxBands] = {};
    alignas(16) float w1B[kVocoderMaxBands] = {};
    alignas(16) float w2B[kVocoderMaxBands] = {};
    alignas(16) float envelope[kVocoderMaxBands] = {};
    int32_t bandCount = 0;

private:
    void ProcessBand(int32_t band, int32_t frames, int32_t period) noexcept;
    void ProcessFourBands(int32_t first, int32_t frames, int32_t period) noexcept;

    VocoderBandLayout layout;
};

} // namespace mizar::plugins
