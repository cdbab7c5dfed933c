/*
 * Wraps a limiter kernel as a plugin with five parameters, a control panel and a gain reduction
 * meter. Building creates and configures the kernel; pushes compare the values with the previous
 * ones, pass them on only when something differs, and publish the look-ahead as latency. A rate
 * change reconfigures the kernel at once, while the new coefficients follow with the next push.
 * The meter reads its position from the same kernel.
 */
#include "plugins/effects/limiters.h"

#include "plugins/effects/gate_enveloper.h"
#include "plugins/framework/panel/panel_factories.h"
#include "widgets/controls/level_bars.h"
#include "widgets/controls/picture_view.h"
#include "widgets/core/view_placement.h"

#include <new>

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kColour = 1;
// The meter's level without reduction; it clamps to the range, so the bar is full.
constexpr int32_t kMeterFull = 245;
} // namespace

LimiterPlugin::LimiterPlugin() : EffectPanelPlugin(273, 235, kSlotCount) {
    PluginSetIdentity(*this, "Limiter", "Limit", kLimiterId, 10, 0x20, 0, 0, "Dynamic");
}

LimiterPlugin::~LimiterPlugin() {
    kernel_.reset();
}

int LimiterPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(nullptr);
    const int32_t configured = kernel_->LimiterKernelConfigure(input_channels, output_channels, sample_rate);
    FrontEndAddLinear(*this, "Gain", "Gain", "dB", -20.0f, 20.0f, 80, true);
    FrontEndAddLinear(*this, "Lookahead", "Lookad", "ms", 0.0f, 10.0f, 100, true);
    FrontEndAddSwitch(*this, "Softknee", "Knee", {"OFF", "ON"});
    FrontEndAddFrequency(*this, "Release", "Rel", "ms", 2.0f, 2000.0f, 119);
    FrontEndAddLinear(*this, "Output Level", "Level", "dB", -10.0f, 1.0f, 110, true);
    // After the filler for index 0 come gain 0 dB, look-ahead 2 ms, soft knee ON, release 2 ms and
    // output level 0 dB.
    FrontEndSetDefaults(*this, "Smooth", "Smooth", {0, 0, 2, 1, 2, 0});
    return configured;
}

void LimiterPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    // Index 0 stays unused, so v and previous_ can be addressed with the parameter constants
    // directly.
    float v[kParameterCount] = {};
    // A new rate changes every coefficient, so it reaches the kernel even when no value moved.
    bool changed = TakeRateChange();
    for (int32_t n = 1; n < kParameterCount; ++n) {
        v[n] = FrontEndValue(*this, n);
        if (v[n] != previous_[n]) changed = true;
        previous_[n] = v[n];
    }
    if (changed)
        kernel_->LimiterKernelSetParams(v[kGain], v[kLookahead], v[kSoftknee], v[kRelease], v[kOutputLevel],
                                        sample_rate);
    // Published on each push, whether or not the kernel was updated. Relaxed order is enough for a
    // lone number that guards no other data.
    latency_.store(FrontEndLookAheadSamples(sample_rate, v[kLookahead]), std::memory_order_relaxed);
    process_result = kernel_->LimiterKernelResult();
}

void LimiterPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

// Without a kernel there is nothing to clear, and the answer is false.
bool LimiterPlugin::Reset(int32_t) {
    return kernel_ && kernel_->LimiterKernelReset() == 0;
}

void LimiterPlugin::SetSampleRate(float rate) {
    // Has to be compared before the base call takes in the new rate.
    const bool changed = rate != sample_rate;
    EffectPanelPlugin::SetSampleRate(rate);
    if (!changed || !kernel_) return;
    try {
        // A refused allocation keeps the old line; the delay stays inside it.
        kernel_->LimiterKernelConfigure(input_channels, output_channels, sample_rate);
    } catch (...) {
    }
}

void LimiterPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_limiter", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    PanelAddVerticalSlider(this, link, kGain, back, s, 29, 62, kColour, kGainSlider, kGainText, 123);
    PanelAddVerticalSlider(this, link, kLookahead, back, s, 85, 62, kColour, kLookaheadSlider, kLookaheadText,
                           123);
    PanelAddVerticalSlider(this, link, kRelease, back, s, 141, 62, kColour, kReleaseSlider, kReleaseText,
                           123);
    PanelAddKnob(this, link, kOutputLevel, back, s, 184, 61, kColour, kLevelKnob, kLevelText, 0, 0);
    PanelAddButton(this, link, kSoftknee, back, s, 208, 169, 1, kKneeButton, "fx_button_01", 1);
    widgets::ViewPlacement placement;
    widgets::MakeViewPlacement(placement, 0, 14, 26, 247, 10, 1, 0, 1, 1, 0, 0);
    // The pointer is used right after the check, so the out-of-memory call must not return.
    meter_ = new (std::nothrow) widgets::EnvelopeView(back, placement, kMeterRange);
    if (!meter_) FrontEndOutOfMemory();
    meter_->bar.SetPaintColor(graphics::ColorRgba(0, 0, 0, 128));
}

void LimiterPlugin::UpdateGraph() {
    if (!meter_ || !kernel_) return;
    // The bar shrinks as reduction grows: a kernel position of 0 gives 245 and a full bar, 45
    // gives 200.
    meter_->EnvelopeViewSetPosition(kMeterFull - kernel_->LimiterKernelMeterPosition(), true);
}

BuiltinPlugin* CreateLimiterPlugin() {
    return new LimiterPlugin();
}

} // namespace mizar::plugins::effects
