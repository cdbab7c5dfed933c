/*
 * Implements a first-order shelf and a second-order peak equalizer that share one pattern. A
 * parameter set is skipped if it repeats the last one; otherwise it is clamped, turned into
 * coefficients and either applied at once or reached through a glide. Processing runs channel by
 * channel, with channel 0 saving the glide state that the others replay, so channels must come in
 * order from 0. The magnitude response is computed from the newest design, not from the gliding
 * values, and is cached until the coefficients change.
 */
#include "plugins/effectdsp/eq_sections.h"

#include "graphics/exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace mizar::plugins {
namespace {

constexpr double kPi = 3.14159265359;
constexpr double kInvPi = 0.3183098861837697;
constexpr float kFirstOrderGlideSeconds = 0.02f;

// The trailing parentheses zero the array. Allocation failure is turned into the graphics
// library's error here, so callers need no null check.
std::unique_ptr<float[]> ZeroedFloats(int32_t n) {
    std::unique_ptr<float[]> p(new (std::nothrow) float[size_t(n)]());
    if (!p) graphics::GfxThrowAllocationError();
    return p;
}

// Decibels to linear amplitude: -20 dB gives 0.1, and 0 dB gives 1.
float Amplitude(float db) {
    return float(std::pow(10.0, double(db * 0.05f)));
}

double Tangent(double w) {
    return 1.0 / (std::cos(w) / std::sin(w));
}

} // namespace

// Scales `in` by the cached magnitudes, evaluating the callback only after the cache was
// invalidated. The first positive n fixes the table length; clearing `valid` keeps that length, so
// a different n is still refused afterwards.
int32_t EqResponseCache::Respond(const float* in, float* out, int32_t n, bool coefficients_set,
                                 const std::function<float(int32_t)>& magnitude) {
    if (n <= 0) return 0;
    if (!values) {
        values.reset(new (std::nothrow) float[size_t(n)]);
        if (!values) return kEqNoCache;
        length = n;
        valid = false;
    } else if (n != length) {
        return kEqCountMismatch;
    }
    // With no coefficients yet the section has no effect, so the input is passed on and the cache
    // stays invalid. memmove allows the two arrays to overlap.
    if (!valid && !coefficients_set) {
        if (in != out) std::memmove(out, in, sizeof(float) * size_t(n));
        return 0;
    }
    if (!valid) {
        for (int32_t i = 0; i < n; ++i)
            values[size_t(i)] = magnitude(i);
        valid = true;
    }
    for (int32_t i = 0; i < n; ++i)
        out[i] = values[size_t(i)] * in[i];
    return 0;
}

// Compares exact values as the caller passed them, before clamping. A NaN argument equals nothing,
// so it leads to a fresh design on each call.
bool EqRemembered::Same(float a, float b, float c, float d, float e) const noexcept {
    return valid && values[0] == a && values[1] == b && values[2] == c && values[3] == d && values[4] == e;
}

void EqRemembered::Store(float a, float b, float c, float d, float e) noexcept {
    values[0] = a;
    values[1] = b;
    values[2] = c;
    values[3] = d;
    values[4] = e;
    valid = true;
}

// ---- First-order shelves ----

int32_t FirstOrderEqSection::Configure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    channels = ZeroedFloats(2 * inputs);
    inputChannels = inputs;
    outputChannels = outputs;
    glide = Glide{};
    target = Coefficients{};
    replay = Glide{};
    // Transparent until the next set, which must then take effect whatever it repeats.
    remembered.Forget();
    coefficientsSet = false;
    cache.valid = false;
    return 0;
}

// Clears the filter memory and leaves coefficients and any running glide alone. The loop does
// nothing before Configure has allocated the state.
int32_t FirstOrderEqSection::Reset() noexcept {
    for (int32_t i = 0; channels && i < 2 * inputChannels; ++i)
        channels[size_t(i)] = 0.0f;
    return 0;
}

int32_t FirstOrderEqSection::SetParams(float frequency, float gain_db, int32_t glide_flag,
                                       float sample_rate) {
    // A repeated set returns 0 even if the first one reported clamping. The glide flag is part of
    // the comparison, so changing it alone runs the design again.
    if (remembered.Same(frequency, gain_db, float(glide_flag), sample_rate)) return 0;
    remembered.Store(frequency, gain_db, float(glide_flag), sample_rate);
    lastGlideFlag = glide_flag;

    KernelClamp clamp;
    if (highShelf_) {
        frequency = clamp(frequency, 20.0f, 20000.0f, kEqFrequencyClamped);
        gain_db = clamp(gain_db, -30.0f, 18.0f, kEqGainClamped);
    } else {
        gain_db = clamp(gain_db, -30.0f, 18.0f, kEqGainClamped);
        frequency = clamp(frequency, 20.0f, 20000.0f, kEqFrequencyClamped);
    }
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate, kEqRateClamped);
    const double f = LimitCorner(frequency, fs);
    const double a = Amplitude(gain_db);

    Coefficients next;
    if (highShelf_) {
        // A cut lowers the corner by its own amplitude, so it mirrors the boost of the same size:
        // -20 dB at 5000 Hz is designed at 500 Hz. The gain then reaches `a` at half the rate and
        // stays 1 at zero frequency.
        const double fc = gain_db >= 0.0f ? f : a * f;
        const double t = Tangent(kPi * fc / fs);
        const double c = 1.0 / (1.0 + t);
        next.b = float(1.0 - 2.0 * c);
        next.g = float((a - 1.0) * c);
    } else {
        // A cut moves its corner so that it mirrors the boost of the same size.
        const double fc = gain_db >= 0.0f ? f : fs * kInvPi * std::atan(kPi * f / (a * fs));
        // The arctangent keeps the moved corner below half the rate however deep the cut is, so
        // this tangent stays finite.
        const double t = Tangent(kPi * fc / fs);
        const double c = 1.0 / (1.0 + 1.0 / t);
        next.b = float(2.0 * c - 1.0);
        next.g = float((a - 1.0) * c);
    }

    // A glide starts from wherever the current coefficients are, even in the middle of an earlier
    // one. At 44100 Hz it lasts 4.6 * 0.02 * 44100, or 4057 samples. Without the flag, or with
    // blockPosition at zero, the new values apply at once.
    if (glide_flag != 0 && blockPosition != 0) {
        target = next;
        const double theta = 1.0 / (2.0 * fs * kFirstOrderGlideSeconds);
        const double t = Tangent(theta);
        glideCoefficient = float(t / (1.0 + t));
        glide.count = int32_t(4.6f * kFirstOrderGlideSeconds * fs);
    } else {
        glide.current = next;
        target = next;
        glide.count = 0;
    }
    display = next;
    coefficientsSet = true;
    cache.valid = false;
    result = int32_t(0.1f * fs);
    return clamp.code();
}

// The table holds n sines followed by n cosines of the angles to evaluate. The result is |((1 +
// g)z + b + sign * g) / (z + b)| on the unit circle, the transfer function of the loop in
// ProcessChannel.
int32_t FirstOrderEqSection::MagnitudeResponse(const float* in, float* out, const float* table, int32_t n) {
    const Coefficients d = display;
    const float sign = highShelf_ ? -1.0f : 1.0f;
    return cache.Respond(in, out, n, coefficientsSet, [&](int32_t i) {
        const double s = table[i], c = table[n + i];
        const double nr = (1.0 + d.g) * c + (d.b + sign * d.g), ni = (1.0 + d.g) * s;
        const double dr = c + d.b, di = s;
        return float(std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di)));
    });
}

int32_t FirstOrderEqSection::ProcessorProcess(const ChannelBufferRecord* in,
                                              ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, channels != nullptr, KernelForm::EachChannel, in, out);
}

void FirstOrderEqSection::ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                         int32_t frames, int32_t spare, int32_t c) noexcept {
    // Every channel of a block starts from channel 0's coefficients, so all follow one glide.
    if (c == 0)
        replay = glide;
    else
        glide = replay;
    // Zero gain with no glide left makes the filter an identity, so the base class handles the
    // block and the filter memory stays untouched. A glide toward zero gain still has to be
    // filtered to its end.
    if (glide.count == 0 && glide.current.g == 0.0f) {
        AudioProcessor::ProcessChannel(in, in_stride, out, out_stride, frames, spare, c);
        return;
    }
    float z = channels[2 * size_t(c)];
    float g = glide.current.g, b = glide.current.b;
    const float sign = highShelf_ ? -1.0f : 1.0f;
    const float k = glideCoefficient;
    const int32_t gliding = std::min(glide.count, frames);
    auto step = [&](int32_t i) {
        const std::ptrdiff_t at = i;
        const float x = in[at * in_stride] + kDenormalGuard;
        // `v` is the one-pole state scaled by g. Adding the previous one boosts low frequencies,
        // and subtracting it boosts high ones, so `sign` alone chooses the shelf.
        const float v = g * x - b * z;
        out[at * out_stride] = x + v + sign * z;
        z = v;
    };
    int32_t i = 0;
    for (; i < gliding; ++i) {
        g += (target.g - g) * k;
        b += (target.b - b) * k;
        step(i);
    }
    glide.count -= gliding;
    // The exponential approach does not land on the target by itself, so the last glide sample is
    // followed by the exact values.
    if (gliding > 0 && glide.count == 0) {
        g = target.g;
        b = target.b;
    }
    for (; i < frames; ++i)
        step(i);
    glide.current = {g, b};
    channels[2 * size_t(c)] = z;
}

// ---- Peak ----

int32_t EqKernel::Configure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    channels = ZeroedFloats(2 * inputs);
    inputChannels = inputs;
    outputChannels = outputs;
    glide = Glide{};
    target = step = Coefficients{};
    replay = Glide{};
    remembered.Forget();
    coefficientsSet = false;
    cache.valid = false;
    return 0;
}

int32_t EqKernel::Reset() noexcept {
    for (int32_t i = 0; channels && i < 2 * inputChannels; ++i)
        channels[size_t(i)] = 0.0f;
    return 0;
}

// The glide flag is left out of the comparison here, so a call that changes nothing but the flag
// returns early and does not touch a running glide.
int32_t EqKernel::SetBand(float frequency, float gain_db, float q, float sample_rate, int32_t glide_flag) {
    if (remembered.Same(frequency, gain_db, q, sample_rate)) return 0;
    remembered.Store(frequency, gain_db, q, sample_rate);

    KernelClamp clamp;
    gain_db = clamp(gain_db, -30.0f, 30.0f, kEqGainClamped);
    q = clamp(q, 0.1f, 10.0f, kEqQClamped);
    frequency = clamp(frequency, 20.0f, 20000.0f, kEqFrequencyClamped);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate, kEqRateClamped);
    // Below half the rate, where the tangent stays finite and the poles inside the unit circle.
    const double f = LimitCorner(frequency, fs);
    const double a = Amplitude(gain_db);
    // Scaling Q by the amplitude makes a cut the exact inverse of the matching boost: at -20 dB a
    // Q of 2 is designed as 0.2.
    const double qe = gain_db >= 0.0f ? q : a * q;
    const double w = kPi * f / fs;
    const double kappa = std::cos(w) / std::sin(w);
    const double prewarped = fs * kInvPi * Tangent(w);
    // kappa times the tangent is 1, so this equals 1 / (w * qe) instead of the plain kappa / qe.
    // The band is therefore wider by tan(w) / w, a factor of about 1.27 at a quarter of the sample
    // rate.
    const double k = kappa * prewarped / (qe * f);
    const double d = kappa * kappa + k + 1.0;
    const double an = k / d;
    Coefficients next;
    next.b1 = float(2.0 * (1.0 - kappa * kappa) / d);
    next.b2 = float(1.0 - 2.0 * an);
    next.g = float((a - 1.0) * an);

    if (glide_flag != 0 && blockPosition != 0) {
        target = next;
        // Linear steps from the present values, so a set during a glide bends it without a jump.
        // The shelf approaches its target exponentially instead.
        step.g = (next.g - glide.current.g) / float(kGlideSamples);
        step.b1 = (next.b1 - glide.current.b1) / float(kGlideSamples);
        step.b2 = (next.b2 - glide.current.b2) / float(kGlideSamples);
        glide.count = kGlideSamples;
    } else {
        glide.current = next;
        target = next;
        glide.count = 0;
    }
    display = next;
    coefficientsSet = true;
    cache.valid = false;
    result = int32_t(0.1f * fs);
    return clamp.code();
}

int32_t EqKernel::MagnitudeResponse(const float* in, float* out, const float* table, int32_t n) {
    const Coefficients d = display;
    return cache.Respond(in, out, n, coefficientsSet, [&](int32_t i) {
        // Four runs of n values: sine and cosine of the angle, then sine and cosine of twice the
        // angle, which serve as z and z^2 for the second-order transfer function.
        const double s = table[i], c = table[n + i], s2 = table[2 * n + i], c2 = table[3 * n + i];
        const double nr = (1.0 + d.g) * c2 + d.b1 * c + (d.b2 - d.g), ni = (1.0 + d.g) * s2 + d.b1 * s;
        const double dr = c2 + d.b1 * c + d.b2, di = s2 + d.b1 * s;
        return float(std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di)));
    });
}

int32_t EqKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, channels != nullptr, KernelForm::EachChannel, in, out);
}

void EqKernel::ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                              int32_t frames, int32_t spare, int32_t c) noexcept {
    if (c == 0)
        replay = glide;
    else
        glide = replay;
    if (glide.count == 0 && glide.current.g == 0.0f) {
        AudioProcessor::ProcessChannel(in, in_stride, out, out_stride, frames, spare, c);
        return;
    }
    float w1 = channels[2 * size_t(c)], w2 = channels[2 * size_t(c) + 1];
    // The glide is summed in double, so adding a small step many times loses less than it would in
    // float. The filter itself uses the values rounded to float.
    double g = glide.current.g, b1 = glide.current.b1, b2 = glide.current.b2;
    auto filter = [&](int32_t i) {
        const std::ptrdiff_t at = i;
        const float x = in[at * in_stride] + kDenormalGuard;
        const float w = x - float(b1) * w1 - float(b2) * w2;
        // w - w2 is the band-pass part of the signal, and g scales how much of it is added. At the
        // centre frequency the total gain is `a`.
        out[at * out_stride] = x + float(g) * (w - w2);
        w2 = w1;
        w1 = w;
    };
    const int32_t gliding = std::min(glide.count, frames);
    int32_t i = 0;
    for (; i < gliding; ++i) {
        g += step.g;
        b1 += step.b1;
        b2 += step.b2;
        filter(i);
    }
    glide.count -= gliding;
    // Replaces the accumulated sums with the designed values, so rounding in the steps does not
    // remain in the settled filter.
    if (gliding > 0 && glide.count == 0) {
        g = target.g;
        b1 = target.b1;
        b2 = target.b2;
    }
    for (; i < frames; ++i)
        filter(i);
    // The stored glide ends up advanced by this block. The next channel overwrites it with
    // `replay` and repeats the same path, so the last channel leaves the state for the following
    // block.
    glide.current = {float(g), float(b1), float(b2)};
    channels[2 * size_t(c)] = w1;
    channels[2 * size_t(c) + 1] = w2;
}

} // namespace mizar::plugins
