/*
 * Drives a tremolo kernel and draws its modulation curve on the panel. The audio side pushes five
 * parameters and the sample rate to the kernel. The picture is worked out separately by
 * TremoloCurve from the parameters alone, without asking the kernel. Edits only mark the graph;
 * UpdateGraph later takes the mark, recomputes one layer for mono or two otherwise, and redraws.
 */
#include "plugins/effects/tremolo.h"

#include "plugins/effectdsp/kernel.h"
#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"

#include <cmath>
#include <vector>

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kPanelW = 322, kPanelH = 290;
constexpr int32_t kColour = 2;

// A parameter that does not exist reads as 0.
float Value(const BuiltinPlugin& p, int32_t n) {
    const PluginParameter* param = p.GetParameter(n);
    return param ? param->GetValue() : 0.0f;
}
} // namespace

TremoloPlugin::TremoloPlugin() : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount) {
    PluginSetIdentity(*this, "Tremolo", "Tremolo", kTremoloId, 10, 0x20, 0, 0, "Modulation");
}

// The kernel goes before the base's parameters and panel.
TremoloPlugin::~TremoloPlugin() {
    kernel_.reset();
}

int TremoloPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(this);
    const int32_t configured = kernel_->TremoloKernelConfigure(input_channels, output_channels);

    FrontEndAddParameter(*this, new (std::nothrow) LinearParameter("Depth", "Depth", "%", 0.0f, 100.0f, 100,
                                                                   this, false, "%f", 0));
    FrontEndAddParameter(*this, new (std::nothrow) SyncRateParameter("Rate", "Rate", "Hz", 0.02f, 20.0f, 200,
                                                                     this, "%3.2f", 3, true));
    FrontEndAddParameter(*this, new (std::nothrow) LinearParameter("Symmetry", "Symtry", "%", 0.0f, 100.0f,
                                                                   100, this, false, "%f", 0));
    FrontEndAddParameter(*this, new (std::nothrow) LinearParameter("Smoothing", "Smooth", "%", 0.0f, 100.0f,
                                                                   100, this, false, "%f", 0));
    // 36 steps over 360 degrees make 10 degrees each.
    FrontEndAddParameter(*this,
                         new (std::nothrow) LinearParameter("Stereophase", "Phase", kDegreeUnit, -180.0f,
                                                            180.0f, 36, this, false, "%f", 0));
    // Entry n belongs to parameter n and entry 0 to none. The phase of 180 starts the two channels
    // half a cycle apart.
    FrontEndSetDefaults(*this, "Tremolo", "Tremolo", {0, 100, 5, 50, 20, 180});
    return configured;
}

void TremoloPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    // A new sample rate goes in with the values; the layout the kernel holds does not change.
    TakeRateChange();
    kernel_->TremoloKernelSetParams(Value(*this, kDepth), Value(*this, kRate), Value(*this, kSymmetry),
                                    Value(*this, kSmoothing), Value(*this, kStereophase), sample_rate);
    // A clamp answer (1005) is the kernel's own; the host reads only the result word.
    process_result = kernel_->TremoloKernelResult();
}

void TremoloPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool TremoloPlugin::Reset(int32_t ignored) {
    // The kernel is cleared first; the base reset then runs even without one, and does not affect
    // the answer.
    const bool cleared = kernel_ && kernel_->TremoloKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

void TremoloPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_tremolo", 1, 0);
    // With one output there is no second channel to shift, so a picture takes the place of the
    // phase knob and the graph has a single layer.
    const bool mono = output_channels == 1;
    PanelControlSlots* slot_array = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    if (mono) PanelAddImage(back, 0, 72, 35, "fx_tremolo_blende", 1);
    PanelAddVerticalSlider(this, link, kDepth, back, slot_array, 27, 22, kColour, kDepthSlider, 13, 120);
    PanelAddKnob(this, link, kRate, back, slot_array, 10, 170, kColour, kRateKnob, 14, 0, 0);
    PanelAddKnob(this, link, kSymmetry, back, slot_array, 88, 170, kColour, kSymmetryKnob, 15, 0, 0);
    PanelAddKnob(this, link, kSmoothing, back, slot_array, 162, 170, kColour, kSmoothingKnob, 16, 0, 0);
    if (mono)
        PanelAddImage(back, 0, 240, 170, "fx_graph_disable_01", 1);
    else
        PanelAddKnob03(this, link, kStereophase, back, slot_array, 240, 170, kColour, kPhaseKnob, 17);

    widgets::CurveGraph* graph =
        FrontEndAddCurveGraph(back, kGraphId, kGraphX, kGraphY, kGraphW, kGraphH, "fx_graph_tremolo");
    graph->GraphSetVisibleArea(widgets::FloatRect{2, 2, kGraphW - 4, kGraphH - 4});
    // The height inside the border sets the base lines: a single curve stands at three quarters of
    // it, while two curves stand at the middle and the bottom.
    const float h = float(kGraphH - 4 - 2);
    if (mono) {
        graph->layerOrigin[0] = widgets::FloatPoint{0, 0.75f * h};
    } else {
        graph->layerOrigin[0] = widgets::FloatPoint{0, h / 2};
        graph->layerOrigin[1] = widgets::FloatPoint{0, h};
    }
}

void TremoloPlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    // Rate only stretches the picture's time axis, which the graph does not show.
    if (parameter == kDepth || parameter == kSymmetry || parameter == kSmoothing || parameter == kStereophase)
        MarkGraph();
}

void TremoloPlugin::TremoloCurve(float depth, float symmetry, float smoothing, float phase, bool right,
                                 int32_t n, int32_t* values) {
    if (n <= 0) return;
    // The n points span three cycles: with n = 300 the phase moves 0.01 a point, 100 points to a
    // cycle.
    const double inc = 3.0 / n;
    // Depth 100 gives a swing of 60, so the finished values lie between -65 and -5.
    const double g = 0.6 * depth;
    // Brings the phase into 0 to 1: -90 degrees becomes 270 / 360 = 0.75. Both -180 and 180 give
    // exactly 0.5, so the equality test below catches either one.
    const double f = (phase < 0 ? phase + 360.0 : double(phase)) / 360.0;
    double s = symmetry / 100.0;
    double start = 0.0;
    if (right) {
        start = f;
        if (f == 0.5) {
            // Half a cycle apart: the right curve is the exact complement of the left one.
            s = 1.0 - s;
            // With symmetry 30, s becomes 0.7 and the right curve starts there. Its y rises for
            // the first 0.3 of a cycle, exactly while that of the left curve falls.
            start = s;
        }
    }
    // Each part of the cycle gets its own smoothing factor, scaled by its length: a for the part
    // up to s, b for the rest. Dividing by n keeps the shape the same at any graph width.
    // Smoothing 20, symmetry 50 and n = 300 give 2300 / 10000 = 0.23 and a factor of about 0.21
    // per point. No smoothing or an empty part gives 1, an immediate jump, and avoids a division
    // by zero.
    const double t = smoothing * 10.0 / 3.0;
    auto k = [&](double x) { return t * x == 0.0 ? 1.0 : 1.0 - std::exp(-2300.0 / (t * x * n)); };
    const double a = k(s), b = k(1.0 - s);
    double ph = start, y = 0.0;
    // The first n points are computed but not stored. They let the smoothing settle, so the
    // picture does not begin with the climb from y = 0.
    for (int32_t i = -n; i < n; ++i) {
        ph += inc;
        if (ph > 1.0) ph -= 1.0;
        if (ph > s)
            y += (g - y) * b;
        else
            y -= y * a;
        // y is never negative, so adding 0.5 before the cut rounds to the nearest whole number.
        if (i >= 0) values[i] = TruncToInt(y + 0.5) - 65;
    }
}

void TremoloPlugin::UpdateGraph() {
    if (!TakeGraphMark()) return;
    widgets::CurveGraph* graph = FrontEndFindGraph(*this, kGraphId);
    if (!graph) return;
    const float d = Value(*this, kDepth), s = Value(*this, kSymmetry), m = Value(*this, kSmoothing),
                p = Value(*this, kStereophase);
    // Takes off the border of 2 on either side that PanelBuild left around the visible area, which
    // gives one value for each unit of width.
    const int32_t n = TruncToInt(graph->frame.right - graph->frame.left) - 4;
    if (n <= 0) return;
    std::vector<int32_t> values(static_cast<size_t>(n));
    TremoloCurve(d, s, m, p, false, n, values.data());
    graph->GraphSetLayerData(values.data(), n, 0);
    // Layer 1 was given an origin only when the output is not mono, so it is filled under the same
    // condition.
    if (output_channels != 1) {
        TremoloCurve(d, s, m, p, true, n, values.data());
        graph->GraphSetLayerData(values.data(), n, 1);
    }
    graph->ViewRedrawNow(nullptr, nullptr);
}

BuiltinPlugin* CreateTremoloPlugin() {
    return new TremoloPlugin();
}

} // namespace mizar::plugins::effects
