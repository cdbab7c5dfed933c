#include "plugins/effectdsp/kernel.h"

#include <cmath>
#include <cstdint>

namespace mizar::plugins {

int32_t KernelCheckLayout(int32_t inputs, int32_t outputs) noexcept {
    if (inputs != 1 && inputs != 2) return kKernelInputsRefused;
    if (outputs != inputs) return kKernelOutputsRefused;
    return 0;
}

float KernelClamp::operator()(float value, float lo, float hi, int32_t code) noexcept {
    if (value >= lo && value <= hi) return value;
    code_ = code;
    return value > hi ? hi : lo; // not a number falls to the lower bound
}

float KernelClamp::Check(float value, float lo, float hi, int32_t code) noexcept {
    if (!(value >= lo && value <= hi)) code_ = code;
    return value;
}

float GlideCoefficient(float ms, float sample_rate) noexcept {
    if (ms == 0.0f) return 1.0f;
    return float(1.0 - std::exp(-2300.0 / (double(ms) * double(sample_rate))));
}

float LimitCorner(float hz, float sample_rate) noexcept {
    const float top = kCornerLimit * sample_rate;
    if (!(hz > 0.0f)) return 0.0f;
    return hz < top ? hz : top;
}

int32_t TruncToInt(double value) noexcept {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

int32_t KernelRunProcess(AudioProcessor& k, bool configured, KernelForm form, const ChannelBufferRecord* in,
                         ChannelBufferRecord* out) noexcept {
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
