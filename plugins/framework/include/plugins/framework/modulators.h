/*
 * Three block-rate modulation sources share one life cycle: buffers are connected and parameters
 * set, Prepare runs, then Reset or Restart starts a note and processing is called piece after
 * piece. Phase, level and countdown stay in each object between those calls. Lfo and AdsrEnvelope
 * send Process through ProcessLanes with stride 1 and no lane list, so a single voice and a lane
 * group share one entry point, while GammaPulse works in Process alone. Inline setters write
 * plain, non-atomic fields, so they must not run on another thread during processing.
 */
#pragma once
// The synthesizer voices' modulation sources, one value per control block: Lfo (ten waveforms, rate,
// symmetry and shape inputs, note-start fades, cycle alignment) and AdsrEnvelope (exponential stages
// aimed past their end levels, velocity-scaled peak and attack, a quick linear fade for stealing).
//
// Prepare may allocate; Reset, Restart, note operations and processing run on the audio thread.
#include "plugins/framework/dsp_object.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

// A new state starts from seed 0, so freshly made generators give the same series until their
// seeds are changed.
struct LfoRandomState {
    float scale = 4.656613e-10f;
    uint32_t seed = 0;
    // seed x 1664525 + 1013904223 as a signed value times 2^-31.
    float Next() noexcept {
        // The arithmetic must stay unsigned: it wraps modulo 2^32 by definition, where a signed
        // product would overflow. From seed 0 the first step stores 1013904223 and Next answers
        // about 0.472.
        seed = seed * 1664525u + 1013904223u;
        // The top bit becomes the sign, which spreads the results over -1 to 1. Exactly 1.0 can
        // occur, because float rounds the largest integers up to 2^31.
        return float(int32_t(seed)) * scale;
    }
};

class Lfo : public DspObject {
public:
    explicit Lfo(const DspAlgorithm* engine);

    float* SetOutput(int32_t index, float* buffer) override;
    // 0 rate (null: zero buffer), 1 symmetry, 2 shape (null disconnects).
    const float* SetControlInput(int32_t index, const float* buffer) override;
    void Prepare() override;
    void Reset() noexcept override;
    void Restart() noexcept override;
    void ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept override;
    void Process() noexcept override { ProcessLanes(1, 0, nullptr); }

    void LfoSetRateHz(float hz) noexcept;
    void LfoSetRateCycles(float cycles_per_sample) noexcept;
    void LfoSetRateModulation(float amount) noexcept;
    // The cast drops the fraction, so 3.9 selects waveform 3; no range check is made here.
    void LfoSetWaveform(float number) noexcept { waveform = int32_t(number); }
    void LfoSetFade(float ms) noexcept;
    void LfoSetSyncOffset(int32_t samples) noexcept { syncOffset = samples; }

    std::unique_ptr<LfoRandomState> random;
    // This pointer and rateInput have no initialiser, so the constructor must set both before
    // processing.
    float* output;
    const float* rateInput;
    const float* symmetryInput = nullptr;
    const float* shapeInput = nullptr;
    float fadeLevel = 0.0f;
    float heldValue = 0.0f;
    float smoothedValue = 0.0f;
    float phase = 0.0f;
    float fadeCoefficient = 0.0f;
    float randomCoefficient = 0.0f;
    float squareCoefficient = 0.0f;
    float fadeStart = 1.0f;
    float fadeTarget = 1.0f;
    float rate = 0.0f;
    float rateModulation = 0.0f;
    int32_t fadeMode = 2;
    int32_t waveform = 0;
    int32_t syncOffset = -1;

private:
    float Coefficient(float ms) const noexcept;
    void Waveforms(int32_t stride, int32_t lane, int32_t blocks) noexcept;
};

class AdsrEnvelope : public DspObject {
public:
    // Release doubles as the idle stage: value 0 with a level of 0 means that the envelope has
    // finished.
    enum Stage : int32_t { kRelease = 0, kAttack = 1, kDecay = 2, kSustain = 3, kQuickFade = 4 };

    explicit AdsrEnvelope(const DspAlgorithm* engine);

    float* SetOutput(int32_t index, float* buffer) override;
    void Reset() noexcept override { level = 0.0f, stage = kRelease; }
    // This sets only stage and level, so peak and attack keep the values of the last velocity
    // given to AdsrEnvelopeStartNote.
    void Restart() noexcept override { AdsrEnvelopeNoteOn(); }
    void Spare() noexcept override { AdsrEnvelopeNoteOff(); }
    void ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept override;
    void Process() noexcept override { ProcessLanes(1, 0, nullptr); }

    // The level drops to 0 even when the envelope is still sounding, so a retrigger at 0.7 begins
    // its attack from 0, not from 0.7.
    void AdsrEnvelopeNoteOn() noexcept { stage = kAttack, level = 0.0f; }
    // The level is left alone, so the release falls from wherever the note stood, even in
    // mid-attack.
    void AdsrEnvelopeNoteOff() noexcept { stage = kRelease; }
    // Both tests are needed: a note just started has level 0 but is in attack, and a released note
    // is in stage 0 but may still have a level above 0.
    bool AdsrEnvelopeIsActive() const noexcept { return level > 0.0f || stage != kRelease; }
    // A linear fade to zero over n control blocks; answers n, or 0 when idle.
    int32_t AdsrEnvelopeQuickFade(int32_t n) noexcept;
    // Answers the attack time in control blocks.
    float AdsrEnvelopeStartNote(float velocity) noexcept;
    void AdsrEnvelopeSetDecayTime(float ms) noexcept { decayCoefficient = Coefficient(ms); }
    void AdsrEnvelopeSetReleaseTime(float ms) noexcept { releaseCoefficient = Coefficient(ms); }
    // Both attack times stay in milliseconds, unlike decay and release, because the attack used
    // depends on each note's velocity.
    void AdsrEnvelopeSetAttackTimeSoft(float ms) noexcept { softAttack = ms; }
    void AdsrEnvelopeSetAttackTimeHard(float ms) noexcept { hardAttack = ms; }
    void AdsrEnvelopeSetVelocitySensitivity(float v) noexcept { velocitySensitivity = v; }
    void AdsrEnvelopeSetTimeScale(float x) noexcept { timeScale = Scale(x); }
    void AdsrEnvelopeSetDecayScale(float x) noexcept { decayScale = Scale(x); }
    void AdsrEnvelopeSetSustainLevel(float v) noexcept;
    void AdsrEnvelopeSetSustainTime(float ms) noexcept;
    void AdsrEnvelopeSetEndOnZero(uint8_t f) noexcept { endOnZero = f; }

    float* output;
    float level = 0.0f;
    float decayTargetBase = 0.0f, decayThresholdBase = 0.0f, sustainTargetBase = 0.0f;
    float softAttack = 0.0f, hardAttack = 0.0f;
    float velocitySensitivity = 0.0f;
    float attackTarget = 0.0f, peakGain = 0.0f, decayTarget = 0.0f, decayThreshold = 0.0f,
          sustainTarget = 0.0f;
    float timeScale = 1.0f;
    float attackCoefficient = 0.0f;
    float decayCoefficient = 0.0f;
    float decayScale = 1.0f;
    float sustainCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float sustainLevel = 0.0f;
    float sustainTime = 0.0f;
    float fadeStep = 0.0f;
    int32_t fadeCount = 0;
    // An exponential aimed at 0 itself would only approach it. Aimed at -0.001, a fall from 1.0
    // crosses 0 after about 6.9 time constants, the natural logarithm of 1.001 / 0.001.
    float floorTarget = -0.001f;
    int32_t stage = kRelease;
    uint8_t endOnZero = 0;

private:
    float Coefficient(float ms) const noexcept;
    static float Scale(float x) noexcept;
    void AdsrEnvelopeRecompute() noexcept;
};

class GammaPulse : public DspObject {
public:
    explicit GammaPulse(const DspAlgorithm* engine);

    float* SetOutput(int32_t index, float* buffer) override;
    void Reset() noexcept override;
    void Restart() noexcept override;
    // One lane only.
    void ProcessLanes(int32_t, int32_t, DspObject* const*) noexcept override {}
    // This is the only processing entry that does work; a call to ProcessLanes leaves the output
    // buffer untouched.
    void Process() noexcept override;

    void GammaPulseSetShape(int32_t order, float d0, float d1, float gain, float sensitivity, float delay0_s,
                            float delay1_s) noexcept;
    void GammaPulseSetStrike(float v) noexcept { strike = v; }
    // The test is for nonzero, so a countdown has to land exactly on 0 to end the wait.
    bool GammaPulseDelayPending() const noexcept { return delayCountdown != 0; }

    float tau = 0.0f;
    float gain = 0.0f;
    float amplitude = 0.0f;
    float sensitivity = 0.0f;
    float strike = 0.0f;
    float decay0 = 0.0f, decay1 = 0.0f;
    float decayStep = 0.0f;
    float delay0 = 0.0f, delay1 = 0.0f;
    int32_t order = 0;
    int32_t delayCountdown = 0;
    float time = 0.0f;
    float endTime = 0.0f;
    float decayState = 0.0f;
    float rateFactor = 1.0f;
    float* output;
};

} // namespace mizar::plugins
