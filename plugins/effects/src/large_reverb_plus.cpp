/*
 * Extends the large reverb with adjustable low-band settings and a scale on the room size. Ten
 * shared parameters come first, then six of its own, and the index constants and the default list
 * depend on that order. Each push sends the complete set to the kernel and then picks up its
 * result. The panel uses the shared graph and stereo basis code, with the ids in kLook linking its
 * sliders to the front end.
 */
#include "plugins/effects/large_reverbs.h"

#include "plugins/framework/panel/panel_factories.h"
#include "widgets/controls/picture_view.h"

namespace mizar::plugins::effects {

namespace {
constexpr uint32_t kHiddenFlag = 0x40;
constexpr int32_t kFaderRight = 6;
constexpr float kPercent = 0.01f;

const LargeReverbLook kLook{LargeReverbPlusPlugin::kRoomShapeSlider,
                            LargeReverbPlusPlugin::kBalanceSlider,
                            LargeReverbFrontEnd::kBalanceLabel,
                            LargeReverbPlusPlugin::kGraphId,
                            238,
                            55,
                            175,
                            121,
                            150.0f,
                            "fx_graph_obsidianverb",
                            3.0f};
} // namespace

LargeReverbPlusPlugin::LargeReverbPlusPlugin() : LargeReverbFrontEnd(493, 367, kSlotCount, kLook) {
    PluginSetIdentity(*this, "ObsidianVerb", "Ob-Verb", kLargeReverbPlusId, 10, 0x20, 2022, 122, "Reverb");
}

// The configure answer is held back until the end, so the parameters are registered even when the
// kernel reports a failure.
int LargeReverbPlusPlugin::BuildParametersAndKernel() {
    const int32_t configured = MakeAndConfigure();
    LargeReverbAddCommon(*this);
    FrontEndAddLinear(*this, "Low Ratio", "LF-R.", "%", 20.0f, 200.0f, 90);
    FrontEndAddFrequency(*this, "Crossover", "Xover", "Hz", 100.0f, 1000.0f, 119);
    // High Cut is the thirteenth parameter here but the eleventh in the reverb with a fixed low
    // band, so its index cannot be shared between the two.
    FrontEndAddFrequency(*this, "High Cut", "HiCut", "Hz", 1200.0f, 12000.0f, 119);
    // The first 40 steps rise from -100 to -20 dB by 2 dB each, and the other 64 reach 12 dB by
    // 0.5 dB each.
    LargeReverbAddSplit(*this, "Low Level", "Lf-L.", "dB", -100.0f, -20.0f, 12.0f, 40, 104, true);
    FrontEndAddLinear(*this, "Diffusion", "Diff", "%", 0.0f, 100.0f, 100);
    FrontEndAddFlags(*this, kHiddenFlag);
    FrontEndAddLinear(*this, "ER Scale", "ERScal", "%", 1.0f, 100.0f, 99);
    FrontEndAddFlags(*this, kHiddenFlag);
    // Seventeen entries serve sixteen parameters, the first one being a filler for index 0. Low
    // Ratio starts at 60, Crossover at 400, Low Level at -10 and ER Scale at 100, which leaves the
    // room size unscaled.
    FrontEndSetDefaults(*this, "Chamber", "Chamber",
                        {0, 20, 10, 10, 5, 0.2, 50, 10, 100, 2.0, 50, 60, 400, 6000, -10, 100, 100});
    return configured;
}

void LargeReverbPlusPlugin::PushParameters(int32_t) {
    LargeReverbKernel* k = Kernel();
    if (!k) return;
    TakeRateChange();
    auto v = [this](int32_t n) { return FrontEndValue(*this, n); };
    // The scale shrinks the early-reflection room: the kernel sees a smaller room size.
    const float room = v(kRoomsize) * v(kErScale) * kPercent;
    // A room of 40 m at a scale of 50 arrives as 40 * 50 * 0.01 = 20 m. The product can fall to
    // 0.01 m, far below the 1 m minimum of the Roomsize parameter.
    k->LargeReverbKernelSetParams(v(kMix), v(kPredelay), v(kInitialDelay), room, v(kReverbtime), v(kDensity),
                                  v(kLowRatio), v(kCrossover), v(kLowLevel), v(kBalance), v(kHighCut),
                                  v(kSpread), float(int32_t(v(kRoomShape))), v(kStereoBasis), v(kDiffusion),
                                  sample_rate);
    process_result = k->LargeReverbKernelResult();
}

void LargeReverbPlusPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_obsidianverb", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    PanelAddHorizontalSlider(this, link, kPredelay, back, s, 14, 55, 3, kPredelaySlider, kPredelayText, 131);
    PanelAddHorizontalSlider(this, link, kRoomShape, back, s, 14, 98, 3, kRoomShapeSlider, kRoomShapeText,
                             131);
    PanelAddHorizontalSlider(this, link, kInitialDelay, back, s, 13, 206, 2, kInitialDelaySlider,
                             kInitialDelayText, 131);
    PanelAddHorizontalSlider(this, link, kSpread, back, s, 13, 252, 2, kSpreadSlider, kSpreadText, 131);
    PanelAddHorizontalSlider(this, link, kCrossover, back, s, 16, 301, 2, kCrossoverSlider, kCrossoverText,
                             131);
    PanelAddVerticalSlider(this, link, kRoomsize, back, s, 182, 44, 3, kRoomsizeSlider, kRoomsizeText, 113);
    PanelAddTracklessSlider(this, link, kBalance, back, s, 253, 8, 1, kBalanceSlider, kBalanceLabel,
                            kBalanceText, 7);
    PanelAddVerticalSlider(this, link, kLowRatio, back, s, 182, 194, 2, kLowRatioSlider, kLowRatioText, 123);
    PanelAddVerticalSlider(this, link, kLowLevel, back, s, 244, 194, 2, kLowLevelSlider, kLowLevelText, 123);
    PanelAddVerticalSlider(this, link, kHighCut, back, s, 311, 195, 2, kHighCutSlider, kHighCutText, 123);
    PanelAddVerticalSlider(this, link, kDensity, back, s, 375, 195, 2, kDensitySlider, kDensityText, 123);
    PanelAddVerticalSlider(this, link, kReverbtime, back, s, 439, 195, 2, kReverbtimeSlider, kReverbtimeText,
                           123);
    PanelAddTallSlider(kFaderRight, this, link, kMix, back, s, 413, 18, 1, kMixFader);
    // Whether a slider or a picture appears here depends on the kernel's input count, so the
    // kernel has to be configured before the panel is built.
    AddStereoBasis(back, 14, 141, kStereoBasisSlider, kStereoBasisText);
    AddGraph(back);
}

BuiltinPlugin* CreateLargeReverbPlusPlugin() {
    return new LargeReverbPlusPlugin();
}

} // namespace mizar::plugins::effects
