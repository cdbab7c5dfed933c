/*
 * Runs a filter with LFO and envelope modulation as a panel plug-in, leaving the signal processing
 * to a kernel object. BuildParametersAndKernel creates and configures that kernel and registers
 * the parameters; PushParameters packs their values into the kernel's own order, and Process hands
 * the kernel to the front end. PanelBuild places the controls, and PanelParameterChanged keeps one
 * text in step with the product of the two LFO frequency parameters. Parameters are addressed by
 * number throughout, so the order of registration, the defaults and the packing must change
 * together.
 */
#include "plugins/effects/auto_filter.h"

#include "plugins/effects/compact_dynamics.h"

#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/colour_table.h"
#include "widgets/controls/knobs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/selection_groups.h"
#include "widgets/core/view_placement.h"

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kPanelW = 678, kPanelH = 314;
constexpr uint32_t kHiddenFlag = 0x40;
constexpr int32_t kToggleMode = 1;

void AddEnvelopeTime(BuiltinPlugin& p, const char* name, const char* short_name) {
    FrontEndAddParameter(p, new (std::nothrow) SplitRangeParameter(name, short_name, "ms", 0.0f, 200.0f,
                                                                   1000.0f, 50, 100, &p, false, "%f", 0));
}

// One button of a selection group: the panel slot it is stored in, its position on the background,
// and the word handed on to PanelAddButton.
struct Member {
    int32_t slot, x, y, word;
};
// Member k stands for value k of its parameter.
constexpr Member kWaveMembers[] = {
    {31, 330, 276, 18}, {30, 299, 276, 17}, {33, 361, 276, 14}, {34, 392, 276, 15}, {35, 423, 276, 16}};
// List order is value order, not screen order. In the waveform list above, value 0 sits at x 330
// and value 1 to its left at x 299, while the filter modes here run from left to right. Moving an
// entry changes which value its button selects.
constexpr Member kModeMembers[] = {
    {36, 531, 166, 5}, {38, 565, 166, 6}, {39, 599, 166, 7}, {40, 634, 166, 8}};
} // namespace

AutoFilterPlugin::AutoFilterPlugin() : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount) {
    PluginSetIdentity(*this, "AutoFilter", "AutoFilter", kAutoFilterId, 10, 0xa0, 2017, 117, "Filter");
}

AutoFilterPlugin::~AutoFilterPlugin() {
    // The kernel holds a pointer back to this plug-in as its owner, so it goes first, while the
    // other members still exist.
    kernel_.reset();
}

int AutoFilterPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    // The kernel's tempo sync asks the plug-in for tempo and signature.
    kernel_->ProcessorSetOwner(this);
    // The real rate: the kernel's tables follow the rate it is configured with.
    const int32_t configured =
        kernel_->AutoFilterKernelConfigure(input_channels, output_channels, sample_rate);
    DspBlockSetMode(*kernel_, kSideChainForm);

    // These calls must keep the order of the parameter numbers, starting at 1, because the
    // defaults and PushParameters both go by position.
    FrontEndAddLinear(*this, "Input Distortion", "InDist", "%", 0.0f, 400.0f, 100);
    FrontEndAddLinear(*this, "Output Distortion", "OutDst", "%", 0.0f, 400.0f, 100);
    FrontEndAddLinear(*this, "Cut Off", "CutOff", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Resonance", "Res", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Fatness", "Fat", "%", 0.0f, 100.0f, 100);
    FrontEndAddSwitch(*this, "Filter Mode", "Mode", {"6dB", "12dB", "18dB", "24dB"});
    FrontEndAddFrequency(*this, "LFO Freq. Coarse", "LfoCrs", "Hz", 0.01f, 10000.0f, 100);
    FrontEndAddLinear(*this, "LFO Freq. Fine", "LfoFne", "%", 87.0f, 113.0f, 127);
    FrontEndAddLinear(*this, "Speed-Modulation", "SpdMod", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Stereophase", "Phase", kDegreeUnit, -180.0f, 180.0f, 36, true);
    FrontEndAddSwitch(*this, "Waveform", "Wave", {"Up", "Down", "Tri", "PW", "RND"});
    FrontEndAddLinear(*this, "Pulsewidth", "PW", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Modulation", "Mod.", "%", 0.0f, 100.0f, 100);
    FrontEndAddSwitch(*this, "LFO Sync", "LfoSyn", {"OFF", "ON"});
    FrontEndAddLinear(*this, "LFO Delay", "LfoDel", "", -50.0f, 50.0f, 100, true);
    FrontEndAddLinear(*this, "Threshold", "Thrshd", "dB", -100.0f, 0.0f, 100);
    AddEnvelopeTime(*this, "Attack", "Attack");
    AddEnvelopeTime(*this, "Decay", "Decay");
    FrontEndAddLinear(*this, "Sustain", "Sus", "%", 0.0f, 100.0f, 100);
    AddEnvelopeTime(*this, "Release", "Rel");
    FrontEndAddLinear(*this, "Env Modulation", "EnvMod", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Dyn Modulation", "DynMod", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Volume", "Volume", "dB", -50.0f, 0.0f, 100);
    // The labels are reversed against the other switches: here value 0 is ON and value 1 is OFF,
    // so the default of 1 below leaves the gate off.
    FrontEndAddSwitch(*this, "Region Gate", "Gate", {"ON", "OFF"});
    FrontEndAddSwitch(*this, "Beat Sync.", "Beat", {"OFF", "ON"});
    FrontEndAddParameter(*this, new (std::nothrow) SyncRateParameter("Rate", "Rate", "Hz", 0.0f, 0.0f, 1,
                                                                     this, "%f", 3, false));
    FrontEndAddLinear(*this, "Sync Phase", "Sync", kSyncPhaseUnit, -180.0f, 180.0f, 32);
    FrontEndAddParameter(*this,
                         new (std::nothrow) PowerCurveParameter("Dry Signal", "DrySig", "%", 0.0f, 200.0f, 2,
                                                                150, this, false, "%f", 3, 0.0f));
    PluginNumberParameters(*this);
    // The parameters from the volume to the dry signal get no control in PanelBuild, yet
    // PushParameters still sends them. The flag is OR-ed in so that flags already set on a
    // parameter survive.
    for (int32_t n = kVolume; n <= kDrySignal; ++n)
        if (PluginParameter* p = GetParameter(n)) p->SetFlags(p->Flags() | kHiddenFlag);
    // Entry 0 is a filler, since numbers begin at 1. Entry 3 sets the cut off to 50 %, entry 6
    // picks the fourth filter mode, 24dB, and entry 11 the fourth waveform, PW.
    FrontEndSetDefaults(*this, "Filter", "Filter", {0, 0,   0, 50, 0,  0,  3,  1,  100, 0, 0, 3, 50,  0, 0,
                                                    0, -20, 0, 50, 50, 50, 50, 50, 0,   1, 0, 0, 180, 0});
    // The answer from configuring the kernel is held back until here, so the parameters are
    // registered whatever it says.
    return configured;
}

// Takes a snapshot of all values and calls the kernel's setter only if something differs from the
// last snapshot sent, which spares it from rebuilding its settings for unchanged input.
void AutoFilterPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    TakeRateChange();
    // Parameter values fill the entries from 1 to kParameterCount - 1. The last entry holds the
    // sample rate, so a new rate alone counts as a change. Entry 0 is never filled and must not be
    // read.
    float v[kParameterCount + 1];
    bool changed = false;
    for (int32_t n = 1; n < kParameterCount; ++n)
        v[n] = FrontEndValue(*this, n);
    v[kParameterCount] = sample_rate;
    for (int32_t n = 1; n <= kParameterCount; ++n)
        if (v[n] != sent_[n]) changed = true;
    if (changed) {
        for (int32_t n = 1; n <= kParameterCount; ++n)
            sent_[n] = v[n];
        // The kernel's order: the filter, the volume, the modulation, then the hidden switches.
        float k[28];
        // The runs add up to 6 + 1 + 16 + 5 = 28, exactly the size of k. The volume is pulled
        // forward to k[6], so the 16 modulation values land in k[7] to k[22] and the last five in
        // k[23] to k[27]. A new parameter means adjusting the array and the run lengths together.
        for (int32_t i = 0; i < 6; ++i)
            k[i] = v[kInputDistortion + i];
        k[6] = v[kVolume];
        for (int32_t i = 0; i < 16; ++i)
            k[7 + i] = v[kLfoCoarse + i];
        for (int32_t i = 0; i < 5; ++i)
            k[23 + i] = v[kRegionGate + i];
        kernel_->AutoFilterKernelSetParams(k, sample_rate);
    }
    // Fetched on every push, also when nothing was sent, so the result word follows the kernel's
    // current state.
    process_result = kernel_->AutoFilterKernelResult();
}

void AutoFilterPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

// The base reset runs whether or not there is a kernel or its reset succeeded; the return value
// reports the kernel alone, where 0 means success.
bool AutoFilterPlugin::Reset(int32_t ignored) {
    const bool cleared = kernel_ && kernel_->AutoFilterKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

// The fine value is a percentage of the coarse frequency: 2 Hz at 113 % gives 2 * 113 * 0.01,
// shown as 2.260.
void AutoFilterPlugin::LfoText(char* buffer, int size, float coarse, float fine) {
    FrontEndFormat(buffer, size, "%5.3f", double(coarse) * double(fine) * 0.01);
}

void AutoFilterPlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    if (parameter != kLfoCoarse && parameter != kLfoFine) return;
    const float coarse = FrontEndValue(*this, kLfoCoarse), fine = FrontEndValue(*this, kLfoFine);
    const float f = coarse * fine * 0.01f;
    // Many calls leave the product as it was, and an exact comparison is enough to skip the redraw
    // for them.
    if (f == lfo_shown_) return;
    lfo_shown_ = f;
    widgets::Control* text = PanelControlAt(kLfoReadout);
    if (!text) return;
    char line[32];
    LfoText(line, sizeof line, coarse, fine);
    text->ControlSetValueText(line, 0);
    text->ViewRedrawNow(nullptr, nullptr);
}

void AutoFilterPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_autofilter", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    PanelAddVerticalSlider(this, link, kThreshold, back, s, 24, 17, 2, 53, 29, 123);
    PanelAddKnob(this, link, kAttack, back, s, 83, 36, 1, 51, 20, 0, 0);
    PanelAddKnob(this, link, kDecay, back, s, 157, 36, 1, 17, 50, 0, 0);
    PanelAddKnob(this, link, kSustain, back, s, 231, 36, 1, 18, 52, 0, 0);
    PanelAddKnob(this, link, kRelease, back, s, 305, 36, 1, 10, 46, 0, 0);
    PanelAddKnob(this, link, kDynModulation, back, s, 379, 36, 1, 14, 49, 0, 0);
    PanelAddVerticalSlider(this, link, kEnvModulation, back, s, 474, 17, 2, 47, 26, 123);
    PanelAddKnob(this, link, kCutOff, back, s, 525, 15, 2, 25, 16, 0, 0);
    PanelAddKnob(this, link, kResonance, back, s, 599, 15, 2, 54, 43, 0, 0);
    PanelAddHorizontalSlider(this, link, kFatness, back, s, 526, 119, 2, 12, 37, 131);
    PanelAddKnob(this, link, kLfoDelay, back, s, 157, 188, 3, 22, 8, 0, 0);
    PanelAddKnob(this, link, kSpeedModulation, back, s, 231, 188, 3, 44, 32, 0, 0);
    PanelAddKnob(this, link, kPulsewidth, back, s, 305, 188, 3, 19, 27, 0, 0);
    PanelAddVerticalSlider(this, link, kModulation, back, s, 474, 172, 3, 41, 21, 123);
    PanelAddKnob(this, link, kInputDistortion, back, s, 525, 221, 2, 23, 9, 0, 0);
    PanelAddKnob(this, link, kOutputDistortion, back, s, 599, 221, 2, 45, 11, 0, 0);
    // With a single output channel the stereo phase has nothing to act between, so a picture
    // covers the place of its knob and the parameter has no control on the panel.
    if (kernel_ && kernel_->outputChannels == 1)
        PanelAddImage(back, 0, kCoverX, kCoverY, "fx_graph_disable_01", 1);
    else
        PanelAddKnob03(this, link, kStereophase, back, s, kCoverX, kCoverY, 3, kPhaseKnob, 24);
    PanelAddButton(this, link, kLfoSync, back, s, 188, 278, 0, kSyncButton, "fx_button_01", kToggleMode);

    // The group is stored in its slot before the buttons are added, because the binding at the end
    // of PanelBuild fetches it from there. The buttons carry parameter 0: they belong to the
    // group, and only the group is bound to a parameter.
    auto group = [&](int32_t slot, const Member* members, int32_t count) {
        auto* g = new (std::nothrow) widgets::StateButton(back, slot, slot);
        if (!g) FrontEndOutOfMemory();
        PanelStoreSlot(s, slot, g);
        for (int32_t k = 0; k < count; ++k)
            g->StateButtonAddMember(PanelAddButton(this, link, 0, back, s, members[k].x, members[k].y,
                                                   members[k].word, members[k].slot, "fx_button_02",
                                                   kToggleMode));
    };
    group(kWaveGroup, kWaveMembers, 5);
    group(kModeGroup, kModeMembers, 4);

    // The LFO rate: coarse on the outer ring, fine on the inner one.
    widgets::ViewPlacement placement;
    widgets::MakeViewPlacement(placement, kSpreadKnob, 46, 204, 107, 107, 1, 1, 1, 1, 0, 0);
    widgets::SpreadControl* spread = nullptr;
    // Plain new throws here, unlike the nothrow allocations elsewhere, so the exception is turned
    // into the same out-of-memory path.
    try {
        spread = new widgets::SpreadControl(back, placement, kSpreadKnob, widgets::FloatPoint{52, 52}, 42.0f,
                                            21.0f, 180.0f, 180.0f, 270.0f, 270.0f, 0, 270);
    } catch (const std::bad_alloc&) {
        FrontEndOutOfMemory();
    }
    PanelStoreSlot(s, kSpreadKnob, spread);
    spread->AppearanceSetStateImage(0, "fx_thumb_01_00", 0, 0);
    spread->AppearanceSetStateImage(1, "fx_thumb_01_00", 0, 0);
    spread->AppearanceSetStateImage(2, "fx_rad_05_00", 0, 0);
    spread->AppearanceSetStateImage(3, "fx_rad_04_00", 0, 0);
    spread->MultiControlSetElementPoint(widgets::FloatPoint{11.5f, 11.5f}, 0);
    spread->MultiControlSetElementPoint(widgets::FloatPoint{11.5f, 11.5f}, 1);
    // One control serves two parameters: element 0 drives the coarse frequency and element 1 the
    // fine one.
    PanelBindControl(this, spread, link, kLfoCoarse, 0);
    PanelBindControl(this, spread, link, kLfoFine, 1);
    spread->ViewSendMessageToTree(intptr_t(widgets::ColorTableGetValue(3)),
                                  reinterpret_cast<intptr_t>(widgets::ColorTableGetName(3)), false);

    // The readout has no parameter of its own, since it shows a product of two;
    // PanelParameterChanged finds it by its slot and writes the text.
    widgets::Control* readout =
        PanelAddValueReadout(this, link, 0, back, s, 88, 193, 3, kLfoReadout, 60, 1, 3);
    if (!readout->ControlDefineValue(0, 0, 0, 0)) FrontEndOutOfMemory();
    // Zero cannot be a real rate: the smallest is 0.01 Hz at 87 %, or 0.0087. A newly built panel
    // therefore gets its text on the first LFO change reported.
    lfo_shown_ = 0.0f;
    PanelBindControl(this, PanelControlAt(kWaveGroup), link, kWaveform, 0);
    PanelBindControl(this, PanelControlAt(kModeGroup), link, kFilterMode, 0);
}

BuiltinPlugin* CreateAutoFilterPlugin() {
    return new AutoFilterPlugin();
}

} // namespace mizar::plugins::effects
