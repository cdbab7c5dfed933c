/*
 * Implements two audio dynamics kernels: a gate that switches between an open and a closed gain,
 * and an enveloper that reshapes the attacks and decays of a signal. For both, Configure allocates
 * per-channel state and delay lines, SetParams turns user units into per-sample coefficients, and
 * ProcessorProcess hands the kernel to KernelRunProcess along with a flag saying whether channel
 * state exists. The channel and stereo loops detect level on the undelayed signal and apply the
 * gain to a delayed copy, so the gain can start moving before the sound that caused it arrives.
 * Delay lines are indexed with lineLength - 1 as a mask, which works only while lineLength is a
 * power of two. Stereo processing uses channel state 0 for both sides.
 */
#include "plugins/effectdsp/gate.h"

#include "graphics/exceptions.h"

#include <cmath>
#include <cstring>
#include <new>

namespace mizar::plugins {
namespace {

constexpr double kPi = 3.14159265358979;
constexpr float kC1 = 1.2872f;
constexpr float kC2 = 0.4142f;
constexpr float kDetectorDecay = 0.002f;
constexpr float kEnveloperGuard = 1.0e-6f;
// Turns a gain of -100..100 into a weight of at most 0.999, so the complement never drops below
// about 0.001 and the mix in Gain always keeps some of the fast envelope.
constexpr float kWeightScale = 0.00999f;
// Falling envelopes are flushed well before they could turn denormal in a long silence.
constexpr float kFlush = 1.0e-30f;

// Decibels to a linear amplitude factor: 0 gives 1, -20 gives 0.1, -40 gives 0.01.
float Db(float db) {
    return float(std::pow(10.0, double(db) / 20.0));
}

// Bilinear-transform factor for a corner at hz. A quarter of the sample rate gives 1 if
// LimitCorner leaves it alone; lower corners give larger values.
double Cot(float hz, float fs) {
    return 1.0 / std::tan(kPi * double(LimitCorner(hz, fs)) / double(fs));
}

} // namespace

// Second-order low-pass, already divided by a0. Only b is stored for the numerator, because its
// shape is fixed at 1, 2, 1 and FilterKey applies it. The coefficients give unity gain at DC: b
// times 4 equals 1 + a1 + a2.
KeySection KeyLowPass(float hz, float fs) noexcept {
    const float k = float(Cot(hz, fs));
    const float a0 = 1.0f + kC1 * k + kC2 * k * k;
    return {1.0f / a0, 2.0f * (1.0f - kC2 * k * k) / a0, (1.0f - kC1 * k + kC2 * k * k) / a0};
}

// Mirror of KeyLowPass with the roles of 1 and k squared exchanged. The numerator shape is 1, -2,
// 1, which sums to zero, so a constant offset in the key is removed.
KeySection KeyHighPass(float hz, float fs) noexcept {
    const float k = float(Cot(hz, fs));
    const float a0 = k * k + kC1 * k + kC2;
    return {k * k / a0, 2.0f * (kC2 - k * k) / a0, (k * k - kC1 * k + kC2) / a0};
}

// ---- GateKernel ----

int32_t GateKernel::GateKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    std::unique_ptr<ChannelState[]> fresh(new (std::nothrow) ChannelState[size_t(inputs)]);
    const int32_t length = KernelLineLength(0.1, sample_rate);
    std::unique_ptr<float[]> lineMemory(new (std::nothrow) float[size_t(length) * size_t(inputs)]());
    // Both allocations are checked before any member is replaced, so a failure here leaves the
    // previous channels and line in place.
    if (!fresh || !lineMemory) graphics::GfxThrowAllocationError();
    channels = std::move(fresh);
    memory = std::move(lineMemory);
    lineLength = length;
    lines[0] = memory.get();
    lines[1] = outputs == 2 ? memory.get() + length : nullptr;
    // A delay equal to the line length would wrap to zero under the mask, hence length - 1 as the
    // limit. wantedDelay_ keeps the unclipped request, so a later Configure with a longer line can
    // honour it in full.
    delay = wantedDelay_ < length ? wantedDelay_ : length - 1;
    result = 2 * delay;
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

int32_t GateKernel::GateKernelReset() noexcept {
    // The test on channels lets Reset run before Configure. Parameters and coefficients survive;
    // only signal history is cleared.
    for (int32_t c = 0; channels && c < inputChannels; ++c)
        channels[size_t(c)] = ChannelState{};
    if (memory) std::memset(memory.get(), 0, sizeof(float) * size_t(lineLength) * size_t(inputChannels));
    return 0;
}

int32_t GateKernel::GateKernelSetParams(float threshold, float hysteresis, float reduction, float attack,
                                        float hold, float release, float high_cut, float low_cut,
                                        float look_ahead, float monitor, float sample_rate) {
    KernelClamp clamp;
    threshold = clamp(threshold, -100.0f, 0.0f);
    hysteresis = clamp(hysteresis, -100.0f, 0.0f);
    reduction = clamp(reduction, -120.0f, 120.0f);
    attack = clamp(attack, 0.0f, 100.0f);
    hold = clamp(hold, 0.0f, 1000.0f);
    release = clamp(release, 0.0f, 100.0f);
    high_cut = clamp(high_cut, 20.0f, 20000.0f);
    low_cut = clamp(low_cut, 20.0f, 20000.0f);
    look_ahead = clamp(look_ahead, 0.0f, 20.0f);
    monitor = clamp(monitor, 0.0f, 1.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);
    // Compared after clamping, so moving the threshold from 5 to 10 changes nothing, since both
    // become 0. Only these three values raise the flag that makes StartBlock restart the gate;
    // times, filters and look-ahead change without a restart.
    if (threshold != lastThreshold || hysteresis != lastHysteresis || reduction != lastReduction) {
        changed = 1;
        lastThreshold = threshold;
        lastHysteresis = hysteresis;
        lastReduction = reduction;
    }
    openThreshold = Db(threshold);
    // Hysteresis is relative to the opening level and at most 0 dB, so the gate never closes above
    // the level where it opens. With threshold -40 and hysteresis -6 it opens above 0.01 and
    // closes at about 0.005.
    closeThreshold = openThreshold * Db(hysteresis);
    // The sign of reduction picks the direction. At -20 the closed gate passes 0.1 and the open
    // one 1; at +20 the closed gate passes 1 and the open one 0.1, so a loud key ducks the signal.
    if (reduction < 0.0f) {
        closedGain = Db(reduction);
        openGain = 1.0f;
    } else {
        closedGain = 1.0f;
        openGain = Db(-reduction);
    }
    attackCoefficient = GlideCoefficient(attack, fs);
    releaseCoefficient = GlideCoefficient(release, fs);
    // Milliseconds to samples, plus one: 10 ms at 48000 Hz gives 481.
    holdCount = 1 + TruncToInt(double(hold) * double(fs) * 0.001);
    // The delay comes from this rate, the line from Configure's: it stays inside the line.
    wantedDelay_ = TruncToInt(double(look_ahead) * double(fs) * 0.001);
    // lineLength is 0 until Configure has run; the wish is then stored as it is and limited by
    // Configure.
    delay = lineLength > 0 && wantedDelay_ >= lineLength ? lineLength - 1 : wantedDelay_;
    lookAheadOn = look_ahead != 0.0f ? 1 : 0;
    monitorOn = monitor != 0.0f ? 1 : 0;
    highCut = KeyLowPass(high_cut, fs);
    lowCut = KeyHighPass(low_cut, fs);
    // A control resting on its outer limit bypasses its filter entirely. The exact float
    // comparison works because clamping yields that same limit.
    highCutOn = high_cut != 20000.0f ? 1 : 0;
    lowCutOn = low_cut != 20.0f ? 1 : 0;
    result = 2 * delay;
    return clamp.code();
}

int32_t GateKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, channels != nullptr, KernelForm::SideChainAware, in, out);
}

// Puts the gate back to closed at the start of a stream or after a level change, setting gain
// directly to its target so there is no glide from an outdated value. The envelope and filter
// history carry on.
void GateKernel::StartBlock(ChannelState& s, bool last_channel) noexcept {
    if (blockPosition == 0 || changed) {
        s.thresholdInUse = openThreshold;
        s.coefficient = releaseCoefficient;
        s.gain = s.target = closedGain;
        s.open = 0;
    }
    // Cleared only by the last channel, so that every channel sees the change. This relies on
    // channels being processed in ascending order within a block.
    if (last_channel) changed = 0;
}

// Runs the key through the enabled sections in direct form II: each keeps two past values of the
// intermediate w instead of separate input and output histories. The older value must be
// overwritten first, or the newer one would be lost.
float GateKernel::FilterKey(ChannelState& s, float k) const noexcept {
    if (highCutOn) {
        const float w = highCut.b * k - highCut.a1 * s.highCut1 - highCut.a2 * s.highCut2;
        k = w + 2.0f * s.highCut1 + s.highCut2;
        s.highCut2 = s.highCut1;
        s.highCut1 = w;
    }
    if (lowCutOn) {
        const float w = lowCut.b * k - lowCut.a1 * s.lowCut1 - lowCut.a2 * s.lowCut2;
        k = w - 2.0f * s.lowCut1 + s.lowCut2;
        s.lowCut2 = s.lowCut1;
        s.lowCut1 = w;
    }
    return k;
}

// Advances the gate by one key sample. The envelope jumps up to a new peak at once and falls
// slowly. Opening swaps in the lower closing threshold and the attack glide; closing swaps back
// the opening threshold and the release glide. An envelope between the two thresholds therefore
// keeps the current state.
void GateKernel::Step(ChannelState& s, float k) const noexcept {
    const float a = std::fabs(k);
    if (a > s.envelope)
        s.envelope = a;
    else
        s.envelope += kDetectorDecay * (a - s.envelope);
    if (s.envelope < kFlush) s.envelope = 0.0f; // a filtered key can fall to nothing
    // During hold the thresholds are not consulted, though envelope and gain keep moving. The
    // counter is loaded on opening only, so a key that stays loud does not extend it.
    if (s.holding) {
        if (--s.holdCounter < 0) s.holding = 0;
    } else if (s.envelope > s.thresholdInUse) {
        if (!s.open) {
            s.open = 1;
            s.coefficient = attackCoefficient;
            s.target = openGain;
            s.thresholdInUse = closeThreshold;
            s.holdCounter = holdCount;
            s.holding = 1;
        }
    } else if (s.open) {
        s.open = 0;
        s.coefficient = releaseCoefficient;
        s.target = closedGain;
        s.thresholdInUse = openThreshold;
    }
    // Runs on every sample, in hold too, so s.gain approaches the target by the coefficient's
    // share each time.
    s.gain += (s.target - s.gain) * s.coefficient;
}

void GateKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os, int32_t frames,
                                int32_t spare, int32_t c) noexcept {
    ProcessChannelWithSideChain(in, is, out, os, nullptr, 0, frames, spare, c);
}

// A null key keys the channel on its own input, before the delay.
void GateKernel::ProcessChannelWithSideChain(const float* in, int32_t is, float* out, int32_t os,
                                             const float* key, int32_t ks, int32_t frames, int32_t,
                                             int32_t c) noexcept {
    ChannelState& s = channels[size_t(c)];
    StartBlock(s, c == inputChannels - 1);
    float* line = lines[c];
    const int32_t mask = lineLength - 1;
    int32_t w = s.write;
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = i;
        float x = in[at * is] + kDenormalGuard;
        float k = key ? key[at * ks] + kDenormalGuard : x;
        if (lookAheadOn) {
            line[w] = x;
            // Written before it is read, so a delay of 0 returns the current sample. The mask also
            // wraps negative positions: with length 8, w = 2 and delay = 5, -3 & 7 gives slot 5.
            x = line[(w - delay) & mask];
            w = (w + 1) & mask;
        }
        k = FilterKey(s, k);
        Step(s, k);
        // Monitoring outputs the filtered key itself, without look-ahead delay or gain.
        out[at * os] = monitorOn ? k : x * s.gain;
    }
    s.write = w;
}

void GateKernel::ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo,
                                      int32_t los, float* ro, int32_t ros, int32_t frames, int32_t spare) noexcept {
    ProcessStereoBuffersWithSideChain(l, ls, r, rs, lo, los, ro, ros, nullptr, 0, nullptr, 0, frames, spare);
}

void GateKernel::ProcessStereoBuffersWithSideChain(const float* l, int32_t ls, const float* r, int32_t rs,
                                                   float* lo, int32_t los, float* ro, int32_t ros,
                                                   const float* kl, int32_t kls, const float* kr, int32_t krs,
                                                   int32_t frames, int32_t) noexcept {
    ChannelState& s = channels[0];
    StartBlock(s, true);
    float* lineL = lines[0];
    float* lineR = lines[1];
    const int32_t mask = lineLength - 1;
    int32_t w = s.write;
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = i;
        float xl = l[at * ls] + kDenormalGuard, xr = r[at * rs] + kDenormalGuard;
        // Both sides share one key, the average of the pair, and so receive the same gain, which
        // keeps the stereo balance steady. Only kl is tested: when it is given, kr must be valid
        // too.
        float k = kl ? (kl[at * kls] + kr[at * krs] + kDenormalGuard) * 0.5f : (xl + xr) * 0.5f;
        if (lookAheadOn) {
            lineL[w] = xl;
            lineR[w] = xr;
            const int32_t from = (w - delay) & mask;
            xl = lineL[from];
            xr = lineR[from];
            w = (w + 1) & mask;
        }
        k = FilterKey(s, k);
        Step(s, k);
        lo[at * los] = monitorOn ? k : xl * s.gain;
        ro[at * ros] = monitorOn ? k : xr * s.gain;
    }
    s.write = w;
}

// ---- EnveloperKernel ----

void EnveloperKernel::FreeAll() noexcept {
    graphics::GlobalBlockFree(block);
    channels.reset();
    lines[0] = lines[1] = nullptr;
    lineLength = 0;
    inputChannels = outputChannels = 0;
}

int32_t EnveloperKernel::EnveloperKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    // The old state goes first, so any failure below leaves the kernel unconfigured instead of
    // running with the previous layout. channels is assigned only after the line block exists.
    FreeAll();
    std::unique_ptr<ChannelState[]> fresh(new (std::nothrow) ChannelState[size_t(inputs)]);
    if (!fresh) graphics::GfxThrowAllocationError();
    const int32_t length = KernelLineLength(0.2, sample_rate);
    // Without its lines the kernel must not run at all: it stays unconfigured.
    if (!KernelAllocLineBlock(block, int64_t(length) * outputs * int64_t(sizeof(float)))) return kKernelNoMemory;
    lines[0] = static_cast<float*>(block.memory);
    lines[1] = outputs == 2 ? lines[0] + length : nullptr;
    channels = std::move(fresh);
    lineLength = length;
    delay = wantedDelay_ < length ? wantedDelay_ : length - 1;
    result = 2 * delay;
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

int32_t EnveloperKernel::EnveloperKernelReset() noexcept {
    for (int32_t c = 0; channels && c < inputChannels; ++c)
        channels[size_t(c)] = ChannelState{};
    if (block.memory) std::memset(block.memory, 0, size_t(block.size));
    return 0;
}

int32_t EnveloperKernel::EnveloperKernelSetParams(float attack_time, float release_time, float attack_gain,
                                                  float release_gain, float threshold_db, float look_ahead,
                                                  float output_level, float sample_rate) {
    KernelClamp clamp;
    attack_time = clamp(attack_time, 0.0f, 200.0f);
    release_time = clamp(release_time, 0.0f, 2000.0f);
    attack_gain = clamp(attack_gain, -100.0f, 100.0f);
    release_gain = clamp(release_gain, -100.0f, 100.0f);
    threshold_db = clamp(threshold_db, -100.0f, 0.0f);
    look_ahead = clamp(look_ahead, 0.0f, 100.0f);
    output_level = clamp(output_level, -60.0f, 60.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);
    outputGain = Db(output_level);
    threshold = Db(threshold_db);
    // The magnitude becomes a mixing weight and the sign a direction flag. An attack gain of 50
    // gives weight 0.4995, complement 0.5005 and attackBoosts set.
    const float ma = attack_gain * kWeightScale, mr = release_gain * kWeightScale;
    attackWeight = std::fabs(ma);
    attackComplement = 1.0f - attackWeight;
    attackBoosts = ma > 0.0f ? 1 : 0;
    releaseWeight = std::fabs(mr);
    releaseComplement = 1.0f - releaseWeight;
    releaseCuts = mr <= 0.0f ? 1 : 0;
    attackCoefficient = GlideCoefficient(attack_time, fs);
    releaseCoefficient = GlideCoefficient(release_time, fs);
    // The gain glide is timed by the look-ahead as well, so the gain moves while the matching
    // audio is still waiting in the line.
    gainCoefficient = GlideCoefficient(look_ahead, fs);
    const double t = std::tan(25.0 / double(fs));
    // Derived from the rate so the follower falls at a similar speed in real time at different
    // rates; at 48000 Hz it is about 0.00052 per sample. For positive t the result stays between 0
    // and 1.
    followerCoefficient = float(t / (1.0 + t));
    wantedDelay_ = TruncToInt(double(look_ahead) * double(fs) * 0.001);
    delay = lineLength > 0 && wantedDelay_ >= lineLength ? lineLength - 1 : wantedDelay_;
    result = 2 * delay;
    return clamp.code();
}

int32_t EnveloperKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, channels != nullptr, KernelForm::StereoAware, in, out);
}

// Compares a fast envelope, which rises at once and falls smoothly, with a slow one that trails
// it. A slow value below the fast one means an attack, otherwise a release, and that picks weight,
// glide and direction. Returns the smoothed gain times the output level.
float EnveloperKernel::Gain(ChannelState& s, float a) const noexcept {
    if (a <= s.fast) a = s.fast + followerCoefficient * (a - s.fast);
    s.fast = a;
    const float f = s.fast;
    float target = 1.0f;
    if (f < threshold) {
        // Keeping slow equal to fast here means the next crossing of the threshold is measured
        // from the level just before it.
        s.slow = f; // nothing is shaped below the threshold
    } else {
        const bool rising = s.slow < f;
        const float m = rising ? attackWeight : releaseWeight;
        const float mc = rising ? attackComplement : releaseComplement;
        const bool sense = rising ? attackBoosts : releaseCuts;
        s.slow += (rising ? attackCoefficient : releaseCoefficient) * (f - s.slow);
        const float q = m * s.slow + mc * f;
        // With weight 0.5, fast 0.8 and slow 0.4, q is 0.6: a boosted attack targets 0.8 / 0.6 =
        // 1.33, a softened one 0.75. For a release with fast 0.4 and slow 0.8, q is again 0.6:
        // cutting targets 0.67, lengthening 1.5. Zero weight makes q equal f and the target 1.
        if (q > 0.0f && f > 0.0f) target = sense ? f / q : q / f;
    }
    s.gain += gainCoefficient * (target - s.gain);
    return s.gain * outputGain;
}

void EnveloperKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os, int32_t frames,
                                     int32_t, int32_t c) noexcept {
    ChannelState& s = channels[size_t(c)];
    float* line = lines[c];
    const int32_t mask = lineLength - 1;
    int32_t r = s.read;
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = i;
        const float x = in[at * is] + kEnveloperGuard;
        // Here the write runs ahead of the read position, the reverse of the gate's loop. Writing
        // first matters when delay is 0, as both then use the same slot.
        line[(r + delay) & mask] = x;
        const float d = line[r];
        r = (r + 1) & mask;
        // The gain follows the incoming sample x, while the delayed d is what gets scaled.
        out[at * os] = d * Gain(s, std::fabs(x));
    }
    s.read = r;
}

void EnveloperKernel::ProcessStereoBuffers(const float* l, int32_t ls, const float* rr, int32_t rs, float* lo,
                                           int32_t los, float* ro, int32_t ros, int32_t frames,
                                           int32_t) noexcept {
    ChannelState& s = channels[0];
    float* lineL = lines[0];
    float* lineR = lines[1];
    const int32_t mask = lineLength - 1;
    int32_t r = s.read;
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = i;
        const float xl = l[at * ls] + kEnveloperGuard, xr = rr[at * rs] + kEnveloperGuard;
        lineL[(r + delay) & mask] = xl;
        lineR[(r + delay) & mask] = xr;
        const float dl = lineL[r], dr = lineR[r];
        r = (r + 1) & mask;
        // The louder side drives one gain for both. Gain advances the envelopes, so it must be
        // called exactly once per frame here.
        const float g = Gain(s, std::fmax(std::fabs(xl), std::fabs(xr)));
        lo[at * los] = dl * g;
        ro[at * ros] = dr * g;
    }
    s.read = r;
}

} // namespace mizar::plugins
