/*
 * Runs a string ensemble effect whose panel shows a lit relief surface shaped by the modulation
 * controls. Parameters are registered and the kernel is made and configured in one step; after
 * that each push reads the whole parameter set and hands it to the kernel, which Process runs
 * through the front-end. On the panel side a changed modulation parameter rewrites shape values of
 * the surface and leaves a mark, and UpdateGraph later takes that mark and redraws. kernel_ and
 * graph_ may both be absent, so several methods test for them first.
 */
#include "plugins/effects/modulation.h"

#include "graphics/lighting.h"
#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/core/view_placement.h"

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kPanelW = 475, kPanelH = 338;
constexpr int32_t kColour = 2;
constexpr int32_t kFaderRight = 6;

// The scale is finer at the slow end: 60 of the 120 steps cover 0 to 2 Hz, 1/30 Hz each, and the
// other 60 cover 2 to 20 Hz, 0.3 Hz each.
void AddSpeed(BuiltinPlugin& p, const char* name, const char* short_name) {
    FrontEndAddParameter(p, new (std::nothrow) SplitRangeParameter(name, short_name, "Hz", 0.0f, 2.0f, 20.0f,
                                                                   60, 120, &p, false, "%f", 0));
}

// The "Plane 0" surface as the panel first shows it.
constexpr struct {
    // Number of the shape value to override. 13, 15, 16, 45 and 46 also occur in kShapeOf, so the
    // controls can replace those starting values later.
    int32_t index;
    float value;
} kPlane[] = {{0, 1.0f},   {2, 0.41f}, {3, 1.0f},  {4, 0.32f},   {5, 0.0f},   {13, 3.0f}, {15, 0.09f},
              {16, 0.08f}, {17, 1.0f}, {22, 1.0f}, {35, -0.66f}, {45, 0.26f}, {46, 0.96f}};

// Each modulation control's position moves one shape value: value = offset + scale x position.
constexpr struct {
    int32_t control;
    int32_t index;
    // The position runs from 0 to 1. Voices therefore spans 1 to 8, while Random Rate falls from
    // 1.0 to 0.6 and gives 1.0 - 0.4 x 0.5 = 0.8 at mid-travel.
    float offset, scale;
} kShapeOf[] = {{EnsemblePlugin::kIntensity1Slider, 15, 0.0f, -0.5f},
                {EnsemblePlugin::kSpeed1Knob, 16, 0.0f, 0.7f},
                {EnsemblePlugin::kIntensity2Slider, 56, 0.0f, -0.5f},
                {EnsemblePlugin::kSpeed2Knob, 57, 0.0f, 0.7f},
                {EnsemblePlugin::kRandomIntensitySlider, 45, 0.0f, 0.2f},
                {EnsemblePlugin::kRandomRateKnob, 46, 1.0f, -0.4f},
                {EnsemblePlugin::kVoicesSlider, 13, 1.0f, 7.0f}};
} // namespace

EnsemblePlugin::EnsemblePlugin() : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount) {
    PluginSetIdentity(*this, "Ensemble", "Ensemble", kEnsembleId, 10, 0x20020, 2016, 116, "Modulation");
}

EnsemblePlugin::~EnsemblePlugin() {
    // The kernel was given this plugin as its owner, so it goes while the plugin's other members
    // and its base still stand.
    kernel_.reset();
}

// Parameters count from 1 in the order they are added, and entry 0 of the defaults is a filler: 50
// goes to Mix, 0 to Effect Gain, 3 to Voices. Inserting one in the middle shifts the defaults and
// the indices that PushParameters reads.
int EnsemblePlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(this);
    // The answer is held until the end, so the parameters get registered even when the
    // configuration fails.
    const int32_t configured = kernel_->EnsembleKernelConfigure(input_channels, output_channels, sample_rate);
    FrontEndAddLinear(*this, "Mix", "Mix", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Effect Gain", "Effect", "dB", -10.0f, 10.0f, 99);
    FrontEndAddLinear(*this, "Voices", "Voices", "", 1.0f, 8.0f, 7);
    AddSpeed(*this, "Speed LFO 1", "Speed1");
    FrontEndAddLinear(*this, "Intensity LFO 1", "LFO 1", "%", 0.0f, 100.0f, 100);
    AddSpeed(*this, "Speed LFO 2", "Speed2");
    FrontEndAddLinear(*this, "Intensity LFO 2", "LFO 2", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Random Rate", "RndRte", "Hz", 1.0f, 10.0f, 90);
    FrontEndAddLinear(*this, "Random Intensity", "RndInt", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Stereophase", "Phase", "%", -90.0f, 100.0f, 19, true);
    FrontEndAddLinear(*this, "Stereobase", "Stereobase", "%", 0.0f, 200.0f, 100);
    FrontEndSetDefaults(*this, "String Ensemble", "Strings", {0, 50, 0, 3, 0.7, 20, 5.5, 5, 2, 0, 100, 100});
    return configured;
}

void EnsemblePlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    TakeRateChange();
    float v[kParameterCount];
    // Index 0 is no parameter: v[0] stays unset and must not be read.
    for (int32_t n = 1; n < kParameterCount; ++n)
        v[n] = FrontEndValue(*this, n);
    // Every push reaches the kernel; this effect keeps no result word.
    kernel_->EnsembleKernelSetParams(v[kMix], v[kEffectGain], v[kVoices], v[kSpeed1], v[kIntensity1],
                                     v[kSpeed2], v[kIntensity2], v[kRandomRate], v[kRandomIntensity],
                                     v[kStereophase], v[kStereobase], sample_rate);
}

void EnsemblePlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool EnsemblePlugin::Reset(int32_t ignored) {
    // A missing kernel counts as not cleared. The base reset below runs whatever the kernel
    // answered.
    const bool cleared = kernel_ && kernel_->EnsembleKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

void EnsemblePlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_ensemble", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    // The control ids given here are the ones kShapeOf looks up, so a modulation control without
    // its id in the slots no longer moves the surface.
    PanelAddVerticalSlider(this, link, kIntensity1, back, s, 36, 65, kColour, kIntensity1Slider, 21, 123);
    PanelAddVerticalSlider(this, link, kIntensity2, back, s, 108, 65, kColour, kIntensity2Slider, 22, 123);
    PanelAddVerticalSlider(this, link, kRandomIntensity, back, s, 180, 65, kColour, kRandomIntensitySlider,
                           28, 123);
    PanelAddKnob(this, link, kSpeed1, back, s, 12, 210, kColour, kSpeed1Knob, 18, 0, 0);
    PanelAddKnob(this, link, kSpeed2, back, s, 84, 210, kColour, kSpeed2Knob, 19, 0, 0);
    PanelAddKnob(this, link, kRandomRate, back, s, 156, 210, kColour, kRandomRateKnob, 24, 0, 0);
    PanelAddHorizontalSlider(this, link, kVoices, back, s, 236, 20, kColour, kVoicesSlider, 14, 131);
    PanelAddKnob03(this, link, kStereophase, back, s, 258, 214, kColour, kPhaseKnob, 0);
    PanelAddValueReadout(this, link, kStereophase, back, s, 326, 207, kColour, kPhaseText, 48, 1, 3);
    PanelAddRangeSlider(this, link, kStereobase, kStereobase, back, s, 236, 288, kColour, kStereobaseSlider,
                        0);
    PanelAddValueReadout(this, link, kStereobase, back, s, 325, 319, kColour, kStereobaseText, 48, 1, 3);
    PanelAddTallSlider(kFaderRight, this, link, kMix, back, s, 392, 48, kColour, kMixFader);
    PanelAddKnob(this, link, kEffectGain, back, s, 397, 216, kColour, kGainKnob, 26, 0, 0);

    widgets::ViewPlacement placement;
    widgets::MakeViewPlacement(placement, kGraphId, kGraphX, kGraphY, kGraphSize, kGraphSize, 1, 1, 1, 1, 0,
                               0);
    // This new can throw, so a failure is turned into FrontEndOutOfMemory. graph_ is used
    // unchecked right after, which counts on that call not returning.
    try {
        graph_ = new widgets::GraphControl(back, placement, float(kGraphSize));
    } catch (const std::bad_alloc&) {
        FrontEndOutOfMemory();
    }
    graph_->AppearanceSetStateImage(0, "fx_graph_ensemble");
    graphics::LightingStyle& style = graph_->lighting;
    // The shape goes in before the single values, which are then written into it by index.
    graphics::LightingForEachLayer(style, graphics::ReliefShape("Plane 0"));
    graphics::LightingCurrentLayerGet3(style, 0);
    for (const auto& v : kPlane)
        graphics::LightingCurrentLayerCall(style, v.index, v.value);
    graphics::LightingParams light;
    // Defaults come first, or they would overwrite the settings that follow.
    graphics::LightingInitDefault(light);
    graphics::LightingSetAzimuth(light, 137.0f);
    graphics::LightingSetElevation(light, 45.0f);
    graphics::LightingSetIntensity(light, 256.0f);
    graphics::LightingSetLightScale(light, 1.5f);
    graphics::LightingSetAmbient(light, 0.2f);
    graphics::LightingCurrentLayerGet2(style, light);
    graphics::LightingCurrentLayerSet(style, graphics::ColorRgba(54, 201, 49, 255));
}

// Gives 0 when there is no graph or no current layer, which a caller can't tell from a stored 0.
float EnsemblePlugin::ShapeValue(int32_t index) const {
    if (!graph_) return 0.0f;
    const graphics::ReliefShape* shape = graphics::LightingCurrentLayerGet(graph_->lighting);
    return shape ? graphics::LightingLayerValue(*shape, index) : 0.0f;
}

// One change leads to a pass over the whole table, not just the entry that belongs to the
// parameter. The range test needs kVoices to kRandomIntensity to stay consecutive.
void EnsemblePlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    // Only the modulation controls shape the surface; what it shows are their positions.
    if (parameter < kVoices || parameter > kRandomIntensity || !graph_) return;
    graphics::LightingStyle& style = graph_->lighting;
    bool moved = false;
    for (const auto& m : kShapeOf) {
        const widgets::Control* c = PanelControlAt(uint32_t(m.control));
        if (!c) continue;
        const int32_t lo = c->ControlGetValueMin(0), hi = c->ControlGetValueMax(0);
        // A control at 20 in a range of 0 to 100 gives 0.2, and Intensity 1 then sets -0.1. An
        // empty range counts as position 0, which avoids dividing by zero.
        const float n = hi > lo ? float(c->ControlGetValue(0) - lo) / float(hi - lo) : 0.0f;
        const float value = m.offset + m.scale * n;
        // Exact comparison is enough here: an unmoved control computes the same float again and so
        // causes no redraw.
        if (value == ShapeValue(m.index)) continue;
        graphics::LightingCurrentLayerCall(style, m.index, value);
        moved = true;
    }
    if (moved) MarkGraph();
}

void EnsemblePlugin::UpdateGraph() {
    // The mark is tested first, so it is taken even when there is no graph to redraw.
    if (!TakeGraphMark() || !graph_) return;
    graphics::LightingSelectLayer(graph_->lighting, 0, true);
    graph_->ViewRedrawNow(nullptr, nullptr);
}

BuiltinPlugin* CreateEnsemblePlugin() {
    return new EnsemblePlugin();
}

} // namespace mizar::plugins::effects
