/*
 * Clips the signal with separate tone, clip and sum filters, and shows the settings as a rendered
 * surface instead of a plotted curve. PushParameters hands all values to the kernel by position
 * and publishes its answer through an atomic. On the panel side, PanelBuild creates the surface
 * with fixed starting properties, PanelParameterChanged marks it when a shaping parameter moves,
 * and UpdateGraph translates parameter positions into surface properties and renders once.
 */
#include "plugins/effects/distortions.h"
#include "plugins/effects/surface_graph.h"

#include "plugins/framework/panel/panel_factories.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kPanelW = 458, kPanelH = 219;
constexpr uint32_t kHiddenFlag = 0x40;
constexpr int32_t kGreen = 2, kViolet = 3, kOrange = 5;
constexpr int32_t kFaderRight = 6;
constexpr graphics::Color kShapeColour = graphics::ColorRgba(0, 172, 240, 255);

// The surface's starting look. UpdateGraph later overwrites kInnerSize0, kJitter, kNoiseAmount and
// kNoiseNegClip, so editing those four here affects the picture only until the first update; the
// other entries keep their values.
constexpr SurfaceProperty kPlane[] = {
    {kSymmetry, 3.0f},         {kHeight, 0.25f},      {kInnerSize0, 0.36f},  {kInnerSize1, 0.25f},
    {kBorderSize0, -0.52f},    {kBorderSize1, 0.0f},  {kJitter, 0.18f},      {kJitterSpeed, 0.05f},
    {kCornerType, 1.0f},       {kProfilePar0, 1.0f},  {kProfilePar3, 1.0f},  {kHorBorderCurve, 0.58f},
    {kHorBorderShape, 1.0f},   {kVertArch, -0.02f},   {kHorArch, 0.04f},     {kCentralArch, 1.0f},
    {kCentralArchShape, 1.0f}, {kNoiseAmount, 0.46f}, {kNoiseNegClip, 1.0f},
};
} // namespace

ClipDistortionPlugin::ClipDistortionPlugin() : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount) {
    PluginSetIdentity(*this, "ClipDistortion", "ClipDist", kClipDistortionId, 10, 0x20020, 0, 0,
                      "Distortion");
}

ClipDistortionPlugin::~ClipDistortionPlugin() {
    kernel_.reset();
}

int ClipDistortionPlugin::BuildParametersAndKernel() {
    kernel_ = FrontEndMakeKernel<ClipDistortionKernel>(*this);
    const int32_t configured = kernel_->ClipDistortionKernelConfigure(input_channels, output_channels);
    FrontEndAddLinear(*this, "Clip Drive", "Drive", "dB", 0.0f, 50.0f, 100, true);
    FrontEndAddFrequency(*this, "Clip Tone", "Tone", "Hz", 20.0f, 20000.0f, 119);
    FrontEndAddLinear(*this, "Clip Symmetry", "Sym", "%", -100.0f, 100.0f, 100, true);
    FrontEndAddLinear(*this, "Mix", "Mix", "%", 0.0f, 100.0f, 100, true);
    FrontEndAddFrequency(*this, "Clip Filter", "ClFilt", "Hz", 20.0f, 20000.0f, 119);
    FrontEndAddFrequency(*this, "Sum Filter", "S-Filt", "Hz", 20.0f, 20000.0f, 119);
    FrontEndAddLinear(*this, "Tone Gain", "EQGain", "dB", -30.0f, 30.0f, 120, true);
    FrontEndAddFrequency(*this, "Tone Freqency", "EQFreq", "Hz", 20.0f, 20000.0f, 119);
    FrontEndAddLinear(*this, "Input Gain", "InGain", "dB", -30.0f, 30.0f, 120, true);
    // The call names no parameter and applies to the one just added, so it must stay directly
    // behind the input gain. The same holds for the output gain below. Neither gain has a control
    // in PanelBuild.
    FrontEndAddFlags(*this, kHiddenFlag);
    FrontEndAddLinear(*this, "Output Gain", "OtGain", "dB", -30.0f, 30.0f, 120, true);
    FrontEndAddFlags(*this, kHiddenFlag);
    // Entry 0 is a filler. The defaults then follow the calls above: 6 dB drive, tone at 720 Hz,
    // symmetry 0 %, mix 50 %, clip filter at 2000 Hz, sum filter at 720 Hz, tone gain 0 dB at 3200
    // Hz, and both gains at 0 dB.
    FrontEndSetDefaults(*this, "Hard Attack", "Hard Attack", {0, 6, 720, 0, 50, 2000, 720, 0, 3200, 0, 0});
    return configured;
}

void ClipDistortionPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    TakeRateChange();
    // Sized so that a parameter's number is its index; entry 0 stays unset and is not passed on.
    float v[kParameterCount];
    for (int32_t n = 1; n < kParameterCount; ++n)
        v[n] = FrontEndValue(*this, n);
    // The kernel takes its arguments in the order of registration, so inserting a parameter shifts
    // every later index here. The setter finishes before the store, and the release order lets a
    // thread that loads the answer with acquire also see the writes made before it.
    push_answer_.store(kernel_->ClipDistortionKernelSetParams(v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                                              v[9], v[10], sample_rate),
                       std::memory_order_release);
}

void ClipDistortionPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool ClipDistortionPlugin::Reset(int32_t) {
    // False means either that there is no kernel or that its reset answered something other than
    // 0.
    return kernel_ && kernel_->ClipDistortionKernelReset() == 0;
}

void ClipDistortionPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_clipdistortion", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    PanelAddHorizontalSlider(this, link, kClipDrive, back, s, 14, 25, kGreen, kClipDriveSlider,
                             kClipDriveText, 131);
    PanelAddHorizontalSlider(this, link, kClipSymmetry, back, s, 78, 177, kGreen, kClipSymmetrySlider,
                             kClipSymmetryText, 131);
    PanelAddVerticalSlider(this, link, kClipTone, back, s, 30, 70, kGreen, kClipToneSlider, kClipToneText,
                           123);
    PanelAddVerticalSlider(this, link, kClipFilter, back, s, 182, 23, kGreen, kClipFilterSlider,
                           kClipFilterText, 123);
    PanelAddTallSlider(kFaderRight, this, link, kMix, back, s, 221, 21, kGreen, kMixFader);
    PanelAddKnob(this, link, kSumFilter, back, s, 298, 66, kViolet, kSumFilterKnob, kSumFilterText, 0, 0);
    PanelAddKnob(this, link, kToneFrequency, back, s, 376, 29, kOrange, kToneFrequencyKnob,
                 kToneFrequencyText, 0, -2);
    PanelAddKnob(this, link, kToneGain, back, s, 376, 124, kOrange, kToneGainKnob, kToneGainText, 0, -2);
    // The property count comes from the table itself, so kPlane can grow without a change here.
    // UpdateGraph finds the surface again by kGraphId, which has to match the id given in this
    // setup.
    const SurfaceGraphSetup setup{kGraphId,
                                  75,
                                  73,
                                  86,
                                  86,
                                  {1, 1, 1, 1, 0, 0},
                                  60.0f,
                                  "fx_graph_clipdistortion",
                                  kPlane,
                                  int32_t(std::size(kPlane)),
                                  SurfaceLight{137.0f, 45.0f, 82.0f, 1.56f, 0.2f},
                                  kShapeColour,
                                  false};
    SurfaceGraphBuild(back, setup);
}

void ClipDistortionPlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    // The tone band and the two gains do not shape the surface.
    if (parameter >= kClipDrive && parameter <= kSumFilter) MarkGraph();
}

void ClipDistortionPlugin::UpdateGraph() {
    if (!TakeGraphMark()) return;
    // The surface is looked up on each update instead of being kept as a pointer, and without one
    // there is nothing to draw.
    widgets::GraphControl* graph = FrontEndFindSurface(*this, kGraphId);
    if (!graph) return;
    // Works with control positions rather than values in Hz or dB, so each formula below is a
    // plain linear map. For the light, a sum filter position of 0 gives an angle of 250 and 1
    // gives -70, while a mix position of 0.5 gives 1.4 * 0.5 + 1.4 = 2.1.
    auto p = [this](int32_t n) { return FrontEndParameterPosition(*this, n); };
    SurfaceGraphSet(*graph, kNoiseHorCurve, 0.72f * p(kClipTone));
    // Shrinks the inner size as the tone rises, from 0.4 at position 0 to 0.28 at position 1.
    SurfaceGraphSet(*graph, kInnerSize0, 0.4f - 0.12f * p(kClipTone));
    SurfaceGraphSet(*graph, kNoiseNegClip, 1.0f - p(kClipDrive));
    SurfaceGraphSet(*graph, kNoiseZoom, 0.92f - 0.32f * p(kClipDrive));
    // The drive turns the surface from -55 at position 0 to 245 at position 1; position 0.12 gives
    // 36 - 55 = -19.
    SurfaceGraphSet(*graph, kRotation, 300.0f * p(kClipDrive) - 55.0f);
    SurfaceGraphSet(*graph, kNoiseAmount, 0.5f * p(kClipFilter));
    // Symmetry runs from -100 % to 100 %, so its neutral setting of 0 % is position 0.5 and gives
    // a jitter of -0.5, not 0.
    SurfaceGraphSet(*graph, kJitter, -p(kClipSymmetry));
    // The sum filter turns the light; the mix raises its highlights.
    SurfaceGraphSetLight(*graph, SurfaceLight{(1.0f - p(kSumFilter)) * 320.0f - 70.0f, 45.0f, 82.0f,
                                              1.4f * p(kMix) + 1.4f, 0.2f});
    SurfaceGraphSetColour(*graph, kShapeColour);
    // Rendering comes last, so a single pass picks up all the properties, the light and the colour
    // set above.
    SurfaceGraphRender(*graph);
}

BuiltinPlugin* CreateClipDistortionPlugin() {
    return new ClipDistortionPlugin();
}

} // namespace mizar::plugins::effects
