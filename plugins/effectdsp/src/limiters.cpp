/*
 * Two look-ahead limiters delay the signal so that they can react to a peak before it is output.
 * The first follows the level with an envelope and multiplies the delayed signal by a smoothed
 * gain. The second finds each stretch of samples above a knee, fits a cubic to its peak and leaves
 * the coefficients in lines parallel to the samples, where the delayed read position picks them
 * up. SetParams and Configure may come in either order, since both hold the delay inside the line.
 * Processing continues from per-channel state, which Reset clears together with the lines.
 */
#include "plugins/effectdsp/limiters.h"

#include "graphics/exceptions.h"
#include "select_clamp.h"

#include <cmath>
#include <cstring>
#include <new>

namespace mizar::plugins {
namespace {

constexpr float kDetectorMs = 160.0f;
constexpr float kShapeAbove = 1.0001f; // run peaks up to here pass unshaped
constexpr float kPeakDecay = 0.9999f;

float Db(float db) {
    return float(std::pow(10.0, double(db) / 20.0));
}

template <class T> std::unique_ptr<T[]> NewStates(int32_t n) {
    std::unique_ptr<T[]> fresh(new (std::nothrow) T[size_t(n)]);
    if (!fresh) graphics::GfxThrowAllocationError();
    return fresh;
}

// A NaN fails the comparison, so it never becomes the peak.
inline void RaiseTo(float& peak, float v) {
    if (v > peak) peak = v;
}

} // namespace

// ---- LimiterKernel ----

int32_t LimiterKernel::LimiterKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    // Both allocations finish before a member changes, so a failure leaves the previous
    // configuration in place.
    auto fresh = NewStates<ChannelState>(inputs);
    const int32_t length = KernelLineLength(0.1, sample_rate);
    std::unique_ptr<float[]> lineMemory(new (std::nothrow) float[size_t(length) * size_t(outputs)]());
    if (!lineMemory) graphics::GfxThrowAllocationError();
    channels = std::move(fresh);
    memory = std::move(lineMemory);
    lineLength = length;
    // One block serves both outputs, the second line starting where the first ends. Mono leaves
    // lines[1] null.
    lines[0] = memory.get();
    lines[1] = outputs == 2 ? memory.get() + length : nullptr;
    delay = wantedDelay_ < length ? wantedDelay_ : length - 1;
    inputChannels = inputs;
    outputChannels = outputs;
    meter.GainMeterSetRest(1.0f);
    meter.GainMeterReset();
    return 0;
}

int32_t LimiterKernel::LimiterKernelReset() noexcept {
    for (int32_t c = 0; channels && c < inputChannels; ++c)
        channels[size_t(c)] = ChannelState{};
    if (memory) std::memset(memory.get(), 0, sizeof(float) * size_t(lineLength) * size_t(outputChannels));
    meter.GainMeterReset();
    return 0;
}

int32_t LimiterKernel::LimiterKernelSetParams(float gain, float look_ahead, float soft_knee, float release,
                                              float output_level, float sample_rate) {
    KernelClamp clamp;
    gain = clamp(gain, -10.0f, 100.0f);
    look_ahead = clamp(look_ahead, 0.0f, 50.0f);
    soft_knee = clamp(soft_knee, 0.0f, 1.0f);
    release = clamp(release, 0.0f, 2000.0f);
    output_level = clamp(output_level, -100.0f, 100.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);
    drive = Db(gain);
    outputFactor = Db(output_level);
    // The ceiling is taken before the soft knee halves outputFactor, so it stays the level that
    // was asked for, held to 0.999 at most.
    ceiling = outputFactor > 0.999f ? 0.999f : outputFactor;
    // Attack uses half the look-ahead, so the gain falls while the peak that caused it is still in
    // the line.
    attackCoefficient = GlideCoefficient(0.5f * look_ahead, fs);
    releaseCoefficient = GlideCoefficient(release, fs);
    detectorCoefficient = GlideCoefficient(kDetectorMs, fs);
    detectorScale = 1.0f;
    // The knee is a switch: 0.5 still means a hard knee.
    softKnee = soft_knee == 1.0f ? 1 : 0;
    if (softKnee) {
        // Doubling the drive and halving the output cancel for quiet signals, but the detector
        // sees twice the level, so reduction begins at half the level a hard knee would need.
        outputFactor *= 0.5f;
        drive *= 2.0f;
    }
    // The delay comes from this rate, the line from Configure's: it stays inside the line.
    wantedDelay_ = TruncToInt(double(look_ahead) * double(fs) * 0.001);
    delay = lineLength > 0 && wantedDelay_ >= lineLength ? lineLength - 1 : wantedDelay_;
    result = TruncToInt(double(release) * double(fs) * 0.01);
    return clamp.code();
}

int32_t LimiterKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, channels != nullptr, KernelForm::StereoAware, in, out);
}

float LimiterKernel::Target(float& e, float a) const noexcept {
    // The envelope jumps up at once and falls slowly, so the gain does not follow the single
    // cycles of the wave.
    if (a > e)
        e = a;
    else
        e += detectorCoefficient * (a - e);
    // Levels up to 1 ask for no reduction; an envelope of 2 asks for a gain of 0.5.
    float t = 1.0f / (e > 1.0f ? e : 1.0f);
    // Bends the curve so that limiting sets in gradually. For e = 4, t goes from 0.25 to 0.4375,
    // and with the halved output the peak leaves at 4 * 0.4375 * 0.5 = 0.875, nearing 1 as e
    // grows.
    if (softKnee) t = 1.0f - (1.0f - t) * (1.0f - t);
    return t;
}

namespace {
inline float Follow(float g, float t, float attack, float release) {
    // A falling gain uses the attack coefficient, a rising one the release.
    return g + (t < g ? attack : release) * (t - g);
}
// Limits to the range -h to h; it does not round.
inline float Ceil(float y, float h) {
    return y > h ? h : (y < -h ? -h : y);
}
} // namespace

void LimiterKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os, int32_t frames,
                                   int32_t, int32_t c) noexcept {
    ChannelState& s = channels[size_t(c)];
    float* line = lines[c];
    // Starting from the meter's present value keeps the lowest gain across channels and blocks
    // until the meter is changed elsewhere.
    float e = s.envelope, g = s.gain, m = meter.GainMeterGetValue();
    int32_t w = s.write;
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = i;
        const float z = drive * in[at * is] + kDenormalGuard;
        // The old sample must be read before the new one takes its place. The ring turns after
        // delay samples and not after lineLength, so this slot was written delay samples ago.
        const float d = line[w];
        line[w] = z;
        // With >= instead of ==, a position left beyond a delay that has since shrunk returns to
        // 0. A delay of 0 acts like 1: w stays 0 and the previous sample comes out.
        if (++w >= delay) w = 0;
        g = Follow(g, Target(e, std::fabs(z) * detectorScale), attackCoefficient, releaseCoefficient);
        if (g < m) m = g;
        // The gain may still be on its way down when a peak arrives, so the clamp holds what is
        // left over.
        out[at * os] = Ceil(d * g * outputFactor, ceiling);
    }
    s.envelope = e;
    s.gain = g;
    s.write = w;
    meter.GainMeterSetValue(m);
}

void LimiterKernel::ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo,
                                         int32_t los, float* ro, int32_t ros, int32_t frames,
                                         int32_t) noexcept {
    // Both channels share the state of channel 0, one envelope, one gain and one write position.
    // The louder side sets the reduction for both, which keeps the stereo balance.
    ChannelState& s = channels[0];
    float* lineL = lines[0];
    float* lineR = lines[1];
    float e = s.envelope, g = s.gain, m = meter.GainMeterGetValue();
    int32_t w = s.write;
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = i;
        const float zl = drive * l[at * ls] + kDenormalGuard, zr = drive * r[at * rs] + kDenormalGuard;
        const float dl = lineL[w], dr = lineR[w];
        lineL[w] = zl;
        lineR[w] = zr;
        if (++w >= delay) w = 0;
        const float a = std::fmax(std::fabs(zl), std::fabs(zr)) * detectorScale;
        g = Follow(g, Target(e, a), attackCoefficient, releaseCoefficient);
        if (g < m) m = g;
        lo[at * los] = Ceil(dl * g * outputFactor, ceiling);
        ro[at * ros] = Ceil(dr * g * outputFactor, ceiling);
    }
    s.envelope = e;
    s.gain = g;
    s.write = w;
    meter.GainMeterSetValue(m);
}

// ---- AdaptiveLimiterKernel ----

void AdaptiveLimiterKernel::FreeAll() noexcept {
    graphics::GlobalBlockFree(block);
    channels.reset();
    // These pointers lead into the block just released, so they must not outlive it.
    for (int32_t c = 0; c < 2; ++c)
        sampleLine[c] = bLine[c] = aLine[c] = peakLine[c] = nullptr;
    lineFloats = lineLength = 0;
    inputChannels = outputChannels = 0;
}

int32_t AdaptiveLimiterKernel::AdaptiveLimiterKernelConfigure(int32_t inputs, int32_t outputs,
                                                              float sample_rate) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    // The old configuration goes first, so if a later step fails the kernel is left unconfigured.
    FreeAll();
    auto fresh = NewStates<ChannelState>(inputs);
    const int32_t length = KernelLineLength(0.4, sample_rate);
    // The count is formed in 64 bits, so a long line cannot overflow it before the allocation is
    // tried.
    const int64_t floats = 4 * int64_t(length) * outputs;
    // Without its lines the kernel must not run at all: it stays unconfigured.
    if (!KernelAllocLineBlock(block, floats * int64_t(sizeof(float)))) return kKernelNoMemory;
    float* base = static_cast<float*>(block.memory);
    for (int32_t c = 0; c < outputs; ++c) {
        // Each output owns four consecutive lines: samples, b, a and peak. The second output
        // starts 4 * length floats in.
        float* at = base + size_t(4) * size_t(length) * size_t(c);
        sampleLine[c] = at;
        bLine[c] = at + length;
        aLine[c] = at + 2 * size_t(length);
        peakLine[c] = at + 3 * size_t(length);
    }
    // channels is what ProcessorProcess tests, so it is set once the lines exist.
    channels = std::move(fresh);
    lineFloats = int32_t(floats);
    lineLength = length;
    delay = wantedDelay_ < length ? wantedDelay_ : length - 1;
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

int32_t AdaptiveLimiterKernel::AdaptiveLimiterKernelReset() noexcept {
    for (int32_t c = 0; channels && c < inputChannels; ++c) {
        // The fields are cleared one by one because the atomics make the struct non-assignable.
        ChannelState& s = channels[size_t(c)];
        s.runPeak = s.playPeak = s.playB = s.playA = 0.0f;
        s.inputRunning.store(0.0f, std::memory_order_relaxed);
        s.inputHeld.store(0.0f, std::memory_order_relaxed);
        s.outputRunning.store(0.0f, std::memory_order_relaxed);
        s.outputHeld.store(0.0f, std::memory_order_relaxed);
        s.write = s.runStart = s.runLength = 0;
        s.inRun = s.playing = 0;
    }
    // Zero in bLine means that no curve starts or ends at that sample, so clearing the block also
    // drops pending curves.
    if (block.memory) std::memset(block.memory, 0, sizeof(float) * size_t(lineFloats));
    return 0;
}

// Finds a and b so that Shape joins the straight line at the knee u with value u and slope 1, and
// reaches 1 with slope 0 at the peak p. For u = 0.5 and p = 1.5 this gives a = 0 and b = -0.5, and
// an input of 1.0 becomes 0.875. p must be greater than u, as their difference is a divisor.
void AdaptiveLimiterKernel::FitCurve(float u, float p, float& a, float& b) noexcept {
    const float s = p - u;
    a = (u + p - 2.0f) / (s * s * s);
    b = (3.0f * a * s * s - 1.0f) / (2.0f * s);
}

namespace {
inline float Shape(float y, float p, float a, float b) {
    const float d = y - p;
    return 1.0f + b * d * d + a * d * d * d;
}
inline int32_t Bits(float v) {
    // memcpy reads the bits without breaking the aliasing rules a pointer cast would break.
    int32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}
inline float FloatBits(int32_t b) {
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}
} // namespace

int32_t AdaptiveLimiterKernel::AdaptiveLimiterKernelSetParams(float input, float gain_up, float ceiling,
                                                              float sample_rate) {
    KernelClamp clamp;
    input = clamp(input, -100.0f, 100.0f, 1001);
    gain_up = clamp(gain_up, 0.0f, 12.0f, 1002);
    ceiling = clamp(ceiling, -2.0f, 0.0f, 1003);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate, 1003);
    inputGain = Db(input);
    // The knee is the reciprocal of the level factor, so after the boost it lies at or below 1.
    // With gain_up 0 both are 1 and no curve is fitted.
    knee = Db(-gain_up);
    levelFactor = Db(gain_up);
    outputFactor = Db(ceiling);
    // Taken before the overshoot correction, so the final clamp stays at the requested ceiling.
    ceilingLevel = outputFactor;
    wantedDelay_ = TruncToInt(double(fs) * 0.1);
    delay = lineLength > 0 && wantedDelay_ >= lineLength ? lineLength - 1 : wantedDelay_;
    // Where the cubic for the largest possible peak overshoots full scale before its peak, the
    // output factor makes room for the overshoot.
    if (levelFactor > knee) {
        float a, b;
        FitCurve(knee, levelFactor, a, b);
        if (a != 0.0f) {
            // The cubic's other turning point. With gain_up 12 the knee is about 0.251 and the
            // peak 3.981; the curve then tops out near 2.33 at about 1.097, and the output factor
            // is divided by that.
            const float x = levelFactor - 2.0f * b / (3.0f * a);
            const float fx = Shape(x, levelFactor, a, b);
            if (x < levelFactor && fx > 0.0f && std::isfinite(fx)) outputFactor /= fx;
        }
    }
    return clamp.code();
}

float AdaptiveLimiterKernel::AdaptiveLimiterKernelInputPeak(int32_t c) noexcept {
    metersUpdated.store(0, std::memory_order_relaxed);
    if (c < 0 || c >= outputChannels || !channels) return 0.0f;
    // Clearing the running peak lets the next block with any signal replace the held value, which
    // is returned here and stays until then.
    channels[size_t(c)].inputRunning.store(0.0f, std::memory_order_relaxed);
    return channels[size_t(c)].inputHeld.load(std::memory_order_relaxed);
}

float AdaptiveLimiterKernel::AdaptiveLimiterKernelOutputPeak(int32_t c) noexcept {
    metersUpdated.store(0, std::memory_order_relaxed);
    if (c < 0 || c >= outputChannels || !channels) return 0.0f;
    channels[size_t(c)].outputRunning.store(0.0f, std::memory_order_relaxed);
    return channels[size_t(c)].outputHeld.load(std::memory_order_relaxed);
}

int32_t AdaptiveLimiterKernel::ProcessorProcess(const ChannelBufferRecord* in,
                                                ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, channels != nullptr, KernelForm::EachChannel, in, out);
}

void AdaptiveLimiterKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os,
                                           int32_t frames, int32_t, int32_t c) noexcept {
    ChannelState& s = channels[size_t(c)];
    float* samples = sampleLine[c];
    float* bl = bLine[c];
    float* al = aLine[c];
    float* pl = peakLine[c];
    // Wrapping with a mask needs a power-of-two line length. It also handles negative positions:
    // with a length of 32768, w = 10 and a delay of 4800 read slot 27978.
    const int32_t mask = lineLength - 1;
    const float u = knee;
    const float inStart = s.inputRunning.load(std::memory_order_relaxed);
    const float outStart = s.outputRunning.load(std::memory_order_relaxed);
    float inPeak = inStart, outPeak = outStart;
    float p = s.runPeak, pp = s.playPeak, pb = s.playB, pa = s.playA;
    int32_t w = s.write, start = s.runStart, runLength = s.runLength;
    uint8_t inRun = s.inRun, playing = s.playing;
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = i;
        // The meter reads the input as it came: silence stays 0, not the guard's offset.
        const float x = inputGain * in[at * is];
        RaiseTo(inPeak, std::fabs(x));
        float z = x + kDenormalGuard;
        // Clamping before the boost bounds every peak by levelFactor, the largest peak the
        // overshoot correction in SetParams allows for.
        z = (z > 1.0f ? 1.0f : (z < -1.0f ? -1.0f : z)) * levelFactor;
        samples[w] = z;
        const float a = std::fabs(z);
        // Noise crosses the knee at random: the run's bookkeeping is masks rather than branches
        // (the compiler turns plain selects back into jumps), and only the end of a run that gets a
        // curve branches.
        const int32_t mIn = -int32_t(inRun);
        const int32_t mAbove = -int32_t(a > u);
        const int32_t mBegin = ~mIn & mAbove;
        const int32_t mFinish = mIn & -int32_t(a <= u);
        const bool finish = mFinish != 0;
        p = FloatBits(((Bits(SelectAtLeast(p, a)) & mIn) | (Bits(a) & mBegin) | (Bits(p) & ~(mIn | mBegin))));
        start = (w & mBegin) | (start & ~mBegin);
        // Zero at the first sample, then one more for each sample, so at the finish it equals the
        // distance back to the start. Magnitudes 0.3, 0.8, 1.2, 0.9, 0.4 in slots 9 to 13 with a
        // knee of 0.5 give start 10, peak 1.2 and length 3.
        runLength = ((runLength + int32_t(runLength < INT32_MAX)) & mIn) | (runLength & ~(mIn | mAbove));
        inRun = uint8_t(((mIn & -int32_t(!finish)) | (~mIn & mAbove)) & 1);
        // One test of the whole condition: the end of a run alone comes at random.
        if ((mFinish & -int32_t(p > kShapeAbove) & -int32_t(runLength <= delay)) != 0) {
            // A run whose start has already left the line passes unshaped: its curve would
            // otherwise wait a whole turn of the line for an unrelated sample.
            float ca, cb;
            FitCurve(u, p, ca, cb);
            bl[start] = cb != 0.0f && cb != kRunEnd ? cb : 1.0e-30f;
            al[start] = ca;
            pl[start] = p;
            // The finishing sample is not above the knee, so it cannot also be the start of a run
            // and the two marks never share a slot.
            bl[w] = kRunEnd;
        }
        // The read comes after the marks are written, so a run exactly as long as the delay still
        // gets its curve: its start is the slot read now.
        const int32_t r = (w - delay) & mask;
        float d = samples[r];
        bool shape = false;
        if (!playing) {
            if (bl[r] == kRunEnd) {
                // An end can turn up without its start when a changed delay moves the read
                // position; it is cleared and otherwise ignored.
                bl[r] = 0.0f;
            } else if (bl[r] != 0.0f) {
                playing = 1;
                pb = bl[r];
                pa = al[r];
                pp = pl[r];
                // Marks are erased once read, or they would start the same curve again on the next
                // turn of the line.
                bl[r] = al[r] = pl[r] = 0.0f;
                shape = true;
            }
        } else if (bl[r] == kRunEnd) {
            bl[r] = 0.0f;
            playing = 0;
        } else {
            shape = true;
        }
        if (shape) {
            // The curve is defined for positive values, so negative samples are mirrored through
            // it. Values within the knee stay linear.
            if (d > u)
                d = Shape(d, pp, pa, pb);
            else if (d < -u)
                d = -Shape(-d, pp, pa, pb);
        }
        // Half-waves the curves cannot reach (longer than the look-ahead, or swinging from one
        // polarity to the other above the knee) still end at the ceiling.
        float y = d * outputFactor;
        y = y > ceilingLevel ? ceilingLevel : (y < -ceilingLevel ? -ceilingLevel : y);
        RaiseTo(outPeak, std::fabs(y));
        out[at * os] = y;
        w = (w + 1) & mask;
    }
    s.runPeak = p;
    s.playPeak = pp;
    s.playB = pb;
    s.playA = pa;
    s.write = w;
    s.runStart = start;
    s.runLength = runLength;
    s.inRun = inRun;
    s.playing = playing;
    // The decay depends on the number of frames, so block size does not alter its speed: 480
    // frames scale the running peak by about 0.953.
    const double decay = std::pow(double(kPeakDecay), double(frames));
    auto publish = [&](std::atomic<float>& running, std::atomic<float>& held, float start_value, float peak) {
        // The peak began at start_value, so being greater means that this block set a new one.
        // Otherwise the running value decays while the held one stays, until a later peak exceeds
        // the decayed level.
        if (peak > start_value) {
            running.store(peak, std::memory_order_relaxed);
            held.store(peak, std::memory_order_relaxed);
        } else {
            running.store(float(double(peak) * decay), std::memory_order_relaxed);
        }
    };
    publish(s.inputRunning, s.inputHeld, inStart, inPeak);
    publish(s.outputRunning, s.outputHeld, outStart, outPeak);
    metersUpdated.store(1, std::memory_order_relaxed);
}

} // namespace mizar::plugins
