/*
 * Runs a de-esser kernel for the audio and a second one, held as a member, to calculate the two
 * curves on the panel. Parameter changes go to the audio kernel through PushParameters and to the
 * graph kernel through ComputeCurves, so both work from the same controls. The lamp is separate
 * from the curves: UpdateGraph sets it from the state of the audio kernel.
 */
#include "plugins/effects/de_esser.h"

#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/colour_table.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"

#include <cmath>
#include <new>

namespace mizar::plugins::effects {

DeEsserPlugin::DeEsserPlugin() : EffectPanelPlugin(328, 259, kSlotCount) {
    PluginSetIdentity(*this, "DeEsser", "DeEsser", kDeEsserId, 10, 0x20, 0, 0, "Dynamic");
}

DeEsserPlugin::~DeEsserPlugin() {
    kernel_.reset();
}

int DeEsserPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(nullptr);
    const int32_t configured = kernel_->DeEsserKernelConfigure(input_channels, output_channels);
    // The range runs downwards, from 0 to -20 dB in 40 steps, so one step is half a decibel of
    // further suppression.
    FrontEndAddParameter(*this, new (std::nothrow) LinearParameter("Supression", "Sup", "dB", 0.0f, -20.0f,
                                                                   40, this, false, "%2.1f", 3));
    FrontEndAddLinear(*this, "Sensivity", "Sens", "%", 0.0f, 100.0f, 100);
    FrontEndAddFrequency(*this, "Sup.-Frequency", "SupFrq", "Hz", 1200.0f, 12000.0f, 30);
    FrontEndAddFrequency(*this, "Detector-Frequency", "DetFrq", "Hz", 1200.0f, 12000.0f, 30);
    FrontEndAddLinear(*this, "Smoothing", "Smooth", "ms", 0.0f, 50.0f, 100);
    FrontEndAddSwitch(*this, "Monitor", "Monitr", {"OFF", "Det.", "Sup.", "Sens."});
    // After the unused entry 0: -3 dB suppression, 50 % sensitivity, both frequencies at 6000 Hz,
    // 10 ms smoothing and the monitor at OFF.
    FrontEndSetDefaults(*this, "Ess Weg", "Ess Weg", {0, -3, 50, 6000, 6000, 10, 0});
    return configured;
}

void DeEsserPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    TakeRateChange();
    // The kernel clamps and converts; its answer is its own and the result word stays.
    kernel_->DeEsserKernelSetParams(
        FrontEndValue(*this, kSuppression), FrontEndValue(*this, kSensitivity),
        FrontEndValue(*this, kSuppressionFrequency), FrontEndValue(*this, kDetectorFrequency),
        FrontEndValue(*this, kSmoothing), FrontEndValue(*this, kMonitor), sample_rate);
}

void DeEsserPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

// Reports true only if a kernel exists and its reset returned 0.
bool DeEsserPlugin::Reset(int32_t) {
    return kernel_ && kernel_->DeEsserKernelReset() == 0;
}

void DeEsserPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_deesser", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    PanelAddKnob(this, link, kDetectorFrequency, back, s, 10, 35, 2, kDetectorKnob, 13, 0, 0);
    PanelAddKnob(this, link, kSensitivity, back, s, 10, 131, 2, kSensitivityKnob, 14, 0, 0);
    PanelAddKnob(this, link, kSuppressionFrequency, back, s, 244, 35, 1, kSuppressionFrequencyKnob, 15, 0, 0);
    PanelAddKnob(this, link, kSuppression, back, s, 244, 131, 1, kSuppressionKnob, 16, 0, 0);
    PanelAddHorizontalSlider(this, link, kSmoothing, back, s, 92, 218, 3, kSmoothingSlider, 17, 131);
    PanelAddListControl(this, link, kMonitor, back, s, 20, 232, 48, 12, 0, 0, 48, 12,
                        widgets::ColorTableGetColor(2), 11, 0, 12, kMonitorField, nullptr, -1);
    // The lamp stands for no parameter, hence the 0. Its slot number is how UpdateGraph finds it
    // again.
    PanelAddButton(this, link, 0, back, s, 294, 229, 0, kLamp, "fx_button_09", 0);
    const widgets::FloatRect visible{2, 2, kGraphW - 4, kGraphH - 4};
    widgets::CurveGraph* detector =
        FrontEndAddCurveGraph(back, kDetectorGraph, 86, 7, kGraphW, kGraphH, "fx_graph_deesser_01");
    detector->GraphSetVisibleArea(visible);
    // Detector rows count up from the bottom of the visible area, which is why ComputeCurves
    // produces mostly negative numbers for it.
    detector->layerOrigin[0] = widgets::FloatPoint{0, kGraphH - 4};
    widgets::CurveGraph* suppression =
        FrontEndAddCurveGraph(back, kSuppressionGraph, 88, 119, kGraphW, kGraphH, "fx_graph_deesser_02");
    suppression->GraphSetVisibleArea(visible);
    // Suppression rows count down from a zero line at row 7, near the top.
    suppression->layerOrigin[0] = widgets::FloatPoint{0, 7};
}

// Loads the current controls into the graph kernel, then samples both responses at the same
// kPoints frequencies. The vectors are resized here, so callers can pass empty ones.
void DeEsserPlugin::ComputeCurves(std::vector<int32_t>& detector, std::vector<int32_t>& suppression) {
    graph_kernel_.DeEsserKernelSetParams(
        FrontEndValue(*this, kSuppression), FrontEndValue(*this, kSensitivity),
        FrontEndValue(*this, kSuppressionFrequency), FrontEndValue(*this, kDetectorFrequency),
        FrontEndValue(*this, kSmoothing), FrontEndValue(*this, kMonitor), sample_rate);
    constexpr int32_t kHeight = kGraphH - 4;
    detector.assign(kPoints, 0);
    suppression.assign(kPoints, 0);
    // Two decades from 200 Hz on a logarithmic axis.
    const double k = 1256.637061436 / double(sample_rate), step = 2.0 / kPoints;
    // The first point is at 200 Hz and the middle one at 2000 Hz. The last stays one step short of
    // 20000 Hz, because i stops at kPoints - 1.
    for (int32_t i = 0; i < kPoints; ++i) {
        const double w = std::pow(10.0, double(i) * step) * k;
        // Sine and cosine of w and 2w are worked out once per point and serve both response calls.
        const float s1 = float(std::sin(w)), c1 = float(std::cos(w));
        const float s2 = float(std::sin(2 * w)), c2 = float(std::cos(2 * w));
        // A response of 0 gives 10 - kHeight, which is row 10 once the origin at kHeight is added.
        // Each unit moves the curve by four rows, so -10 lands on row 50.
        detector[size_t(i)] = TruncToInt(
            double(10 - kHeight) - 4.0 * double(graph_kernel_.DeEsserKernelResponse(0, s1, s2, c1, c2)));
        // Here 0 lies on the origin and each unit counts three rows: -10 gives 30, drawn at row
        // 37.
        suppression[size_t(i)] =
            TruncToInt(-3.0 * double(graph_kernel_.DeEsserKernelResponse(1, s1, s2, c1, c2)));
    }
}

// Every reported change and every opening redraws both curves at once.
void DeEsserPlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    if (parameter == 0) return;
    widgets::CurveGraph* detector = FrontEndFindGraph(*this, kDetectorGraph);
    widgets::CurveGraph* suppression = FrontEndFindGraph(*this, kSuppressionGraph);
    // Without both graphs there is nothing to show, so the loop over all points is skipped.
    if (!detector || !suppression) return;
    std::vector<int32_t> d, s;
    ComputeCurves(d, s);
    detector->GraphSetLayerData(d.data(), kPoints, 0);
    detector->ViewRedrawNow(nullptr, nullptr);
    suppression->GraphSetLayerData(s.data(), kPoints, 0);
    suppression->ViewRedrawNow(nullptr, nullptr);
}

void DeEsserPlugin::UpdateGraph() {
    // The cast gives null both for an empty slot and for a control of another type, so one test
    // covers either case.
    auto* lamp = dynamic_cast<widgets::PushButton*>(PanelControlAt(kLamp));
    if (!lamp || !kernel_) return;
    // Tile row 2 shows the kernel at work and row 0 shows it idle. The audio kernel is asked, as
    // the graph kernel processes no sound.
    lamp->PushButtonSetTileRow(kernel_->DeEsserKernelIsActive() ? 2 : 0);
    lamp->ViewRedrawNow(nullptr, nullptr);
}

BuiltinPlugin* CreateDeEsserPlugin() {
    return new DeEsserPlugin();
}

} // namespace mizar::plugins::effects
