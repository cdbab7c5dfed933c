/*
 * Drives each channel through a waveshaper and a one-pole low-pass, then mixes the result with the
 * dry input. DistortionStageSetParams sets targets, and run_channel glides each channel's own
 * copies towards them, so a change does not click. The two stages share all of this and differ in
 * the shaper they hand to run_channel; the overdrive can also skip its work when fully dry.
 * DistortionStageReset makes the channels jump to the current targets.
 */
#include "plugins/effectdsp/distortion_stage.h"

#include <cmath>
#include <new>

#include "graphics/exceptions.h"
#include "select_clamp.h"

namespace mizar::plugins {
namespace {

constexpr float kGlide = 0.001f;
constexpr float kGuard = 1.0e-10f;
constexpr double kPi = 3.14159265359;
constexpr float kBypassWet = 1.0e-5f;

inline void glide(float& v, float target) {
    // Each frame covers a thousandth of the distance, whatever the sample rate: after 1000 frames
    // about 37 % is left.
    v += kGlide * (target - v + kGuard);
}

inline bool glide_settled(float v, float target) {
    float next = v;
    glide(next, target);
    // Rounding ends the glide: once the step is too small to change the float, later steps would
    // not change it either.
    return next == v;
}

// One channel through a shaper; the shapers differ only in what they do to the driven sample.
template <class Shape>
void run_channel(DistortionStage& k, DistortionStage::ChannelState& s, const float* in, int32_t in_stride,
                 float* out, int32_t out_stride, int32_t frames, Shape shape) {
    float t = s.filter, c = s.tone, d = s.drive, l = s.level, m = s.wet;
    const float dt = k.drive, ct = k.tone, lt = k.level, mt = k.wet;
    if (glide_settled(d, dt) && glide_settled(c, ct) && glide_settled(l, lt) && glide_settled(m, mt)) {
        // Every glide sits where one more step leaves it: the same arithmetic on constants, with only
        // the tone filter's recursion left from sample to sample.
        const float a = 2.0f * c - 1.0f, dry = 1.0f - m, ml = m * l;
        for (int32_t i = 0; i < frames; ++i) {
            const float x = in[size_t(i) * size_t(in_stride)] + kGuard;
            const float t_new = shape(x * d) - a * t;
            const float u = c * (t_new + t);
            t = t_new;
            out[size_t(i) * size_t(out_stride)] = dry * x + ml * u;
        }
        // The filter memory alone has moved; the glided values are at rest and need no storing.
        s.filter = t;
        return;
    }
    for (int32_t i = 0; i < frames; ++i) {
        glide(d, dt);
        glide(c, ct);
        glide(l, lt);
        const float x = in[size_t(i) * size_t(in_stride)] + kGuard;
        const float v = shape(x * d);
        // Together with u this is a low-pass with gain 1 at 0 Hz: a constant v settles at t = v /
        // (2c), and c * 2t gives v back.
        const float t_new = v - (2.0f * c - 1.0f) * t;
        const float u = c * (t_new + t);
        t = t_new;
        out[size_t(i) * size_t(out_stride)] = (1.0f - m) * x + m * l * u;
        // The mix steps after it was used, unlike the other three, so a frame uses one value for
        // both dry and wet.
        glide(m, mt);
    }
    // The order must match the members of ChannelState: filter, tone, drive, level, wet.
    s = {t, c, d, l, m};
}

} // namespace

float DistortionToneCoefficient(float hz, float sample_rate) noexcept {
    const double f = LimitCorner(hz, sample_rate);
    const double t = std::tan(kPi * f / double(sample_rate)); // 1 / cot
    // A corner at a quarter of the rate has t = 1 and gives 0.5; the recursion factor 2c - 1 is
    // then 0 and the filter averages two neighbouring samples.
    return float(t / (t + 1.0));
}

int32_t DistortionStage::DistortionStageConfigure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    std::unique_ptr<ChannelState[]> fresh(new (std::nothrow) ChannelState[size_t(inputs)]);
    if (!fresh) graphics::GfxThrowAllocationError();
    channels = std::move(fresh);
    inputChannels = inputs;
    outputChannels = outputs;
    // With level at 0 the shaped path is silent until the first set; wet keeps its value.
    drive = tone = level = 0.0f;
    return 0;
}

int32_t DistortionStage::DistortionStageSetParams(float drive_db, float tone_hz, float output_db,
                                                  float rate) {
    KernelClamp clamp;
    drive_db = clamp(drive_db, -20.0f, 100.0f);
    tone_hz = clamp(tone_hz, 20.0f, 20000.0f);
    output_db = clamp(output_db, -100.0f, 40.0f);
    rate = clamp(rate, kMinKernelRate, kMaxKernelRate);
    drive = float(std::pow(10.0, double(drive_db) / 20.0));
    level = float(std::pow(10.0, double(output_db) / 20.0));
    tone = DistortionToneCoefficient(tone_hz, rate);
    return clamp.code();
}

int32_t DistortionStage::DistortionStageReset() noexcept {
    // The targets are copied as they stand, so resetting before a set brings in the old ones and
    // the new ones are glided to.
    for (int32_t c = 0; channels && c < inputChannels; ++c)
        channels[size_t(c)] = {0.0f, tone, drive, level, wet};
    return 0;
}

int32_t DistortionStage::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, channels != nullptr, KernelForm::EachChannel, in, out);
}

void DistortionStage::ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                     int32_t frames, int32_t, int32_t c) noexcept {
    run_channel(*this, channels[size_t(c)], in, in_stride, out, out_stride, frames, [](float y) {
        y = SelectAtLeast(y, -1.0f);
        // Equals (y + 1)^2 - 1. The negative side bends smoothly down to -1, while the positive
        // side is cut hard at 1, reached from y = 0.414 on; the asymmetry adds even harmonics.
        return SelectAtMost(y * y + 2.0f * y, 1.0f);
    });
}

void OverdriveStage::ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                    int32_t frames, int32_t spare, int32_t c) noexcept {
    ChannelState& s = channels[size_t(c)];
    // Waits for the glided mix as well as the target, since cutting over earlier would click. From
    // 1 that takes about 11500 frames. The state is left alone, so its other glides pause
    // meanwhile.
    if (wet == 0.0f && s.wet < kBypassWet) {
        AudioProcessor::ProcessChannel(in, in_stride, out, out_stride, frames, spare, c);
        return;
    }
    run_channel(*this, s, in, in_stride, out, out_stride, frames, [](float v) {
        v = SelectAtMost(SelectAtLeast(v, -1.0f), 1.0f);
        // Reaches 1 at v = 1 with slope 0, so it meets the clamp without a corner; small signals
        // gain a factor of 1.5.
        return (1.5f - 0.5f * v * v) * v;
    });
}

} // namespace mizar::plugins
