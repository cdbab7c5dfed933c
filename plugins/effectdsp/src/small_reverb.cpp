/*
 * Runs a reverb in which one delay line per output holds a modulated tap, the pre-delay and a
 * chain of all-pass sections, closed by a filtered feedback loop. SmallReverbKernelConfigure
 * allocates the lines and SmallReverbKernelSetParams turns settings into positions and
 * coefficients; both call PlaceSections, because the positions depend on line length and settings
 * alike. A null channels pointer marks the kernel as not configured. ProcessChannel carries filter
 * memories, phase and write position from block to block in ChannelState.
 */
#include "plugins/effectdsp/small_reverb.h"

#include "plugins/framework/builtin_plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mizar::plugins {
namespace {

constexpr double kPi = 3.14159265358979;
// The shortest line that still holds the modulation zone and the sections at any room size.
constexpr int64_t kMinLine = 512;
constexpr float kSectionInScale = 9.99999974738e-06f;
constexpr double kSectionOutScale = 0.00001;
constexpr float kSectionIn[SmallReverbKernel::kSections] = {230.3551025390625f, 170.0f, 101.56500244140625f,
                                                            0.0f};
constexpr float kSectionOut[SmallReverbKernel::kSections] = {250.0f, 230.0f, 169.0f, 100.0f};
constexpr float kMixGlide = 0.001f;
constexpr float kDryThreshold = 0.00001f;

// Equals tan / (1 + tan) of pi times corner over rate, which lies between 0 and 1 below half the
// rate and so keeps the one-pole filters stable. A corner at a quarter of the rate gives 0.5.
float OnePole(float hz, float fs) {
    const double f = LimitCorner(hz, fs); // the cuts stay below half the rate
    return float(1.0 / (1.0 + std::cos(kPi * f / fs) / std::sin(kPi * f / fs)));
}

} // namespace

void SmallReverbKernel::FreeAll() noexcept {
    graphics::GlobalBlockFree(stateBlock);
    graphics::GlobalBlockFree(lineBlocks[0]);
    graphics::GlobalBlockFree(lineBlocks[1]);
    channels = nullptr;
    lines[0] = lines[1] = nullptr;
    lineLength = 0;
    inputChannels = outputChannels = 0;
}

int32_t SmallReverbKernel::SmallReverbKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    FreeAll();
    const double wanted = std::trunc(1.5 * double(sample_rate));
    // A rate that is not a usable number gets no lines: the sizes would be meaningless.
    if (!(wanted >= 0.0 && wanted <= double(INT32_MAX) / 4)) return kKernelNoMemory;
    // Doubling from 512 keeps the length a power of two, which the index mask in ProcessChannel
    // needs. At 44.1 kHz, 66150 samples are wanted and 131072 are taken.
    int64_t length = kMinLine;
    while (length < int64_t(wanted))
        length *= 2;
    // Rounding up can pass the limit tested above: 2^29 samples would need 2^31 bytes, one more
    // than the 32-bit size can hold.
    if (length * 4 > INT32_MAX) return kKernelNoMemory;
    // ProcessChannel glides the modulation depth with this, at a time constant of 20/2300 s, about
    // 8.7 ms at any rate. The mix glides by kMixGlide instead.
    mixSmoothing = float(1.0 - std::exp(-2300.0 / (double(sample_rate) * 20.0)));
    bool ok = graphics::GlobalBlockAlloc(stateBlock, int32_t(sizeof(ChannelState)) * inputs);
    ok = ok && graphics::GlobalBlockAlloc(lineBlocks[0], int32_t(length * 4));
    if (outputs == 2) ok = ok && graphics::GlobalBlockAlloc(lineBlocks[1], int32_t(length * 4));
    if (!ok) {
        FreeAll();
        return kKernelNoMemory;
    }
    channels = static_cast<ChannelState*>(stateBlock.memory);
    lines[0] = static_cast<float*>(lineBlocks[0].memory);
    lines[1] = static_cast<float*>(lineBlocks[1].memory);
    lineLength = int32_t(length);
    inputChannels = inputs;
    outputChannels = outputs;
    PlaceSections();
    return 0;
}

int32_t SmallReverbKernel::SmallReverbKernelReset() noexcept {
    if (!channels) return 0;
    std::memset(channels, 0, sizeof(ChannelState) * size_t(inputChannels));
    for (int32_t c = 0; c < outputChannels; ++c) {
        channels[c].mix = mix;
        channels[c].depth = modulationDepth;
        if (lines[c]) std::memset(lines[c], 0, sizeof(float) * size_t(lineLength));
    }
    resetDone = 1;
    AlignStereoPhase();
    return 0;
}

void SmallReverbKernel::AlignStereoPhase() noexcept {
    if (!channels || outputChannels != 2) return;
    // A cycle spans 2, from -1 up to 1, so the offset is degrees over 180. At 90 degrees, channel
    // 0 at 0.75 gives 1.25, which wraps to -0.75.
    float p = channels[0].lfoPhase + stereoPhaseOffset;
    // Kept within one cycle so the tap never reads beyond the modulation zone.
    while (p >= 1.0f)
        p -= 2.0f;
    while (p < -1.0f)
        p += 2.0f;
    channels[1].lfoPhase = p;
}

int32_t SmallReverbKernel::SmallReverbKernelSetModulation(int32_t index, float value) {
    if (!owner) return 0;
    if (!(value == value)) value = 0.0f;
    switch (index) {
    case 0: {
        const float rate = owner->sample_rate > 0.0f ? owner->sample_rate : 44100.0f;
        lfoIncrement = 2.0f / rate * std::max(value, 0.0f);
        if (!(lfoIncrement < 1.0f)) lfoIncrement = 0.0f; // more than half a cycle a sample is no LFO
        break;
    }
    case 1:
        modulationDepth = std::clamp(value, 0.0f, 1.0f) * 200.0f;
        break;
    case 2:
        stereoPhaseOffset = std::clamp(value, -360.0f, 360.0f) * 0.0055555557f;
        AlignStereoPhase();
        break;
    default:
        break;
    }
    return 0;
}

void SmallReverbKernel::PlaceSections() noexcept {
    // Every position stays inside the line, also for a set rate above the one configured.
    const int32_t last = lineLength > 0 ? lineLength - 1 : INT32_MAX;
    // Evaluated in double: a room of 100 at 44.1 kHz then spans exactly 11025 samples.
    const double scale = double(roomSize_) * double(sampleRate_);
    preDelay = std::min(preDelay, last);
    for (int32_t c = 0; c < 2; ++c) {
        const double m = c == 0 ? 1.0 : double(1.0f + 0.01f);
        for (int32_t i = 0; i < kSections; ++i) {
            // Positions count samples back from the write position. The second channel's sections
            // are 1% longer, so the two sides do not echo in step: 11025 samples become 11135,
            // before the pre-delay, which is not stretched.
            const double in = m * kSectionIn[i] * scale * double(kSectionInScale) + preDelay;
            const double out = m * kSectionOut[i] * scale * kSectionOutScale + preDelay;
            sectionIn[c][i] = std::min(TruncToInt(in), last);
            sectionOut[c][i] = std::min(TruncToInt(out), last);
        }
    }
}

int32_t SmallReverbKernel::SmallReverbKernelSetParams(float mix_percent, float pre_delay, float refl,
                                                      float room_size, float high_cut, float low_cut,
                                                      float density, float sample_rate) {
    KernelClamp clamp;
    mix_percent = clamp(mix_percent, 0.0f, 100.0f);
    pre_delay = clamp(pre_delay, 0.0f, 200.0f);
    refl = clamp(refl, 0.0f, 100.0f);
    room_size = clamp(room_size, 5.0f, 200.0f);
    high_cut = clamp(high_cut, 1000.0f, 10000.0f);
    low_cut = clamp(low_cut, 20.0f, 6000.0f);
    density = clamp(density, 0.0f, 100.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);

    mix = mix_percent * 0.01f;
    preDelay = TruncToInt(pre_delay * fs * 0.001f + float(kModulationZone));
    reflectivity = refl * 0.01f;
    roomSize_ = room_size;
    sampleRate_ = fs;
    PlaceSections();
    highCutCoefficient = OnePole(high_cut, fs);
    lowCutCoefficient = OnePole(low_cut, fs);
    allpass = density * 0.007f;
    // Above 90 the tail counts as endless; otherwise it is 20 seconds of samples, 882000 at 44.1
    // kHz.
    result = refl > 90.0f ? kKernelEndlessTail : TruncToInt(20.0 * double(fs));
    return clamp.code();
}

int32_t SmallReverbKernel::ProcessorProcess(const ChannelBufferRecord* in,
                                            ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, channels != nullptr, KernelForm::EachChannel, in, out);
}

void SmallReverbKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os, int32_t frames,
                                       int32_t spare, int32_t c) noexcept {
    ChannelState& s = channels[c];
    // Both the gliding mix and its target must be at the bottom, so a fade-out finishes first;
    // from 1 it takes about 11500 samples. The reset clears all channels and therefore waits for
    // the last one, and resetDone stops it from repeating every block.
    if (s.mix < kDryThreshold && mix == 0.0f) {
        AudioProcessor::ProcessChannel(in, is, out, os, frames, spare, c);
        // Gone fully dry: start from silence when the mix comes back.
        if (c == outputChannels - 1 && !resetDone) SmallReverbKernelReset();
        return;
    }
    resetDone = 0;
    float* line = lines[c];
    if (!line) return;
    const uint32_t mask = uint32_t(lineLength - 1);
    const int32_t* a = sectionIn[c > 0 ? 1 : 0];
    const int32_t* b = sectionOut[c > 0 ? 1 : 0];
    const float g = allpass, hc = highCutCoefficient, lc = lowCutCoefficient, refl = reflectivity;
    const float dry = dryFactor, target = mix, depth = modulationDepth, k = mixSmoothing, inc = lfoIncrement;
    float fb = s.feedback, lp = s.highCut, hp = s.lowCut, sm = s.mix, phi = s.lfoPhase, sd = s.depth;
    uint32_t w = uint32_t(s.write) & mask;
    // The unsigned subtraction wraps and the mask brings it into the line: with 512 samples, 5
    // back from index 2 is index 509.
    auto at = [&](int32_t back) -> float& { return line[(w - uint32_t(back)) & mask]; };
    for (int32_t n = 0; n < frames; ++n) {
        const float x = in[std::ptrdiff_t(n) * is] + kDenormalGuard;
        line[w] = x + fb;
        phi += inc;
        if (phi >= 1.0f) phi -= 2.0f;
        const float md = sd * std::fabs(phi);
        const int32_t i = int32_t(md);
        const float f = md - float(i);
        // The swept, interpolated tap overwrites the sample at the end of the modulation zone. The
        // sections start at or behind that point, so they hear only the modulated signal.
        at(kModulationZone) = (1.0f - f) * at(i) + f * at(i + 1);
        sd += ((depth - sd) + kDenormalGuard) * k;
        // Higher j lies nearer the write position, so the signal meets the last section first and
        // leaves at b[0]. Each step is an all-pass worked in place: head is the section's input,
        // tailEnd its delayed content and then its output. Since g is at most 0.7, the inner
        // feedback dies away.
        for (int32_t j = kSections - 1; j >= 0; --j) {
            float& tailEnd = at(b[j]);
            float& head = at(a[j]);
            const float v = tailEnd - g * head;
            tailEnd = v;
            head = head + g * v;
        }
        const float r = at(b[0]);
        lp += (r - lp) * hc;
        // Subtracting the slow low-pass hp removes the lows. The result feeds both the output and
        // the next sample's feedback, so each pass round the loop is filtered again.
        const float h = lp - hp;
        hp += h * lc;
        fb = refl * h;
        out[std::ptrdiff_t(n) * os] = h * sm + (1.0f - dry * sm) * x;
        w = (w + 1) & mask;
        sm += ((target - sm) + kDenormalGuard) * kMixGlide;
    }
    s.feedback = fb;
    s.highCut = lp;
    s.lowCut = hp;
    s.mix = sm;
    s.lfoPhase = phi;
    s.depth = sd;
    s.write = int32_t(w);
}

} // namespace mizar::plugins
