#pragma once
// The excitation of the clavinet-type string: at a key strike it rises to a level for a contact
// time that shortens with velocity (2 to 15 ms), optionally with noise; at key release a negative
// damping impulse. Level and noise follow the key through two key-tracking curves, and a table of
// 128 fixed pseudo-random values gives every key its own repeatable variation. Tuned at 44.1 kHz.
//
// Construction and Prepare allocate; strike, release, note operations and processing run on the
// audio thread without allocation.
#include "plugins/framework/pitched_oscillator.h"
#include "plugins/instrumentdsp/key_track_curve.h"

#include <memory>

namespace mizar::plugins {

class StringExciter : public PitchedOscillator {
public:
    StringExciter(const DspAlgorithm* engine, const float* positions, int32_t count);

    float* SetOutput(int32_t index, float* buffer) override;
    // 0 pitch, 1 noise modulation (control rate).
    const float* SetControlInput(int32_t index, const float* buffer) override;
    void Prepare() override;
    void Reset() noexcept override { sampleCounter = 0; }
    void Restart() noexcept override { StringExciterNoteOn(); }
    void Spare() noexcept override { StringExciterNoteOff(); }
    void ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept override;
    void Process() noexcept override { ProcessLanes(1, 0, nullptr); }

    void StringExciterNoteOn() noexcept;
    void StringExciterNoteOff() noexcept;
    virtual void StringExciterStrike(float velocity, float pitch) noexcept;
    virtual void StringExciterRelease(float release_velocity) noexcept;
    void StringExciterSetReleaseAmount(float v) noexcept { releaseAmount = v; }
    void SetReleaseLevel(float v) noexcept { releaseLevel = v; }
    void SetReleaseVelocitySensitivity(float v) noexcept { releaseVelocitySensitivity = v; }
    void SetReleaseVariation(float v) noexcept { releaseVariation = v; }
    void SetReleaseTimeShaping(float v) noexcept { releaseTimeShaping = v; }
    void SetTimeFactor(float v) noexcept { timeFactor = v; }
    void SetAttackTime(float v) noexcept { attackTime = v; }
    void SetNotchDepthBase(float v) noexcept { notchDepthBase = v; }
    void SetNotchDepthVariation(float v) noexcept { notchDepthVariation = v; }
    void SetPostContactTime(float v) noexcept { postContactTime = v; }
    void SetSoftHardness(float v) noexcept { softHardness = v; }
    void SetHardHardness(float v) noexcept { hardHardness = v; }
    void SetNoiseMode(uint8_t v) noexcept { noiseMode = v; }
    void SetNoiseModulationDepth(float v) noexcept { noiseModulationDepth = v; }
    void SetNoiseAmount(float v) noexcept { noiseAmount = v; }
    void SetNoiseVelocityExponent(float v) noexcept { noiseVelocityExponent = v; }
    // Before Prepare there are no curves and these change nothing.
    void SetNoiseCurveValue(int32_t index, float v) noexcept;
    void SetStrikeCurveValue(int32_t index, float v) noexcept;

    float strikeVelocity = 0.0f;
    float targetLevel = 0.0f, targetSlope = 0.0f;
    float level = 0.0f, levelCoefficient = 1.0f, postContactCoefficient = 1.0f;
    float outputState = 0.0f, outputCoefficient = 0.0f;
    int32_t contactCountdown = 0;
    float contactReciprocal = 0.0f;
    float softHardness = 0.0f, hardHardness = 0.0f;
    int32_t sampleCounter = 0;
    int32_t lengthLimit = 1000;
    float releaseAmount = 1.0f, timeFactor = 1.0f, attackTime = 0.0f, postContactTime = 0.0f;
    float notchDepth = 0.0f, notchDepthBase = 0.0f, notchDepthVariation = 0.0f;
    const float* noiseModulationInput;
    float noiseModulationDepth = 0.0f;
    float noiseAmount = 0.0f, noiseVelocityExponent = 0.0f, noiseAmplitude = 0.0f;
    int32_t positionCount;
    std::unique_ptr<float[]> positions;
    std::unique_ptr<KeyTrackCurve> noiseCurve, strikeCurve;
    float releaseVelocitySensitivity = 0.0f, releaseLevel = 0.0f, releaseVariation = 0.0f,
          releaseTimeShaping = 0.0f;
    std::unique_ptr<float[]> noiseTable;
    uint32_t randomSeed;
    int32_t keyIndex = 0;
    uint8_t noiseMode = 0;
    uint8_t keyDown = 0;
    float rateRatio = 1.0f, rateRatioInv = 1.0f;

private:
    float SampleCoefficient(float ms) const noexcept;
    float NextNoise() noexcept;
};

// The clavinet-type voice's name for it.
using PluckExciter = StringExciter;

} // namespace mizar::plugins
