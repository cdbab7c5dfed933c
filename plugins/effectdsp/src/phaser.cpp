#include "plugins/effectdsp/phaser.h"

#include "graphics/exceptions.h"

#include <cmath>
#include <new>

namespace mizar::plugins {
namespace {

constexpr float kBypassLevel = 1.0e-5f;
constexpr double kPi = 3.14159265359;
constexpr float kInv255 = 0.003921568859368563f;

float OnePoleCoefficient(float hz, float rate) {
    const double t = std::tan(kPi * double(hz) / double(rate));
    return float(t / (1.0 + t));
}

} // namespace

int32_t PhaserKernel::PhaserKernelConfigure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    std::unique_ptr<ChannelState[]> fresh(new (std::nothrow) ChannelState[size_t(inputs)]);
    std::unique_ptr<float[]> table(new (std::nothrow) float[kTableSize]());
    if (!fresh || !table) graphics::GfxThrowAllocationError();
    channels = std::move(fresh);
    sweepTable = std::move(table);
    tableFilled = false;
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

int32_t PhaserKernel::PhaserKernelReset() noexcept {
    for (int32_t c = 0; channels && c < inputChannels; ++c) {
        channels[size_t(c)] = ChannelState{};
        channels[size_t(c)].wet = wetTarget;
        channels[size_t(c)].dry = dryTarget;
    }
    return 0;
}

int32_t PhaserKernel::PhaserKernelSetParams(float speed1, float speed2, float balance, float color,
                                            float floor_hz, float ceiling_hz, float order, float env_mod,
                                            float stereo_phase, float mix, float direct_env, float warmth,
                                            float fb_filter, float lp_cutoff, float hp_cutoff,
                                            float rate_hz) {
    KernelClamp clamp;
    speed1 = clamp(speed1, 0.0f, 10.0f);
    speed2 = clamp(speed2, 0.0f, 10.0f);
    balance = clamp(balance, 0.0f, 100.0f);
    color = clamp(color, 0.0f, 100.0f);
    floor_hz = clamp(floor_hz, 20.0f, 20000.0f);
    ceiling_hz = clamp(ceiling_hz, 20.0f, 20000.0f);
    order = clamp(order, 4.0f, 12.0f);
    env_mod = clamp(env_mod, -100.0f, 100.0f);
    stereo_phase = clamp(stereo_phase, -180.0f, 360.0f);
    mix = clamp(mix, -100.0f, 100.0f);
    direct_env = clamp(direct_env, -100.0f, 100.0f);
    warmth = clamp(warmth, 0.0f, 1.0f);
    const float fs = clamp(rate_hz, kMinKernelRate, kMaxKernelRate);

    stages = int32_t(order);
    warm = warmth == 1.0f ? 1 : 0;
    feedbackFilter = fb_filter == 1.0f ? 1 : 0;
    lfo1Increment = speed1 * 512.0f / fs;
    lfo2Increment = speed2 * 512.0f / fs;
    feedbackTarget = warm ? color * 0.007425f : color * 0.0099f;
    envelopeSpeedDepth = lfo1Increment * env_mod * (env_mod > 0.0f ? 0.05f : 0.01f);
    const float s = stereo_phase < 0.0f ? stereo_phase + 360.0f : stereo_phase;
    stereoOffset = s * float(outputChannels > 0 ? outputChannels : 1) / 360.0f * 255.0f;
    // Corners at or above half the rate would give tan(pi/2) or coefficients beyond 1.
    lowPassCoefficient = OnePoleCoefficient(LimitCorner(lp_cutoff, fs), fs);
    const float hp = std::fmin(LimitCorner(hp_cutoff, fs), 0.04535f * fs);
    highPassCoefficient = OnePoleCoefficient(hp, fs);
    const float w = balance * 0.01f;
    lfo1Weight = 1.0f - w;
    lfo2Weight = w;
    dryTarget = 1.0f - std::fabs(mix * 0.01f);
    wetTarget = (stages & 1) ? -(mix * 0.01f) : mix * 0.01f;
    directEnvelopeDepth = direct_env * 2.56f;
    envelopeOff = env_mod == 0.0f && direct_env == 0.0f ? 1 : 0;
    result = TruncToInt(0.5 * double(fs));

    if (sweepTable) {
        const float lo = LimitCorner(floor_hz, fs), hi = LimitCorner(ceiling_hz, fs);
        for (int32_t i = 0; i < kTableSize; ++i) {
            const float x = float(i) * kInv255;
            const float f = lo + (hi - lo) * x * x;
            sweepTable[size_t(i)] = float(1.0 / (1.0 + std::tan(kPi * double(f) / double(fs))));
        }
        tableFilled = true;
    }
    return clamp.code();
}

int32_t PhaserKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, channels != nullptr && tableFilled, KernelForm::EachChannel, in, out);
}

void PhaserKernel::ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                  int32_t frames, int32_t spare, int32_t c) noexcept {
    ChannelState& st = channels[size_t(c)];
    if (wetTarget == 0.0f && st.wet < kBypassLevel) {
        AudioProcessor::ProcessChannel(in, in_stride, out, out_stride, frames, spare, c);
        return;
    }
    ChannelState s = st;
    // Each channel runs its own base phases and reads them with its offset, so channels agree with
    // channel 0 while the envelope leaves the speed alone and no block split changes the output.
    const float offset = float(c) * stereoOffset;
    float p1 = s.lfo1, p2 = s.lfo2;
    const float* table = sweepTable.get();
    const int32_t n = stages;
    float e = s.envelope;
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = std::ptrdiff_t(i);
        const float x = in[at * in_stride] + kDenormalGuard;
        float step = lfo1Increment;
        if (!envelopeOff) {
            const float ax = std::fabs(x);
            e += (ax - e + kDenormalGuard) * (ax > e ? 0.01f : 0.001f);
            step += envelopeSpeedDepth * e;
        }
        p1 += step;
        if (p1 > 255.0f) p1 -= 510.0f;
        p2 += lfo2Increment;
        if (p2 > 255.0f) p2 -= 510.0f;
        float q1 = p1 + offset, q2 = p2 + offset;
        while (q1 > 255.0f) q1 -= 510.0f;
        while (q2 > 255.0f) q2 -= 510.0f;
        float pos = lfo1Weight * std::fabs(q1) + lfo2Weight * std::fabs(q2) + directEnvelopeDepth * e;
        if (!(pos > 0.0f)) pos = 0.0f;
        if (pos > 254.0f) pos = 254.0f;
        const int32_t k = int32_t(pos);
        const float coef = table[k] + (table[k + 1] - table[k]) * (pos - float(k));
        s.feedback += (feedbackTarget - s.feedback + kDenormalGuard) * 0.001f;
        float u = s.last * s.feedback + x;
        for (int32_t j = 0; j < n; ++j) {
            const float y = coef * u - s.stage[j];
            s.stage[j] = u - coef * y;
            u = y;
        }
        float y = u;
        if (warm) {
            y = y > 1.0f ? 1.0f : (y < -1.0f ? -1.0f : y);
            y = (1.5f - 0.5f * y * y) * y;
        }
        s.wet += (wetTarget - s.wet + kDenormalGuard) * 0.001f;
        s.dry += (dryTarget - s.dry + kDenormalGuard) * 0.001f;
        out[at * out_stride] = x * s.dry + y * s.wet;
        if (feedbackFilter) {
            s.lowPass += (y - s.lowPass + kDenormalGuard) * lowPassCoefficient;
            s.last = s.lowPass - s.highPass;
            s.highPass += (s.lowPass - s.highPass) * highPassCoefficient;
        } else {
            s.last = y;
        }
    }
    s.envelope = e;
    s.lfo1 = p1;
    s.lfo2 = p2;
    st = s;
}

} // namespace mizar::plugins
