#include "plugins/effectdsp/mod_delay.h"

#include "graphics/exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace mizar::plugins {
namespace {

constexpr float kSmoother = 0.001f;
constexpr float kModulationGuard = 1.0e-20f;
constexpr float kBypassMix = 0.00001f;
constexpr float kMaxLfoHz = 20.0f;
constexpr double kPi = 3.14159265358979;

// A phase in -1..1 (2 units a cycle).
float WrapPhase(float p) {
    if (!(p == p)) return 0.0f;
    while (p > 1.0f)
        p -= 2.0f;
    while (p <= -1.0f)
        p += 2.0f;
    return p;
}

// A phase in -1..1 moved by an offset in -1..1, back in -1..1.
float Shifted(float phase, float offset) {
    float p = phase + offset;
    if (p > 1.0f)
        p -= 2.0f;
    else if (p <= -1.0f)
        p += 2.0f;
    return p;
}

float Allpass(float hz, float fs) {
    const double f = LimitCorner(hz, fs);
    return float(1.0 / (1.0 + std::tan(kPi * f / fs)));
}

// Channel 1's speeds are taken as given, but held to the LFO range so no phase runs away.
float SafeSpeed(float hz) {
    return hz >= 0.0f ? std::min(hz, kMaxLfoHz) : 0.0f;
}

} // namespace

int32_t ModDelayKernel::ModDelayKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    const float fs = std::clamp(sample_rate == sample_rate ? sample_rate : 0.0f, 0.0f, kMaxKernelRate);
    const int32_t wanted = int32_t(fs * 0.1f);
    int32_t length = kMinLine;
    while (length < wanted)
        length *= 2;
    std::unique_ptr<ChannelState[]> fresh(new (std::nothrow) ChannelState[size_t(inputs)]());
    std::unique_ptr<float[]> lines(new (std::nothrow) float[2 * size_t(length) * size_t(outputs)]());
    if (!fresh || !lines) graphics::GfxThrowAllocationError();
    channels = std::move(fresh);
    memory = std::move(lines);
    lineLength = length;
    for (int32_t c = 0; c < 2; ++c) {
        lineA[c] = c < outputs ? memory.get() + 2 * size_t(c) * size_t(length) : nullptr;
        lineB[c] = c < outputs ? lineA[c] + length : nullptr;
    }
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

int32_t ModDelayKernel::ModDelayKernelClear() noexcept {
    if (!channels) return 0;
    for (int32_t c = 0; c < inputChannels; ++c)
        channels[size_t(c)] = ChannelState{};
    std::memset(memory.get(), 0, sizeof(float) * 2 * size_t(lineLength) * size_t(outputChannels));
    // A clear never fades the wet signal in.
    for (int32_t c = 0; c < outputChannels && c < inputChannels; ++c)
        channels[size_t(c)].mix = mix;
    return 0;
}

int32_t ModDelayKernel::ModDelayKernelSetParams(const float (&v)[17], float sample_rate) {
    KernelClamp clamp;
    const float p1 = clamp(v[0], 0.0f, 100.0f);
    const float p2 = clamp(v[1], 0.0f, 100.0f);
    const float p3 = clamp(v[2], 0.0f, 100.0f);
    const float p4 = clamp(v[3], 0.0f, 20.0f);
    const float p5 = clamp(v[4], 0.0f, 20.0f);
    const float p6 = clamp(v[5], 0.0f, 100.0f);
    const float p7 = clamp(v[6], -99.0f, 99.0f);
    const float p8 = clamp(v[7], 0.0f, 100.0f);
    const float p9 = clamp(v[8], 0.0f, 1.0f);
    const float p10 = clamp(v[9], 0.0f, 1.0f);
    const float p11 = clamp(v[10], -180.0f, 360.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);

    mix = p1 * 0.01f;
    baseDelay = 10 * int32_t(p2) + 1;
    const float k = 2.0f / fs;
    lfo1Increment[0] = k * p4;
    lfo2Increment[0] = k * p5;
    linked = v[16] == 0.0f ? 1 : 0;
    lfo1Increment[1] = linked ? lfo1Increment[0] : k * SafeSpeed(v[14]);
    lfo2Increment[1] = linked ? lfo2Increment[0] : k * SafeSpeed(v[15]);
    lfo2Weight = p6 * 0.01f;
    lfo1Weight = 1.0f - lfo2Weight;
    feedback = p7 * 0.01f;
    amplitudeModulation = p8 * mix * 0.01f;
    if (p10 == 0.0f) {
        depth = 10.0f * p3;
    } else {
        // A faster LFO 1 gets a proportionally smaller sweep.
        if (p4 != 0.0f) depth = 10.0f / p4 * p3;
        depth = std::min(depth, kMaxConstantDepth);
    }
    antiPitchOn = p9 > 0.0f ? 1 : 0;
    if (antiPitchOn) {
        const double m = mix;
        antiPitch = m <= 0.5 ? float(0.25 * std::cos(4 * kPi * m * m) - 0.25)
                             : float(-0.75 - 0.25 * std::cos(4 * kPi * (m - 1) * (m - 1)));
    }
    const float phase = p11 < 0.0f ? p11 + 360.0f : p11;
    stereoPhaseOffset = linked ? phase / (360.0f / float(std::max(outputChannels, 1))) : 0.0f;
    trueAnalog = v[11] == 1.0f ? 1 : 0;
    allpassCoefficient[0] = Allpass(v[12], fs);
    allpassCoefficient[1] = Allpass(v[13], fs);
    result = TruncToInt((double(baseDelay) + depth) * 5.0);
    return clamp.code();
}

int32_t ModDelayKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, channels != nullptr, KernelForm::EachChannel, in, out);
}

void ModDelayKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os, int32_t frames,
                                    int32_t spare, int32_t ch) noexcept {
    ChannelState& s = channels[size_t(ch)];
    if (mix == 0.0f && s.mix < kBypassMix) {
        AudioProcessor::ProcessChannel(in, is, out, os, frames, spare, ch);
        return;
    }
    float* a = lineA[ch];
    float* b = lineB[ch];
    if (!a) return;
    // Linked channels accumulate channel 0's phases and add their offset when they read them, so
    // the relation between the channels does not depend on how the blocks are split.
    float phi1 = WrapPhase(s.lfo1Phase);
    float phi2 = WrapPhase(s.lfo2Phase);
    const float offset = WrapPhase(float(ch) * stereoPhaseOffset);
    if (linked && inputChannels - ch - 1 > 0) {
        channels[size_t(ch) + 1].lfo1Phase = phi1;
        channels[size_t(ch) + 1].lfo2Phase = phi2;
    }
    const int32_t length = lineLength;
    const uint32_t mask = uint32_t(length - 1);
    const float fl = float(length);
    const int32_t d = std::min(baseDelay, length - 1);
    const float inc1 = lfo1Increment[ch], inc2 = lfo2Increment[ch], w2 = lfo2Weight, w1 = 1.0f - w2;
    const float dep = std::min(depth, fl - 1.0f), targetMix = mix, targetFeedback = feedback;
    const float am = amplitudeModulation, c = antiPitch, ap = allpassCoefficient[ch];
    const bool analog = trueAnalog, anti = antiPitchOn;
    float mod = s.modulation, sm = s.mix, sf = s.feedback;
    float h1 = s.tapA1, h2 = s.tapA2, g1 = s.tapB1, g2 = s.tapB2;
    float z1 = analog ? s.allpass1 : 0.0f, z2 = analog ? s.allpass2 : 0.0f;
    uint32_t w = uint32_t(s.write) & mask;
    float r0 = float(w);
    auto read = [&](const float* line, float pos, float& frac) {
        if (pos < 0.0f) pos += fl;
        if (pos >= fl) pos -= fl;
        const uint32_t i = uint32_t(int32_t(pos)) & mask;
        frac = pos - float(int32_t(pos));
        return line[i] + (line[(i + 1) & mask] - line[i]) * frac;
    };
    for (int32_t n = 0; n < frames; ++n) {
        const float x = in[std::ptrdiff_t(n) * is] + kDenormalGuard;
        phi1 += inc1;
        if (phi1 > 1.0f) phi1 -= 2.0f;
        phi2 += inc2;
        if (phi2 > 1.0f) phi2 -= 2.0f;
        const float lfo = std::fabs(Shifted(phi1, offset)) * w1 + std::fabs(Shifted(phi2, offset)) * w2;
        mod += ((lfo * dep - mod) + kModulationGuard) * kSmoother;
        // The modulation never reaches past the line, so one wrap keeps the tap inside it.
        mod = std::min(mod, fl - 2.0f);
        float f;
        const float va = read(a, r0 - mod, f);
        const float u = f - 0.5f, eq = 1.0f - u * u, side = 0.5f - 0.5f * eq;
        const float ya = eq * h1 + side * (va + h2);
        h2 = h1;
        h1 = va;
        sm += ((targetMix - sm) + kDenormalGuard) * kSmoother;
        float q = x;
        if (analog) {
            const float h = ap * x - z1;
            z1 = x - ap * h;
            q = ap * h - z2;
            z2 = h - ap * q;
        }
        float y = (ya - q) * sm + q;
        if (anti) {
            b[w] = y;
            float fb;
            const float vb = read(b, (r0 - dep) - mod * c, fb);
            y = eq * g1 + side * (vb + g2);
            g2 = g1;
            g1 = vb;
        }
        sf += ((targetFeedback - sf) + kDenormalGuard) * kSmoother;
        a[(w + uint32_t(d)) & mask] = ya * sf + x;
        out[std::ptrdiff_t(n) * os] = (1.0f - lfo * am) * y;
        w = (w + 1) & mask;
        r0 += 1.0f;
        if (r0 > fl - 1.0f) r0 = 0.0f;
    }
    s.lfo1Phase = phi1;
    s.lfo2Phase = phi2;
    s.modulation = mod;
    s.write = int32_t(w);
    s.mix = sm;
    s.feedback = sf;
    s.tapA1 = h1;
    s.tapA2 = h2;
    s.tapB1 = g1;
    s.tapB2 = g2;
    s.allpass1 = analog ? z1 : 0.0f;
    s.allpass2 = analog ? z2 : 0.0f;
}

} // namespace mizar::plugins
