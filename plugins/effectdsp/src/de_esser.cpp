/*
 * Lowers a treble band while that band, weighted by the sensitivity, is stronger than the whole
 * signal. DeEsserKernelSetParams designs two band-passes, one to detect and one to suppress, each
 * run as two equal sections in cascade. ProcessChannel compares a follower on the detector band
 * with one on the full input, glides an amount between 0 and 1 accordingly, and adds the inverted
 * suppression band scaled by it. Filter states, followers and amount are kept per channel, so
 * DeEsserKernelConfigure has to come before processing.
 */
#include "plugins/effectdsp/de_esser.h"

#include "graphics/exceptions.h"

#include <cmath>
#include <new>

namespace mizar::plugins {
namespace {

constexpr double kPi = 3.14159265359;
constexpr float kFollowerMs = 160.0f;

struct BandPass {
    float b, a1, a2;
};

// Peak gain exactly 1 at f with gain b; a deeper suppression widens the band through q.
BandPass Design(float f, float fs, float q_scale) {
    f = LimitCorner(f, fs); // above 0.45 of the rate the sections would not be stable
    const double w = kPi * double(f) / double(fs);
    const double k = 1.0 / std::tan(w);
    // r is w / tan(w), which is near 1 at low corners and shrinks towards half the rate. It scales
    // the quality factor so the bandwidth is not squeezed by the tangent mapping.
    const double r = double(f) / (std::tan(w) * double(fs) * 0.3183098861837697);
    const double a = k / (1.2 * r * double(q_scale));
    const double a0 = 1.0 + a + k * k;
    const float b = float(a / a0);
    // At 6 kHz, a rate of 48 kHz and q_scale 1 this gives b = 0.237, a1 = -1.079 and a2 = 0.526.
    return {b, float(2.0 * (1.0 - k * k) / a0), 1.0f - 2.0f * b};
}

// Zeros at 0 Hz and at half the rate come from w - w2. The gain b is left out: callers fold it
// into the input, so a cascade of two needs one product, b squared.
inline float Section(float x, float a1, float a2, float& w1, float& w2) {
    const float w = x - a1 * w1 - a2 * w2;
    const float y = w - w2;
    w2 = w1;
    w1 = w;
    return y;
}

// Falling values are flushed well before they could turn denormal in a long silence.
constexpr float kFlush = 1.0e-30f;

// Jumps up at once and glides down, so both followers hold peaks for the same time and stay
// comparable.
inline void Follow(float& e, float v, float coefficient) {
    if (v > e)
        e = v;
    else
        e += coefficient * (v - e);
    if (e < kFlush) e = 0.0f;
}

} // namespace

int32_t DeEsserKernel::DeEsserKernelConfigure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    std::unique_ptr<ChannelState[]> fresh(new (std::nothrow) ChannelState[size_t(inputs)]);
    if (!fresh) graphics::GfxThrowAllocationError();
    channels = std::move(fresh);
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

int32_t DeEsserKernel::DeEsserKernelReset() noexcept {
    for (int32_t c = 0; channels && c < inputChannels; ++c) {
        ChannelState& s = channels[size_t(c)];
        // Cleared member by member because the atomic flag makes the state non-assignable.
        // Coefficients stay, so no new set is needed afterwards.
        s.d1w1 = s.d1w2 = s.d2w1 = s.d2w2 = s.s1w1 = s.s1w2 = s.s2w1 = s.s2w2 = 0.0f;
        s.wholeFollower = s.bandFollower = s.amount = 0.0f;
        s.active.store(0, std::memory_order_relaxed);
    }
    return 0;
}

int32_t DeEsserKernel::DeEsserKernelSetParams(float suppression, float sensitivity, float suppression_hz,
                                              float detector_hz, float smoothing, float monitor,
                                              float sample_rate) {
    KernelClamp clamp;
    suppression = clamp(suppression, -20.0f, 0.0f);
    sensitivity = clamp(sensitivity, 0.0f, 100.0f);
    suppression_hz = clamp(suppression_hz, 1200.0f, 12000.0f);
    detector_hz = clamp(detector_hz, 1200.0f, 12000.0f);
    smoothing = clamp(smoothing, 0.0f, 50.0f);
    monitor = clamp(monitor, 0.0f, 3.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);
    const float a = float(std::pow(10.0, double(suppression) / 20.0));
    // The sensitivity weighs the detector band by 1 to 3. At 50 the factor is 2, so the band
    // triggers once its peak passes half that of the whole signal.
    const float s = 1.0f + 0.02f * sensitivity;
    // Passing a as q_scale lowers the quality factor for deeper cuts: at -20 dB it is a tenth,
    // which gives a far wider band.
    const BandPass sup = Design(suppression_hz, fs, a);
    suppressionSectionGain = sup.b * (a - 1.0f);
    // At the band's centre both sections together have gain 1, so x plus this path is x * (1 + a -
    // 1) = x * a. At -20 dB that is 0.1, at 0 dB the path is silent.
    suppressionGain = sup.b * sup.b * (a - 1.0f);
    suppressionA1 = sup.a1;
    suppressionA2 = sup.a2;
    const BandPass det = Design(detector_hz, fs, 1.0f);
    detectorSectionGain = det.b;
    detectorGain = det.b * det.b * s;
    detectorA1 = det.a1;
    detectorA2 = det.a2;
    followerCoefficient = GlideCoefficient(kFollowerMs, fs);
    smoothingCoefficient = GlideCoefficient(smoothing, fs);
    // Undoes the sensitivity factor, so listening to the detector band does not get louder with
    // the setting.
    monitorScale = 1.0f / s;
    const int32_t mode = TruncToInt(monitor);
    monitorDetector = mode == 1;
    monitorFull = mode == 2;
    monitorActive = mode == 3;
    return clamp.code();
}

// Answers in dB the magnitude of one section at a frequency given by the sines and cosines of its
// angle and of twice that angle. Selector 0 means the detector; other values mean the suppressor
// together with the direct path.
float DeEsserKernel::DeEsserKernelResponse(int32_t which, float sin1, float sin2, float cos1,
                                           float cos2) const noexcept {
    double n0, n1, n2, a1, a2;
    if (which == 0) {
        n0 = detectorSectionGain;
        n1 = 0.0;
        n2 = -double(detectorSectionGain);
        a1 = detectorA1;
        a2 = detectorA2;
    } else {
        const double c = suppressionSectionGain;
        // The numerator is the denominator plus c * (1 - z^-2), which puts the dry signal and the
        // section over one fraction.
        n0 = 1.0 + c;
        n1 = suppressionA1;
        n2 = double(suppressionA2) - c;
        a1 = suppressionA1;
        a2 = suppressionA2;
    }
    // The sign of the imaginary parts is dropped in numerator and denominator alike; squaring
    // makes that harmless.
    const double nr = n0 + n1 * cos1 + n2 * cos2, ni = n1 * sin1 + n2 * sin2;
    const double dr = 1.0 + a1 * cos1 + a2 * cos2, di = a1 * sin1 + a2 * sin2;
    const double den = dr * dr + di * di;
    const double num = nr * nr + ni * ni;
    // Written as negated comparisons so that a not-a-number value also ends at -100 dB and never
    // reaches the logarithm.
    if (!(den > 0.0) || !(num > 0.0)) return -100.0f;
    return float(10.0 * std::log10(num / den));
}

uint8_t DeEsserKernel::DeEsserKernelIsActive() const noexcept {
    // Relaxed order is enough, since the flag stands alone and no other data is read on the
    // strength of it.
    for (int32_t c = 0; channels && c < outputChannels; ++c)
        if (channels[size_t(c)].active.load(std::memory_order_relaxed)) return 1;
    return 0;
}

int32_t DeEsserKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, channels != nullptr, KernelForm::EachChannel, in, out);
}

void DeEsserKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os, int32_t frames,
                                   int32_t, int32_t c) noexcept {
    ChannelState& s = channels[size_t(c)];
    float d1w1 = s.d1w1, d1w2 = s.d1w2, d2w1 = s.d2w1, d2w2 = s.d2w2;
    float s1w1 = s.s1w1, s1w2 = s.s1w2, s2w1 = s.s2w1, s2w2 = s.s2w2;
    float eA = s.wholeFollower, eB = s.bandFollower, k = s.amount;
    uint8_t active = s.active.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = i;
        const float x = in[at * is] + kDenormalGuard;
        const float d = Section(Section(x * detectorGain, detectorA1, detectorA2, d1w1, d1w2), detectorA1,
                                detectorA2, d2w1, d2w2);
        const float u = Section(Section(x * suppressionGain, suppressionA1, suppressionA2, s1w1, s1w2),
                                suppressionA1, suppressionA2, s2w1, s2w2);
        Follow(eA, std::fabs(x), followerCoefficient);
        Follow(eB, std::fabs(d), followerCoefficient);
        // A strict comparison: in silence both followers reach 0, which counts as inactive and
        // lets k fall.
        if (eB > eA) {
            k += smoothingCoefficient * (1.0f - k);
            active = 1;
        } else {
            k -= smoothingCoefficient * k;
            if (k < kFlush) k = 0.0f;
            // The flag follows the last frame of the block, so a short burst inside the block may
            // not show in DeEsserKernelIsActive.
            active = 0;
        }
        // Monitor mode 2 applies the full suppression at once, while k keeps following the
        // detector for the flag and for a later mode change.
        const float amount = monitorFull ? 1.0f : k;
        float y = x + u * amount;
        if (monitorDetector)
            y = d * monitorScale;
        else if (monitorActive)
            y *= amount;
        out[at * os] = y;
    }
    // A section fed with exact silence settles on the smallest denormal: end such states here.
    for (float* w : {&d1w1, &d1w2, &d2w1, &d2w2, &s1w1, &s1w2, &s2w1, &s2w2})
        if (std::fabs(*w) < kFlush) *w = 0.0f;
    s.d1w1 = d1w1;
    s.d1w2 = d1w2;
    s.d2w1 = d2w1;
    s.d2w2 = d2w2;
    s.s1w1 = s1w1;
    s.s1w2 = s1w2;
    s.s2w1 = s2w1;
    s.s2w2 = s2w2;
    s.wholeFollower = eA;
    s.bandFollower = eB;
    s.amount = k;
    s.active.store(active, std::memory_order_relaxed);
}

} // namespace mizar::plugins
