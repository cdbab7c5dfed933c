#pragma once
// The tone control of the electric piano and the organ: band 2 always, then four stages that each
// run one of two kernels (low shelf or high pass, narrow or wide band 1, narrow or wide band 3,
// high shelf or low pass), then the volume. Both kernels of a stage always hold current values, so
// a form switch needs no new parameters and acts from the next block.
//
// Configure may allocate (it sizes the kernels' channel state); SetToneParameters and Clear run on
// the audio thread between blocks; processing runs on it and never allocates.
#include "plugins/effectdsp/eq_sections.h"
#include "plugins/effectdsp/level_stereo.h"
#include "plugins/effectdsp/pass_filters.h"
#include "plugins/framework/dsp_algorithm.h"

#include <cstdint>

namespace mizar::plugins {

constexpr int32_t kToneParameterCount = 26;

// The 26 values of SetToneParameters, in their order.
struct ToneParameters {
    float gain[5] = {};      // stage 1, band 1, band 2, band 3, stage 4 (dB)
    float frequency[5] = {}; // Hz, same stages
    float highPassOrder = 1.0f;
    float width[3] = {1.0f, 1.0f, 1.0f}; // bands 1, 2, 3
    float lowPassOrder = 1.0f;
    float enable[5] = {}; // 0 gives that stage gain 0; the pass filters run only at exactly 1
    float form[4] = {};   // stages 1..4: non-zero selects the alternative kernel
    float volume = 0.0f;  // dB
    float sampleRate = 44100.0f;
};

class ToneSection : public AudioProcessor {
public:
    ToneSection() = default;
    ~ToneSection() override = default;

    // Configures all ten kernels for the layout; the sum of their answers (0 when all accept).
    int32_t Configure(int32_t inputs, int32_t outputs);
    // Clears every filter's history and brings the volume to its target.
    void Clear() noexcept;
    // values: the 26 values in the order of ToneParameters.
    int32_t SetToneParameters(const float* values) noexcept;
    int32_t SetToneParameters(const ToneParameters& p) noexcept;

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;

    ShelvingEqKernel lowShelf;
    HighPassKernel highPass;
    EqKernel band1;
    LowShelf2Kernel band1Wide;
    EqKernel band2;
    EqKernel band3;
    HighShelf2Kernel band3Wide;
    EqSectionKernel highShelf;
    LowPassKernel lowPass;
    VolumeKernel volume;
    uint8_t alternative[4] = {};
};

} // namespace mizar::plugins
