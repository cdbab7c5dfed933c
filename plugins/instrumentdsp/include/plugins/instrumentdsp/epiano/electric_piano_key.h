#pragma once
// One permanent key of the electric piano: a hammer exciter striking a tine and two partial
// resonators, read through a tone filter, the pickup and an output filter, and placed in stereo.
// All keys share the voice's six work buffers and use them in turn while they render.
//
// Prepare creates the key's seven blocks (it may allocate); everything else runs on the audio
// thread between or during pieces and never allocates.
#include "plugins/framework/dsp_object.h"
#include "plugins/framework/filter_blocks.h"
#include "plugins/framework/modulators.h"
#include "plugins/instrumentdsp/epiano/piano_resonators.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

constexpr int32_t kPianoKeyBuffers = 6;
constexpr int32_t kPianoKeys = 88;
constexpr int32_t kPianoLowestNote = 21;

// What ConfigureKey takes: one note's values from the voice's tables, the voice-wide values and
// the sample rate.
struct ElectricPianoKeySettings {
    int32_t exciterShape = 0;
    float exciterValues[4] = {};
    float tineFrequency = 0.0f;
    float tineStrikeDamping = 0.0f;
    float tineReleaseDamping = 0.0f;
    float tineRingTime = 0.0f;
    float partialRingTime = 0.0f;
    float partial1Frequency = 0.0f;
    float partial1StrikeDamping = 0.0f;
    float partial1ReleaseDamping = 0.0f;
    float partial1Gain = 0.0f;
    float partial2Frequency = 0.0f;
    float partial2StrikeDamping = 0.0f;
    float partial2ReleaseDamping = 0.0f;
    float partial2Gain = 0.0f;
    float tineClampBound = 0.0f;
    float toneFilterFrequency = 0.0f;
    float toneFilterResonance = 0.0f;
    float toneGain = 0.0f;
    float pickupOffset = 0.0f;
    float outputFilterFrequency = 0.0f;
    float outputFilterResonance = 0.0f;
    float outputFilterGain = 0.0f;
    float stereoWidth = 0.0f;
    int32_t velocityCurve = 0;
    float exciterValue7 = 0.0f;
    float exciterValue6 = 0.0f;
    float sampleRate = 44100.0f;
};

class ElectricPianoKey : public DspObject {
public:
    explicit ElectricPianoKey(const DspAlgorithm* engine);
    ~ElectricPianoKey() override;

    // Ports 0..5 are the six shared work buffers.
    const float* SetInput(int32_t index, const float* buffer) override;
    float* SetOutput(int32_t, float* buffer) override { return buffer; }
    const float* SetControlInput(int32_t, const float* buffer) override { return buffer; }
    void Prepare() override;
    void Reset() noexcept override;
    // Note-on: restarts the exciter and the dampings without clearing the resonators, so a
    // re-strike adds to a ringing tine.
    void Restart() noexcept override;
    // Note-off.
    void Spare() noexcept override;
    void ProcessLanes(int32_t, int32_t, DspObject* const*) noexcept override {}
    void Process() noexcept override {}

    void ConfigureKey(const ElectricPianoKeySettings& s) noexcept;
    // True when v is the version the key was last configured with; v becomes that version.
    bool CheckVersion(uint32_t v) noexcept;
    void SetVelocity(float v) noexcept { velocity = v; }
    void SetPitchRatio(float r) noexcept;
    // A silent key's tine is stopped here, so a pitch change reaches it at once.
    bool IsSounding() noexcept;
    // Adds the key into 1 or 2 outputs, each advanced by `stride`; other counts write nothing.
    void RenderKey(int32_t channels, float* const* outputs, int32_t stride) noexcept;

    int32_t sounding = 0;
    int32_t keyIndex = 0;
    std::unique_ptr<GammaPulse> exciter;
    std::unique_ptr<TineResonator> tine;
    std::unique_ptr<DampedResonator> partial1, partial2;
    std::unique_ptr<StateVariableFilter> toneFilter;
    std::unique_ptr<PickupNonlinearity> pickup;
    std::unique_ptr<StateVariableFilter> outputFilter;
    float* buffers[kPianoKeyBuffers] = {};
    float tineStrikeDamping = 0.0f, tineReleaseDamping = 0.0f;
    float tineClampBound = 0.0f;
    float partial1StrikeDamping = 0.0f, partial2StrikeDamping = 0.0f;
    float partial1ReleaseDamping = 0.0f, partial2ReleaseDamping = 0.0f;
    float leftGain = 0.0f, rightGain = 0.0f;
    float level = 0.0f;
    float toneGain = 0.0f;
    uint32_t settingsVersion = 0;
    int32_t velocityCurve = 0;
    float velocity = 0.0f;
};

} // namespace mizar::plugins
