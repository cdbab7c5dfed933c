#include "plugins/effects/gate_enveloper.h"

#include "plugins/framework/panel/panel_factories.h"
#include "widgets/controls/picture_view.h"

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kColour = 1;
constexpr int32_t kFader = 5;
} // namespace

int32_t FrontEndLookAheadSamples(float rate, float ms) {
    return TruncToInt(double(rate) * double(ms) * 0.001);
}

NoiseGatePlugin::NoiseGatePlugin() : EffectPanelPlugin(379, 257, kSlotCount) {
    PluginSetIdentity(*this, "Noise Gate", "Gate", kNoiseGateId, 10, 0xA0, 2003, 103, "Dynamic");
}

NoiseGatePlugin::~NoiseGatePlugin() {
    kernel_.reset();
}

int NoiseGatePlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(nullptr);
    const int32_t configured = kernel_->GateKernelConfigure(input_channels, output_channels, sample_rate);
    DspBlockSetMode(*kernel_, 2);
    FrontEndAddLinear(*this, "Threshold", "Thr", "dB", -100.0f, 0.0f, 100);
    FrontEndAddLinear(*this, "Hysteresis", "Hyst", "dB", -20.0f, 0.0f, 40);
    FrontEndAddLinear(*this, "Reduction", "Red", "dB", -100.0f, 20.0f, 120, true);
    FrontEndAddLinear(*this, "Attack", "Att", "ms", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Hold", "Hold", "ms", 0.0f, 1000.0f, 100);
    FrontEndAddLinear(*this, "Release", "Rel", "ms", 0.0f, 300.0f, 100);
    FrontEndAddFrequency(*this, "Key HighCut", "Key Hi", "Hz", 200.0f, 20000.0f, 100);
    FrontEndAddFrequency(*this, "Key LowCut", "Key Lo", "Hz", 20.0f, 10000.0f, 100);
    FrontEndAddLinear(*this, "Lookahead", "Lookad", "ms", 0.0f, 20.0f, 100);
    FrontEndAddSwitch(*this, "Monitor", "Monitr", {"OFF", "ON"});
    FrontEndSetDefaults(*this, "Gate", "Gate", {0, -20, -3, -100, 1, 0, 3, 20000, 20, 0, 0});
    return configured;
}

void NoiseGatePlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    float v[kParameterCount] = {};
    for (int32_t n = 1; n < kParameterCount; ++n)
        v[n] = FrontEndValue(*this, n);
    kernel_->GateKernelSetParams(v[kThreshold], v[kHysteresis], v[kReduction], v[kAttack], v[kHold],
                                 v[kRelease], v[kKeyHighCut], v[kKeyLowCut], v[kLookahead], v[kMonitor],
                                 sample_rate);
    latency_.store(FrontEndLookAheadSamples(sample_rate, v[kLookahead]), std::memory_order_relaxed);
    process_result = kernel_->GateKernelResult();
}

void NoiseGatePlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool NoiseGatePlugin::Reset(int32_t ignored) {
    const bool cleared = kernel_ && kernel_->GateKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

void NoiseGatePlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_noisegate", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    PanelAddTallSlider(kFader, this, link, kThreshold, back, s, 22, 18, kColour, kThresholdFader);
    PanelAddVerticalSlider(this, link, kReduction, back, s, 98, 20, kColour, kReductionSlider, kReductionText,
                           123);
    PanelAddKnob(this, link, kAttack, back, s, 149, 18, kColour, kAttackKnob, kAttackText, 0, 0);
    PanelAddKnob(this, link, kHold, back, s, 223, 18, kColour, kHoldKnob, kHoldText, 0, 0);
    PanelAddKnob(this, link, kRelease, back, s, 297, 18, kColour, kReleaseKnob, kReleaseText, 0, 0);
    PanelAddHorizontalSlider(this, link, kHysteresis, back, s, 68, 174, kColour, kHysteresisSlider,
                             kHysteresisText, 131);
    PanelAddHorizontalSlider(this, link, kLookahead, back, s, 68, 217, kColour, kLookaheadSlider,
                             kLookaheadText, 131);
    PanelAddHorizontalSlider(this, link, kKeyHighCut, back, s, 222, 172, kColour, kKeyHighCutSlider,
                             kKeyHighCutText, 131);
    PanelAddHorizontalSlider(this, link, kKeyLowCut, back, s, 222, 215, kColour, kKeyLowCutSlider,
                             kKeyLowCutText, 131);
    PanelAddButton(this, link, kMonitor, back, s, 341, 133, 1, kMonitorButton, "fx_button_01", 1);
}

BuiltinPlugin* CreateNoiseGatePlugin() {
    return new NoiseGatePlugin();
}

} // namespace mizar::plugins::effects
