/*
 * Splits mono or stereo audio into two to four bands, applies a level-dependent gain to each and
 * sums them, while the audio runs through a delay line and the detector signal does not. Configure
 * allocates lines, work buffers and band states; SetParams turns settings into coefficients and
 * one gain table per band; ProcessorProcess cuts a block into pieces for a scalar reference form
 * or a four-lane SSE form. Both forms load and store the same states, delay lines and write
 * position, so one can continue where the other stopped. Until Configure has succeeded, processing
 * leaves the output untouched. Meter values pass to their readers through relaxed atomics.
 */
#include "plugins/effectdsp/multiband_compressor.h"

#include "graphics/exceptions.h"
#include "plugins/framework/dsp_path.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <new>

namespace mizar::plugins {
namespace {

constexpr double kPi = 3.14159265359;
// Equals a level of 1e-10, or -200 dB. The reference form looks up anything quieter as level zero,
// which is the table's first entry.
constexpr float kSilentPower = 1.0e-20f;
// Detector powers are flushed well below the silence floor, before they could turn denormal.
constexpr float kFlushPower = 1.0e-30f;
constexpr float kDetectorFallMs = 200.0f;
// Lies above any gain SetParams can put in a table, so the first gain computed after a meter read
// replaces it. The largest is 20 dB of make-up plus 60 * (1 - 1/30) = 58 dB from the compressor:
// 78 dB, a factor of about 7943.
constexpr float kRunningMinimumStart = 10000.0f;
// Added to the shown minimum gain: a gain of zero then reads about -100 dB, while unity still
// lands on 0 dB.
constexpr float kShownGainOffset = 1.0e-5f;
// Corner of the last band in use. What the split leaves below it is not added to the output.
constexpr float kLastBandHz = 20.0f;
// Blocks shorter than this are not worth a configuration: the work buffers are at least this long.
constexpr int32_t kMinWorkFrames = 64;
// At this cap a work buffer of floats takes 4 MiB, and there are three per channel.
constexpr int32_t kMaxWorkFrames = 1 << 20;

// Coefficients of a one-pole low-pass run as v = u - a * s, low = g * (v + s), with v kept as the
// next s. Its gain is 1 at DC because 2g / (1 + a) = 1. If LimitCorner leaves a corner at a
// quarter of the rate alone, w is pi/4, g is 0.5 and a is 0: low becomes the mean of the current
// and the previous sample.
void Crossover(float hz, float fs, float& g, float& a) {
    const double w = kPi * double(LimitCorner(hz, fs)) / double(fs);
    g = float(1.0 / (std::cos(w) / std::sin(w) + 1.0));
    a = 2.0f * g - 1.0f;
}

// The trailing parentheses zero the array, so new delay lines and work buffers start silent.
// Callers use the result without testing it for null.
std::unique_ptr<float[]> Floats(int32_t n) {
    std::unique_ptr<float[]> p(new (std::nothrow) float[size_t(n)]());
    if (!p) graphics::GfxThrowAllocationError();
    return p;
}

} // namespace

// Entry i holds the dB value of i / 20: entry 20 is 0 dB and entry 199, for 9.95, about 19.96 dB.
// Entry 0 keeps its initial 0, since the logarithm of zero is not finite; MeterLevelToDb starts at
// index 20 and does not reach it.
const float* MeterDbTable() noexcept {
    static const std::array<float, 200> table = [] {
        std::array<float, 200> t{};
        for (size_t i = 1; i < t.size(); ++i)
            t[i] = float(20.0 * std::log10(0.05 * double(i)));
        return t;
    }();
    return table.data();
}

// Brings v into the range from 1 up to 10 in factors of ten, counting 20 dB for each, then adds
// the table entry. For 0.5, one step gives 5 and -20 dB, entry 99 holds 13.89 dB, and the result
// is -6.11 dB.
float MeterLevelToDb(float v) noexcept {
    if (!(v > 0.0f)) return -100.0f; // zero, negative and not a number
    // Infinity times 0.1 is still infinity, so the loop below would not end.
    if (std::isinf(v)) return MeterDbTable()[199];
    float acc = 0.0f;
    while (!(v >= 1.0f && v < 10.0f)) {
        if (v < 1.0f) {
            v *= 10.0f;
            acc -= 20.0f;
        } else {
            v *= 0.1f;
            acc += 20.0f;
        }
    }
    // In double, as the scale was read: 0.5 gives index 99, just short of 100.
    int32_t i = int32_t(double(v) * double(19.9f) + 0.5);
    if (i > 199) i = 199;
    return acc + MeterDbTable()[i];
}

MultibandCompressorKernel::MultibandCompressorKernel() {
    // Builds the shared table now, so that a later meter read finds it ready instead of computing
    // 199 logarithms.
    MeterDbTable();
    // Until the first set: two bands at unity gain, crossovers at the bottom of the range.
    for (int32_t b = 0; b < kMultibandBands; ++b) {
        // A coefficient of 1 closes the whole gap to the target in one sample, so power and gain
        // follow without smoothing.
        attackCoefficient[b] = releaseCoefficient[b] = detectorAttackCoefficient[b] = 1.0f;
        detectorFallCoefficient[b] = GlideCoefficient(kDetectorFallMs, 44100.0f);
        Crossover(kLastBandHz, 44100.0f, crossoverGain[b], crossoverFeedback[b]);
        bandOn[b] = 1;
        for (float& t : tables[b])
            t = 1.0f;
    }
    ResetMeters();
}

// The shown minimum gain restarts at 1, so a read before the first block gives 0 dB; the peaks
// restart at 0, which reads as -100 dB.
void MultibandCompressorKernel::ResetMeters() noexcept {
    for (int32_t b = 0; b < kMultibandBands; ++b) {
        bandPeak[b].store(0.0f, std::memory_order_relaxed);
        bandPeakShown[b].store(0.0f, std::memory_order_relaxed);
        minimumGain[b].store(1.0f, std::memory_order_relaxed);
        minimumGainShown[b].store(1.0f, std::memory_order_relaxed);
    }
    outputPeak.store(0.0f, std::memory_order_relaxed);
    outputPeakShown.store(0.0f, std::memory_order_relaxed);
}

int32_t MultibandCompressorKernel::MultibandCompressorKernelConfigure(int32_t inputs, int32_t outputs,
                                                                      int32_t max_frames, float sample_rate) {
    // A refused layout returns before anything is released, so the previous configuration stays in
    // force.
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    // From here until the states are set again the kernel counts as unconfigured. If an allocation
    // below throws, ProcessorProcess finds no states and does not touch the partly filled buffers.
    states.reset();
    for (int32_t c = 0; c < 2; ++c) {
        audio[c].reset();
        detector[c].reset();
        sum[c].reset();
        line[c].reset();
    }
    inputChannels = outputChannels = 0;
    // Both processing forms wrap positions with delayLength - 1 as a bit mask, so this length has
    // to be a power of two.
    const int32_t n = KernelLineLength(0.1, sample_rate);
    // A max_frames of 16 gives buffers of 64. The value is no limit on the caller's blocks, since
    // ProcessorProcess cuts longer ones.
    const int32_t frames = std::clamp(max_frames, kMinWorkFrames, kMaxWorkFrames);
    std::unique_ptr<MultibandBandState[]> fresh(new (std::nothrow) MultibandBandState[kMultibandBands]);
    if (!fresh) graphics::GfxThrowAllocationError();
    for (int32_t c = 0; c < inputs; ++c) {
        line[c] = Floats(n);
        audio[c] = Floats(frames);
        detector[c] = Floats(frames);
        sum[c] = Floats(frames);
    }
    // Set after the last allocation, because a non-null states is what tells the other methods
    // that the buffers exist.
    states = std::move(fresh);
    maxFrames = frames;
    delayLength = n;
    // SetParams may have run before this line existed or when it was longer, so the wanted delay
    // is limited again to the new length.
    delay = wantedDelay_ < n ? wantedDelay_ : n - 1;
    inputChannels = inputs;
    outputChannels = outputs;
    ResetMeters();
    return 0;
}

// Clears the signal history but keeps settings and allocations. The line's write position returns
// to zero with the states, as it lives in states[0].spare. The sum buffers must be zero between
// blocks because Reference adds into them.
int32_t MultibandCompressorKernel::MultibandCompressorKernelReset() noexcept {
    if (!states) return 0;
    for (int32_t b = 0; b < kMultibandBands; ++b)
        states[size_t(b)] = MultibandBandState{};
    for (int32_t c = 0; c < inputChannels; ++c) {
        std::memset(line[c].get(), 0, sizeof(float) * size_t(delayLength));
        std::memset(audio[c].get(), 0, sizeof(float) * size_t(maxFrames));
        std::memset(detector[c].get(), 0, sizeof(float) * size_t(maxFrames));
        std::memset(sum[c].get(), 0, sizeof(float) * size_t(maxFrames));
    }
    ResetMeters();
    return 0;
}

// Values out of range are clamped and used, not refused: the whole set takes effect and the clamp
// object's code is returned at the end. The bands array needs at least as many entries as the
// truncated band count. Bands beyond that count keep their earlier coefficients and tables.
int32_t MultibandCompressorKernel::MultibandCompressorKernelSetParams(float band_count, float look_ahead,
                                                                      float output_gain_db,
                                                                      const MultibandBandParams bands[],
                                                                      float sample_rate) {
    KernelClamp clamp;
    band_count = clamp(band_count, 2.0f, 4.0f);
    look_ahead = clamp(look_ahead, 0.0f, 20.0f);
    output_gain_db = clamp(output_gain_db, -20.0f, 20.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);
    bandCount = TruncToInt(band_count);
    outputGain = float(std::pow(10.0, double(output_gain_db) * 0.05));
    // A look-ahead of 5 ms at 48000 Hz gives 240 samples. The unlimited figure is kept so that
    // Configure can apply it to a line of another length.
    wantedDelay_ = TruncToInt(double(look_ahead) * double(fs) * 0.001);
    // The delay comes from this rate, the line from Configure's: it stays inside the line.
    delay = delayLength > 0 && wantedDelay_ >= delayLength ? delayLength - 1 : wantedDelay_;
    const float fall = GlideCoefficient(kDetectorFallMs, fs);
    for (int32_t b = 0; b < bandCount; ++b) {
        const MultibandBandParams& p = bands[b];
        // The last band ignores its own crossover setting and takes all that remains above the
        // fixed low corner.
        const float hz = b == bandCount - 1 ? kLastBandHz : clamp(p.crossover, 20.0f, 20000.0f);
        Crossover(hz, fs, crossoverGain[b], crossoverFeedback[b]);
        detectorAttackCoefficient[b] = GlideCoefficient(clamp(p.detectorAttack, 0.0f, 200.0f), fs);
        detectorFallCoefficient[b] = fall;
        const double reduction = clamp(p.reduction, -20.0f, 0.0f);
        const double te = clamp(p.expanderThreshold, -60.0f, 0.0f);
        const double q = clamp(p.expanderRatio, 1.0f, 10.0f);
        const double tc = clamp(p.compressorThreshold, -60.0f, 0.0f);
        const double r = clamp(p.compressorRatio, 1.0f, 30.0f);
        const double makeUp = clamp(p.makeUp, -20.0f, 20.0f);
        attackCoefficient[b] = GlideCoefficient(clamp(p.attack, 0.0f, 200.0f), fs);
        releaseCoefficient[b] = GlideCoefficient(clamp(p.release, 0.0f, 20000.0f), fs);
        // The band counts as on at exactly 1 after clamping; 0.9 switches it off.
        bandOn[b] = clamp(p.band, 0.0f, 1.0f) == 1.0f ? 1 : 0;

        // Table index i stands for a level of i / 1023, so i * t1 and i * t2 are the level divided
        // by the compressor and expander thresholds. With a threshold of -20 dB, ratio 2 and no
        // make-up, e is 0.5 and gflat is 3.16, or +10 dB. At -20 dB the gain is +10 dB and at full
        // scale 0 dB: 20 dB of input range leave as 10 dB.
        const double gm = std::pow(10.0, 0.05 * makeUp);
        const double gfloor = std::pow(10.0, 0.05 * (makeUp + reduction));
        const double e = 1.0 - 1.0 / r;
        const double t1 = 1.0 / (1023.0 * std::pow(10.0, 0.05 * tc));
        const double t2 = 1.0 / (1023.0 * std::pow(10.0, 0.05 * te));
        // Chosen so that the compressor curve passes through the make-up gain at full scale.
        // Levels between the two thresholds therefore get more than the make-up gain when the
        // ratio is above 1.
        const double gflat = gm * std::pow(1023.0 * t1, e);
        float* table = tables[b];
        // Index 0 is set apart because a negative power of zero is infinite. Silence gets the
        // floor gain even at an expander ratio of 1.
        table[0] = float(gfloor);
        for (int32_t i = 1; i < kMultibandTableSize; ++i) {
            const double expand = gflat * std::pow(double(i) * t2, q - 1.0);
            const double compress = gflat * std::pow(double(i) * t1, -e);
            // The floor applies to the expander curve alone; the flat gain and the compressor
            // curve come after it and can only lower the result. With the expander threshold at
            // -40 dB and ratio 2, a level of -50 dB gets 10 dB less than the flat gain, unless the
            // floor is higher.
            double m = expand > gfloor ? expand : gfloor;
            if (gflat < m) m = gflat;
            if (compress < m) m = compress;
            table[i] = float(m);
        }
    }
    return clamp.code();
}

// Interpolates linearly between neighbouring entries. A level of 0.25 gives x = 255.75, so the
// result lies three quarters of the way from entry 255 to entry 256. Negative levels use index 0,
// and the upper checks keep i + 1 within the table.
float MultibandCompressorKernel::TableGain(int32_t band, float level) const noexcept {
    const float* t = tables[band];
    const float x = 1023.0f * level;
    // Compared as a float first: huge and not-a-number levels take the last entry.
    if (!(x < 1023.0f)) return t[kMultibandTableSize - 1];
    const int32_t i = x > 0.0f ? int32_t(x) : 0;
    if (i > 1022) return t[kMultibandTableSize - 1];
    return t[i] + (x - float(i)) * (t[i + 1] - t[i]);
}

// Converts the shown value and restarts the running one, so the next minimum covers the time since
// this read. The shown value is not cleared: a second read before the next block returns the same
// figure. A band number out of range gives -100 dB.
float MultibandCompressorKernel::MultibandCompressorKernelBandGainDb(int32_t band) noexcept {
    if (band < 0 || band >= kMultibandBands) return -100.0f;
    const float db = MeterLevelToDb(minimumGainShown[band].load(std::memory_order_relaxed));
    minimumGain[band].store(kRunningMinimumStart, std::memory_order_relaxed);
    return db;
}

// This peak is taken after the band's gain but before the output gain, over both channels
// together.
float MultibandCompressorKernel::MultibandCompressorKernelBandPeakDb(int32_t band) noexcept {
    if (band < 0 || band >= kMultibandBands) return -100.0f;
    const float db = MeterLevelToDb(bandPeakShown[band].load(std::memory_order_relaxed));
    bandPeak[band].store(0.0f, std::memory_order_relaxed);
    return db;
}

// Unlike the band peaks, this one includes the output gain.
float MultibandCompressorKernel::MultibandCompressorKernelOutputPeakDb() noexcept {
    const float db = MeterLevelToDb(outputPeakShown.load(std::memory_order_relaxed));
    outputPeak.store(0.0f, std::memory_order_relaxed);
    return db;
}

// Returns the frame count, or 0 when unconfigured. With a side chain, in must hold the n main
// records followed by n key records; a key record may have null samples, and the detector then
// listens to the main signal.
int32_t MultibandCompressorKernel::ProcessorProcess(const ChannelBufferRecord* in,
                                                    ChannelBufferRecord* out) noexcept {
    if (!states) return 0;
    const int32_t frames = in[0].frames;
    if (frames <= 0) return frames;
    const int32_t n = inputChannels;
    const int32_t records = sideChain != 0 ? 2 * n : n;
    // The vector form reads and writes consecutive samples, so a stride other than 1 on any signal
    // in use sends the whole block to the reference form. Absent keys do not count.
    bool packed = true;
    for (int32_t c = 0; c < n; ++c)
        packed = packed && in[c].stride == 1 && out[c].stride == 1;
    for (int32_t c = n; c < records; ++c)
        packed = packed && (!in[c].samples || in[c].stride == 1);
    const int32_t path = DspPathCurrent();
    const bool vector = packed && path >= kDspPathPentium3 && path <= kDspPathAltivec;
    // A block longer than the work buffers is taken in pieces rather than dropped.
    const int32_t chunk = vector ? std::min(kMultibandVectorChunk, maxFrames) : maxFrames;
    // With 512-frame buffers a scalar block of 1200 is taken as 512, 512 and 176. Filter states
    // and write position carry over from piece to piece. Without the cut, Reference would return
    // without writing, as it refuses more than maxFrames.
    for (int32_t at = 0; at < frames; at += chunk) {
        const int32_t m = std::min(chunk, frames - at);
        ChannelBufferRecord ci[4], co[2];
        for (int32_t c = 0; c < records; ++c) {
            ci[c] = in[c];
            // Stepping is by stride, so interleaved signals advance correctly; a null key stays
            // null, which keeps its meaning of no key.
            if (ci[c].samples) ci[c].samples += std::ptrdiff_t(at) * ci[c].stride;
            ci[c].frames = m;
        }
        for (int32_t c = 0; c < n; ++c) {
            co[c] = out[c];
            co[c].samples += std::ptrdiff_t(at) * co[c].stride;
            co[c].frames = m;
        }
        if (!vector) {
            KernelRunProcess(*this, true, KernelForm::SideChainAware, ci, co);
            continue;
        }
        if (n == 1) {
            const float* key = sideChain != 0 && ci[1].samples ? ci[1].samples : nullptr;
            MultibandCompressorKernelVectorMono(ci[0].samples, co[0].samples, key, m);
        } else {
            const float* kl = sideChain != 0 && ci[2].samples ? ci[2].samples : nullptr;
            const float* kr = sideChain != 0 && ci[3].samples ? ci[3].samples : nullptr;
            MultibandCompressorKernelVectorStereo(ci[0].samples, ci[1].samples, co[0].samples, co[1].samples, kl,
                                                  kr, m);
        }
    }
    return frames;
}

// ---- Reference form ----

void MultibandCompressorKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os,
                                               int32_t frames, int32_t, int32_t) noexcept {
    const float* ins[2] = {in, nullptr};
    const int32_t iss[2] = {is, 1}, oss[2] = {os, 1};
    float* outs[2] = {out, nullptr};
    const float* keys[2] = {nullptr, nullptr};
    // The key strides are not read while the keys are null, so the input strides can fill that
    // argument.
    Reference(ins, iss, outs, oss, keys, iss, 1, frames);
}

void MultibandCompressorKernel::ProcessChannelWithSideChain(const float* in, int32_t is, float* out,
                                                            int32_t os, const float* key, int32_t ks,
                                                            int32_t frames, int32_t, int32_t) noexcept {
    const float* ins[2] = {in, nullptr};
    const int32_t iss[2] = {is, 1}, oss[2] = {os, 1}, kss[2] = {ks, 1};
    float* outs[2] = {out, nullptr};
    const float* keys[2] = {key, nullptr};
    Reference(ins, iss, outs, oss, keys, kss, 1, frames);
}

void MultibandCompressorKernel::ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs,
                                                     float* lo, int32_t los, float* ro, int32_t ros,
                                                     int32_t frames, int32_t) noexcept {
    const float* ins[2] = {l, r};
    const int32_t iss[2] = {ls, rs}, oss[2] = {los, ros};
    float* outs[2] = {lo, ro};
    const float* keys[2] = {nullptr, nullptr};
    Reference(ins, iss, outs, oss, keys, iss, 2, frames);
}

void MultibandCompressorKernel::ProcessStereoBuffersWithSideChain(const float* l, int32_t ls, const float* r,
                                                                  int32_t rs, float* lo, int32_t los, float* ro,
                                                                  int32_t ros, const float* kl, int32_t kls,
                                                                  const float* kr, int32_t krs, int32_t frames,
                                                                  int32_t) noexcept {
    const float* ins[2] = {l, r};
    const int32_t iss[2] = {ls, rs}, oss[2] = {los, ros}, kss[2] = {kls, krs};
    float* outs[2] = {lo, ro};
    const float* keys[2] = {kl, kr};
    Reference(ins, iss, outs, oss, keys, kss, 2, frames);
}

// First copies a delayed audio signal and an undelayed detector signal into the work buffers, then
// peels off one band after another, and last writes the scaled sum. The output is written after
// all input and keys have been read, so it may share their buffers.
void MultibandCompressorKernel::Reference(const float* const in[2], const int32_t is[2], float* const out[2],
                                          const int32_t os[2], const float* const key[2], const int32_t ks[2],
                                          int32_t channels, int32_t frames) noexcept {
    if (!states || frames <= 0 || frames > maxFrames) return;
    const int32_t mask = delayLength - 1;
    // The channels share one write position. It is stored after the last channel, since storing it
    // earlier would make the second channel start in the wrong place.
    int32_t& wpos = states[0].spare;
    for (int32_t c = 0; c < channels; ++c) {
        float* ln = line[c].get();
        float* au = audio[c].get();
        float* de = detector[c].get();
        int32_t w = wpos;
        for (int32_t k = 0; k < frames; ++k) {
            const float x = in[c][std::ptrdiff_t(k) * is[c]] + kDenormalGuard;
            // The detector bypasses the delay and thus runs ahead of the audio: with a delay of
            // 240 samples the gain begins to react 240 samples before the peak reaches the output.
            de[k] = key[c] ? key[c][std::ptrdiff_t(k) * ks[c]] + kDenormalGuard : x;
            // Written before the read below, so a delay of 0 returns the current sample. The mask
            // also wraps negative positions: with a length of 8192, w = 10 and delay 240 give
            // index 7962.
            ln[w] = x;
            au[k] = ln[(w - delay) & mask];
            w = (w + 1) & mask;
        }
        if (c == channels - 1) wpos = w;
    }
    // Bands must run in order, because each overwrites the work buffers with its low-passed
    // remainder, which is the next band's input. At unity gains the bands add up to the delayed
    // input minus the last remainder.
    for (int32_t b = 0; b < bandCount; ++b) {
        MultibandBandState& s = states[size_t(b)];
        const float g = crossoverGain[b], a = crossoverFeedback[b];
        const float detAttack = detectorAttackCoefficient[b], detFall = detectorFallCoefficient[b];
        const float attack = attackCoefficient[b], release = releaseCoefficient[b];
        const bool on = bandOn[b] != 0;
        float sa[2] = {s.audioLow[0], s.audioLow[1]}, sd[2] = {s.detectorLow[0], s.detectorLow[1]};
        float e = s.power, gs = s.gain;
        float minimum = minimumGain[b].load(std::memory_order_relaxed);
        float peak = bandPeak[b].load(std::memory_order_relaxed);
        for (int32_t k = 0; k < frames; ++k) {
            float h[2] = {0.0f, 0.0f}, p = 0.0f;
            for (int32_t c = 0; c < channels; ++c) {
                const float u = audio[c][k];
                const float v = u - a * sa[c];
                const float low = g * (v + sa[c]);
                sa[c] = v;
                audio[c][k] = low;
                h[c] = u - low;
                const float ud = detector[c][k];
                const float vd = ud - a * sd[c];
                const float lowd = g * (vd + sd[c]);
                sd[c] = vd;
                detector[c][k] = lowd;
                const float hd = ud - lowd;
                // The stronger channel sets the power for both, so left and right get the same
                // gain and the stereo image holds still.
                p = std::fmax(p, hd * hd);
            }
            // The crossover above has already run, since later bands need its remainder. A band
            // that is off adds nothing to the sum and leaves its power and gain where they were.
            if (!on) continue;
            // Decided before e moves: with an attack coefficient of 1 the power would equal p
            // afterwards and the gain would wrongly use its release.
            const bool rising = p > e;
            e += (p - e) * (rising ? detAttack : detFall);
            if (e < kFlushPower) e = 0.0f;
            const float level = e >= kSilentPower ? std::sqrt(e) : 0.0f;
            gs += (TableGain(b, level) - gs) * (rising ? attack : release);
            if (gs < minimum) minimum = gs;
            for (int32_t c = 0; c < channels; ++c) {
                const float y = h[c] * gs;
                peak = std::fmax(peak, std::fabs(y));
                sum[c][k] += y;
            }
        }
        s.audioLow[0] = sa[0];
        s.audioLow[1] = sa[1];
        s.detectorLow[0] = sd[0];
        s.detectorLow[1] = sd[1];
        s.power = e;
        s.gain = gs;
        // Meters are written once per block. The running values go on accumulating in the next
        // block, while the shown copies stay readable after a reader has restarted the running
        // ones.
        minimumGain[b].store(minimum, std::memory_order_relaxed);
        bandPeak[b].store(peak, std::memory_order_relaxed);
        bandPeakShown[b].store(peak, std::memory_order_relaxed);
        minimumGainShown[b].store(minimum + kShownGainOffset, std::memory_order_relaxed);
    }
    float peak = outputPeak.load(std::memory_order_relaxed);
    for (int32_t c = 0; c < channels; ++c) {
        float* sm = sum[c].get();
        for (int32_t k = 0; k < frames; ++k) {
            const float y = outputGain * sm[k];
            // Leaves the buffer zeroed for the next block, whose bands add into it.
            sm[k] = 0.0f;
            peak = std::fmax(peak, std::fabs(y));
            out[c][std::ptrdiff_t(k) * os[c]] = y;
        }
    }
    outputPeak.store(peak, std::memory_order_relaxed);
    outputPeakShown.store(peak, std::memory_order_relaxed);
}

// ---- Four-lane form: lane b is band b ----

void MultibandCompressorKernel::MultibandCompressorKernelVectorMono(const float* in, float* out, const float* key,
                                                                    int32_t frames) noexcept {
    Vector(in, nullptr, out, nullptr, key, nullptr, 1, frames);
}

void MultibandCompressorKernel::MultibandCompressorKernelVectorStereo(const float* l, const float* r, float* lo,
                                                                      float* ro, const float* kl,
                                                                      const float* kr, int32_t frames) noexcept {
    Vector(l, r, lo, ro, kl, kr, 2, frames);
}

namespace {

// Takes a where the mask is set and b elsewhere. The lanes of mask must be all ones or all zeros,
// or bits of both values would mix.
inline __m128 Select(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

inline float Sum4(__m128 v) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return ((f[0] + f[1]) + f[2]) + f[3]; // the reference's band order
}

} // namespace

// Uses the lanes in two ways: the crossover handles four signals at once, band after band, and
// after the transpose the detector and gain steps handle four bands at once. Work is done sample
// by sample without the audio, detector and sum buffers. Inputs at index k are read before the
// outputs at k are written, so processing in place works.
void MultibandCompressorKernel::Vector(const float* l, const float* r, float* lo, float* ro, const float* kl,
                                       const float* kr, int32_t channels, int32_t frames) noexcept {
    if (!states || frames <= 0 || frames > maxFrames) return;
    const int32_t mask = delayLength - 1;
    int32_t w = states[0].spare;
    float* lineL = line[0].get();
    float* lineR = channels == 2 ? line[1].get() : nullptr;

    // Per band b: the crossover state of the four signals (audio L, audio R, key L, key R).
    __m128 split[kMultibandBands], gv[kMultibandBands], av[kMultibandBands];
    alignas(16) float power[4], gain[4], active[4], on[4], detAttack[4], detFall[4], attack[4], release[4];
    const float* table[4];
    for (int32_t b = 0; b < kMultibandBands; ++b) {
        const MultibandBandState& s = states[size_t(b)];
        split[b] = _mm_setr_ps(s.audioLow[0], s.audioLow[1], s.detectorLow[0], s.detectorLow[1]);
        gv[b] = _mm_set1_ps(crossoverGain[b]);
        av[b] = _mm_set1_ps(crossoverFeedback[b]);
        power[b] = s.power;
        gain[b] = s.gain;
        // The masks are bit patterns, so they are copied bytewise; converting ~0u to float would
        // give a large number and not all ones.
        uint32_t yes = ~0u, no = 0u;
        std::memcpy(&active[b], b < bandCount ? &yes : &no, 4);
        std::memcpy(&on[b], b < bandCount && bandOn[b] ? &yes : &no, 4);
        detAttack[b] = detectorAttackCoefficient[b];
        detFall[b] = detectorFallCoefficient[b];
        attack[b] = attackCoefficient[b];
        release[b] = releaseCoefficient[b];
        table[b] = tables[b];
    }
    __m128 e = _mm_load_ps(power), gs = _mm_load_ps(gain);
    const __m128 activeMask = _mm_load_ps(active), onMask = _mm_load_ps(on);
    const __m128 detA = _mm_load_ps(detAttack), detF = _mm_load_ps(detFall);
    const __m128 att = _mm_load_ps(attack), rel = _mm_load_ps(release);
    const __m128 top = _mm_set1_ps(1023.0f), zero = _mm_setzero_ps();
    const __m128 sign = _mm_set1_ps(-0.0f), flush = _mm_set1_ps(kFlushPower);
    alignas(16) float minStart[4], peakStart[4];
    for (int32_t b = 0; b < kMultibandBands; ++b) {
        minStart[b] = minimumGain[b].load(std::memory_order_relaxed);
        peakStart[b] = bandPeak[b].load(std::memory_order_relaxed);
    }
    __m128 minimum = _mm_load_ps(minStart), peak = _mm_load_ps(peakStart);
    float outPeak = outputPeak.load(std::memory_order_relaxed);
    const float og = outputGain;

    for (int32_t k = 0; k < frames; ++k) {
        const float xl = l[k] + kDenormalGuard;
        const float xr = channels == 2 ? r[k] + kDenormalGuard : 0.0f;
        const float dl = kl ? kl[k] + kDenormalGuard : xl;
        const float dr = channels == 2 ? (kr ? kr[k] + kDenormalGuard : xr) : 0.0f;
        lineL[w] = xl;
        const float al = lineL[(w - delay) & mask];
        float ar = 0.0f;
        if (lineR) {
            lineR[w] = xr;
            ar = lineR[(w - delay) & mask];
        }
        w = (w + 1) & mask;

        __m128 u = _mm_setr_ps(al, ar, dl, dr);
        __m128 h[kMultibandBands];
        // Runs through all four bands even if fewer are in use, because the transpose needs four
        // rows. The masks below then remove the unused bands from detector and output.
        for (int32_t b = 0; b < kMultibandBands; ++b) {
            const __m128 v = _mm_sub_ps(u, _mm_mul_ps(av[b], split[b]));
            const __m128 low = _mm_mul_ps(gv[b], _mm_add_ps(v, split[b]));
            split[b] = v;
            h[b] = _mm_sub_ps(u, low);
            u = low;
        }
        // Rows become: audio L, audio R, key L, key R, each across the four bands.
        _MM_TRANSPOSE4_PS(h[0], h[1], h[2], h[3]);
        const __m128 kL = _mm_and_ps(h[2], activeMask), kR = _mm_and_ps(h[3], activeMask);
        const __m128 p = _mm_max_ps(_mm_mul_ps(kL, kL), _mm_mul_ps(kR, kR));
        // Kept for the gain step further down, which must see the comparison made before e is
        // updated.
        const __m128 rising = _mm_cmpgt_ps(p, e);
        e = _mm_add_ps(e, _mm_mul_ps(_mm_sub_ps(p, e), Select(rising, detA, detF)));
        // The comparison is also false for not-a-number, so such a power is cleared along with the
        // tiny ones.
        e = _mm_and_ps(e, _mm_cmpge_ps(e, flush));
        // Limited as floats before the conversion: huge and not-a-number levels take the end.
        __m128 x = _mm_mul_ps(top, _mm_sqrt_ps(e));
        // The operand order matters: _mm_min_ps returns its second operand when either is not a
        // number.
        x = _mm_max_ps(_mm_min_ps(x, top), zero);
        const __m128i iv = _mm_cvtps_epi32(x);
        const __m128 frac = _mm_sub_ps(x, _mm_cvtepi32_ps(iv));
        alignas(16) int32_t idx[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(idx), iv);
        alignas(16) float t0[4], t1[4];
        for (int32_t b = 0; b < kMultibandBands; ++b) {
            // Keeps both lookups inside the table: at index 1023 they take the same last entry and
            // the fraction has no effect.
            const int32_t i0 = idx[b] < 1023 ? idx[b] : 1023;
            const int32_t i1 = idx[b] < 1022 ? idx[b] + 1 : 1023;
            t0[b] = table[b][i0];
            t1[b] = table[b][i1];
        }
        const __m128 lo0 = _mm_load_ps(t0);
        const __m128 target = _mm_add_ps(lo0, _mm_mul_ps(frac, _mm_sub_ps(_mm_load_ps(t1), lo0)));
        gs = _mm_add_ps(gs, _mm_mul_ps(_mm_sub_ps(target, gs), Select(rising, att, rel)));
        // Lanes of unused bands keep their starting minimum.
        minimum = Select(activeMask, _mm_min_ps(minimum, gs), minimum);
        const __m128 yl = _mm_and_ps(_mm_mul_ps(h[0], gs), onMask);
        const __m128 yr = _mm_and_ps(_mm_mul_ps(h[1], gs), onMask);
        // Clearing the sign bit gives the absolute value, and the larger of the two channels
        // counts.
        peak = _mm_max_ps(peak, _mm_max_ps(_mm_andnot_ps(sign, yl), _mm_andnot_ps(sign, yr)));
        const float outl = og * Sum4(yl);
        lo[k] = outl;
        outPeak = std::fmax(outPeak, std::fabs(outl));
        if (channels == 2) {
            const float outr = og * Sum4(yr);
            ro[k] = outr;
            outPeak = std::fmax(outPeak, std::fabs(outr));
        }
    }

    _mm_store_ps(power, e);
    _mm_store_ps(gain, gs);
    alignas(16) float minEnd[4], peakEnd[4];
    _mm_store_ps(minEnd, minimum);
    _mm_store_ps(peakEnd, peak);
    for (int32_t b = 0; b < kMultibandBands; ++b) {
        MultibandBandState& s = states[size_t(b)];
        alignas(16) float st[4];
        _mm_store_ps(st, split[b]);
        s.audioLow[0] = st[0];
        s.audioLow[1] = st[1];
        s.detectorLow[0] = st[2];
        s.detectorLow[1] = st[3];
        s.power = power[b];
        s.gain = gain[b];
        // Filter states, power and gain are stored for all four bands, but the meters of unused
        // bands are left as they were.
        if (b >= bandCount) continue;
        minimumGain[b].store(minEnd[b], std::memory_order_relaxed);
        minimumGainShown[b].store(minEnd[b] + kShownGainOffset, std::memory_order_relaxed);
        bandPeak[b].store(peakEnd[b], std::memory_order_relaxed);
        bandPeakShown[b].store(peakEnd[b], std::memory_order_relaxed);
    }
    // Hands the write position on to the next block, whichever form processes it.
    states[0].spare = w;
    outputPeak.store(outPeak, std::memory_order_relaxed);
    outputPeakShown.store(outPeak, std::memory_order_relaxed);
}

} // namespace mizar::plugins
