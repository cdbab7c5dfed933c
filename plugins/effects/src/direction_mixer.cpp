/*
 * Exposes a direction mixer kernel through an input switch, an angle and a basis value. Kernel and
 * parameters are made together in the build step, and each later push sends all three values along
 * with the sample rate, then stores the kernel's result.
 */
#include "plugins/effects/utilities.h"

namespace mizar::plugins::effects {

DirectionMixerPlugin::DirectionMixerPlugin() {
    PluginSetIdentity(*this, "DirMixer", "DirMixer", kDirectionMixerId, 10, 0, 2026, 126, "Helper");
}

DirectionMixerPlugin::~DirectionMixerPlugin() {
    kernel_.reset();
}

void DirectionMixerPlugin::SetSampleRate(float rate) {
    FrontEndRateChanged(*this, rate);
}

int DirectionMixerPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(nullptr);
    const int32_t configured = kernel_->DirectionMixerKernelConfigure(input_channels, output_channels);
    FrontEndAddSwitch(*this, "Input", "Input", {"LR", "MS"});
    // 360 units over 120 steps make 3 per step, with 0 at step 60.
    FrontEndAddLinear(*this, "Direction", "Dir", "", -180.0f, 180.0f, 120, true);
    FrontEndAddLinear(*this, "Basis", "Basis", "", 0.0f, 2.0f, 20);
    // After the unused entry 0: input 0 is LR, direction 0 and basis 1, the middle of its range.
    FrontEndSetDefaults(*this, "Mid", "Mid", {0, 0, 0, 1});
    return configured;
}

void DirectionMixerPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    // The kernel turns the other way round.
    kernel_->DirectionMixerKernelSetParams(FrontEndValue(*this, kInput), -FrontEndValue(*this, kDirection),
                                           FrontEndValue(*this, kBasis), sample_rate);
    process_result = kernel_->DirectionMixerKernelResult();
}

void DirectionMixerPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool DirectionMixerPlugin::Reset(int32_t ignored) {
    // A missing kernel gives false, yet the base reset that follows still takes place.
    const bool cleared = kernel_ && kernel_->DirectionMixerKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

BuiltinPlugin* CreateDirectionMixerPlugin() {
    return new DirectionMixerPlugin();
}

} // namespace mizar::plugins::effects
