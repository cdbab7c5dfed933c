/*
 * Runs a transient shaper with separate attack and release gains and draws a stylised envelope of
 * its settings. Each push sends the full parameter set to the kernel, then stores the lookahead
 * latency and the result word. A changed parameter leaves a mark; UpdateGraph takes it, works out
 * eight corners, rewrites the path and redraws the graph. The path is a member that the graph
 * borrows, while the graph itself is looked up by id whenever it is needed.
 */
#include "plugins/effects/gate_enveloper.h"

#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/core/view_placement.h"

#include <new>

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kColour = 2;
constexpr int32_t kFader = 5, kFaderRight = 6;
constexpr int32_t kGraphX = 136, kGraphY = 21, kGraphW = 147, kGraphH = 86;
} // namespace

EnveloperPlugin::EnveloperPlugin() : EffectPanelPlugin(421, 218, kSlotCount) {
    PluginSetIdentity(*this, "Enveloper", "Enveloper", kEnveloperId, 10, 0x20, 2006, 106, "Dynamic");
    envelope_.SetStrokeColor(graphics::ColorRgba(1, 154, 250, 255));
    envelope_.SetStrokeWidth(3.0f);
    // The path is left open and stands for a line alone, so it has no fill.
    envelope_.DisablePaint();
}

// The panel's graph only borrows the path and never draws it while it is destroyed.
EnveloperPlugin::~EnveloperPlugin() {
    kernel_.reset();
}

// Searches the panel on each call instead of keeping a pointer. The result is null when there is
// no panel, when no view has the id, or when that view is of another type, and callers must test
// for it.
widgets::GraphControl3* EnveloperPlugin::Graph() const {
    widgets::PluginPanelRoot* root = PanelRoot();
    widgets::View* found = nullptr;
    if (!root || !root->ViewFindChildById(kGraphId, found) || !found) return nullptr;
    return dynamic_cast<widgets::GraphControl3*>(found);
}

// The defaults follow the order of registration after a filler 0: Attack time 20, Attack Gain 0,
// Release Time 200, Release Gain 0, Threshold -100, Lookahead 1, Out Level 0.
int EnveloperPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(nullptr);
    const int32_t configured =
        kernel_->EnveloperKernelConfigure(input_channels, output_channels, sample_rate);
    // 0.5 ms a step up to 20 ms, then 3 ms a step up to 200 ms.
    FrontEndAddParameter(*this,
                         new (std::nothrow) SplitRangeParameter("Attack time", "Att", "ms", 0.0f, 20.0f,
                                                                200.0f, 40, 100, this, false, "%f", 0));
    FrontEndAddLinear(*this, "Attack Gain", "Att", "%", -100.0f, 100.0f, 100);
    FrontEndAddFrequency(*this, "Release Time", "Rel", "ms", 2.0f, 2000.0f, 119);
    FrontEndAddLinear(*this, "Release Gain", "Rel", "%", -100.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Threshold", "Thr.", "dB", -100.0f, 0.0f, 100);
    FrontEndAddLinear(*this, "Lookahead", "LA", "ms", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Out Level", "Out", "dB", -20.0f, 20.0f, 40, true);
    FrontEndSetDefaults(*this, "Hard Attack", "Hard Attack", {0, 20, 0, 200, 0, -100, 1, 0});
    return configured;
}

// The release time goes second, before the two gains.
void EnveloperPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    float v[kParameterCount] = {};
    for (int32_t n = 1; n < kParameterCount; ++n)
        v[n] = FrontEndValue(*this, n);
    kernel_->EnveloperKernelSetParams(v[kAttackTime], v[kReleaseTime], v[kAttackGain], v[kReleaseGain],
                                      v[kThreshold], v[kLookahead], v[kOutLevel], sample_rate);
    // Lookahead is the one setting that adds latency.
    latency_.store(FrontEndLookAheadSamples(sample_rate, v[kLookahead]), std::memory_order_relaxed);
    process_result = kernel_->EnveloperKernelResult();
}

void EnveloperPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool EnveloperPlugin::Reset(int32_t ignored) {
    // The kernel's answer is what the caller gets; the base reset runs in either case.
    const bool cleared = kernel_ && kernel_->EnveloperKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

// s1, s2 and s3 are the steps of attack time, attack gain and release time, whereas release_gain
// is a value from -100 to 100. Corners are in pixels, with y growing downwards.
void EnveloperPlugin::EnvelopeCorners(float release_gain, int32_t s1, int32_t s2, int32_t s3, Corner* c) {
    // Single-precision constants in double arithmetic, as the drawing has always computed them:
    // trunc(0.48 x 50) is 23, not 24.
    const double k48 = double(0.48f), k3 = double(0.3f), k2 = double(0.2f), k01 = 0.01;
    // The release time has 119 steps, so t runs from 0 to 1.
    const double r = release_gain, t = double(s3) / 119.0;
    int32_t xr, yr, d;
    if (r >= 0.0) {
        // The gain enters xr twice, so the corner moves slowly at first. With s3 = 119 and r = 50,
        // a is 17 and xr is trunc(8.5 + 93) = 101; yr lies 10 above the sustain line. With r = 0
        // the corner falls on (93, kSustainLine).
        const int32_t a = TruncToInt(k3 * s3 * r * k01);
        xr = TruncToInt(a * r * k01 + 93.0);
        yr = kSustainLine - TruncToInt(t * r * k2);
        d = 30;
    } else {
        // e runs from 0 to 30, the latter at r = -100 and t = 0. What xr gains d loses, so the
        // foot xr + d stays at 123.
        const int32_t e = TruncToInt((1.0 - t) * r * -k3);
        xr = 93 + e;
        // Slides from 32 towards 56 as the gain falls: r = -50 gives 16 + 28 = 44.
        yr = TruncToInt((r * k01 + 1.0) * 32.0 + r * -k01 * 56.0);
        d = 30 - e;
    }
    // The attack corner reaches x = 14 + 50 = 64 at step 100, so it stays left of 93 and the line
    // never runs backwards there.
    const Corner corners[8] = {{0, kBaseLine},
                               {14, kBaseLine},
                               {14, kBaseLine - TruncToInt(k48 * s2)},
                               {14 + TruncToInt(0.5 * s1), kSustainLine},
                               {93, kSustainLine},
                               {xr, yr},
                               {xr + d, kBaseLine},
                               {200, kBaseLine}};
    for (int32_t i = 0; i < 8; ++i)
        c[i] = corners[i];
}

// The release gain is read as a value but the other three as steps, because EnvelopeCorners scales
// its pixels by step counts.
void EnveloperPlugin::BuildEnvelope() {
    Corner c[8];
    EnvelopeCorners(FrontEndValue(*this, kReleaseGain), PluginGetParameterStep(*this, kAttackTime),
                    PluginGetParameterStep(*this, kAttackGain), PluginGetParameterStep(*this, kReleaseTime),
                    c);
    graphics::PathClear(envelope_);
    graphics::PathMoveTo(envelope_, graphics::FloatPoint{float(c[0].x), float(c[0].y)});
    for (int32_t i = 1; i < 8; ++i)
        graphics::PathLineTo(envelope_, graphics::FloatPoint{float(c[i].x), float(c[i].y)});
}

void EnveloperPlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    // Parameter numbers start at 1, so 0 changes nothing on the graph.
    if (parameter != 0) MarkGraph();
}

void EnveloperPlugin::UpdateGraph() {
    if (!TakeGraphMark()) return;
    // The path is brought up to date before the graph is looked up, so a panel opened later finds
    // it ready.
    BuildEnvelope();
    if (widgets::GraphControl3* graph = Graph()) graph->ViewRedrawNow(nullptr, nullptr);
}

void EnveloperPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_enveloper", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    PanelAddTallSlider(kFader, this, link, kThreshold, back, s, 21, 15, kColour, kThresholdFader);
    PanelAddVerticalSlider(this, link, kAttackGain, back, s, 90, 26, kColour, kAttackGainSlider,
                           kAttackGainText, 123);
    PanelAddHorizontalSlider(this, link, kLookahead, back, s, -3, 186, kColour, kLookaheadSlider,
                             kLookaheadText, 120);
    PanelAddKnob(this, link, kAttackTime, back, s, 137, 121, kColour, kAttackKnob, kAttackTimeText, 0, 0);
    PanelAddKnob(this, link, kReleaseTime, back, s, 211, 121, kColour, kReleaseKnob, kReleaseTimeText, 0, 0);
    PanelAddVerticalSlider(this, link, kReleaseGain, back, s, 306, 26, kColour, kReleaseGainSlider,
                           kReleaseGainText, 123);
    PanelAddTallSlider(kFaderRight, this, link, kOutLevel, back, s, 344, 15, kColour, kOutFader);

    widgets::ViewPlacement placement;
    widgets::MakeViewPlacement(placement, kGraphId, kGraphX, kGraphY, kGraphW, kGraphH, 1, 1, 1, 1, 0, 0);
    auto* graph = new (std::nothrow) widgets::GraphControl3(back, placement, kGraphId);
    if (!graph) FrontEndOutOfMemory();
    // Graph() searches for this same id, so the constructor's id and kGraphId must agree.
    PanelStoreSlot(s, kGraphId, graph);
    graph->AppearanceSetStateImage(0, "fx_graph_enveloper");
    // The path's corners are fixed pixel positions, so a different graph size also calls for new
    // numbers in EnvelopeCorners.
    graph->GraphControl2SetPlotRect(widgets::FloatRect{4, 4, kGraphW - 8, kGraphH - 8});
    graph->group->children.push_back(&envelope_);
}

BuiltinPlugin* CreateEnveloperPlugin() {
    return new EnveloperPlugin();
}

} // namespace mizar::plugins::effects
