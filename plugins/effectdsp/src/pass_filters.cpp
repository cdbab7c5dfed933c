/*
 * Applies second-order shelves and cascades of first-order low-pass or high-pass sections to audio
 * channels. Configure sizes the filter memory per input channel, SetParams turns the clamped
 * settings into coefficients, and the channel routines run the recursion from the stored states.
 * Until the first SetParams after Configure, audio goes through the base class routine. New
 * coefficients can be reached by a glide that carries on across blocks; where channels are
 * processed singly they share it by replay, so channel 0 must come first. The magnitude responses
 * use the coefficients last set, not the gliding ones.
 */
#include "plugins/effectdsp/pass_filters.h"

#include "graphics/exceptions.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace mizar::plugins {
namespace {

constexpr double kPi = 3.14159265359;
constexpr double kTwoPi = 6.28318530718;

// The trailing parentheses zero the elements, so new filter memory starts silent. A failed
// allocation arrives as null and is reported through the graphics error call, not as
// std::bad_alloc.
template <class T> std::unique_ptr<T[]> Zeroed(int32_t n) {
    std::unique_ptr<T[]> p(new (std::nothrow) T[size_t(n)]());
    if (!p) graphics::GfxThrowAllocationError();
    return p;
}

// Computes tan(w) as the reciprocal of the cotangent. At w = pi / 4, a corner at a quarter of the
// rate, it gives 1.
double Tangent(double w) {
    return 1.0 / (std::cos(w) / std::sin(w));
}

// The factor between one section's corner and the -3 dB point of n sections, about
// 1 / sqrt(2^(1/n) - 1); index 0 unused, the last entry differs between the two filters.
constexpr double kCorrection[kPassMaxSections + 1] = {1.0,  1.0,  1.55, 1.95, 2.3,  2.55, 2.83,
                                                      3.05, 3.26, 3.47, 3.65, 3.82, 4.1};
// SectionCorner takes this in place of the table's last entry, 4.1, when a low-pass runs the full
// number of sections.
constexpr double kLowPassTwelve = 4.0;

} // namespace

// ---- Second-order shelves ----

int32_t SecondOrderShelf::Configure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    // Two states per channel, stored side by side: channel c owns entries 2c and 2c + 1.
    channels = Zeroed<double>(2 * inputs);
    inputChannels = inputs;
    outputChannels = outputs;
    glide = Glide{};
    target = step = Coefficients{};
    replay = Glide{};
    // Without this, a SetParams call repeating the old values would return early and leave the
    // section without coefficients.
    remembered.Forget();
    coefficientsSet = false;
    cache.valid = false;
    return 0;
}

// Clears the signal history only; coefficients, a running glide and the remembered settings stay.
// Before Configure there is no memory and nothing happens.
int32_t SecondOrderShelf::Reset() noexcept {
    for (int32_t i = 0; channels && i < 2 * inputChannels; ++i)
        channels[size_t(i)] = 0.0;
    return 0;
}

double SecondOrderShelf::SlopeTerm(double a, double slope) noexcept {
    // The term is A / Q^2 of the section. Cuts deeper than 18 dB at steep slopes would drive it to
    // zero and below, putting the poles on the unit circle; they keep the largest Q of the +-18 dB
    // range (slope 2.5) instead.
    constexpr double kMaxQSquared = 10.407698;
    // At 18 dB and slope 2.5, a is 2.818 and both v and the floor come to 0.2708, so the limit
    // just meets the normal range. At -30 dB and the same slope v would be -0.263, and the floor
    // of 0.0171 is used.
    const double v = (a * a + 1.0) / slope - (a - 1.0) * (a - 1.0);
    const double floor = a / kMaxQSquared;
    return v > floor ? v : floor;
}

int32_t SecondOrderShelf::SetParams(float frequency, float gain_db, float slope, int32_t glide_flag,
                                    float sample_rate) {
    // The rate belongs to the test: the same corner at another rate needs other coefficients.
    if (remembered.Same(frequency, gain_db, slope, float(glide_flag), sample_rate)) return 0;
    // The raw arguments are remembered, before clamping, so a repeated out-of-range call also
    // returns early, with 0.
    remembered.Store(frequency, gain_db, slope, float(glide_flag), sample_rate);
    lastGlideFlag = glide_flag;

    KernelClamp clamp;
    frequency = clamp(frequency, 20.0f, 20000.0f, kEqFrequencyClamped);
    gain_db = clamp(gain_db, highShelf_ ? -30.0f : -18.0f, 18.0f, kEqGainClamped);
    slope = clamp(slope, 0.1f, 2.5f, kEqGainClamped);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate, kEqRateClamped);

    // The exponent is dB / 40, which makes a the square root of the shelf's gain: 6 dB gives a =
    // 1.413, and the shelf's far end reaches a * a = 1.995.
    const double a = std::pow(10.0, double(gain_db * 0.025f));
    const double w0 = kTwoPi * double(LimitCorner(frequency, fs)) / fs;
    const double c = std::cos(w0), s = std::sin(w0);
    // Only this term depends on the slope. It stays positive because SlopeTerm has a positive
    // floor and the limited corner keeps the sine above zero.
    const double t = std::sqrt(SlopeTerm(a, slope)) * s;
    Coefficients next;
    if (highShelf_) {
        const double a0 = (a + 1.0) - (a - 1.0) * c + t;
        next.b0 = a * ((a + 1.0) + (a - 1.0) * c + t) / a0;
        next.b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / a0;
        next.b2 = a * ((a + 1.0) + (a - 1.0) * c - t) / a0;
        next.a1 = 2.0 * ((a - 1.0) - (a + 1.0) * c) / a0;
        next.a2 = ((a + 1.0) - (a - 1.0) * c - t) / a0;
    } else {
        // The low shelf mirrors the high shelf in frequency: c changes sign throughout, and b1 and
        // a1 change sign as a whole.
        const double a0 = (a + 1.0) + (a - 1.0) * c + t;
        next.b0 = a * ((a + 1.0) - (a - 1.0) * c + t) / a0;
        next.b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * c) / a0;
        next.b2 = a * ((a + 1.0) - (a - 1.0) * c - t) / a0;
        next.a1 = -2.0 * ((a - 1.0) + (a + 1.0) * c) / a0;
        next.a2 = ((a + 1.0) + (a - 1.0) * c - t) / a0;
    }

    // Before the first set the section passes audio: a glide from its zeroed coefficients would
    // fade the signal in from silence.
    if (glide_flag != 0 && blockPosition != 0 && coefficientsSet) {
        target = next;
        const double n = kGlideSamples;
        // Steps start from where the coefficients are now, so a set during a glide bends it
        // without a jump and restarts the full count. The braces fill by position: b2, b1, b0, a1,
        // a2.
        step = {(next.b2 - glide.current.b2) / n, (next.b1 - glide.current.b1) / n,
                (next.b0 - glide.current.b0) / n, (next.a1 - glide.current.a1) / n,
                (next.a2 - glide.current.a2) / n};
        glide.count = kGlideSamples;
    } else {
        glide.current = target = next;
        glide.count = 0;
    }
    // Both polynomials are stored from the oldest delay to the newest, with the implied leading 1
    // of the denominator last. MagnitudeResponse relies on this order.
    display[0] = next.b2;
    display[1] = next.b1;
    display[2] = next.b0;
    display[3] = next.a2;
    display[4] = next.a1;
    display[5] = 1.0;
    coefficientsSet = true;
    cache.valid = false;
    result = TruncToInt(0.1f * fs);
    return clamp.code();
}

// Evaluates the transfer function at n frequencies and takes the ratio of the magnitudes. The
// table holds four runs of n values: sine, cosine, then sine and cosine of the doubled angle.
int32_t SecondOrderShelf::MagnitudeResponse(const float* in, float* out, const float* table, int32_t n) {
    float d[6];
    for (int32_t i = 0; i < 6; ++i)
        d[i] = float(display[i]);
    return cache.Respond(in, out, n, coefficientsSet, [&](int32_t i) {
        const float s = table[i], c = table[n + i], s2 = table[2 * n + i], c2 = table[3 * n + i];
        const float nr = d[2] * c2 + d[1] * c + d[0], ni = d[2] * s2 + d[1] * s;
        const float dr = d[5] * c2 + d[4] * c + d[3], di = d[5] * s2 + d[4] * s;
        return std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di));
    });
}

int32_t SecondOrderShelf::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, channels != nullptr, KernelForm::EachChannel, in, out);
}

void SecondOrderShelf::ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                      int32_t frames, int32_t spare, int32_t ch) noexcept {
    // Every channel of a block starts from channel 0's coefficients, so all follow one glide.
    if (ch == 0)
        replay = glide;
    else
        glide = replay;
    // At 0 dB a is exactly 1, so the numerator and a0 are the same sum and b0 is exactly 1.0. The
    // exact comparison therefore finds a flat shelf once its glide is over.
    if (!coefficientsSet || (glide.count == 0 && glide.current.b0 == 1.0)) {
        AudioProcessor::ProcessChannel(in, in_stride, out, out_stride, frames, spare, ch);
        return;
    }
    double w1 = channels[2 * size_t(ch)], w2 = channels[2 * size_t(ch) + 1];
    Coefficients k = glide.current;
    int32_t i = 0;
    const int32_t gliding = std::min(glide.count, frames);
    for (; i < gliding; ++i) {
        // The index is widened before it is multiplied by the stride, so long blocks with large
        // strides do not overflow 32 bits.
        const std::ptrdiff_t at = i;
        const float x = in[at * in_stride] + kDenormalGuard;
        // Feedback coefficients move before w is formed and the feedforward ones before the
        // output, so each frame uses one consistent set.
        k.a1 += step.a1;
        k.a2 += step.a2;
        const double w = x - k.a1 * w1 - k.a2 * w2;
        k.b0 += step.b0;
        k.b1 += step.b1;
        k.b2 += step.b2;
        out[at * out_stride] = float(k.b0 * w + k.b1 * w1 + k.b2 * w2);
        w2 = w1;
        w1 = w;
    }
    glide.count -= gliding;
    // Summed steps carry rounding errors. Landing on the target removes them, and lets a shelf
    // gliding to 0 dB meet the b0 == 1.0 test above.
    if (gliding > 0 && glide.count == 0) k = target;
    for (; i < frames; ++i) {
        const std::ptrdiff_t at = i;
        const float x = in[at * in_stride] + kDenormalGuard;
        const double w = x - k.a1 * w1 - k.a2 * w2;
        out[at * out_stride] = float(k.b0 * w + k.b1 * w1 + k.b2 * w2);
        w2 = w1;
        w1 = w;
    }
    glide.current = k;
    channels[2 * size_t(ch)] = w1;
    channels[2 * size_t(ch) + 1] = w2;
}

// ---- Pass filters ----

int32_t PassFilterKernel::Configure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    // One state per possible section, whatever order is set later, so SetParams never has to
    // allocate.
    channels = Zeroed<float>(kPassMaxSections * inputs);
    inputChannels = inputs;
    outputChannels = outputs;
    glide = Glide{};
    target = Coefficients{};
    replay = Glide{};
    remembered.Forget();
    coefficientsSet = false;
    cache.valid = false;
    return 0;
}

// Clears the states of all possible sections, including those above the current order, which a
// later higher order would bring into use.
int32_t PassFilterKernel::Reset() noexcept {
    for (int32_t i = 0; channels && i < kPassMaxSections * inputChannels; ++i)
        channels[size_t(i)] = 0.0f;
    return 0;
}

// Moves the corner of the single section so that n of them in series are 3 dB down near f. The
// high-pass corner moves down, the low-pass corner up.
double PassFilterKernel::SectionCorner(double f, int32_t n, double fs) const noexcept {
    const double half = 0.5 * fs;
    // With f = 1200, fs = 48000 and two sections, the divisor is 1 + 0.55 * 0.95 = 1.5225, giving
    // a section corner of about 788 Hz.
    if (highPass_) {
        // Full correction towards 0 Hz, none at half the rate.
        return f / (1.0 + (kCorrection[n] - 1.0) * (half - f) / half);
    }
    const double d = n == kPassMaxSections ? kLowPassTwelve : kCorrection[n];
    const double f1 = (1000.0 / fs) * fs;
    if (f < f1) return d * f;
    // r falls from 1 at 1000 Hz to 0 at half the rate, so the factor joins the branch above
    // without a step and fades to 1. For 12500 Hz at 48000 with two sections, r is 0.5 and the
    // corner becomes 12500 * 1.1375 = 14219 Hz.
    const double r = (f - half) / (f1 - half);
    return f * (1.0 + (d - 1.0) * r * r);
}

int32_t PassFilterKernel::SetParams(float frequency, float order, float glide_ms, float sample_rate) {
    if (remembered.Same(frequency, order, glide_ms, sample_rate)) return 0;
    remembered.Store(frequency, order, glide_ms, sample_rate);

    KernelClamp clamp;
    frequency = clamp(frequency, 20.0f, 20000.0f, kEqFrequencyClamped);
    order = clamp(order, 1.0f, float(kPassMaxSections), kPassOrderClamped);
    // At block position 0 (and before the first set) the new corner applies at once.
    const bool at_once = blockPosition == 0 || !coefficientsSet;
    // An immediate change bypasses the clamp, so its zero is not reported as out of range.
    // Otherwise the time is at least 10 ms, which makes zero a reliable mark for "no glide" below.
    glide_ms = at_once ? 0.0f : clamp(glide_ms, 10.0f, 50000.0f, kEqRateClamped);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate, kEqRateClamped);
    // The fraction is dropped: an order of 3.9 runs three sections.
    const int32_t n = int32_t(order);

    // Corners are kept below half the rate both before and after the correction: above it the
    // correction turns negative and the tangent unstable.
    const double f = LimitCorner(frequency, fs);
    const double fc = LimitCorner(float(SectionCorner(f, n, fs)), fs);
    const double t = Tangent(kPi * fc / fs);
    Coefficients next;
    if (highPass_) {
        // b equals (t - 1) / (t + 1) in both filters; only c differs. A section corner at a
        // quarter of the rate has t = 1, so c = 0.5 and b = 0.
        const double c = 1.0 / (1.0 + t);
        next = {float(c), float(1.0 - 2.0 * c)};
    } else {
        const double c = t / (1.0 + t);
        next = {float(c), float(2.0 * c - 1.0)};
    }

    const double seconds = (glide_ms == 0.0f ? 1.0f : glide_ms) * 0.001;
    const double tt = Tangent(1.0 / (2.0 * fs * seconds));
    glideCoefficient = float(tt / (1.0 + tt));
    if (glide_ms > 0.0f) {
        target = next;
        // The approach is exponential and would not arrive by itself, so a count ends it. For 10
        // ms at 48000 that is about 2208 frames.
        glide.count = TruncToInt(4.6 * seconds * fs);
    } else {
        glide.current = target = next;
        glide.count = 0;
    }
    display = next;
    coefficientsSet = true;
    cache.valid = false;
    // The order takes effect at once, even while c and b still glide.
    sections = n;
    result = TruncToInt(0.1f * fs);
    return clamp.code();
}

// Computes one section's magnitude and raises it to the number of sections, since all share the
// same coefficients. Only the table's first two runs, sine and cosine, are read.
int32_t PassFilterKernel::MagnitudeResponse(const float* in, float* out, const float* table, int32_t n) {
    const Coefficients d = display;
    const int32_t count = sections;
    const double sign = highPass_ ? -1.0 : 1.0;
    return cache.Respond(in, out, n, coefficientsSet, [&](int32_t i) {
        const double s = table[i], cw = table[n + i];
        const double nr = d.c * (1.0 + sign * cw), ni = d.c * s;
        const double dr = cw + d.b, di = s;
        return float(std::pow(std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di)), count));
    });
}

int32_t PassFilterKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, channels != nullptr, KernelForm::StereoAware, in, out);
}

namespace {

// Passes half the rate at unity: there s is -w, and 1 - b = 2c makes w - s equal u. A constant
// input makes w equal s and cancels.
inline float HighPassSection(float c, float b, float u, float& s) noexcept {
    const float w = c * u - b * s + kDenormalGuard;
    u = w - s;
    s = w;
    return u;
}

// Passes a constant at unity: w settles at u / 2 because 1 + b = 2c, and w + s gives u back.
inline float LowPassSection(float c, float b, float u, float& s) noexcept {
    const float w = c * u - b * s;
    u = w + s;
    s = w;
    return u;
}

} // namespace

// Runs both channels in one loop on a single glide, so no replay is needed. Section arithmetic and
// glide order match ProcessChannel.
void PassFilterKernel::ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo,
                                            int32_t los, float* ro, int32_t ros, int32_t frames,
                                            int32_t spare) noexcept {
    if (ProcessorIsEnabled() || !coefficientsSet) {
        AudioProcessor::ProcessChannel(l, ls, lo, los, frames, spare, 0);
        AudioProcessor::ProcessChannel(r, rs, ro, ros, frames, spare, 1);
        return;
    }
    float* sl = &channels[0];
    float* sr = &channels[size_t(kPassMaxSections)];
    const int32_t n = sections;
    float c = glide.current.c, b = glide.current.b;
    const float tc = target.c, tb = target.b, k = glideCoefficient;
    const bool high = highPass_;
    const int32_t gliding = std::min(glide.count, frames);
    int32_t i = 0;
    for (; i < gliding; ++i) {
        const std::ptrdiff_t at = i;
        float u = l[at * ls] + kDenormalGuard, v = r[at * rs] + kDenormalGuard;
        // The signal enters at section n - 1 and leaves at section 0, so raising the order adds
        // sections at the input end and leaves the states of the others in place.
        for (int32_t j = n - 1; j >= 0; --j) {
            c += (tc - c) * k;
            b += (tb - b) * k;
            u = high ? HighPassSection(c, b, u, sl[j]) : LowPassSection(c, b, u, sl[j]);
            v = high ? HighPassSection(c, b, v, sr[j]) : LowPassSection(c, b, v, sr[j]);
        }
        lo[at * los] = u;
        ro[at * ros] = v;
    }
    glide.count -= gliding;
    if (gliding > 0 && glide.count == 0) {
        c = tc;
        b = tb;
    }
    if (high) {
        for (; i < frames; ++i) {
            const std::ptrdiff_t at = i;
            float u = l[at * ls] + kDenormalGuard, v = r[at * rs] + kDenormalGuard;
            for (int32_t j = n - 1; j >= 0; --j) {
                u = HighPassSection(c, b, u, sl[j]);
                v = HighPassSection(c, b, v, sr[j]);
            }
            lo[at * los] = u;
            ro[at * ros] = v;
        }
    } else {
        for (; i < frames; ++i) {
            const std::ptrdiff_t at = i;
            float u = l[at * ls] + kDenormalGuard, v = r[at * rs] + kDenormalGuard;
            for (int32_t j = n - 1; j >= 0; --j) {
                u = LowPassSection(c, b, u, sl[j]);
                v = LowPassSection(c, b, v, sr[j]);
            }
            lo[at * los] = u;
            ro[at * ros] = v;
        }
    }
    glide.current = {c, b};
}

void PassFilterKernel::ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                      int32_t frames, int32_t spare, int32_t ch) noexcept {
    if (ProcessorIsEnabled() || !coefficientsSet) {
        AudioProcessor::ProcessChannel(in, in_stride, out, out_stride, frames, spare, ch);
        return;
    }
    // Channel 0 saves the glide as it stood at the start of the block, and later channels restore
    // it. Otherwise the second channel would begin where the first one ended.
    if (ch == 0)
        replay = glide;
    else
        glide = replay;
    float* s = &channels[size_t(kPassMaxSections) * size_t(ch)];
    const int32_t n = sections;
    float c = glide.current.c, b = glide.current.b;
    const float tc = target.c, tb = target.b, k = glideCoefficient;
    const bool high = highPass_;
    // c and b are captured by reference, so the glide loop's updates reach the next section at
    // once.
    auto section = [&](float u, int32_t j) {
        if (high) {
            const float w = c * u - b * s[j] + kDenormalGuard;
            u = w - s[j];
            s[j] = w;
        } else {
            const float w = c * u - b * s[j];
            u = w + s[j];
            s[j] = w;
        }
        return u;
    };
    const int32_t gliding = std::min(glide.count, frames);
    int32_t i = 0;
    for (; i < gliding; ++i) {
        const std::ptrdiff_t at = i;
        float u = in[at * in_stride] + kDenormalGuard;
        // The glide advances before every section, so n sections reach the target n times faster.
        for (int32_t j = n - 1; j >= 0; --j) {
            c += (tc - c) * k;
            b += (tb - b) * k;
            u = section(u, j);
        }
        out[at * out_stride] = u;
    }
    glide.count -= gliding;
    if (gliding > 0 && glide.count == 0) {
        c = tc;
        b = tb;
    }
    for (; i < frames; ++i) {
        const std::ptrdiff_t at = i;
        float u = in[at * in_stride] + kDenormalGuard;
        for (int32_t j = n - 1; j >= 0; --j)
            u = section(u, j);
        out[at * out_stride] = u;
    }
    // Stored even in mid-glide, so the next block continues from here with the remaining count.
    glide.current = {c, b};
}

} // namespace mizar::plugins
