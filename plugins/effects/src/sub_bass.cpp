/*
 * Runs a bass effect with a high and a low band, and shows both bands as waves in one graph.
 * Parameter pushes feed the kernel, whereas panel edits set bits in state_word that say which part
 * of the picture is outdated. UpdateGraph clears and redraws one such part per call, so a burst of
 * edits is spread over several updates. Index 0 stands for the high band and 1 for the low band
 * throughout the drawing code.
 */
#include "plugins/effects/sub_bass.h"

#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/core/view_placement.h"

#include <cmath>
#include <new>
#include <vector>

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kPanelW = 327, kPanelH = 405;
constexpr int32_t kOrange = 5, kBlue = 1, kGreen = 2;
constexpr int32_t kFader = 5;
// The waves swing 20 units to either side of their layer's origin.
constexpr double kWaveAmplitude = -20.0;
} // namespace

SubBassPlugin::SubBassPlugin() : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount) {
    PluginSetIdentity(*this, "subBASS", "subBASS", kSubBassId, 10, 0x20, 0, 0, "Special");
}

SubBassPlugin::~SubBassPlugin() {
    kernel_.reset();
}

std::unique_ptr<SubBassKernel> SubBassPlugin::MakeKernel() {
    std::unique_ptr<SubBassKernel> k(new (std::nothrow) SubBassKernel());
    if (!k) FrontEndOutOfMemory();
    return k;
}

// The parameters are added even if the kernel refuses the channel counts; the caller learns of
// that from the returned result.
int SubBassPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    const int32_t configured = kernel_->SubBassKernelConfigure(input_channels, output_channels);
    FrontEndAddLinear(*this, "Dry", "Dry", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Mix Low/High", "Mix LH", "", 0.0f, 100.0f, 100);
    // Seven steps from 1 to 8 keep both ratios whole, so the waves drawn from them have a whole
    // number of cycles.
    FrontEndAddLinear(*this, "Ratio High", "Rat Hi", "", 1.0f, 8.0f, 7);
    FrontEndAddLinear(*this, "Ratio Low", "Rat Lo", "", 1.0f, 8.0f, 7);
    FrontEndAddFrequency(*this, "Center High", "CntrHi", "Hz", 40.0f, 2000.0f, 119);
    FrontEndAddFrequency(*this, "Bandwidth High", "BW Hi", "Oct", 0.2f, 2.0f, 9);
    FrontEndAddFrequency(*this, "Center Low", "CntrLo", "Hz", 40.0f, 2000.0f, 119);
    FrontEndAddFrequency(*this, "Bandwidth Low", "BW Lo", "Oct", 0.2f, 2.0f, 9);
    // 500 x (step / 100)^2: finer steps near 0.
    FrontEndAddParameter(*this, new (std::nothrow) PowerCurveParameter("Wet", "Wet", "", 0.0f, 500.0f, 2, 100,
                                                                       this, false, "%.1f", 3, 0.0f));
    // Entry 0 is a placeholder and the rest are values in the order of the adds, high before low
    // for each pair. The last 100 belongs to Wet, whose range ends at 500, so it is a fifth of the
    // maximum. The squared curve of Wet gives 5 at step 10 and 125 at step 50.
    FrontEndSetDefaults(*this, "Deep Bass", "Deep Bass", {0, 100, 50, 2, 2, 83, 0.22, 59, 0.4, 100});
    return configured;
}

void SubBassPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    // Taken before the values are gathered, so that the push below goes out after any rate change
    // has been handled.
    TakeRateChange();
    float v[kParameterCount] = {};
    for (int32_t n = 1; n < kParameterCount; ++n)
        v[n] = FrontEndValue(*this, n);
    // Every push sends all ten values; the kernel smooths the level changes and clamps on its own.
    kernel_->SubBassKernelSetParams(v[kDry], v[kMix], v[kRatioHigh], v[kRatioLow], v[kCenterHigh],
                                    v[kBandwidthHigh], v[kCenterLow], v[kBandwidthLow], v[kWet], sample_rate);
    process_result = kernel_->SubBassKernelResult();
}

void SubBassPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool SubBassPlugin::Reset(int32_t ignored) {
    // A missing kernel and a failed kernel reset both give false, but neither stops the base
    // reset.
    const bool cleared = kernel_ && kernel_->SubBassKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

// Marks all five parts of the picture for a newly opened panel. The low ratio is absent from the
// list because either ratio marks both waves.
void SubBassPlugin::PanelOpened() {
    for (int32_t n : {kRatioHigh, kCenterHigh, kBandwidthHigh, kCenterLow, kBandwidthLow})
        PanelParameterChanged(n, 0);
}

void SubBassPlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    // Each case picks one bit; UpdateGraph later switches on the same bits, so a new part needs a
    // case in both places.
    uint32_t part = 0;
    switch (parameter) {
    case kRatioHigh:
    case kRatioLow:
        part = kWaves;
        break;
    case kCenterHigh:
        part = kHighCentre;
        break;
    case kCenterLow:
        part = kLowCentre;
        break;
    case kBandwidthHigh:
        part = kHighWidth;
        break;
    case kBandwidthLow:
        part = kLowWidth;
        break;
    default: // the levels and the mix are not drawn
        return;
    }
    // An atomic OR adds the bit without disturbing others in the word, including marks that have
    // not been drawn yet.
    state_word.fetch_or(part, std::memory_order_acq_rel);
}

// Searches the panel by id on each call instead of keeping a pointer, so a closed panel gives null
// rather than a stale address. A view of another type under that id gives null too.
widgets::CurveGraph2* SubBassPlugin::Graph() const {
    widgets::PluginPanelRoot* root = PanelRoot();
    widgets::View* found = nullptr;
    if (!root || !root->ViewFindChildById(kGraphId, found) || !found) return nullptr;
    return dynamic_cast<widgets::CurveGraph2*>(found);
}

// The share of the parameter's steps, from 0 to 1: step 3 of 9 gives 0.33. A parameter without
// steps gives 0.
float SubBassPlugin::Position(int32_t parameter) const {
    const int32_t steps = GetParameter(parameter)->StepCount();
    return steps > 0 ? float(PluginGetParameterStep(*this, parameter)) / float(steps) : 0.0f;
}

void SubBassPlugin::DrawWaves(widgets::CurveGraph2& graph) const {
    // The wave gets one value per pixel of the frame width less 4. A frame too narrow for that
    // draws nothing and avoids the division by n below.
    const int32_t n = int32_t(std::trunc(graph.frame.right - graph.frame.left - 4.0f));
    if (n <= 0) return;
    std::vector<int32_t> values(static_cast<size_t>(n), 0);
    for (int32_t layer = 0; layer < 2; ++layer) {
        // 9 - ratio cycles: the lower the generated tone, the longer the wave.
        const double cycles = 9.0 - double(FrontEndValue(*this, layer == 0 ? kRatioHigh : kRatioLow));
        // With 200 values and one cycle, value 50 is a quarter of the way through and comes to
        // -20. Dividing by n, not n - 1, ends the wave one step before the cycle closes.
        for (int32_t i = 0; i < n; ++i)
            values[size_t(i)] =
                int32_t(std::trunc(kWaveAmplitude * std::sin(2.0 * M_PI * double(i) / double(n) * cycles)));
        graph.GraphSetLayerData(values.data(), n, layer);
    }
}

void SubBassPlugin::UpdateGraph() {
    // With bits 0110 set, the expression below isolates 0010 and leaves 0100 for the next call.
    const uint32_t marked = MarkedParts();
    if (!marked) return;
    // One part per idle event, the lowest bit first.
    const uint32_t part = marked & (~marked + 1u);
    // Cleared before drawing: an edit that arrives meanwhile sets the bit again and gets its own
    // redraw, where clearing afterwards would lose it. If no graph is found the mark is dropped,
    // and PanelOpened sets the marks anew.
    state_word.fetch_and(~part, std::memory_order_acq_rel);
    widgets::CurveGraph2* graph = Graph();
    if (!graph) return;
    switch (part) {
    case kWaves:
        DrawWaves(*graph);
        break;
    case kHighCentre:
        // The graph takes the centre as a position along the parameter's range, not as a frequency
        // in Hz.
        graph->CurveGraphSetBandCentre(Position(kCenterHigh), 0);
        break;
    case kLowCentre:
        graph->CurveGraphSetBandCentre(Position(kCenterLow), 1);
        break;
    case kHighWidth:
        graph->CurveGraphSetBandWidth(Position(kBandwidthHigh), 0);
        break;
    case kLowWidth:
        graph->CurveGraphSetBandWidth(Position(kBandwidthLow), 1);
        break;
    default:
        break;
    }
    graph->ViewRedrawNow(nullptr, nullptr);
    ++drawn_;
}

void SubBassPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_subbass", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    // Position, colour and ids sit in one table: orange for the high band, blue for the low band.
    const struct {
        int32_t parameter, x, y, colour, id, text;
    } knobs[] = {{kRatioHigh, 13, 21, kOrange, kRatioHighKnob, kRatioHighText},
                 {kCenterHigh, 87, 21, kOrange, kCenterHighKnob, kCenterHighText},
                 {kBandwidthHigh, 161, 21, kOrange, kBandwidthHighKnob, kBandwidthHighText},
                 {kRatioLow, 13, 306, kBlue, kRatioLowKnob, kRatioLowText},
                 {kCenterLow, 87, 306, kBlue, kCenterLowKnob, kCenterLowText},
                 {kBandwidthLow, 161, 306, kBlue, kBandwidthLowKnob, kBandwidthLowText}};
    for (const auto& k : knobs)
        PanelAddKnob(this, link, k.parameter, back, s, k.x, k.y, k.colour, k.id, k.text, 0, 0);
    PanelAddVerticalSlider(this, link, kMix, back, s, 192, 140, kGreen, kMixSlider, kMixText, 123);
    PanelAddTallSlider(kFader, this, link, kDry, back, s, 264, 20, kOrange, kDryFader);
    PanelAddTallSlider(kFader, this, link, kWet, back, s, 261, 237, kBlue, kWetFader);

    widgets::ViewPlacement placement;
    widgets::MakeViewPlacement(placement, kGraphId, 11, 128, kGraphW, kGraphH, 1, 1, 1, 1, 0, 0);
    widgets::CurveGraph2* graph = nullptr;
    try {
        // The pointer is not kept; Graph finds the control again through kGraphId, so that id must
        // stay in the placement.
        graph = new widgets::CurveGraph2(back, placement);
    } catch (const std::bad_alloc&) {
        FrontEndOutOfMemory();
    }
    graph->AppearanceSetStateImage(0, "fx_graph_subbass");
    const widgets::FloatRect area{2, 2, kGraphW - 4, kGraphH - 4};
    graph->GraphSetVisibleArea(area);
    // The origins lie at a quarter and three quarters of the visible height, one wave in each
    // half. A height of 200 puts them at 50 and 150, which leaves the swing of 20 well clear of
    // the other wave.
    const float h = area.bottom - area.top;
    graph->layerOrigin[0] = widgets::FloatPoint{0, 0.25f * h};
    graph->layerOrigin[1] = widgets::FloatPoint{0, 0.75f * h};
}

BuiltinPlugin* CreateSubBassPlugin() {
    return new SubBassPlugin();
}

} // namespace mizar::plugins::effects
