/*
 * Front end of the spectral gate: it declares the parameters, feeds the kernel and keeps a graph
 * on the panel in step with the settings. PushParameters sends all values in one call, with centre
 * and bandwidth converted from Hz to percent of the sample rate. The graph has its own path:
 * PanelParameterChanged marks it when a drawn parameter moves, and UpdateGraph later takes the
 * mark, gathers the values through GraphElements and redraws. PanelBuild creates that graph and
 * gives its elements their ranges, so the element numbers there and in GraphElements must agree.
 */
#include "plugins/effects/spectral_effects.h"

#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/core/view_placement.h"

#include <cmath>
#include <new>

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kPanelW = 689, kPanelH = 220;
constexpr int32_t kBlue = 1, kGreen = 2, kViolet = 3, kOrange = 5, kPink = 6;
constexpr int32_t kFader = 5, kFaderRight = 6;
// Set on Env-Tracking, the one parameter for which PanelBuild makes no control.
constexpr uint32_t kNoPanelControl = 0x40;

// -100 dB at step 0, 2 dB a step up to -20 dB at step 40, then 0.5 dB a step up to +20 dB.
PluginParameter* Level(BuiltinPlugin& p, const char* name, const char* short_name) {
    return new (std::nothrow)
        SplitRangeParameter(name, short_name, "dB", -100.0f, -20.0f, 20.0f, 40, 120, &p, true, "%f", 0);
}

// 0 to 10 % in 50 steps, then up to 100 %.
PluginParameter* Depth(BuiltinPlugin& p, const char* name, const char* short_name) {
    // The lower part moves 0.2 % a step and the upper part, 45 steps for 90 %, moves 2 % a step.
    return new (std::nothrow)
        SplitRangeParameter(name, short_name, "%", 0.0f, 10.0f, 100.0f, 50, 95, &p, false, "%f", 0);
}

// Whole decibels shifted by 100: 0 for -100 dB, 120 for +20 dB.
int32_t LevelElement(float db) {
    // The extra half turns the truncation into rounding to the nearest decibel: -29.5 dB gives 71
    // and -30 dB gives 70. This holds because the sum is not negative for the parameters' range
    // from -100 dB up.
    return int32_t(std::trunc(db + 100.5f));
}
} // namespace

SpectralGatePlugin::SpectralGatePlugin() : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount) {
    PluginSetIdentity(*this, "Spectral Gate", "SpecGate", kSpectralGateId, 10, 0x20020, 2018, 118, "Special");
}

SpectralGatePlugin::~SpectralGatePlugin() {
    kernel_.reset();
}

std::unique_ptr<SpectralGateKernel> SpectralGatePlugin::MakeKernel() {
    std::unique_ptr<SpectralGateKernel> k(new (std::nothrow) SpectralGateKernel());
    if (!k) FrontEndOutOfMemory();
    return k;
}

int SpectralGatePlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    const int32_t configured = kernel_->SpectralGateKernelConfigure(input_channels, output_channels);
    // The order of these calls sets the parameter numbers, which the defaults, the graph and the
    // panel tables rely on.
    FrontEndAddLinear(*this, "Threshold", "Thrshd", "dB", -100.0f, 0.0f, 100, true);
    FrontEndAddLinear(*this, "Env-Tracking", "EnvTrk", "", 0.0f, 1.0f, 1);
    FrontEndAddFlags(*this, kNoPanelControl);
    FrontEndAddParameter(*this, Level(*this, "Sub Energy", "SubEgy"));
    FrontEndAddParameter(*this, Level(*this, "Super Energy", "SupEgy"));
    FrontEndAddLinear(*this, "Speed", "Speed", "Hz", 0.1f, 2.0f, 119);
    FrontEndAddFrequency(*this, "Centerfrequency", "Center", "Hz", 20.0f, 20000.0f, 119);
    FrontEndAddFrequency(*this, "Bandwidth", "BW", "Hz", 20.0f, 20000.0f, 119);
    FrontEndAddParameter(*this, Depth(*this, "CF-Modulation", "CF-Mod"));
    FrontEndAddParameter(*this, Depth(*this, "BW-Modulation", "BW-Mod"));
    FrontEndAddParameter(*this, Level(*this, "Low Level", "LF Lvl"));
    FrontEndAddParameter(*this, Level(*this, "High Level", "HF Lvl"));
    FrontEndAddLinear(*this, "Gain", "Gain", "dB", -20.0f, 20.0f, 40, true);
    // Entry 0 is unused. Low Level and High Level start at -100 dB, the bottom of their range, and
    // Sub Energy at -20 dB, the point where its steps become finer.
    FrontEndSetDefaults(*this, "Glass Noise", "Glass Noise",
                        {0, -30, 0, -20, 0, 0.5, 1000, 20000, 0, 0, -100, -100, 0});
    return configured;
}

void SpectralGatePlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    TakeRateChange();
    auto v = [this](int32_t n) { return FrontEndValue(*this, n); };
    // Centre and bandwidth as percentages of the rate, the centre's modulation before the bandwidth.
    const float rate = sample_rate > 0.0f ? sample_rate : 44100.0f;
    // At 44100 Hz the default centre of 1000 Hz goes out as about 2.27 and the bandwidth of 20000
    // Hz as about 45.35. The fallback rate of 44100 keeps a zero or negative rate out of these
    // divisions, while the last argument is still sample_rate as it stands.
    kernel_->SpectralGateKernelSetParams(v(kThreshold), v(kEnvTracking), v(kSubEnergy), v(kSuperEnergy),
                                         v(kSpeed), 100.0f * v(kCenter) / rate, v(kCfModulation),
                                         100.0f * v(kBandwidth) / rate, v(kBwModulation), v(kLowLevel),
                                         v(kHighLevel), v(kGain), sample_rate);
    process_result = kernel_->SpectralGateKernelResult();
}

void SpectralGatePlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool SpectralGatePlugin::Reset(int32_t ignored) {
    const bool cleared = kernel_ && kernel_->SpectralGateKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

// Sets a mark and draws nothing, so several changes before the next UpdateGraph cost a single
// redraw.
void SpectralGatePlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    switch (parameter) {
    case kThreshold:
    case kSubEnergy:
    case kSuperEnergy:
    case kCenter:
    case kBandwidth:
    case kLowLevel:
    case kHighLevel:
        MarkGraph();
        break;
    default: // speed, tracking, the modulation depths and the gain are not drawn
        break;
    }
}

// The caller provides room for eight values. Entry 0 is a filler, and entries 1 to 7 follow the
// graph's element numbers, not the parameter numbers.
void SpectralGatePlugin::GraphElements(int32_t* e) const {
    e[0] = 0;
    e[1] = LevelElement(FrontEndValue(*this, kLowLevel));
    e[2] = LevelElement(FrontEndValue(*this, kHighLevel));
    e[3] = LevelElement(FrontEndValue(*this, kSuperEnergy));
    e[4] = LevelElement(FrontEndValue(*this, kSubEnergy));
    e[5] = LevelElement(FrontEndValue(*this, kThreshold));
    e[6] = int32_t(std::trunc(FrontEndValue(*this, kBandwidth)));
    // The centre goes over as its step number, not in Hz, to match the step count PanelBuild sets
    // as this element's range.
    e[7] = PluginGetParameterStep(*this, kCenter);
}

void SpectralGatePlugin::UpdateGraph() {
    // The mark is asked for first, even when no graph has been built yet.
    if (!TakeGraphMark() || !graph_) return;
    int32_t e[8];
    GraphElements(e);
    // All seven elements are set before the one redraw, so the picture does not mix old and new
    // values.
    for (int32_t k = 1; k <= 7; ++k)
        graph_->GraphSetElement(k, e[k]);
    graph_->ViewRedrawNow(nullptr, nullptr);
    ++updates_;
}

void SpectralGatePlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_spectralgate", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    PanelAddTallSlider(kFader, this, link, kThreshold, back, s, 22, 36, kBlue, kThresholdFader);
    const struct {
        int32_t parameter, x, colour, id, text;
    } sliders[] = {{kSpeed, 97, kGreen, kSpeedSlider, kSpeedText},
                   {kCfModulation, 153, kGreen, kCfModulationSlider, kCfModulationText},
                   {kBwModulation, 209, kGreen, kBwModulationSlider, kBwModulationText},
                   {kLowLevel, 434, kViolet, kLowLevelSlider, kLowLevelText},
                   {kHighLevel, 568, kPink, kHighLevelSlider, kHighLevelText}};
    // Shared arguments such as the top edge at 47 stand in the call, so a table row holds just
    // what differs between the sliders.
    for (const auto& l : sliders)
        PanelAddVerticalSlider(this, link, l.parameter, back, s, l.x, 47, l.colour, l.id, l.text, 123);
    const struct {
        int32_t parameter, x, y, colour, id, text;
    } knobs[] = {{kCenter, 260, 121, kGreen, kCenterKnob, kCenterText},
                 {kBandwidth, 334, 121, kGreen, kBandwidthKnob, kBandwidthText},
                 {kSuperEnergy, 477, 23, kOrange, kSuperEnergyKnob, kSuperEnergyText},
                 {kSubEnergy, 477, 119, kBlue, kSubEnergyKnob, kSubEnergyText}};
    for (const auto& k : knobs)
        PanelAddKnob(this, link, k.parameter, back, s, k.x, k.y, k.colour, k.id, k.text, 0, 0);
    PanelAddTallSlider(kFaderRight, this, link, kGain, back, s, 611, 37, kGreen, kGainFader);

    widgets::ViewPlacement placement;
    widgets::MakeViewPlacement(placement, kGraphId, 257, 10, 150, 98, 1, 0, 1, 1, 0, 0);
    // This is a plain new, which throws on failure, so the exception is caught here and led to the
    // same out-of-memory call that MakeKernel uses.
    try {
        graph_ = new widgets::GraphControl4(back, placement);
    } catch (const std::bad_alloc&) {
        FrontEndOutOfMemory();
    }
    graph_->AppearanceSetStateImage(0, "fx_graph_spectralgate");
    graph_->AppearanceSetStateImage(1, "fx_graph_spectralgate_01");
    graph_->AppearanceSetStateImage(2, "fx_graph_spectralgate_01");
    graph_->AppearanceSetStateImage(3, "fx_graph_spectralgate_02");
    graph_->AppearanceSetStateImage(4, "fx_graph_spectralgate_03");
    // Each element's range is its parameter's step count.
    const int32_t ranges[8] = {0,          kLowLevel,  kHighLevel, kSuperEnergy,
                               kSubEnergy, kThreshold, kBandwidth, kCenter};
    // The parameters must exist by now, since their step counts are read here. Super Energy has
    // 120 steps, which matches the 120 that LevelElement gives for +20 dB; Threshold has 100,
    // which matches its top at 0 dB.
    for (int32_t k = 1; k <= 7; ++k)
        graph_->GraphSetElementSteps(k, GetParameter(ranges[k])->StepCount());
}

// The caller receives a bare pointer to a new object and with it the duty to delete it.
BuiltinPlugin* CreateSpectralGatePlugin() {
    return new SpectralGatePlugin();
}

} // namespace mizar::plugins::effects
