/*
 * Wraps a gate kernel as a plugin with five user controls and fixed values for the rest. Building
 * creates and configures the kernel before the parameters exist; from then on each push sends the
 * complete set of values, and processing hands the same kernel to the front end.
 */
#include "plugins/effects/compact_dynamics.h"

namespace mizar::plugins::effects {

namespace {
constexpr float kMonitorOff = 0.0f;
} // namespace

CompactGatePlugin::CompactGatePlugin() {
    PluginSetIdentity(*this, "Garnet Gate", "Garnet Gate", kCompactGateId, 10, 0x80, 0, 0, "Dynamic");
}

CompactGatePlugin::~CompactGatePlugin() {
    kernel_.reset();
}

int CompactGatePlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(nullptr);
    const int32_t configured = kernel_->GateKernelConfigure(input_channels, output_channels, sample_rate);
    DspBlockSetMode(*kernel_, kSideChainForm);
    FrontEndAddLinear(*this, "Threshold", "Threshold", "dB", -100.0f, 0.0f, 100);
    FrontEndAddLinear(*this, "Attack", "Attack", "ms", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Hold", "Hold", "ms", 0.0f, 1000.0f, 100);
    FrontEndAddLinear(*this, "Release", "Release", "ms", 0.0f, 300.0f, 100);
    FrontEndAddLinear(*this, "Lookahead", "Lookahead", "ms", 0.0f, 20.0f, 100);
    // After the unused entry 0: threshold -20 dB, attack 1 ms, hold 0, release 3 ms, lookahead 0.
    // A new parameter needs its default at the matching position.
    FrontEndSetDefaults(*this, "Gate", "Gate", {0, -20, 1, 0, 3, 0});
    return configured;
}

void CompactGatePlugin::PushParameters(int32_t) {
    // A push can arrive before the build has made a kernel; it is then dropped and process_result
    // keeps its value.
    if (!kernel_) return;
    kernel_->GateKernelSetParams(FrontEndValue(*this, kThreshold), kHysteresisDb, kReductionDb,
                                 FrontEndValue(*this, kAttack), FrontEndValue(*this, kHold),
                                 FrontEndValue(*this, kRelease), kKeyHighCutOff, kKeyLowCutOff,
                                 FrontEndValue(*this, kLookahead), kMonitorOff, sample_rate);
    process_result = kernel_->GateKernelResult();
}

void CompactGatePlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool CompactGatePlugin::Reset(int32_t ignored) {
    // The kernel is cleared before the base class resets, and the base reset runs even without a
    // kernel. The answer is false when there is no kernel or its reset returns nonzero.
    const bool cleared = kernel_ && kernel_->GateKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

BuiltinPlugin* CreateCompactGatePlugin() {
    return new CompactGatePlugin();
}

} // namespace mizar::plugins::effects
