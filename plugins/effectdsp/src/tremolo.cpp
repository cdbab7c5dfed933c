/*
 * Lowers the input's gain in a repeating cycle, free-running or locked to the tempo. A phase from
 * 0 to 1 is compared with the symmetry: above it the attenuation v glides towards the depth,
 * otherwise back to 0, and a second smoother turns v into the level taken off the gain. Parameters
 * may be set before TremoloKernelConfigure, which passes the stored rate on to its new TempoSync.
 * Channels must be processed in ascending order, because channel 0 updates the tempo and the phase
 * is handed on from there.
 */
#include "plugins/effectdsp/tremolo.h"

#include "graphics/exceptions.h"

#include <cmath>
#include <new>

namespace mizar::plugins {
namespace {

constexpr float kBypassLevel = 1.0e-5f;
// 25 Hz times pi: the corner of the level smoother.
constexpr double kSmootherCorner = 78.53981633975;
constexpr float kSyncPhaseScale = 0.5f;

// Per-sample coefficient of an exponential approach that covers about 90 percent of the way in x
// milliseconds: x = 10 at 48000 Hz gives 0.00478, and after 480 samples a tenth is left. Zero
// jumps at once.
float Glide(float x, float rate) {
    if (x == 0.0f) return 1.0f;
    return float(1.0 - std::exp(-2300.0 / (double(x) * double(rate))));
}

} // namespace

int32_t TremoloKernel::TremoloKernelConfigure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    std::unique_ptr<ChannelState[]> fresh(new (std::nothrow) ChannelState[size_t(inputs)]);
    std::unique_ptr<TempoSync> sync(new (std::nothrow) TempoSync(owner));
    // Both new objects exist before either member is replaced, so a refused allocation leaves the
    // old state in use.
    if (!fresh || !sync) graphics::GfxThrowAllocationError();
    channels = std::move(fresh);
    tempoSync = std::move(sync);
    tempoSync->TempoSyncSetSampleRate(sampleRate);
    if (synchronised) tempoSync->TempoSyncSetRate(syncIndex_, kSyncPhaseScale);
    inputChannels = inputs;
    outputChannels = outputs;
    UpdateChannelOffset();
    return 0;
}

void TremoloKernel::UpdateChannelOffset() noexcept {
    const float n = float(inputChannels > 0 ? inputChannels : 1);
    // For two channels this is degrees over 360: 90 gives 0.25 and -90 gives 0.75.
    channelOffset =
        stereoPhase_ >= 0.0f ? stereoPhase_ / (180.0f * n) : (stereoPhase_ + 360.0f) / (180.0f * n);
    symmetry0 = symmetryPercent_ * 0.01f;
    symmetry1 = symmetry0;
    // At half a cycle the second channel becomes the exact complement of the first.
    if (channelOffset == 0.5f) {
        // With symmetry 0.3 the second channel reads p + 0.7 against 0.7: at p = 0.2 it is
        // attenuated while the first is open, and at p = 0.6 the reverse.
        channelOffset = 1.0f - symmetry0;
        symmetry1 = 1.0f - symmetry0;
    }
}

void TremoloKernel::UpdateGlides(float k) noexcept {
    rise0 = Glide(k * symmetry0, sampleRate);
    fall0 = Glide(k * (1.0f - symmetry0), sampleRate);
    rise1 = Glide(k * symmetry1, sampleRate);
    fall1 = Glide(k * (1.0f - symmetry1), sampleRate);
}

int32_t TremoloKernel::TremoloKernelSetParams(float d, float rate, float symmetry, float smoothing,
                                              float stereo_phase, float rate_hz) {
    KernelClamp clamp;
    d = clamp(d, 0.0f, 100.0f);
    rate = clamp(rate, -35.0f, 20.0f);
    symmetry = clamp(symmetry, 0.0f, 100.0f);
    smoothing = clamp(smoothing, 0.0f, 100.0f);
    stereo_phase = clamp(stereo_phase, -180.0f, 360.0f);
    sampleRate = clamp(rate_hz, kMinKernelRate, kMaxKernelRate);

    if (tempoSync) tempoSync->TempoSyncSetSampleRate(sampleRate);
    if (rate >= 0.0f) {
        phaseIncrement = rate / sampleRate;
        synchronised = 0;
    } else {
        syncIndex_ = int32_t(-rate);
        if (tempoSync) tempoSync->TempoSyncSetRate(syncIndex_, kSyncPhaseScale);
        synchronised = 1;
    }
    depth = d * 0.01f;
    stereoPhase_ = stereo_phase;
    symmetryPercent_ = symmetry;
    UpdateChannelOffset();
    const double t = std::tan(kSmootherCorner / double(sampleRate));
    gainSmoothing = float(t / (1.0 + t));
    smoothingFactor = smoothing * 10.0f;
    if (rate > 0.0f) {
        // Smoothing 50 at 2 Hz gives 250, half the 500 ms period, which UpdateGlides splits by the
        // symmetry.
        UpdateGlides(smoothingFactor / rate);
    } else if (rate == 0.0f) {
        // A rate of 0 stops the effect: v drops to 0 at once and only the level smoother fades
        // out.
        depth = 0.0f;
        rise0 = fall0 = rise1 = fall1 = 1.0f;
    }
    result = 1000;
    return clamp.code();
}

int32_t TremoloKernel::TremoloKernelReset() noexcept {
    for (int32_t c = 0; channels && c < inputChannels; ++c)
        channels[size_t(c)] = ChannelState{};
    return 0;
}

int32_t TremoloKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, channels != nullptr, KernelForm::EachChannel, in, out);
}

void TremoloKernel::ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                   int32_t frames, int32_t spare, int32_t c) noexcept {
    ChannelState& s = channels[size_t(c)];
    // Waits for the level to fade out before bypassing, since switching earlier would make the
    // gain jump.
    if (depth == 0.0f && s.level < kBypassLevel) {
        AudioProcessor::ProcessChannel(in, in_stride, out, out_stride, frames, spare, c);
        s.v = 0.0f;
        return;
    }
    float increment = phaseIncrement;
    if (synchronised && tempoSync) {
        int32_t n = 0;
        if (c == 0) n = tempoSync->TempoSyncUpdate(blockPosition, frames);
        increment = tempoSync->TempoSyncPhaseStep();
        // Written as a negated range so that a NaN also becomes 0.
        if (!(increment >= 0.0f && increment < 1.0f)) increment = 0.0f;
        // Without a tempo yet the step is 0: the glides keep their last values.
        if (c == 0 && increment > 0.0f) {
            UpdateGlides(smoothingFactor / (increment * sampleRate));
            // Places the end of the cycle n samples on: n = 100 with a step of 0.001 starts at
            // 0.9.
            if (tempoSync->TempoSyncState() == 1) s.phase = 1.0f - float(n) * increment;
        }
    }
    // Every channel accumulates the same base phase and adds its offset when it reads it, so a
    // channel's relation to channel 0 does not depend on how the blocks are split.
    float p = s.phase;
    const float offset = float(c) * channelOffset;
    // This is the phase from before the loop; the advanced one would put the next channel a block
    // ahead.
    if (c + 1 < inputChannels) channels[size_t(c) + 1].phase = p;
    const float sigma = c == 0 ? symmetry0 : symmetry1;
    const float beta = c == 0 ? fall0 : fall1;
    const float alpha = c == 0 ? rise0 : rise1;
    const float d = depth, g = gainSmoothing;
    float v = s.v, level = s.level;
    for (int32_t i = 0; i < frames; ++i) {
        p += increment;
        if (p > 1.0f) p -= 1.0f;
        float q = p + offset;
        if (q > 1.0f) q -= 1.0f;
        if (q > sigma)
            v += beta * (d - v);
        else
            v -= alpha * v;
        level += g * (v - level);
        const std::ptrdiff_t at = std::ptrdiff_t(i);
        out[at * out_stride] = (1.0f - level) * (in[at * in_stride] + kDenormalGuard);
    }
    s.phase = p;
    s.v = v;
    s.level = level;
}

} // namespace mizar::plugins
