/*
 * Exposes the modulation delay kernel's values as seventeen parameters, with a panel for the ones
 * that are not hidden. The parameter order is the kernel's value order shifted by one, so a push
 * is a plain copy, sent only if a value or the rate has changed. Changing the sample rate
 * reconfigures the kernel straight away and leaves the values to the next push. The complement
 * helper near the end also serves the large reverbs, which show the two shares of a crossfade in
 * the same way.
 */
#include "plugins/effects/modulation.h"

#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/picture_view.h"
#include "widgets/core/control.h"

#include <cstdio>

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kPanelW = 471, kPanelH = 244;
constexpr uint32_t kHiddenFlag = 0x40;
constexpr int32_t kColour = 4;
constexpr int32_t kFader = 5, kFaderRight = 6;
constexpr int32_t kToggleMode = 1;
// A value "True Analog" never takes, so the first push always reaches the kernel.
constexpr float kNeverSent = 10.0f;

// Sixty steps of 1/30 Hz reach 2 Hz, and sixty more of 0.3 Hz reach 20 Hz, so slow speeds get the
// finer control.
void AddSpeed(BuiltinPlugin& p, const char* name, const char* short_name) {
    FrontEndAddParameter(p, new (std::nothrow) SplitRangeParameter(name, short_name, "Hz", 0.0f, 2.0f, 20.0f,
                                                                   60, 120, &p, false, "%f", 0));
}

// Hides the parameter as well, unlike AddSpeed, whose callers set the flag themselves where it is
// wanted.
void AddAnalog(BuiltinPlugin& p, const char* name, const char* short_name) {
    FrontEndAddParameter(p, new (std::nothrow) FrequencyParameter(name, short_name, "Hz", 20.0f, 20000.0f,
                                                                  100, &p, true, "%f", -2));
    FrontEndAddFlags(p, kHiddenFlag);
}
} // namespace

ModulationDelayPlugin::ModulationDelayPlugin() : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount) {
    PluginSetIdentity(*this, "Modulation Delay", "ModDel", kModulationDelayId, 10, 0x20, 2013, 113,
                      "Modulation");
    sent_[kTrueAnalog] = kNeverSent;
}

// The kernel was given this object as its owner, so it is released while the plugin's members are
// still alive.
ModulationDelayPlugin::~ModulationDelayPlugin() {
    kernel_.reset();
}

int ModulationDelayPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(this);
    const int32_t configured = kernel_->ModDelayKernelConfigure(input_channels, output_channels, sample_rate);

    // From here to the Stereo switch the order is fixed: PushParameters copies by position, so a
    // parameter moved or inserted would reach the wrong kernel value.
    FrontEndAddLinear(*this, "Mix", "Mix", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Flanger/Chorus", "Offset", "%", 0.0f, 100.0f, 100);
    FrontEndAddParameter(*this,
                         new (std::nothrow) SplitRangeParameter("Width", "Width", "%", 0.0f, 20.0f, 100.0f,
                                                                40, 120, this, false, "%f", 0));
    AddSpeed(*this, "Speed LFO 1", "Speed1");
    AddSpeed(*this, "Speed LFO 2", "Speed2");
    FrontEndAddLinear(*this, "LFO Mix", "1 / 2", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Feedback", "FB", "%", -99.0f, 99.0f, 99, true);
    FrontEndAddLinear(*this, "Amplitude Modulation", "AmpMod", "%", 0.0f, 100.0f, 100);
    FrontEndAddSwitch(*this, "Anti-Pitch", "AntiP", {"OFF", "ON"});
    FrontEndAddSwitch(*this, "ConstantMod", "CntMod", {"OFF", "ON"});
    // Thirty-six steps over 360 degrees make 10 degrees each.
    FrontEndAddLinear(*this, "Stereophase", "Phase", kDegreeUnit, -180.0f, 180.0f, 36, true);
    FrontEndAddSwitch(*this, "True Analog", "True", {"OFF", "ON"});
    // The parameters flagged from here on have no control in PanelBuild.
    FrontEndAddFlags(*this, kHiddenFlag);
    AddAnalog(*this, "Analog Left", "Ana L");
    AddAnalog(*this, "Analog Right", "Ana R");
    AddSpeed(*this, "Speed LFO 1 R", "Spd1 R");
    FrontEndAddFlags(*this, kHiddenFlag);
    AddSpeed(*this, "Speed LFO 2 R", "Spd2 R");
    FrontEndAddFlags(*this, kHiddenFlag);
    FrontEndAddSwitch(*this, "Stereo", "Stereo", {"Link", "Free"});
    FrontEndAddFlags(*this, kHiddenFlag);
    // The right-hand LFO speeds start equal to the left ones, 0.5 and 5.5 Hz, and the last entry
    // selects Link.
    FrontEndSetDefaults(*this, "Chorus", "Chorus",
                        {0, 50, 0, 10, 0.5, 5.5, 0, 0, 0, 0, 0, 180, 0, 1000, 1000, 0.5, 5.5, 0});
    return configured;
}

void ModulationDelayPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    // A new rate (the kernel was re-configured for it) goes in with every value, changed or not.
    bool changed = TakeRateChange();
    // The loop fills it completely, which needs kParameterCount to be 18; a larger count would
    // write past the end.
    float values[17];
    for (int32_t n = 1; n < kParameterCount; ++n) {
        // Parameter 1, Mix, lands in values[0], and parameter 17, Stereo, in values[16].
        values[n - 1] = FrontEndValue(*this, n);
        if (values[n - 1] != sent_[n]) changed = true;
        // Updated for every value, so that a change is sent once and not again on the next push.
        sent_[n] = values[n - 1];
    }
    if (changed) kernel_->ModDelayKernelSetParams(values, sample_rate);
    process_result = kernel_->ModDelayKernelResult();
}

void ModulationDelayPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool ModulationDelayPlugin::Reset(int32_t ignored) {
    const bool cleared = kernel_ && kernel_->ModDelayKernelClear() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

void ModulationDelayPlugin::SetSampleRate(float rate) {
    // Only a real change reconfigures the kernel; a repeated rate just passes to the base.
    const bool changed = rate != sample_rate;
    EffectPanelPlugin::SetSampleRate(rate);
    if (!changed || !kernel_) return;
    try {
        // A refused allocation keeps the old line; the kernel keeps its taps inside it.
        kernel_->ModDelayKernelConfigure(input_channels, output_channels, sample_rate);
    } catch (...) {
    }
}

void ModulationDelayPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_modulationdelay", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    PanelAddTallSlider(kFader, this, link, kFeedback, back, s, 22, 43, kColour, kFeedbackFader);
    PanelAddHorizontalSlider(this, link, kWidth, back, s, 82, 34, kColour, kWidthSlider, 18, 131);
    PanelAddKnob(this, link, kSpeed1, back, s, 81, 77, kColour, kSpeed1Knob, 9, 0, 0);
    PanelAddKnob(this, link, kSpeed2, back, s, 155, 77, kColour, kSpeed2Knob, 11, 0, 0);
    // The left text is kept at 100 minus the slider by PanelParameterChanged.
    PanelAddTracklessSlider(this, link, kLfoMix, back, s, 82, 171, kColour, kLfoMixSlider, kLfoMixLeftText,
                            kLfoMixRightText, 0);
    PanelAddButton(this, link, kAntiPitch, back, s, 255, 17, 0, kAntiPitchButton, "fx_button_01",
                   kToggleMode);
    PanelAddVerticalSlider(this, link, kAmplitudeModulation, back, s, 255, 52, kColour, kAmpModSlider, 8,
                           123);
    PanelAddButton(this, link, kConstantMod, back, s, 255, 200, 0, kConstantModButton, "fx_button_01",
                   kToggleMode);
    PanelAddKnob(this, link, kOffset, back, s, 315, 29, kColour, kOffsetKnob, 10, 0, 0);
    // The kernel's input count decides: a mono kernel has no stereo phase to set.
    if (kernel_ && kernel_->inputChannels == 1)
        PanelAddImage(back, 0, kCoverX, kCoverY, "fx_graph_disable_01", 1);
    else
        PanelAddKnob03(this, link, kStereophase, back, s, kCoverX, kCoverY, kColour, kPhaseKnob, 22);
    PanelAddTallSlider(kFaderRight, this, link, kMix, back, s, 393, 43, kColour, kMixFader);
}

// The text under a crossfade slider's left end shows the complement of the bound value at its right.
void FrontEndShowComplement(PanelPlugin& p, int32_t slider_id, int32_t text_id) {
    widgets::Control* slider = p.PanelControlAt(uint32_t(slider_id));
    widgets::Control* text = p.PanelControlAt(uint32_t(text_id));
    if (!slider || !text) return;
    // Relies on a slider of 100 steps over 0 to 100, where position and percentage agree: at 30
    // the text reads 70.
    const int32_t v = slider->ControlGetValue(0);
    char line[16];
    std::snprintf(line, sizeof line, "%d", 100 - v);
    // The text gets its value slot on the first call; later calls find it and skip the definition.
    if (!text->ControlFindValue(0) && !text->ControlDefineValue(0, 0, 100, 0)) FrontEndOutOfMemory();
    text->ControlSetValueText(line, 0);
    text->ControlSetValueUnit("%", 0);
    text->ControlSetValueFromUser(v, false, false, false, 0, 1);
    text->ViewRedrawNow(nullptr, nullptr);
}

void ModulationDelayPlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    if (parameter == kLfoMix) FrontEndShowComplement(*this, kLfoMixSlider, kLfoMixLeftText);
}

BuiltinPlugin* CreateModulationDelayPlugin() {
    return new ModulationDelayPlugin();
}

} // namespace mizar::plugins::effects
