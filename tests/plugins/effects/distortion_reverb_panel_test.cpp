// The distortion and large reverb panels in a host window: the lit surfaces' shape properties and
// lights after set-up and after each control move, when the graphs are marked and rendered, the
// reverbs' balance texts and mono cover, the bitcrusher's mode buttons and curve, and the painted
// panels and surfaces beside their reference pictures. Each dump is written beside the pictures.
#include "panel_host.h"
#include "testsupport/checkout_paths.h"

#include "graphics/lighting.h"
#include "plugins/effects/distortions.h"
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/large_reverbs.h"
#include "plugins/effects/surface_graph.h"
#include "testsupport/testsupport.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"

#include "platform/gui/gdi.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace mizar::plugins::effects {
namespace {

using test::PanelHost;

// The panel's pictures beside its reference.
void ExpectPicture(PanelHost& host, PanelPlugin& p, const std::string& name) {
    test::ExpectPanelPicture(host, p.PanelRoot()->Window(), MIZAR_EFFECTS_REFERENCE_DIR, name, {0, 0, 0});
}

// The surface's own rendered image (layer 0's picture) as PNG, beside its reference.
void ExpectSurface(const widgets::GraphControl* g, const std::string& name) {
    // The ASSERT checks return from this helper alone, so a surface without a picture records a
    // failure here and the calling test goes on with its next check.
    ASSERT_NE(g, nullptr);
    const graphics::GImage* image = g->lighting.layers[0].resultImage.get();
    ASSERT_NE(image, nullptr);
    // The first QImage borrows the layer's pixels and takes rowBytes as its stride, since a row
    // may be longer than its visible pixels. The conversion to RGB32 then gives a picture without
    // an alpha channel, which is what is saved and compared.
    const QImage ours = QImage(image->pixels, image->width, image->height, image->rowBytes,
                               QImage::Format_ARGB32_Premultiplied)
                            .convertToFormat(QImage::Format_RGB32);
    const std::string written = test::PanelPictureDir() + name;
    // Saved ahead of the comparison, so the picture is there to look at when the comparison fails.
    ours.save(QString::fromStdString(written));
    test::ExpectImageMatches(ours, MIZAR_EFFECTS_REFERENCE_DIR, name, written);
}

// Appends the graph's shape properties and light to `name`.txt in the output folder.
void Dump(const widgets::GraphControl* g, const std::string& name, const std::string& when) {
    // Append mode lets the stages of one test gather in a single file, told apart by their "#
    // when" line; a repeated run adds to what is there already. The temporary stream closes at the
    // end of the statement, so the text is on disk before the next check.
    std::ofstream(test::PanelPictureDir() + name + ".txt", std::ios::app) << "# " << when << "\n"
                                                                          << SurfaceGraphDump(g);
}

// The two angles are compared within 1e-3, because the clip distortion's azimuth is computed from
// a parameter's position; the other three must match to within float rounding.
void ExpectLight(const widgets::GraphControl* g, SurfaceLight want) {
    const SurfaceLight l = SurfaceGraphLight(g);
    EXPECT_NEAR(l.azimuth, want.azimuth, 1e-3f);
    EXPECT_NEAR(l.elevation, want.elevation, 1e-3f);
    EXPECT_FLOAT_EQ(l.intensity, want.intensity);
    EXPECT_FLOAT_EQ(l.fifth, want.fifth);
    EXPECT_FLOAT_EQ(l.ambient, want.ambient);
}

using Props = std::vector<SurfaceProperty>;
// Checks the listed properties and no others, so a test can name just those that a control should
// have moved. The tolerance is absolute, and the message carries the property's index because the
// loop hides which row failed.
void ExpectProps(const widgets::GraphControl* g, const Props& want) {
    for (const SurfaceProperty& p : want)
        EXPECT_NEAR(SurfaceGraphValue(g, p.index), p.value, 1e-5f) << "property " << p.index;
}

// Counts the picture views whose top left corner sits exactly at (x, y), looking at the
// background's direct children and no deeper. A missing background gives -1, which a test cannot
// mistake for "no picture there", which is 0.
int PicturesAt(PanelPlugin& p, int32_t x, int32_t y) {
    widgets::View* back = nullptr;
    if (!p.PanelRoot()->ViewFindChildById(kPanelBackgroundId, back) || !back) return -1;
    int n = 0;
    for (widgets::View* v : back->children)
        if (dynamic_cast<widgets::PictureView*>(v) && v->frame.left == x && v->frame.top == y) ++n;
    return n;
}

// ---- overdrive and distortion ----

TEST(DriveStagePanels, SurfaceFollowsDriveAndToneAtTheNextUpdateOnly) {
    // Here drive_steps is the top step of Drive and also the divisor that turns a step into a
    // fraction. start_curve is the curve before the first update, curve the one at full drive, and
    // zoom0 the noise zoom at the lowest tone.
    const struct {
        DriveStagePlugin* p;
        const char* name;
        int32_t tone_knob, drive_steps;
        float curve, start_curve, zoom0;
    } rows[] = {{new OverdrivePlugin, "overdrive", OverdrivePlugin::kToneKnob, 96, 0.7f, 0.64f, 0.88f},
                {new DistortionPlugin, "distortion", DistortionPlugin::kToneKnob, 100, 0.72f, 0.72f, 0.92f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        PanelHost host(r.p, 2, 2);
        DriveStagePlugin& p = *r.p;
        ASSERT_EQ(host.Open(), 0);
        ASSERT_NE(p.Graph(), nullptr);
        Dump(p.Graph(), r.name, "set-up");
        // These are the set-up values, before the parameters have shaped anything. The overdrive
        // starts with a curve of 0.64 and an inner size of 0.34, whereas its opening drive will
        // give 0.175 and 0.37 at the first update, so this check has to come before Idle.
        ExpectProps(p.Graph(), {{kSymmetry, 1},
                                {kHeight, 0.09f},
                                {kInnerSize0, 0.34f},
                                {kRotation, -57.6f},
                                {kNoiseZoom, 0.88f},
                                {kNoiseNegClip, 1},
                                {kNoiseHorCurve, r.start_curve}});
        ExpectLight(p.Graph(), {137, 45, 256, 1.5f, 0.2f});
        EXPECT_NE(p.Graph()->lighting.layers[0].resultImage.get(), nullptr) << "rendered at set-up";
        host.Idle();
        // "Hard Attack": 6 dB is a quarter (overdrive) or an eighth (distortion) of the slider.
        const float d = (r.drive_steps == 96 ? 24.0f : 12.0f) / float(r.drive_steps);
        // Traced for the overdrive, d = 24/96 = 0.25, so the curve is 0.7 * 0.25 = 0.175 and the
        // inner size 0.4 - 0.03 = 0.37. For the distortion, d = 12/100 = 0.12, which gives 0.0864
        // and 0.3856.
        ExpectProps(p.Graph(), {{kNoiseHorCurve, r.curve * d}, {kInnerSize0, 0.4f - 0.12f * d}});
        ExpectSurface(p.Graph(), std::string("surface_") + r.name + ".png");
        ExpectPicture(host, p, std::string(r.name) + ".png");

        // A change marks the graph; the surface moves at the next update, not before.
        p.GetParameter(DriveStagePlugin::kDrive)->SetStep(r.drive_steps, kSourceNormal);
        p.GetParameter(DriveStagePlugin::kTone)->SetStep(0, kSourceNormal);
        p.PanelRefreshControls();
        EXPECT_TRUE(p.state_word.load() & kStateFrontEndRedraw);
        // The inner size still belongs to the old drive although the redraw flag is set: marking
        // and shaping are separate steps.
        EXPECT_NEAR(SurfaceGraphValue(p.Graph(), kInnerSize0), 0.4f - 0.12f * d, 1e-5f);
        // The render count takes no panel as argument, so it says something only against a reading
        // taken just before the step under test.
        const uint64_t renders = graphics::LayerRenderCount();
        // Called directly instead of through Idle, so that the check can tell the update itself
        // from the marking before it. The update renders the surface and clears the flag.
        p.UpdateGraph();
        EXPECT_GT(graphics::LayerRenderCount(), renders);
        EXPECT_FALSE(p.state_word.load() & kStateFrontEndRedraw);
        Dump(p.Graph(), r.name, "full drive, lowest tone");
        // With d = 1 the curve reaches its full value and the inner size falls to 0.4 - 0.12 =
        // 0.28. Tone step 0 gives the low end of the rotation, -55.
        ExpectProps(p.Graph(), {{kNoiseHorCurve, r.curve},
                                {kInnerSize0, 0.28f},
                                {kRotation, -55},
                                {kNoiseNegClip, 1},
                                {kNoiseZoom, r.zoom0}});

        p.GetParameter(DriveStagePlugin::kTone)->SetStep(119, kSourceNormal);
        host.Idle();
        Dump(p.Graph(), r.name, "highest tone");
        // From tone step 0 to 119 the rotation turns by 300, from -55 to 245. The zoom ends at 0.6
        // for both panels, as 0.88 - 0.28 and 0.92 - 0.32. Comparing zoom0 with == is exact here
        // because both sides come from the same literal.
        ExpectProps(p.Graph(), {{kRotation, 245},
                                {kNoiseNegClip, 0},
                                {kNoiseZoom, r.zoom0 - (r.zoom0 == 0.88f ? 0.28f : 0.32f)}});

        // Parameter 0 and numbers beyond 3 mark nothing.
        p.PanelParameterChanged(0, 10);
        p.PanelParameterChanged(4, 0);
        // This relies on the Idle above having cleared the flag; without it a mark left by the
        // tone change would be taken for one made by these two calls.
        EXPECT_FALSE(p.state_word.load() & kStateFrontEndRedraw);
    }
}

// ---- large reverbs ----

TEST(LargeReverbPanels, RoomShapeSymmetryBalanceTextsAndTheMonoCover) {
    // The stereo_slot names the Stereo Basis slider, which exists with two channels. In mono that
    // slot is empty and a picture stands at (stereo_x, stereo_y) instead.
    const struct {
        bool plus;
        const char* name;
        int32_t balance_slider, room_slider, stereo_x, stereo_y, stereo_slot;
        float start_symmetry;
    } rows[] = {{false, "opalverb", LargeReverbPlugin::kBalanceSlider, LargeReverbPlugin::kRoomShapeSlider,
                 14, 122, LargeReverbPlugin::kStereoBasisSlider, 1.0f},
                {true, "obsidianverb", LargeReverbPlusPlugin::kBalanceSlider,
                 LargeReverbPlusPlugin::kRoomShapeSlider, 14, 141, LargeReverbPlusPlugin::kStereoBasisSlider,
                 3.0f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The two classes differ, so one branch is cast to the shared base to give the conditional
        // expression a common type.
        LargeReverbFrontEnd* p =
            r.plus ? static_cast<LargeReverbFrontEnd*>(new LargeReverbPlusPlugin) : new LargeReverbPlugin;
        PanelHost host(p, 2, 2);
        // Read before Open, so that the renders made while the panel is built are counted as well.
        const uint64_t before = graphics::LayerRenderCount();
        ASSERT_EQ(host.Open(), 0);
        // Set up with its own symmetry, then 10, which no room shape has: opening finds shape 5.
        EXPECT_FLOAT_EQ(SurfaceGraphValue(p->Graph(), kSymmetry), 5.0f) << "Room Shape 5 at opening";
        EXPECT_GE(graphics::LayerRenderCount(), before + 2) << "set-up and the opening's room shape";
        Dump(p->Graph(), r.name, "opened");
        ExpectProps(p->Graph(), {{kHeight, 0.97f},
                                 {kInnerSize0, 0.19f},
                                 {kBorderSize0, -0.58f},
                                 {kCenter1, 0.5f},
                                 {kRotation, -36},
                                 {kProfilePar1, -1},
                                 {kVertSheer, 0.5f},
                                 {kHorSheer, -0.72f}});
        ExpectLight(p->Graph(), {137, 45, 256, 1.5f, 0.2f});
        EXPECT_EQ(p->PanelControlAt(LargeReverbFrontEnd::kBalanceLabel)->ControlGetValueFullText(0), "50%");
        EXPECT_NE(p->PanelControlAt(uint32_t(r.stereo_slot)), nullptr);
        host.Idle();
        ExpectSurface(p->Graph(), std::string("surface_") + r.name + ".png");
        ExpectPicture(host, *p, std::string(r.name) + ".png");

        // The label shows what is left of 100 while the slider keeps the parameter's own value: 30
        // reads as "70%". The opening value of 50 reads the same both ways, so it takes an uneven
        // value to show the direction.
        p->GetParameter(LargeReverbFrontEnd::kBalance)->SetValue(30.0f, kSourceNormal);
        p->GetParameter(LargeReverbFrontEnd::kRoomShape)->SetValue(7.0f, kSourceNormal);
        host.Idle();
        EXPECT_EQ(p->PanelControlAt(LargeReverbFrontEnd::kBalanceLabel)->ControlGetValueFullText(0), "70%");
        EXPECT_EQ(p->PanelControlAt(uint32_t(r.balance_slider))->ControlGetValue(0), 30);
        EXPECT_FLOAT_EQ(SurfaceGraphValue(p->Graph(), kSymmetry), 7.0f);
        Dump(p->Graph(), r.name, "room shape 7");
        // The same shape again renders nothing.
        const uint64_t still = graphics::LayerRenderCount();
        p->PanelParameterChanged(LargeReverbFrontEnd::kRoomShape, 0);
        // Compared at once with no Idle between, so the check covers rendering done inside the
        // call itself. The shape is already 7, and a call that repeats it must not cost a render.
        EXPECT_EQ(graphics::LayerRenderCount(), still);

        LargeReverbFrontEnd* mono =
            r.plus ? static_cast<LargeReverbFrontEnd*>(new LargeReverbPlusPlugin) : new LargeReverbPlugin;
        // A second plugin instance is opened with one input and one output, because the choice
        // between slider and cover picture is checked on a freshly opened panel.
        PanelHost mono_host(mono, 1, 1);
        ASSERT_EQ(mono_host.Open(), 0);
        mono_host.Idle();
        EXPECT_EQ(mono->PanelControlAt(uint32_t(r.stereo_slot)), nullptr);
        EXPECT_EQ(PicturesAt(*mono, r.stereo_x, r.stereo_y), 1) << "fx_graph_disable_03";
        ExpectPicture(mono_host, *mono, std::string(r.name) + "_mono.png");
    }
}

// ---- bitcrusher ----

using BC = BitcrusherPlugin;

TEST(BitcrusherPanel, ModeButtonsAndTheCurveDrawnFromTheGraphSideKernel) {
    auto* p = new BitcrusherPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    EXPECT_TRUE(p->state_word.load() & kStateFrontEndRedraw) << "opening marks the graph";
    // Opening sets the redraw flag but draws nothing; the drawing waits for the idle event. A
    // curve drawn during Open would make this count 1.
    EXPECT_EQ(p->CurvesDrawn(), 0);
    host.Idle();
    EXPECT_EQ(p->CurvesDrawn(), 1) << "the first idle event draws the curve";
    const std::vector<int32_t> curve = effects::host::FrontEndHost::GraphLayer(p->Graph(), 0);
    ASSERT_EQ(curve.size(), size_t(BC::kCurveValues));
    // The three values at either end of the curve must be zero. Indices 138 to 140 need a curve of
    // at least 141 values, which is why the size is asserted first.
    for (size_t i : {0u, 1u, 2u, 138u, 139u, 140u})
        EXPECT_EQ(curve[i], 0) << i;
    EXPECT_LT(*std::min_element(curve.begin(), curve.end()), -40) << "6 dB into the clip at 0 dB";
    // The live kernel's curve pointer stays null although a curve has been drawn, so the drawing
    // does not go through the kernel that the plugin hands out here.
    EXPECT_EQ(p->Kernel()->curve, nullptr) << "the live kernel made no curve";
    ExpectPicture(host, *p, "bitcrusher.png");

    // Step 0 lights the middle button (mode 1), step 2 the upper one (mode 3).
    widgets::Control* group = p->PanelControlAt(BC::kClipModeGroup);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->ControlGetValue(0), 0);
    // Two parameters change before a single Idle, and the count below goes from 1 to 2: changes
    // made between idle events share one drawing.
    p->GetParameter(BC::kClipMode)->SetStep(2, kSourceNormal);
    p->GetParameter(BC::kResolution)->SetValue(2.0f, kSourceNormal);
    host.Idle();
    EXPECT_EQ(group->ControlGetValue(0), 2);
    // A lit button stands at its maximum and an unlit one at its minimum, so choosing the upper
    // mode must also release the middle button that was lit at opening.
    EXPECT_EQ(p->PanelControlAt(BC::kUpperButton)->ControlGetValue(0),
              p->PanelControlAt(BC::kUpperButton)->ControlGetValueMax(0));
    EXPECT_EQ(p->PanelControlAt(BC::kMiddleButton)->ControlGetValue(0),
              p->PanelControlAt(BC::kMiddleButton)->ControlGetValueMin(0));
    EXPECT_EQ(p->CurvesDrawn(), 2);
    EXPECT_EQ(p->PanelControlAt(BC::kResolutionText)->ControlGetValueText(0), "2");
    ExpectPicture(host, *p, "bitcrusher_fold2.png");

    // The panel's own control events (number 0) do not mark it.
    p->PanelParameterChanged(0, BC::kDriveSlider);
    host.Idle();
    EXPECT_EQ(p->CurvesDrawn(), 2);
}

// ---- phase distortion ----

using PD = PhaseDistortionPlugin;

TEST(PhaseDistortionPanel, ThreeParametersShapeTheSurfaceAndIntensityOnlyMarksIt) {
    auto* p = new PhaseDistortionPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    // The surface is looked up by its graph id, and the pointer is used for the whole test while
    // the host stays open.
    widgets::GraphControl* g = FrontEndFindSurface(*p, PD::kGraphId);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->lighting.layers[0].resultImage.get(), nullptr) << "not rendered at build time";
    Dump(g, "phasedistortion", "set-up");
    ExpectProps(g, {{kSymmetry, 3},
                    {kHeight, 0.25f},
                    {kInnerSize0, 0.32f},
                    {kInnerSize1, 0.38f},
                    {kRotation, 151},
                    {kCenterPeriod0, 2},
                    {kJitter, -0.24f},
                    {kJitterSpeed, 0.2f},
                    {kHorCurve, -0.3f},
                    {kVertArch, -0.02f},
                    {kHorArch, 0.14f},
                    {kHorArchShape, 1},
                    {kCentralArch, 0.26f}});
    ExpectLight(g, {137, 45, 86, 1.76f, 0.2f});
    host.Idle();
    // The expected values are worked out from the steps the panel opens with, so they follow the
    // opening settings. Noise amount runs from 0 to 0.5 over the 119 cutoff steps, and jitter
    // speed from 0.2 to 0.74 over the 100 modulation steps.
    const float cutoff = float(p->GetParameter(PD::kCutoff)->GetStep()) / 119.0f;
    const float max_mod = float(p->GetParameter(PD::kMaxModulation)->GetStep()) / 100.0f;
    ExpectProps(g,
                {{kNoiseAmount, 0.5f * cutoff}, {kJitter, -0.24f}, {kJitterSpeed, 0.54f * max_mod + 0.2f}});
    Dump(g, "phasedistortion", "first update");
    ExpectSurface(g, "surface_phasedistortion.png");
    ExpectPicture(host, *p, "phasedistortion.png");

    // Resonance drives the jitter: the opening value leaves it at -0.24, and the top step brings
    // it to 0.28.
    p->GetParameter(PD::kResonance)->SetStep(100, kSourceNormal);
    host.Idle();
    EXPECT_NEAR(SurfaceGraphValue(g, kJitter), 0.28f, 1e-5f);

    const uint64_t renders = graphics::LayerRenderCount();
    // The dump is kept as text, so one string comparison covers the shape properties and the light
    // together. Both readings are taken after an Idle, with no earlier change pending.
    const std::string shape = SurfaceGraphDump(g);
    p->GetParameter(PD::kIntensity)->SetStep(90, kSourceNormal);
    host.Idle();
    EXPECT_GT(graphics::LayerRenderCount(), renders) << "Intensity marks the graph";
    EXPECT_EQ(SurfaceGraphDump(g), shape) << "but changes nothing on it";
    // A new reading is needed because Intensity has just caused a render of its own. The three
    // changes that follow share one Idle, so a mark from one of them would be enough to fail the
    // check.
    const uint64_t marked = graphics::LayerRenderCount();
    p->GetParameter(PD::kMix)->SetStep(20, kSourceNormal);
    p->GetParameter(PD::kMonitor)->SetStep(1, kSourceNormal);
    p->GetParameter(PD::kPhaseReverse)->SetStep(1, kSourceNormal);
    host.Idle();
    EXPECT_EQ(graphics::LayerRenderCount(), marked) << "Mix and the switches do not mark it";
}

// ---- clip distortion ----

using CD = ClipDistortionPlugin;

TEST(ClipDistortionPanel, SixParametersShapeTheSurfaceAndTurnItsLight) {
    auto* p = new ClipDistortionPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    widgets::GraphControl* g = FrontEndFindSurface(*p, CD::kGraphId);
    ASSERT_NE(g, nullptr);
    Dump(g, "clipdistortion", "set-up");
    ExpectProps(g, {{kJitter, 0.18f}, {kNoiseAmount, 0.46f}, {kHorBorderCurve, 0.58f}, {kCentralArch, 1}});
    ExpectLight(g, {137, 45, 82, 1.56f, 0.2f});
    host.Idle();
    ExpectSurface(g, "surface_clipdistortion.png");
    ExpectPicture(host, *p, "clipdistortion.png");

    // Sets a parameter by its step and leaves the surface alone; the new shape and light appear at
    // the Idle that follows, which applies the four changes together.
    auto set = [&](int32_t n, int32_t step) { p->GetParameter(n)->SetStep(step, kSourceNormal); };
    set(CD::kClipSymmetry, 0);
    set(CD::kSumFilter, 0);
    set(CD::kMix, 0);
    set(CD::kClipDrive, 0);
    host.Idle();
    Dump(g, "clipdistortion", "lowest steps");
    ExpectProps(g, {{kJitter, 0}, {kNoiseNegClip, 1}, {kNoiseZoom, 0.92f}, {kRotation, -55}});
    // Between the lowest and highest steps the azimuth swings by 320, from 250 to -70, and the
    // fifth value doubles from 1.4 to 2.8. The set-up values of 137 and 1.56 lie between these
    // ends. The intensity keeps its set-up value of 82.
    EXPECT_NEAR(SurfaceGraphLight(g).azimuth, 250.0f, 1e-3f);
    EXPECT_FLOAT_EQ(SurfaceGraphLight(g).fifth, 1.4f);
    EXPECT_FLOAT_EQ(SurfaceGraphLight(g).intensity, 82.0f);
    set(CD::kClipSymmetry, 100);
    set(CD::kSumFilter, 119);
    set(CD::kMix, 100);
    set(CD::kClipDrive, 100);
    host.Idle();
    Dump(g, "clipdistortion", "highest steps");
    ExpectProps(g, {{kJitter, -1}, {kNoiseNegClip, 0}, {kNoiseZoom, 0.6f}, {kRotation, 245}});
    EXPECT_NEAR(SurfaceGraphLight(g).azimuth, -70.0f, 1e-3f);
    EXPECT_FLOAT_EQ(SurfaceGraphLight(g).fifth, 2.8f);

    // Read after the Idle that used up the previous changes, so a render counted from here on must
    // come from the tone band or the gains.
    const uint64_t renders = graphics::LayerRenderCount();
    set(CD::kToneGain, 10);
    set(CD::kToneFrequency, 10);
    set(CD::kInputGain, 10);
    set(CD::kOutputGain, 10);
    host.Idle();
    EXPECT_EQ(graphics::LayerRenderCount(), renders) << "the tone band and gains never mark the graph";
}

TEST(DistortionReverbPanelScreen, VirtualXServerPaintsThePanels) {
    // The child process runs this same test program, and this guard keeps it from starting a child
    // of its own. The filter below names the panel suites and leaves this one out, so a new panel
    // suite has to be added there to be painted under the virtual server.
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    // A machine without the tool skips the check instead of failing it.
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb("DriveStagePanels.*:LargeReverbPanels.*:BitcrusherPanel.*:"
                                            "PhaseDistortionPanel.*:ClipDistortionPanel.*"),
              0)
        << "run it by hand under xvfb-run";
}

} // namespace
} // namespace mizar::plugins::effects
