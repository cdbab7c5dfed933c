#pragma once
// The wah of the fuzz-wah: a resonant state-variable filter (in two presets with a second
// low-pass and a first-order high-pass) swept along a nine-point preset curve by a smoothed pedal
// position and an optional envelope (auto-wah), with optional automatic gain compensation and an
// output level. FuzzWahUnit is the graph (the plucked keyboard builds one of its own);
// FuzzWahKernel runs one in chunks.
#include "plugins/effectdsp/kernel.h"
#include "plugins/framework/control_blocks.h"
#include "plugins/framework/filter_blocks.h"
#include "plugins/framework/gain_blocks.h"
#include "plugins/framework/multimode_filter.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

// One preset, 204 bytes: rows over the sweep positions -0.5, -0.25 ... 1.5.
struct FuzzWahPreset {
    int32_t highPassOn;
    float highPassHz;
    int32_t filterAOn;
    int32_t filterAMode;
    float rows012[3][9]; // filter A gain, frequency position, resonance
    int32_t filterBOn;
    int32_t filterBMode;
    float rows34[2][9]; // filter B frequency position, resonance
};
static_assert(sizeof(FuzzWahPreset) == 204, "preset records are 204 bytes");
extern const FuzzWahPreset FuzzWahPresetTable[6];

class FuzzWahUnit : public DspObject {
public:
    static constexpr int32_t kSignals = 11;
    // Allocation failure throws the system error.
    explicit FuzzWahUnit(const DspAlgorithm* engine);
    ~FuzzWahUnit() override = default;

    // 0, 1 the channels' inputs; 2, 3 their keys for the auto-wah.
    const float* SetInput(int32_t index, const float* buffer) override;
    // 0, 1; the scratch buffer (or null) for output 1 makes the unit mono.
    float* SetOutput(int32_t index, float* buffer) override;
    void Prepare() override { FuzzWahUnitBuild(); }
    void Reset() noexcept override { FuzzWahUnitReset(); }
    void Process() noexcept override { FuzzWahUnitProcess(); }
    void FuzzWahUnitBuild();
    void FuzzWahUnitReset() noexcept;
    void FuzzWahUnitProcess() noexcept;
    // The whole chain in one pass, both channels side by side, the same samples as the stages one
    // after the other (with AVX-512 sixteen frames' control at a time); false (nothing done)
    // without AVX2 or where the set-up is not the kernel's.
    bool FuzzWahUnitProcessFused() noexcept;

    void FuzzWahSelectMode(int32_t mode) noexcept;
    void FuzzWahSetPedal(float v) noexcept;
    void FuzzWahSetRangeStart(float v) noexcept;
    void FuzzWahSetRangeSpan(float v) noexcept;
    void FuzzWahSetRelativeQ(float factor) noexcept;
    void FuzzWahSetLevel(float db) noexcept;
    void FuzzWahSetAutoWahDepth(float v) noexcept;
    void FuzzWahSetAutoWahAttack(float ms) noexcept { autoWahFollower->EnvelopeFollowerSetAttack(ms); }
    void FuzzWahSetAutoWahRelease(float ms) noexcept { autoWahFollower->EnvelopeFollowerSetRelease(ms); }
    void FuzzWahSetAutoGain(float exponent) noexcept;
    void FuzzWahResetSweep() noexcept { sweepSmoother->Reset(); }
    void FuzzWahUpdateSweep(bool immediate) noexcept;

    std::unique_ptr<MultimodeFilter> filterA[2], filterB[2];
    std::unique_ptr<BiquadSection> highPass[2];
    std::unique_ptr<Smoother> sweepSmoother, levelSmoother, depthSmoother;
    std::unique_ptr<EnvelopeFollower> autoWahFollower, inputFollower, outputFollower;
    std::unique_ptr<ControlledAmplifier> autoGain, levelStage;
    std::unique_ptr<BreakpointTable> presetMap;
    std::unique_ptr<CurveMapper> autoWahAdder;
    std::unique_ptr<float[]> signals;
    const float* input0;
    const float* input1;
    float* output0;
    float* output1;
    float pedal = 0.0f;
    float rangeStart = 0.0f;
    float rangeSpan = 1.0f;
    float inverseRelativeQ = 1.0f;
    int32_t mode = -1;
    int32_t channelCount = 1;
    uint8_t autoWahOn = 0;
    uint8_t autoGainOn = 0;

    float* Signal(int32_t i) noexcept { return signals.get() + std::ptrdiff_t(i) * signalLength_; }

private:
    void ApplyRelativeQ() noexcept;
    bool FusedFits() noexcept;
    bool FuzzWahUnitProcessFusedAvx2() noexcept;
    bool FuzzWahUnitProcessFusedAvx512() noexcept;
    bool Enabled() const noexcept { return active != 0; }
    int32_t signalLength_ = 1;
    // The AVX-512 form's envelopes and filter outputs over a piece.
    std::unique_ptr<float[]> wide_;
};

// t[j] = t[j] ^ exponent for n values, four at a time in double precision (AVX2 and FMA): the power
// rounded once to float, where std::pow may differ by a unit in the last place. Values that are
// not positive normal numbers take std::pow.
void FuzzWahPowersFma(float* t, int32_t n, float exponent) noexcept;
// The same powers eight at a time (AVX-512, from tables of the mantissa's and the exponent's
// sixteenths, without a division), also within a unit in the last place.
void FuzzWahPowersWide(float* t, int32_t n, float exponent) noexcept;

// Tests: false keeps the one-pass form to its AVX2 width where AVX-512 would be taken; true (the
// default) lets the machine decide.
void FuzzWahAllowWideForTesting(bool allow) noexcept;

class FuzzWahKernel : public AudioProcessor, public DspAlgorithm {
public:
    // `max_frames` is kept within 1..8192; longer blocks are taken in pieces.
    explicit FuzzWahKernel(int32_t max_frames);
    ~FuzzWahKernel() override = default;

    // Builds a new unit (in place of any earlier one) for the rate and 1 or 2 channels.
    // Allocation failure throws.
    void FuzzWahKernelPrepare(float sample_rate, int32_t channels);
    void FuzzWahKernelSetPedal(float v) noexcept {
        if (unit) unit->FuzzWahSetPedal(v);
    }
    // The outputs are written; answers the frame count (0 before Prepare). Side-chain keys are the
    // records after the channels; a null record means none.
    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;

    std::unique_ptr<FuzzWahUnit> unit;
    int32_t channelCount = 1;
    std::unique_ptr<float[]> work; // inputs, outputs and keys of one piece
};

} // namespace mizar::plugins
