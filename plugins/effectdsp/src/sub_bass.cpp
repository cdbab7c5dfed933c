#include "plugins/effectdsp/sub_bass.h"

#include "graphics/exceptions.h"

#include <cmath>
#include <new>

namespace mizar::plugins {
namespace {

constexpr double kTwoPi = 6.28318530718;

SubBassKernel::Section BandPass(float f, float w, float fs) {
    SubBassKernel::Section s;
    const float r = float(1.0 - 0.5 * kTwoPi * double(f) * double(w) / double(fs));
    s.b = r * r;
    s.g = (1.0f - s.b) * 0.5f;
    s.c = float(-(1.0 + double(s.b)) * std::cos(kTwoPi * double(f) / double(fs)));
    return s;
}

SubBassKernel::Section LowPass(float f, int32_t n, float fs) {
    const double theta = kTwoPi * double(f) / (double(n) * double(fs));
    const float k = float(std::cos(theta) / std::sin(theta));
    SubBassKernel::Section s;
    s.g = 1.0f / (1.0f + 1.2872f * k + 0.4142f * k * k);
    s.c = 2.0f * (1.0f - 0.4142f * k * k) * s.g;
    s.b = (1.0f - 1.2872f * k + 0.4142f * k * k) * s.g;
    return s;
}

float RunBand(SubBassKernel::Band& band, const SubBassKernel::Section& det, const SubBassKernel::Section& sub,
              const SubBassKernel::Section& lp, int32_t ratio, float release, float a) {
    const float t = det.g * a - det.c * band.detector[0] - det.b * band.detector[1];
    const float d = t - band.detector[1];
    band.detector[1] = band.detector[0];
    band.detector[0] = t;
    const float ad = std::fabs(d);
    if (ad > band.envelope)
        band.envelope = ad;
    else
        band.envelope += (ad - band.envelope) * release;
    if (d * band.q + 0.5f * band.envelope < 0.0f) band.q = -band.q;
    if (band.q * band.previous < 0.0f && ++band.counter >= ratio) {
        band.sign = -band.sign;
        band.counter = 0;
    }
    band.previous = band.q;
    const float u = band.sign * band.envelope;
    const float t1 = sub.g * u - sub.c * band.sub[0] - sub.b * band.sub[1];
    const float e = t1 - band.sub[1];
    band.sub[1] = band.sub[0];
    band.sub[0] = t1;
    // Low-pass section: g holds g0, c holds a1 and b holds a2.
    const float t2 = lp.g * e - lp.c * band.lowPass[0] - lp.b * band.lowPass[1];
    const float y = t2 + 2.0f * band.lowPass[0] + band.lowPass[1];
    band.lowPass[1] = band.lowPass[0];
    band.lowPass[0] = t2;
    return y;
}

void Restart(SubBassKernel::State& s) {
    s = SubBassKernel::State{};
}

} // namespace

int32_t SubBassKernel::SubBassKernelConfigure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    std::unique_ptr<State> fresh(new (std::nothrow) State());
    if (!fresh) graphics::GfxThrowAllocationError();
    Restart(*fresh);
    state = std::move(fresh);
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

int32_t SubBassKernel::SubBassKernelReset() noexcept {
    if (!state) return 0;
    Restart(*state);
    state->highGain = highGain;
    state->lowGain = lowGain;
    state->dryGain = dryGain;
    return 0;
}

int32_t SubBassKernel::SubBassKernelSetParams(float dry, float mix, float ratio_high, float ratio_low,
                                              float centre_high, float width_high, float centre_low,
                                              float width_low, float wet, float rate_hz) {
    KernelClamp clamp;
    dry = clamp(dry, 0.0f, 100.0f);
    mix = clamp(mix, 0.0f, 100.0f);
    ratio_high = clamp(ratio_high, 1.0f, 8.0f);
    ratio_low = clamp(ratio_low, 1.0f, 8.0f);
    centre_high = clamp(centre_high, 20.0f, 2000.0f);
    width_high = clamp(width_high, 0.1f, 2.0f);
    centre_low = clamp(centre_low, 20.0f, 2000.0f);
    width_low = clamp(width_low, 0.1f, 2.0f);
    wet = clamp(wet, 0.0f, 1000.0f);
    const float fs = clamp(rate_hz, kMinKernelRate, kMaxKernelRate);

    dryGain = dry * 0.01f;
    const float m = mix * 0.01f, v = wet * 0.01f;
    highGain = m * v;
    lowGain = (1.0f - m) * v;
    highRatio = int32_t(ratio_high);
    lowRatio = int32_t(ratio_low);
    highDetector = BandPass(centre_high, width_high, fs);
    lowDetector = BandPass(centre_low, width_low, fs);
    highSub = BandPass(centre_high / float(highRatio), width_high, fs);
    lowSub = BandPass(centre_low / float(lowRatio), width_low, fs);
    highLowPass = LowPass(centre_high, highRatio, fs);
    lowLowPass = LowPass(centre_low, lowRatio, fs);
    release = float(1.0 - std::exp(-2300.0 / (160.0 * double(fs))));
    smoothing = float(1.0 - std::exp(-2300.0 / (50.0 * double(fs))));
    result = kKernelEndlessTail;
    return clamp.code();
}

float SubBassKernel::Synthesise(State& s, float a) const noexcept {
    const float h = RunBand(s.high, highDetector, highSub, highLowPass, highRatio, release, a);
    const float l = RunBand(s.low, lowDetector, lowSub, lowLowPass, lowRatio, release, a);
    s.highGain += (highGain - s.highGain + kDenormalGuard) * smoothing;
    s.lowGain += (lowGain - s.lowGain + kDenormalGuard) * smoothing;
    s.dryGain += (dryGain - s.dryGain + kDenormalGuard) * smoothing;
    return h * s.highGain + l * s.lowGain;
}

int32_t SubBassKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, state != nullptr, KernelForm::StereoAware, in, out);
}

void SubBassKernel::ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                   int32_t frames, int32_t, int32_t) noexcept {
    State s = *state;
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = std::ptrdiff_t(i);
        const float a = in[at * in_stride] + kDenormalGuard;
        const float sub = Synthesise(s, a);
        out[at * out_stride] = a * s.dryGain + sub;
    }
    *state = s;
}

void SubBassKernel::ProcessStereoBuffers(const float* in_l, int32_t in_l_stride, const float* in_r,
                                         int32_t in_r_stride, float* out_l, int32_t out_l_stride, float* out_r,
                                         int32_t out_r_stride, int32_t frames, int32_t) noexcept {
    State s = *state;
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = std::ptrdiff_t(i);
        const float l = in_l[at * in_l_stride] + kDenormalGuard;
        const float r = in_r[at * in_r_stride] + kDenormalGuard;
        const float sub = Synthesise(s, l + r);
        out_l[at * out_l_stride] = l * s.dryGain + sub;
        out_r[at * out_r_stride] = r * s.dryGain + sub;
    }
    *state = s;
}

} // namespace mizar::plugins
