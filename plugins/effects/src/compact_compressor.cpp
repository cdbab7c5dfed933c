#include "plugins/effects/compact_dynamics.h"

#include "plugins/framework/parameter_kinds.h"

namespace mizar::plugins::effects {

namespace {
// The inputs the compact compressor fixes: make-up gain dB, soft knee, peak detection, automatic
// gain, the spare word, no output clip.
constexpr float kGainDb = 0.0f, kKnee = 1.0f, kPeak = 0.0f, kAutoGain = 1.0f, kSpare = 1.0f, kNoClip = 0.0f;
} // namespace

// The short name is cut to its 15 characters, as every identity is.
CompactCompressorPlugin::CompactCompressorPlugin() {
    PluginSetIdentity(*this, "Garnet Compressor", "Garnet Compressor", kCompactCompressorId, 10, 0x80, 2004,
                      104, "Dynamic");
}

CompactCompressorPlugin::~CompactCompressorPlugin() {
    kernel_.reset();
}

int CompactCompressorPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(nullptr);
    const int32_t configured = kernel_->CompressorStageConfigure(input_channels, output_channels);
    DspBlockSetMode(*kernel_, kSideChainForm);
    FrontEndAddLinear(*this, "Threshold", "Thrhd", "dB Fs", -50.0f, 0.0f, 100);
    FrontEndAddFrequency(*this, "Ratio", "Ratio", ":1", 1.0f, 30.0f, 119);
    FrontEndAddParameter(*this,
                         new (std::nothrow) SplitRangeParameter("Attack", "Att", "ms", 0.0f, 20.0f, 200.0f,
                                                                40, 100, this, false, "%f", 0));
    FrontEndAddFrequency(*this, "Release", "Rel", "ms", 2.0f, 2000.0f, 119);
    FrontEndSetDefaults(*this, "Smooth", "Smooth", {0, -20, 2, 0, 100});
    return configured;
}

// The compact compressor keeps no result word: the plug-in's stays as it is.
void CompactCompressorPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    kernel_->CompressorStageSetParams(FrontEndValue(*this, kThreshold), FrontEndValue(*this, kRatio),
                                      FrontEndValue(*this, kAttack), FrontEndValue(*this, kRelease), kGainDb,
                                      kKnee, kPeak, kAutoGain, kSpare, kNoClip, sample_rate);
}

void CompactCompressorPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

// Only the kernel: the frame's reset is not run.
bool CompactCompressorPlugin::Reset(int32_t) {
    return kernel_ && kernel_->CompressorStageReset() == 0;
}

BuiltinPlugin* CreateCompactCompressorPlugin() {
    return new CompactCompressorPlugin();
}

} // namespace mizar::plugins::effects
