/*
 * Distorts the signal by drive, clipping, reduced resolution and downsampling, and draws the
 * resulting curve on its panel. PushParameters sends the parameter values to the audio kernel,
 * while UpdateGraph sends the same values to a kernel obtained from graph_kernel_ and plots what
 * that one returns. Both go through Send, which keeps picture and sound on the same settings.
 * Parameter changes merely mark the graph, and the drawing happens when UpdateGraph next finds the
 * mark.
 */
#include "plugins/effects/distortions.h"

#include "plugins/framework/panel/panel_factories.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/selection_groups.h"

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kPanelW = 372, kPanelH = 199;
constexpr int32_t kColour = 2;
constexpr int32_t kToggleMode = 1;
} // namespace

BitcrusherPlugin::BitcrusherPlugin() : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount) {
    PluginSetIdentity(*this, "Bitcrusher", "Bitcrusher", kBitcrusherId, 10, 0x20, 2009, 109, "Distortion");
}

BitcrusherPlugin::~BitcrusherPlugin() {
    values_.reset();
    kernel_.reset();
}

// Callers use the result without a null check, so they depend on FrontEndOutOfMemory not
// returning.
std::unique_ptr<BitcrusherKernel> BitcrusherPlugin::MakeKernel() {
    std::unique_ptr<BitcrusherKernel> k(new (std::nothrow) BitcrusherKernel());
    if (!k) FrontEndOutOfMemory();
    return k;
}

int BitcrusherPlugin::BuildParametersAndKernel() {
    // The trailing parentheses zero the buffer, so it holds defined values before the first curve
    // is computed.
    values_.reset(new (std::nothrow) int32_t[kGraphValues]());
    if (!values_) FrontEndOutOfMemory();
    kernel_ = MakeKernel();
    const int32_t configured = kernel_->BitcrusherKernelConfigure(input_channels, output_channels);
    FrontEndAddLinear(*this, "Drive", "Drive", "dB", 0.0f, 50.0f, 100, true);
    FrontEndAddLinear(*this, "Clip Level", "ClipLv", "dB", -10.0f, 0.0f, 50, true);
    // Two steps across the range from 1 to 3 give the three values 1, 2 and 3, one for each button
    // of the clip mode group.
    FrontEndAddLinear(*this, "Clip Mode", "ClipMd", "", 1.0f, 3.0f, 2);
    FrontEndAddLinear(*this, "Resolution", "Res", "bit", 1.0f, 24.0f, 23);
    FrontEndAddLinear(*this, "Downsampling", "Down", "x", 1.0f, 40.0f, 39);
    // The leading 0 fills the unused number 0. The rest reads 6 dB drive, 0 dB clip level, clip
    // mode 1, 12 bit and a downsampling factor of 1.
    FrontEndSetDefaults(*this, "Soft Distortion", "Soft Distortion", {0, 6, 0, 1, 12, 1});
    return configured;
}

// Takes the kernel as an argument so that the audio and graph kernels can share one argument
// order.
int32_t BitcrusherPlugin::Send(BitcrusherKernel& k) const {
    return k.BitcrusherKernelSetParams(FrontEndValue(*this, kDrive), FrontEndValue(*this, kClipLevel),
                                       FrontEndValue(*this, kClipMode), FrontEndValue(*this, kResolution),
                                       FrontEndValue(*this, kDownsampling));
}

void BitcrusherPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    TakeRateChange();
    // The kernel takes no rate, and its clamp answer leaves the result word alone.
    Send(*kernel_);
}

void BitcrusherPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool BitcrusherPlugin::Reset(int32_t) {
    // A missing kernel counts as a failed reset. Unlike the auto filter, this does not run the
    // base class reset.
    return kernel_ && kernel_->BitcrusherKernelReset() == 0;
}

void BitcrusherPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_bitcruscher", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    PanelAddVerticalSlider(this, link, kDrive, back, s, 24, 32, kColour, kDriveSlider, kDriveText, 123);
    PanelAddVerticalSlider(this, link, kResolution, back, s, 88, 19, kColour, kResolutionSlider, 0, 123);
    PanelAddValueReadout(this, link, kResolution, back, s, 77, 6, kColour, kResolutionText, 48, 1, 3);
    PanelAddHorizontalSlider(this, link, kDownsampling, back, s, 121, 152, kColour, kDownsamplingSlider,
                             kDownsamplingText, 131);
    // The three buttons pass parameter 0 and get their meaning from the group below. Their
    // pointers are kept because the group needs them in value order, not from top to bottom.
    widgets::PushButton* upper =
        PanelAddButton(this, link, 0, back, s, 282, 54, 0, kUpperButton, "fx_button_04", kToggleMode);
    widgets::PushButton* middle =
        PanelAddButton(this, link, 0, back, s, 282, 84, 1, kMiddleButton, "fx_button_04", kToggleMode);
    widgets::PushButton* lower =
        PanelAddButton(this, link, 0, back, s, 282, 114, 2, kLowerButton, "fx_button_04", kToggleMode);
    PanelAddVerticalSlider(this, link, kClipLevel, back, s, 324, 32, kColour, kClipLevelSlider,
                           kClipLevelText, 123);

    // Step 0 of the clip mode is the middle button, step 1 the lower one, step 2 the upper one.
    auto* group = new (std::nothrow) widgets::StateButton(back, kClipModeGroup, kClipModeGroup);
    if (!group) FrontEndOutOfMemory();
    PanelStoreSlot(s, kClipModeGroup, group);
    group->StateButtonAddMember(middle);
    group->StateButtonAddMember(lower);
    group->StateButtonAddMember(upper);
    PanelBindControl(this, group, link, kClipMode, 0);

    graph_ = FrontEndAddCurveGraph(back, kGraphId, 125, 20, kGraphW, kGraphH, "fx_graph_bitcrusher");
    const widgets::FloatRect area{2, 2, kGraphW - 4, kGraphH - 4};
    graph_->GraphSetVisibleArea(area);
    // Puts the zero line at half the graph's height: for a height of 100 the area runs from 2 to
    // 96, and (2 + 96) * 0.5 + 1 gives 50.
    graph_->layerOrigin[0] = widgets::FloatPoint{0, (area.top + area.bottom) * 0.5f + 1.0f};
}

void BitcrusherPlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    // Number 0 comes from the panel's own control events: the parameter's refresh marks it.
    if (parameter != 0) MarkGraph();
}

void BitcrusherPlugin::UpdateGraph() {
    // The mark is tested first, so calls without a parameter change end here at little cost.
    if (!TakeGraphMark() || !graph_ || !values_) return;
    BitcrusherKernel& k = graph_kernel_.Get(*this);
    // A kernel without channels has not been configured yet. One channel in and out is enough for
    // the curve, and if the setup fails the old picture stays.
    if (!k.channels && k.BitcrusherKernelConfigure(1, 1) != 0) return;
    Send(k);
    // Without a curve the graph keeps its previous picture.
    if (k.BitcrusherKernelCurve(values_.get(), kCurveValues) != 0) return;
    graph_->GraphSetLayerData(values_.get(), kCurveValues, 0);
    graph_->ViewRedrawNow(nullptr, nullptr);
    // Counts only curves that reached the graph, as every early return above skips it.
    ++curves_;
}

BuiltinPlugin* CreateBitcrusherPlugin() {
    return new BitcrusherPlugin();
}

} // namespace mizar::plugins::effects
