/*
 * Turns a signal's level into a gain through a precomputed table and applies that gain, smoothed,
 * to the audio. CompressorStageSetParams builds the table and the coefficients; per frame the
 * processing loops run Detect, TableGain and Follow in that order, then scale the sample by the
 * followed gain and makeUp. Envelope and gain live in each ChannelState between blocks, so
 * CompressorStageConfigure has to allocate those before audio can run. The forms without a side
 * chain pass their own input as the key, and the optional clipper works on the finished output
 * block.
 */
#include "plugins/effectdsp/compressor_stage.h"

#include "graphics/exceptions.h"

#include <cmath>
#include <new>

namespace mizar::plugins {
namespace {

constexpr float kDetectorMs = 160.0f;
// Mean squares below this read as level 0; it corresponds to a level of 1e-10.
constexpr float kSilentSquare = 1.0e-20f;

} // namespace

CompressorStage::CompressorStage() {
    // Before the first set the curve is flat: the stage passes its input at unity.
    for (float& t : table)
        t = 1.0f;
}

// A refused layout returns before anything changes, and the old states are replaced only once the
// new ones have been allocated.
int32_t CompressorStage::CompressorStageConfigure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    std::unique_ptr<ChannelState[]> fresh(new (std::nothrow) ChannelState[size_t(inputs)]);
    if (!fresh) graphics::GfxThrowAllocationError();
    channels = std::move(fresh);
    inputChannels = inputs;
    outputChannels = outputs;
    // A gain of 1 means no reduction, so the meter rests there and the processing loops pull it
    // down from it.
    meter.GainMeterSetRest(1.0f);
    meter.GainMeterReset();
    return 0;
}

int32_t CompressorStage::CompressorStageReset() noexcept {
    // Before the first configure there are no states to clear, hence the test of channels in the
    // loop condition.
    for (int32_t c = 0; channels && c < inputChannels; ++c)
        channels[size_t(c)] = ChannelState{};
    meter.GainMeterReset();
    // Zero lies outside the clamped range of ratio, which starts at 0.5, so the next set finds a
    // difference and rebuilds the table.
    lastRatio = lastKnee = lastThreshold = 0.0f;
    return 0;
}

int32_t CompressorStage::CompressorStageSetParams(float threshold, float ratio, float attack, float release,
                                                  float gain, float knee, float detector, float auto_makeup,
                                                  float spare, float clip, float sample_rate) {
    KernelClamp clamp;
    threshold = clamp(threshold, -60.0f, 0.0f);
    ratio = clamp(ratio, 0.5f, 30.0f);
    attack = clamp(attack, 0.0f, 200.0f);
    release = clamp(release, 0.0f, 2000.0f);
    gain = clamp(gain, -60.0f, 60.0f);
    knee = clamp(knee, 0.0f, 1.0f);
    detector = clamp(detector, 0.0f, 1.0f);
    auto_makeup = clamp(auto_makeup, 0.0f, 1.0f);
    clamp.Check(spare, 0.0f, 1.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);

    float t = std::pow(10.0f, threshold / 20.0f);
    // A knee moves the start of the bend down. At -20 dB, ratio 4 and knee 0.5, t goes from 0.1 to
    // 0.1 * 0.75 / 1.5 = 0.05.
    if (knee != 0.0f)
        t = ratio >= 1.0f ? t * (1.0f - 1.0f / ratio) / (1.0f + knee) : t * (1.0f - ratio) / (1.0f + knee);
    curveThreshold = t;
    makeUp = std::pow(10.0f, gain / 20.0f);
    const float onAttack = GlideCoefficient(attack, fs), onRelease = GlideCoefficient(release, fs);
    // From ratio 1 up, a loud signal lowers the gain, so attack governs the fall. Below 1 a loud
    // signal raises the gain, and the two times swap places.
    fallCoefficient = ratio >= 1.0f ? onAttack : onRelease;
    riseCoefficient = ratio >= 1.0f ? onRelease : onAttack;
    detectorCoefficient = GlideCoefficient(kDetectorMs, fs);

    // The table depends on these three values alone, so a change of gain, times or clip mode skips
    // the costly pow calls.
    if (ratio != lastRatio || knee != lastKnee || threshold != lastThreshold) {
        lastRatio = ratio;
        lastKnee = knee;
        lastThreshold = threshold;
        // Entry i stands for level i / 1023. With t = 0.1, k0 is 102, and entries 0 to 102 stay at
        // unity.
        const int32_t k0 = TruncToInt(1023.0 * double(t));
        const float p = knee + 1.0f;
        for (int32_t i = 0; i < kTableSize; ++i) {
            if (i <= k0) {
                table[i] = 1.0f;
                continue;
            }
            // Ratio 1 with a knee makes t zero and x infinite; e is then 0, pow gives 1, and the
            // entry still comes out as 1.
            const double x = double(i) / (1023.0 * double(t));
            if (ratio >= 1.0f) {
                const double e = 1.0 - 1.0 / double(ratio);
                // With ratio 4, no knee and t = 0.1, full scale has x = 10 and gets 10^-0.75 =
                // 0.178: 20 dB over the threshold become 5 dB.
                table[i] = float(1.0 - std::pow(1.0 - std::pow(x, -e), double(p)));
            } else {
                const double f = (1.0 - double(ratio)) / double(p);
                // Below ratio 1 the gain grows above the threshold. Ratio 0.5 without a knee gives
                // x = 10 a gain of 10^0.5 = 3.16.
                table[i] = float(1.0 + std::pow(std::pow(x, f) - 1.0, double(p)));
            }
        }
    }
    if (auto_makeup != 0.0f) {
        // Dividing by the full-scale entry brings a full-scale level back to the set gain. It must
        // follow the rebuild above, or it would use the old curve.
        makeUp /= table[kTableSize - 1];
        // In mean-square mode part of that make-up is taken back; ratio 4 scales it by 0.5 / 4 +
        // 0.5 = 0.625.
        if (detector != 0.0f) makeUp *= 0.5f / ratio + 0.5f;
    }

    // The detector keeps running through a mode change: its envelope is converted, not reset.
    const uint8_t rms = detector != 0.0f ? 1 : 0;
    if (rms != meanSquare && channels) {
        for (int32_t c = 0; c < inputChannels && c < 2; ++c) {
            float& e = channels[size_t(c)].envelope;
            e = rms ? e * e : std::sqrt(e);
        }
    }
    meanSquare = rms;
    // Ten release times counted in frames: 100 ms at 48 kHz give 48000.
    result = TruncToInt(double(release) * double(fs) * 0.01);

    const int32_t mode = TruncToInt(clip);
    clipOrder = mode == 1 ? 3 : mode == 2 ? 7 : 0;
    if (clipOrder) {
        // The two factors add up to 1, so an input of 1 maps to 1. Order 3 gives 1.5 and -0.5,
        // order 7 gives 7/6 and -1/6; the slope at the limit is 0 in both.
        clip1 = float(clipOrder) / float(clipOrder - 1);
        clip2 = 1.0f - clip1;
    }
    curveValid = 1;
    return clamp.code();
}

float CompressorStage::TableGain(float level) const noexcept {
    const float l = 1023.0f * level;
    // Compared before truncating: huge and not-a-number levels take the last entry.
    if (!(l < 1023.0f)) return table[kTableSize - 1];
    if (!(l > 0.0f)) return table[0];
    const int32_t n = int32_t(l);
    if (n > 1022) return table[kTableSize - 1];
    // Interpolates between neighbouring entries: level 0.5 gives l = 511.5, the midpoint of
    // entries 511 and 512.
    return table[n] + (table[n + 1] - table[n]) * (l - float(n));
}

// Takes levels in table steps, 0 to 1023, and answers the static gain with make-up; the clipper
// and the smoothing are not part of it. Until the first set it answers 1.
int32_t CompressorStage::CompressorStageTransferCurve(float* out, const float* level_index,
                                                      int32_t count) const noexcept {
    for (int32_t i = 0; i < count; ++i)
        out[i] = curveValid ? TableGain(level_index[i] / 1023.0f) * makeUp : 1.0f;
    return 0;
}

float CompressorStage::Detect(float& e, float k) const noexcept {
    if (meanSquare) {
        // Here e holds a mean square, so the root is taken for the answer and not stored.
        e += detectorCoefficient * (k * k - e);
        return e < kSilentSquare ? 0.0f : std::sqrt(e);
    }
    // Peak mode jumps up to a louder sample at once and glides only on the way down.
    if (k > e)
        e = k;
    else
        e += detectorCoefficient * (k - e);
    return e;
}

float CompressorStage::Follow(float& g, float target) const noexcept {
    // Chosen by the direction of the gain, not of the level; CompressorStageSetParams has already
    // matched attack and release to it.
    if (target < g)
        g += fallCoefficient * (target - g);
    else
        g += riseCoefficient * (target - g);
    return g;
}

void CompressorStage::Clip(float* out, int32_t stride, int32_t frames) const noexcept {
    if (!clipOrder) return;
    for (int32_t i = 0; i < frames; ++i) {
        // Runs in place on output that already holds the make-up gain, so make-up can push samples
        // into the limit.
        float& y = out[std::ptrdiff_t(i) * stride];
        if (y > 1.0f)
            y = 1.0f;
        else if (y < -1.0f)
            y = -1.0f;
        else {
            const float y2 = y * y;
            y = (clip2 * (clipOrder == 3 ? y2 : y2 * y2 * y2) + clip1) * y;
        }
    }
}

int32_t CompressorStage::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, channels != nullptr, KernelForm::SideChainAware, in, out);
}

void CompressorStage::ProcessChannel(const float* in, int32_t is, float* out, int32_t os, int32_t frames,
                                     int32_t spare, int32_t c) noexcept {
    ProcessChannelWithSideChain(in, is, out, os, in, is, frames, spare, c);
}

void CompressorStage::ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo,
                                           int32_t los, float* ro, int32_t ros, int32_t frames,
                                           int32_t spare) noexcept {
    ProcessStereoBuffersWithSideChain(l, ls, r, rs, lo, los, ro, ros, l, ls, r, rs, frames, spare);
}

void CompressorStage::ProcessChannelWithSideChain(const float* in, int32_t is, float* out, int32_t os,
                                                  const float* key, int32_t ks, int32_t frames, int32_t,
                                                  int32_t c) noexcept {
    ChannelState& s = channels[size_t(c)];
    // Works on local copies and stores them after the loop. m starts at the meter's value and can
    // only go down, so it keeps the lowest gain.
    float e = s.envelope, g = s.gain, m = meter.GainMeterGetValue();
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = i;
        // Input and key are read before this frame's output is written, so processing in place
        // with equal strides works.
        const float x = in[at * is] + kDenormalGuard;
        const float k = std::fabs(key[at * ks] + kDenormalGuard);
        Follow(g, TableGain(Detect(e, k)));
        if (g < m) m = g;
        out[at * os] = x * g * makeUp;
    }
    s.envelope = e;
    s.gain = g;
    meter.GainMeterSetValue(m);
    Clip(out, os, frames);
}

void CompressorStage::ProcessStereoBuffersWithSideChain(const float* l, int32_t ls, const float* r,
                                                        int32_t rs, float* lo, int32_t los, float* ro,
                                                        int32_t ros, const float* kl, int32_t kls,
                                                        const float* kr, int32_t krs, int32_t frames,
                                                        int32_t) noexcept {
    // Both channels share the envelope and gain of the first state, so they get the same gain and
    // the stereo balance holds.
    ChannelState& s = channels[0];
    float e = s.envelope, g = s.gain, m = meter.GainMeterGetValue();
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = i;
        const float xl = l[at * ls] + kDenormalGuard, xr = r[at * rs] + kDenormalGuard;
        // The louder of the two keys drives the shared detector; fmax also ignores a single
        // not-a-number operand.
        const float k =
            std::fmax(std::fabs(kl[at * kls] + kDenormalGuard), std::fabs(kr[at * krs] + kDenormalGuard));
        Follow(g, TableGain(Detect(e, k)));
        if (g < m) m = g;
        lo[at * los] = xl * g * makeUp;
        ro[at * ros] = xr * g * makeUp;
    }
    s.envelope = e;
    s.gain = g;
    meter.GainMeterSetValue(m);
    Clip(lo, los, frames);
    Clip(ro, ros, frames);
}

} // namespace mizar::plugins
