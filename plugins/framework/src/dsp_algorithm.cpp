/*
 * Keeps an algorithm's timing values consistent and adapts arrays of channel records to
 * per-channel or stereo sample callbacks. The timing setters store a value with its reciprocal and
 * raise a changed flag. The Process adapters unpack buffers, strides and frame counts, pick a
 * side-chain source where one is used, and call the virtual method that does the work. By default
 * ProcessChannel copies input to output.
 */
#include "plugins/framework/dsp_algorithm.h"

#include <climits>
#include <cstddef>
#include <cstring>

namespace mizar::plugins {

// The rate must not be zero, since its reciprocal is stored for later use.
void DspAlgorithmSetSampleRate(DspAlgorithm& a, float rate) {
    a.sampleRate = rate;
    a.sampleRateInv = 1.0f / rate;
    a.sampleRateChanged = true;
}

void DspAlgorithmSetControlBlock(DspAlgorithm& a, int32_t n) {
    a.controlBlock = n;
    a.controlBlockInv = 1.0f / float(n);
    a.controlBlockChanged = true;
}

// Turns a time into a block length that is the largest power of two not above it, and at least 1.
// The sample rate must be set first. At 48000 Hz, 0.003 s is 144 frames, so p climbs to 256 and is
// halved to 128.
void DspAlgorithmSetControlPeriod(DspAlgorithm& a, float seconds) {
    const float product = seconds * a.sampleRate;
    int32_t n;
    // Only NaN differs from itself. It and the out-of-range values are handled first because
    // converting them to int32_t is undefined.
    if (!(product == product))
        n = 0;
    else if (product >= 2147483648.0f)
        n = INT32_MAX;
    else if (product <= -2147483648.0f)
        n = INT32_MIN;
    else
        n = int32_t(product);
    int32_t block = 1;
    if (n > 1) {
        // 64 bits let p pass INT32_MAX: for that n it reaches 2147483648 and is halved to
        // 1073741824.
        int64_t p = 1;
        while (p < n)
            p *= 2;
        if (p > n) p /= 2;
        block = int32_t(p);
    }
    a.controlBlock = block;
    a.controlBlockInv = 1.0f / float(block);
    a.controlPeriodChanged = true;
}

int32_t AudioProcessor::ProcessorProcess(const ChannelBufferRecord*, ChannelBufferRecord*) noexcept {
    return 0;
}

void AudioProcessor::ProcessChannels(const ChannelBufferRecord* inputs,
                                     ChannelBufferRecord* outputs) noexcept {
    for (int32_t c = 0; c < inputChannels; ++c) {
        const ChannelBufferRecord in = inputs[c];
        const ChannelBufferRecord out = outputs[c];
        ProcessChannel(in.samples, in.stride, out.samples, out.stride, in.frames, 0, c);
    }
}

void AudioProcessor::ProcessStereo(const ChannelBufferRecord* inputs, ChannelBufferRecord* outputs) noexcept {
    const ChannelBufferRecord l = inputs[0], r = inputs[1];
    const ChannelBufferRecord lo = outputs[0], ro = outputs[1];
    // The left input's frame count serves both channels, so the other three buffers must hold at
    // least as many frames.
    ProcessStereoBuffers(l.samples, l.stride, r.samples, r.stride, lo.samples, lo.stride, ro.samples,
                         ro.stride, l.frames, 0);
}

// Side-chain records follow the n main ones, so inputs needs at least n + 1 entries. For n = 2 and
// c = 1 the choice is inputs[3], then inputs[2] when the side chain has one channel, or inputs[1],
// the channel itself, when inputs[2] has no samples.
const ChannelBufferRecord& SideChainRecord(const ChannelBufferRecord* inputs, int32_t n, int32_t c) {
    if (!inputs[n].samples) return inputs[c];
    if (inputs[n + c].samples) return inputs[n + c];
    return inputs[n];
}

void AudioProcessor::ProcessChannelsWithSideChain(const ChannelBufferRecord* inputs,
                                                  ChannelBufferRecord* outputs) noexcept {
    for (int32_t c = 0; c < inputChannels; ++c) {
        const ChannelBufferRecord in = inputs[c];
        const ChannelBufferRecord out = outputs[c];
        const ChannelBufferRecord side = SideChainRecord(inputs, inputChannels, c);
        ProcessChannelWithSideChain(in.samples, in.stride, out.samples, out.stride, side.samples, side.stride,
                                    in.frames, 0, c);
    }
}

void AudioProcessor::ProcessStereoWithSideChain(const ChannelBufferRecord* inputs,
                                                ChannelBufferRecord* outputs) noexcept {
    const ChannelBufferRecord l = inputs[0], r = inputs[1];
    const ChannelBufferRecord lo = outputs[0], ro = outputs[1];
    const ChannelBufferRecord ls = SideChainRecord(inputs, 2, 0), rs = SideChainRecord(inputs, 2, 1);
    ProcessStereoBuffersWithSideChain(l.samples, l.stride, r.samples, r.stride, lo.samples, lo.stride,
                                      ro.samples, ro.stride, ls.samples, ls.stride, rs.samples, rs.stride,
                                      l.frames, 0);
}

void AudioProcessor::ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                    int32_t frames, int32_t, int32_t) noexcept {
    if (in == out || frames <= 0 || !in || !out) return;
    if (in_stride == 1 && out_stride == 1) {
        // memmove, because the two buffers may overlap without being equal.
        std::memmove(out, in, sizeof(float) * size_t(frames));
        return;
    }
    // The index is widened before the multiplication so that a long buffer with a large stride
    // cannot overflow 32 bits.
    for (int32_t i = 0; i < frames; ++i)
        out[std::ptrdiff_t(i) * out_stride] = in[std::ptrdiff_t(i) * in_stride];
}

int32_t KernelProcessBlockAt(AudioProcessor& kernel, const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs, int32_t position) noexcept {
    // Stored before the call so that the kernel can read its position while processing.
    kernel.blockPosition = position;
    return kernel.ProcessorProcess(inputs, outputs);
}

} // namespace mizar::plugins
