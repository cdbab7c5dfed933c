/*
 * Front end of the pitch shifter: it turns the user's settings into the delay, crossfade and mode
 * that the kernel works with, and lays out the panel. BuildParametersAndKernel configures the
 * kernel and adds the parameters in the order that fixes their numbers. PushParameters then
 * resolves the Timing switch, where a preset overrides the Delay and Crossfade parameters, and
 * sends the outcome together with the sample rate. A new rate also passes through SetSampleRate,
 * which configures the existing kernel again, since its delay line depends on the rate. On the
 * panel three buttons act as one control for Timing Precision.
 */
#include "plugins/effects/pitch_shifter.h"

#include "plugins/framework/panel/panel_factories.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/selection_groups.h"

#include <algorithm>
#include <cmath>

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kPanelW = 270, kPanelH = 191;
constexpr int32_t kColour = 2;
constexpr int32_t kToggleMode = 1;
constexpr int32_t kFaderRight = 6;
// Parameters without a panel control carry this host bit.
constexpr uint32_t kNoPanelControl = 0x40;

// Delay in milliseconds and crossfade in percent, the same units as the Delay and Crossfade
// parameters they stand in for.
struct TimingPreset {
    float delay_ms, crossfade;
};
// Drums, Speech, Vocals: the Timing Precision steps.
constexpr TimingPreset kPresets[] = {{10.0f, 50.0f}, {20.0f, 50.0f}, {30.0f, 66.0f}};
} // namespace

PitchShifterPlugin::PitchShifterPlugin() : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount) {
    PluginSetIdentity(*this, "Pitch Shifter II", "PShft II", kPitchShifterId, 10, 0x20, 2015, 115, "Special");
}

PitchShifterPlugin::~PitchShifterPlugin() {
    kernel_.reset();
}

std::unique_ptr<PitchShifterKernel> PitchShifterPlugin::MakeKernel() {
    std::unique_ptr<PitchShifterKernel> k(new (std::nothrow) PitchShifterKernel());
    // BuildParametersAndKernel uses the result without testing it, so a failed allocation has to
    // end in this call.
    if (!k) FrontEndOutOfMemory();
    return k;
}

int PitchShifterPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(nullptr);
    const int32_t configured =
        kernel_->PitchShifterKernelConfigure(input_channels, output_channels, sample_rate);
    FrontEndAddLinear(*this, "Mix", "Mix", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Semitones", "Semi", "", -12.0f, 12.0f, 24);
    FrontEndAddLinear(*this, "Cents", "Cents", "", -50.0f, 50.0f, 100);
    FrontEndAddSwitch(*this, "Timing Precision", "Prec", {"Drums", "Speech", "Vocals"});
    // The position in this list is the value PushParameters compares with its kTiming constants,
    // so new entries or a new order must be matched there. The panel has no control for it, so
    // working the panel alone leaves the timing as it is.
    FrontEndAddSwitch(*this, "Timing", "Timing", {"Preset", "manual", "auto  ", "Cepstrum"});
    FrontEndAddFlags(*this, kNoPanelControl);
    FrontEndAddFrequency(*this, "Delay", "Delay", "ms", 2.0f, 200.0f, 38);
    FrontEndAddFlags(*this, kNoPanelControl);
    FrontEndAddLinear(*this, "Crossfade", "Xfade", "%", 0.0f, 100.0f, 100);
    FrontEndAddFlags(*this, kNoPanelControl);
    FrontEndAddSwitch(*this, "Stereo Link", "Link", {"Normal", "Inv."});
    FrontEndAddFlags(*this, kNoPanelControl);
    // Entry 0 is unused. Timing starts on Preset and Timing Precision on Speech, so the kernel
    // first gets 20 ms and 50 %, not the 10 ms and 1 % listed for Delay and Crossfade.
    FrontEndSetDefaults(*this, "Fifth", "Fifth", {0, 50, 7, 0, 1, 0, 10, 1, 0});
    return configured;
}

void PitchShifterPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    TakeRateChange();
    auto v = [this](int32_t n) { return FrontEndValue(*this, n); };
    float delay = v(kDelay), crossfade = v(kCrossfade);
    const float timing = v(kTiming);
    // Small whole numbers are exact in a float, so the switch position can be compared with plain
    // equality.
    if (timing == float(kTimingPreset)) {
        // The preset replaces both values; a precision out of the list keeps the nearest end.
        const int32_t p = std::clamp(int32_t(std::trunc(v(kPrecision))), 0, 2);
        delay = kPresets[p].delay_ms;
        crossfade = kPresets[p].crossfade;
    }
    // Preset and manual both give mode 0 and differ just in where delay and crossfade came from.
    // Auto gives 1 and Cepstrum 2, and both still pass on the Delay and Crossfade parameters.
    const float mode = timing == float(kTimingAuto) ? 1.0f : timing == float(kTimingCepstrum) ? 2.0f : 0.0f;
    // The kernel's clamp answer is not the plug-in's business: out-of-range timing is clamped there.
    kernel_->PitchShifterKernelSetParams(v(kMix), v(kSemitones), v(kCents), delay, crossfade, mode,
                                         v(kStereoLink), sample_rate);
    process_result = kernel_->PitchShifterKernelResult();
}

void PitchShifterPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool PitchShifterPlugin::Reset(int32_t ignored) {
    const bool cleared = kernel_ && kernel_->PitchShifterKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

void PitchShifterPlugin::SetSampleRate(float rate) {
    // Compared before the base call takes over the new rate, because afterwards the old one is
    // gone.
    const bool changed = rate != sample_rate;
    EffectPanelPlugin::SetSampleRate(rate);
    // An unchanged rate keeps the present line, and without a kernel there is nothing to
    // configure.
    if (!changed || !kernel_) return;
    try {
        // The line holds 0.2 s at the configured rate, so a higher rate needs a longer one.
        kernel_->PitchShifterKernelConfigure(input_channels, output_channels, sample_rate);
    } catch (...) {
        // A refused allocation leaves the kernel unconfigured: it then passes nothing through.
    }
}

void PitchShifterPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_pitchshifter", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    PanelAddHorizontalSlider(this, link, kSemitones, back, s, 31, 41, kColour, kSemitonesSlider,
                             kSemitonesText, 131);
    PanelAddHorizontalSlider(this, link, kCents, back, s, 31, 84, kColour, kCentsSlider, kCentsText, 131);
    // The three buttons get parameter number 0 because none is bound by itself: the group created
    // below is bound to Timing Precision for all of them.
    widgets::PushButton* drums =
        PanelAddButton(this, link, 0, back, s, 36, 131, 0, kDrumsButton, "fx_button_01", kToggleMode);
    widgets::PushButton* speech =
        PanelAddButton(this, link, 0, back, s, 92, 131, 0, kSpeechButton, "fx_button_01", kToggleMode);
    widgets::PushButton* vocals =
        PanelAddButton(this, link, 0, back, s, 146, 131, 0, kVocalsButton, "fx_button_01", kToggleMode);
    PanelAddTallSlider(kFaderRight, this, link, kMix, back, s, 173, 20, kColour, kMixFader);

    // Member k stands for step k of Timing Precision: Drums, Speech, Vocals, left to right.
    group_ = new (std::nothrow) widgets::StateButton(back, kPrecisionGroup, kPrecisionGroup);
    if (!group_) FrontEndOutOfMemory();
    PanelStoreSlot(s, kPrecisionGroup, group_);
    // The order of these calls sets the member numbers, which must agree with the rows of
    // kPresets: member 2, Vocals, selects 30 ms and 66 %.
    group_->StateButtonAddMember(drums);
    group_->StateButtonAddMember(speech);
    group_->StateButtonAddMember(vocals);
    PanelBindControl(this, group_, link, kPrecision, 0);
}

BuiltinPlugin* CreatePitchShifterPlugin() {
    return new PitchShifterPlugin();
}

} // namespace mizar::plugins::effects
