/*
 * Front end of the small reverb without a panel of its own: it declares five parameters and passes
 * their values to a reverb kernel. PushParameters adds two fixed cut frequencies to them, and
 * SetSampleRate configures the kernel again when the rate really changes.
 */
#include "plugins/effects/small_reverb.h"

#include "plugins/framework/parameter_kinds.h"

namespace mizar::plugins::effects {

SmallReverbPlugin::SmallReverbPlugin() {
    PluginSetIdentity(*this, "DOrad", "DOrad", kSmallReverbId, 10, 0, 0, 0, "Reverb");
}

SmallReverbPlugin::~SmallReverbPlugin() {
    kernel_.reset();
}

int SmallReverbPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(nullptr);
    const int32_t configured =
        kernel_->SmallReverbKernelConfigure(input_channels, output_channels, sample_rate);
    FrontEndAddLinear(*this, "Mix", "Mix", "%", 0.0f, 100.0f, 100);
    // 1 ms a step up to 50 ms, then 2 ms a step up to 200 ms.
    FrontEndAddParameter(*this,
                         new (std::nothrow) SplitRangeParameter("Pre Delay", "PreDel", "ms", 0.0f, 50.0f,
                                                                200.0f, 50, 125, this, false, "%f", 0));
    FrontEndAddLinear(*this, "Reflectivity", "Reflct", "%", 0.0f, 100.0f, 100);
    // 95 steps from 10 to 200 make 2 units a step, while Density/Time below has just four steps of
    // 25 %.
    FrontEndAddLinear(*this, "Roomsize", "Size", "", 10.0f, 200.0f, 95);
    FrontEndAddLinear(*this, "Density/Time", "DnTime", "%", 0.0f, 100.0f, 4);
    // Entry 0 is unused; the rest follow the order of the calls above, so Pre Delay starts at 20
    // ms, its step 20.
    FrontEndSetDefaults(*this, "Chamber", "Chamber", {0, 20, 20, 20, 100, 100});
    return configured;
}

void SmallReverbPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    // The two cuts are constants here, not parameters, and stand between room size and density in
    // the argument list.
    kernel_->SmallReverbKernelSetParams(FrontEndValue(*this, kMix), FrontEndValue(*this, kPreDelay),
                                        FrontEndValue(*this, kReflectivity), FrontEndValue(*this, kRoomsize),
                                        kHighCutHz, kLowCutHz, FrontEndValue(*this, kDensity), sample_rate);
    // The kernel's tail length: 20 seconds, or endless above 90 % reflectivity.
    process_result = kernel_->SmallReverbKernelResult();
}

void SmallReverbPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool SmallReverbPlugin::Reset(int32_t ignored) {
    const bool cleared = kernel_ && kernel_->SmallReverbKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

void SmallReverbPlugin::SetSampleRate(float rate) {
    // Must come before the base call, after which sample_rate no longer holds the old rate to
    // compare with.
    const bool changed = rate != sample_rate;
    EffectPlugin::SetSampleRate(rate);
    // A kernel that cannot have its lines stays unconfigured and passes nothing through.
    if (changed && kernel_) kernel_->SmallReverbKernelConfigure(input_channels, output_channels, sample_rate);
}

BuiltinPlugin* CreateSmallReverbPlugin() {
    return new SmallReverbPlugin();
}

} // namespace mizar::plugins::effects
