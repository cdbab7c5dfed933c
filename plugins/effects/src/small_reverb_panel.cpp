#include "plugins/effects/small_reverb_panel.h"

#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/picture_view.h"

#include <limits>
#include <new>

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kPanelW = 428, kPanelH = 231;
constexpr int32_t kColour = 1;
constexpr int32_t kFaderRight = 6;
// Parameters without a panel control carry this host bit.
constexpr uint32_t kNoPanelControl = 0x40;
constexpr float kEndlessDensity = 90.0f;
} // namespace

SmallReverbPanelPlugin::SmallReverbPanelPlugin() : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount) {
    PluginSetIdentity(*this, "GarnetVerb", "GarnetVerb", kSmallReverbPanelId, 10, 0x20, 2020, 120, "Reverb");
}

SmallReverbPanelPlugin::~SmallReverbPanelPlugin() {
    kernel_.reset();
}

std::unique_ptr<SmallReverbKernel> SmallReverbPanelPlugin::MakeKernel() {
    std::unique_ptr<SmallReverbKernel> k(new (std::nothrow) SmallReverbKernel());
    if (!k) FrontEndOutOfMemory();
    return k;
}

int SmallReverbPanelPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    // The kernel reads the sample rate for its modulation through its host.
    kernel_->ProcessorSetOwner(this);
    const int32_t configured =
        kernel_->SmallReverbKernelConfigure(input_channels, output_channels, sample_rate);
    FrontEndAddLinear(*this, "Mix", "Mix", "%", 0.0f, 100.0f, 100);
    // 1 ms a step up to 50 ms, then 2 ms a step up to 200 ms.
    FrontEndAddParameter(*this,
                         new (std::nothrow) SplitRangeParameter("Pre Delay", "PreDel", "ms", 0.0f, 50.0f,
                                                                200.0f, 50, 125, this, false, "%f", 0));
    FrontEndAddLinear(*this, "Reflectivity", "Reflct", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Roomsize", "Size", "", 10.0f, 200.0f, 95);
    FrontEndAddFrequency(*this, "High Cut", "HiCut", "Hz", 1200.0f, 12000.0f, 119);
    FrontEndAddFrequency(*this, "Low Cut", "LoCut", "Hz", 20.0f, 6000.0f, 119);
    FrontEndAddLinear(*this, "Density/Time", "DnTime", "%", 0.0f, 100.0f, 100);
    FrontEndAddFlags(*this, kNoPanelControl);
    FrontEndAddFrequency(*this, "Modulation Rate", "MdRate", "Hz", 0.1f, 100.0f, 100);
    FrontEndAddFlags(*this, kNoPanelControl);
    FrontEndAddLinear(*this, "Modulation Int", "ModInt", "", 0.0f, 1.0f, 100);
    FrontEndAddFlags(*this, kNoPanelControl);
    FrontEndAddLinear(*this, "Modulation Phase", "ModPhs", "", -170.0f, 180.0f, 35);
    FrontEndAddFlags(*this, kNoPanelControl);
    FrontEndSetDefaults(*this, "Chamber", "Chamber", {0, 20, 20, 20, 100, 6000, 400, 100, 1.0, 0, 0});
    return configured;
}

void SmallReverbPanelPlugin::SendModulation(int32_t index) {
    const float value = FrontEndValue(*this, kModulationRate + index);
    // NaN never equals: after a re-configure every value goes again.
    if (value == sent_[index]) return;
    kernel_->SmallReverbKernelSetModulation(index, value);
    sent_[index] = value;
}

void SmallReverbPanelPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    TakeRateChange();
    auto v = [this](int32_t n) { return FrontEndValue(*this, n); };
    // The kernel clamps the high cut to 10 kHz and answers 1005; that answer is not kept.
    kernel_->SmallReverbKernelSetParams(v(kMix), v(kPreDelay), v(kReflectivity), v(kRoomsize), v(kHighCut),
                                        v(kLowCut), v(kDensity), sample_rate);
    // A full push also carries a modulation change that came with others in one block.
    for (int32_t i = 0; i < kModulationCount; ++i)
        SendModulation(i);
    // 20 seconds of tail, or endless: the kernel answers so above 90 % reflectivity, this effect also
    // above 90 % density/time (a longer answer only keeps the tail running longer).
    process_result = v(kDensity) > kEndlessDensity ? kKernelEndlessTail : kernel_->SmallReverbKernelResult();
}

void SmallReverbPanelPlugin::PushParameter(int32_t index) {
    if (!kernel_) return;
    if (index >= kModulationRate && index <= kModulationPhase) SendModulation(index - kModulationRate);
}

void SmallReverbPanelPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool SmallReverbPanelPlugin::Reset(int32_t ignored) {
    const bool cleared = kernel_ && kernel_->SmallReverbKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

void SmallReverbPanelPlugin::SetSampleRate(float rate) {
    const bool changed = rate != sample_rate;
    EffectPanelPlugin::SetSampleRate(rate);
    if (!changed || !kernel_) return;
    try {
        // The line is sized from the rate and the LFO steps by it: re-configure, and the next block's
        // full push sends every value, the modulation included.
        kernel_->SmallReverbKernelConfigure(input_channels, output_channels, sample_rate);
    } catch (...) {
        // A refused allocation leaves the kernel unconfigured: it then passes nothing through.
    }
    for (float& s : sent_)
        s = std::numeric_limits<float>::quiet_NaN();
}

void SmallReverbPanelPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_garnetverb", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    PanelAddVerticalSlider(this, link, kPreDelay, back, s, 25, 20, kColour, kPreDelaySlider, kPreDelayText,
                           123);
    PanelAddVerticalSlider(this, link, kReflectivity, back, s, 82, 20, kColour, kReflectivitySlider,
                           kReflectivityText, 123);
    PanelAddVerticalSlider(this, link, kRoomsize, back, s, 139, 20, kColour, kRoomsizeSlider, kRoomsizeText,
                           123);
    PanelAddWideSlider(this, link, kLowCut, back, s, 12, 174, kColour, kLowCutSlider, kLowCutText, 153);
    PanelAddWideSlider(this, link, kHighCut, back, s, 186, 174, kColour, kHighCutSlider, kHighCutText, 153);
    PanelAddTallSlider(kFaderRight, this, link, kMix, back, s, 350, 16, kColour, kMixFader);
}

BuiltinPlugin* CreateSmallReverbPanelPlugin() {
    return new SmallReverbPanelPlugin();
}

} // namespace mizar::plugins::effects
