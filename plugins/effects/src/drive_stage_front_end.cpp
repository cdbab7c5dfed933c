/*
 * Common front end for drive effects, shaped by a DriveStageLook and by the kernel that a subclass
 * makes. Values go to the kernel on each push, while the panel shows a rendered surface that
 * follows the controls. Surface updates take two stages: a parameter change only sets a mark, and
 * UpdateGraph later takes the mark and renders.
 */
#include "plugins/effects/distortions.h"
#include "plugins/effects/surface_graph.h"

#include "plugins/framework/panel/panel_factories.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kPanelW = 270, kPanelH = 196;
} // namespace

DriveStagePlugin::DriveStagePlugin(const DriveStageLook& look)
    : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount), look_(look) {
    PluginSetIdentity(*this, look.name, look.short_name, look.id, 10, 0x20, look.spare1, look.spare2,
                      "Distortion");
}

DriveStagePlugin::~DriveStagePlugin() {
    kernel_.reset();
}

int DriveStagePlugin::BuildParametersAndKernel() {
    // The subclass decides the kernel type, so this belongs in the build step: during the base
    // constructor an override in the subclass would not yet be reached.
    kernel_ = MakeKernel();
    const int32_t configured = kernel_->DistortionStageConfigure(input_channels, output_channels);
    FrontEndAddLinear(*this, "Drive", "Drive", "dB", 0.0f, look_.max_drive, look_.drive_steps, true);
    FrontEndAddFrequency(*this, "Tone", "Tone", "Hz", 20.0f, 20000.0f, 119);
    FrontEndAddLinear(*this, "Output", "Output", "dB", -40.0f, 20.0f, 120, true);
    // After the unused entry 0: drive 6 dB, tone 1000 Hz and output 0 dB.
    FrontEndSetDefaults(*this, "Hard Attack", "Hard Attack", {0, 6, 1000, 0});
    return configured;
}

void DriveStagePlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    TakeRateChange();
    // The result word is left alone: a clamp is the kernel's own answer.
    push_answer_.store(kernel_->DistortionStageSetParams(FrontEndValue(*this, kDrive),
                                                         FrontEndValue(*this, kTone),
                                                         FrontEndValue(*this, kOutput), sample_rate),
                       std::memory_order_release);
}

void DriveStagePlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool DriveStagePlugin::Reset(int32_t) {
    return kernel_ && kernel_->DistortionStageReset() == 0;
}

void DriveStagePlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground(look_.background, 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    PanelAddVerticalSlider(this, link, kDrive, back, s, 49, 28, look_.colour, kDriveSlider, kDriveText, 123);
    PanelAddVerticalSlider(this, link, kOutput, back, s, 197, 28, look_.colour, kOutputSlider, kOutputText,
                           123);
    // The look names the knob's control number, and UpdateGraph must read the position under that
    // same number.
    PanelAddKnob(this, link, kTone, back, s, 99, 92, look_.colour, look_.tone_knob, kToneText, 0, 0);

    // Starting shape of the surface. UpdateGraph later replaces five of these properties; the
    // others, such as the height and border sizes, keep the values given here.
    const SurfaceProperty plane[] = {
        {kSymmetry, 1.0f},   {kHeight, 0.09f},      {kInnerSize0, 0.34f},
        {kInnerSize1, 1.0f}, {kBorderSize0, -1.0f}, {kBorderSize1, 0.0f},
        {kRotation, -57.6f}, {kProfilePar1, 1.0f},  {kProfilePar3, 1.0f},
        {kNoiseZoom, 0.88f}, {kNoiseNegClip, 1.0f}, {kNoiseHorCurve, look_.start_curve},
    };
    // The setup refers to the local array above and takes its length from std::size, so entries
    // can be added there without adjusting a count.
    const SurfaceGraphSetup setup{kGraphId,
                                  103,
                                  15,
                                  63,
                                  63,
                                  {1, 0, 1, 1, 0, 0},
                                  63.0f,
                                  "fx_graph_overdrive",
                                  plane,
                                  int32_t(std::size(plane)),
                                  SurfaceLight{},
                                  look_.shape_colour,
                                  true};
    graph_ = SurfaceGraphBuild(back, setup);
}

void DriveStagePlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    // The range test relies on drive, tone and output being numbered in a row. Several changes
    // before the next update lead to one rendering.
    if (parameter >= kDrive && parameter <= kOutput) MarkGraph();
}

void DriveStagePlugin::UpdateGraph() {
    // The mark is taken before the graph is checked, so the call happens even when there is no
    // graph to draw.
    if (!TakeGraphMark() || !graph_) return;
    // The surface follows the controls' positions, not the values they stand for.
    const float d = FrontEndControlPosition(*this, kDriveSlider);
    const float t = FrontEndControlPosition(*this, look_.tone_knob);
    SurfaceGraphSet(*graph_, kNoiseHorCurve, look_.curve_scale * d);
    // Drive narrows the inner size: 0.4 at position 0, 0.34 at 0.5, which is also the starting
    // value, and 0.28 at 1.
    SurfaceGraphSet(*graph_, kInnerSize0, 0.4f - 0.12f * d);
    SurfaceGraphSet(*graph_, kNoiseNegClip, 1.0f - t);
    // Tone turns the surface from -55 at position 0 through 95 at 0.5 to 245 at 1.
    SurfaceGraphSet(*graph_, kRotation, 300.0f * t - 55.0f);
    SurfaceGraphSet(*graph_, kNoiseZoom, look_.zoom_base - look_.zoom_span * t);
    // Rendering comes once, after all five properties are set, so no half-changed surface is
    // drawn.
    SurfaceGraphRender(*graph_);
}

} // namespace mizar::plugins::effects
