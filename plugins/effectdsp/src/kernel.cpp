/*
 * Shared groundwork for the audio kernels: layout checks, value and rate limits, line sizing and
 * allocation, and the dispatch of a process call. KernelRunProcess picks the processing method
 * from the kernel's form, channel count and side chain. The only state kept here is the limit on
 * line bytes set for testing.
 */
#include "plugins/effectdsp/kernel.h"

#include <atomic>
#include <cmath>
#include <cstdint>

namespace mizar::plugins {

int32_t KernelCheckLayout(int32_t inputs, int32_t outputs) noexcept {
    if (inputs != 1 && inputs != 2) return kKernelInputsRefused;
    if (outputs != inputs) return kKernelOutputsRefused;
    return 0;
}

// The code is stored only for a value outside the range, so a later refusal overwrites an earlier
// one and an accepted value leaves it alone.
float KernelClamp::operator()(float value, float lo, float hi, int32_t code) noexcept {
    if (value >= lo && value <= hi) return value;
    code_ = code;
    return value > hi ? hi : lo; // not a number falls to the lower bound
}

float KernelClamp::Check(float value, float lo, float hi, int32_t code) noexcept {
    if (!(value >= lo && value <= hi)) code_ = code;
    return value;
}

// A glide using this covers 90 percent of its distance in ms milliseconds: over ms * rate / 1000
// steps the exponents add up to -2.3, and exp(-2.3) is about 0.1.
float GlideCoefficient(float ms, float sample_rate) noexcept {
    if (ms == 0.0f) return 1.0f;
    return float(1.0 - std::exp(-2300.0 / (double(ms) * double(sample_rate))));
}

float LimitCorner(float hz, float sample_rate) noexcept {
    const float top = kCornerLimit * sample_rate;
    if (!(hz > 0.0f)) return 0.0f;
    return hz < top ? hz : top;
}

// Saturates, since converting an out-of-range double to int32_t is undefined.
int32_t TruncToInt(double value) noexcept {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

float KernelConfigureRate(float sample_rate) noexcept {
    if (!(sample_rate >= kMinKernelRate)) return kMinKernelRate;
    return sample_rate > kMaxKernelRate ? kMaxKernelRate : sample_rate;
}

// A power of two: a wanted length of 4800 gives 8192.
int32_t KernelLineLength(double seconds, float sample_rate) noexcept {
    const int32_t wanted = TruncToInt(seconds * double(KernelConfigureRate(sample_rate)));
    int32_t length = 1;
    while (length < wanted && length < (1 << 30))
        length *= 2;
    return length;
}

namespace {
std::atomic<int64_t> lineLimit{-1};
} // namespace

bool KernelAllocLineBlock(graphics::GlobalBlock& block, int64_t bytes) noexcept {
    const int64_t limit = lineLimit.load(std::memory_order_relaxed);
    // A refused size also releases the block passed in, so its old memory must not be used
    // afterwards.
    if (bytes > INT32_MAX || (limit >= 0 && bytes > limit)) {
        graphics::GlobalBlockFree(block);
        return false;
    }
    return graphics::GlobalBlockAlloc(block, int32_t(bytes));
}

void KernelLineLimitForTesting(int64_t bytes) noexcept {
    lineLimit.store(bytes, std::memory_order_relaxed);
}

int32_t KernelRunProcess(AudioProcessor& k, bool configured, KernelForm form, const ChannelBufferRecord* in,
                         ChannelBufferRecord* out) noexcept {
    // An unconfigured kernel reports 0 frames and leaves out unwritten.
    if (!configured && form != KernelForm::Stateless) return 0;
    const int32_t frames = in[0].frames;
    if (frames <= 0) return frames;
    const bool stereo = k.inputChannels == 2;
    switch (form) {
    case KernelForm::EachChannel:
    case KernelForm::Stateless:
        k.ProcessChannels(in, out);
        break;
    case KernelForm::StereoAware:
        stereo ? k.ProcessStereo(in, out) : k.ProcessChannels(in, out);
        break;
    case KernelForm::StereoOnly:
        k.ProcessStereo(in, out);
        break;
    case KernelForm::SideChainAware:
        if (k.sideChain == 0)
            stereo ? k.ProcessStereo(in, out) : k.ProcessChannels(in, out);
        else
            stereo ? k.ProcessStereoWithSideChain(in, out) : k.ProcessChannelsWithSideChain(in, out);
        break;
    }
    return frames;
}

} // namespace mizar::plugins
