/*
 * Runs an exciter and plots its frequency response on the panel. Two kernels take part: the live
 * one, pushed and run for sound, and a separate one used for the curve. Send gives either of them
 * the current parameter values, so both work from the same settings. A changed parameter leaves a
 * mark, and UpdateGraph then samples the response once per pixel column and hands the values to
 * the graph.
 */
#include "plugins/effects/stereo_exciter.h"

#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/selection_groups.h"

#include <cmath>
#include <new>
#include <vector>

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kPanelW = 246, kPanelH = 194;
constexpr int32_t kGreen = 2;
constexpr int32_t kToggleMode = 1;
constexpr double kTwoPiTwenty = 125.6637061436; // 2 pi x 20 Hz, the axis' left end
} // namespace

ExciterPlugin::ExciterPlugin() : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount) {
    PluginSetIdentity(*this, "Exciter", "Exciter", kExciterId, 10, 0x20020, 0, 0, "Special");
}

ExciterPlugin::~ExciterPlugin() {
    kernel_.reset();
}

std::unique_ptr<ExciterKernel> ExciterPlugin::MakeKernel() {
    std::unique_ptr<ExciterKernel> k(new (std::nothrow) ExciterKernel());
    if (!k) FrontEndOutOfMemory();
    return k;
}

int ExciterPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    // No sample rate is given here; it reaches the kernel with each Send instead.
    const int32_t configured = kernel_->ExciterKernelConfigure(input_channels, output_channels);
    FrontEndAddFrequency(*this, "Frequency", "Freq.", "Hz", 20.0f, 20000.0f, 119);
    FrontEndAddSwitch(*this, "Color", "Color", {"Color1", "Color2"});
    // 200 x (step / 100)^2 %.
    FrontEndAddParameter(*this, new (std::nothrow) PowerCurveParameter("Harmonics", "Harm", "%", 0.0f, 200.0f,
                                                                       2, 100, this, true, "%f", 3, 0.0f));
    FrontEndAddSwitch(*this, "Input", "Input", {"OFF", "ON"});
    FrontEndSetDefaults(*this, "Init", "Init", {0, 1000, 0, 20, 1});
    return configured;
}

// Shared by PushParameters and UpdateGraph: a new kernel parameter added here reaches the sound
// and the curve together.
int32_t ExciterPlugin::Send(ExciterKernel& k) const {
    return k.ExciterKernelSetParams(FrontEndValue(*this, kFrequency), FrontEndValue(*this, kColor),
                                    FrontEndValue(*this, kHarmonics), FrontEndValue(*this, kInput),
                                    sample_rate);
}

void ExciterPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    TakeRateChange();
    // The answer is the push's own; the result word is left alone.
    push_answer_.store(Send(*kernel_), std::memory_order_release);
}

void ExciterPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool ExciterPlugin::Reset(int32_t) {
    // False when there is no kernel as well as when the kernel refuses.
    return kernel_ && kernel_->ExciterKernelReset() == 0;
}

void ExciterPlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    if (parameter != 0) MarkGraph();
}

void ExciterPlugin::UpdateGraph() {
    if (!TakeGraphMark()) return;
    // The response comes from the graph side's kernel: the live one is only pushed on the audio thread.
    ExciterKernel& k = graph_kernel_.Get(*this);
    // The graph's kernel is configured on first use, with one channel in and out. If that fails,
    // no curve is drawn.
    if (!k.channels && k.ExciterKernelConfigure(1, 1) != 0) return;
    // Must come before the response is read, or the curve would show older settings.
    Send(k);
    widgets::CurveGraph* graph = FrontEndFindGraph(*this, kGraphId);
    if (!graph) return;
    // One value for each pixel column inside a margin of 4 in total.
    const int32_t n = int32_t(std::trunc(graph->frame.right - graph->frame.left - 4.0f));
    // The height places the 0 dB line: h = 95 gives 5 - 95 = -90, and a gain of 6 dB gives -102,
    // which is higher up.
    const int32_t h = int32_t(std::trunc(graph->frame.bottom - graph->frame.top - 4.0f));
    // A frame too narrow to hold a column ends here, before n sizes the vector.
    if (n <= 0) return;
    std::vector<int32_t> values(size_t(n), 0);
    // The fallback rate keeps the division below from dividing by zero.
    const double rate = sample_rate > 0.0f ? double(sample_rate) : 44100.0;
    for (int32_t i = 0; i < n; ++i) {
        // Logarithmic axis over three decades: i = 0 is 20 Hz, the middle about 632 Hz, and 20 kHz
        // lies one column past the end. w is the angle per sample at that frequency.
        const double w = kTwoPiTwenty * std::pow(10.0, 3.0 * double(i) / double(n)) / rate;
        const float g = k.ExciterKernelResponseDb(float(std::sin(w)), float(std::cos(w)));
        // 0 dB 90 pixels above the origin, two pixels a dB.
        values[size_t(i)] = int32_t(std::trunc(double(5 - h) - 2.0 * double(g)));
    }
    graph->GraphSetLayerData(values.data(), n, 0);
    graph->ViewRedrawNow(nullptr, nullptr);
    ++curves_;
}

void ExciterPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_exciter", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    PanelAddKnob(this, link, kHarmonics, back, s, 163, 48, kGreen, kHarmonicsKnob, kHarmonicsText, 0, 0);
    PanelAddHorizontalSlider(this, link, kFrequency, back, s, 14, 152, kGreen, kFrequencySlider,
                             kFrequencyText, 131);
    PanelAddButton(this, link, kInput, back, s, 167, 12, 0, kInputButton, "fx_button_01", kToggleMode);
    // Both colour buttons are bound to parameter 0, which is none; the group below carries kColor
    // for them.
    widgets::PushButton* upper =
        PanelAddButton(this, link, 0, back, s, 167, 136, 0, kColor1Button, "fx_button_01", kToggleMode);
    widgets::PushButton* lower =
        PanelAddButton(this, link, 0, back, s, 167, 159, 1, kColor2Button, "fx_button_01", kToggleMode);

    // The upper button chooses "Color1", the lower one "Color2".
    auto* group = new (std::nothrow) widgets::StateButton(back, kColorGroup, kColorGroup);
    if (!group) FrontEndOutOfMemory();
    PanelStoreSlot(s, kColorGroup, group);
    // The order of the members decides which value each button stands for.
    group->StateButtonAddMember(upper);
    group->StateButtonAddMember(lower);
    PanelBindControl(this, group, link, kColor, 0);

    widgets::CurveGraph* graph =
        FrontEndAddCurveGraph(back, kGraphId, 8, 37, kGraphW, kGraphH, "fx_graph_exciter");
    graph->GraphSetVisibleArea(widgets::FloatRect{2, 2, kGraphW - 4, kGraphH - 4});
    // The origin sits at the bottom of the area, which is why UpdateGraph produces negative values
    // for points above it.
    graph->layerOrigin[0] = widgets::FloatPoint{0, float(kGraphH - 4)};
}

BuiltinPlugin* CreateExciterPlugin() {
    return new ExciterPlugin();
}

} // namespace mizar::plugins::effects
