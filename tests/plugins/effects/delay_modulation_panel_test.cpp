// The delay and modulation panels in a host window: the millisecond and tempo read-outs and when
// they are written, the crossfade texts, the mono covers, the ensemble's surface values and its
// render after an edit, the auto filter's LFO read-out, and the painted panels beside their
// reference pictures.
#include "panel_host.h"
#include "testsupport/checkout_paths.h"

#include "graphics/lighting.h"
#include "plugins/effects/auto_filter.h"
#include "plugins/effects/delays.h"
#include "plugins/effects/modulation.h"
#include "testsupport/testsupport.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"

#include "platform/gui/gdi.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>

namespace mizar::plugins::effects {
namespace {

using test::PanelHost;

// The panel's pictures beside its reference.
void ExpectPicture(PanelHost& host, PanelPlugin& p, const std::string& name, int tolerance = 0) {
    // The panel has to be open by now, since its root window is read without a check. The
    // tolerance goes into the middle one of three numbers; the outer two stay 0.
    test::ExpectPanelPicture(host, p.PanelRoot()->Window(), MIZAR_EFFECTS_REFERENCE_DIR, name,
                             {0, tolerance, 0});
}

std::string TextOf(PanelPlugin& p, int32_t id) {
    widgets::Control* c = p.PanelControlAt(uint32_t(id));
    return c ? c->ControlGetValueText(0) : "<none>";
}

// Picture views of the background standing at (x, y).
int PicturesAt(PanelPlugin& p, int32_t x, int32_t y) {
    widgets::View* back = nullptr;
    // -1 sets a missing background apart from a background with no picture at that spot, which
    // gives 0. Only direct children are looked at further down, not pictures nested deeper.
    if (!p.PanelRoot()->ViewFindChildById(kPanelBackgroundId, back) || !back) return -1;
    int n = 0;
    for (widgets::View* v : back->children)
        if (dynamic_cast<widgets::PictureView*>(v) && v->frame.left == x && v->frame.top == y) ++n;
    return n;
}

using SD = StereoDelayPlugin;

TEST(StereoDelayPanel, ReadoutsFollowNotesTempoAndFreezeAndAReopeningRewritesThem) {
    auto* p = new StereoDelayPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    // The read-outs follow 4800 x groove / (note x BPM): 4800 x 50 / (4 x 120) = 500.
    EXPECT_EQ(TextOf(*p, SD::kLeftReadout), " 500 ms");
    EXPECT_EQ(TextOf(*p, SD::kRightReadout), " 500 ms");
    EXPECT_EQ(p->PanelControlAt(SD::kLeftNoteGroup)->ControlGetValue(0), 1) << "the quarter note";
    ExpectPicture(host, *p, "stereodelay.png");

    // ms mode: the read-outs still show the note settings.
    p->GetParameter(SD::kDelayUnit)->SetValue(0.0f, kSourceNormal);
    host.Idle();
    EXPECT_EQ(TextOf(*p, SD::kLeftReadout), " 500 ms");

    // The new tempo reaches both sides, the note and groove only the left one. Left: a half note
    // at groove 33 gives 4800 x 33 / (2 x 90) = 880. Right: 4800 x 50 / (4 x 90) = 666.7, shown as
    // 667.
    p->SetTempo(90.0f);
    p->GetParameter(SD::kLeftNote)->SetValue(2.0f, kSourceNormal);
    p->GetParameter(SD::kGrooveLeft)->SetStep(0, kSourceNormal);
    host.Idle();
    EXPECT_EQ(TextOf(*p, SD::kLeftReadout), " 880 ms");
    EXPECT_EQ(TextOf(*p, SD::kRightReadout), " 667 ms");

    // Frozen: a new host tempo reaches no read-out; thawed, both follow.
    p->GetParameter(SD::kTempoFreeze)->SetValue(1.0f, kSourceNormal);
    // The freeze is pushed while the tempo is still 90, so 90 is what it holds when 144 arrives on
    // the next line.
    p->PushParameters(0);
    p->SetTempo(144.0f);
    host.Idle();
    EXPECT_EQ(TextOf(*p, SD::kLeftReadout), " 880 ms");
    p->GetParameter(SD::kTempoFreeze)->SetValue(0.0f, kSourceNormal);
    p->PushParameters(0);
    host.Idle();
    // The 144 BPM set during the freeze counts from here on: 4800 x 33 / (2 x 144) = 550 on the
    // left, 4800 x 50 / (4 x 144) = 416.7 on the right.
    EXPECT_EQ(TextOf(*p, SD::kLeftReadout), " 550 ms");
    EXPECT_EQ(TextOf(*p, SD::kRightReadout), " 417 ms");

    // Neither tempo nor notes change between closing and opening again, so a panel that wrote its
    // read-outs only after a change would not show these numbers.
    p->PanelControlAt(SD::kLeftReadout)->ControlSetValueText("x", 0);
    p->PanelControlAt(SD::kRightReadout)->ControlSetValueText("x", 0);
    host.Close();
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    EXPECT_EQ(TextOf(*p, SD::kLeftReadout), " 550 ms") << "rewritten on opening at the same tempo";
    EXPECT_EQ(TextOf(*p, SD::kRightReadout), " 417 ms");
}

TEST(TapeDelayPanel, TheTwoReadoutsAndTheirFormats) {
    auto* p = new TapeDelayPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    EXPECT_EQ(TextOf(*p, TapeDelayPlugin::kTempoReadout), "120.0BPM");
    EXPECT_EQ(TextOf(*p, TapeDelayPlugin::kMsReadout), " 500ms");
    // "120.0BPM" is wider than its 48-pixel read-out.
    ExpectPicture(host, *p, "tapedelay.png", 8);
    p->GetParameter(TapeDelayPlugin::kNote)->SetValue(8.0f, kSourceNormal);
    host.Idle();
    EXPECT_EQ(TextOf(*p, TapeDelayPlugin::kMsReadout), " 250 ms") << "a note change: a blank before ms";
    // The tempo path writes its own format, without the blank. The number is still 250, so the
    // lost blank is what shows that the read-out was written again.
    p->SetTempo(0.0f);
    host.Idle();
    EXPECT_EQ(TextOf(*p, TapeDelayPlugin::kTempoReadout), "120.0BPM") << "tempo 0 counts as 120";
    EXPECT_EQ(TextOf(*p, TapeDelayPlugin::kMsReadout), " 250ms");
}

TEST(ModulationDelayPanel, TheCrossfadeTextAndTheMonoCover) {
    auto* p = new ModulationDelayPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    p->GetParameter(ModulationDelayPlugin::kLfoMix)->SetValue(30.0f, kSourceNormal);
    host.Idle();
    widgets::Control* left = p->PanelControlAt(ModulationDelayPlugin::kLfoMixLeftText);
    // The left text shows what the mix leaves over: 100 - 30 = 70.
    EXPECT_EQ(left->ControlGetValueFullText(0), "70%");
    EXPECT_NE(p->PanelControlAt(ModulationDelayPlugin::kPhaseKnob), nullptr);
    ExpectPicture(host, *p, "modulationdelay.png");

    auto* mono = new ModulationDelayPlugin;
    PanelHost mono_host(mono, 1, 1);
    ASSERT_EQ(mono_host.Open(), 0);
    mono_host.Idle();
    // With one channel the phase knob is not built at all, and a single picture stands in its
    // place. The count must be exactly 1: 0 would be a bare gap, 2 a doubled cover.
    EXPECT_EQ(mono->PanelControlAt(ModulationDelayPlugin::kPhaseKnob), nullptr);
    EXPECT_EQ(PicturesAt(*mono, ModulationDelayPlugin::kCoverX, ModulationDelayPlugin::kCoverY), 1);
    ExpectPicture(mono_host, *mono, "modulationdelay_mono.png");
}

TEST(PhaserPanel, TheCrossfadeTextAndTheMonoCover) {
    auto* p = new PhaserPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    p->GetParameter(PhaserPlugin::kLfoBalance)->SetValue(25.0f, kSourceNormal);
    host.Idle();
    widgets::Control* left = p->PanelControlAt(PhaserPlugin::kBalanceLeftText);
    // The same complement as in the modulation delay: 100 - 25 = 75.
    EXPECT_EQ(left->ControlGetValueFullText(0), "75%");
    EXPECT_NE(p->PanelControlAt(PhaserPlugin::kPhaseText), nullptr);
    ExpectPicture(host, *p, "phaser.png");

    auto* mono = new PhaserPlugin;
    PanelHost mono_host(mono, 1, 1);
    ASSERT_EQ(mono_host.Open(), 0);
    mono_host.Idle();
    EXPECT_EQ(mono->PanelControlAt(PhaserPlugin::kPhaseKnob), nullptr);
    // The phaser has a phase text beside its knob, and both have to go; a text left behind would
    // belong to no knob.
    EXPECT_EQ(mono->PanelControlAt(PhaserPlugin::kPhaseText), nullptr);
    EXPECT_EQ(PicturesAt(*mono, PhaserPlugin::kCoverX, PhaserPlugin::kCoverY), 1);
    ExpectPicture(mono_host, *mono, "phaser_mono.png");
}

using EN = EnsemblePlugin;

TEST(EnsemblePanel, ShapeValuesFollowTheModulationControlsAndTheSurfaceIsRenderedAfterAnEdit) {
    auto* p = new EnsemblePlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    ASSERT_NE(p->Graph(), nullptr);
    // These values are read before any idle event: opening the panel already sets them, while the
    // picture of the surface waits for the first idle.
    EXPECT_FLOAT_EQ(p->ShapeValue(13), 3.0f) << "the default three voices";
    EXPECT_FLOAT_EQ(p->ShapeValue(2), 0.41f);
    // The counter belongs to no single panel, so only its growth across an idle event says
    // anything, not its absolute value.
    const uint64_t renders = graphics::LayerRenderCount();
    host.Idle();
    EXPECT_GT(graphics::LayerRenderCount(), renders) << "rendered at the first idle event";
    EXPECT_NE(p->Graph()->lighting.layers[0].resultImage.get(), nullptr);

    p->GetParameter(EN::kVoices)->SetValue(1.0f, kSourceNormal);
    host.Idle();
    // Value 13 carries the number of voices as it is, and it is up to date after the idle event
    // that follows the edit.
    EXPECT_FLOAT_EQ(p->ShapeValue(13), 1.0f);
    p->GetParameter(EN::kVoices)->SetValue(8.0f, kSourceNormal);
    const uint64_t before = graphics::LayerRenderCount();
    host.Idle();
    EXPECT_FLOAT_EQ(p->ShapeValue(13), 8.0f);
    EXPECT_GT(graphics::LayerRenderCount(), before);
    ExpectPicture(host, *p, "ensemble_voices8.png");

    p->GetParameter(EN::kRandomRate)->SetStep(0, kSourceNormal);
    host.Idle();
    // Value 46 runs against the random rate: step 0 gives 1.0 and the higher step 90 gives 0.6.
    EXPECT_FLOAT_EQ(p->ShapeValue(46), 1.0f);
    p->GetParameter(EN::kRandomRate)->SetStep(90, kSourceNormal);
    host.Idle();
    EXPECT_FLOAT_EQ(p->ShapeValue(46), 0.6f);

    // Taken after the idle event above, so a render still due from the random rate is not blamed
    // on the four edits below.
    const uint64_t still = graphics::LayerRenderCount();
    p->GetParameter(EN::kMix)->SetValue(80.0f, kSourceNormal);
    p->GetParameter(EN::kEffectGain)->SetValue(5.0f, kSourceNormal);
    p->GetParameter(EN::kStereophase)->SetValue(-50.0f, kSourceNormal);
    p->GetParameter(EN::kStereobase)->SetValue(20.0f, kSourceNormal);
    host.Idle();
    EXPECT_EQ(graphics::LayerRenderCount(), still) << "mix, gain, phase and base leave the surface";
}

using AF = AutoFilterPlugin;

TEST(AutoFilterPanel, TheLfoReadoutAndTheMonoCover) {
    auto* p = new AutoFilterPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    // The expected text comes from the same LfoText the plug-in offers, so this checks which
    // values the panel feeds it. The format itself is checked against fixed texts in the
    // AutoFilter tests.
    char expected[16];
    AF::LfoText(expected, sizeof expected, FrontEndValue(*p, AF::kLfoCoarse),
                FrontEndValue(*p, AF::kLfoFine));
    EXPECT_EQ(TextOf(*p, AF::kLfoReadout), expected);
    ExpectPicture(host, *p, "autofilter.png");
    p->GetParameter(AF::kLfoCoarse)->SetStep(50, kSourceNormal);
    host.Idle();
    // Step 50 of the coarse control stands for 10 Hz; the fine value is read back because it is
    // held on its own step grid.
    AF::LfoText(expected, sizeof expected, 10.0f, FrontEndValue(*p, AF::kLfoFine));
    EXPECT_EQ(TextOf(*p, AF::kLfoReadout), expected);
    // The same product leaves the text alone.
    p->PanelControlAt(AF::kLfoReadout)->ControlSetValueText("kept", 0);
    // The handler is called directly, once for each factor, with neither value moved. A handler
    // that wrote on every call would replace "kept".
    p->PanelParameterChanged(AF::kLfoFine, 0);
    p->PanelParameterChanged(AF::kLfoCoarse, 0);
    EXPECT_EQ(TextOf(*p, AF::kLfoReadout), "kept");
    EXPECT_EQ(p->PanelControlAt(AF::kSpreadKnob)->ControlGetValueParam(1), AF::kLfoFine);

    auto* mono = new AutoFilterPlugin;
    PanelHost mono_host(mono, 1, 1);
    ASSERT_EQ(mono_host.Open(), 0);
    // No idle event is run here: the missing knob and its cover are settled while the panel opens.
    EXPECT_EQ(mono->PanelControlAt(AF::kPhaseKnob), nullptr);
    EXPECT_EQ(PicturesAt(*mono, AF::kCoverX, AF::kCoverY), 1);
}

TEST(DelayModulationPanelScreen, VirtualXServerPaintsThePanels) {
    // The child runs this same binary, so the variable ends the test there before it could start
    // yet another child.
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    // The filter lists the panel suites by name and leaves this one out. A new panel suite has to
    // be added here by hand, or it is not run under the virtual display.
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb("StereoDelayPanel.*:TapeDelayPanel.*:ModulationDelayPanel.*:"
                                            "PhaserPanel.*:EnsemblePanel.*:AutoFilterPanel.*"),
              0)
        << "run it by hand under xvfb-run";
}

} // namespace
} // namespace mizar::plugins::effects
