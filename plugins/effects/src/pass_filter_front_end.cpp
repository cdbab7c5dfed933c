#include "plugins/effects/filters.h"

namespace mizar::plugins::effects {

namespace {
constexpr float kFixedOrder = 3.0f;
constexpr float kFixedSmoothingMs = 10.0f;
} // namespace

// The kernel goes before the base's parameters.
PassFilterFrontEnd::~PassFilterFrontEnd() {
    kernel_.reset();
}

std::unique_ptr<PassFilterKernel> PassFilterFrontEnd::MakeKernel() {
    if (highPass_) return FrontEndMakeKernel<HighPassKernel>(*this);
    return FrontEndMakeKernel<LowPassKernel>(*this);
}

int PassFilterFrontEnd::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    // These kernels ask the host for nothing.
    kernel_->ProcessorSetOwner(nullptr);
    const int32_t configured = kernel_->Configure(input_channels, output_channels);
    if (fixed_) {
        FrontEndAddSwitch(*this, "", "", {"n/a"});
        FrontEndAddFrequency(*this, "Frequency", "Freq", "Hz", 20.0f, 20000.0f, 119);
        if (highPass_)
            FrontEndSetDefaults(*this, "Low Cut", "Low Cut", {0, 0, 400});
        else
            FrontEndSetDefaults(*this, "High Cut", "High Cut", {0, 0, 7000});
    } else {
        FrontEndAddFrequency(*this, "Frequency", "Freq", "Hz", 20.0f, 20000.0f, 119);
        FrontEndAddLinear(*this, "Order", "Order", "n", 1.0f, 12.0f, 11);
        FrontEndAddFrequency(*this, "Smoothing", "Smooth", "ms", 10.0f, 5000.0f, 119);
        if (highPass_)
            FrontEndSetDefaults(*this, "Low Cut", "Low Cut", {0, 400, 3, 20});
        else
            FrontEndSetDefaults(*this, "High Cut", "High Cut", {0, 7000, 3, 20});
    }
    return configured;
}

void PassFilterFrontEnd::PushParameters(int32_t) {
    if (!kernel_) return;
    // The cut form never reads its placeholder.
    if (fixed_)
        kernel_->SetParams(FrontEndValue(*this, 2), kFixedOrder, kFixedSmoothingMs, sample_rate);
    else
        kernel_->SetParams(FrontEndValue(*this, 1), FrontEndValue(*this, 2), FrontEndValue(*this, 3),
                           sample_rate);
    process_result = kernel_->Result();
}

// Every form passes the block position: the kernel glides a change only away from position 0, so a
// form without it would jump at every change.
void PassFilterFrontEnd::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool PassFilterFrontEnd::Reset(int32_t ignored) {
    const bool cleared = kernel_ && kernel_->Reset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

} // namespace mizar::plugins::effects
