/*
 * Runs a stereo spread effect with a lower and an upper frequency, and draws a curve of the band
 * between them. PushParameters hands the settings to the kernel, while panel edits merely mark the
 * graph as outdated. UpdateGraph later takes that mark, lets BandPattern compute one value per
 * pixel and passes the result to the graph control. The drawing works from parameter steps and
 * intensities alone and reads nothing back from the kernel.
 */
#include "plugins/effects/stereo_exciter.h"

#include "plugins/framework/panel/panel_factories.h"
#include "widgets/controls/colour_table.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/sliders.h"
#include "widgets/core/view_placement.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kPanelW = 500, kPanelH = 216;
constexpr int32_t kBlue = 1;
constexpr double kPi = 3.1415; // the drawing's own value of pi
// Multiplied by the graph height and a percentage: 100 % on a height of 100 gives -40.
constexpr double kScale = -0.004;
constexpr double kTailFollow = 0.1;

// Rounds towards zero, so -0.9 becomes 0. Tail relies on this: a value that shrinks to 0 ends its
// cosine run.
int32_t Trunc(double v) {
    return int32_t(std::trunc(v));
}

// One tail from `from` (exclusive of the band edge) towards `to`, stepping by `dir`: the cosine runs on
// until its first sign change, then everything is smoothed from the edge so it decays 0.9 a pixel.
// Without a band width there is no cosine, only the decay from the edge.
void Tail(int32_t* v, int32_t edge, int32_t to, int32_t dir, int32_t xl, double amp, double m, int32_t d,
          double h) {
    // Nothing lies beyond the edge on this side, for instance when the band reaches the last
    // pixel.
    if (dir < 0 ? edge <= to : edge >= to) return;
    if (d > 0) {
        for (int32_t x = edge + dir; dir < 0 ? x >= to : x <= to; x += dir) {
            // The phase is counted from the band's lower edge for both tails, so the cosine
            // continues the one inside the band. The amplitude stays at the intensity of the
            // tail's own edge.
            v[x] = Trunc(kScale * h * amp * std::cos(kPi * m * double(x - xl) / double(d)));
            // Stops at a zero as well as at a change of sign. The pixel that ends the run keeps
            // its value, and those beyond it are still 0 from the initial clearing. The 64-bit
            // product cannot overflow.
            if (!(int64_t(v[x]) * v[x - dir] > 0)) break;
        }
    }
    // With an edge of -40 and zeros beyond, the tail reads -40, -36, -32: the first pixel repeats
    // the edge, then each moves a tenth of the way to the old value.
    double acc = v[edge];
    for (int32_t x = edge + dir; dir < 0 ? x >= to : x <= to; x += dir) {
        // Saved before it is overwritten, because the smoothing follows the cosine value that
        // stood here.
        const int32_t old = v[x];
        v[x] = Trunc(acc);
        acc += kTailFollow * (double(old) - acc);
    }
}
} // namespace

StereoSpreadPlugin::StereoSpreadPlugin() : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount) {
    PluginSetIdentity(*this, "StereoSpread", "Stereo", kStereoSpreadId, 10, 0x20, 0, 0, "Special");
}

StereoSpreadPlugin::~StereoSpreadPlugin() {
    kernel_.reset();
    values_.reset();
}

std::unique_ptr<StereoSpreadKernel> StereoSpreadPlugin::MakeKernel() {
    std::unique_ptr<StereoSpreadKernel> k(new (std::nothrow) StereoSpreadKernel());
    if (!k) FrontEndOutOfMemory();
    return k;
}

// The kernel is configured for the channel counts only; the sample rate reaches it with each
// parameter push.
int StereoSpreadPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    const int32_t configured = kernel_->StereoSpreadKernelConfigure(input_channels, output_channels);
    FrontEndAddFrequency(*this, "Lower", "Lower", "Hz", 20.0f, 20000.0f, 100);
    FrontEndAddFrequency(*this, "Upper", "Upper", "Hz", 20.0f, 20000.0f, 100);
    // Ten steps from 2 to 12 keep the order a whole number.
    FrontEndAddLinear(*this, "Order", "Order", "n", 2.0f, 12.0f, 10);
    FrontEndAddLinear(*this, "Lower Intensity", "LowInt", "%", -100.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Upper Intensity", "UppInt", "%", -100.0f, 100.0f, 100);
    FrontEndSetDefaults(*this, "init", "init", {0, 200, 2000, 8, 100, 100});
    // Lower never rises above Upper: either one drags the other along.
    GetParameter(kLower)->SetLink(GetParameter(kUpper), 0);
    // The flag is 1 on the parameter that must stay above and 0 on the one that must stay below,
    // so the two links belong together.
    GetParameter(kUpper)->SetLink(GetParameter(kLower), 1);
    return configured;
}

void StereoSpreadPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    TakeRateChange();
    auto v = [this](int32_t n) { return FrontEndValue(*this, n); };
    kernel_->StereoSpreadKernelSetParams(v(kLower), v(kUpper), v(kOrder), v(kLowerIntensity),
                                         v(kUpperIntensity), sample_rate);
    process_result = kernel_->StereoSpreadKernelResult();
}

void StereoSpreadPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool StereoSpreadPlugin::Reset(int32_t ignored) {
    // False means there was no kernel or its reset returned something other than 0; the base reset
    // runs in both cases.
    const bool cleared = kernel_ && kernel_->StereoSpreadKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

// Fills v with the curve for band edges sl and su, given as steps, and intensities a and b in
// percent. The upper edge may land on pixel w itself, so v needs room for at least w + 1 values
// although the curve has w.
void StereoSpreadPlugin::BandPattern(int32_t sl, int32_t su, int32_t lower_steps, int32_t upper_steps,
                                     float a, float b, float order, int32_t w, int32_t h, int32_t* v) {
    for (int32_t x = 0; x < w; ++x)
        v[x] = 0;
    if (sl == su) {
        // Single-precision factors in double arithmetic: step 100 stays 100, 50 and 50 become 49 and 50.
        sl = Trunc(sl * double(0.99f));
        su = Trunc(su * double(1.01f));
    }
    // Step 50 of 100 on a width of 200 gives pixel 100. A parameter without steps maps to 0 rather
    // than dividing by zero.
    const int32_t xl = std::clamp(lower_steps > 0 ? sl * w / lower_steps : 0, 0, w);
    // Using xl as the lower bound keeps the band width from going negative, even if the steps
    // arrive in reverse order.
    const int32_t xu = std::clamp(upper_steps > 0 ? su * w / upper_steps : 0, xl, w);
    // The number of half waves across the band: order 8 gives 7.
    const double m = double(order) - 1.0, hh = double(h);
    const int32_t d = xu - xl;
    if (d == 0) {
        // Both edges at one pixel: the single band point at the lower intensity.
        v[xl] = Trunc(kScale * hh * double(a));
    } else {
        // The intensity runs in a straight line from a at the lower edge to b at the upper edge,
        // and the cosine is scaled by it.
        const double slope = (double(b) - double(a)) / double(d);
        for (int32_t x = xl; x <= xu; ++x) {
            const int32_t i = x - xl;
            v[x] = Trunc(kScale * hh * (double(a) + slope * i) * std::cos(kPi * m * double(i) / double(d)));
        }
    }
    // Both tails start from the finished edge values, so they must follow the band.
    Tail(v, xl, 0, -1, xl, double(a), m, d, hh);
    Tail(v, xu, w - 1, 1, xl, double(b), m, d, hh);
}

void StereoSpreadPlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    // Only a mark is set here; the curve is computed in UpdateGraph, so an edit does not pay for
    // the drawing itself.
    if (parameter != 0) MarkGraph();
}

void StereoSpreadPlugin::UpdateGraph() {
    // The mark is taken before the graph is tested, so it is taken even when no graph exists.
    if (!TakeGraphMark() || !graph_) return;
    if (!values_) {
        // Allocated on first use and kept for later curves. The extra entries cover pixel kGraphW,
        // which BandPattern may write; that one is not handed to the graph.
        values_.reset(new (std::nothrow) int32_t[kGraphW + 10]());
        if (!values_) FrontEndOutOfMemory();
    }
    BandPattern(PluginGetParameterStep(*this, kLower), PluginGetParameterStep(*this, kUpper),
                GetParameter(kLower)->StepCount(), GetParameter(kUpper)->StepCount(),
                FrontEndValue(*this, kLowerIntensity), FrontEndValue(*this, kUpperIntensity),
                FrontEndValue(*this, kOrder), kGraphW, kGraphH, values_.get());
    // The shift by one comes after the whole calculation, because the tails test signs and zeros
    // on the unshifted values.
    for (int32_t x = 0; x < kGraphW; ++x)
        values_[x] -= 1;
    graph_->GraphSetLayerData(values_.get(), kGraphW, 0);
    graph_->ViewRedrawNow(nullptr, nullptr);
    ++curves_;
}

void StereoSpreadPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_stereospread", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    PanelAddVerticalSlider(this, link, kLowerIntensity, back, s, 27, 20, kBlue, kLowerIntensitySlider,
                           kLowerIntensityText, 123);
    PanelAddVerticalSlider(this, link, kUpperIntensity, back, s, 369, 19, kBlue, kUpperIntensitySlider,
                           kUpperIntensityText, 123);
    PanelAddKnob(this, link, kOrder, back, s, 421, 69, kBlue, kOrderKnob, kOrderText, 0, 0);
    PanelAddValueReadout(this, link, kUpper, back, s, 358, 162, kBlue, kUpperText, 48, 1, 3);
    PanelAddValueReadout(this, link, kLower, back, s, 358, 194, kBlue, kLowerText, 48, 1, 3);

    // One slider with two thumbs: value 0 the upper frequency on the upper track, value 1 the lower.
    widgets::ViewPlacement placement;
    widgets::MakeViewPlacement(placement, kFrequencySlider, 63, 162, 294, 50, 1, 1, 1, 1, 0, 0);
    widgets::HorizontalSliderKind2* slider = nullptr;
    try {
        // This slider is built directly, not by a panel factory, so its slot, images, bindings and
        // colour are all set by hand below.
        slider = new widgets::HorizontalSliderKind2(back, placement, kFrequencySlider);
    } catch (const std::bad_alloc&) {
        FrontEndOutOfMemory();
    }
    PanelStoreSlot(s, kFrequencySlider, slider);
    // Both tracks run from x 12 to 282, so equal positions of the two thumbs line up vertically.
    slider->ValueControlSetTrack(widgets::FloatPoint{12, 13}, widgets::FloatPoint{282, 13},
                                 widgets::FloatPoint{11.5f, 12}, 0);
    slider->ValueControlSetTrack(widgets::FloatPoint{12, 34}, widgets::FloatPoint{282, 34},
                                 widgets::FloatPoint{11.5f, 15}, 1);
    slider->AppearanceSetStateImage(0, "fx_thumb_03_00", 0, 0);
    slider->AppearanceSetStateImage(1, "fx_thumb_04_00", 0, 0);
    slider->AppearanceSetStateImage(4, "fx_horiz_05_00", 0, 0);
    slider->AppearanceSetStateImage(3, "fx_horiz_06_00", 0, 0);
    // The value numbers must match the tracks above: 0 for the upper frequency, 1 for the lower.
    PanelBindControl(this, slider, link, kUpper, 0);
    PanelBindControl(this, slider, link, kLower, 1);
    slider->ViewSendMessageToTree(intptr_t(widgets::ColorTableGetValue(kBlue)),
                                  reinterpret_cast<intptr_t>(widgets::ColorTableGetName(kBlue)), false);

    widgets::MakeViewPlacement(placement, kGraphId, 73, 7, kGraphW, kGraphH, 1, 0, 1, 1, 0, 0);
    try {
        // The pointer is kept because UpdateGraph draws through it and returns early while it is
        // null.
        graph_ = new widgets::CurveGraph(back, placement);
    } catch (const std::bad_alloc&) {
        FrontEndOutOfMemory();
    }
    graph_->AppearanceSetStateImage(0, "fx_graph_stereospread");
    graph_->GraphSetVisibleArea(widgets::FloatRect{5, 5, kGraphW - 4, kGraphH - 4});
    // The zero line at the middle height of the visible area.
    graph_->layerOrigin[0] = widgets::FloatPoint{5, 76};
}

BuiltinPlugin* CreateStereoSpreadPlugin() {
    return new StereoSpreadPlugin();
}

} // namespace mizar::plugins::effects
