/*
 * Builds a reverb plugin around a shared kernel and also supplies the ten parameters that the
 * larger reverb reuses. The build step makes the kernel first, then registers the parameters in an
 * order that the index constants and the default list both follow. Parameter pushes read those
 * values back and send them to the kernel with fixed low-band settings. The panel binds controls
 * to the parameters and leaves the graph to the shared front end.
 */
#include "plugins/effects/large_reverbs.h"

#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/picture_view.h"

namespace mizar::plugins::effects {

namespace {
constexpr uint32_t kHiddenFlag = 0x40;
constexpr int32_t kFaderRight = 6;
// The tail's low band is fixed in this reverb.
constexpr float kLowRatio = 100.0f, kCrossover = 400.0f, kLowLevel = 0.0f;

// The room shape and balance ids here must be the ones PanelBuild gives its sliders, since the
// front end looks the controls up by them.
const LargeReverbLook kLook{LargeReverbPlugin::kRoomShapeSlider,
                            LargeReverbPlugin::kBalanceSlider,
                            LargeReverbFrontEnd::kBalanceLabel,
                            0,
                            230,
                            55,
                            150,
                            102,
                            121.0f,
                            "fx_graph_opalverb",
                            1.0f};
} // namespace

// The first centre_step steps cover lo to centre and the rest cover centre to hi. Predelay takes
// 50 steps of 1 ms up to 50 ms, then 75 steps of 2 ms up to 200 ms.
void LargeReverbAddSplit(BuiltinPlugin& p, const char* name, const char* short_name, const char* unit,
                         float lo, float centre, float hi, int32_t centre_step, int32_t steps, bool sign) {
    FrontEndAddParameter(p, new (std::nothrow) SplitRangeParameter(name, short_name, unit, lo, centre, hi,
                                                                   centre_step, steps, &p, sign, "%f", 0));
}

// Both reverbs call this before adding their own parameters, so these ten keep the same indices in
// each. The shared front end relies on that for room shape, balance and stereo basis.
void LargeReverbAddCommon(BuiltinPlugin& p) {
    FrontEndAddLinear(p, "Mix", "Mix", "%", 0.0f, 100.0f, 100);
    LargeReverbAddSplit(p, "Predelay", "PreDel", "ms", 0.0f, 50.0f, 200.0f, 50, 125, false);
    LargeReverbAddSplit(p, "Roomsize", "Room", "m", 1.0f, 40.0f, 200.0f, 39, 79, false);
    FrontEndAddLinear(p, "Room Shape", "Shape", "", 3.0f, 7.0f, 4);
    FrontEndAddLinear(p, "Stereo-Basis", "Basis", "m", 0.0f, 2.0f, 20);
    FrontEndAddLinear(p, "Balance ER/Rev", "ER/Rev", "%", 0.0f, 100.0f, 100);
    LargeReverbAddSplit(p, "Initial Delay", "Ini", "ms", 0.0f, 50.0f, 200.0f, 50, 125, false);
    FrontEndAddLinear(p, "Spread", "Spread", "%", 0.0f, 200.0f, 100);
    LargeReverbAddSplit(p, "Reverbtime", "Time", "sec", 0.5f, 5.0f, 20.0f, 90, 120, false);
    FrontEndAddLinear(p, "Density", "Dens.", "%", 0.0f, 100.0f, 100);
}

LargeReverbPlugin::LargeReverbPlugin() : LargeReverbFrontEnd(462, 286, kSlotCount, kLook) {
    PluginSetIdentity(*this, "OpalVerb", "OpalVerb", kLargeReverbId, 10, 0x20, 2021, 121, "Reverb");
}

int LargeReverbPlugin::BuildParametersAndKernel() {
    const int32_t configured = MakeAndConfigure();
    LargeReverbAddCommon(*this);
    FrontEndAddFrequency(*this, "High Cut", "HiCut", "Hz", 1200.0f, 12000.0f, 119);
    FrontEndAddLinear(*this, "Diffusion", "Diffusion", "%", 0.0f, 100.0f, 100);
    // The call names no parameter, so it has to stay right after the Diffusion line it is meant
    // for. The panel has no control for that one.
    FrontEndAddFlags(*this, kHiddenFlag);
    // The leading 0 stands for index 0, ahead of the first parameter. Mix then starts at 20,
    // Predelay at 10, and the last entry sets Diffusion to 100.
    FrontEndSetDefaults(*this, "Chamber", "Chamber",
                        {0, 20, 10, 10, 5, 0.2, 50, 10, 100, 2.0, 50, 6000, 100});
    return configured;
}

void LargeReverbPlugin::PushParameters(int32_t) {
    LargeReverbKernel* k = Kernel();
    if (!k) return;
    // The answer is not needed, because every push sends all values together with the current
    // rate.
    TakeRateChange();
    // Room shape is read the same way but cut to a whole number below, so 5.7 would arrive as 5.
    auto v = [this](int32_t n) { return FrontEndValue(*this, n); };
    // The kernel's clamp answer is dropped: the host reads the result word.
    k->LargeReverbKernelSetParams(v(kMix), v(kPredelay), v(kInitialDelay), v(kRoomsize), v(kReverbtime),
                                  v(kDensity), kLowRatio, kCrossover, kLowLevel, v(kBalance), v(kHighCut),
                                  v(kSpread), float(int32_t(v(kRoomShape))), v(kStereoBasis), v(kDiffusion),
                                  sample_rate);
    process_result = k->LargeReverbKernelResult();
}

void LargeReverbPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_opalverb", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    PanelAddHorizontalSlider(this, link, kPredelay, back, s, 14, 36, 3, kPredelaySlider, kPredelayText, 131);
    PanelAddHorizontalSlider(this, link, kRoomShape, back, s, 14, 79, 3, kRoomShapeSlider, kRoomShapeText,
                             131);
    AddStereoBasis(back, 14, 122, kStereoBasisSlider, kStereoBasisText);
    PanelAddHorizontalSlider(this, link, kInitialDelay, back, s, 14, 186, 2, kInitialDelaySlider,
                             kInitialDelayText, 131);
    PanelAddHorizontalSlider(this, link, kSpread, back, s, 14, 229, 2, kSpreadSlider, kSpreadText, 131);
    PanelAddVerticalSlider(this, link, kRoomsize, back, s, 182, 25, 3, kRoomsizeSlider, kRoomsizeText, 113);
    // kBalanceLabel is the left text, which the front end rewrites with the complement of the
    // balance.
    PanelAddTracklessSlider(this, link, kBalance, back, s, 233, 8, 1, kBalanceSlider, kBalanceLabel,
                            kBalanceText, 7);
    PanelAddKnob(this, link, kHighCut, back, s, 165, 172, 2, kHighCutKnob, kHighCutText, 0, 0);
    PanelAddKnob(this, link, kDensity, back, s, 239, 172, 2, kDensityKnob, kDensityText, 0, 0);
    PanelAddKnob(this, link, kReverbtime, back, s, 313, 172, 2, kReverbtimeKnob, kReverbtimeText, 0, 0);
    PanelAddTallSlider(kFaderRight, this, link, kMix, back, s, 382, 19, 1, kMixFader);
    AddGraph(back);
}

BuiltinPlugin* CreateLargeReverbPlugin() {
    return new LargeReverbPlugin();
}

} // namespace mizar::plugins::effects
