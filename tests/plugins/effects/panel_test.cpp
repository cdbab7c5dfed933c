// The tremolo's and the fat EQ's panels in a host window: controls and graphs where they belong,
// stereo and mono, the curves drawn at the first idle event and moved by edits at the next, the fat
// EQ's mode buttons, and the painted panels beside their reference pictures.
#include "panel_host.h"
#include "testsupport/checkout_paths.h"

#include "plugins/effects/compressor.h"
#include "plugins/effects/de_esser.h"
#include "plugins/effects/fat_eq.h"
#include "plugins/effects/gate_enveloper.h"
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/limiters.h"
#include "plugins/effects/multiband.h"
#include "plugins/effects/tremolo.h"
#include "testsupport/testsupport.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/frame_strips.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/level_bars.h"
#include "widgets/controls/multiband_graph.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/selection_groups.h"

#include "platform/gui/application.h"
#include "platform/gui/gdi.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace mizar::plugins::effects {
// Each test executable supplies this function once. panel_missing_test.cpp defines it too, so the
// two files cannot be linked into one executable without a duplicate symbol.
const char* test::PanelGraphicDir() {
    return MIZAR_EFFECTS_GRAPHIC_DIR;
}
namespace {

using test::PanelHost;

// Callers append a file name straight to the result, so a slash is added to the variable's value,
// while the temporary path is returned as it stands. The static directory object is made on the
// first call and lasts until the process ends, so later calls name the same folder.
std::string OutputDir() {
    const char* dir = std::getenv("MIZAR_WRITE_PNG");
    static mizar::test::TempDir temp;
    return dir ? std::string(dir) + "/" : temp.path();
}

widgets::CurveGraph* Graph(TremoloPlugin& p) {
    return FrontEndFindGraph(p, TremoloPlugin::kGraphId);
}

// Gives null both when the plug-in has no panel root and when the search finds nothing, so a
// caller needs a single check. The root test comes first because the search is a call on that
// root.
widgets::View* Child(TremoloPlugin& p, int32_t id) {
    widgets::View* v = nullptr;
    return p.PanelRoot() && p.PanelRoot()->ViewFindChildById(id, v) ? v : nullptr;
}

// Pixels where the picture differs from the reference PNG; -1 when the reference is missing.
int Differences(const graphics::GImage& picture, const std::string& reference) {
    // Converting to ARGB32 gives both images one pixel layout before they are compared. A file
    // that cannot be loaded stays a null image, and the next line turns that into -1. A picture of
    // another size gives -1 as well, so -1 does not always mean a missing file.
    const QImage ref = QImage(QString::fromStdString(reference)).convertToFormat(QImage::Format_ARGB32);
    if (ref.isNull() || ref.width() != picture.width || ref.height() != picture.height) return -1;
    // This image wraps the picture's own pixels without copying them, so the picture has to
    // outlive it. The row length is passed explicitly because rows may be padded beyond four bytes
    // a pixel.
    const QImage ours(picture.pixels, picture.width, picture.height, picture.rowBytes, QImage::Format_ARGB32);
    int n = 0;
    // The mask drops the alpha byte, so two pixels count as equal when red, green and blue agree,
    // whatever their opacity. The comparison adds 0 or 1 for each pixel.
    for (int y = 0; y < ref.height(); ++y)
        for (int x = 0; x < ref.width(); ++x)
            n += (ref.pixel(x, y) & 0xFFFFFF) != (ours.pixel(x, y) & 0xFFFFFF);
    return n;
}

// Follows one panel from opening to the screen: layout first, then the curve data after an idle
// call, then the offscreen picture, and last the window itself. The later steps depend on the idle
// call, because the graph's layers are filled there.
TEST(TremoloPanel, TheStereoPanelDrawsTwoCurves) {
    auto* p = new TremoloPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    ASSERT_NE(p->PanelRoot(), nullptr);
    widgets::CurveGraph* g = Graph(*p);
    ASSERT_NE(g, nullptr);
    // The frame places the graph in the panel, while the area below is measured inside the graph:
    // its left edge is 2, not 86 + 2.
    EXPECT_EQ(g->frame.left, 86);
    EXPECT_EQ(g->frame.top, 8);
    EXPECT_EQ(g->frame.right - g->frame.left, 228);
    EXPECT_EQ(g->frame.bottom - g->frame.top, 150);
    EXPECT_EQ(g->area.left, 2);
    EXPECT_EQ(g->area.right, 224);
    EXPECT_EQ(g->area.bottom, 146);
    // In stereo each curve has its own baseline, at 72 and at 144. The mono test expects a single
    // one halfway between, at (72 + 144) / 2 = 108.
    EXPECT_EQ(g->layerOrigin[0].y, 72);
    EXPECT_EQ(g->layerOrigin[1].y, 144);
    EXPECT_NE(p->PanelControlAt(TremoloPlugin::kPhaseKnob), nullptr);
    EXPECT_NE(p->PanelControlAt(3), nullptr) << "the command area";

    host.Idle();
    const auto left = host::FrontEndHost::GraphLayer(g, 0), right = host::FrontEndHost::GraphLayer(g, 1);
    ASSERT_EQ(left.size(), 224u);
    std::vector<int32_t> expected(224);
    // The expected values come from the plug-in's own TremoloCurve, so this shows that the graph
    // holds what that function yields for the opening settings. The shape of the curve is checked
    // by the picture comparison further down. The first argument is Depth, and the flag selects
    // the second channel's curve.
    TremoloPlugin::TremoloCurve(100, 50, 20, 180, false, 224, expected.data());
    EXPECT_EQ(left, expected);
    TremoloPlugin::TremoloCurve(100, 50, 20, 180, true, 224, expected.data());
    EXPECT_EQ(right, expected);

    graphics::RefPtr<graphics::GImage> picture = host.Picture();
    ASSERT_TRUE(picture);
    const std::string written = OutputDir() + "tremolo_stereo.png";
    // Saved before the comparison, so that the file named in the failure message is there to look
    // at.
    host.SavePicture(written);
    EXPECT_EQ(Differences(*picture, std::string(MIZAR_EFFECTS_REFERENCE_DIR) + "tremolo_stereo.png"), 0)
        << "see " << written;

    // The window as it shows (on the virtual X server's screen in the run under Xvfb).
    gui::HWND w = p->PanelRoot()->Window();
    // The whole window is marked for repainting, updated, and the queued events are run before the
    // grab. Without these steps the grab could show contents from before the last change.
    gui::InvalidateRect(w, nullptr, false);
    gui::UpdateWindow(w);
    gui::ProcessPendingEvents();
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(w);
    ASSERT_NE(grab, nullptr);
    const std::string shown = OutputDir() + "tremolo_stereo_window.png";
    gui::SaveBitmapToPng(grab, shown);
    const QImage ref =
        QImage(QString(MIZAR_EFFECTS_REFERENCE_DIR) + "tremolo_stereo.png").convertToFormat(QImage::Format_RGB32);
    // A null image has no rows, so the loops below would count nothing and the check would pass
    // without comparing a pixel. This assertion stops the test first.
    ASSERT_FALSE(ref.isNull());
    int differ = 0;
    for (int y = 0; y < ref.height(); ++y)
        for (int x = 0; x < ref.width(); ++x) {
            const QRgb r = ref.pixel(x, y);
            // The grabbed bitmap keeps blue in the high byte and red in the low one, the reverse
            // of Qt's order, so the reference pixel is repacked. Red 253, green 6, blue 110
            // becomes 110 << 16 | 6 << 8 | 253, which is 0x6E06FD.
            const uint32_t bgr = uint32_t(qBlue(r)) << 16 | uint32_t(qGreen(r)) << 8 | uint32_t(qRed(r));
            differ += (gui::BitmapPixel(grab, x, y) & 0xFFFFFF) != bgr;
        }
    gui::DeleteBitmap(grab);
    EXPECT_EQ(differ, 0) << "see " << shown;
}

// The same plug-in opened with one input and one output. The Stereophase knob is not created, two
// pictures lie over its places in the background, and the second graph layer stays empty.
TEST(TremoloPanel, TheMonoPanelCoversTheStereoControlsAndDrawsOneCurve) {
    auto* p = new TremoloPlugin;
    PanelHost host(p, 1, 1);
    ASSERT_EQ(host.Open(), 0);
    EXPECT_EQ(p->PanelControlAt(TremoloPlugin::kPhaseKnob), nullptr) << "no Stereophase knob in mono";
    widgets::CurveGraph* g = Graph(*p);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->layerOrigin[0].y, 108);
    // The two cover images, as pictures of the background at their places.
    int covers = 0;
    widgets::View* back = Child(*p, kPanelBackgroundId);
    ASSERT_NE(back, nullptr);
    // The covers are looked for among the background's direct children, and their positions are
    // relative to it. The graph is passed over so that it cannot be taken for a cover.
    for (widgets::View* v : back->children) {
        auto* pic = dynamic_cast<widgets::PictureView*>(v);
        if (!pic || v == g) continue;
        if (v->frame.left == 72 && v->frame.top == 35) ++covers;
        if (v->frame.left == 240 && v->frame.top == 170) ++covers;
    }
    EXPECT_EQ(covers, 2);
    host.Idle();
    EXPECT_EQ(host::FrontEndHost::GraphLayer(g, 0).size(), 224u);
    EXPECT_TRUE(host::FrontEndHost::GraphLayer(g, 1).empty()) << "one layer in mono";
    graphics::RefPtr<graphics::GImage> picture = host.Picture();
    ASSERT_TRUE(picture);
    const std::string written = OutputDir() + "tremolo_mono.png";
    host.SavePicture(written);
    EXPECT_EQ(Differences(*picture, std::string(MIZAR_EFFECTS_REFERENCE_DIR) + "tremolo_mono.png"), 0) << "see " << written;
}

// The drag presses at (39, 34), on the thumb near the slider's top, and releases at (39, 102).
// That is 68 pixels further down and still within the slider, which ends at 22 + 120 = 142.
TEST(TremoloPanel, ADragOnTheDepthSliderMovesTheCurveAtTheNextIdleEvent) {
    auto* p = new TremoloPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    widgets::CurveGraph* g = Graph(*p);
    ASSERT_NE(g, nullptr);
    const auto before = host::FrontEndHost::GraphLayer(g, 0);
    // The slider at (27, 22), 120 high: its thumb sits at the top for 100 %.
    host.Drag(27 + 12, 22 + 12, 27 + 12, 22 + 80);
    // Checked before the curve, so that a drag which missed the thumb is reported as such and not
    // as a graph that failed to redraw.
    const int32_t depth = p->GetParameter(TremoloPlugin::kDepth)->GetStep();
    ASSERT_LT(depth, 100) << "the drag moved Depth";
    host.Idle();
    const auto after = host::FrontEndHost::GraphLayer(g, 0);
    EXPECT_NE(after, before);
    std::vector<int32_t> expected(224);
    // Depth is taken from the parameter after the drag, so the test does not depend on how many
    // steps a pixel is worth. The other arguments are those of the untouched panel in the stereo
    // test.
    TremoloPlugin::TremoloCurve(p->GetParameter(TremoloPlugin::kDepth)->GetValue(), 50, 20, 180, false, 224,
                                expected.data());
    EXPECT_EQ(after, expected);
}

// The redraw bit is read after PanelRefreshControls and without another idle call, because the
// idle pass draws the graph and leaves the bit clear. An edit to Rate must not set it, while one
// to Smoothing must, so edits that leave the curve alone cost no redraw.
TEST(TremoloPanel, ChangingRateAloneLeavesTheGraphUnmarked) {
    auto* p = new TremoloPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    EXPECT_EQ(p->state_word.load() & kStateFrontEndRedraw, 0u);
    PluginSetParameterStep(*p, TremoloPlugin::kRate, 250, kSourceNormal);
    p->PanelRefreshControls();
    EXPECT_EQ(p->state_word.load() & kStateFrontEndRedraw, 0u);
    PluginSetParameterStep(*p, TremoloPlugin::kSmoothing, 70, kSourceNormal);
    p->PanelRefreshControls();
    EXPECT_NE(p->state_word.load() & kStateFrontEndRedraw, 0u);
}

// ---- the fat EQ ----

using FE = FatEqPlugin;

widgets::CurveGraph* FatGraph(FatEqPlugin& p) {
    return FrontEndFindGraph(p, FE::kGraphId);
}

// The picture of the panel beside its reference, and the window as the screen shows it.
// `tolerance`: pixels allowed to differ (the stroke corners of a vector path come out a few pixels
// different when no other panel drew before them in the process).
void ExpectPicture(PanelHost& host, BuiltinPlugin& p, const std::string& name, int tolerance = 0) {
    // The assertions in this helper end the helper, not the test that called it, so the caller
    // goes on after a missing picture.
    graphics::RefPtr<graphics::GImage> picture = host.Picture();
    ASSERT_TRUE(picture);
    const std::string written = OutputDir() + name;
    host.SavePicture(written);
    const int differences = Differences(*picture, std::string(MIZAR_EFFECTS_REFERENCE_DIR) + name);
    // A missing reference yields -1, which would satisfy the upper bound below for any tolerance
    // of 0 or more, so it needs its own check.
    EXPECT_GE(differences, 0) << "no reference " << name;
    EXPECT_LE(differences, tolerance) << "see " << written;
    // The cast is unchecked: the caller must pass a plug-in derived from PanelPlugin. Its root is
    // there at this point, because the host gives no picture without one.
    gui::HWND w = static_cast<PanelPlugin&>(p).PanelRoot()->Window();
    gui::InvalidateRect(w, nullptr, false);
    gui::UpdateWindow(w);
    gui::ProcessPendingEvents();
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(w);
    ASSERT_NE(grab, nullptr);
    gui::SaveBitmapToPng(grab, OutputDir() + "window_" + name);
    const QImage ref = QImage(QString::fromStdString(std::string(MIZAR_EFFECTS_REFERENCE_DIR) + name))
                           .convertToFormat(QImage::Format_RGB32);
    // With a missing reference these loops run zero times. That case has already been reported by
    // the check on the offscreen picture.
    int differ = 0;
    for (int y = 0; y < ref.height(); ++y)
        for (int x = 0; x < ref.width(); ++x) {
            const QRgb r = ref.pixel(x, y);
            const uint32_t bgr = uint32_t(qBlue(r)) << 16 | uint32_t(qGreen(r)) << 8 | uint32_t(qRed(r));
            differ += (gui::BitmapPixel(grab, x, y) & 0xFFFFFF) != bgr;
        }
    gui::DeleteBitmap(grab);
    EXPECT_LE(differ, tolerance) << "the window as shown, see " << OutputDir() << "window_" << name;
}

// Unlike the tremolo's, this graph is filled while the panel is being built, so its layer is read
// here before the first idle call.
TEST(FatEqPanel, ColumnsControlsAndTheFlatCurve) {
    auto* p = new FatEqPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    widgets::CurveGraph* g = FatGraph(*p);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->frame.left, 8);
    EXPECT_EQ(g->frame.top, 33);
    EXPECT_EQ(g->frame.right - g->frame.left, 376);
    EXPECT_EQ(g->frame.bottom - g->frame.top, 101);
    EXPECT_EQ(g->area.right, 372);
    EXPECT_EQ(g->area.bottom, 97);
    EXPECT_EQ(g->layerOrigin[0].y, 50.5f);
    const auto flat = host::FrontEndHost::GraphLayer(g, 0);
    ASSERT_EQ(flat.size(), 372u) << "drawn once while the panel was built";
    // Layer values are offsets from the layer's origin, here at y 50.5, so a flat response is a
    // row of zeros. Negative values lie above the origin and positive ones below it.
    EXPECT_EQ(flat, std::vector<int32_t>(372, 0));
    // Mode groups and their members; band 3 has none.
    for (int32_t slot = FE::kModeGroup1; slot <= FE::kModeGroup5; ++slot) {
        // The loop counts through the slots, so the mode groups must have consecutive numbers with
        // no gap for band 3. The cast gives null both for an empty slot and for a control of
        // another type.
        auto* group = dynamic_cast<widgets::StateButton*>(p->PanelControlAt(uint32_t(slot)));
        ASSERT_NE(group, nullptr) << slot;
        EXPECT_EQ(group->memberCount, 2);
    }
    for (int32_t slot = 8; slot <= 15; ++slot)
        ASSERT_NE(p->PanelControlAt(uint32_t(slot)), nullptr) << slot;
    // Band 3's switch at 155, 295; band 1's frequency read-out extended 15 pixels down.
    widgets::Control* band3 = p->PanelControlAt(FE::kBandSwitch3);
    ASSERT_NE(band3, nullptr);
    EXPECT_EQ(band3->frame.left, 155);
    EXPECT_EQ(band3->frame.top, 295);
    widgets::Control* freq1 = p->PanelControlAt(FE::kFrequencyText);
    ASSERT_NE(freq1, nullptr);
    EXPECT_EQ(freq1->frame.top, 4 + 140) << "column coordinates";
    EXPECT_EQ(freq1->frame.bottom - freq1->frame.top, 12 + 15);
    EXPECT_NE(p->PanelControlAt(FE::kMasterSlider), nullptr);
    // The gain read-outs have consecutive slots, so + 4 is the fifth band's.
    EXPECT_NE(p->PanelControlAt(FE::kGainText + 4), nullptr);
    host.Idle();
    ExpectPicture(host, *p, "fateq_flat.png");
}

// Edits are made through the parameters and not through controls, so this covers the path from a
// parameter change to the graph at the next idle call.
TEST(FatEqPanel, TheCurveFollowsEditsAtTheNextIdleEvent) {
    auto* p = new FatEqPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    for (int32_t n : {FE::kFrequency2, FE::kFrequency3, FE::kFrequency4})
        p->GetParameter(n)->SetValue(1000.0f, kSourceNormal);
    for (int32_t n : {FE::kGain2, FE::kGain3, FE::kGain4})
        p->GetParameter(n)->SetValue(18.0f, kSourceNormal);
    p->GetParameter(FE::kMode1)->SetValue(1.0f, kSourceNormal);
    p->GetParameter(FE::kFrequency1)->SetValue(100.0f, kSourceNormal);
    p->GetParameter(FE::kGain5)->SetValue(-12.0f, kSourceNormal);
    host.Idle();
    const auto v = host::FrontEndHost::GraphLayer(FatGraph(*p), 0);
    ASSERT_EQ(v.size(), 372u);
    // Three bands share 1000 Hz with 18 dB each, so together they pass the +20 dB limit that one
    // alone would not reach. Upwards is negative, hence the smallest value marks the highest
    // point: 47 pixels above the origin.
    EXPECT_EQ(*std::min_element(v.begin(), v.end()), -47) << "clipped at +20 dB";
    // Point 24 of 372 lies near the left, low-frequency end, where a cut pulls the curve below the
    // origin and so makes the value positive.
    EXPECT_GT(v[24], 0) << "the low cut";
    const auto expected = p->RefreshCurve();
    EXPECT_EQ(v, std::vector<int32_t>(expected.begin(), expected.end()));
    ExpectPicture(host, *p, "fateq_curve.png");
}

// A Drag that starts and ends at one point is a click. The point is the column's origin plus the
// button's place in it plus half its size: 5 + 2 + 14 = 21 across and 4 + 4 + 9 = 17 down for the
// cut button, and 5 + 33 + 14 = 52 across for the shelf button.
TEST(FatEqPanel, Band1sLeftButtonSelectsCut) {
    auto* p = new FatEqPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    char text[32];
    PluginParameterValueText(*p, FE::kMode1, text, sizeof text, p->GetParameter(FE::kMode1)->GetStep());
    EXPECT_STREQ(text, "Shelf");
    // Column 1 at 5, 4; the cut button (face 11) at 2, 4 in it, 29 x 18.
    host.Drag(5 + 2 + 14, 4 + 4 + 9, 5 + 2 + 14, 4 + 4 + 9);
    host.Idle();
    PluginParameterValueText(*p, FE::kMode1, text, sizeof text, p->GetParameter(FE::kMode1)->GetStep());
    EXPECT_STREQ(text, "Cut");
    // Band 1's shelf button (face 10, at 33, 4) brings it back.
    host.Drag(5 + 33 + 14, 4 + 4 + 9, 5 + 33 + 14, 4 + 4 + 9);
    host.Idle();
    EXPECT_EQ(p->GetParameter(FE::kMode1)->GetStep(), 0);
}

// ---- compressor and expander ----

using CF = CompressorFamilyPlugin;

// Blocks of a constant level straight through the plug-in's block entry, as the mixer runs it.
void Burst(BuiltinPlugin& p, float level, int32_t blocks) {
    // The output buffers are there because the plug-in needs somewhere to write; their contents
    // are dropped. The vectors must live as long as the loop, since the records hold bare pointers
    // into them. The name `orr` cannot be shortened to `or`, which C++ reserves as an operator.
    std::vector<float> l(512, level), r(512, level), ol(512), orr(512);
    // Two records are filled, for left and right; the remaining ones are zero-initialised.
    ChannelBufferRecord in[5] = {{l.data(), 0, 1, 512, 5, 0}, {r.data(), 0, 1, 512, 5, 0}};
    ChannelBufferRecord out[3] = {{ol.data(), 0, 1, 512, 5, 0}, {orr.data(), 0, 1, 512, 5, 0}};
    for (int32_t i = 0; i < blocks; ++i)
        PluginProcessBlock(p, in, out);
}

// Recomputes the curve from the parameters as they are now and copies it into a vector, the type
// GraphLayer results are compared as. A caller must therefore take it after its edits.
std::vector<int32_t> Points(CF& p) {
    const auto& a = p.ComputeCurve();
    return std::vector<int32_t>(a.begin(), a.end());
}

// The compressor fills its graph on opening, whereas the expander, which uses the same graph slot,
// does so at the first idle call. The order matters here: a quiet passage comes before the loud
// one, and the picture is taken after the burst and the threshold edit, because the reference
// shows both.
TEST(CompressorPanel, TheCurveOnOpeningTheMeterAfterABurstAndEdits) {
    auto* p = new CompressorPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    widgets::CurveGraph* g = FrontEndFindGraph(*p, CF::kGraphId);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->frame.left, 159);
    EXPECT_EQ(g->frame.top, 38);
    EXPECT_EQ(g->area.left, 5);
    EXPECT_EQ(g->area.right, 110);
    EXPECT_EQ(g->area.bottom, 100);
    EXPECT_EQ(g->layerOrigin[0].x, 5);
    EXPECT_EQ(g->layerOrigin[0].y, 100);
    EXPECT_EQ(host::FrontEndHost::GraphLayer(g, 0), Points(*p)) << "drawn once on opening";
    ASSERT_NE(p->Meter(), nullptr);
    EXPECT_EQ(p->Meter()->maximum, 222);
    EXPECT_EQ(p->Meter()->frame.left, 143);
    EXPECT_EQ(p->PanelControlAt(CF::kOutputClip + 100), nullptr);
    auto* group = dynamic_cast<widgets::StateButton*>(p->PanelControlAt(CF::kDetectorGroup));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->memberCount, 2);

    // A quiet start, then a loud burst: the bar shortens by the reduction.
    Burst(*p, 0.01f, 8);
    host.Idle();
    Burst(*p, 0.5f, 40);
    host.Idle();
    // The bar gets shorter as the gain is reduced, so a smaller position means more reduction. It
    // has to fall below 189 on a scale that reaches 222.
    EXPECT_LT(p->Meter()->position, 219 - 30);
    p->GetParameter(CF::kThreshold)->SetValue(-40.0f, kSourceNormal);
    host.Idle();
    EXPECT_EQ(host::FrontEndHost::GraphLayer(g, 0), Points(*p)) << "the edit redrew the curve";
    ExpectPicture(host, *p, "compressor_burst.png");

    // The right detector button selects "RMS".
    host.Drag(35 + 11, 169 + 7, 35 + 11, 169 + 7);
    host.Idle();
    // The click lands at (46, 176), inside the right one of the group's two buttons, and the group
    // writes that member's number, 1, to the parameter.
    EXPECT_EQ(p->GetParameter(CF::kPeakRms)->GetStep(), 1);
}

TEST(ExpanderPanel, TheCurveFollowsTheMarkAtTheNextIdleCall) {
    auto* p = new ExpanderPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    widgets::CurveGraph* g = FrontEndFindGraph(*p, CF::kGraphId);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(host::FrontEndHost::GraphLayer(g, 0), Points(*p)) << "drawn at the first idle call";
    EXPECT_EQ(g->lineColour[0], graphics::ColorRgba(253, 6, 110, 255));
    const auto before = host::FrontEndHost::GraphLayer(g, 0);
    p->GetParameter(CF::kThreshold)->SetValue(-35.0f, kSourceNormal);
    p->GetParameter(CF::kRatio)->SetValue(0.5f, kSourceNormal);
    host.Idle();
    const auto after = host::FrontEndHost::GraphLayer(g, 0);
    // Shows that the two edits really change the curve. Without it, the comparison that follows
    // could pass on a graph that had never been redrawn.
    EXPECT_NE(after, before);
    EXPECT_EQ(after, Points(*p));
    ExpectPicture(host, *p, "expander.png");
}

// ---- noise gate and enveloper ----

TEST(NoiseGatePanel, ControlsWhereTheyBelong) {
    auto* p = new NoiseGatePlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    // Slots from 8 up to the slot count must all hold a control, so a slot added to the plug-in
    // without one is noticed here.
    for (int32_t slot = 8; slot < NoiseGatePlugin::kSlotCount; ++slot)
        EXPECT_NE(p->PanelControlAt(uint32_t(slot)), nullptr) << slot;
    widgets::Control* monitor = p->PanelControlAt(NoiseGatePlugin::kMonitorButton);
    EXPECT_EQ(monitor->frame.left, 341);
    EXPECT_EQ(monitor->frame.top, 133);
    host.Drag(341 + 11, 133 + 7, 341 + 11, 133 + 7);
    host.Idle();
    EXPECT_EQ(p->GetParameter(NoiseGatePlugin::kMonitor)->GetStep(), 1) << "the button switches Monitor";
    // Taken after the click, so the reference picture shows the panel with Monitor switched on.
    ExpectPicture(host, *p, "noisegate.png");
}

// Copies the path's words out, because the plug-in's path is filled anew at a redraw. The test
// needs the old contents to compare with the new ones.
std::vector<uint32_t> PathWords(const graphics::VectorPath& path) {
    return std::vector<uint32_t>(path.records, path.records + path.count);
}

TEST(EnveloperPanel, TheEnvelopeIsRedrawnAfterOpeningAndAfterAChange) {
    auto* p = new EnveloperPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    // A path without records marks an envelope that has not been drawn. Opening the panel leaves
    // it that way until the idle call fills it and clears the redraw bit.
    EXPECT_EQ(p->Envelope().count, 0u) << "nothing before the first idle call";
    host.Idle();
    ASSERT_GT(p->Envelope().count, 0u);
    const auto opened = PathWords(p->Envelope());
    EXPECT_EQ(p->state_word.load() & kStateFrontEndRedraw, 0u);
    ASSERT_NE(p->Graph(), nullptr);
    EXPECT_EQ(p->Graph()->frame.left, 136);
    EXPECT_EQ(p->PanelControlAt(EnveloperPlugin::kGraphId), p->Graph());
    // Three settings are changed before a single idle call, so the path is expected to differ once
    // that call has run. The release time is set by step, 0 being its lowest, while the gains are
    // set by value.
    p->GetParameter(EnveloperPlugin::kReleaseGain)->SetValue(-100.0f, kSourceNormal);
    p->GetParameter(EnveloperPlugin::kReleaseTime)->SetStep(0, kSourceNormal);
    p->GetParameter(EnveloperPlugin::kAttackGain)->SetValue(60.0f, kSourceNormal);
    host.Idle();
    EXPECT_NE(PathWords(p->Envelope()), opened) << "redrawn at the first idle call after the change";
    // The envelope is a stroked vector path, so up to 32 pixels may differ, counted separately for
    // the offscreen picture and for the window.
    ExpectPicture(host, *p, "enveloper.png", 32);
}

// ---- limiters ----

TEST(LimiterPanel, TheBarShortensByTheReductionAndTheButtonSwitchesTheKnee) {
    auto* p = new LimiterPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    for (int32_t slot = 8; slot < LimiterPlugin::kSlotCount; ++slot)
        EXPECT_NE(p->PanelControlAt(uint32_t(slot)), nullptr) << slot;
    ASSERT_NE(p->Meter(), nullptr);
    EXPECT_EQ(p->Meter()->frame.left, 14);
    EXPECT_EQ(p->Meter()->frame.top, 26);
    EXPECT_EQ(p->Meter()->maximum, 244);
    host.Idle();
    EXPECT_EQ(p->Meter()->position, 244) << "no reduction: a full bar";
    // 20 dB is a factor of 10, so the burst's 0.5 becomes 5, about 14 dB above full scale. That
    // forces the limiter to reduce the gain.
    p->GetParameter(LimiterPlugin::kGain)->SetValue(20.0f, kSourceNormal);
    Burst(*p, 0.5f, 40);
    host.Idle();
    EXPECT_LT(p->Meter()->position, 244 - 40);
    // Together with the check above, this holds the shortened bar between 29 and 204: a heavy
    // reduction must not empty it.
    EXPECT_GE(p->Meter()->position, 29);
    ExpectPicture(host, *p, "limiter.png");
    host.Drag(208 + 11, 169 + 7, 208 + 11, 169 + 7);
    host.Idle();
    EXPECT_EQ(p->GetParameter(LimiterPlugin::kSoftknee)->GetStep(), 0) << "the button switches the knee off";
}

// Blocks of a sine of 100 frames a period whose peaks are exactly `level`.
void SineBurst(BuiltinPlugin& p, float level, int32_t blocks) {
    std::vector<float> l(512), r(512), ol(512), orr(512);
    ChannelBufferRecord in[5] = {{l.data(), 0, 1, 512, 5, 0}, {r.data(), 0, 1, 512, 5, 0}};
    ChannelBufferRecord out[3] = {{ol.data(), 0, 1, 512, 5, 0}, {orr.data(), 0, 1, 512, 5, 0}};
    // The counter is static, so the sine goes on without a jump from one call to the next. A block
    // of 512 frames is five periods and 12 frames, and restarting at 0 with each call would put a
    // step into the signal.
    static int64_t frame = 0;
    for (int32_t b = 0; b < blocks; ++b) {
        // Taking the frame modulo 100 keeps the sine's argument within one period and puts a
        // sample right on each crest: frame 25 is a quarter period, where the sine is 1. A burst
        // at 1.0 therefore reaches full scale exactly, which the lamp and read-out checks rely on.
        for (size_t i = 0; i < 512; ++i, ++frame)
            l[i] = r[i] = level * float(std::sin(2.0 * M_PI * double(frame % 100) / 100.0));
        PluginProcessBlock(p, in, out);
    }
}

// The slot must hold a control, because the pointer is not checked. Tests confirm the panel has
// opened before they call this.
std::string Text(PanelPlugin& p, int32_t slot) {
    return p.PanelControlAt(uint32_t(slot))->ControlGetValueText(0);
}

// The steps build on each other: the peak holds raised by one burst are what the next steps expect
// to find, then clear with a click on a lamp. Reordering the bursts changes the expected texts.
TEST(AdaptiveLimiterPanel, MetersLampsAndPeakHolds) {
    using AL = AdaptiveLimiterPlugin;
    auto* p = new AL;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    for (int32_t k = 0; k < 4; ++k) {
        ASSERT_NE(p->MeterAt(k), nullptr);
        EXPECT_EQ(p->MeterAt(k)->frame.top, 75);
        EXPECT_EQ(p->MeterAt(k)->maximum, 210);
        EXPECT_TRUE(p->MeterAt(k)->bevel);
    }
    EXPECT_EQ(p->MeterAt(2)->frame.left, 161);
    EXPECT_EQ(p->PanelControlAt(AL::kOutputLampR)->frame.left, 181);
    EXPECT_EQ(p->HeldInput(), AL::kNothingHeld);
    p->GetParameter(AL::kCeiling)->SetValue(-1.0f, kSourceNormal);

    // -6 dB in: the read-out shows it, the lamps stay dark.
    SineBurst(*p, 0.5f, 4);
    host.Idle();
    // A peak of 0.5 is 20 · log10(0.5) = -6.02 dB, shown with one decimal.
    EXPECT_EQ(Text(*p, AL::kInputPeakText), "-6.0 dB");
    EXPECT_EQ(p->MeterAt(0)->position, 49);
    EXPECT_EQ(p->PanelControlAt(AL::kInputLampL)->ControlGetValue(0), 0);
    // The count concerns idle calls without new audio. It is 0 here because blocks ran just before
    // the idle call.
    EXPECT_EQ(p->IdleCount(), 0);
    // Full scale lights both input lamps and raises the hold; the output stays under its ceiling.
    SineBurst(*p, 1.0f, 12);
    host.Idle();
    EXPECT_EQ(Text(*p, AL::kInputPeakText), "0.0 dB");
    EXPECT_EQ(p->PanelControlAt(AL::kInputLampL)->ControlGetValue(0), 1);
    EXPECT_EQ(p->PanelControlAt(AL::kInputLampR)->ControlGetValue(0), 1);
    EXPECT_EQ(p->PanelControlAt(AL::kOutputLampL)->ControlGetValue(0), 0);
    EXPECT_EQ(Text(*p, AL::kOutputPeakText), "-1.0 dB") << "the ceiling";
    // A quieter block holds the louder peak.
    SineBurst(*p, 0.25f, 4);
    host.Idle();
    // The new peak, 0.25 or about -12 dB, is below the held one, so the read-out stays at 0.0 dB.
    EXPECT_EQ(Text(*p, AL::kInputPeakText), "0.0 dB");
    ExpectPicture(host, *p, "adaptivelimiter.png");

    // A click on an input lamp restarts the input side's hold; the output side keeps its own.
    const std::string output = Text(*p, AL::kOutputPeakText);
    host.Drag(14 + 3, 68 + 3, 14 + 3, 68 + 3);
    // No idle call comes between the click and these checks: the hold and its text must be cleared
    // by the click itself.
    EXPECT_EQ(p->HeldInput(), AL::kNothingHeld);
    EXPECT_EQ(Text(*p, AL::kInputPeakText), "");
    EXPECT_EQ(Text(*p, AL::kOutputPeakText), output);
    EXPECT_GT(p->HeldOutput(), 0.0f);
    // Silence after a reset: peaks of 0 change no read-out.
    p->Reset(0);
    SineBurst(*p, 0.0f, 2);
    // UpdateGraph is called directly here, so one refresh runs for each call written in the test.
    // The idle count further down depends on that.
    p->UpdateGraph();
    EXPECT_EQ(Text(*p, AL::kInputPeakText), "");
    EXPECT_EQ(Text(*p, AL::kOutputPeakText), output);
    EXPECT_EQ(p->HeldInput(), AL::kNothingHeld);
    host.Drag(158 + 3, 68 + 3, 158 + 3, 68 + 3);
    SineBurst(*p, 0.0f, 12);
    p->UpdateGraph();
    EXPECT_EQ(Text(*p, AL::kOutputPeakText), "") << "a silent output, its guard offset included";

    // A stopped transport: after 1000 idle calls the meters rest at 204 until blocks run again.
    while (p->IdleCount() < 1000)
        p->UpdateGraph();
    // This pins the limit: at a count of 1000 the meter has not yet moved to its resting place,
    // and one more call takes it there.
    EXPECT_NE(p->MeterAt(0)->position, 204);
    p->UpdateGraph();
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_EQ(p->MeterAt(k)->position, 204) << k;
    SineBurst(*p, 0.5f, 1);
    p->UpdateGraph();
    // One block is enough to set the count back to 0 and take the meter off its resting position.
    EXPECT_EQ(p->IdleCount(), 0);
    EXPECT_NE(p->MeterAt(0)->position, 204);
}

// ---- de-esser ----

TEST(DeEsserPanel, CurvesOnOpeningAndAtOnceAfterAChangeAndTheLamp) {
    using DE = DeEsserPlugin;
    auto* p = new DE;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    widgets::CurveGraph* detector = FrontEndFindGraph(*p, DE::kDetectorGraph);
    widgets::CurveGraph* suppression = FrontEndFindGraph(*p, DE::kSuppressionGraph);
    ASSERT_NE(detector, nullptr);
    ASSERT_NE(suppression, nullptr);
    EXPECT_EQ(detector->frame.left, 86);
    EXPECT_EQ(suppression->frame.top, 119);
    EXPECT_EQ(detector->layerOrigin[0].y, 80);
    EXPECT_EQ(suppression->layerOrigin[0].y, 7);
    std::vector<int32_t> d, s;
    // Fills both vectors through its reference parameters, from the settings as they are now. The
    // two graphs must already agree with it although no idle call has run.
    p->ComputeCurves(d, s);
    EXPECT_EQ(host::FrontEndHost::GraphLayer(detector, 0), d) << "drawn on opening";
    EXPECT_EQ(host::FrontEndHost::GraphLayer(suppression, 0), s);
    auto* field = p->PanelControlAt(DE::kMonitorField);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->frame.left, 20);

    // The lamp: dark in silence, lit while a loud 6 kHz tone drives the detector.
    auto* lamp = dynamic_cast<widgets::PushButton*>(p->PanelControlAt(DE::kLamp));
    ASSERT_NE(lamp, nullptr);
    Burst(*p, 0.0f, 4);
    host.Idle();
    EXPECT_EQ(lamp->tileRow, 0);
    // The tone needs its own buffers and loop, since Burst repeats a constant level and SineBurst
    // has a fixed period of 100 frames. At 44100 frames a second, 6000 Hz has a period of 7.35
    // frames.
    std::vector<float> l(512), r(512), ol(512), orr(512);
    ChannelBufferRecord in[5] = {{l.data(), 0, 1, 512, 5, 0}, {r.data(), 0, 1, 512, 5, 0}};
    ChannelBufferRecord out[3] = {{ol.data(), 0, 1, 512, 5, 0}, {orr.data(), 0, 1, 512, 5, 0}};
    // The frame counter runs on across the blocks, so the tone has no breaks at their borders.
    // Twenty blocks are 10240 frames, about 0.23 seconds.
    for (int32_t b = 0, frame = 0; b < 20; ++b) {
        for (size_t i = 0; i < 512; ++i, ++frame)
            l[i] = r[i] = 0.5f * float(std::sin(2.0 * M_PI * 6000.0 * frame / 44100.0));
        PluginProcessBlock(*p, in, out);
    }
    host.Idle();
    EXPECT_EQ(lamp->tileRow, 2);

    p->GetParameter(DE::kSuppression)->SetValue(-20.0f, kSourceNormal);
    p->GetParameter(DE::kDetectorFrequency)->SetValue(2000.0f, kSourceNormal);
    host.Idle();
    const auto moved = host::FrontEndHost::GraphLayer(detector, 0);
    // Must come before the next call: `d` still holds the curve from the opening here, and
    // ComputeCurves overwrites it with the new one.
    EXPECT_NE(moved, d);
    p->ComputeCurves(d, s);
    EXPECT_EQ(moved, d);
    EXPECT_EQ(host::FrontEndHost::GraphLayer(suppression, 0), s);
    ExpectPicture(host, *p, "deesser.png");
}

// ---- multiband compressor ----

using MB = MultibandCompressorPlugin;

// Tells which parameter a control is bound to; -1 stands for no such control. `part` picks one
// value of a control that has several, such as the threshold slider, which carries the
// compressor's threshold as part 0 and the expander's as part 1.
int32_t Bound(MB& p, int32_t id, int32_t part = 0) {
    widgets::Control* c = p.PanelControlAt(uint32_t(id));
    return c ? c->ControlGetValueParam(part) : -1;
}

// The idle call belongs to the change: callers check the new layout right away, and the panel
// takes over a new band count at its update.
void SetBands(MB& p, PanelHost& host, float bands) {
    p.GetParameter(MB::kBands)->SetValue(bands, kSourceNormal);
    host.Idle();
}

TEST(MultibandPanel, TheControlTableTheMetersAfterABurstAndThePicture) {
    auto* p = new MB;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    struct Place {
        int32_t id, x, y, w, h;
    };
    // A width or height of 0 means that the size is not checked, as for the band button in the
    // last row.
    const Place places[] = {
        {MB::kDetectorAttackKnob, 8, 223, 64, 64}, {MB::kDetectorAttackField, 15, 288, 48, 12},
        {MB::kReleaseKnob, 134, 223, 64, 64},      {MB::kCompRatioSlider, 210, 47, 25, 123},
        {MB::kExpRatioField, 214, 175, 48, 12},    {MB::kReductionField, 415, 279, 48, 12},
        {MB::kBandsDisplay, 582, 227, 55, 12},     {MB::kLookaheadField, 582, 270, 55, 12},
        {MB::kMasterFader, 575, 47, 56, 158},      {MB::kThresholdSlider, 271, 231, 144, 42},
        {MB::kReductionSlider, 271, 273, 144, 25}, {MB::kBandGraph, 5, 14, 193, 191},
        {MB::kTransferGraph, 274, 14, 193, 191},   {MB::kFirstBandButton + 3, 541, 214, 0, 0}};
    for (const Place& q : places) {
        widgets::Control* c = p->PanelControlAt(uint32_t(q.id));
        ASSERT_NE(c, nullptr) << q.id;
        EXPECT_EQ(c->frame.left, q.x) << q.id;
        EXPECT_EQ(c->frame.top, q.y) << q.id;
        if (q.w) {
            EXPECT_EQ(c->frame.right - c->frame.left, q.w) << q.id;
        }
        if (q.h) {
            EXPECT_EQ(c->frame.bottom - c->frame.top, q.h) << q.id;
        }
    }
    EXPECT_EQ(Bound(*p, MB::kBandsDisplay), MB::kBands);
    EXPECT_EQ(Bound(*p, MB::kLookaheadField), MB::kLookahead);
    EXPECT_EQ(Bound(*p, MB::kMasterFader), MB::kMasterGain);
    EXPECT_EQ(p->PanelControlAt(MB::kMeterSelector)->ControlGetValue(0), 1) << "band level meters first";
    for (int32_t m = 0; m < 5; ++m) {
        ASSERT_NE(p->MeterAt(m), nullptr);
        EXPECT_EQ(p->MeterAt(m)->frame.left, 498 + 15 * m);
        EXPECT_EQ(p->MeterAt(m)->maximum, 187);
    }
    const widgets::GraphControl3* transfer = p->TransferGraph();
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->plotRect.right, 185);
    EXPECT_EQ(p->BandGraph()->plotRect.bottom, 163);
    // Read before any idle call, so the curves must have been put into the group while the panel
    // opened.
    EXPECT_EQ(transfer->group->children.size(), 4u) << "the four bands in use, drawn at opening";

    // Four different curves, then a loud burst that fills every band meter and the output meter.
    for (int32_t k = 0; k < 4; ++k) {
        // Ratios 2, 4, 6 and 8, thresholds -10, -18, -26 and -34 dB and make-up gains 0, -3, -6
        // and -9 dB keep the four curves apart, so a band drawn with another band's settings shows
        // in the picture.
        p->GetParameter(MB::Number(k, MB::kCompRatio))->SetValue(2.0f + 2.0f * float(k), kSourceNormal);
        p->GetParameter(MB::Number(k, MB::kCompThreshold))->SetValue(-10.0f - 8.0f * float(k), kSourceNormal);
        p->GetParameter(MB::Number(k, MB::kMakeUp))->SetValue(-3.0f * float(k), kSourceNormal);
        p->GetParameter(MB::Number(k, MB::kReduction))->SetValue(-20.0f, kSourceNormal);
    }
    host.Idle();
    Burst(*p, 0.5f, 20);
    host.Idle();
    // Louder levels give smaller positions on these meters, so being below 150 on a scale of 187
    // means that the meter has risen.
    for (int32_t m = 0; m < 5; ++m)
        EXPECT_LT(p->MeterAt(m)->position, 150) << m;
    ExpectPicture(host, *p, "multiband.png");
}

TEST(MultibandPanel, TheBandCountLaysOutGraphValuesButtonsAndMeters) {
    auto* p = new MB;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    widgets::MultibandGraph* g = p->BandGraph();
    // Each row lists the parameter numbers expected for a band count. Display bands run opposite
    // to parameter bands: band 0 of three is parameter band 2. Numbers of one kind lie 11 apart
    // from band to band, so its level is 10 + 2 · 11 = 32 and its button 13 + 2 · 11 = 35. A
    // button entry of 0 is a button not in use.
    struct Layout {
        float bands;
        std::vector<int32_t> levels, edges, buttons;
    };
    const Layout layouts[] = {{3, {32, 21, 10}, {14, 3}, {35, 24, 13, 0}},
                              {2, {21, 10}, {3}, {24, 13, 0, 0}},
                              {4, {43, 32, 21, 10}, {25, 14, 3}, {46, 35, 24, 13}}};
    for (const Layout& l : layouts) {
        // Selects another band first; otherwise the check that the selection returns to band 0
        // would prove nothing.
        p->MultibandPanelSelectBand(1);
        SetBands(*p, host, l.bands);
        EXPECT_EQ(p->SelectedBand(), 0) << "the lowest band again";
        EXPECT_EQ(g->bandCount, int32_t(l.bands));
        // n bands have n levels and n - 1 edges between them, so three bands make five values.
        // Edge numbers nevertheless start at 4 for each count: with three bands the values are 0
        // to 2 and 4 to 5, and 3 is unused.
        EXPECT_EQ(g->ControlGetValueCount(), int32_t(l.levels.size() + l.edges.size())) << l.bands;
        for (size_t j = 0; j < l.levels.size(); ++j)
            EXPECT_EQ(g->ControlGetValueParam(int32_t(j)), l.levels[j]) << l.bands << " level " << j;
        for (size_t j = 0; j < l.edges.size(); ++j)
            EXPECT_EQ(g->ControlGetValueParam(int32_t(4 + j)), l.edges[j]) << l.bands << " edge " << j;
        for (int32_t j = 0; j < 4; ++j) {
            widgets::Control* b = p->PanelControlAt(uint32_t(MB::kFirstBandButton + j));
            EXPECT_EQ(b->ControlGetValueParam(0), l.buttons[size_t(j)]) << l.bands << " button " << j;
            EXPECT_EQ(b->visibility == 2, l.buttons[size_t(j)] != 0) << l.bands << " button " << j;
        }
        // Bands within the count are switched on, the others off.
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_EQ(p->GetParameter(MB::Number(k, MB::kBandSwitch))->GetStep(),
                      k < int32_t(l.bands) ? 1 : 0)
                << l.bands << " band " << k;
        EXPECT_EQ(p->TransferGraph()->group->children.size(), size_t(l.bands));
        if (l.bands == 2) {
            // The second round shows that the two unused meters stay at 0 over repeated updates
            // while audio runs, and do not just start there.
            for (int32_t round = 0; round < 2; ++round) {
                Burst(*p, 0.5f, 4);
                host.Idle();
                EXPECT_EQ(p->MeterAt(2)->position, 0);
                EXPECT_EQ(p->MeterAt(3)->position, 0);
                EXPECT_GT(p->MeterAt(0)->position, 0);
            }
        }
    }
}

TEST(MultibandPanel, SelectionRebindsTheBandControlsAndTheGraphPicksBands) {
    auto* p = new MB;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    // With four bands in use, display band 0 is parameter band 3, so its numbers lie 3 · 11 = 33
    // above those of parameter band 0. The field, knob or slider for one setting must carry the
    // same number.
    const std::pair<int32_t, int32_t> shown[] = {
        {MB::kDetectorAttackKnob, 37}, {MB::kDetectorAttackField, 37}, {MB::kReductionSlider, 38},
        {MB::kReductionField, 38},     {MB::kExpThresholdField, 39},   {MB::kExpRatioSlider, 40},
        {MB::kExpRatioField, 40},      {MB::kCompThresholdField, 41},  {MB::kCompRatioSlider, 42},
        {MB::kCompRatioField, 42},     {MB::kAttackKnob, 44},          {MB::kAttackField, 44},
        {MB::kReleaseKnob, 45},        {MB::kReleaseField, 45}};
    EXPECT_EQ(p->SelectedBand(), 0);
    for (const auto& [id, parameter] : shown)
        EXPECT_EQ(Bound(*p, id), parameter) << id;
    EXPECT_EQ(Bound(*p, MB::kThresholdSlider, 0), 41);
    EXPECT_EQ(Bound(*p, MB::kThresholdSlider, 1), 39);

    // A band the graph reports becomes the selected one; an edge leaves the selection.
    auto event = [&](int32_t value_id, int32_t value) {
        // Hands the plug-in the message the band graph would send, without the mouse. Value ids
        // below 4 are band levels and ids from 4 up are edges, so 2 selects a band and 5 does not.
        p->PanelPluginReceive(widgets::LinkMessage(MB::kBandGraph, value_id, value, 0.0f, false));
    };
    event(2, p->BandGraph()->ControlGetValue(2));
    EXPECT_EQ(p->SelectedBand(), 2);
    // Display band 2 of four is parameter band 4 - 1 - 2 = 1.
    EXPECT_EQ(Bound(*p, MB::kAttackKnob), MB::Number(1, MB::kAttack));
    EXPECT_EQ(Bound(*p, MB::kThresholdSlider, 1), MB::Number(1, MB::kExpThreshold));
    event(5, p->BandGraph()->ControlGetValue(5));
    EXPECT_EQ(p->SelectedBand(), 2);
    // The next update gives the band's value fields its colour.
    host.Idle();
    // Relies on the value fields having consecutive ids, from the detector attack to the
    // reduction.
    for (int32_t id = MB::kDetectorAttackField; id <= MB::kReductionField; ++id) {
        auto* field = dynamic_cast<widgets::BitmapValueControl*>(p->PanelControlAt(uint32_t(id)));
        ASSERT_NE(field, nullptr) << id;
        EXPECT_EQ(field->textStyle.textColor, MB::kBandLook[2].colour) << id;
    }

    // An edit through the band controls reaches the selected band only.
    p->PanelControlAt(MB::kAttackKnob)->ControlSetValueFromUser(30, true, true, false, 0, 0);
    host.Idle();
    EXPECT_EQ(p->GetParameter(MB::Number(1, MB::kAttack))->GetStep(), 30);
    EXPECT_NE(p->GetParameter(MB::Number(3, MB::kAttack))->GetStep(), 30);

    // Dragging each edge of the band graph sideways sets its crossover.
    widgets::MultibandGraph* g = p->BandGraph();
    // The crossover parameters from left to right. They fall by 11 because the display order is
    // the reverse of the parameter order.
    const int32_t crossovers[3] = {25, 14, 3};
    for (int32_t e = 0; e < 3; ++e) {
        const int32_t before = p->GetParameter(crossovers[e])->GetStep();
        // The graph's place in the panel is (5, 14), as in the control table above. The plot's
        // offset and the band's right border are added to reach the edge. It is computed anew for
        // each edge, since the drag before may have moved the layout.
        const int32_t x = 5 + int32_t(g->plotRect.left + g->bands[e].rect.right);
        const int32_t y = 14 + int32_t(g->plotRect.top) + 100;
        host.Drag(x, y, x + (e == 2 ? 6 : -6), y);
        host.Idle();
        EXPECT_NE(p->GetParameter(crossovers[e])->GetStep(), before) << "edge " << e;
        EXPECT_EQ(p->SelectedBand(), 2) << "an edge leaves the selection";
    }
}

TEST(MultibandPanel, RedrawBitsMeterModeAndReopening) {
    auto* p = new MB;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    // A curve build asks for a band graph redraw at the next update: bit 0 is left out here.
    const uint32_t panel_bits = MB::kRebuildCurves | MB::kRecolourBand;
    auto bits = [&] { return p->state_word.load() & panel_bits; };
    EXPECT_EQ(bits(), 0u);
    // Calls the plug-in's change handler directly, so the bits can be read before an update clears
    // them.
    p->MultibandPanelParameterChanged(MB::Number(2, MB::kXover), 0);
    EXPECT_EQ(bits(), 0u) << "a crossover moves no curve";
    for (int32_t k : {MB::kReduction, MB::kExpThreshold, MB::kCompRatio, MB::kMakeUp}) {
        p->MultibandPanelParameterChanged(MB::Number(3, k), 0);
        EXPECT_EQ(bits(), MB::kRebuildCurves) << k;
    }
    // The number of rebuilds so far. Three changes follow without an idle call between them, and
    // the single update afterwards must raise the number by one.
    const int32_t rebuilds = p->CurveRebuilds();
    for (int32_t step : {10, 20, 30})
        p->GetParameter(MB::Number(1, MB::kMakeUp))->SetStep(step, kSourceNormal);
    host.Idle();
    EXPECT_EQ(p->CurveRebuilds(), rebuilds + 1) << "several changes, one rebuild";
    EXPECT_EQ(bits(), 0u);

    // The other mode button shows the bands' gains.
    widgets::Control* gain = p->PanelControlAt(MB::kGainModeButton);
    host.Drag(int32_t(gain->frame.left) + 3, int32_t(gain->frame.top) + 3, int32_t(gain->frame.left) + 3,
              int32_t(gain->frame.top) + 3);
    host.Idle();
    EXPECT_EQ(p->PanelControlAt(MB::kMeterSelector)->ControlGetValue(0), 0);
    p->GetParameter(MB::Number(3, MB::kCompThreshold))->SetValue(-40.0f, kSourceNormal);
    host.Idle();
    Burst(*p, 0.9f, 20);
    host.Idle();
    // On the meter scale 0 dB lies at pixel 45 and larger numbers are lower levels. A gain between
    // 45 and the bottom at 187 is therefore a reduction that is still on the scale.
    EXPECT_GT(p->MeterAt(0)->position, 45) << "a reduced gain reads below 0 dB";
    EXPECT_LT(p->MeterAt(0)->position, 187);

    // Opening again changes no band switch and raises no parameter change.
    p->GetParameter(MB::Number(1, MB::kBandSwitch))->SetStep(0, kSourceNormal);
    host.Idle();
    // Counts taken before the panel is reopened. Afterwards they may have fallen but not grown,
    // which would mean that opening had sent a change of its own.
    int pending[4];
    for (int32_t k = 0; k < 4; ++k)
        pending[k] = p->GetParameter(MB::Number(k, MB::kBandSwitch))->PendingChanges();
    for (int32_t round = 0; round < 2; ++round) {
        host.Close();
        ASSERT_EQ(host.Open(), 0);
        for (int32_t k = 0; k < 4; ++k) {
            PluginParameter* sw = p->GetParameter(MB::Number(k, MB::kBandSwitch));
            // Parameter band 1 was switched off above and must stay off, and the others on,
            // through both rounds of closing and opening.
            EXPECT_EQ(sw->GetStep(), k == 1 ? 0 : 1) << k;
            EXPECT_LE(sw->PendingChanges(), pending[k]) << "no change sent: " << k;
        }
        host.Idle();
        // Button 2 belongs to parameter band 1, the one switched off, because the display order is
        // reversed.
        EXPECT_EQ(p->PanelControlAt(MB::kFirstBandButton + 2)->ControlGetValue(0), 0) << "band 2 shows off";
    }
}

TEST(MultibandCurve, PolygonPointsAndCorners) {
    const float W = 193, H = 191;
    // An input of 0 dB lies 14 units left of the right border, at 179, and one dB is 1.93 units,
    // so -50 dB is at 82.5. Vertically 0 dB lies at 16 and one dB is 1.91 units upwards, so +6 dB
    // is at 4.54.
    auto x = [&](float in) { return (W - 14) + in * 0.01f * W; };
    auto y = [&](float out) { return 16 - out * 0.01f * H; };
    // Ratio 1: from the expander threshold to full scale the output is input + make-up.
    MB::CurvePolygon c = MB::MultibandCurve({1.0f, -20.0f, 3.0f, -50.0f, -10.0f, 6.0f}, W, H);
    for (int32_t i : {3, 4, 5}) {
        // Turns the point's x back into its input level, so the check holds for a point anywhere
        // on the line and not just at a known threshold.
        const float in = (c.points[i].x - (W - 14)) / (0.01f * W);
        EXPECT_NEAR(c.points[i].y, y(in + 6.0f), 1e-3f) << i;
    }
    EXPECT_FLOAT_EQ(c.points[3].x, x(-50.0f));
    EXPECT_FLOAT_EQ(c.points[5].x, x(0.0f));
    // These points lie outside the graph: 20 units to the left, 8 below the bottom, and above the
    // top. The polygon's closing sides are thus kept out of view.
    EXPECT_FLOAT_EQ(c.points[0].x, -20.0f);
    EXPECT_FLOAT_EQ(c.points[8].y, H + 8);
    EXPECT_FLOAT_EQ(c.points[6].y, -5.0f - 0.01f * H * 6.0f);

    // An expander threshold above the compressor's is drawn at the compressor's.
    c = MB::MultibandCurve({4.0f, -30.0f, 2.0f, -10.0f, -20.0f, 0.0f}, W, H);
    EXPECT_FLOAT_EQ(c.points[3].x, x(-30.0f));
    // Corners are levels as a fraction of the 100 dB range, (100 + dB) / 100: -30 dB gives 0.7.
    // The expander threshold of -10 dB was lowered to -30 dB before this was worked out.
    EXPECT_FLOAT_EQ(c.corners[1], 0.7f);

    // No reduction: the floor is output = input + make-up.
    c = MB::MultibandCurve({2.0f, -20.0f, 2.0f, -40.0f, 0.0f, -5.0f}, W, H);
    EXPECT_FLOAT_EQ(c.points[1].y, y(-5.0f - 100.0f));
    // The floor meets the expander line at E = (B - R) / (1 - q): A = -40 + 10, B = A + 80, E = -50.
    EXPECT_NEAR(c.corners[0], 0.5f, 1e-5f);
    // The output at that corner is -50 dB plus a make-up gain of -5 dB, so (100 - 55) / 100 =
    // 0.45.
    EXPECT_NEAR(c.corners[3], 0.45f, 1e-5f) << "on the floor: E + make-up";

    // An expander ratio of exactly 1 meets the floor nowhere: a finite corner on the floor line.
    c = MB::MultibandCurve({2.0f, -20.0f, 1.0f, -40.0f, -10.0f, 0.0f}, W, H);
    // With a ratio of 1 the divisor 1 - q is 0, and the quotient would not be finite. A single
    // such point would spoil the whole polygon.
    for (const auto& q : c.points) {
        EXPECT_TRUE(std::isfinite(q.x));
        EXPECT_TRUE(std::isfinite(q.y));
    }
    // In place of the missing crossing, the corner is put at an input of -100 dB. With a reduction
    // of -10 dB and no make-up gain, the floor there is at -110 dB.
    EXPECT_FLOAT_EQ(c.points[2].x, x(-100.0f));
    EXPECT_FLOAT_EQ(c.points[2].y, y(-110.0f));
    for (float v : c.corners)
        EXPECT_TRUE(std::isfinite(v));
}

// Later entries in the group are drawn over earlier ones, so the selected band has to be the last.
// Entries are compared by address: the list must hold the plug-in's own curve objects, not copies.
TEST(MultibandCurve, TheDrawingListHoldsTheBandsInUseTheSelectedLast) {
    auto* p = new MB;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    SetBands(*p, host, 3);
    for (int32_t s : {0, 2, 1}) {
        p->MultibandPanelSelectBand(s);
        host.Idle();
        const auto& list = p->TransferGraph()->group->children;
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list.back(), &p->CurveAt(s));
        for (const auto* o : list)
            EXPECT_NE(o, &p->CurveAt(3));
        const widgets::CurveShape& selected = p->CurveAt(s);
        EXPECT_EQ(selected.strokeColor, graphics::ColorWhite);
        EXPECT_FLOAT_EQ(selected.strokeWidth, 2.0f);
        EXPECT_EQ(selected.paintTransfer.alpha, 128);
        // Some band other than the selected one: band 1 when 0 is selected, else band 0. It must
        // keep its own colour and half the opacity of the selected curve, 64 against 128.
        const widgets::CurveShape& other = p->CurveAt(s == 0 ? 1 : 0);
        EXPECT_EQ(other.strokeColor, MB::kBandLook[s == 0 ? 1 : 0].colour);
        EXPECT_EQ(other.paintTransfer.alpha, 64);
        EXPECT_EQ(selected.points.size(), 9u);
    }
    // The curve of a band follows its parameters: display band 0 of three is parameter band 2.
    p->GetParameter(MB::Number(2, MB::kMakeUp))->SetValue(-10.0f, kSourceNormal);
    host.Idle();
    // Point 5 is the output at 0 dB input. There the make-up gain of -10 dB alone sets it, so it
    // lies 10 · 1.91 = 19.1 units below the 0 dB line at 16.
    EXPECT_FLOAT_EQ(p->CurveAt(0).points[5].y, 16 + 10 * 0.01f * 191);
}

// The scale runs downwards: silence is at 188, 0 dB at 45, and from 30 dB on the result stays at
// 1.
TEST(MultibandMeter, TheScale) {
    EXPECT_FLOAT_EQ(MB::MultibandMeterDbToPixel(-100.0f), 188.0f);
    EXPECT_EQ(TruncToInt(MB::MultibandMeterDbToPixel(-59.9f)), 187);
    EXPECT_NEAR(MB::MultibandMeterDbToPixel(-10.0f), 91.667f, 1e-3f);
    EXPECT_NEAR(MB::MultibandMeterDbToPixel(0.0f), 45.0f, 1e-4f);
    EXPECT_NEAR(MB::MultibandMeterDbToPixel(30.0f), 1.0f, 1e-4f);
    EXPECT_NEAR(MB::MultibandMeterDbToPixel(80.0f), 1.0f, 1e-4f);
    // NaN is treated like silence. Converting a NaN to an integer pixel would be undefined
    // behaviour in C++.
    EXPECT_FLOAT_EQ(MB::MultibandMeterDbToPixel(std::nanf("")), 188.0f);
    // The segments meet where the table says, and differ by a pixel at -40 and -3 dB.
    for (float db : {-15.0f, 6.0f, 12.0f})
        EXPECT_NEAR(MB::MultibandMeterDbToPixel(db - 1e-4f), MB::MultibandMeterDbToPixel(db), 0.01f) << db;
    // At these two joints the scale steps back by a pixel: just below -40 dB the result is one
    // less than at -40 dB itself. Code that uses the scale cannot count on it falling steadily as
    // the level rises.
    EXPECT_NEAR(MB::MultibandMeterDbToPixel(-40.0001f) - MB::MultibandMeterDbToPixel(-40.0f), -1.0f, 0.01f);
    EXPECT_NEAR(MB::MultibandMeterDbToPixel(-3.0001f) - MB::MultibandMeterDbToPixel(-3.0f), -1.0f, 0.01f);
    EXPECT_EQ(TruncToInt(MB::MultibandMeterDbToPixel(-10.0f)), 91) << "a gain of 0.3162 in gain mode";
}

// Runs this executable again on a virtual screen, limited to the panel suites named in the filter,
// so a new panel suite has to be added there. The pattern `TremoloPanel.*` does not match this
// suite, whose name goes on before the dot, and the environment check also keeps the child from
// starting another one.
TEST(TremoloPanelScreen, VirtualXServerPaintsThePanels) {
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb(
                  "TremoloPanel.*:FatEqPanel.*:CompressorPanel.*:ExpanderPanel.*:"
                  "NoiseGatePanel.*:EnveloperPanel.*:LimiterPanel.*:AdaptiveLimiterPanel.*:"
                  "DeEsserPanel.*:MultibandPanel.*"),
              0)
        << "run it by hand under xvfb-run";
}

} // namespace
} // namespace mizar::plugins::effects
