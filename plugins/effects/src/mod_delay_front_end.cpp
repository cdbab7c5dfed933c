/*
 * Serves as a common front end for modulation delays that offer only a few parameters. The kernel
 * takes seventeen values, so each push fills the remaining ones with constants. The constructor
 * fixes the offset and whether a feedback parameter exists, and the build and push steps must both
 * honour that choice. Building creates the kernel, which pushes, processing, reset and rate
 * changes then use.
 */
#include "plugins/effects/modulation.h"

#include "plugins/framework/parameter_kinds.h"

namespace mizar::plugins::effects {

namespace {
constexpr float kLfo2Speed = 1.0f;
constexpr float kStereoPhase = 180.0f;
constexpr float kAnalogFilterHz = 100.0f;
} // namespace

ModDelayFrontEnd::ModDelayFrontEnd(const char* name, int32_t id, float offset, bool feedback)
    : offset_(offset), feedback_(feedback) {
    PluginSetIdentity(*this, name, name, id, 10, 0, 0, 0, "Modulation");
}

ModDelayFrontEnd::~ModDelayFrontEnd() {
    kernel_.reset();
}

int ModDelayFrontEnd::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(nullptr);
    const int32_t configured = kernel_->ModDelayKernelConfigure(input_channels, output_channels, sample_rate);
    FrontEndAddLinear(*this, "Mix", "Mix", "%", 0.0f, 100.0f, 100);
    // Intensity moves by 0.5 % over the first 40 steps up to 20 %, then by 1 % over the other 80.
    FrontEndAddParameter(*this,
                         new (std::nothrow) SplitRangeParameter("Intensity", "Int", "%", 0.0f, 20.0f, 100.0f,
                                                                40, 120, this, false, "%f", 0));
    FrontEndAddParameter(*this, new (std::nothrow) SplitRangeParameter("Speed", "Speed", "Hz", 0.0f, 2.0f,
                                                                       20.0f, 60, 120, this, false, "%f", 0));
    // Each default list holds one entry more than there are parameters, as index 0 comes first:
    // five with feedback, four without.
    if (feedback_) {
        FrontEndAddLinear(*this, "Feedback", "FB", "%", -99.0f, 99.0f, 99);
        FrontEndSetDefaults(*this, "Chorus", "Chorus", {0, 50, 10, 0.5, 0});
    } else {
        FrontEndSetDefaults(*this, "Chorus", "Chorus", {0, 50, 10, 0.5});
    }
    return configured;
}

void ModDelayFrontEnd::PushParameters(int32_t) {
    if (!kernel_) return;
    // Used for the first LFO on both sides, at indices 3 and 14 of the array.
    const float speed = FrontEndValue(*this, kSpeed);
    // kFeedback names a parameter that is added only when feedback_ is set, so it must not be read
    // otherwise.
    const float feedback = feedback_ ? FrontEndValue(*this, kFeedback) : 0.0f;
    // Mix, offset, width, LFO 1 and 2, LFO mix, feedback, amplitude modulation, anti-pitch,
    // constant modulation, stereo phase, analog mode and filters, the right LFOs, stereo link.
    const float values[17] = {FrontEndValue(*this, kMix),
                              offset_,
                              FrontEndValue(*this, kIntensity),
                              speed,
                              kLfo2Speed,
                              0.0f,
                              feedback,
                              0.0f,
                              0.0f,
                              0.0f,
                              kStereoPhase,
                              0.0f,
                              kAnalogFilterHz,
                              kAnalogFilterHz,
                              speed,
                              kLfo2Speed,
                              0.0f};
    // Sent on every push without a comparison, so a new rate needs no separate handling.
    kernel_->ModDelayKernelSetParams(values, sample_rate);
    process_result = kernel_->ModDelayKernelResult();
}

void ModDelayFrontEnd::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool ModDelayFrontEnd::Reset(int32_t ignored) {
    const bool cleared = kernel_ && kernel_->ModDelayKernelClear() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

void ModDelayFrontEnd::SetSampleRate(float rate) {
    // The old rate is gone after the base call, so the comparison comes first.
    const bool changed = rate != sample_rate;
    EffectPlugin::SetSampleRate(rate);
    if (!changed || !kernel_) return;
    try {
        // A refused allocation keeps the old line; the kernel keeps its taps inside it.
        kernel_->ModDelayKernelConfigure(input_channels, output_channels, sample_rate);
    } catch (...) {
    }
}

} // namespace mizar::plugins::effects
