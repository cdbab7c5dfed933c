#include "plugins/effectdsp/tape_delay.h"

#include "graphics/exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace mizar::plugins {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kFreezeGlide = 0.0001f;
constexpr float kDefaultTempo = 120.0f;
constexpr float kFlutterScale = 9.313225746154785e-10f; // 2^-30
constexpr float kMinBand = 10.0f;

} // namespace

int32_t TapeDelayKernel::TapeDelayKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    const float fs =
        std::clamp(sample_rate == sample_rate ? sample_rate : 0.0f, kMinKernelRate, kMaxKernelRate);
    const int32_t length = int32_t(2.0f * fs);
    std::unique_ptr<ChannelState[]> fresh(new (std::nothrow) ChannelState[size_t(inputs)]());
    std::unique_ptr<float[]> made[2];
    for (int32_t c = 0; c < outputs; ++c) {
        made[c].reset(new (std::nothrow) float[size_t(length)]());
        if (!made[c]) graphics::GfxThrowAllocationError();
    }
    if (!fresh) graphics::GfxThrowAllocationError();
    channels = std::move(fresh);
    lines[0] = std::move(made[0]);
    lines[1] = std::move(made[1]);
    lineLength = length;
    inputChannels = inputs;
    outputChannels = outputs;
    sync = 0;
    return 0;
}

int32_t TapeDelayKernel::TapeDelayKernelReset() noexcept {
    if (!channels) return 0;
    for (int32_t c = 0; c < inputChannels; ++c)
        channels[size_t(c)] = ChannelState{};
    for (auto& line : lines)
        if (line) std::memset(line.get(), 0, sizeof(float) * size_t(lineLength));
    return 0;
}

int32_t TapeDelayKernel::TapeDelayKernelSetParams(const float (&v)[13], float sample_rate) {
    KernelClamp clamp;
    const float p1 = clamp(v[0], 0.0f, 100.0f);
    const float p7 = clamp(v[6], 0.0f, 1.0f);
    const bool synced = p7 != 0.0f;
    float p2 = v[1], p3 = v[2];
    if (!synced) {
        p2 = clamp(p2, 0.0f, 1250.0f);
        p3 = clamp(p3, 0.0f, 10.0f);
    }
    const float p4 = clamp(v[3], -99.0f, 99.0f);
    const float p5 = clamp(v[4], 20.0f, 20000.0f);
    const float p6 = clamp(v[5], 20.0f, 20000.0f);
    const float p8 = clamp(v[7], 0.0f, 1000.0f);
    const float p9 = clamp(v[8], 0.0f, 100.0f);
    const float p10 = clamp(v[9], 0.0f, 100.0f);
    const float p11 = clamp(v[10], 0.0f, 100.0f);
    const float p12 = clamp(v[11], 0.0f, 100.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);

    mix = p1 * 0.01f;
    dry = 1.0f - mix;
    sync = synced ? 1 : 0;
    delay = TruncToInt((double(p2) + double(p3)) * fs * 0.001);
    feedbackGain = p4 * p4 * p4 * 0.000004f;
    smoothing = GlideCoefficient(p8, fs);
    flutterPeriod = p9 == 0.0f ? kKernelEndlessTail : TruncToInt(double(fs) / p9);
    flutterScale = p10 * kFlutterScale;
    wowIncrement = 2.0f / fs * p11;
    wowDepth = p12 * 5.0f;
    freezeTarget = v[12] == 0.0f ? 0.0f : 1.0f;

    // The cuts stay below half the rate and the pole radius in 0..1, so the resonator is stable.
    const double high = LimitCorner(p5, fs), low = LimitCorner(p6, fs);
    const double band = std::max(std::fabs(high - low), double(kMinBand));
    const double r = std::clamp(1.0 - 0.5 * (kTwoPi * band / fs), 0.0, 1.0);
    const double rr = r * r;
    b0 = float((1.0 - rr) * 0.5);
    a2 = float(rr);
    a1 = float(-(1.0 + rr) * std::cos(kTwoPi * std::sqrt(high * low) / fs));
    result =
        p4 == 0.0f ? int32_t(std::min<int64_t>(2 * int64_t(delay), kKernelEndlessTail)) : kKernelEndlessTail;
    return clamp.code();
}

float TapeDelayKernel::TargetDelay() const noexcept {
    const float last = float(lineLength - 1);
    // A synchronised delay counts a tempo of 0 as 120 beats a minute.
    const double t = sync ? double(delay) / (tempo == 0.0f ? kDefaultTempo : tempo) : double(delay);
    if (!(t >= 1.0)) return 1.0f;
    return t < last ? float(t) : last;
}

int32_t TapeDelayKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, channels != nullptr, KernelForm::EachChannel, in, out);
}

void TapeDelayKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os, int32_t frames,
                                     int32_t, int32_t ch) noexcept {
    ChannelState& s = channels[size_t(ch)];
    float* line = lines[ch].get();
    if (!line) return;
    const float target = TargetDelay();
    const float glide = s.blocks == 0 ? 1.0f : smoothing;
    s.blocks = 1;
    const int32_t length = lineLength;
    const float fl = float(length);
    float y1 = s.y1, y2 = s.y2, rd = s.readDelay, offset = s.flutter, phase = s.lfoPhase;
    float f1 = s.freeze1, f2 = s.freeze2;
    int32_t w = s.write, counter = s.flutterCounter;
    uint32_t seed = s.seed;
    for (int32_t n = 0; n < frames; ++n) {
        const float x = in[std::ptrdiff_t(n) * is] + kDenormalGuard;
        if (counter >= flutterPeriod) {
            counter = 0;
            seed = seed * 1664525u + 1013904223u;
            offset = float(int32_t(seed)) * flutterScale;
        } else {
            ++counter;
        }
        phase += wowIncrement;
        if (phase > 1.0f) phase -= 2.0f;
        const float wow = wowDepth * std::fabs(phase);
        rd += (target + wow + offset - rd) * glide;
        rd = rd >= 1.0f ? (rd <= fl ? rd : fl) : 1.0f;
        float p = float(w) - rd;
        if (p < 0.0f) p += fl;
        if (p >= fl) p -= fl;
        int32_t i = int32_t(p);
        if (i >= length) i = length - 1;
        const float f = p - float(i);
        const int32_t next = i + 1 < length ? i + 1 : 0;
        const float v = line[i] + (line[next] - line[i]) * f;
        f1 += (freezeTarget - f1) * kFreezeGlide;
        f2 += (f1 - f2) * kFreezeGlide;
        const float c = std::clamp(v, -1.0f, 1.0f);
        const float sat = c * (1.5f - 0.5f * c * c);
        const float y = b0 * sat - a1 * y1 - a2 * y2;
        const float band = y - y2;
        y2 = y1;
        y1 = y;
        const float e = f2 * v + (1.0f - f2) * band;
        line[w] = (1.0f - f2) * x + ((1.0f - f2) * feedbackGain + f2) * e;
        out[std::ptrdiff_t(n) * os] = e * mix + x * dry;
        if (++w >= length) w = 0;
    }
    s.y1 = y1;
    s.y2 = y2;
    s.readDelay = rd;
    s.flutter = offset;
    s.lfoPhase = phase;
    s.freeze1 = f1;
    s.freeze2 = f2;
    s.write = w;
    s.seed = seed;
    s.flutterCounter = counter;
}

} // namespace mizar::plugins
