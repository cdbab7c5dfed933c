#pragma once
// One of the organ's 91 tonewheels: a waveshaped triangle at the wheel's frequency with a slight
// pitch wobble, its shaft partner's crosstalk, a leakage loop mixed in, a colouring filter and a
// level drop when many keys load it, routed through four ramped gains onto the upper-manual,
// percussion, lower-manual and pedal buses. The gains follow the key contacts of 18 drawbar slots
// per manual, weighted by the shared drawbar levels.
//
// Construction and Prepare may allocate; setters, Contact, Reset and the processing run on the
// audio thread and never allocate. The four-lane SSE2 forms give the scalar forms' signal.
#include "plugins/framework/dsp_object.h"
#include "plugins/framework/filter_blocks.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

constexpr int32_t kTonewheels = 91;
constexpr int32_t kDrawbarSlots = 18;
constexpr int32_t kOrganManuals = 3; // upper, lower, pedal
constexpr int32_t kOrganBuses = 4;   // upper, percussion, lower, pedal
constexpr int32_t kNoPercussionHarmonic = 18;

enum OrganManual : int32_t { kUpperManual = 0, kLowerManual = 1, kPedalManual = 2 };
enum OrganBus : int32_t { kUpperBus = 0, kPercussionBus = 1, kLowerBus = 2, kPedalBus = 3 };

// What one tone generator's wheels share; written by the organ's head, only read by the wheels.
// Nothing of it is stored in a song, so it is plain named fields.
struct DrawbarState {
    float upperSlotLevels[kDrawbarSlots] = {};
    float lowerSlotLevels[kDrawbarSlots] = {};
    float pedalSlotLevels[kDrawbarSlots] = {}; // the first eight are the pedal's registration
    float sharedReleaseFactor = 0.0f;          // e^(-230 / rate): a 1/230 s fall
    float contactSmoothing = 0.0f;
    uint8_t deferUpper = 0; // set while the upper manual's contacts are held back from recomputes
    uint8_t deferLower = 0;
    uint8_t deferPedal = 0; // wheels do not read it: pedal contacts always recompute at once
    uint8_t leakageOff = 0;
};

// One row of the wheels' constant table.
struct TonewheelRecord {
    float shape, leakGain, crosstalkAmount, jitterDepth, resonance;
    int32_t partner; // -1: none on the shaft
    int32_t firstSlot, lastSlot;
};
const TonewheelRecord& TonewheelTable(int32_t index);

class Tonewheel : public DspObject {
public:
    // A null drawbar state is replaced by a static default block.
    Tonewheel(const DspAlgorithm* engine, int32_t index, const DrawbarState* drawbars);
    ~Tonewheel() override;

    const float* SetInput(int32_t, const float* buffer) override { return buffer; }
    // 0..3 the buses, 15 the jitter input, 16 and 17 the signal buffer, 8..13 the leak source.
    float* SetOutput(int32_t port, float* buffer) override;
    const float* SetControlInput(int32_t, const float* buffer) override { return buffer; }
    void Prepare() override;
    void Reset() noexcept override;
    void Process() noexcept override;
    void ProcessVector() noexcept;

    void RunOscillator() noexcept;
    // Falls back to RunOscillator when the block's increment exceeds 0.5.
    void RunOscillatorVector() noexcept;

    void SetCrosstalkSource(const float* buffer) noexcept { crosstalkSource = buffer; }
    void SetPartner(Tonewheel* wheel) noexcept { partner = wheel; }
    void SetKeepRunning(uint8_t flag) noexcept { keepRunning = flag == 1 ? 1 : 0; }

    void SetShape(float p) noexcept;
    void SetLevel(float l) noexcept { level = l; }
    void SetCouplingGains(float crosstalk, float leak) noexcept;
    void SetCrosstalkLevel(float x) noexcept;
    void SetFrequency(float f) noexcept;
    void SetResonance(float q) noexcept;
    void SetFilterRatio(float r) noexcept;
    void SetJitter(float j) noexcept { jitterDepth = j; }
    void SetSlotRange(int32_t first, int32_t last) noexcept;
    void SetAttackTimeSoft(float ms) noexcept { attackTimeSoft = ms * 0.001f; }
    void SetAttackTimeHard(float ms) noexcept { attackTimeHard = ms * 0.001f; }
    void SetReleaseFactor(int32_t bus, float factor) noexcept;
    void UseSharedRelease(int32_t bus) noexcept;
    void SetPercussionHarmonic(int32_t m) noexcept;
    void MarkBusDirty(int32_t bus) noexcept;

    // manual 0 upper, 1 lower, 2 pedal; slot 0..17; amount 0 opens the contact.
    void Contact(int32_t manual, int32_t slot, float amount, float velocity) noexcept;
    float LoadingFactor() const noexcept;
    void RecomputeUpperBus() noexcept;
    void RecomputeLowerBus() noexcept;
    void RecomputePedalBus() noexcept;
    void UpdateRampSettings() noexcept;
    // Adds envelope x source into destination while ramping toward target; answers whether the
    // ramp still sounds.
    bool RampMix(float& envelope, float target, float& attack_time, float release_factor, const float* source,
                 float* destination, float block_seconds, int32_t frames) noexcept;
    bool RampMixVector(float& envelope, float target, float& attack_time, float release_factor,
                       const float* source, float* destination, float block_seconds, int32_t frames) noexcept;

    float* busOutputs[kOrganBuses];
    const float* jitterInput;
    float* signal;
    const float* crosstalkSource = nullptr;
    const float* leakSource;
    Tonewheel* partner = nullptr;
    std::unique_ptr<StateVariableFilter> filter;
    const DrawbarState* drawbars;
    float phase = 0.0f;
    float baseIncrement = 0.0f;
    float direction = 1.0f;
    float c0 = 0.0f, c1 = 0.0f, c2 = 0.0f;
    float level = 1.0f;
    float crosstalkBase = 0.0f, crosstalkTarget = 0.0f;
    float frequency = 1000.0f;
    float leakGain = 0.0f;
    float crosstalkAmount = 0.0f;
    int32_t percussionHarmonic = kNoPercussionHarmonic;
    float busTargets[kOrganBuses] = {};
    float keyCount = 0.0f;
    float loadingConstant = 5.0f;
    float crosstalkEnvelope = 0.0f;
    float busEnvelopes[kOrganBuses] = {};
    float attackTimeSoft = 0.0f, attackTimeHard = 0.0f;
    float currentRelease[3] = {};
    float normalRelease[3] = {};
    float crosstalkRelease = 0.0f;
    float crosstalkAttack = 0.0f;
    float busAttack[kOrganBuses] = {};
    float velocity = 0.0f;
    float jitterDepth = 0.0f;
    int32_t index;
    float contacts[kOrganManuals][kDrawbarSlots] = {};
    int32_t keepRunning = 0;
    int32_t firstSlot = 0, lastSlot = kDrawbarSlots;
    uint8_t busDirty[3] = {};

private:
    float SlotSum(const float* levels, const float* amounts, int32_t first, int32_t last) const noexcept;
    void ProcessWith(bool vector) noexcept;
};

} // namespace mizar::plugins
