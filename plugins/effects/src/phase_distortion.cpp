#include "plugins/effects/distortions.h"
#include "plugins/effects/surface_graph.h"

#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kPanelW = 258, kPanelH = 260;
constexpr int32_t kColour = 2;
constexpr int32_t kToggleMode = 1;

constexpr SurfaceProperty kPlane[] = {
    {kSymmetry, 3.0f},     {kHeight, 0.25f},       {kInnerSize0, 0.32f}, {kInnerSize1, 0.38f},
    {kRotation, 151.0f},   {kCenterPeriod0, 2.0f}, {kJitter, -0.24f},    {kJitterSpeed, 0.2f},
    {kHorCurve, -0.3f},    {kVertArch, -0.02f},    {kHorArch, 0.14f},    {kHorArchShape, 1.0f},
    {kCentralArch, 0.26f},
};
} // namespace

PhaseDistortionPlugin::PhaseDistortionPlugin() : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount) {
    PluginSetIdentity(*this, "PhaseDistortion", "P-Dist", kPhaseDistortionId, 10, 0x20, 0, 0, "Distortion");
}

PhaseDistortionPlugin::~PhaseDistortionPlugin() {
    kernel_.reset();
}

std::unique_ptr<PhaseDistortionKernel> PhaseDistortionPlugin::MakeKernel() {
    std::unique_ptr<PhaseDistortionKernel> k(new (std::nothrow) PhaseDistortionKernel(block_size));
    if (!k) FrontEndOutOfMemory();
    k->ProcessorSetOwner(this);
    return k;
}

int PhaseDistortionPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    const int32_t configured =
        kernel_->PhaseDistortionKernelConfigure(input_channels, output_channels, sample_rate);
    FrontEndAddLinear(*this, "Mix", "Mix", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Intensity", "Int.", "%", 0.0f, 100.0f, 100);
    FrontEndAddParameter(*this,
                         new (std::nothrow) PowerCurveParameter("Max. Modulation", "Max", "%", 0.0f, 100.0f,
                                                                2, 100, this, false, "%f", 3, 0.0f));
    FrontEndAddFrequency(*this, "Cutoff", "Cutoff", "Hz", 20.0f, 20000.0f, 119);
    FrontEndAddLinear(*this, "Resonance", "Reso", "%", 0.0f, 100.0f, 100);
    FrontEndAddSwitch(*this, "Monitor", "Monitr", {"OFF", "ON"});
    FrontEndAddSwitch(*this, "Phase Reverse", "Ph Rev", {"OFF", "ON"});
    FrontEndSetDefaults(*this, "Chorus", "Chorus", {0, 100, 50, 10, 4000, 0, 0, 0});
    return configured;
}

void PhaseDistortionPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    TakeRateChange();
    auto v = [this](int32_t n) { return FrontEndValue(*this, n); };
    // The kernel takes the maximum modulation before the intensity.
    kernel_->PhaseDistortionKernelSetParams(v(kMix), v(kMaxModulation), v(kIntensity), v(kCutoff),
                                            v(kResonance), v(kMonitor), v(kPhaseReverse), sample_rate);
    latency_.store(int32_t(kernel_->centreDelay), std::memory_order_release);
    process_result = kernel_->PhaseDistortionKernelResult();
}

void PhaseDistortionPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool PhaseDistortionPlugin::Reset(int32_t ignored) {
    const bool cleared = kernel_ && kernel_->PhaseDistortionKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

void PhaseDistortionPlugin::SetSampleRate(float rate) {
    const bool changed = rate != sample_rate;
    EffectPanelPlugin::SetSampleRate(rate);
    if (!changed || !kernel_) return;
    try {
        // The line is sized from the rate: the next push then gives depth and latency in the new line.
        kernel_->PhaseDistortionKernelConfigure(input_channels, output_channels, sample_rate);
    } catch (...) {
        // A refused allocation keeps the old line, which the taps still fit.
    }
}

void PhaseDistortionPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_phasedistortion", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    PanelAddKnob(this, link, kCutoff, back, s, 10, 68, kColour, kCutoffKnob, kCutoffText, 0, 0);
    PanelAddKnob(this, link, kResonance, back, s, 10, 164, kColour, kResonanceKnob, kResonanceText, 0, 0);
    PanelAddVerticalSlider(this, link, kMix, back, s, 208, 24, kColour, kMixSlider, kMixText, 123);
    PanelAddHorizontalSlider(this, link, kMaxModulation, back, s, 105, 177, kColour, kMaxModulationSlider,
                             kMaxModulationText, 131);
    PanelAddHorizontalSlider(this, link, kIntensity, back, s, 105, 220, kColour, kIntensitySlider,
                             kIntensityText, 131);
    PanelAddButton(this, link, kMonitor, back, s, 12, 35, 0, kMonitorButton, "fx_button_01", kToggleMode);
    const SurfaceGraphSetup setup{kGraphId,
                                  86,
                                  56,
                                  102,
                                  102,
                                  {1, 1, 1, 1, 0, 0},
                                  80.0f,
                                  "fx_graph_phasedistortion",
                                  kPlane,
                                  int32_t(std::size(kPlane)),
                                  SurfaceLight{137.0f, 45.0f, 86.0f, 1.76f, 0.2f},
                                  graphics::ColorRgba(32, 224, 70, 255),
                                  false};
    SurfaceGraphBuild(back, setup);
}

void PhaseDistortionPlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    if (parameter >= kIntensity && parameter <= kResonance) MarkGraph();
}

void PhaseDistortionPlugin::UpdateGraph() {
    if (!TakeGraphMark()) return;
    widgets::GraphControl* graph = FrontEndFindSurface(*this, kGraphId);
    if (!graph) return;
    // The parameters' own steps, not the controls'.
    if (GetParameter(kCutoff))
        SurfaceGraphSet(*graph, kNoiseAmount, 0.5f * FrontEndParameterPosition(*this, kCutoff));
    if (GetParameter(kResonance))
        SurfaceGraphSet(*graph, kJitter, 0.52f * FrontEndParameterPosition(*this, kResonance) - 0.24f);
    if (GetParameter(kMaxModulation))
        SurfaceGraphSet(*graph, kJitterSpeed,
                        0.54f * FrontEndParameterPosition(*this, kMaxModulation) + 0.2f);
    SurfaceGraphRender(*graph);
}

BuiltinPlugin* CreatePhaseDistortionPlugin() {
    return new PhaseDistortionPlugin();
}

} // namespace mizar::plugins::effects
