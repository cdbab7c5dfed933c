#pragma once
// The second distortion: per channel a DistortionTwoUnit boosts or cuts the highs above 1 kHz,
// drives two inverting stages through one asymmetric saturation curve (each with its model's bias
// and a 20 Hz high-pass after it), undoes the emphasis, normalises the small-signal gain of the two
// stages to 1 and crossfades with the dry input. Three models set the biases and drive laws. The
// organ engine drives a unit directly through the mix, stage-gain, bias and output-gain setters.
//
// Setters and Reset run between blocks; processing on the audio thread.
#include "plugins/effectdsp/eq_sections.h"
#include "plugins/effectdsp/kernel.h"
#include "plugins/framework/dsp_object.h"
#include "plugins/framework/filter_blocks.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

// The saturation curve: 0 at 0 with slope 3.9375, flat at 0.630035 above 0.320018, down to
// -1.165451 below -1.7548.
float DistortionTwoCurve(float v) noexcept;

class DistortionTwoUnit : public DspObject {
public:
    explicit DistortionTwoUnit(const DspAlgorithm* engine);
    ~DistortionTwoUnit() override = default;

    const float* SetInput(int32_t index, const float* buffer) override;
    float* SetOutput(int32_t index, float* buffer) override;
    // Buffers of a host record may be strided; the unit reads and writes them at these steps.
    void DistortionTwoUnitSetStrides(int32_t in_stride, int32_t out_stride) noexcept;
    // Sets up the filters for the engine's rate and the smoothing for it.
    void DistortionTwoUnitInit();
    void Prepare() override { DistortionTwoUnitInit(); }
    void Reset() noexcept override { DistortionTwoUnitReset(); }
    void DistortionTwoUnitReset() noexcept;
    void Process() noexcept override;
    // True when the piece leaves the unit's output alone (switched off, or a bypassed mix in place).
    bool DistortionTwoUnitSkips() const noexcept;
    // True when the unit's filters can run beside another unit's, lane by lane (emphasis settled).
    bool DistortionTwoUnitPairs() const noexcept;
    // The crossfade of the work buffer with the dry input into the output.
    void DistortionTwoUnitMix() noexcept;

    void DistortionTwoSetDrive(float amount) noexcept;
    void DistortionTwoSetInputGain(float db) noexcept;
    // 0 "growl", 1 "Bity", 2 "Nasty"; other numbers keep the model but still normalise and reset.
    void DistortionTwoSelectModel(int32_t model) noexcept;
    void DistortionTwoSetTone(float db) noexcept;
    void DistortionTwoSetMix(float value) noexcept;
    void DistortionTwoSetStage1Gain(float value) noexcept;
    void DistortionTwoSetStage2Gain(float value) noexcept;
    void DistortionTwoSetBias1(float value) noexcept;
    void DistortionTwoSetBias2(float value) noexcept;
    void DistortionTwoSetOutputGain(float db) noexcept;
    void DistortionTwoNormalize() noexcept;

    BiquadSection dcFilter1, dcFilter2;
    EqSectionKernel preEmphasis, deEmphasis;
    ChannelBufferRecord inputRecord, workRecord;
    const float* input;
    float* output;
    std::unique_ptr<float[]> workBuffer;
    std::unique_ptr<float[]> gainBuffer;       // the stage gains of the piece, sample by sample
    std::unique_ptr<float[]> secondGainBuffer; // the second stage's, when two units run as a pair
    float mix = 1.0f;
    float bias1 = 0.0f, bias2 = 0.0f;
    float rest1 = 0.0f, rest2 = 0.0f;
    float drive = 1.0f;
    float stage2Gain = 1.0f;
    float smoothedStage1 = 1.0f, smoothedStage2 = 1.0f;
    float outputGain = 1.0f;
    float smoothedMix = 1.0f, smoothedOutput = 0.0f;
    float smoothing = 0.0f;
    float driveBase = 0.0f, stage2Base = 0.0f, driveSlope = 0.0f, stage2Slope = 0.0f;
    float driveAmount = 0.0f;
    float inputGain = 1.0f;

private:
    int32_t inStride_ = 1, outStride_ = 1;
};

class DistortionTwoKernel : public DspAlgorithm, public AudioProcessor {
public:
    // `max_frames` is kept within 1..8192; longer blocks are taken in pieces.
    explicit DistortionTwoKernel(int32_t max_frames);
    ~DistortionTwoKernel() override = default;

    // Takes the output count from the owner (2 without one), makes both units, sets the rate and
    // initialises them. Allocation failure throws.
    void DistortionTwoKernelPrepare(int32_t block_size, float sample_rate);
    // Resets both units.
    void DistortionTwoKernelReset() noexcept;

    // Before Prepare there are no units and nothing is processed (0).
    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;

    std::unique_ptr<DistortionTwoUnit> units[2];
    // Two channels' units side by side where they allow it (tests turn it off; both give the same
    // samples).
    bool pairs = true;
    bool packedPairs = true; // the pair in three registers where the processor has AVX2
};

// Both units' chains up to the mix, side by side, each as its own passes would run it; `packed`
// lets the processor's AVX2 form run where it has one.
void DistortionTwoPair(DistortionTwoUnit& left, DistortionTwoUnit& right, bool packed) noexcept;

} // namespace mizar::plugins
