/*
 * Estimates the pitch of a voice from the spacing of the steepest rises in its low-passed waveform
 * and writes it, per sample, in cycles per sample. Process filters each sample, follows the
 * squared slope with a decaying threshold and takes the first sample that fails to exceed it as
 * the end of a peak. The time between two peaks, refined to a fraction of a sample, becomes the
 * estimate, which may be pulled towards an enabled note and is then smoothed. Prepare puts the
 * frequency limit and both time constants back to defaults, so those settings have to be made
 * after it.
 */
#include "plugins/instrumentdsp/vocoder/pitch_tracker.h"

#include <cmath>

namespace mizar::plugins {
namespace {

// Keeps the smoothed value from decaying into denormals, where float arithmetic can be very slow.
constexpr float kGuard = 1.0e-10f;
// Unit gain at DC for the 44.1 kHz set; the same scale serves all four.
constexpr double kInputScale = 7.9029988263e-05;
constexpr float kDefaultMaxHz = 500.0f;
constexpr float kFastRecoveryMs = 50.0f;
constexpr float kFastRecoveryFromHz = 400.0f;
constexpr float kSearchStart = 10000.0f;

// Sixth-order all-pole low-passes, -3 dB at 2 kHz at their nominal rate: a1 .. a6.
struct LowPassSet {
    float below;
    double a[6];
};
constexpr LowPassSet kLowPassSets[] = {
    {46000.0f, {3.9327039281, -6.6090468543, 6.0561299283, -3.1834024751, 0.9082488044, -0.1096912506}},
    {86000.0f, {4.0883700035, -7.1105300039, 6.7183877012, -3.6302509928, 1.0619358643, -0.1312043852}},
    {92000.0f, {4.9267631561, -10.169045622, 11.252139079, -7.0376973448, 2.3584838679, -0.3307734914}},
    {0.0f, {5.01120623, -10.511187945, 11.809705055, -7.4943824606, 2.5464385113, -0.3618611711}},
};

float RecoveryCoefficient(float ms, float rate) {
    // After ms milliseconds about a tenth of the distance is left, because exp(-2.3) is 0.1. With
    // 50 ms at 44100 Hz the result is about 0.00104 per sample.
    return float(1.0 - std::exp(-2300.0 / (double(rate) * ms)));
}

} // namespace

VocoderPitchTracker::VocoderPitchTracker(const DspAlgorithm* e)
    : DspObject(e), input(DspZeroBuffer()), output(DspScratchBuffer()) {
    recoveryCoefficient = RecoveryCoefficient(kFastRecoveryMs, engine->sampleRate);
    maxFrequency = kDefaultMaxHz * engine->sampleRateInv;
}

const float* VocoderPitchTracker::SetInput(int32_t index, const float* buffer) {
    return DspObjectSetInputFirst(input, index, buffer);
}

float* VocoderPitchTracker::SetOutput(int32_t index, float* buffer) {
    return DspObjectSetOutputFirst(output, index, buffer);
}

void VocoderPitchTracker::Prepare() {
    const float fs = engine->sampleRate;
    // The last row is the fallback: its limit of 0 never matches a real rate. So 44100 picks the
    // first row, 48000 the second, 88200 the third and 96000 the last.
    const LowPassSet* set = &kLowPassSets[3];
    for (const LowPassSet& s : kLowPassSets)
        if (fs < s.below) {
            set = &s;
            break;
        }
    for (int i = 0; i < 6; ++i)
        coefficients[i] = set->a[i];
    maxFrequency = kDefaultMaxHz / fs;
    smoothingCoefficient = 1.0f;
    recoveryCoefficient = RecoveryCoefficient(kFastRecoveryMs, fs);
}

// Clears the signal state but leaves the settings, the note table and the block clock alone. With
// referenced at 0, the first peak afterwards only sets a reference and yields no estimate.
void VocoderPitchTracker::Reset() noexcept {
    for (int i = 0; i < 6; ++i)
        inputHistory[i] = outputHistory[i] = 0.0;
    previousLowPass = 0.0f;
    previousSlope[0] = previousSlope[1] = 0.0f;
    previousFraction = 0.0f;
    armed = 0;
    smoothed = 0.0f;
    estimate = 0.0f;
    lastPeakTime = 0;
    referenced = 0;
    // One is the resting level: a flat signal has slope 0, and (1 + 0) squared is 1.
    threshold = 1.0f;
}

bool VocoderPitchTracker::VocoderPitchTrackerSetMaxFrequency(float hz) noexcept {
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(hz > 0.0f)) return false;
    const float fs = engine->sampleRate;
    maxFrequency = hz / fs;
    // The two branches meet at 400 Hz, where 20000 / 400 is 50 ms. A limit of 100 Hz gives 200 ms,
    // so the threshold falls more slowly for low voices.
    const float ms = hz >= kFastRecoveryFromHz ? kFastRecoveryMs : 20000.0f / hz;
    recoveryCoefficient = RecoveryCoefficient(ms, fs);
    return true;
}

void VocoderPitchTracker::VocoderPitchTrackerSetGlide(float ms) noexcept {
    // A coefficient of 1 makes the output follow the estimate without glide.
    smoothingCoefficient = ms > 0.0f ? RecoveryCoefficient(ms, engine->sampleRate) : 1.0f;
}

void VocoderPitchTracker::VocoderPitchTrackerSetQuantizeStrength(float s) noexcept {
    quantizeStrength = s;
    quantizeOn = s != 0.0f;
}

void VocoderPitchTracker::VocoderPitchTrackerSetNoteEnabled(int32_t pitch_class, bool on) noexcept {
    if (pitch_class >= 0 && pitch_class < 12) noteEnabled[pitch_class] = on ? 1 : 0;
}

// Fills the table in cycles per sample at the current rate, so a new rate needs a new call. Entry
// 45 is the reference itself, entry 57 its octave; the reference therefore belongs to pitch class
// 9.
void VocoderPitchTracker::VocoderPitchTrackerSetReferencePitch(float hz) noexcept {
    const double f = double(hz) / engine->sampleRate;
    for (int32_t i = 0; i < kPitchTrackerNotes; ++i)
        noteTable[i] = float(std::pow(2.0, double(i - 45) / 12.0) * f);
}

float VocoderPitchTracker::Quantize(float f) const noexcept {
    float best = kSearchStart, target = 0.0f;
    bool found = false;
    for (int32_t i = 0; i < kPitchTrackerNotes; ++i) {
        if (!noteEnabled[i % 12]) continue;
        const float t = noteTable[i];
        const float d = std::fabs((f - t) / t);
        if (d < best) {
            best = d;
            target = t;
            found = true;
        }
    }
    return found ? f + (target - f) * quantizeStrength : f;
}

int64_t VocoderPitchTracker::BlockClock() noexcept {
    const int32_t position = engine->piecePosition;
    if (!clockStarted) {
        clock = position;
        clockStarted = true;
    } else {
        // The unsigned difference survives a wrap of the 32-bit position: from 2147483392 to
        // -2147483648 is still 256 frames. Read as signed, it also lets the clock follow a
        // position that moved back.
        clock += int32_t(uint32_t(position) - uint32_t(lastBlockPosition));
    }
    lastBlockPosition = position;
    return clock;
}

void VocoderPitchTracker::Process() noexcept {
    if (!active) return;
    const int32_t n = engine->pieceFrames;
    const int64_t start = BlockClock();
    const double* a = coefficients;
    double* xh = inputHistory;
    double* yh = outputHistory;
    const float* in = input;
    float* out = output;
    for (int32_t j = 0; j < n; ++j) {
        const double x = double(in[j]) * kInputScale + 1e-10;
        // The weights 1, 6, 15, 20, 15, 6, 1 are those of (1 + z^-1)^6. The histories hold the six
        // samples before x, newest first, so they may shift only after this sum.
        const double y = (x + xh[5]) + 6.0 * (xh[0] + xh[4]) + 15.0 * (xh[1] + xh[3]) + 20.0 * xh[2] +
                         a[0] * yh[0] + a[1] * yh[1] + a[2] * yh[2] + a[3] * yh[3] + a[4] * yh[4] +
                         a[5] * yh[5];
        for (int k = 5; k > 0; --k) {
            xh[k] = xh[k - 1];
            yh[k] = yh[k - 1];
        }
        xh[0] = x;
        yh[0] = y;
        const float lp = float(y);
        // The offset of 1 before squaring keeps the sign: a rise gives more than 1, a moderate
        // fall less than 1, so only rises can pass a threshold resting at 1.
        const float d = 1.0f + lp - previousLowPass;
        previousLowPass = lp;
        const float v = d * d;
        if (v > threshold) {
            threshold = v;
            armed = 1;
        } else {
            const int64_t t = start + j;
            if (armed) {
                armed = 0;
                const int64_t period = t - lastPeakTime;
                lastPeakTime = t;
                // The fraction of a rejected peak is kept too: that peak is the next reference.
                const float v1 = previousSlope[0], v2 = previousSlope[1];
                // Fits a parabola through the last three squared slopes; its vertex lies at the
                // fraction, counted from the middle one. For 1.0, 1.4, 1.2, c is -0.3 and the
                // fraction 0.167. A straight line has c = 0 and no vertex, hence the test.
                const float c = 0.5f * (v + v2 - 2.0f * v1);
                float fraction = c != 0.0f ? -0.5f * ((c - v2) + v1) / c : 0.0f;
                fraction = fraction < -1.0f ? -1.0f : (fraction > 1.0f ? 1.0f : fraction);
                // At 44100 Hz and a 500 Hz limit a period of 88 samples is rejected and 89
                // accepted. A rejected peak leaves the old estimate standing.
                if (referenced && period > 0 && 1.0f / float(period) < maxFrequency) {
                    // Both peaks are noticed one sample late, so that delay cancels. A period of
                    // 100 with fractions 0.2 and then -0.1 is really 99.7 samples.
                    estimate = 1.0f / (float(period) - previousFraction + fraction);
                    if (quantizeOn) estimate = Quantize(estimate);
                }
                previousFraction = fraction;
                referenced = 1;
            }
            // Near a low tone's crest the threshold would fall faster than the slope and re-arm a
            // sample or two later, shortening every period: it holds for one shortest period.
            if (float(t - lastPeakTime) * maxFrequency >= 1.0f)
                threshold += (1.0f - threshold) * recoveryCoefficient;
        }
        smoothed += (estimate - smoothed + kGuard) * smoothingCoefficient;
        if (smoothed < 0.0f) smoothed = 0.0f;
        out[j] = smoothed;
        previousSlope[1] = previousSlope[0];
        previousSlope[0] = v;
    }
}

} // namespace mizar::plugins
