// The vocoder effects' panels in a host window: the filterbank's bar graphs rebuilt for the band
// count, a dragged bar and an automated level, the boost's scale mark, the unlit "SINE"; the track
// oscillator's band display layers under shift and stretch, the LFO rate's mark, the Root display
// following the quantiser's regime at the idle event; both panels' value labels; and both painted
// panels beside their reference pictures.
// The kernels' headers name a member "signals", which Qt's keyword macro would rewrite; they come
// before any Qt header.
#include "plugins/effects/vocoder_effects.h"
#include "testsupport/checkout_paths.h"

#include "panel_host.h"
#include "testsupport/testsupport.h"
#include "widgets/controls/buttons.h"
#include "widgets/instruments/band_controls.h"

#include "platform/gui/gdi.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

namespace mizar::plugins::effects {
namespace {

using test::PanelHost;

// The panel's pictures beside its reference.
void VocExpectPicture(PanelHost& host, PanelPlugin& p, const std::string& name) {
    test::ExpectPanelPicture(host, p.PanelRoot()->Window(), MIZAR_EFFECTS_REFERENCE_DIR, name, {0, 0, 0});
}

widgets::VocoderPanelControl* VocBars(PanelPlugin& p, int32_t id) {
    return dynamic_cast<widgets::VocoderPanelControl*>(p.PanelControlAt(uint32_t(id)));
}

int32_t VocLit(PanelPlugin& p, int32_t first, int32_t count) {
    int32_t lit = 0;
    for (int32_t k = 0; k < count; ++k)
        if (auto* b = dynamic_cast<widgets::TwoStateControl*>(p.PanelControlAt(uint32_t(first + k))))
            lit += b->drawState == widgets::TwoStateDraw::On;
    return lit;
}

TEST(VocoderFilterbankPanel, BarGraphsFollowTheBandCount) {
    auto* p = new VocoderFilterbankPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    for (int32_t id : {VocoderFilterbankPlugin::kGraphA, VocoderFilterbankPlugin::kGraphB}) {
        widgets::VocoderPanelControl* g = VocBars(*p, id);
        ASSERT_NE(g, nullptr) << id;
        ASSERT_EQ(g->bars.size(), 10u);
    }
    VocExpectPicture(host, *p, "vocoderfilterbank.png");

    for (const int32_t bands : {5, 20}) {
        SCOPED_TRACE(bands);
        PluginSetParameterStep(*p, 22, bands - 5, kSourceNormal);
        host.Idle();
        for (int32_t id : {VocoderFilterbankPlugin::kGraphA, VocoderFilterbankPlugin::kGraphB}) {
            widgets::VocoderPanelControl* g = VocBars(*p, id);
            ASSERT_EQ(g->bars.size(), size_t(bands));
            // Spread over the full width, less the 5-pixel margins.
            EXPECT_FLOAT_EQ(g->bars.front().left, 5.0f);
            EXPECT_NEAR(g->bars.back().right, 203.0f, 0.01f);
            EXPECT_NEAR(g->bars[0].right - g->bars[0].left, 198.0f / float(bands), 0.01f);
        }
    }
    PluginSetParameterStep(*p, 22, 5, kSourceNormal);
    host.Idle();
    VocExpectPicture(host, *p, "vocoderfilterbank_bands10.png");
}

TEST(VocoderFilterbankPanel, BarsEditLevelsAndFollowAutomation) {
    auto* p = new VocoderFilterbankPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    widgets::VocoderPanelControl* a = VocBars(*p, VocoderFilterbankPlugin::kGraphA);
    ASSERT_NE(a, nullptr);
    // Level 3 A from a host thread: its bar drops at the idle event.
    const float top_before = a->bars[2].top;
    std::thread automation([p] { PluginSetParameterStep(*p, 3, 30, kSourceNormal); });
    automation.join();
    host.Idle();
    EXPECT_GT(a->bars[2].top, top_before + 20.0f);
    // A sweep down through bar 5's handle column sets its level from the pointer's height.
    const int32_t x = 108 + int32_t(a->bars[4].right) - 3;
    const int32_t before = p->GetParameter(5)->GetStep();
    host.Drag(x, 60 + 10, x, 60 + 50);
    host.Idle();
    EXPECT_LT(p->GetParameter(5)->GetStep(), before);
    EXPECT_EQ(p->GetParameter(4)->GetStep(), 120);
}

TEST(VocoderFilterbankPanel, ScaleMarksAndTheUnlitSine) {
    auto* p = new VocoderFilterbankPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    PluginSetParameterStep(*p, 21, 100, kSourceNormal);
    PluginSetParameterStep(*p, 27, 0, kSourceNormal);
    host.Idle();
    // The small button above "BoostA" sets it to 0 dB, the one at the formant knob's top to 0.
    host.Drag(337 + 6, 51 + 6, 337 + 6, 51 + 6);
    host.Drag(68 + 6, 50 + 6, 68 + 6, 50 + 6);
    host.Idle();
    EXPECT_EQ(p->GetParameter(21)->GetStep(), 60);
    EXPECT_EQ(p->GetParameter(21)->GetValue(), 0.0f);
    EXPECT_EQ(p->GetParameter(27)->GetStep(), 50);
    // LFO 1's waveform buttons light the entry in use; "SINE" lights none.
    PluginSetParameterStep(*p, 31, 3, kSourceNormal);
    host.Idle();
    EXPECT_EQ(VocLit(*p, 32, 7), 1);
    PluginSetParameterStep(*p, 31, 7, kSourceNormal);
    host.Idle();
    EXPECT_EQ(VocLit(*p, 32, 7), 0);
    EXPECT_EQ(p->GetParameter(31)->GetStep(), 7);
}

std::vector<float> VocLayer(PanelPlugin& p, int32_t layer) {
    widgets::View* found = nullptr;
    if (!p.PanelRoot() ||
        !p.PanelRoot()->ViewFindChildById(VocoderTrackOscillatorPlugin::kBandDisplay, found))
        return {};
    auto* v = static_cast<widgets::PanelLabelView*>(found);
    return std::vector<float>(v->positions[layer].begin(), v->positions[layer].begin() + v->counts[layer]);
}

TEST(VocoderTrackOscillatorPanel, BandDisplayLayers) {
    auto* p = new VocoderTrackOscillatorPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    const std::vector<float> l0 = VocLayer(*p, 0);
    ASSERT_EQ(l0.size(), 10u);
    EXPECT_EQ(VocLayer(*p, 1), l0);
    EXPECT_NEAR(l0.back(), 0.7f * 186.0f, 0.01f);
    const float lo = float(p->GetParameter(4)->GetStep()) / 100.0f;
    EXPECT_NEAR(l0.front(), (0.3f + 0.2f * lo) * 186.0f, 0.01f);
    VocExpectPicture(host, *p, "vocodertrackoscillator.png");

    const float quarter = 186.0f / 4.0f;
    for (const auto& [step, shift] : {std::pair{100, 1.0f}, std::pair{0, -1.0f}}) {
        PluginSetParameterStep(*p, 6, step, kSourceNormal);
        host.Idle();
        const std::vector<float> l1 = VocLayer(*p, 1);
        ASSERT_EQ(l1.size(), 10u);
        for (size_t k = 0; k < 10; ++k)
            EXPECT_NEAR(l1[k] - l0[k], shift * quarter, 0.01f) << k;
        EXPECT_EQ(VocLayer(*p, 0), l0);
    }
    PluginSetParameterStep(*p, 6, 50, kSourceNormal);
    PluginSetParameterStep(*p, 11, 0, kSourceNormal); // stretch 0.5
    host.Idle();
    const std::vector<float> l1 = VocLayer(*p, 1);
    EXPECT_NEAR(l1.back() - l1.front(), 0.5f * (l0.back() - l0.front()), 0.01f);
    EXPECT_NEAR(l1.back() + l1.front(), l0.back() + l0.front(), 0.01f);

    // Resonance and the LFO rate leave the display alone.
    widgets::View* found = nullptr;
    ASSERT_TRUE(p->PanelRoot()->ViewFindChildById(VocoderTrackOscillatorPlugin::kBandDisplay, found));
    const float marks[3] = {0.1f, 0.2f, 0.3f};
    static_cast<widgets::PanelLabelView*>(found)->GraphSetLayerScaled(marks, 3, 0);
    PluginSetParameterStep(*p, 12, 70, kSourceNormal);
    PluginSetParameterStep(*p, 7, 150, kSourceNormal);
    host.Idle();
    EXPECT_EQ(VocLayer(*p, 0).size(), 3u);
}

TEST(VocoderTrackOscillatorPanel, MarksWaveformsAndTheRootDisplay) {
    auto* p = new VocoderTrackOscillatorPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    host.Idle();
    host.Drag(378 + 6, 194 + 6, 378 + 6, 194 + 6);
    host.Idle();
    EXPECT_EQ(p->GetParameter(7)->GetStep(), 204);
    PluginSetParameterStep(*p, 8, 2, kSourceNormal);
    host.Idle();
    EXPECT_EQ(VocLit(*p, 41, 7), 1);
    PluginSetParameterStep(*p, 8, 7, kSourceNormal);
    host.Idle();
    EXPECT_EQ(VocLit(*p, 41, 7), 0);

    widgets::Control* root = p->PanelControlAt(uint32_t(VocoderTrackOscillatorPlugin::kRootDisplay));
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root->enableState, 2); // chromatic: free
    // The keyed regime from a host thread: the display is enabled at the next idle event.
    std::thread automation([p] { PluginSetParameterStep(*p, 41, 4, kSourceNormal); });
    automation.join();
    EXPECT_NE(root->enableState, 2);
    host.Idle();
    EXPECT_EQ(root->enableState, 2);
    VocExpectPicture(host, *p, "vocodertrackoscillator_keyed.png");
    PluginSetParameterStep(*p, 28 + 3, 1, kSourceNormal); // a hand edit: "user"
    host.Idle();
    EXPECT_NE(root->enableState, 2);
}

// Value labels on the controls each build names and on no other; the "Stereo" knob's stands 90
// pixels and the output slider's 65 pixels to their left.
void VocExpectValueTips(PanelPlugin& p, const std::vector<int32_t>& ids, int32_t stereo, int32_t output) {
    for (int32_t slot = 1; slot < 100; ++slot) {
        widgets::Control* c = p.PanelControlAt(uint32_t(slot));
        const bool named = std::find(ids.begin(), ids.end(), slot) != ids.end();
        if (!c) {
            EXPECT_FALSE(named) << slot << " is empty";
            continue;
        }
        ASSERT_EQ(c->valueTip != nullptr, named) << slot;
        if (!named) continue;
        const int32_t dx = slot == stereo ? -90 : slot == output ? -65 : 0;
        EXPECT_EQ(c->valueTip->offset.x, dx) << slot;
        EXPECT_EQ(c->valueTip->offset.y, 0) << slot;
    }
}

TEST(VocoderEffectsPanels, ValueLabelsOnTheirControls) {
    {
        auto* p = new VocoderFilterbankPlugin;
        PanelHost host(p, 2, 2);
        ASSERT_EQ(host.Open(), 0);
        SCOPED_TRACE("filterbank");
        VocExpectValueTips(*p, {16, 17, 18, 19, 8, 11, 10, 9, 14}, 14, 18);
        EXPECT_EQ(p->PanelControlAt(14)->ControlGetValueParam(0), 23) << "Stereo";
        EXPECT_EQ(p->PanelControlAt(18)->ControlGetValueParam(0), 61) << "Output Level";
    }
    {
        auto* p = new VocoderTrackOscillatorPlugin;
        PanelHost host(p, 2, 2);
        ASSERT_EQ(host.Open(), 0);
        SCOPED_TRACE("track oscillator");
        VocExpectValueTips(*p, {23, 22, 21, 25, 24, 8, 10, 11, 16, 14, 17, 15, 18, 19, 20}, 18, 23);
        EXPECT_EQ(p->PanelControlAt(18)->ControlGetValueParam(0), 18) << "Stereo";
        EXPECT_EQ(p->PanelControlAt(23)->ControlGetValueParam(0), 44) << "Output Level";
    }
}

} // namespace
} // namespace mizar::plugins::effects
