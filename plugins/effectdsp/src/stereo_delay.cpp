/*
 * Delays two channels with feedback within each side and across the sides. Parameter and tempo
 * calls leave targets and a delayChanged flag; the next ProcessStereoBuffers call turns them into
 * tap positions and fades to them within that block. For each sample it reads both lines, filters
 * the taps, stores the filtered signal plus the routed input back into the lines and mixes the
 * outputs. Configuring has to come first, as it allocates the state and the lines.
 */
#include "plugins/effectdsp/stereo_delay.h"

#include "graphics/exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace mizar::plugins {
namespace {

constexpr double kPi = 3.14159265358979;
constexpr float kDefaultTempo = 120.0f;

// This is sin / (sin + cos) of pi * f / fs, written through the cotangent: a corner at a quarter
// of the rate gives 1 / (1 + 1) = 0.5.
float OnePole(float hz, float fs) {
    const double f = LimitCorner(hz, fs); // below half the rate the coefficient stays in 0..1
    return float(1.0 / (1.0 + std::cos(kPi * f / fs) / std::sin(kPi * f / fs)));
}

// `own` weighs the input on the line's side and `other` the opposite input, so for the right line
// the left source is `other`. A selection outside 1 to 4 leaves both at 0, and the line is then
// fed by feedback alone.
void Route(float selection, float& own, float& other, bool right) {
    own = other = 0.0f;
    switch (TruncToInt(selection)) {
    case 1: // " Left "
        (right ? other : own) = 1.0f;
        break;
    case 2: // " Right"
        (right ? own : other) = 1.0f;
        break;
    case 3: // " L + R"
        own = other = 1.0f;
        break;
    case 4: // " L - R": each line takes its own side minus the other
        own = 1.0f;
        other = -1.0f;
        break;
    default:
        break;
    }
}

} // namespace

int32_t StereoDelayKernel::StereoDelayKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    // A NaN rate becomes 0 and then the lowest allowed rate, since clamp would pass a NaN on to
    // the length below.
    const float fs =
        std::clamp(sample_rate == sample_rate ? sample_rate : 0.0f, kMinKernelRate, kMaxKernelRate);
    // Four seconds, 192000 samples at 48000. At the same rate an unsynced delay, limited to 2000
    // ms, takes up half of that.
    const int32_t length = int32_t(fs * 4.0f);
    std::unique_ptr<State> fresh(new (std::nothrow) State());
    std::unique_ptr<float[]> left(new (std::nothrow) float[size_t(length)]());
    std::unique_ptr<float[]> right(new (std::nothrow) float[size_t(length)]());
    // The three allocations are checked before a member changes, so a failure leaves the earlier
    // configuration whole.
    if (!fresh || !left || !right) graphics::GfxThrowAllocationError();
    state = std::move(fresh);
    lines[0] = std::move(left);
    lines[1] = std::move(right);
    lineLength = length;
    // The tap sets are taken afresh by the next block, so none can point past the new lines.
    firstBlockDone = 0;
    inputChannels = inputs;
    outputChannels = outputs;
    // Over 50 ms of samples the exponent adds up to -2.3, which leaves about a tenth of the
    // distance to the target mix.
    mixSmoothing = float(1.0 - std::exp(-2300.0 / (double(fs) * 50.0)));
    return 0;
}

int32_t StereoDelayKernel::StereoDelayKernelReset() noexcept {
    if (!state) return 0;
    *state = State{};
    for (auto& line : lines)
        std::memset(line.get(), 0, sizeof(float) * size_t(lineLength));
    // Jumping to the targets spares the output a glide of the mix after a reset.
    mixSmoothed[0] = mixTarget[0];
    mixSmoothed[1] = mixTarget[1];
    crossfadeStep = 0.0f;
    activeSet = 0;
    delayChanged = 0;
    firstBlockDone = 0;
    // Goes with activeSet 0: set A has full weight.
    crossfade = 1.0f;
    // `requested` may be beyond the line or still relative to the tempo. As firstBlockDone is 0,
    // the next block replaces these values with EffectiveDelays before a tap is read.
    for (int32_t c = 0; c < 2; ++c)
        tapA[c] = tapB[c] = requested[c];
    return 0;
}

int32_t StereoDelayKernel::StereoDelayKernelSetParams(float left_mix, float right_mix, float left_delay,
                                                      float right_delay, float left_feedback,
                                                      float right_feedback, float cross_lr, float cross_rl,
                                                      float hf_damp, float lf_damp, float unit,
                                                      float left_input, float right_input,
                                                      float sample_rate) {
    KernelClamp clamp;
    mixTarget[0] = clamp(left_mix, 0.0f, 100.0f) * 0.01f;
    mixTarget[1] = clamp(right_mix, 0.0f, 100.0f) * 0.01f;
    const uint8_t synced = unit != 0.0f ? 1 : 0;
    // Synced values depend on the tempo and get their limits in EffectiveDelays.
    if (!synced) {
        left_delay = clamp(left_delay, 0.0f, 2000.0f);
        right_delay = clamp(right_delay, 0.0f, 2000.0f);
    }
    // 99 * 0.010101 is 0.999999, so a line's feedback into itself stays just below 1.
    feedback[0] = clamp(left_feedback, -99.0f, 99.0f) * 0.010101f;
    feedback[1] = clamp(right_feedback, -99.0f, 99.0f) * 0.010101f;
    crossLeftToRight = clamp(cross_lr, -99.0f, 99.0f) * 0.01f;
    crossRightToLeft = clamp(cross_rl, -99.0f, 99.0f) * 0.01f;
    hf_damp = clamp(hf_damp, 20.0f, 20000.0f);
    lf_damp = clamp(lf_damp, 20.0f, 20000.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);
    lowPassCoefficient = OnePole(hf_damp, fs);
    highPassCoefficient = OnePole(lf_damp, fs);
    // 500 ms at 48000 gives 24000 samples. When synced, the product is still to be divided by the
    // tempo: 60000 gives 2880000, and a tempo of 120 makes that 24000.
    const int32_t left = TruncToInt(double(left_delay) * fs * 0.001);
    const int32_t right = TruncToInt(double(right_delay) * fs * 0.001);
    // Sending the same values again sets no flag, so no fade starts.
    if (left != requested[0] || right != requested[1] || synced != sync) delayChanged = 1;
    requested[0] = left;
    requested[1] = right;
    sync = synced;
    // inA and inB feed the left line from the left and right inputs, inC and inD the right line in
    // the same order; the right call therefore passes inD as its own side.
    Route(left_input, inA, inB, false);
    Route(right_input, inD, inC, true);
    result = kKernelEndlessTail;
    return clamp.code();
}

float StereoDelayKernel::ProcessorSetTempo(float bpm) {
    // Set with sync off as well; the fade then runs between equal delays and changes nothing.
    if (bpm != tempo) delayChanged = 1;
    return tempo = bpm;
}

void StereoDelayKernel::EffectiveDelays(int32_t (&out)[2]) const noexcept {
    // Every delay stays inside the line, also when the set rate is above the configured one.
    const int32_t last = lineLength - 1;
    // A tempo of 0 would divide by zero, so the default of 120 stands in.
    const float t = tempo == 0.0f ? kDefaultTempo : tempo;
    for (int32_t c = 0; c < 2; ++c) {
        if (sync)
            out[c] = std::clamp(TruncToInt(double(requested[c]) / t), 1, last);
        else
            out[c] = std::clamp(requested[c], 0, last);
    }
}

int32_t StereoDelayKernel::ProcessorProcess(const ChannelBufferRecord* in,
                                            ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, state != nullptr, KernelForm::StereoAware, in, out);
}

void StereoDelayKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os, int32_t frames,
                                       int32_t spare, int32_t) noexcept {
    // Passing the same output twice is what marks the call as mono in the stereo routine.
    ProcessStereoBuffers(in, is, in, is, out, os, out, os, frames, spare);
}

void StereoDelayKernel::ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs,
                                             float* lo, int32_t los, float* ro, int32_t ros, int32_t frames,
                                             int32_t) noexcept {
    // This also keeps a zero count out of the division for crossfadeStep.
    if (frames <= 0) return;
    const bool mono = lo == ro;
    int32_t delays[2];
    EffectiveDelays(delays);
    // Both sets start equal, so a change flagged before the first block fades between identical
    // taps.
    if (!firstBlockDone) {
        tapA[0] = tapB[0] = delays[0];
        tapA[1] = tapB[1] = delays[1];
        firstBlockDone = 1;
    }
    // The idle set takes the new delays and g travels to it within this block: from A to B over
    // 512 frames the step is -1/512 and g runs from 1 to 0. The set heard until now has to keep
    // its delays during the fade.
    if (delayChanged) {
        delayChanged = 0;
        activeSet = 1 - activeSet;
        int32_t* fresh = activeSet == 0 ? tapA : tapB;
        fresh[0] = delays[0];
        fresh[1] = delays[1];
        crossfadeStep = (activeSet == 0 ? 1.0f : -1.0f) / float(frames);
    } else {
        crossfadeStep = 0.0f;
        // Snaps the weight to its end value, dropping the rounding error that the repeated steps
        // of a fade leave.
        crossfade = activeSet == 0 ? 1.0f : 0.0f;
        int32_t* current = activeSet == 0 ? tapA : tapB;
        current[0] = delays[0];
        current[1] = delays[1];
    }
    State& s = *state;
    float* left = lines[0].get();
    float* right = lines[1].get();
    const int32_t length = lineLength;
    auto tap = [length](const float* line, int32_t w, int32_t delay) {
        int32_t i = w - delay;
        if (i < 0) i += length;
        return line[i];
    };
    float g = crossfade;
    float lpL = s.lowPass[0], lpR = s.lowPass[1], hpL = s.highPass[0], hpR = s.highPass[1];
    float smL = mixSmoothed[0], smR = mixSmoothed[1];
    int32_t w = s.write;
    const float lpc = lowPassCoefficient, hpc = highPassCoefficient, k = mixSmoothing;
    for (int32_t n = 0; n < frames; ++n) {
        const std::ptrdiff_t at = n;
        // Both inputs are read before either output is written, so the buffers can be processed in
        // place.
        const float xl = l[at * ls] + kDenormalGuard, xr = r[at * rs] + kDenormalGuard;
        float tl = 0.0f, tr = 0.0f;
        if (g > 0.0f) {
            tl += g * tap(left, w, tapA[0]);
            tr += g * tap(right, w, tapA[1]);
        }
        if (1.0f - g > 0.0f) {
            tl += (1.0f - g) * tap(left, w, tapB[0]);
            tr += (1.0f - g) * tap(right, w, tapB[1]);
        }
        g += crossfadeStep;
        lpL += ((tl - lpL) + kDenormalGuard) * lpc;
        lpR += ((tr - lpR) + kDenormalGuard) * lpc;
        // hpL and hpR follow the low end of the low-passed tap, so subtracting them leaves the
        // band between the two corners. The difference is taken before they move on.
        const float wetL = lpL - hpL, wetR = lpR - hpR;
        hpL += wetL * hpc;
        hpR += wetR * hpc;
        const float outL = wetL * smL + (1.0f - smL) * xl;
        // The lines store the filtered signal, so it is damped again on each pass. The cross terms
        // need the other side's wet value of the same sample, which is why both are computed
        // first.
        left[w] = wetL * feedback[0] + wetR * crossRightToLeft + inA * xl + inB * xr;
        right[w] = wetR * feedback[1] + wetL * crossLeftToRight + inC * xl + inD * xr;
        lo[at * los] = outL;
        // In mono the one output takes the dry signal once and both wet signals.
        ro[at * ros] = wetR * smR + (mono ? outL : (1.0f - smR) * xr);
        if (++w >= length) w = 0;
        smL += ((mixTarget[0] - smL) + kDenormalGuard) * k;
        smR += ((mixTarget[1] - smR) + kDenormalGuard) * k;
    }
    // The loop works on copies. A value not stored here would start the next block from its old
    // level.
    s.write = w;
    s.lowPass[0] = lpL;
    s.lowPass[1] = lpR;
    s.highPass[0] = hpL;
    s.highPass[1] = hpR;
    crossfade = g;
    mixSmoothed[0] = smL;
    mixSmoothed[1] = smR;
}

} // namespace mizar::plugins
