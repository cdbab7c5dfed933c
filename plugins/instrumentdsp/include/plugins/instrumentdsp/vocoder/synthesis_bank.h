#pragma once
// The vocoder's synthesis bank: splits one carrier channel into up to 20 bands (two staggered
// state-variable band-passes each), scales each band by its control-rate envelope between the two
// stages and pans the bands onto a stereo pair, the middle bands at the centre, the outer ones
// fanning out and folding back at the edges.
//
// Construction, connection, Prepare (allocates) and Configure run at set-up or between blocks;
// Reset and Process run on the audio thread and never allocate.
#include "plugins/framework/dsp_object.h"
#include "plugins/framework/filter_blocks.h"
#include "plugins/framework/multimode_filter.h"
#include "plugins/instrumentdsp/vocoder/vocoder_bands.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

// The synthesis bank's control input of the frequency shift of all bands.
constexpr int32_t kVocoderFrequencyControl = 20;

class VocoderSynthesisBank : public DspObject {
public:
    explicit VocoderSynthesisBank(const DspAlgorithm* engine);
    ~VocoderSynthesisBank() override;

    // 0: the carrier, low-passed in place; 1, 2: copied to outputs 0 and 1 before the bands are
    // added. Null reads the zero buffer. Connections made before Prepare take effect there.
    const float* SetInput(int32_t index, const float* buffer) override;
    // 0 left, 1 right; null: the scratch buffer.
    float* SetOutput(int32_t index, float* buffer) override;
    // 0..19: band envelopes (one value per control period; unconnected bands are silent);
    // 20: frequency control of every band filter. Null connects the zero buffer.
    const float* SetControlInput(int32_t index, const float* buffer) override;
    // Allocates the band buffers and the 42 filters; a second call replaces the first set.
    // Throws the out-of-memory system error when an allocation fails.
    void Prepare() override;
    void Reset() noexcept override;
    void Process() noexcept override;

    // Keeps filter states. Before Prepare the settings are kept and applied there.
    void VocoderSynthesisBankConfigure(float band_count, float low_hz, float high_hz, float range_factor,
                                       float resonance, float pan_spread, float pan_centre) noexcept;
    void VocoderSynthesisBankSetSaturation(bool on) noexcept { saturationOn = on ? 1 : 0; }
    void VocoderSynthesisBankSetLowestBandLowPass(int32_t flag) noexcept;
    void VocoderSynthesisBankSetHighestBandHighPass(int32_t flag) noexcept;
    // Stage B runs only when this is exactly 1.0.
    void VocoderSynthesisBankSetSecondStage(float v) noexcept { secondStageOn = v; }

    const VocoderBandLayout& Layout() const noexcept { return layout; }
    bool Prepared() const noexcept { return bandMemory != nullptr; }

    std::unique_ptr<MultimodeFilter> stageA[kVocoderMaxBands];
    std::unique_ptr<MultimodeFilter> stageB[kVocoderMaxBands];
    std::unique_ptr<BiquadSection> inputLowPass[2];
    const float* bandEnvelope[kVocoderMaxBands];
    const float* inputs[3];
    float* outputs[2];
    const float* frequencyControl;
    std::unique_ptr<float[]> bandMemory;
    float* bandBuffer = nullptr; // 16-byte aligned: 20 band rows, then four interleaved lanes
    float pans[kVocoderMaxBands];
    uint8_t bandEnabled[kVocoderMaxBands];
    uint8_t saturationOn = 0;
    int32_t bandCount = kVocoderMaxBands;
    int32_t lowestBandLowPass = 0;
    int32_t highestBandHighPass = 0;
    float secondStageOn = 1.0f;

private:
    struct Settings {
        float bandCount, lowHz, highHz, rangeFactor, resonance, panSpread, panCentre;
    };

    float* Row(int32_t band) const noexcept { return bandBuffer + band * rowLength; }
    void ApplySettings() noexcept;
    void ApplyModes() noexcept;
    void ConnectCarrier() noexcept;
    void ProcessBand(int32_t band, int32_t frames, int32_t period) noexcept;
    void ProcessFourBands(const int32_t* bands, int32_t count, int32_t frames, int32_t period) noexcept;

    VocoderBandLayout layout;
    Settings settings{20.0f, 100.0f, 8000.0f, 1.0f, 1.0f, 0.0f, 0.5f};
    bool configured = false;
    int32_t rowLength = 0;
};

// The bank's band saturation: soft near 0, clamped to -1..1 first.
float VocoderSaturate(float x) noexcept;

// Pans of n bands from the centre outward, reflected at 0 and 1.
void VocoderBandPans(int32_t n, float spread, float centre, float* pans) noexcept;

} // namespace mizar::plugins
