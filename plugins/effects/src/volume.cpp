/*
 * Connects a gain and phase kernel to the plugin framework: the build creates kernel and
 * parameters, parameter pushes hand it both values, and Process runs it over the current block.
 * kernel_ stays null until the build.
 */
#include "plugins/effects/utilities.h"

namespace mizar::plugins::effects {

VolumePlugin::VolumePlugin() {
    PluginSetIdentity(*this, "Volume", "Volume", kVolumeId, 10, 0, 2025, 125, "Helper");
}

VolumePlugin::~VolumePlugin() {
    kernel_.reset();
}

int VolumePlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(nullptr);
    // Must precede the phase choice below, which reads the channel count kept by the kernel. A
    // nonzero answer still adds both parameters before it is returned as the build's result.
    const int32_t configured = kernel_->VolumeKernelConfigure(input_channels, output_channels);
    FrontEndAddLinear(*this, "Gain", "Gain", "dB", -96.0f, 24.0f, 120, true);
    // The entries follow the layout the kernel took; a later layout change keeps them.
    if (configured == 0 && kernel_->outputChannels == 2)
        FrontEndAddSwitch(*this, "Phase", "Phase", {"Norm", "Inv", "L-  R+", "L+  R-"});
    else
        FrontEndAddSwitch(*this, "Phase", "Phase", {"Norm", "Inv"});
    FrontEndSetDefaults(*this, "Flat", "Flat", {0, 0, 0});
    return configured;
}

// Ignores the index: either change resends both values.
void VolumePlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    kernel_->VolumeKernelSetParams(FrontEndValue(*this, kGain), TruncToInt(FrontEndValue(*this, kPhase)));
    process_result = kernel_->VolumeKernelResult();
}

void VolumePlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool VolumePlugin::Reset(int32_t ignored) {
    // Without a kernel this gives false, yet the base reset still runs.
    const bool cleared = kernel_ && kernel_->VolumeKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

BuiltinPlugin* CreateVolumePlugin() {
    return new VolumePlugin();
}

} // namespace mizar::plugins::effects
