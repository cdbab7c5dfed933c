/*
 * Runs a gated reverb and draws its envelope as a filled outline on the panel. The constructor
 * prepares the outline's stroke and gradient once; later updates replace just its points. Each
 * push reads the parameters, sends them to the kernel, then stores the latency and the kernel's
 * result word. A change to an envelope parameter merely leaves a mark, which UpdateGraph takes to
 * rebuild the outline from the current values and to redraw the graph if there is one.
 */
#include "plugins/effects/envelope_reverb.h"

#include "graphics/gradient.h"
#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/core/view_placement.h"

#include <cmath>
#include <new>

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kPanelW = 679, kPanelH = 259;
constexpr int32_t kColour = 2;
constexpr int32_t kFaderRight = 6;
constexpr int32_t kGraphX = 9, kGraphY = 55;
// The closing edge lies below the drawing area, so only the outline and its fill show.
constexpr int32_t kBelowArea = 100, kPeak = 10;
// The five times together are scaled to this width, so the outline shows their proportions and not
// their absolute lengths.
constexpr float kEnvelopeWidth = 400.0f;
} // namespace

EnvelopeReverbPlugin::EnvelopeReverbPlugin() : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount) {
    PluginSetIdentity(*this, "ViRezu", "ViRezu", kEnvelopeReverbId, 10, 0x20, 2023, 123, "Reverb");
    envelope_.SetStrokeColor(graphics::ColorRgba(1, 154, 250, 255));
    envelope_.SetStrokeWidth(3.0f);
    graphics::RefPtr<graphics::Gradient> g = graphics::GradientCreate();
    if (!g) FrontEndOutOfMemory();
    graphics::GradientSetKind(*g, graphics::GradientKind::Vertical);
    g->geometry = graphics::FloatSegment{0.0f, 0.0f, float(kGraphW), float(kGraphH)};
    graphics::GradientSetBounds(*g, 0, 0, kGraphW, kGraphH);
    // Both stops share one colour and differ in alpha alone, so the fill fades from opaque at 0 to
    // fully transparent at 1.
    graphics::GradientSetStop(*g, graphics::ColorRgba(228, 254, 196, 255), 0, 0.0f);
    graphics::GradientSetStop(*g, graphics::ColorRgba(228, 254, 196, 0), 1, 1.0f);
    envelope_.SetPaintGradient(g);
}

// The graph only borrows the outline; the kernel goes first, the outline with the front-end.
EnvelopeReverbPlugin::~EnvelopeReverbPlugin() {
    kernel_.reset();
}

// The nothrow new sends a failure through FrontEndOutOfMemory, since BuildParametersAndKernel uses
// the kernel unchecked.
std::unique_ptr<EnvelopeReverbKernel> EnvelopeReverbPlugin::MakeKernel() {
    std::unique_ptr<EnvelopeReverbKernel> k(new (std::nothrow) EnvelopeReverbKernel());
    if (!k) FrontEndOutOfMemory();
    return k;
}

// Parameters are numbered from 1 in the order they are added, and the defaults follow that order
// after a filler 0: Mix 50, Original delay 0, Predelay 0, Attack 10. Moving or inserting one means
// changing the defaults and the indices together.
int EnvelopeReverbPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(nullptr);
    const int32_t configured =
        kernel_->EnvelopeReverbKernelConfigure(input_channels, output_channels, sample_rate);
    FrontEndAddLinear(*this, "Mix", "Mix", "%", 0.0f, 100.0f, 100);
    // 10 ms a step up to 500 ms, then 90 ms a step up to 5 s.
    FrontEndAddParameter(*this, new (std::nothrow)
                                    SplitRangeParameter("Original delay", "OrgDel", "ms", 0.0f, 500.0f,
                                                        5000.0f, 50, 100, this, false, "%f", 0));
    // 990 ms over 99 steps is 10 ms a step. The lower limit of 10 ms matters here and for the
    // other four envelope times, because EnvelopePoints divides by their sum.
    FrontEndAddLinear(*this, "Predelay", "PreDel", "ms", 10.0f, 1000.0f, 99);
    FrontEndAddLinear(*this, "Attack", "Attack", "ms", 10.0f, 1000.0f, 99);
    FrontEndAddLinear(*this, "Decay", "Decay", "ms", 10.0f, 1000.0f, 99);
    FrontEndAddLinear(*this, "Sustain", "Sus", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Hold", "Hold", "ms", 10.0f, 1000.0f, 99);
    FrontEndAddLinear(*this, "Release", "Rel", "ms", 10.0f, 1000.0f, 99);
    FrontEndAddLinear(*this, "Density", "Densty", "%", 0.0f, 100.0f, 100);
    FrontEndAddFrequency(*this, "Crossover", "Xover", "Hz", 100.0f, 1000.0f, 119);
    // 2 dB a step up to -20 dB, then 0.5 dB a step up to +12 dB.
    FrontEndAddParameter(*this,
                         new (std::nothrow) SplitRangeParameter("Low Level", "Lf-L.", "dB", -100.0f, -20.0f,
                                                                12.0f, 40, 104, this, true, "%f", 0));
    FrontEndAddFrequency(*this, "High Cut", "HiCut", "Hz", 1000.0f, 12000.0f, 119);
    FrontEndAddLinear(*this, "Spread", "Spread", "%", 0.0f, 200.0f, 100);
    // Predelay 0 lies below its range: the parameter takes its lowest step, 10 ms.
    FrontEndSetDefaults(*this, "Gated Reverb", "Gated Reverb",
                        {0, 50, 0, 0, 10, 10, 100, 10, 20, 50, 500, 0, 5000, 100});
    return configured;
}

// Sends the full set whichever parameter changed. With Mix at 30 the kernel gets 70 as the dry
// share and 30 as the mix.
void EnvelopeReverbPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    TakeRateChange();
    float v[kParameterCount] = {};
    for (int32_t n = 1; n < kParameterCount; ++n)
        v[n] = FrontEndValue(*this, n);
    // The dry share is the complement of the mix; the kernel's clamp answer is not kept.
    kernel_->EnvelopeReverbKernelSetParams(100.0f - v[kMix], v[kOriginalDelay], v[kMix], v[kPredelay],
                                           v[kAttack], v[kDecay], v[kSustain], v[kHold], v[kRelease],
                                           v[kDensity], v[kCrossover], v[kLowLevel], v[kHighCut], v[kSpread],
                                           sample_rate);
    // The original delay alone counts as latency; the predelay does not. At 22050 Hz a delay of 10
    // ms makes 220.5 samples, stored as 220.
    const double samples = std::trunc(double(sample_rate) * double(v[kOriginalDelay]) * 0.001);
    // Relaxed order is enough for a lone number: no other data is published through it.
    latency_.store(int32_t(samples), std::memory_order_relaxed);
    // Read after the parameters are set, so the word reflects this push.
    process_result = kernel_->EnvelopeReverbKernelResult();
}

void EnvelopeReverbPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool EnvelopeReverbPlugin::Reset(int32_t ignored) {
    // Without a kernel the answer is false, yet the base reset still runs.
    const bool cleared = kernel_ && kernel_->EnvelopeReverbKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

void EnvelopeReverbPlugin::SetSampleRate(float rate) {
    // Compared before the base call, because sample_rate holds the new rate afterwards.
    const bool changed = rate != sample_rate;
    EffectPanelPlugin::SetSampleRate(rate);
    // With no kernel yet there is nothing to resize: BuildParametersAndKernel configures it at the
    // rate that holds by then.
    if (!changed || !kernel_) return;
    try {
        // The lines hold 5 s at the configured rate: a new rate needs lines of its own length.
        kernel_->EnvelopeReverbKernelConfigure(input_channels, output_channels, sample_rate);
    } catch (...) {
        // A refused allocation leaves the kernel unconfigured: it then passes nothing through.
    }
}

// Turns predelay, attack, decay, sustain, hold and release, in that order, into seven points. The
// sustain is a level in percent and takes no width; the other five are times laid end to end. y
// grows downwards, from kPeak at full level to h at silence.
void EnvelopeReverbPlugin::EnvelopePoints(float a, float b, float c, float s, float d, float e,
                                          int32_t graph_height, Point* p) {
    const int32_t h = graph_height - 8;
    // Every time is at least 10 ms, so the sum is never 0; each segment is truncated on its own.
    const float k = kEnvelopeWidth / (a + b + c + d + e);
    // With times 10, 10, 10, 10 and 20, k is 400 / 60 = 6.67, and the x values come out as 66,
    // 132, 198, 264 and 397. Truncating each segment can leave the end a few pixels short of 400.
    const int32_t x1 = int32_t(std::trunc(a * k));
    const int32_t x2 = x1 + int32_t(std::trunc(b * k));
    const int32_t x3 = x2 + int32_t(std::trunc(c * k));
    const int32_t x4 = x3 + int32_t(std::trunc(d * k));
    const int32_t x5 = x4 + int32_t(std::trunc(e * k));
    // For h = 90, a sustain of 50 % gives 0.5 x 80 + 10 = 50. 100 % lands on kPeak and 0 % on h.
    const int32_t ys = int32_t(std::trunc((1.0f - s * 0.01f) * float(h - kPeak))) + kPeak;
    // The predelay shows as empty space, since the outline starts at x1. The first and last points
    // drop straight down to the hidden closing edge.
    const Point points[7] = {{x1, kBelowArea}, {x1, h}, {x2, kPeak},     {x3, ys},
                             {x4, ys},         {x5, h}, {x5, kBelowArea}};
    for (int32_t i = 0; i < 7; ++i)
        p[i] = points[i];
}

// The range test needs kPredelay to kRelease to be consecutive numbers.
void EnvelopeReverbPlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    // Only the envelope's six values shape the outline.
    if (parameter >= kPredelay && parameter <= kRelease) MarkGraph();
}

void EnvelopeReverbPlugin::UpdateGraph() {
    if (!TakeGraphMark()) return;
    Point p[7];
    EnvelopePoints(FrontEndValue(*this, kPredelay), FrontEndValue(*this, kAttack),
                   FrontEndValue(*this, kDecay), FrontEndValue(*this, kSustain), FrontEndValue(*this, kHold),
                   FrontEndValue(*this, kRelease), kGraphH, p);
    // Without clearing, the new points would be added to the previous outline.
    graphics::PathClear(envelope_);
    graphics::PathMoveTo(envelope_, graphics::FloatPoint{float(p[0].x), float(p[0].y)});
    for (int32_t i = 1; i < 7; ++i)
        graphics::PathLineTo(envelope_, graphics::FloatPoint{float(p[i].x), float(p[i].y)});
    graphics::PathClose(envelope_);
    ++outlines_;
    // The outline is rebuilt even without a graph, so it is current when one is built later.
    if (graph_) graph_->ViewRedrawNow(nullptr, nullptr);
}

void EnvelopeReverbPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_virezu", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    PanelAddHorizontalSlider(this, link, kOriginalDelay, back, s, 12, 22, kColour, kOriginalDelaySlider,
                             kOriginalDelayText, 131);
    // One row of knobs, 72 pixels apart, that follows the order of the envelope's stages; the loop
    // gives them a common y of 163.
    const struct {
        int32_t parameter, x, colour, id, text;
    } knobs[] = {{kPredelay, 10, 2, kPredelayKnob, kPredelayText},
                 {kAttack, 82, 3, kAttackKnob, kAttackText},
                 {kDecay, 154, 1, kDecayKnob, kDecayText},
                 {kSustain, 226, 2, kSustainKnob, kSustainText},
                 {kHold, 298, 5, kHoldKnob, kHoldText},
                 {kRelease, 370, 4, kReleaseKnob, kReleaseText}};
    for (const auto& k : knobs)
        PanelAddKnob(this, link, k.parameter, back, s, k.x, 163, k.colour, k.id, k.text, 0, 0);
    const struct {
        int32_t parameter, y, id, text;
    } sliders[] = {{kDensity, 28, kDensitySlider, kDensityText},
                   {kSpread, 71, kSpreadSlider, kSpreadText},
                   {kHighCut, 121, kHighCutSlider, kHighCutText},
                   {kCrossover, 171, kCrossoverSlider, kCrossoverText},
                   {kLowLevel, 214, kLowLevelSlider, kLowLevelText}};
    for (const auto& l : sliders)
        PanelAddHorizontalSlider(this, link, l.parameter, back, s, 452, l.y, kColour, l.id, l.text, 131);
    PanelAddTallSlider(kFaderRight, this, link, kMix, back, s, 601, 57, kColour, kMixFader);

    widgets::ViewPlacement placement;
    widgets::MakeViewPlacement(placement, kGraphId, kGraphX, kGraphY, kGraphW, kGraphH, 1, 1, 1, 1, 0, 0);
    graph_ = new (std::nothrow) widgets::GraphControl3(back, placement, kGraphId);
    if (!graph_) FrontEndOutOfMemory();
    PanelStoreSlot(s, kGraphId, graph_);
    graph_->AppearanceSetStateImage(0, "fx_graph_virezu");
    // The 8 taken off the height matches the 8 that EnvelopePoints subtracts; change both
    // together.
    graph_->GraphControl2SetPlotRect(widgets::FloatRect{4, 4, kGraphW - 8, kGraphH - 8});
    // The group gets the address of the member itself, so points rebuilt in place by UpdateGraph
    // need no second push_back.
    graph_->group->children.push_back(&envelope_);
}

BuiltinPlugin* CreateEnvelopeReverbPlugin() {
    return new EnvelopeReverbPlugin();
}

} // namespace mizar::plugins::effects
