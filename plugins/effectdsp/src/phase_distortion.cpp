/*
 * Delays each channel through a circular line whose read point is moved by a filtered copy of the
 * same signal, then adds a fixed read at the centre delay. Configure builds the lines and filters,
 * SetParams stores the clamped settings, and both finish in Apply, which derives the delays from
 * the line length and sets the filters. ProcessChannel cuts a block into pieces that fit the work
 * buffer, and Piece filters and renders them. The work buffer is shared, so channels must run one
 * after another.
 */
#include "plugins/effectdsp/phase_distortion.h"

#include "graphics/exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace mizar::plugins {
namespace {

// Share of the remaining distance covered per frame; after 1000 frames about 37 percent is left.
constexpr float kDepthGlide = 0.001f;

template <class T> std::unique_ptr<T[]> Zeroed(size_t n) {
    std::unique_ptr<T[]> p(new (std::nothrow) T[n]());
    if (!p) graphics::GfxThrowAllocationError();
    return p;
}

} // namespace

PhaseDistortionKernel::PhaseDistortionKernel(int32_t max_frames)
    : DspAlgorithm(std::clamp(max_frames, 1, kDspMaxFrames)) {}

int32_t PhaseDistortionKernel::PhaseDistortionKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    // Allocations go to locals first and are moved into the members only when all have succeeded,
    // so an error thrown on the way leaves the previous setup whole.
    auto buffer = Zeroed<float>(size_t(maxFrames));
    auto fresh = Zeroed<ChannelState>(size_t(inputs));
    std::unique_ptr<StateVariableFilter> made[2];
    try {
        for (int32_t c = 0; c < outputs; ++c)
            made[c] = std::make_unique<StateVariableFilter>(this);
    } catch (const std::bad_alloc&) {
        graphics::GfxThrowAllocationError();
    }
    // A rate of 0 would give no line at all and a mask of -1.
    const int32_t length = KernelLineLength(0.1, sample_rate);
    auto lineMemory = Zeroed<float>(size_t(length) * size_t(outputs));
    work = std::move(buffer);
    channels = std::move(fresh);
    memory = std::move(lineMemory);
    lineLength = length;
    lines[0] = memory.get();
    // Both lines lie in one block, the second straight after the first, which lets Reset clear
    // them with a single memset.
    lines[1] = outputs == 2 ? memory.get() + length : nullptr;
    for (int32_t c = 0; c < 2; ++c) {
        filters[c] = std::move(made[c]);
        if (filters[c]) {
            // Input and output are the same buffer, so the filter replaces the modulator in place.
            filters[c]->SetInput(0, work.get());
            filters[c]->SetOutput(0, work.get());
        }
    }
    inputChannels = inputs;
    outputChannels = outputs;
    result = length;
    Apply();
    return 0;
}

int32_t PhaseDistortionKernel::PhaseDistortionKernelReset() noexcept {
    for (int32_t c = 0; channels && c < inputChannels; ++c)
        channels[size_t(c)] = ChannelState{};
    if (memory) std::memset(memory.get(), 0, sizeof(float) * size_t(lineLength) * size_t(outputChannels));
    return 0;
}

int32_t PhaseDistortionKernel::PhaseDistortionKernelSetParams(float mix, float max_modulation, float intensity,
                                                              float cutoff, float resonance, float monitor_value,
                                                              float phase_reverse, float sample_rate) {
    KernelClamp clamp;
    mix = clamp(mix, 0.0f, 100.0f);
    maxModulation_ = clamp(max_modulation, 0.0f, 100.0f);
    intensity_ = clamp(intensity, 0.0f, 100.0f);
    cutoff_ = clamp(cutoff, 20.0f, 20000.0f);
    resonance = clamp(resonance, 0.0f, 100.0f);
    monitor_value = clamp(monitor_value, 0.0f, 1.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);
    DspAlgorithmSetSampleRate(*this, fs);
    wetGain = mix * 0.01f;
    // Runs from 1.4 at resonance 0 down to 0.01 at 100. It must stay above zero, because Apply
    // divides by it and takes its root.
    damping_ = 1.4f - 0.0139f * resonance;
    monitor = monitor_value == 1.0f ? 1 : 0;
    inputSign[0] = 1.0f;
    // Flips only the second channel's modulator, not the audio written to its line, so equal
    // inputs move the two read points in opposite directions.
    inputSign[1] = phase_reverse == 1.0f ? -1.0f : 1.0f;
    Apply();
    return clamp.code();
}

// Delays follow the line Configure sized; the filters the rate of the set operation.
void PhaseDistortionKernel::Apply() noexcept {
    // Full modulation puts the centre at half the line, and depth never exceeds centre, so the
    // swing stays within the line. With 8192 samples and both settings at 50, centre is 2048 and
    // depth 1024: delays from 1024 to 3072.
    centreDelay = float(lineLength) * maxModulation_ * 0.005f;
    depth = centreDelay * intensity_ * 0.01f;
    for (auto& f : filters)
        if (f) f->StateVariableFilterSet(cutoff_, std::sqrt(damping_), 1.0f / damping_, 3);
}

int32_t PhaseDistortionKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, channels != nullptr, KernelForm::EachChannel, in, out);
}

// Blocks longer than the work buffer are taken in pieces.
void PhaseDistortionKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os, int32_t frames,
                                           int32_t, int32_t c) noexcept {
    // With maxFrames = 512, 1200 frames run as 512, 512 and 176. The constructor's lower limit of
    // 1 keeps this loop advancing.
    for (int32_t at = 0; at < frames; at += maxFrames) {
        const int32_t n = std::min(maxFrames, frames - at);
        Piece(in + std::ptrdiff_t(at) * is, is, out + std::ptrdiff_t(at) * os, os, n, c);
    }
}

void PhaseDistortionKernel::Piece(const float* in, int32_t is, float* out, int32_t os, int32_t n,
                                  int32_t c) noexcept {
    // Set before the filter runs, since Process takes no length.
    pieceFrames = n;
    piecePosition = 0;
    framesRendered += n;
    piecesRendered += 1;
    float* buffer = work.get();
    const float sign = inputSign[c];
    for (int32_t k = 0; k < n; ++k)
        buffer[k] = in[std::ptrdiff_t(k) * is] * sign;
    filters[c]->Process();
    if (monitor) {
        for (int32_t k = 0; k < n; ++k)
            out[std::ptrdiff_t(k) * os] = buffer[k];
        return;
    }
    ChannelState& st = channels[size_t(c)];
    float* line = lines[c];
    // Wrapping by mask works only if the line length is a power of two.
    const int32_t mask = lineLength - 1;
    const float length = float(lineLength), centre = centreDelay, target = depth, wet = wetGain;
    const int32_t d0 = TruncToInt(centre);
    float s = st.depth;
    int32_t w = st.write;
    float p = float(w);
    for (int32_t k = 0; k < n; ++k) {
        float m = buffer[k];
        // Limiting the modulator to +-1 bounds the read offset, so one wrap in each direction is
        // enough.
        m = m > 1.0f ? 1.0f : (m < -1.0f ? -1.0f : m);
        s += (target - s + kDenormalGuard) * kDepthGlide;
        float r = p - (m * s + centre);
        if (r < 0.0f) r += length;
        // Needed while s still glides down from a larger depth than the new centre: a negative m
        // can then put the read point ahead of p and past the end.
        if (r >= length) r -= length;
        const int32_t next = (w + 1) & mask;
        const float x = in[std::ptrdiff_t(k) * is];
        // Written before the reads, because at the shortest delay the interpolation's second point
        // is this very slot; otherwise it would pick up the line's oldest sample.
        line[next] = x + kDenormalGuard;
        // The mask keeps a position rounded onto the line's end inside it.
        const int32_t i = TruncToInt(r);
        const float a = line[i & mask], b = line[(i + 1) & mask];
        // mix scales the moving read only. The other read stays at full level and is delayed by
        // the whole part of centre, so the two nearly coincide when the modulator is silent.
        out[std::ptrdiff_t(k) * os] = (a + (b - a) * (r - float(i))) * wet + line[(w - d0) & mask];
        w = next;
        p += 1.0f;
        // Keeps p equal to the write index w, which the mask has just wrapped in the same way.
        if (p > float(mask)) p = 0.0f;
    }
    st.depth = s;
    st.write = w;
}

} // namespace mizar::plugins
