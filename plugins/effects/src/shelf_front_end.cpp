/*
 * One front end serves both shelf filters: highShelf_ picks the kernel class and the default
 * frequency, and the rest of the path, from parameters through PushParameters to Process, is
 * common to both.
 */
#include "plugins/effects/filters.h"

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kGlide = 1;
} // namespace

ShelfFrontEnd::~ShelfFrontEnd() {
    kernel_.reset();
}

std::unique_ptr<FirstOrderEqSection> ShelfFrontEnd::MakeKernel() {
    if (highShelf_) return FrontEndMakeKernel<EqSectionKernel>(*this);
    return FrontEndMakeKernel<ShelvingEqKernel>(*this);
}

int ShelfFrontEnd::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(nullptr);
    const int32_t configured = kernel_->Configure(input_channels, output_channels);
    // 72 steps over 36 dB make half a decibel a step.
    FrontEndAddLinear(*this, "Gain", "Gain", "dB", -18.0f, 18.0f, 72, true);
    FrontEndAddFlags(*this, kGainParameterFlags);
    FrontEndAddFrequency(*this, "Frequency", "Freq", "Hz", 20.0f, 20000.0f, 119);
    FrontEndSetDefaults(*this, "Flat", "Flat", {0, 0, highShelf_ ? 10000.0 : 100.0});
    return configured;
}

void ShelfFrontEnd::PushParameters(int32_t) {
    if (!kernel_) return;
    // The kernel takes the frequency first, though Gain is the first parameter; swapped arguments
    // would still compile.
    kernel_->SetParams(FrontEndValue(*this, kFrequency), FrontEndValue(*this, kGain), kGlide, sample_rate);
    process_result = kernel_->Result();
}

void ShelfFrontEnd::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool ShelfFrontEnd::Reset(int32_t ignored) {
    const bool cleared = kernel_ && kernel_->Reset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

} // namespace mizar::plugins::effects
