/*
 * Connects a denoiser kernel to six parameters and a panel whose graph takes part in the binding
 * like any other control. Building makes the kernel first and the parameters after it; each push
 * then sends all six values and stores the kernel's result. The panel creates its sliders and
 * knobs in a loop, without parameters, and a table afterwards ties each parameter to its control,
 * its text and, for four of them, a graph slot.
 */
#include "plugins/effects/spectral_effects.h"

#include "plugins/framework/panel/panel_factories.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/core/view_placement.h"

#include <new>

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kPanelW = 328, kPanelH = 270;
constexpr int32_t kBlue = 1;
} // namespace

DenoiserPlugin::DenoiserPlugin() : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount) {
    PluginSetIdentity(*this, "Denoiser", "Denoiser", kDenoiserId, 10, 0x20020, 0, 0, "Special");
}

DenoiserPlugin::~DenoiserPlugin() {
    kernel_.reset();
}

std::unique_ptr<DenoiserKernel> DenoiserPlugin::MakeKernel() {
    // The allocation reports failure as null rather than by exception, so the shortage goes
    // through FrontEndOutOfMemory like the others here.
    std::unique_ptr<DenoiserKernel> k(new (std::nothrow) DenoiserKernel());
    if (!k) FrontEndOutOfMemory();
    return k;
}

int DenoiserPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    const int32_t configured = kernel_->DenoiserKernelConfigure(input_channels, output_channels);
    FrontEndAddLinear(*this, "Threshold", "Thrshd", "dB", -100.0f, 0.0f, 100, true);
    FrontEndAddLinear(*this, "Reduce", "Reduce", "dB", -100.0f, 0.0f, 100, true);
    FrontEndAddLinear(*this, "Noise Type", "Type", "", -1.0f, 1.0f, 100);
    FrontEndAddLinear(*this, "Freq. Smoothing", "FrSmth", "Hz", 0.0f, 1000.0f, 100);
    FrontEndAddLinear(*this, "Time Smoothing", "TmSmth", "ms", 0.0f, 1000.0f, 100);
    // 0.1 x 1000^(step / 100), without a unit.
    FrontEndAddFrequency(*this, "Slope", "Slope", "", 0.1f, 100.0f, 100);
    // Entry 0 is unused. The rest set threshold -60 dB, reduce -100 dB, type and both smoothings
    // 0, and slope 1, which lies between step 33 (about 0.98) and step 34 (about 1.05).
    FrontEndSetDefaults(*this, "Glass Noise", "Glass Noise", {0, -60, -100, 0, 0, 0, 1});
    return configured;
}

void DenoiserPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    TakeRateChange();
    // Reads a parameter by its constant, which keeps the argument list below in the kernel's
    // order.
    auto v = [this](int32_t n) { return FrontEndValue(*this, n); };
    // The kernel's clamp answer is not kept.
    kernel_->DenoiserKernelSetParams(v(kThreshold), v(kReduce), v(kNoiseType), v(kFreqSmoothing),
                                     v(kTimeSmoothing), v(kSlope), sample_rate);
    process_result = kernel_->DenoiserKernelResult();
}

void DenoiserPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool DenoiserPlugin::Reset(int32_t ignored) {
    const bool cleared = kernel_ && kernel_->DenoiserKernelReset() == 0;
    // Runs whether or not the kernel could be cleared; only the returned flag tells the
    // difference.
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

void DenoiserPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_denoiser", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    // Made unbound, then bound below together with the graph's values.
    for (int32_t r = 0; r < 3; ++r) {
        // Control numbers are the first one plus r, so the three sliders, their texts, the three
        // knobs and their texts must each be numbered without gaps. Sliders land at x = 24, 88 and
        // 152, knobs at 5, 68 and 131.
        PanelAddVerticalSlider(this, link, 0, back, s, 24 + 64 * r, 17, kBlue, kThresholdSlider + r,
                               kThresholdText + r, 123);
        PanelAddKnob02(this, link, 0, back, s, 5 + 63 * r, 185, kBlue, kFreqSmoothingKnob + r,
                       kFreqSmoothingText + r, 7, 66);
    }
    widgets::ViewPlacement placement;
    widgets::MakeViewPlacement(placement, kGraphId, 197, 5, 128, 215, 1, 0, 1, 1, 0, 0);
    try {
        // Plain new inside the try block also catches a shortage raised within the constructor,
        // which a null check would miss.
        graph_ = new widgets::GraphControl2(back, placement, kGraphId);
    } catch (const std::bad_alloc&) {
        FrontEndOutOfMemory();
    }
    PanelStoreSlot(s, kGraphId, graph_);
    graph_->AppearanceSetStateImage(0, "fx_graph_denoiser");

    // Graph slots do not follow the parameter order: slope takes slot 2 and noise type slot 3.
    const struct {
        int32_t parameter, control, text, graph_slot; // -1: not drawn
    } bindings[] = {{kThreshold, kThresholdSlider, kThresholdText, 0},
                    {kReduce, kReduceSlider, kReduceText, 1},
                    {kNoiseType, kNoiseTypeSlider, kNoiseTypeText, 3},
                    {kFreqSmoothing, kFreqSmoothingKnob, kFreqSmoothingText, -1},
                    {kTimeSmoothing, kTimeSmoothingKnob, kTimeSmoothingText, -1},
                    {kSlope, kSlopeKnob, kSlopeText, 2}};
    // Controls are looked up by number here, so this loop has to come after the one that creates
    // them.
    for (const auto& b : bindings) {
        PanelBindControl(this, PanelControlAt(uint32_t(b.control)), link, b.parameter, 0);
        PanelBindControl(this, PanelControlAt(uint32_t(b.text)), link, b.parameter, 0);
        // The same graph is bound up to four times, and the last argument tells it which of its
        // values a parameter drives.
        if (b.graph_slot >= 0) PanelBindControl(this, graph_, link, b.parameter, b.graph_slot);
    }
}

BuiltinPlugin* CreateDenoiserPlugin() {
    return new DenoiserPlugin();
}

} // namespace mizar::plugins::effects
