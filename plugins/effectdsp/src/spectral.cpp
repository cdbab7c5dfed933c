/*
 * Splits each channel into two overlapping 1024-sample frames, shapes their spectra and
 * cross-fades the results back into one stream. ProcessorProcess chooses a transform form for the
 * processor, and RunChannel then fills the buffers, plays out their earlier contents and calls
 * Frame when one is full. Frame goes to the spectrum, lets FrameGains of the gate or the denoiser
 * scale the bins, and comes back. ConfigureFrames has to succeed first, since it allocates the
 * channel records that the other methods reach through `records`. The parameter calls turn
 * decibels, percentages and rates into the numbers FrameGains reads.
 */
#include "plugins/effectdsp/spectral.h"

#include "plugins/framework/dsp_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace mizar::plugins {
namespace {

// Samples sit as complex pairs from position 1: real parts at 1, 3 up to 2047, imaginary parts one
// above. The sample loop does not use position 0, and 2049 and 2050 lie past the last pair.
constexpr int32_t kBufferFloats = 2051; // positions 0..2050
// Equals 2 pi / 2048, so the window's cosine makes one full turn over 2048 positions.
constexpr float kWindowStep = 0.0030679615757714844f;

// Returns the shifted start, or null when the allocation fails. The block keeps the real address,
// so freeing goes through the block and not through this pointer. The 8 extra floats cover a shift
// of at most 15 bytes.
float* PlaceBuffer(graphics::GlobalBlock& block) {
    if (!graphics::GlobalBlockAlloc(block, (kBufferFloats + 8) * int32_t(sizeof(float)))) return nullptr;
    // Position 1 on a 16-byte boundary.
    const uintptr_t base = reinterpret_cast<uintptr_t>(block.memory) + sizeof(float);
    // With memory at an address ending in hex 0, base ends in 4 and rounds up to the next 16, so p
    // lands 12 bytes in and p + 1 is aligned.
    float* p = reinterpret_cast<float*>(((base + 15) & ~uintptr_t(15)) - sizeof(float));
    std::memset(p, 0, sizeof(float) * kBufferFloats);
    return p;
}

} // namespace

SpectralFrameKernel::~SpectralFrameKernel() { FreeFrames(); }

void SpectralFrameKernel::FreeChannels() noexcept {}

// Buffers and destructors come before recordBlock_ because the records live inside that block.
// This runs from the destructor, before a new configuration and after a failed one, so it has to
// cope with no records and with records whose buffers were not placed.
void SpectralFrameKernel::FreeFrames() noexcept {
    if (records) {
        for (int32_t c = 0; c < inputChannels; ++c) {
            graphics::GlobalBlockFree(records[c].allocationA);
            graphics::GlobalBlockFree(records[c].allocationB);
            records[c].~SpectralFrameChannel();
        }
    }
    graphics::GlobalBlockFree(recordBlock_);
    records = nullptr;
    inputChannels = outputChannels = 0;
}

// A refused layout returns before anything is released, so the earlier configuration stays in use.
// Running out of memory leaves no records, which ProcessorProcess answers with 0.
int32_t SpectralFrameKernel::ConfigureFrames(int32_t inputs, int32_t outputs) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    FreeFrames();
    if (!graphics::GlobalBlockAlloc(recordBlock_, int32_t(sizeof(SpectralFrameChannel)) * inputs)) return kKernelNoMemory;
    records = static_cast<SpectralFrameChannel*>(recordBlock_.memory);
    for (int32_t c = 0; c < inputs; ++c)
        new (&records[c]) SpectralFrameChannel();
    // Set before the buffers are placed: if one of them fails, FreeFrames needs this count to
    // visit the records constructed above.
    inputChannels = inputs;
    outputChannels = outputs;
    bool ok = true;
    for (int32_t c = 0; c < inputs && ok; ++c) {
        records[c].bufferA = PlaceBuffer(records[c].allocationA);
        records[c].bufferB = PlaceBuffer(records[c].allocationB);
        ok = records[c].bufferA && records[c].bufferB;
    }
    if (!ok) {
        FreeFrames();
        return kKernelNoMemory;
    }
    transform.ComplexFftInit(kSpectralFrame);
    return 0;
}

void SpectralFrameKernel::ResetFrames() noexcept {
    if (!records) return;
    for (int32_t c = 0; c < inputChannels; ++c) {
        SpectralFrameChannel& r = records[c];
        std::memset(r.bufferA, 0, sizeof(float) * 2050);
        std::memset(r.bufferB, 0, sizeof(float) * 2050);
        // Back to the first real part. The position has to stay odd, or samples would land in the
        // imaginary slots.
        r.write = 1;
        r.peakA = r.peakB = 0.0f;
    }
}

// Fills positions 0 to 2047 with a Hann curve times `gain`. Values 1024 positions apart add up to
// `gain`, because the cosine changes sign over half a turn: window[256] is about 0.146 * gain and
// window[1280] about 0.854 * gain. RunChannel relies on this sum.
void SpectralFrameKernel::SetWindow(float gain) noexcept {
    outputGain = gain;
    for (int32_t i = 0; i < 2048; ++i)
        window[i] = (0.5f - 0.5f * std::cos(float(i) * kWindowStep)) * gain;
}

int32_t SpectralFrameKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    if (!records) return 0;
    const int32_t path = DspPathCurrent();
    if (path != kDspPathPentium3 && path != kDspPathPentium4 && path != kDspPathAthlonXP)
        return KernelRunProcess(*this, true, KernelForm::EachChannel, in, out);
    // The first record's count serves all channels. A channel lacking an input or output buffer is
    // skipped, and its buffers and write position stand still.
    const int32_t frames = in[0].frames;
    if (frames <= 0) return frames;
    const FftForm form = path == kDspPathPentium4 ? FftForm::Vector1024 : FftForm::Vector;
    // The records' strides are honoured on every path.
    for (int32_t c = 0; c < inputChannels; ++c)
        if (in[c].samples && out[c].samples)
            RunChannel(c, in[c].samples, in[c].stride, out[c].samples, out[c].stride, frames, form);
    return frames;
}

void SpectralFrameKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os, int32_t frames,
                                         int32_t, int32_t channel) noexcept {
    RunChannel(channel, in, is, out, os, frames, FftForm::Scalar);
}

// Works in place on a full buffer. The peak is handed to FrameGains first and cleared afterwards,
// so the next fill of this buffer measures from zero.
void SpectralFrameKernel::Frame(int32_t channel, float* x, float& peak, FftForm form) noexcept {
    switch (form) {
    case FftForm::Scalar: transform.TransformPositive(x); break;
    case FftForm::Vector: transform.TransformVector(x, false); break;
    case FftForm::Vector1024: transform.Transform1024Vector(x, false); break;
    }
    FrameGains(channel, x, peak);
    peak = 0.0f;
    switch (form) {
    case FftForm::Scalar: transform.TransformNegative(x); break;
    case FftForm::Vector: transform.TransformVector(x, true); break;
    case FftForm::Vector1024: transform.Transform1024Vector(x, true); break;
    }
}

// Buffers A and B are half a frame apart, so one of them completes every 512 samples. A position
// gives out its processed sample before the new one takes its place, which delays the signal by
// 1024 samples. The input is read before the output is written, so a channel can be processed in
// place.
void SpectralFrameKernel::RunChannel(int32_t channel, const float* in, int32_t is, float* out, int32_t os,
                                     int32_t frames, FftForm form) noexcept {
    SpectralFrameChannel& r = records[channel];
    float* A = r.bufferA;
    float* B = r.bufferB;
    const float G = outputGain;
    int32_t pa = r.write;
    // Derived from pa, so the half-frame offset cannot drift between calls: pa 1 gives 1025, while
    // pa 1025 gives 2049 and wraps to 1.
    int32_t pb = pa + 1024 > 2048 ? pa + 1024 - 2048 : pa + 1024;
    for (int32_t n = 0; n < frames; ++n) {
        const float x = in[std::ptrdiff_t(n) * is] + kDenormalGuard;
        const float w = window[pa];
        // G - w is B's window, being the value 1024 positions away from w, so the two weights sum
        // to G at each sample.
        out[std::ptrdiff_t(n) * os] = w * A[pa] + (G - w) * B[pb];
        A[pa] = x;
        // The inverse transform writes to the imaginary slots too; without the clearing, its
        // leftovers would enter the next frame.
        A[pa + 1] = 0.0f;
        B[pb] = x;
        B[pb + 1] = 0.0f;
        // Each buffer needs its own peak because their frames begin 512 samples apart.
        r.peakA = std::max(r.peakA, x);
        r.peakB = std::max(r.peakB, x);
        pa += 2;
        if (pa > 2048) {
            pa = 1;
            Frame(channel, A, r.peakA, form);
        }
        pb += 2;
        if (pb > 2048) {
            pb = 1;
            Frame(channel, B, r.peakB, form);
        }
    }
    r.write = pa;
}

// The spectral gate.

int32_t SpectralGateKernel::SpectralGateKernelConfigure(int32_t inputs, int32_t outputs) {
    const int32_t code = ConfigureFrames(inputs, outputs);
    if (code != 0) return code;
    // Undoes the scale of the forward and inverse transforms at 0 dB until the parameter call
    // brings its own gain.
    SetWindow(1.0f / kSpectralFrame);
    phase[0] = phase[1] = 0.0f;
    return 0;
}

int32_t SpectralGateKernel::SpectralGateKernelReset() noexcept {
    ResetFrames();
    phase[0] = phase[1] = 0.0f;
    return 0;
}

int32_t SpectralGateKernel::SpectralGateKernelSetParams(float threshold, float envelope_tracking, float sub_energy,
                                                        float super_energy, float speed, float centre,
                                                        float centre_modulation, float bandwidth,
                                                        float bandwidth_modulation, float low_level,
                                                        float high_level, float gain, float sample_rate) {
    KernelClamp clamp;
    threshold = clamp(threshold, -100.0f, 0.0f);
    sub_energy = clamp(sub_energy, -100.0f, 20.0f);
    super_energy = clamp(super_energy, -100.0f, 20.0f);
    speed = clamp(speed, 0.01f, 2.0f);
    centre = clamp(centre, 0.0f, 100.0f);
    centre_modulation = clamp(centre_modulation, 0.0f, 100.0f);
    bandwidth = clamp(bandwidth, 0.0f, 100.0f);
    bandwidth_modulation = clamp(bandwidth_modulation, 0.0f, 100.0f);
    low_level = clamp(low_level, -100.0f, 20.0f);
    high_level = clamp(high_level, -100.0f, 20.0f);
    gain = clamp(gain, -20.0f, 20.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);

    envelopeTracking = envelope_tracking != 0.0f;
    // A constant full-scale input sums to 1024 in an unscaled 1024-point transform, so the level
    // is scaled alike and squared for comparison with bin power: -20 dB gives 0.1 * 1024 = 102.4
    // and a threshold of about 10486.
    const float t = std::pow(10.0f, threshold * 0.05f) * 1024.0f;
    thresholdPower = t * t;
    // A channel gets a frame every 512 samples and the phase spans 2 units, so one swing takes fs
    // / speed samples and `speed` counts cycles per second. At 48000 and speed 1 the step is about
    // 0.0213.
    lfoIncrement = 1024.0f / fs * speed;
    subGain = std::pow(10.0f, sub_energy * 0.05f);
    superGain = std::pow(10.0f, super_energy * 0.05f);
    lowGain = std::pow(10.0f, low_level * 0.05f);
    highGain = std::pow(10.0f, high_level * 0.05f);
    // Percent to bins: centre 25 and bandwidth 10 give edges at 153.6 and 358.4. The lower edge
    // may be negative here; FrameGains clamps it.
    upperEdge = (centre + bandwidth) * 10.24f;
    lowerEdge = (centre - bandwidth) * 10.24f;
    centreDepth = centre_modulation * 5.12f;
    widthDepth = bandwidth_modulation * 5.12f;
    // The output gain is folded into the window with the 1 / 1024 transform scale, so a change
    // also reaches audio already waiting in the buffers.
    SetWindow(std::pow(10.0f, gain * 0.05f) * 0.0009765625f);
    result = 2048;
    return clamp.code();
}

void SpectralGateKernel::FrameGains(int32_t channel, float* x, float peak) noexcept {
    float& phi = phase[channel > 0 ? 1 : 0];
    phi += lfoIncrement;
    // Folds the phase back by 2 to keep it between -1 and 1; its magnitude is then a triangle
    // between 0 and 1.
    if (phi >= 1.0f) phi -= 2.0f;
    const float t = std::fabs(phi);
    // Centre depth moves both edges and width depth parts them: with edges 153.6 and 358.4, depths
    // 102.4 and 51.2 and t = 0.5, lo is 179 and hi is 435 before the clamp. As bandwidth and
    // depths are not negative, hi does not drop below lo.
    const int32_t lo = std::clamp(TruncToInt(lowerEdge + (centreDepth - widthDepth) * t), 0, kSpectralBins - 1);
    const int32_t hi = std::clamp(TruncToInt(upperEdge + (centreDepth + widthDepth) * t), 0, kSpectralBins - 1);
    lastLow = lo;
    lastHigh = hi;
    // With tracking the threshold follows the frame: a peak of 0.5 leaves a quarter of it. A peak
    // of 0 makes T zero, and then no bin counts as below it.
    const float T = envelopeTracking ? thresholdPower * peak * peak : thresholdPower;
    for (int32_t k = 0; k < kSpectralBins; ++k) {
        float g;
        if (k < lo) {
            g = lowGain;
        } else if (k < hi) {
            const float re = x[2 * k + 1], im = x[2 * k + 2];
            g = re * re + im * im < T ? subGain : superGain;
        } else {
            g = highGain;
        }
        ScaleMirrored(x, k, g);
    }
    // The loop stops short of this pair. It belongs to the high range because hi is at most
    // kSpectralBins - 1.
    x[2 * kSpectralBins + 1] *= highGain;
    x[2 * kSpectralBins + 2] *= highGain;
}

// The denoiser.

int32_t DenoiserKernel::DenoiserKernelConfigure(int32_t inputs, int32_t outputs) {
    const int32_t code = ConfigureFrames(inputs, outputs);
    if (code != 0) return code;
    // A fixed gain of 1 dB, a factor of about 1.122; the denoiser's parameter call leaves this
    // window alone.
    SetWindow(std::pow(10.0f, 0.05f) * 0.0009765625f);
    std::memset(gains, 0, sizeof(gains));
    // Starting from 0, the first frame's gains are taken over at once, since they are at least
    // reduceGain and so above 0.
    std::memset(smoothed, 0, sizeof(smoothed));
    return 0;
}

int32_t DenoiserKernel::DenoiserKernelReset() noexcept {
    ResetFrames();
    std::memset(gains, 0, sizeof(gains));
    std::memset(smoothed, 0, sizeof(smoothed));
    return 0;
}

int32_t DenoiserKernel::DenoiserKernelSetParams(float threshold, float reduce, float noise_type,
                                                float frequency_smoothing, float time_smoothing, float slope_value,
                                                float sample_rate) {
    KernelClamp clamp;
    threshold = clamp(threshold, -100.0f, 0.0f);
    reduce = clamp(reduce, -100.0f, 0.0f);
    noise_type = clamp(noise_type, -1.0f, 1.0f);
    frequency_smoothing = clamp(frequency_smoothing, 0.0f, 1000.0f);
    time_smoothing = clamp(time_smoothing, 0.0f, 1000.0f);
    slope_value = clamp(slope_value, 0.0f, 1000.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);

    const double level = std::pow(10.0, double(threshold) * 0.05);
    for (int32_t k = 0; k < kSpectralBins; ++k) {
        // The offset of half a bin keeps xk above zero, so a negative noise_type cannot divide by
        // zero. Type 0 gives a flat threshold; type -1 at a rate of 40000 gives bin 0 twice the
        // flat magnitude, as xk is 0.5 there.
        const double xk = double(2 * k + 1) * 20000.0 / fs;
        const double m = level * std::pow(xk, double(noise_type)) * 1024.0;
        thresholds[k] = float(m * m);
    }
    reduceGain = std::pow(10.0f, reduce * 0.05f);
    // A time of 0 would divide by zero, hence the direct 1, which makes a fall immediate. A time
    // of 100 at 48000 gives about 0.388 per frame.
    beta = time_smoothing == 0.0f ? 1.0f
                                  : float(1.0 - std::exp(-2300.0 * 1024.0 / (double(time_smoothing) * fs)));
    // Smoothing width in bins: 1000 at a rate of 48000 covers about 21.3 bins, so alpha is about
    // 0.047 per bin. One bin or less gives alpha 1, which leaves the neighbours of an open bin as
    // they are.
    const float v = frequency_smoothing * 1024.0f / fs;
    alpha = v > 1.0f ? 1.0f / v : 1.0f;
    slope = slope_value;
    result = 2048;
    return clamp.code();
}

void DenoiserKernel::FrameGains(int32_t channel, float* x, float) noexcept {
    float* g = gains[channel > 0 ? 1 : 0];
    float* D = smoothed[channel > 0 ? 1 : 0];
    const float r = reduceGain, a = alpha;
    for (int32_t k = 0; k < kSpectralBins; ++k) {
        const float re = x[2 * k + 1], im = x[2 * k + 2];
        const float P = re * re + im * im;
        const float T = thresholds[k];
        // A zero threshold (threshold power underflowed) passes every bin.
        const float v = T > 0.0f ? 1.0f + slope * (P - T) / T : 1.0f;
        // Power at or above the threshold gives 1, half the threshold with slope 1 gives 0.5, and
        // r is the floor. The self-comparison turns a NaN into 1, as clamp would let it through.
        g[k] = std::clamp(v == v ? v : 1.0f, r, 1.0f);
    }
    float s = r;
    auto spread = [&](int32_t k) {
        // An open bin restarts the ramp and a closed one is lifted to it: with a = 0.25 and r =
        // 0.1, the bins after an open one get at least 0.75, 0.5 and 0.25, then 0.1. The exact
        // comparison works because the clamp yields exactly 1.
        if (g[k] == 1.0f) {
            s = 1.0f - a;
        } else {
            g[k] = std::max(g[k], s);
            s -= a;
            if (s < r) s = r;
        }
    };
    for (int32_t k = 0; k < kSpectralBins; ++k)
        spread(k);
    s = std::max(s - a, r);
    // The second run goes downward, so the ramp also falls away on the lower side of an open bin.
    for (int32_t k = kSpectralBins - 1; k >= 1; --k)
        spread(k);
    const float b = beta;
    for (int32_t k = 0; k < kSpectralBins; ++k) {
        // A gain rises at once and falls by the share b of the distance, so a bin opens without
        // delay and closes gradually when b is below 1.
        if (g[k] > D[k])
            D[k] = g[k];
        else
            D[k] += (g[k] - D[k]) * b;
        ScaleMirrored(x, k, D[k]);
    }
}

} // namespace mizar::plugins
