#pragma once
// The vocoder's pitch tracker: follows the fundamental of a monophonic voice by timing the peaks of
// its low-passed slope against a threshold that recovers between peaks, refines each peak between
// samples, optionally pulls the estimate towards the nearest enabled note and glides the result.
// Output: cycles per sample (Hz / rate), one value per sample.
//
// Construction, Prepare and the setters run at set-up or between blocks; Reset and Process run on
// the audio thread and never allocate.
#include "plugins/framework/dsp_object.h"

#include <cstdint>

namespace mizar::plugins {

constexpr int32_t kPitchTrackerNotes = 84;

class VocoderPitchTracker : public DspObject {
public:
    explicit VocoderPitchTracker(const DspAlgorithm* engine);

    const float* SetInput(int32_t index, const float* buffer) override;
    float* SetOutput(int32_t index, float* buffer) override;
    // Picks the low-pass for the engine's rate; maximum frequency 500 Hz, no glide.
    void Prepare() override;
    // Clears the running state; coefficients, table and flags stay.
    void Reset() noexcept override;
    void Process() noexcept override;

    // Peaks closer than one period of hz are rejected. Refuses hz <= 0 (answers false, no change).
    bool VocoderPitchTrackerSetMaxFrequency(float hz) noexcept;
    void VocoderPitchTrackerSetGlide(float ms) noexcept;
    // 0 .. 1; 0 switches quantizing off.
    void VocoderPitchTrackerSetQuantizeStrength(float s) noexcept;
    void VocoderPitchTrackerSetNoteEnabled(int32_t pitch_class, bool on) noexcept;
    // The table's entry 45 (an A) sits at hz; entry 0 is the C 45 semitones below.
    void VocoderPitchTrackerSetReferencePitch(float hz) noexcept;

    const float* input;
    float* output;
    double inputHistory[6] = {};
    double outputHistory[6] = {};
    double coefficients[6] = {};
    float previousLowPass = 0.0f;
    float threshold = 1.0f;
    float previousSlope[2] = {};
    float previousFraction = 0.0f;
    float smoothingCoefficient = 1.0f;
    float recoveryCoefficient = 0.0f;
    float smoothed = 0.0f;
    int64_t lastPeakTime = 0;
    float estimate = 0.0f;
    float maxFrequency = 0.0f;
    float quantizeStrength = 0.0f;
    uint8_t armed = 0;
    uint8_t quantizeOn = 0;
    // A peak has been seen since construction or Reset: the first one only sets the reference.
    uint8_t referenced = 0;
    float noteTable[kPitchTrackerNotes] = {};
    uint8_t noteEnabled[12] = {};

private:
    float Quantize(float f) const noexcept;
    // The engine's 32-bit block position extended to a 64-bit clock, so peak periods survive its
    // wrap; a jump backwards gives a negative period, which is rejected.
    int64_t BlockClock() noexcept;

    int64_t clock = 0;
    int32_t lastBlockPosition = 0;
    bool clockStarted = false;
};

} // namespace mizar::plugins
