/*
 * Shifts pitch in the time domain: samples go into a circular line, and two taps read them back
 * while drifting against the write position by the pitch ratio minus one per sample. When the
 * active tap has drifted a full window, the other restarts at offset zero and a crossfade hides
 * the jump. A zero-crossing detector sizes that window from the signal's own period. Configure
 * must succeed before audio can run, since it allocates the states and lines; SetParams derives
 * the coefficients, window and write lead that the per-sample loops read.
 */
#include "plugins/effectdsp/pitch_shifter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mizar::plugins {
namespace {

constexpr double kPi = 3.14159265358979;

// Second-order low-pass by the bilinear transform, with c as the prewarped cotangent of the
// corner. The coefficients fit the 1, 2, 1 numerator in Section and give unity gain at DC. The 1
// Hz floor keeps the tangent away from zero.
void LowPass(float corner, float fs, float& g, float& a1, float& a2) {
    const double f = std::max(double(LimitCorner(corner, fs)), 1.0);
    const double c = 1.0 / std::tan(kPi * f / double(fs));
    const double s = 1.2872f, s2 = 0.4142f;
    const double gg = 1.0 / ((s2 * c + s) * c + 1.0);
    g = float(gg);
    a1 = float(2.0 * (1.0 - s2 * c * c) * gg);
    a2 = float((1.0 - s * c + s2 * c * c) * gg);
}

inline float Section(float x, float g, float a1, float a2, float& w1, float& w2) {
    const float w = x * g - a1 * w1 - a2 * w2;
    const float y = w + 2.0f * w1 + w2;
    w2 = w1;
    w1 = w;
    return y;
}

} // namespace

PitchShifterKernel::~PitchShifterKernel() { FreeAll(); }

// The channel and line pointers point into the two blocks, so they are dropped together with them.
// A null channels pointer then marks the kernel as unconfigured for Reset, the window query and
// ProcessorProcess.
void PitchShifterKernel::FreeAll() noexcept {
    graphics::GlobalBlockFree(stateBlock);
    graphics::GlobalBlockFree(lineBlock);
    channels = nullptr;
    lines[0] = lines[1] = nullptr;
    lineLength = 0;
    inputChannels = outputChannels = 0;
}

int32_t PitchShifterKernel::PitchShifterKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate) {
    // Checked before anything is freed, so a rejected layout leaves the previous configuration in
    // place.
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    FreeAll();
    const float fs = KernelConfigureRate(sample_rate);
    // A power of two, because positions wrap with lineLength - 1 as a mask. At 48000 Hz the target
    // is 9600 samples, which gives 16384.
    int32_t length = 1;
    while (length < int32_t(0.2 * double(fs)))
        length *= 2;
    bool ok = graphics::GlobalBlockAlloc(stateBlock, int32_t(sizeof(ChannelState)) * inputs);
    ok = ok && graphics::GlobalBlockAlloc(lineBlock, length * outputs * int32_t(sizeof(float)));
    if (!ok) {
        FreeAll();
        return kKernelNoMemory;
    }
    channels = static_cast<ChannelState*>(stateBlock.memory);
    lines[0] = static_cast<float*>(lineBlock.memory);
    lines[1] = outputs == 2 ? lines[0] + length : nullptr;
    lineLength = length;
    inputChannels = inputs;
    outputChannels = outputs;
    PitchShifterKernelReset();
    return 0;
}

void PitchShifterKernel::ResetStates() noexcept {
    std::memset(channels, 0, sizeof(ChannelState) * size_t(inputChannels));
    // The signs must be 1 or -1: Detect multiplies by them, and a zero left by the memset could
    // never flip, so no period would be found.
    for (int32_t c = 0; c < inputChannels; ++c)
        channels[c].sign = channels[c].previousSign = 1.0f;
}

int32_t PitchShifterKernel::PitchShifterKernelReset() noexcept {
    if (!channels) return 0;
    ResetStates();
    // Both lines lie end to end in one block, so a single clear from lines[0] covers them.
    std::memset(lines[0], 0, sizeof(float) * size_t(lineLength) * size_t(outputChannels));
    return 0;
}

int32_t PitchShifterKernel::PitchShifterKernelSetParams(float mix_percent, float semitones, float cents,
                                                        float delay_ms, float crossfade, float mode_value,
                                                        float link, float sample_rate) {
    KernelClamp clamp;
    mix_percent = clamp(mix_percent, 0.0f, 100.0f);
    semitones = clamp(semitones, -12.0f, 12.0f);
    cents = clamp(cents, -50.0f, 50.0f);
    delay_ms = clamp(delay_ms, 5.0f, 80.0f);
    crossfade = clamp(crossfade, 0.0f, 100.0f);
    mode_value = clamp(mode_value, 0.0f, 2.0f);
    link = clamp(link, 0.0f, 1.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);

    mix = mix_percent * 0.01f;
    dry = 1.0f - mix;
    // Twelve semitones up give ratio 2, delta 1 and inverseDelta -0.5.
    const float ratio = std::pow(2.0f, (semitones + 0.01f * cents) * 0.0833333358f);
    delta = ratio - 1.0f;
    inverseDelta = 1.0f / ratio - 1.0f;
    nominalWindow = delay_ms * fs * 0.001f;
    const float fadeLength = delay_ms * crossfade * fs * 0.0000100000007f;
    // No crossfade at all is a hard switch.
    crossfadeStep = fadeLength > 0.0f ? 1.0f / fadeLength : 1.0f;
    crossfadeShare = crossfade * 0.01f;
    // Keeps the write position ahead of upward taps, which go on drifting past the window while
    // they fade out. With 50 ms, 20 % crossfade and 48000 Hz: 2400 + 480 + 10 = 2890 samples.
    writeLead = nominalWindow + fadeLength + 10.0f;
    mode = TruncToInt(mode_value);
    inverseLink = link == 1.0f;
    // Upward shifts, unison included, are band-limited before the line, and downward shifts after
    // the mix. A channel uses just one of the two places, so one pair of filter memories is
    // enough.
    preFilter = delta >= 0.0f;
    postFilter = !preFilter;
    LowPass(postFilter ? ratio * fs * 0.5f : fs / (4.0f * ratio), fs, aliasG, aliasA1, aliasA2);
    LowPass(50.0f, fs, detectG, detectA1, detectA2);
    // One-pole coefficient that decays to about a tenth in 40 ms, whatever the rate.
    follower = float(1.0 - std::exp(-2300.0 / (40.0 * double(fs))));
    result = TruncToInt(double(fs) / 2.0);
    return clamp.code();
}

// Falls back to the nominal window for a bad channel or until a period has been measured. The
// linked stereo path measures on channel 0 alone.
float PitchShifterKernel::PitchShifterKernelWindow(int32_t channel) const noexcept {
    if (!channels || channel < 0 || channel >= inputChannels) return nominalWindow;
    return channels[channel].window > 0.0f ? channels[channel].window : nominalWindow;
}

void PitchShifterKernel::Detect(ChannelState& s, float x, float d) noexcept {
    float z = Section(x, detectG, detectA1, detectA2, s.q1, s.q2) - s.dc;
    // Silence drives the difference and the envelope towards zero: flushed before they turn denormal.
    if (std::fabs(z) < 1e-20f) z = 0.0f;
    // Tracks the slow offset of the filtered signal, so crossings are judged around its mean. The
    // envelope below jumps up to peaks at once and decays at the same rate.
    s.dc += z * follower;
    const float a = std::fabs(z);
    if (a <= s.envelope)
        s.envelope += (a - s.envelope) * follower;
    else
        s.envelope = a;
    if (s.envelope < 1e-20f) s.envelope = 0.0f;
    // Hysteresis: the sign flips only once the signal passes half the envelope on the other side.
    // With envelope 0.8 and sign 1, z must fall below -0.4, so small ripples around zero don't
    // count as periods.
    if (0.5f * s.envelope + s.sign * z < 0.0f) s.sign = -s.sign;
    const bool rising = s.previousSign * s.sign < 0.0f && s.sign > 0.0f;
    s.previousSign = s.sign;
    if (!rising) return;
    const int32_t period = s.counter - s.lastCrossing;
    s.lastCrossing = s.counter;
    if (mode == 1) {
        float w = float(period);
        if (d > 0.0f) w = std::min(w, writeLead);
        // Downward taps read up to one window behind the write lead: the window must fit the line.
        w = std::min(w, float(lineLength) - writeLead - 2.0f);
        s.window = std::max(w, 1.0f);
        // The small constant avoids a division by zero at 0 % crossfade; the resulting huge step
        // is clamped to a hard switch in Taps.
        crossfadeStep = 1.0f / (s.window * crossfadeShare + 0.00001f);
    } else {
        const int32_t nominal = TruncToInt(nominalWindow);
        // Gathers whole periods while they fit the nominal window. With nominal 2400 and periods
        // of 500, the sum reaches 2000, the fifth period would exceed the limit, and the window
        // becomes 2000. A first period that is already too long leaves the window unchanged.
        if (int64_t(s.accumulated) + period > nominal) {
            if (s.accumulated != 0) s.window = float(s.accumulated);
            s.accumulated = 0;
        } else {
            s.accumulated += period;
        }
    }
}

// Linear interpolation at a fractional offset from w. Downward shifts give negative offsets, hence
// the added length after fmod.
float PitchShifterKernel::Read(const float* line, uint32_t w, float offset) const noexcept {
    const uint32_t mask = uint32_t(lineLength - 1);
    const double L = double(lineLength);
    double pos = double(w & mask) + double(offset);
    pos = std::fmod(pos, L);
    if (pos < 0.0) pos += L;
    // Catches NaN, and a tiny negative position that rounds up to exactly L when the length is
    // added.
    if (!(pos >= 0.0 && pos < L)) pos = 0.0;
    const int32_t i = int32_t(pos);
    const float f = float(pos - double(i));
    return (1.0f - f) * line[uint32_t(i) & mask] + f * line[uint32_t(i + 1) & mask];
}

// Moves both taps one sample on and returns their blend; fade 0 is tap A alone, 1 is tap B alone.
// Call it once per sample and channel state, since it advances that state even with a null line.
float PitchShifterKernel::Taps(ChannelState& s, const float* line, float d) noexcept {
    s.tapA += d;
    s.tapB += d;
    const float window = s.window > 0.0f ? s.window : nominalWindow;
    if (s.active == 1 && std::fabs(s.tapB) >= window) {
        // The step is stored at the switch, so a fade under way keeps its rate when Detect changes
        // crossfadeStep.
        s.step = -crossfadeStep;
        s.active = 0;
        s.tapA = 0.0f;
    } else if (s.active == 0 && std::fabs(s.tapA) >= window) {
        s.step = crossfadeStep;
        s.active = 1;
        s.tapB = 0.0f;
    }
    s.fade = std::clamp(s.fade + s.step, 0.0f, 1.0f);
    if (!line) return 0.0f;
    const uint32_t w = uint32_t(s.write);
    return (1.0f - s.fade) * Read(line, w, s.tapA) + s.fade * Read(line, w, s.tapB);
}

int32_t PitchShifterKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    // Inverse link shifts the two channels in opposite directions, so they need separate taps and
    // run one by one.
    const KernelForm form = inputChannels == 2 && !inverseLink ? KernelForm::StereoOnly : KernelForm::EachChannel;
    return KernelRunProcess(*this, channels != nullptr, form, in, out);
}

void PitchShifterKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os, int32_t frames,
                                        int32_t, int32_t c) noexcept {
    ChannelState& s = channels[c];
    float* line = lines[c];
    // Channel 1 takes the reciprocal ratio here, which also swaps where its filter sits.
    const bool swap = inverseLink && c == 1;
    const float d = swap ? inverseDelta : delta;
    const bool pre = swap ? postFilter : preFilter;
    const bool post = swap ? preFilter : postFilter;
    const uint32_t mask = uint32_t(lineLength - 1);
    const uint32_t lead = uint32_t(TruncToInt(writeLead));
    for (int32_t n = 0; n < frames; ++n) {
        float x = in[std::ptrdiff_t(n) * is] + kDenormalGuard;
        if (pre) x = Section(x, aliasG, aliasA1, aliasA2, s.y1, s.y2);
        s.counter += 1;
        line[(uint32_t(s.write) + lead) & mask] = x;
        Detect(s, x, d);
        const float tapped = Taps(s, line, d);
        // The dry part is the current sample, after any pre-filter, while the tapped part lags by
        // the write lead and the tap offset.
        float y = tapped * mix + x * dry;
        if (post) y = Section(y, aliasG, aliasA1, aliasA2, s.y1, s.y2);
        out[std::ptrdiff_t(n) * os] = y;
        s.write = int32_t((uint32_t(s.write) + 1) & mask);
    }
}

void PitchShifterKernel::ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo,
                                              int32_t los, float* ro, int32_t ros, int32_t frames,
                                              int32_t) noexcept {
    if (inputChannels < 2 || !lines[1]) return;
    ChannelState& s = channels[0];
    ChannelState& t = channels[1];
    const uint32_t mask = uint32_t(lineLength - 1);
    const uint32_t lead = uint32_t(TruncToInt(writeLead));
    const float d = delta;
    for (int32_t n = 0; n < frames; ++n) {
        float x0 = l[std::ptrdiff_t(n) * ls] + kDenormalGuard;
        float x1 = r[std::ptrdiff_t(n) * rs] + kDenormalGuard;
        if (preFilter) {
            x0 = Section(x0, aliasG, aliasA1, aliasA2, s.y1, s.y2);
            x1 = Section(x1, aliasG, aliasA1, aliasA2, t.y1, t.y2);
        }
        s.counter += 1;
        const uint32_t w = uint32_t(s.write);
        lines[0][(w + lead) & mask] = x0;
        lines[1][(w + lead) & mask] = x1;
        // The sum of both channels drives one detector and one set of taps in channel 0's state,
        // which keeps left and right aligned. Channel 1's state supplies only its filter memory.
        Detect(s, x0 + x1, d);
        const float a0 = Taps(s, lines[0], d);
        // Reuses the offsets and fade that Taps has just updated, so it must follow that call; a
        // second Taps call would advance them twice.
        const float a1 = (1.0f - s.fade) * Read(lines[1], w, s.tapA) + s.fade * Read(lines[1], w, s.tapB);
        float y0 = a0 * mix + x0 * dry;
        float y1 = a1 * mix + x1 * dry;
        if (postFilter) {
            y0 = Section(y0, aliasG, aliasA1, aliasA2, s.y1, s.y2);
            y1 = Section(y1, aliasG, aliasA1, aliasA2, t.y1, t.y2);
        }
        lo[std::ptrdiff_t(n) * los] = y0;
        ro[std::ptrdiff_t(n) * ros] = y1;
        s.write = int32_t((w + 1) & mask);
    }
}

} // namespace mizar::plugins
