// The pitch, reverb, stereo and spectral panels in a host window: the controls bound to their
// parameters, the graphs' layers and elements after each case (dumped beside the pictures), when the
// graphs are marked and redrawn, and the painted panels beside their reference pictures.
#include "panel_host.h"
#include "testsupport/checkout_paths.h"

#include "plugins/effects/envelope_reverb.h"
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/pitch_shifter.h"
#include "plugins/effects/small_reverb_panel.h"
#include "plugins/effects/spectral_effects.h"
#include "plugins/effects/stereo_exciter.h"
#include "plugins/effects/sub_bass.h"
#include "testsupport/testsupport.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"

#include "platform/gui/gdi.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace mizar::plugins::effects {
namespace {

using test::PanelHost;

// The panel's pictures beside its reference.
void ExpectPicture(PanelHost& host, PanelPlugin& p, const std::string& name, int tolerance = 0) {
    // One tolerance fills the first two limits while the third stays at 3. The default of 0 is the
    // strictest setting; the envelope reverb's pictures pass 32 instead.
    test::ExpectPanelPicture(host, p.PanelRoot()->Window(), MIZAR_EFFECTS_REFERENCE_DIR, name,
                             {tolerance, tolerance, 3});
}

// ---- pitch shifter ----

using PS = PitchShifterPlugin;

// Exercises the binding in both directions: presses on the panel must reach the parameter, and
// parameter changes must reach the group value and the buttons after an idle call.
TEST(PitchShifterPanel, TheRadioButtonsSetTimingPrecisionLeftToRightAndFollowIt) {
    auto* p = new PitchShifterPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    widgets::Control* group = p->PanelControlAt(PS::kPrecisionGroup);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->ControlGetValue(0), 1) << "Speech";
    ExpectPicture(host, *p, "pitchshifter.png");

    // The rows are in step order and both loops walk them in that order, so each loop ends on step
    // 2. The picture at the end of the test depends on that final state, Vocals lit.
    const struct {
        int32_t x, step, button;
    } buttons[] = {{36, 0, PS::kDrumsButton}, {92, 1, PS::kSpeechButton}, {146, 2, PS::kVocalsButton}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.x);
        // Start and end are the same point, so this is a press and release without movement. For
        // the first row that point is (39, 134), three pixels in from the listed x and from y 131.
        host.Drag(b.x + 3, 131 + 3, b.x + 3, 131 + 3);
        EXPECT_EQ(p->GetParameter(PS::kPrecision)->GetStep(), b.step);
        widgets::Control* lit = p->PanelControlAt(uint32_t(b.button));
        // The lit state is compared with the control's own maximum, so the check holds whatever
        // number the button uses for "on".
        EXPECT_EQ(lit->ControlGetValue(0), lit->ControlGetValueMax(0));
    }
    // A change from the host moves the lit button.
    for (const auto& b : buttons) {
        // The presses above left step 2, so the sequence 0, 1, 2 changes the parameter on every
        // pass; no pass can succeed on a state left over from the one before.
        p->GetParameter(PS::kPrecision)->SetStep(b.step, kSourceNormal);
        host.Idle();
        EXPECT_EQ(group->ControlGetValue(0), b.step);
        // All three buttons are checked for each step, so a button that stays lit beside the new
        // one fails as well as one that does not light.
        for (const auto& other : buttons) {
            widgets::Control* c = p->PanelControlAt(uint32_t(other.button));
            EXPECT_EQ(c->ControlGetValue(0),
                      other.step == b.step ? c->ControlGetValueMax(0) : c->ControlGetValueMin(0))
                << b.step << " " << other.step;
        }
    }
    ExpectPicture(host, *p, "pitchshifter_vocals.png");
}

// ---- envelope reverb ----

using ER = EnvelopeReverbPlugin;

// The outline's path records as words, to compare two outlines.
std::vector<uint32_t> PathWords(const graphics::VectorPath& p) {
    // The words are copied out of the path. The test keeps the factory outline this way while the
    // plugin rebuilds its own, and compares the two later. A count of 0 gives an empty vector.
    return std::vector<uint32_t>(p.records, p.records + p.count);
}

// Redrawing takes two stages: a parameter change marks the outline and the next idle call builds
// it. The test therefore pairs each SetStep with one Idle and reads the build counter after it.
TEST(EnvelopeReverbPanel, OnlyTheEnvelopeValuesMarkTheOutlineAndOpeningRecomputesIt) {
    auto* p = new EnvelopeReverbPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    ASSERT_NE(p->Graph(), nullptr);
    EXPECT_EQ(p->PanelControlAt(ER::kGraphId), p->Graph());
    EXPECT_EQ(p->Graph()->frame.left, 9);
    EXPECT_EQ(p->Graph()->frame.top, 55);
    EXPECT_EQ(p->OutlinesBuilt(), 0) << "nothing before the first idle call";
    host.Idle();
    EXPECT_EQ(p->OutlinesBuilt(), 1);
    // Taken before any parameter moves. It must not be empty, or the later inequality would pass
    // against nothing.
    const auto factory = PathWords(p->Envelope());
    ASSERT_FALSE(factory.empty());
    ExpectPicture(host, *p, "virezu.png", 32);

    // Mix, Original delay and the tone parameters leave the outline alone.
    for (int32_t n : {ER::kMix, ER::kOriginalDelay, ER::kDensity, ER::kCrossover, ER::kLowLevel, ER::kHighCut,
                      ER::kSpread}) {
        // The counter has to stay at 1, the build from the first idle call, after each of these
        // changes; a parameter wrongly tied to the outline shows up under its own number.
        p->GetParameter(n)->SetStep(7, kSourceNormal);
        host.Idle();
        EXPECT_EQ(p->OutlinesBuilt(), 1) << n;
    }
    // Each envelope value marks it, and the next idle event redraws it.
    int32_t built = 1;
    // Counting from kPredelay to kRelease relies on the envelope parameters having consecutive
    // numbers. A parameter inserted between them that does not mark the outline would break the
    // expected count.
    for (int32_t n = ER::kPredelay; n <= ER::kRelease; ++n) {
        p->GetParameter(n)->SetStep(40, kSourceNormal);
        host.Idle();
        EXPECT_EQ(p->OutlinesBuilt(), ++built) << n;
    }
    // The counter only proves that a build took place; this proves that the built path really
    // differs from the factory one.
    EXPECT_NE(PathWords(p->Envelope()), factory);
    ER::Point q[7];
    // The seven points are computed again from the values the parameters now hold and go only into
    // the text dump. Their coordinates are asserted with fixed inputs in the outline test of
    // pitch_spectral_test.cpp.
    ER::EnvelopePoints(FrontEndValue(*p, ER::kPredelay), FrontEndValue(*p, ER::kAttack),
                       FrontEndValue(*p, ER::kDecay), FrontEndValue(*p, ER::kSustain),
                       FrontEndValue(*p, ER::kHold), FrontEndValue(*p, ER::kRelease), ER::kGraphH, q);
    // Opened for appending, so repeated runs add lines to the same file instead of replacing them.
    std::ofstream dump(test::PanelPictureDir() + "virezu.txt", std::ios::app);
    dump << "# steps 40:";
    for (const ER::Point& pt : q)
        dump << " (" << pt.x << ", " << pt.y << ")";
    dump << "\n";
    ExpectPicture(host, *p, "virezu_steps40.png", 32);

    // Reopened with no change in between: the outline is built again.
    host.Close();
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    // Exactly one build more than before closing: the plugin object and its counter outlive the
    // window, and opening marks the outline even though no value changed.
    EXPECT_EQ(p->OutlinesBuilt(), built + 1);
}

// ---- small reverb with panel ----

using SR = SmallReverbPanelPlugin;

TEST(SmallReverbPanelPanel, SixControlsAndTheModulationLeftToTheHost) {
    auto* p = new SmallReverbPanelPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    // Covers the five sliders, the mix fader and two of the text fields. Which parameters carry
    // the host bit instead is checked by flag 0x40 in the SmallReverbPanel tests of
    // pitch_spectral_test.cpp.
    for (int32_t id : {SR::kPreDelaySlider, SR::kReflectivitySlider, SR::kRoomsizeSlider, SR::kLowCutSlider,
                       SR::kHighCutSlider, SR::kMixFader, SR::kPreDelayText, SR::kHighCutText})
        EXPECT_NE(p->PanelControlAt(uint32_t(id)), nullptr) << id;
    ExpectPicture(host, *p, "garnetverb.png");
    // A slider moved on the panel changes its parameter.
    const int32_t before = p->GetParameter(SR::kPreDelay)->GetStep();
    // Presses at (37, 80) and releases at (37, 40), a drag of 40 pixels upwards. Only a change of
    // step is required, so the test does not depend on how many pixels make one step.
    host.Drag(25 + 12, 20 + 60, 25 + 12, 20 + 20);
    EXPECT_NE(p->GetParameter(SR::kPreDelay)->GetStep(), before);
}

// ---- stereo spread and exciter ----

using SS = StereoSpreadPlugin;
using EX = ExciterPlugin;

// Appends a graph's layer 0 to `name`.txt in the output folder.
void DumpLayer(const widgets::CurveGraph* g, const std::string& name, const std::string& when) {
    // Each call appends a "#" line naming the moment and then one line of values, so several
    // states of one graph can be compared in a single file.
    std::ofstream out(test::PanelPictureDir() + name + ".txt", std::ios::app);
    out << "# " << when << "\n";
    for (int32_t v : effects::host::FrontEndHost::GraphLayer(g, 0))
        out << v << " ";
    out << "\n";
}

// One slider carries two values: index 0 is Upper and index 1 is Lower. The test reads both after
// each change, because moving one edge past the other changes both parameters.
TEST(StereoSpreadPanel, TheTwoThumbsFollowTheLinkedPairAndTheBandIsRedrawn) {
    auto* p = new StereoSpreadPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    ASSERT_NE(p->Graph(), nullptr);
    EXPECT_EQ(p->CurvesDrawn(), 0);
    host.Idle();
    EXPECT_EQ(p->CurvesDrawn(), 1) << "the first idle event draws the band";
    DumpLayer(p->Graph(), "stereospread", "init");
    widgets::Control* slider = p->PanelControlAt(SS::kFrequencySlider);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->ControlGetValue(0), p->GetParameter(SS::kUpper)->GetStep());
    EXPECT_EQ(slider->ControlGetValue(1), p->GetParameter(SS::kLower)->GetStep());
    ExpectPicture(host, *p, "stereospread.png");

    p->GetParameter(SS::kLower)->SetStep(25, kSourceNormal);
    p->GetParameter(SS::kUpper)->SetStep(75, kSourceNormal);
    host.Idle();
    const std::vector<int32_t> band = effects::host::FrontEndHost::GraphLayer(p->Graph(), 0);
    ASSERT_EQ(band.size(), size_t(SS::kGraphW));
    // Step 25 puts the lower edge at x 68, the same place as in the BandPattern test of
    // pitch_spectral_test.cpp. That test expects -60 there from the pattern function; the graph's
    // layer holds -61.
    EXPECT_EQ(band[68], -61);
    DumpLayer(p->Graph(), "stereospread", "steps 25 and 75");
    EXPECT_EQ(slider->ControlGetValue(0), 75);
    EXPECT_EQ(slider->ControlGetValue(1), 25);

    // Lower above Upper on the panel's pair moves Upper along, and the band is drawn at one point.
    p->GetParameter(SS::kUpper)->SetStep(0, kSourceNormal);
    host.Idle();
    // Upper went to 0 while Lower stood at 25, so the link pulls Lower down to 0 as well. Both
    // edges then share one step, the case in which the band has no width.
    EXPECT_EQ(p->GetParameter(SS::kLower)->GetStep(), 0);
    const std::vector<int32_t> point = effects::host::FrontEndHost::GraphLayer(p->Graph(), 0);
    ASSERT_EQ(point.size(), size_t(SS::kGraphW));
    EXPECT_EQ(point[0], -61) << "steps 0 and 0: the single band point at amplitude a";
    DumpLayer(p->Graph(), "stereospread", "steps 0 and 0");
    ExpectPicture(host, *p, "stereospread_zero.png");
}

// Separates two things that are easily confused: a change may mark the graph and cause a redraw,
// and the redrawn curve may still be identical. Only Frequency is expected to alter the values.
TEST(ExciterPanel, TheColorPairIsARadioPairAndOnlyTheFrequencyMovesTheCurve) {
    auto* p = new ExciterPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    EXPECT_EQ(p->CurvesDrawn(), 1);
    widgets::CurveGraph* g = FrontEndFindGraph(*p, EX::kGraphId);
    ASSERT_NE(g, nullptr);
    const std::vector<int32_t> curve = effects::host::FrontEndHost::GraphLayer(g, 0);
    ASSERT_EQ(curve.size(), 147u);
    DumpLayer(g, "exciter", "init");
    ExpectPicture(host, *p, "exciter.png");

    // The lower Color button selects "Color2", the upper one "Color1".
    host.Drag(167 + 3, 159 + 3, 167 + 3, 159 + 3);
    EXPECT_EQ(p->GetParameter(EX::kColor)->GetStep(), 1);
    // Pressing the other button must bring the step back to 0, which shows the pair switching both
    // ways. No idle call is needed, since the press sets the parameter directly.
    host.Drag(167 + 3, 136 + 3, 167 + 3, 136 + 3);
    EXPECT_EQ(p->GetParameter(EX::kColor)->GetStep(), 0);

    int32_t drawn = p->CurvesDrawn();
    for (int32_t n : {EX::kColor, EX::kHarmonics, EX::kInput}) {
        // Harmonics goes to step 90, well away from its initial step 32. For the others, 1 - step
        // flips between 0 and 1, so the value changes whatever it was before.
        p->GetParameter(n)->SetStep(n == EX::kHarmonics ? 90 : 1 - p->GetParameter(n)->GetStep(),
                                    kSourceNormal);
        host.Idle();
        // Asks for more redraws, not for exactly one; the count is then read again so the next
        // parameter is measured from the new level.
        EXPECT_GT(p->CurvesDrawn(), drawn) << n << " marks the graph";
        drawn = p->CurvesDrawn();
        EXPECT_EQ(effects::host::FrontEndHost::GraphLayer(g, 0), curve) << n << " leaves the curve alone";
    }
    // Remembered before Frequency moves. No audio block runs in this test, so the live kernel must
    // keep this coefficient while the graph already shows the new curve.
    const float live_b = p->Kernel()->filterB;
    p->GetParameter(EX::kFrequency)->SetStep(100, kSourceNormal);
    host.Idle();
    EXPECT_NE(effects::host::FrontEndHost::GraphLayer(g, 0), curve) << "the frequency moves it";
    EXPECT_EQ(p->Kernel()->filterB, live_b) << "from the graph's own kernel: the live one waits for a block";
    DumpLayer(g, "exciter", "frequency step 100");
    ExpectPicture(host, *p, "exciter_high.png");
}

// ---- denoiser and spectral gate ----

using DN = DenoiserPlugin;
using SG = SpectralGatePlugin;

// The graph reads Threshold, Reduce, Slope and Noise Type through bound value slots, so a change
// shows up without the redraw bit. The two smoothing parameters have no slot, marked by -1.
TEST(DenoiserPanel, TheGraphFollowsItsFourBoundValuesWithoutAGraphUpdate) {
    auto* p = new DenoiserPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    widgets::GraphControl2* g = p->Graph();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(p->PanelControlAt(DN::kGraphId), g);
    ExpectPicture(host, *p, "denoiser.png");
    const struct {
        int32_t parameter, slot; // graph value slot, -1 for none
    } rows[] = {{DN::kThreshold, 0},      {DN::kReduce, 1},         {DN::kNoiseType, 3},
                {DN::kFreqSmoothing, -1}, {DN::kTimeSmoothing, -1}, {DN::kSlope, 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.parameter);
        p->GetParameter(r.parameter)->SetStep(30, kSourceNormal);
        host.Idle();
        // Masks out the redraw bit alone; other bits of the state word may be set without failing
        // the test.
        EXPECT_EQ(p->state_word.load() & kStateFrontEndRedraw, 0u) << "no graph mark";
        if (r.slot >= 0) {
            EXPECT_EQ(g->ControlGetValue(r.slot), 30);
        }
    }
    ExpectPicture(host, *p, "denoiser_steps30.png");
}

// Uses the update counter to sort the parameters into two groups. Those that are not drawn must
// leave it at the 1 from opening; those that are drawn must each add exactly one.
TEST(SpectralGatePanel, SevenElementsAndOnlyTheDrawnValuesMarkTheGraph) {
    auto* p = new SpectralGatePlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    ASSERT_NE(p->Graph(), nullptr);
    EXPECT_EQ(p->GraphUpdates(), 1) << "opening draws the elements";
    EXPECT_EQ(p->Graph()->elementSteps[1], 120);
    EXPECT_EQ(p->Graph()->elementSteps[5], 100);
    EXPECT_EQ(p->Graph()->elementSteps[6], 119);
    ExpectPicture(host, *p, "spectralgate.png");
    for (int32_t n : {SG::kSpeed, SG::kEnvTracking, SG::kCfModulation, SG::kBwModulation, SG::kGain}) {
        p->GetParameter(n)->SetStep(1, kSourceNormal);
        host.Idle();
        EXPECT_EQ(p->GraphUpdates(), 1) << n << " is not drawn";
    }
    int32_t updates = 1;
    for (int32_t n : {SG::kThreshold, SG::kSubEnergy, SG::kSuperEnergy, SG::kCenter, SG::kBandwidth,
                      SG::kLowLevel, SG::kHighLevel}) {
        p->GetParameter(n)->SetStep(60, kSourceNormal);
        host.Idle();
        EXPECT_EQ(p->GraphUpdates(), ++updates) << n;
    }
    // Elements are numbered from 1 to 7, so the array needs eight entries; the dump leaves out
    // index 0.
    int32_t e[8];
    p->GraphElements(e);
    std::ofstream dump(test::PanelPictureDir() + "spectralgate.txt", std::ios::app);
    dump << "# steps 60, elements 1-7:";
    for (int32_t k = 1; k <= 7; ++k)
        dump << " " << e[k];
    dump << "\n";
    ExpectPicture(host, *p, "spectralgate_steps60.png");
}

// ---- sub bass ----

using SB = SubBassPlugin;

// Sign changes along a wave: two a cycle.
int32_t SignChanges(const std::vector<int32_t>& v) {
    int32_t n = 0, last = 0;
    for (int32_t x : v) {
        // Zeros are skipped and do not touch `last`, so 5, 0, -3 counts one change and 5, 0, 4
        // counts none. The first nonzero value only sets the starting sign.
        if (x == 0) continue;
        if (last != 0 && (x > 0) != (last > 0)) ++n;
        last = x;
    }
    return n;
}

// The graph's work is spread out: each idle call draws one marked part and clears its mark. The
// test steps through the calls one at a time and reads the remaining marks.
TEST(SubBassPanel, OneGraphPartPerIdleEventWavesFirstThenTheWindows) {
    auto* p = new SubBassPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    widgets::CurveGraph2* g = p->Graph();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(p->MarkedParts(), SB::kAllParts) << "opening marks all five parts";
    host.Idle();
    EXPECT_EQ(p->MarkedParts(), SB::kAllParts & ~SB::kWaves) << "the waves come first";
    const auto high = effects::host::FrontEndHost::GraphLayer(g, 0);
    ASSERT_EQ(high.size(), 154u);
    // Seven cycles are 14 half waves, with 13 sign changes between them.
    EXPECT_EQ(SignChanges(high), 13) << "ratio 2: seven cycles";
    // Read after the waves but before the windows, so the next idle call can be shown to be the
    // one that moves the band's centre.
    const float start_centre = g->bandCentre[0];
    host.Idle();
    EXPECT_NE(g->bandCentre[0], start_centre);
    // Positions along the parameter's steps, in pixels of the 152-pixel area.
    EXPECT_FLOAT_EQ(g->bandCentre[0], float(p->GetParameter(SB::kCenterHigh)->GetStep()) / 119.0f * 152.0f);
    // The idle call above drew the first of the four window parts; these three draw the rest.
    for (int i = 0; i < 3; ++i)
        host.Idle();
    EXPECT_EQ(p->MarkedParts(), 0u) << "the windows over the next four idle events";
    DumpLayer(g, "subbass", "opened, layer 0");
    ExpectPicture(host, *p, "subbass.png");

    // Mix, Dry, Wet and control events mark nothing; Ratio Low alone redraws both waves.
    const int32_t drawn = p->PartsDrawn();
    for (int32_t n : {SB::kMix, SB::kDry, SB::kWet}) {
        p->GetParameter(n)->SetStep(10, kSourceNormal);
        host.Idle();
        EXPECT_EQ(p->PartsDrawn(), drawn) << n;
    }
    // Calls the panel's handler directly for a slider event, which must mark no part.
    p->PanelParameterChanged(0, SB::kMixSlider);
    EXPECT_EQ(p->MarkedParts(), 0u);
    // The ratio is the step plus one, so step 7 means 8. Layer 0 must keep the high wave unchanged
    // while layer 1 shows the low wave with about one cycle.
    p->GetParameter(SB::kRatioLow)->SetStep(7, kSourceNormal); // ratio 8
    host.Idle();
    EXPECT_EQ(p->PartsDrawn(), drawn + 1) << "one part: both waves";
    EXPECT_EQ(effects::host::FrontEndHost::GraphLayer(g, 0), high);
    EXPECT_LE(SignChanges(effects::host::FrontEndHost::GraphLayer(g, 1)), 2);
    p->GetParameter(SB::kRatioHigh)->SetValue(1.0f, kSourceNormal);
    host.Idle();
    const auto one = effects::host::FrontEndHost::GraphLayer(g, 1);
    const auto eight = effects::host::FrontEndHost::GraphLayer(g, 0);
    EXPECT_LE(SignChanges(one), 2) << "ratio 8: one cycle";
    // Eight cycles are 16 half waves and so at least 15 sign changes. The two layers have swapped
    // roles here: the high wave, at ratio 1, is now the faster one.
    EXPECT_GE(SignChanges(eight), 15) << "ratio 1: eight cycles";

    // Center High and Bandwidth Low between two idle events: two idle events, the position first.
    p->GetParameter(SB::kCenterHigh)->SetStep(100, kSourceNormal);
    // No idle call lies between the two changes, so both marks are pending together and the order
    // in which they are served becomes visible.
    p->GetParameter(SB::kBandwidthLow)->SetStep(9, kSourceNormal);
    host.Idle();
    EXPECT_FLOAT_EQ(g->bandCentre[0], 100.0f / 119.0f * 152.0f);
    EXPECT_EQ(p->MarkedParts(), SB::kLowWidth);
    host.Idle();
    // 152 pixels is the whole width of the area, so step 9 opens the low band's window completely.
    EXPECT_FLOAT_EQ(g->bandWidth[1], 152.0f);
    EXPECT_EQ(p->MarkedParts(), 0u);
    ExpectPicture(host, *p, "subbass_ratios.png");
}

TEST(PitchSpectralPanelScreen, VirtualXServerPaintsThePanels) {
    // Ends the recursion: the child runs the same test program, and starting another one from
    // inside it is skipped.
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    // A machine without xvfb-run skips the test instead of failing it.
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb(
                  "PitchShifterPanel.*:EnvelopeReverbPanel.*:SmallReverbPanelPanel.*:"
                  "StereoSpreadPanel.*:ExciterPanel.*:DenoiserPanel.*:SpectralGatePanel.*"),
              0)
        << "run it by hand under xvfb-run";
}

} // namespace
} // namespace mizar::plugins::effects
