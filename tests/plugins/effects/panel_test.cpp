// The tremolo's and the fat EQ's panels in a host window: controls and graphs where they belong,
// stereo and mono, the curves drawn at the first idle event and moved by edits at the next, the fat
// EQ's mode buttons, and the painted panels beside their reference pictures.
#include "panel_host.h"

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
#include "widgets/controls/graphs.h"
#include "widgets/controls/level_bars.h"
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
const char* test::PanelGraphicDir() {
    return MIZAR_EFFECTS_GRAPHIC_DIR;
}
namespace {

using test::PanelHost;

std::string OutputDir() {
    const char* dir = std::getenv("MIZAR_WRITE_PNG");
    static mizar::test::TempDir temp;
    return dir ? std::string(dir) + "/" : temp.path();
}

widgets::CurveGraph* Graph(TremoloPlugin& p) {
    return FrontEndFindGraph(p, TremoloPlugin::kGraphId);
}

widgets::View* Child(TremoloPlugin& p, int32_t id) {
    widgets::View* v = nullptr;
    return p.PanelRoot() && p.PanelRoot()->ViewFindChildById(id, v) ? v : nullptr;
}

// Pixels where the picture differs from the reference PNG; -1 when the reference is missing.
int Differences(const graphics::GImage& picture, const std::string& reference) {
    const QImage ref = QImage(QString::fromStdString(reference)).convertToFormat(QImage::Format_ARGB32);
    if (ref.isNull() || ref.width() != picture.width || ref.height() != picture.height) return -1;
    const QImage ours(picture.pixels, picture.width, picture.height, picture.rowBytes, QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < ref.height(); ++y)
        for (int x = 0; x < ref.width(); ++x)
            n += (ref.pixel(x, y) & 0xFFFFFF) != (ours.pixel(x, y) & 0xFFFFFF);
    return n;
}

TEST(TremoloPanel, TheStereoPanelDrawsTwoCurves) {
    auto* p = new TremoloPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    ASSERT_NE(p->PanelRoot(), nullptr);
    widgets::CurveGraph* g = Graph(*p);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->frame.left, 86);
    EXPECT_EQ(g->frame.top, 8);
    EXPECT_EQ(g->frame.right - g->frame.left, 228);
    EXPECT_EQ(g->frame.bottom - g->frame.top, 150);
    EXPECT_EQ(g->area.left, 2);
    EXPECT_EQ(g->area.right, 224);
    EXPECT_EQ(g->area.bottom, 146);
    EXPECT_EQ(g->layerOrigin[0].y, 72);
    EXPECT_EQ(g->layerOrigin[1].y, 144);
    EXPECT_NE(p->PanelControlAt(TremoloPlugin::kPhaseKnob), nullptr);
    EXPECT_NE(p->PanelControlAt(3), nullptr) << "the command area";

    host.Idle();
    const auto left = host::FrontEndHost::GraphLayer(g, 0), right = host::FrontEndHost::GraphLayer(g, 1);
    ASSERT_EQ(left.size(), 224u);
    std::vector<int32_t> expected(224);
    TremoloPlugin::TremoloCurve(100, 50, 20, 180, false, 224, expected.data());
    EXPECT_EQ(left, expected);
    TremoloPlugin::TremoloCurve(100, 50, 20, 180, true, 224, expected.data());
    EXPECT_EQ(right, expected);

    graphics::RefPtr<graphics::GImage> picture = host.Picture();
    ASSERT_TRUE(picture);
    const std::string written = OutputDir() + "tremolo_stereo.png";
    host.SavePicture(written);
    EXPECT_EQ(Differences(*picture, MIZAR_EFFECTS_REFERENCE_DIR "tremolo_stereo.png"), 0)
        << "see " << written;

    // The window as it shows (on the virtual X server's screen in the run under Xvfb).
    gui::HWND w = p->PanelRoot()->Window();
    gui::InvalidateRect(w, nullptr, false);
    gui::UpdateWindow(w);
    gui::ProcessPendingEvents();
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(w);
    ASSERT_NE(grab, nullptr);
    const std::string shown = OutputDir() + "tremolo_stereo_window.png";
    gui::SaveBitmapToPng(grab, shown);
    const QImage ref =
        QImage(MIZAR_EFFECTS_REFERENCE_DIR "tremolo_stereo.png").convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(ref.isNull());
    int differ = 0;
    for (int y = 0; y < ref.height(); ++y)
        for (int x = 0; x < ref.width(); ++x) {
            const QRgb r = ref.pixel(x, y);
            const uint32_t bgr = uint32_t(qBlue(r)) << 16 | uint32_t(qGreen(r)) << 8 | uint32_t(qRed(r));
            differ += (gui::BitmapPixel(grab, x, y) & 0xFFFFFF) != bgr;
        }
    gui::DeleteBitmap(grab);
    EXPECT_EQ(differ, 0) << "see " << shown;
}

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
    EXPECT_EQ(Differences(*picture, MIZAR_EFFECTS_REFERENCE_DIR "tremolo_mono.png"), 0) << "see " << written;
}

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
    const int32_t depth = p->GetParameter(TremoloPlugin::kDepth)->GetStep();
    ASSERT_LT(depth, 100) << "the drag moved Depth";
    host.Idle();
    const auto after = host::FrontEndHost::GraphLayer(g, 0);
    EXPECT_NE(after, before);
    std::vector<int32_t> expected(224);
    TremoloPlugin::TremoloCurve(p->GetParameter(TremoloPlugin::kDepth)->GetValue(), 50, 20, 180, false, 224,
                                expected.data());
    EXPECT_EQ(after, expected);
}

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
    graphics::RefPtr<graphics::GImage> picture = host.Picture();
    ASSERT_TRUE(picture);
    const std::string written = OutputDir() + name;
    host.SavePicture(written);
    const int differences = Differences(*picture, std::string(MIZAR_EFFECTS_REFERENCE_DIR) + name);
    EXPECT_GE(differences, 0) << "no reference " << name;
    EXPECT_LE(differences, tolerance) << "see " << written;
    gui::HWND w = static_cast<PanelPlugin&>(p).PanelRoot()->Window();
    gui::InvalidateRect(w, nullptr, false);
    gui::UpdateWindow(w);
    gui::ProcessPendingEvents();
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(w);
    ASSERT_NE(grab, nullptr);
    gui::SaveBitmapToPng(grab, OutputDir() + "window_" + name);
    const QImage ref = QImage(QString::fromStdString(std::string(MIZAR_EFFECTS_REFERENCE_DIR) + name))
                           .convertToFormat(QImage::Format_RGB32);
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
    EXPECT_EQ(flat, std::vector<int32_t>(372, 0));
    // Mode groups and their members; band 3 has none.
    for (int32_t slot = FE::kModeGroup1; slot <= FE::kModeGroup5; ++slot) {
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
    EXPECT_NE(p->PanelControlAt(FE::kGainText + 4), nullptr);
    host.Idle();
    ExpectPicture(host, *p, "fateq_flat.png");
}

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
    EXPECT_EQ(*std::min_element(v.begin(), v.end()), -47) << "clipped at +20 dB";
    EXPECT_GT(v[24], 0) << "the low cut";
    const auto expected = p->RefreshCurve();
    EXPECT_EQ(v, std::vector<int32_t>(expected.begin(), expected.end()));
    ExpectPicture(host, *p, "fateq_curve.png");
}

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
    std::vector<float> l(512, level), r(512, level), ol(512), orr(512);
    ChannelBufferRecord in[5] = {{l.data(), 0, 1, 512, 5, 0}, {r.data(), 0, 1, 512, 5, 0}};
    ChannelBufferRecord out[3] = {{ol.data(), 0, 1, 512, 5, 0}, {orr.data(), 0, 1, 512, 5, 0}};
    for (int32_t i = 0; i < blocks; ++i)
        PluginProcessBlock(p, in, out);
}

std::vector<int32_t> Points(CF& p) {
    const auto& a = p.ComputeCurve();
    return std::vector<int32_t>(a.begin(), a.end());
}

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
    EXPECT_LT(p->Meter()->position, 219 - 30);
    p->GetParameter(CF::kThreshold)->SetValue(-40.0f, kSourceNormal);
    host.Idle();
    EXPECT_EQ(host::FrontEndHost::GraphLayer(g, 0), Points(*p)) << "the edit redrew the curve";
    ExpectPicture(host, *p, "compressor_burst.png");

    // The right detector button selects "RMS".
    host.Drag(35 + 11, 169 + 7, 35 + 11, 169 + 7);
    host.Idle();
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
    EXPECT_NE(after, before);
    EXPECT_EQ(after, Points(*p));
    ExpectPicture(host, *p, "expander.png");
}

// ---- noise gate and enveloper ----

TEST(NoiseGatePanel, ControlsWhereTheyBelong) {
    auto* p = new NoiseGatePlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    for (int32_t slot = 8; slot < NoiseGatePlugin::kSlotCount; ++slot)
        EXPECT_NE(p->PanelControlAt(uint32_t(slot)), nullptr) << slot;
    widgets::Control* monitor = p->PanelControlAt(NoiseGatePlugin::kMonitorButton);
    EXPECT_EQ(monitor->frame.left, 341);
    EXPECT_EQ(monitor->frame.top, 133);
    host.Drag(341 + 11, 133 + 7, 341 + 11, 133 + 7);
    host.Idle();
    EXPECT_EQ(p->GetParameter(NoiseGatePlugin::kMonitor)->GetStep(), 1) << "the button switches Monitor";
    ExpectPicture(host, *p, "noisegate.png");
}

std::vector<uint32_t> PathWords(const graphics::VectorPath& path) {
    return std::vector<uint32_t>(path.records, path.records + path.count);
}

TEST(EnveloperPanel, TheEnvelopeIsRedrawnAfterOpeningAndAfterAChange) {
    auto* p = new EnveloperPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    EXPECT_EQ(p->Envelope().count, 0u) << "nothing before the first idle call";
    host.Idle();
    ASSERT_GT(p->Envelope().count, 0u);
    const auto opened = PathWords(p->Envelope());
    EXPECT_EQ(p->state_word.load() & kStateFrontEndRedraw, 0u);
    ASSERT_NE(p->Graph(), nullptr);
    EXPECT_EQ(p->Graph()->frame.left, 136);
    EXPECT_EQ(p->PanelControlAt(EnveloperPlugin::kGraphId), p->Graph());
    p->GetParameter(EnveloperPlugin::kReleaseGain)->SetValue(-100.0f, kSourceNormal);
    p->GetParameter(EnveloperPlugin::kReleaseTime)->SetStep(0, kSourceNormal);
    p->GetParameter(EnveloperPlugin::kAttackGain)->SetValue(60.0f, kSourceNormal);
    host.Idle();
    EXPECT_NE(PathWords(p->Envelope()), opened) << "redrawn at the first idle call after the change";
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
    p->GetParameter(LimiterPlugin::kGain)->SetValue(20.0f, kSourceNormal);
    Burst(*p, 0.5f, 40);
    host.Idle();
    EXPECT_LT(p->Meter()->position, 244 - 40);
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
    static int64_t frame = 0;
    for (int32_t b = 0; b < blocks; ++b) {
        for (size_t i = 0; i < 512; ++i, ++frame)
            l[i] = r[i] = level * float(std::sin(2.0 * M_PI * double(frame % 100) / 100.0));
        PluginProcessBlock(p, in, out);
    }
}

std::string Text(PanelPlugin& p, int32_t slot) {
    return p.PanelControlAt(uint32_t(slot))->ControlGetValueText(0);
}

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
    EXPECT_EQ(Text(*p, AL::kInputPeakText), "-6.0 dB");
    EXPECT_EQ(p->MeterAt(0)->position, 49);
    EXPECT_EQ(p->PanelControlAt(AL::kInputLampL)->ControlGetValue(0), 0);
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
    EXPECT_EQ(Text(*p, AL::kInputPeakText), "0.0 dB");
    ExpectPicture(host, *p, "adaptivelimiter.png");

    // A click on an input lamp restarts the input side's hold; the output side keeps its own.
    const std::string output = Text(*p, AL::kOutputPeakText);
    host.Drag(14 + 3, 68 + 3, 14 + 3, 68 + 3);
    EXPECT_EQ(p->HeldInput(), AL::kNothingHeld);
    EXPECT_EQ(Text(*p, AL::kInputPeakText), "");
    EXPECT_EQ(Text(*p, AL::kOutputPeakText), output);
    EXPECT_GT(p->HeldOutput(), 0.0f);
    // Silence after a reset: peaks of 0 change no read-out.
    p->Reset(0);
    SineBurst(*p, 0.0f, 2);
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
    EXPECT_NE(p->MeterAt(0)->position, 204);
    p->UpdateGraph();
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_EQ(p->MeterAt(k)->position, 204) << k;
    SineBurst(*p, 0.5f, 1);
    p->UpdateGraph();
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
    std::vector<float> l(512), r(512), ol(512), orr(512);
    ChannelBufferRecord in[5] = {{l.data(), 0, 1, 512, 5, 0}, {r.data(), 0, 1, 512, 5, 0}};
    ChannelBufferRecord out[3] = {{ol.data(), 0, 1, 512, 5, 0}, {orr.data(), 0, 1, 512, 5, 0}};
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
    EXPECT_NE(moved, d);
    p->ComputeCurves(d, s);
    EXPECT_EQ(moved, d);
    EXPECT_EQ(host::FrontEndHost::GraphLayer(suppression, 0), s);
    ExpectPicture(host, *p, "deesser.png");
}

// ---- multiband compressor ----

TEST(MultibandPanel, OneBandAtATimeTheSelectorAndTheMeters) {
    using MB = MultibandCompressorPlugin;
    auto* p = new MB;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    auto bound = [&](int32_t k) {
        return p->PanelControlAt(uint32_t(MB::kBandControl + k))->ControlGetValueParam(0);
    };
    for (int32_t k = 0; k < MB::kBandSwitch; ++k) {
        EXPECT_EQ(bound(k), MB::Number(0, k)) << "band 1 at first: " << k;
        EXPECT_NE(p->PanelControlAt(uint32_t(MB::kBandReadout + k)), nullptr);
    }
    for (int32_t b = 0; b < 4; ++b)
        EXPECT_EQ(p->PanelControlAt(uint32_t(MB::kSwitchSlot[b]))->ControlGetValueParam(0),
                  MB::Number(b, MB::kBandSwitch));
    EXPECT_NE(p->PanelControlAt(MB::kBandsField), nullptr);
    EXPECT_NE(p->PanelControlAt(MB::kLookaheadField), nullptr);
    ASSERT_NE(p->PanelControlAt(MB::kSelector), nullptr);

    // The third selector button shows band 3; an edit through its controls reaches band 3.
    host.Drag(100 + 11, 100 + 7, 100 + 11, 100 + 7);
    host.Idle();
    EXPECT_EQ(p->SelectedBand(), 2);
    EXPECT_EQ(bound(MB::kMakeUp), MB::Number(2, MB::kMakeUp));
    const int32_t knob = MB::kBandControl + int32_t(MB::kXover);
    p->PanelControlAt(knob)->ControlSetValueFromUser(30, true, true, false, 0, 0);
    host.Idle();
    EXPECT_EQ(p->GetParameter(MB::Number(2, MB::kXover))->GetStep(), 30);
    EXPECT_NE(p->GetParameter(MB::Number(0, MB::kXover))->GetStep(), 30);

    // Loud blocks fill the meters.
    Burst(*p, 0.5f, 20);
    host.Idle();
    EXPECT_GT(p->MeterAt(MB::kOutputMeter)->position, 150);
    EXPECT_GT(p->MeterAt(MB::kBandPeakMeter)->position, 0);
    ExpectPicture(host, *p, "multiband.png");

    // Two bands: the selector keeps two buttons and the shown band moves to band 2.
    p->GetParameter(MB::kBands)->SetValue(2.0f, kSourceNormal);
    host.Idle();
    EXPECT_EQ(p->SelectedBand(), 1);
    EXPECT_EQ(bound(MB::kMakeUp), MB::Number(1, MB::kMakeUp));
}

TEST(TremoloPanelScreen, VirtualXServerPaintsThePanels) {
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb(
                  "TremoloPanel.*:FatEqPanel.*:CompressorPanel.*:ExpanderPanel.*:"
                  "NoiseGatePanel.*:EnveloperPanel.*:LimiterPanel.*:AdaptiveLimiterPanel.*:"
                  "DeEsserPanel.*"),
              0)
        << "run it by hand under xvfb-run";
}

} // namespace
} // namespace mizar::plugins::effects
