#pragma once
// The string of one clavinet-type key: a waveguide loop (fractional delay line closed through up
// to 20 allpass dispersion sections, an excitation input, a one-pole loss filter and a smoothed
// loop gain) read by two pickups of near and far taps, panned to a stereo pair. Eight key-tracking
// curves give its per-key losses, tension, dispersion and release damping.
//
// Construction and Prepare allocate; the rest runs on the audio thread and never allocates.
#include "plugins/framework/pitched_oscillator.h"
#include "plugins/instrumentdsp/clavinet/fractional_delay_line.h"
#include "plugins/instrumentdsp/key_track_curve.h"

#include <array>
#include <cstdint>
#include <memory>

namespace mizar::plugins {

// 440 x 2^((m - 69) / 12) from the shared note and cent tables (the fraction in whole cents).
float PluckedNoteFrequency(float note) noexcept;

class PluckedString : public PitchedOscillator {
public:
    enum Curve : int32_t {
        kTension,
        kFilterDamping,
        kGainDamping,
        kDispersionCount,
        kDispersionFrequency,
        kReleaseDamping,
        kControlFilter,
        kControlGain,
        kCurveCount
    };
    // keys may be null: a single key at 60.
    PluckedString(const DspAlgorithm* engine, const float* keys, int32_t key_count);
    ~PluckedString() override;

    const float* SetInput(int32_t port, const float* buffer) override;
    float* SetOutput(int32_t port, float* buffer) override;
    const float* SetControlInput(int32_t port, const float* buffer) override;
    void Prepare() override;
    void Reset() noexcept override;
    void Restart() noexcept override; // Trigger
    void Spare() noexcept override;   // Release
    void ProcessLanes(int32_t lane_count, int32_t lane_index, DspObject* const* group) noexcept override;
    void Process() noexcept override { ProcessLanes(1, 0, nullptr); }

    void SetInterleavedOutput(uint8_t on) noexcept { interleaved = on; }
    bool IsSounding() noexcept;
    void FadeOut(int32_t blocks) noexcept;
    void SetNote(float velocity, float note, float up_range, float down_range) noexcept;
    void SetReleaseVelocity(float) noexcept {}
    void SetPickupMode(int32_t mode) noexcept;
    void SetPickupPanOffset(float v) noexcept { panOffset = v, UpdatePickupGains(); }
    void SetPickupKeySpread(float v) noexcept { keySpread = v, UpdatePickupGains(); }
    void SetPickupPosition(int32_t which, float position) noexcept; // 0 A low, 1 A high, 2 B low, 3 B high
    void SetToneLow(float v) noexcept { toneLow = v; }
    void SetToneHigh(float v) noexcept { toneHigh = v; }
    void SetTensionDepth(float v) noexcept { tensionDepth = v; }
    void SetDispersionCountScale(float v) noexcept { dispersionCountScale = v; }
    void SetDispersionFrequencyScale(float v) noexcept { dispersionFrequencyScale = v; }
    void SetDispersionSpread(float v) noexcept { dispersionSpread = v; }
    void SetReleaseDampingExponent(float v) noexcept {
        releaseDampingExponent = v, filterLossDirty = gainLossDirty = 1;
    }
    void SetReleaseFilterExponent(float v) noexcept { releaseFilterExponent = v, filterLossDirty = 1; }
    void SetFilterDampingExponent(float v) noexcept { filterDampingExponent = v, filterLossDirty = 1; }
    void SetGainDampingExponent(float v) noexcept { gainDampingExponent = v, gainLossDirty = 1; }
    // The value of key point `index` of a curve; used by the next SetNote.
    void SetCurvePoint(Curve curve, int32_t index, float value) noexcept;
    void UpdatePickupGains() noexcept;

    // Pickup positions of the current note, and the taps and tail they give for a loop length.
    float PickupPosition(int32_t pickup) const noexcept;
    void ComputeTaps(float length, int32_t* out_taps, int32_t& tail) const noexcept;

    uint8_t sounding = 0, initPending = 0, keyHeld = 0;
    std::unique_ptr<FractionalDelayLine> loop;
    int32_t pickupMode = 0;
    uint8_t pickupOn[2] = {1, 0};
    uint8_t pickupWasOn[2] = {0, 0};
    uint8_t tapsChanged = 0;
    int32_t tapGlideLeft = 0, tapGlideLength = 256;
    float tapGlideStep = 1.0f / 256.0f;
    int32_t taps[4] = {5, 5, 5, 5}, previousTaps[4] = {5, 5, 5, 5};
    float tapPositions[4] = {5.0f, 5.0f, 5.0f, 5.0f};
    float tapIncrements[4] = {};
    float pickupPositions[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float toneLow = 0.9f, toneHigh = 0.9f, pickupLeak = 0.9f, level = 1.0f;
    float lastFrequency = -1.0f, lossState = 0.0f, peak = 0.0f, amplitude = 0.0f;
    float peakDecay = 0.99f, amplitudeCoefficient = 0.5f, loopGain = 0.0f;
    float heldGainCoefficient = 1.0f, releasedGainCoefficient = 1.0f;
    float pickupStates[4] = {};
    float silenceThreshold = 0.00003f;
    int32_t silenceLimit = 44100, silentSamples = 0;
    float note = 60.0f, noteFrequency = 0.0f, tuningCosine = 0.0f, lossDelay = 0.0f,
          lastLossCoefficient = -1.0f;
    float noteTension = 0.0f, noteFilterDamping = 0.0f, noteControlFilter = 0.0f, noteGainDamping = 0.0f,
          noteControlGain = 0.0f;
    float dispersionSpread = 0.0f, noteReleaseDamping = 0.0f;
    std::unique_ptr<float[]> keys;
    int32_t keyCount = 1;
    std::array<std::unique_ptr<KeyTrackCurve>, kCurveCount> curves;
    float dispersionCountScale = 1.0f, dispersionFrequencyScale = 1.0f, tensionDepth = 1.0f;
    float filterDampingExponent = 1.0f, gainDampingExponent = 1.0f;
    float releaseDampingExponent = 1.0f, releaseFilterExponent = 1.0f, releaseGainExponent = 1.0f;
    float* secondOutput = nullptr;
    const float* controlInput;
    const float* excitationInput;
    float dispersionDelay = 0.0f, tuningHarmonic = 1.0f;
    std::unique_ptr<float[]> dispersionCoefficients, dispersionStates;
    int32_t dispersionCount = 20, dispersionTail = 10;
    float panOffset = 0.0f, keySpread = 0.0f;
    float targetGains[4] = {1.0f, 0.5f, 0.5f, 1.0f}, gains[4] = {1.0f, 0.5f, 0.5f, 1.0f};
    float fadeGain = 1.0f, fadeStep = 0.0f;
    int32_t fadeLeft = 0;
    uint8_t secondOutputOn = 0, gainsRamping = 0, interleaved = 0;
    float filterLoss = 0.0f, gainLoss = 0.0f;
    uint8_t filterLossDirty = 1, gainLossDirty = 1;
    float rateRatio = 1.0f, inverseRateRatio = 1.0f;

private:
    void RenderLane(int32_t stride, int32_t lane) noexcept;
    float TapsMovedFrom(const int32_t* fresh) const noexcept;
};

} // namespace mizar::plugins
