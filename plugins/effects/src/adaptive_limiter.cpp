/*
 * Front-end of a limiter with a panel: it builds three dB parameters and the kernel, hands the
 * values over on each push and draws the kernel's peaks. Audio goes through Process to the kernel,
 * and the panel never sees samples, only the input and output peak per channel that UpdateGraph
 * reads. ShowSide turns these peaks into meter positions, clip lamps and a held-peak text, and a
 * click comes back through PanelParameterChanged to restart the hold. The panel must be built
 * before meters_ and the slots hold anything, so the drawing code tests each control for null.
 */
#include "plugins/effects/limiters.h"

#include "graphics/gradient.h"
#include "plugins/framework/panel/panel_factories.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/level_bars.h"
#include "widgets/controls/picture_view.h"
#include "widgets/core/view_placement.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kColour = 1;
// Indexed by 2 * side + channel: the input pair on the left, then the output pair on the right.
// The lamps and meters_ use the same order.
constexpr int32_t kMeterX[4] = {17, 43, 161, 187};
constexpr int32_t kMeterY = 75, kMeterW = 10;
constexpr float kSilence = 1e-9f;
} // namespace

AdaptiveLimiterPlugin::AdaptiveLimiterPlugin() : EffectPanelPlugin(214, 332, kSlotCount) {
    PluginSetIdentity(*this, "Ad-Limiter", "Ad-Limiter", kAdaptiveLimiterId, 10, 0x20, 0, 0, "Dynamic");
}

AdaptiveLimiterPlugin::~AdaptiveLimiterPlugin() {
    kernel_.reset();
}

// The configure answer is kept and returned last, so the parameters and a first latency exist even
// when the kernel could not be configured.
int AdaptiveLimiterPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(nullptr);
    // Without its delay memory the kernel stays unconfigured and the answer says so.
    const int32_t configured =
        kernel_->AdaptiveLimiterKernelConfigure(input_channels, output_channels, sample_rate);
    FrontEndAddLinear(*this, "Input", "Input", "dB", -10.0f, 10.0f, 100, true);
    FrontEndAddLinear(*this, "GainUp", "GainUp", "dB", 0.0f, 12.0f, 120, true);
    FrontEndAddLinear(*this, "Out Ceiling", "Ceilng", "dB", -2.0f, 0.0f, 20);
    FrontEndSetDefaults(*this, "Mid", "Mid", {0, 0, 3, 0});
    // A tenth of a second as a starting value, 4800 samples at 48 kHz; the first push replaces it
    // with the kernel's own delay.
    latency_.store(TruncToInt(double(sample_rate) * 0.1), std::memory_order_relaxed);
    return configured;
}

void AdaptiveLimiterPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    TakeRateChange();
    kernel_->AdaptiveLimiterKernelSetParams(FrontEndValue(*this, kInput), FrontEndValue(*this, kGainUp),
                                            FrontEndValue(*this, kCeiling), sample_rate);
    // The kernel's delay follows the rate; the reported latency follows the delay.
    const int32_t delay = kernel_->AdaptiveLimiterKernelResult();
    latency_.store(delay, std::memory_order_relaxed);
    process_result = delay;
}

void AdaptiveLimiterPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

// The base class is reset even when there is no kernel or its reset fails; the answer speaks for
// the kernel alone.
bool AdaptiveLimiterPlugin::Reset(int32_t ignored) {
    const bool cleared = kernel_ && kernel_->AdaptiveLimiterKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

void AdaptiveLimiterPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_adaptivelimiter", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    // Read-outs and lamps are given 0 where the knobs are given a parameter number, and
    // PanelParameterChanged relies on that to tell them apart.
    for (int32_t id : {kInputPeakText, kOutputPeakText}) {
        widgets::BitmapValueControl* r = PanelAddValueReadout(
            this, link, 0, back, s, id == kInputPeakText ? 11 : 156, 34, kColour, id, 48, 1, 3);
        // Its one value holds the held peak's text.
        if (!r->ControlDefineValue(0, 0, 0, 0)) FrontEndOutOfMemory();
    }
    PanelAddKnob02(this, link, kInput, back, s, 75, 48, kColour, kInputKnob, kInputText, 7, 65);
    PanelAddKnob02(this, link, kGainUp, back, s, 75, 136, kColour, kGainUpKnob, kGainUpText, 7, 65);
    PanelAddKnob02(this, link, kCeiling, back, s, 75, 224, kColour, kCeilingKnob, kCeilingText, 7, 65);
    const int32_t lamp_x[4] = {14, 37, 158, 181};
    for (int32_t k = 0; k < 4; ++k) {
        // The four lamp slots must stay consecutive from kInputLampL, since ShowSide computes the
        // slot the same way.
        widgets::PushButton* lamp =
            PanelAddButton(this, link, 0, back, s, lamp_x[k], 68, 0, kInputLampL + k, "fx_button_07", 0);
        if (!lamp->ControlDefineValue(0, 0, 1, 0)) FrontEndOutOfMemory();
    }
    const graphics::Color light = graphics::ColorRgba(204, 255, 153, 255);
    const graphics::Color black = graphics::ColorRgba(0, 0, 0, 255);
    for (int32_t k = 0; k < 4; ++k) {
        widgets::ViewPlacement placement;
        widgets::MakeViewPlacement(placement, 0, kMeterX[k], kMeterY, kMeterW, kMeterRange, 1, 0, 1, 1, 0, 0);
        auto* meter = new (std::nothrow) widgets::EnvelopeView(back, placement, kMeterRange);
        if (!meter) FrontEndOutOfMemory();
        meter->bar.SetStrokeStyle(0);
        graphics::RefPtr<graphics::Gradient> g = graphics::GradientCreate();
        if (!g) FrontEndOutOfMemory();
        graphics::GradientSetKind(*g, graphics::GradientKind::Vertical);
        graphics::GradientSetBounds(*g, 0, 0, kMeterW, kMeterRange);
        // Input meters are light at the top, output meters at the bottom.
        const bool input = k < 2;
        graphics::GradientSetStop(*g, input ? light : black, 0, 0.0f);
        graphics::GradientSetStop(*g, input ? black : light, 1, 1.0f);
        meter->bar.SetPaintGradient(g);
        meter->bevel = true;
        meters_[k] = meter;
    }
}

// Maps dB to a meter position that falls as the level rises, from 210 at -60 dB and below to 1 at
// 0 dB and above. The slope steepens towards 0 dB, giving loud levels more room, and the pieces
// meet at their limits: 177 at -40, 97 at -15, 33 at -3. For example, -20 dB gives 49 + 64 = 113.
// The negated first test also catches NaN.
float AdaptiveLimiterPlugin::MeterScale(double db) {
    if (!(db > -60.0)) return 210.0f;
    if (db < -40.0) return float(113.0 - 1.6 * db);
    if (db < -15.0) return float(49.0 - 3.2 * db);
    if (db < -3.0) return float(17.0 - 5.333 * db);
    if (db < 0.0) return float(1.0 - 10.667 * db);
    return 1.0f;
}

int32_t AdaptiveLimiterPlugin::MeterLevel(float peak) {
    // A zero peak skips the logarithm and lands on 210. A peak of 0.5 is about -6.02 dB, which
    // scales to 49.1 and rounds to 49.
    const double db = peak > 0.0f ? 20.0 * std::log10(double(peak)) : -HUGE_VAL;
    return TruncToInt(double(MeterScale(db)) + 0.5);
}

void AdaptiveLimiterPlugin::RestartHold(int32_t side) {
    // Cleared before the text is looked up, so the hold restarts even without a read-out. The next
    // peak above zero can then be shown.
    held_[side] = kNothingHeld;
    widgets::Control* text = PanelControlAt(uint32_t(side == 0 ? kInputPeakText : kOutputPeakText));
    if (!text) return;
    text->ControlSetValueText("", 0);
    text->ViewRedrawNow(nullptr, nullptr);
}

// A click on a side's read-out or one of its clip lamps restarts that side's peak hold.
void AdaptiveLimiterPlugin::PanelParameterChanged(int32_t parameter, int32_t control) {
    if (parameter != 0) return;
    if (control == kInputPeakText || control == kInputLampL || control == kInputLampR) RestartHold(0);
    if (control == kOutputPeakText || control == kOutputLampL || control == kOutputLampR) RestartHold(1);
}

void AdaptiveLimiterPlugin::ShowSide(int32_t side) {
    float peaks[2];
    for (int32_t c = 0; c < 2; ++c) {
        float v = side == 0 ? kernel_->AdaptiveLimiterKernelInputPeak(c)
                            : kernel_->AdaptiveLimiterKernelOutputPeak(c);
        // Under -180 dB is silence: the kernel's denormal guard rides on a silent output.
        if (v < kSilence) v = 0.0f;
        peaks[c] = v;
        // Full scale or more lights the lamp; a lower peak does not put it out here.
        if (v >= 1.0f)
            if (widgets::Control* lamp = PanelControlAt(uint32_t(kInputLampL + 2 * side + c)))
                lamp->ControlSetValueFromUser(1, true, false, false, 0, 0);
        if (widgets::EnvelopeView* meter = meters_[2 * side + c])
            meter->EnvelopeViewSetPosition(MeterLevel(v), true);
    }
    const float m = peaks[0] > peaks[1] ? peaks[0] : peaks[1];
    // The read-out changes only when the louder channel beats the held peak. Zero is turned away
    // first, which keeps it out of the logarithm below.
    if (!(m > 0.0f) || !(m > held_[side])) return;
    held_[side] = m;
    widgets::Control* text = PanelControlAt(uint32_t(side == 0 ? kInputPeakText : kOutputPeakText));
    if (!text) return;
    char line[32];
    std::snprintf(line, sizeof line, "%2.1f dB", 20.0 * std::log10(double(m)));
    text->ControlSetValueText(line, 0);
    text->ViewRedrawNow(nullptr, nullptr);
}

void AdaptiveLimiterPlugin::UpdateGraph() {
    if (!kernel_) return;
    if (kernel_->metersUpdated.load(std::memory_order_relaxed) == 0) {
        // A stopped transport: after a while the meters rest at a low level.
        if (idle_ <= kIdleCalls) ++idle_;
        // The first kIdleCalls calls without a meter update still draw the peaks; the next one
        // parks the meters. The count stops one above the limit, so it cannot overflow during a
        // long pause.
        if (idle_ > kIdleCalls) {
            for (widgets::EnvelopeView* meter : meters_)
                if (meter) meter->EnvelopeViewSetPosition(kIdleLevel, true);
            // Leaving here keeps the held peaks and lamps as they were while the meters rest.
            return;
        }
    } else {
        // A single update restarts the whole countdown.
        idle_ = 0;
    }
    ShowSide(0);
    ShowSide(1);
}

BuiltinPlugin* CreateAdaptiveLimiterPlugin() {
    return new AdaptiveLimiterPlugin();
}

} // namespace mizar::plugins::effects
