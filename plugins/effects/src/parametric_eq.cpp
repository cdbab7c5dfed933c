#include "plugins/effects/equalisers.h"

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kGlide = 1;
} // namespace

ParametricEqPlugin::ParametricEqPlugin() {
    PluginSetIdentity(*this, "Parametric EQ", "ParEQ", kParametricEqId, 1, 0x17, 0, 0, "EQ");
}

ParametricEqPlugin::~ParametricEqPlugin() {
    kernel_.reset();
}

int ParametricEqPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(nullptr);
    const int32_t configured = kernel_->Configure(input_channels, output_channels);
    FrontEndAddLinear(*this, "Gain", "Gain", "dB", -18.0f, 18.0f, 72, true);
    FrontEndAddFlags(*this, kGainParameterFlags);
    FrontEndAddFrequency(*this, "Frequency", "Freq", "Hz", 20.0f, 20000.0f, 119);
    FrontEndAddFrequency(*this, "Q-Factor", "Q", "", 0.1f, 10.0f, 30);
    FrontEndAddFlags(*this, kQParameterFlags);
    FrontEndSetDefaults(*this, "Flat", "Flat", {0, 0, 1000, 0.7f});
    return configured;
}

void ParametricEqPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    kernel_->SetBand(FrontEndValue(*this, kFrequency), FrontEndValue(*this, kGain), FrontEndValue(*this, kQ),
                     sample_rate, kGlide);
    process_result = kernel_->Result();
}

void ParametricEqPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool ParametricEqPlugin::Reset(int32_t ignored) {
    const bool cleared = kernel_ && kernel_->Reset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

BuiltinPlugin* CreateParametricEqPlugin() {
    return new ParametricEqPlugin();
}

} // namespace mizar::plugins::effects
