// The rotor cabinet, scanner vibrato, second distortion and fuzz-wah panels in a host window: the
// rotor's speed buttons marked at the idle event after a host thread's change, the scanner's mono
// cover, the fuzz-wah's pedal slider and reset button, the orange value texts, and the painted
// panels beside their reference pictures (written beside them for a look).
// The kernels' headers name a member "signals", which Qt's keyword macro would rewrite; they come
// before any Qt header.
#include "plugins/effects/organ_effects.h"
#include "testsupport/checkout_paths.h"

#include "panel_host.h"
#include "testsupport/testsupport.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/range_control.h"
#include "widgets/instruments/band_controls.h"
#include "widgets/instruments/organ_controls.h"

#include "platform/gui/gdi.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace mizar::plugins::effects {
namespace {

using test::PanelHost;

// The panel's pictures beside its reference.
void ExpectPicture(PanelHost& host, PanelPlugin& p, const std::string& name) {
    test::ExpectPanelPicture(host, p.PanelRoot()->Window(), MIZAR_EFFECTS_REFERENCE_DIR, name, {0, 0, 0});
}

// Whether the rectangle of the picture holds an orange text pixel (red well above green above blue).
bool HasOrange(PanelHost& host, int x0, int y0, int w, int h) {
    graphics::RefPtr<graphics::GImage> im = host.Picture();
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const uint8_t* px = im->pixels + size_t(y) * size_t(im->rowBytes) + size_t(x) * 4;
            const int b = px[0], g = px[1], r = px[2];
            if (r > 150 && r > g + 50 && g > b + 40) return true;
        }
    return false;
}

widgets::OrganButton* SpeedButton(PanelPlugin& p, int32_t id) {
    return dynamic_cast<widgets::OrganButton*>(p.PanelControlAt(uint32_t(id)));
}

TEST(RotorCabinetPanel, SpeedButtonsFollowAHostThreadAtTheIdleEvent) {
    auto* p = new RotorCabinetPlugin;
    PanelHost host(p, 1, 2);
    ASSERT_EQ(host.Open(), 0);
    using R = RotorCabinetPlugin;
    for (int32_t id : {R::kSlowButton, R::kStopButton, R::kFastButton})
        ASSERT_NE(SpeedButton(*p, id), nullptr) << id;
    EXPECT_TRUE(SpeedButton(*p, R::kSlowButton)->marked);
    EXPECT_FALSE(SpeedButton(*p, R::kFastButton)->marked);
    EXPECT_EQ(p->MarkedSpeed(), 0);

    std::thread automation([p] { PluginSetParameterStep(*p, R::kSpeed, 2, kSourceNormal); });
    automation.join();
    EXPECT_FALSE(SpeedButton(*p, R::kFastButton)->marked) << "marked only on the GUI thread";
    host.Idle();
    EXPECT_TRUE(SpeedButton(*p, R::kFastButton)->marked);
    EXPECT_FALSE(SpeedButton(*p, R::kSlowButton)->marked);
    EXPECT_FALSE(SpeedButton(*p, R::kStopButton)->marked);
    // The cabinet type's menu shows its text in orange.
    EXPECT_TRUE(HasOrange(host, 61, 36, 38, 12));
    ExpectPicture(host, *p, "rotor_cabinet.png");
}

TEST(ScannerVibratoPanel, StereoAndTheMonoCover) {
    for (int32_t channels : {2, 1}) {
        SCOPED_TRACE(channels);
        auto* p = new ScannerVibratoPlugin;
        PanelHost host(p, channels, channels);
        ASSERT_EQ(host.Open(), 0);
        widgets::View* back = nullptr;
        ASSERT_TRUE(p->PanelRoot()->ViewFindChildById(kPanelBackgroundId, back) && back);
        int covers = 0;
        for (widgets::View* v : back->children)
            if (dynamic_cast<widgets::PictureView*>(v) && v->frame.left == 170 && v->frame.top == 14)
                ++covers;
        EXPECT_EQ(covers, channels == 1 ? 1 : 0);
        auto* right = dynamic_cast<widgets::Control*>(p->PanelControlAt(ScannerVibratoPlugin::kRightKnob));
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(right->ControlGetValueParam(0), channels == 2 ? ScannerVibratoPlugin::kRateRight : 0);
        ExpectPicture(host, *p, channels == 2 ? "scanner_vibrato_stereo.png" : "scanner_vibrato_mono.png");
    }
}

TEST(DistortionTwoPanel, KnobsAndTheTypeMenu) {
    auto* p = new DistortionTwoPlugin;
    PanelHost host(p, 2, 2);
    ASSERT_EQ(host.Open(), 0);
    auto* menu = dynamic_cast<widgets::RangeControl*>(p->PanelControlAt(DistortionTwoPlugin::kTypeSelector));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->ControlGetValueParam(0), DistortionTwoPlugin::kType);
    EXPECT_TRUE(HasOrange(host, 112, 64, 38, 12));
    ExpectPicture(host, *p, "distortion_two.png");
}

TEST(FuzzWahPanel, PedalSliderDragsTheRangeAndTheResetButton) {
    auto* p = new FuzzWahPlugin;
    PanelHost host(p, 1, 1);
    ASSERT_EQ(host.Open(), 0);
    using F = FuzzWahPlugin;
    auto* pedal = dynamic_cast<widgets::SliderKind3*>(p->PanelControlAt(F::kPedalSlider));
    ASSERT_NE(pedal, nullptr);
    const float tracks[2][2] = {{0, 132}, {12, 144}};
    for (int32_t i = 0; i < 2; ++i) {
        graphics::FloatPoint a, b;
        pedal->ValueControlGetPartStart(a, i);
        pedal->ValueControlGetPartEnd(b, i);
        EXPECT_EQ(a.x, tracks[i][0]);
        EXPECT_EQ(b.x, tracks[i][1]);
    }
    // The pedal's thumb travels its track of 4 .. 140 between the range's two thumbs.
    graphics::FloatPoint a, b;
    pedal->ValueControlGetPartStart(a, 2);
    pedal->ValueControlGetPartEnd(b, 2);
    EXPECT_GT(a.x, 4.0f);
    EXPECT_LT(b.x, 140.0f);
    EXPECT_LT(a.x, b.x);
    EXPECT_EQ(pedal->ControlGetValueParam(0), F::kRangeStart);
    EXPECT_EQ(pedal->ControlGetValueParam(1), F::kRangeEnd);
    EXPECT_EQ(pedal->ControlGetValueParam(2), F::kPedal);
    EXPECT_TRUE(HasOrange(host, 77, 41, 46, 12));
    ExpectPicture(host, *p, "fuzz_wah.png");

    // The range start (at 0.25 of its track: x 33) dragged past the end drags the end along.
    host.Drag(28 + 35, 87 + 7, 28 + 155, 87 + 7);
    host.Idle();
    EXPECT_FLOAT_EQ(p->GetParameter(F::kRangeStart)->GetValue(), 1.5f);
    EXPECT_FLOAT_EQ(p->GetParameter(F::kRangeEnd)->GetValue(), 1.5f);
    // The reset button puts the range back to 0 .. 1.
    host.Drag(100, 108, 100, 108);
    host.Idle();
    EXPECT_FLOAT_EQ(p->GetParameter(F::kRangeStart)->GetValue(), 0.0f);
    EXPECT_FLOAT_EQ(p->GetParameter(F::kRangeEnd)->GetValue(), 1.0f);
}

TEST(OrganEffectsPanelScreen, VirtualXServerPaintsThePanels) {
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb("RotorCabinetPanel.*:ScannerVibratoPanel.*:DistortionTwoPanel.*:"
                                            "FuzzWahPanel.*"),
              0)
        << "run it by hand under xvfb-run";
}

} // namespace
} // namespace mizar::plugins::effects
