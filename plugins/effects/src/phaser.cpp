/*
 * Front end of the phaser: it declares the parameters, owns the kernel that works on the audio and
 * lays out the panel. BuildParametersAndKernel makes the kernel and then adds the parameters,
 * whose order gives the numbers used by the other methods. After that PushParameters gathers the
 * current values and hands them to the kernel in one call, while Process runs audio through the
 * same kernel. PanelBuild ties controls to parameter numbers and asks the kernel for its input
 * count, so the kernel has to exist before the panel can take its mono layout.
 */
#include "plugins/effects/modulation.h"

#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/picture_view.h"

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kPanelW = 444, kPanelH = 230;
// Set on the parameters that PanelBuild gives no control: Mix, Dir. Env-Mod., Warmth, FB Filter
// and both cutoffs.
constexpr uint32_t kHiddenFlag = 0x40;

// The range splits at 1 Hz: 50 steps of 0.02 Hz lead up to it, and the other 50 steps of 0.18 Hz
// go on to 10 Hz. The first LFO's default of 0.1 Hz is therefore step 5.
void AddSpeed(BuiltinPlugin& p, const char* name, const char* short_name) {
    FrontEndAddParameter(p, new (std::nothrow) SplitRangeParameter(name, short_name, "Hz", 0.0f, 1.0f, 10.0f,
                                                                   50, 100, &p, false, "%f", 0));
}
} // namespace

PhaserPlugin::PhaserPlugin() : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount) {
    PluginSetIdentity(*this, "Phaser", "Phaser", kPhaserId, 10, 0x20, 2014, 114, "Modulation");
}

PhaserPlugin::~PhaserPlugin() {
    // The kernel was given this object as its owner, so it goes here, while the plug-in's other
    // members and its base still exist.
    kernel_.reset();
}

int PhaserPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(this);
    // The rate goes with every push.
    const int32_t configured = kernel_->PhaserKernelConfigure(input_channels, output_channels);

    // Parameters are numbered in the order they are added, from 1. Moving a line here shifts the
    // defaults below and the numbers used in PushParameters and PanelBuild.
    AddSpeed(*this, "Speed LFO 1", "Speed1");
    AddSpeed(*this, "Speed LFO 2", "Speed2");
    FrontEndAddLinear(*this, "LFO 1 / LFO 2", "1 / 2", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Color", "Color", "%", 0.0f, 100.0f, 100);
    FrontEndAddFrequency(*this, "Sweep Floor", "Floor", "Hz", 20.0f, 20000.0f, 100);
    FrontEndAddFrequency(*this, "Sweep Ceiling", "Ceilng", "Hz", 20.0f, 20000.0f, 100);
    FrontEndAddLinear(*this, "Order", "Order", "n", 4.0f, 12.0f, 8);
    FrontEndAddLinear(*this, "Env-Modulation", "EnvMod", "%", -100.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Stereophase", "Phase", kDegreeUnit, -180.0f, 180.0f, 36, true);
    FrontEndAddLinear(*this, "Mix", "Mix", "%", -100.0f, 100.0f, 100, true);
    // The flag lands on the parameter added just before, so this call must stay directly behind
    // it.
    FrontEndAddFlags(*this, kHiddenFlag);
    FrontEndAddLinear(*this, "Dir. Env-Mod.", "DrEvMd", "%", -100.0f, 100.0f, 100);
    FrontEndAddFlags(*this, kHiddenFlag);
    FrontEndAddSwitch(*this, "Warmth", "Warmth", {"OFF", "ON"});
    FrontEndAddFlags(*this, kHiddenFlag);
    FrontEndAddSwitch(*this, "FB Filter", "Fb Flt", {"OFF", "ON"});
    FrontEndAddFlags(*this, kHiddenFlag);
    FrontEndAddFrequency(*this, "LP Cutoff", "LP Cut", "Hz", 20.0f, 20000.0f, 119);
    FrontEndAddFlags(*this, kHiddenFlag);
    FrontEndAddFrequency(*this, "HP Cutoff", "HP Cut", "Hz", 20.0f, 2000.0f, 119);
    FrontEndAddFlags(*this, kHiddenFlag);

    // Numbers are needed from here on, because the links below fetch their parameters by number.
    PluginNumberParameters(*this);
    // The floor never rises above the ceiling: it pushes the ceiling up, the ceiling pulls it down.
    GetParameter(kSweepFloor)->SetLink(GetParameter(kSweepCeiling), 0);
    GetParameter(kSweepCeiling)->SetLink(GetParameter(kSweepFloor), 1);
    // The list goes by parameter number, with an unused entry for 0: entry 10 sets Mix to 50.
    // Floor and ceiling start at 40 and 10000 Hz, in the order the links keep.
    FrontEndSetDefaults(*this, "Phaser", "Phaser",
                        {0, 0.1, 0.5, 0, 0, 40, 10000, 4, 0, 0, 50, 0, 0, 0, 20000, 20});
    return configured;
}

void PhaserPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    // Every push reaches the kernel, a new rate with it.
    TakeRateChange();
    // Entry 0 stays unset, so the call below may read numbers from 1 up only.
    float v[kParameterCount];
    for (int32_t n = 1; n < kParameterCount; ++n)
        v[n] = FrontEndValue(*this, n);
    kernel_->PhaserKernelSetParams(v[kSpeed1], v[kSpeed2], v[kLfoBalance], v[kColor], v[kSweepFloor],
                                   v[kSweepCeiling], v[kOrder], v[kEnvModulation], v[kStereophase], v[kMix],
                                   v[kDirectEnvMod], v[kWarmth], v[kFbFilter], v[kLpCutoff], v[kHpCutoff],
                                   sample_rate);
    process_result = kernel_->PhaserKernelResult();
}

void PhaserPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool PhaserPlugin::Reset(int32_t ignored) {
    // True needs both a kernel and its answer 0. The base reset runs in either case.
    const bool cleared = kernel_ && kernel_->PhaserKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

void PhaserPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_phaser", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    PanelAddVerticalSlider(this, link, kEnvModulation, back, s, 28, 57, 3, kEnvSlider, 18, 123);
    PanelAddKnob(this, link, kSpeed1, back, s, 70, 53, 3, kSpeed1Knob, 15, 0, 0);
    PanelAddKnob(this, link, kSpeed2, back, s, 144, 53, 3, kSpeed2Knob, 16, 0, 0);
    PanelAddTracklessSlider(this, link, kLfoBalance, back, s, 71, 147, 3, kBalanceSlider, kBalanceLeftText,
                            kBalanceRightText, 0);
    PanelAddDoubleSlider(this, link, kSweepCeiling, kSweepFloor, back, s, 224, 23, 2, kSweepSlider, 21, 22);
    // The kernel's input count decides: a mono kernel has no stereo phase to set.
    if (kernel_ && kernel_->inputChannels == 1) {
        PanelAddImage(back, 0, kCoverX, kCoverY, "fx_graph_disable_01", 1);
    } else {
        PanelAddKnob03(this, link, kStereophase, back, s, kCoverX, kCoverY, 2, kPhaseKnob, 0);
        PanelAddValueReadout(this, link, kStereophase, back, s, 313, 90, 2, kPhaseText, 48, 1, 3);
    }
    PanelAddHorizontalSlider(this, link, kOrder, back, s, 223, 189, 2, kOrderSlider, 19, 131);
    PanelAddVerticalSlider(this, link, kColor, back, s, 396, 52, 2, kColorSlider, 10, 123);
}

void PhaserPlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    // The balance has a second text on its left, which is refreshed here when the slider's
    // parameter changes.
    if (parameter == kLfoBalance) FrontEndShowComplement(*this, kBalanceSlider, kBalanceLeftText);
}

BuiltinPlugin* CreatePhaserPlugin() {
    return new PhaserPlugin();
}

} // namespace mizar::plugins::effects
