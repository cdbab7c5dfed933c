// The "RAK5" panel over the plucked keyboard on the instrument test host: its factories, the build
// in stereo and mono painted against reference pictures, the readout colour, the fold and unfold
// on a test clock with the window following the section, and the switch groups reaching the
// instrument's parameters.
#include "fixture.h"
#include "panel_reference.h"
#include "testsupport/checkout_paths.h"

#include "graphics/timers.h"
#include "platform/gui/application.h"
#include "platform/gui/gdi.h"
#include "platform/gui/window.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/panel_link.h"
#include "plugins/instruments/plucked_keyboard_panel.h"
#include "testsupport/testsupport.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/knobs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/range_control.h"
#include "widgets/controls/sliders.h"
#include "widgets/core/toolkit_state.h"
#include "widgets/instruments/organ_controls.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace mizar::plugins {

namespace {

using instruments::PluckedKeyboardPlugin;
using instruments::host::InstrumentHost;
namespace gui = mizar::gui;

int64_t gRak5ClockMs = 0;
int64_t Rak5Clock() {
    return gRak5ClockMs;
}

struct Rak5 {
    explicit Rak5(int32_t outputs = 2)
        : keyboard(new PluckedKeyboardPlugin),
          host(instruments::kPluckedKeyboardId, 44100, 512, outputs, keyboard), panel(*keyboard) {
        widgets::test::StartEngineWithFixtures();
        widgets::WidgetsStateReset();
        gRak5ClockMs = 0;
        graphics::GfxSetClockCounter(&Rak5Clock, 1000);
        static char arg0[] = "plugins_organ_panel_tests";
        static char* argv[] = {arg0, nullptr};
        EXPECT_TRUE(gui::GuiStartup(1, argv));
        if (!gui::IsWindowClassRegistered("Rak5Host"))
            gui::RegisterWindowClass({"Rak5Host", 0, gui::DefWindowProc, 0, nullptr});
        window = gui::CreateWindowEx(0, "Rak5Host", "RAK5", gui::WS_POPUP | gui::WS_VISIBLE, 30, 20,
                                     kPluckedPanelWidth, kPluckedPanelHeight, nullptr, 0, nullptr);
        opened = panel.PanelPluginOpenEditor(window, 0);
        gui::ProcessPendingEvents();
    }
    ~Rak5() {
        panel.PanelPluginCloseEditor();
        gui::DestroyWindow(window);
        gui::ProcessPendingEvents();
        graphics::GfxSetClockCounter(nullptr, 0);
    }
    void At(int64_t ms) {
        gRak5ClockMs = ms;
        graphics::GfxTimersTickAll();
    }
    // A press as the control reports it: value, then the panel's tick after the next block.
    void Press(int32_t slot, int32_t value) {
        widgets::Control* c = panel.PanelControlAt(uint32_t(slot));
        ASSERT_NE(c, nullptr);
        c->ControlSetValueFromUser(value, false, true, true, 0, 1);
        host.RunBlock(512);
        panel.PluckedKeyboardPanelTick();
    }
    int32_t Step(int32_t parameter) const { return keyboard->GetParameter(parameter)->GetStep(); }
    gui::HWND Panel() const { return panel.PanelRoot()->Window(); }

    PluckedKeyboardPlugin* keyboard;
    InstrumentHost host;
    PluckedKeyboardPanel panel;
    gui::HWND window = nullptr;
    int32_t opened = 0;
};

// Grabs the panel window, saves it and compares it with the reference of the same name; answers
// the grab (the caller deletes it).
gui::BitmapObject* GrabAndCompare(Rak5& r, const char* name) {
    return test::GrabPanelAndCompare(r.Panel(), MIZAR_TOK9_REFERENCE_DIR, name);
}

} // namespace

TEST(PluckedKeyboardPanelLinkTest, TheLargeKnobVerticalAndPlainSlidersHaveTheirGeometry) {
    Rak5 r;
    ASSERT_EQ(r.opened, kPanelOpened);
    PluckedKeyboardPanelLink link(&r.panel);
    link.InstrumentPanelSetParent(r.panel.lowerSection);
    widgets::RotaryKnob* knob = link.PluckedKeyboardPanelAddLargeKnob(7, 10, 5, 5);
    EXPECT_EQ(knob->Width(), 54);
    EXPECT_EQ(knob->Height(), 53);
    EXPECT_FLOAT_EQ(knob->MultiControlGetElementInnerRadius(0), 22.0f);
    EXPECT_FLOAT_EQ(knob->MultiControlGetElementOuterRadius(0), 35.0f);
    r.host.SetStep(8, 0, kSourceNormal);
    widgets::OrganLinearControl* damper = link.PluckedKeyboardPanelAddVerticalSlider(6, 8, 70, 5);
    graphics::FloatPoint p;
    damper->ValueControlGetPartPosition(p, 0);
    EXPECT_FLOAT_EQ(p.x, 7.0f);
    EXPECT_FLOAT_EQ(p.y, 65.0f);
    EXPECT_EQ(damper->Height(), 67);
    widgets::SliderControl* plain = link.PluckedKeyboardPanelAddPlainSlider(5, 19, 100, 5);
    plain->ValueControlGetPartOrigin(p, 0);
    EXPECT_FLOAT_EQ(p.x, 7.0f);
    widgets::SliderControl* bipolar = link.PluckedKeyboardPanelAddBipolarSlider(5, 14, 100, 25);
    bipolar->ValueControlGetPartOrigin(p, 0);
    EXPECT_FLOAT_EQ(p.x, 44.0f);
}

TEST(PluckedKeyboardPanelTest, StereoAndMonoPaintTheirReferencesAndMonoDisablesTheStereoControl) {
    {
        Rak5 r(2);
        ASSERT_EQ(r.opened, kPanelOpened);
        EXPECT_EQ(r.panel.PanelControlAt(kPluckedStereoControl)->enableState, 2);
        // Every parameter but "Wah Pedal Pos", "Excite" and the headers has a control.
        std::set<int32_t> bound;
        for (widgets::Control* c : r.panel.Slots())
            if (c)
                for (const auto& v : c->values)
                    bound.insert(c->ControlGetValueParam(v.first));
        for (int32_t id = 1; id < r.keyboard->ParameterCount(); ++id) {
            PluginParameter* p = r.keyboard->GetParameter(id);
            // "Excite" (13) is kept for the settings chunk alone.
            if (!p || id == 48 || id == 13 || p->StepCount() == 0) continue;
            EXPECT_EQ(bound.count(id), 1u) << "parameter " << id;
        }
        gui::BitmapObject* grab = GrabAndCompare(r, "rak5_stereo");
        ASSERT_NE(grab, nullptr);
        // The "Voices" readout is drawn in colour A, red 49, green 101, blue 90: its strongest pixel
        // comes within the text's smoothing of it, and no pixel leans to red (bytes swapped).
        int best = 1 << 30, reddish = 0;
        for (int32_t y = 186; y < 202; ++y)
            for (int32_t x = 51; x < 76; ++x) {
                const uint32_t c = gui::BitmapPixel(grab, x, y);
                const int red = int(c & 0xFF), green = int((c >> 8) & 0xFF), blue = int((c >> 16) & 0xFF);
                best = std::min(best, std::abs(red - 49) + std::abs(green - 101) + std::abs(blue - 90));
                reddish += red > blue + 10;
            }
        EXPECT_LE(best, 24);
        EXPECT_EQ(reddish, 0);
        gui::DeleteBitmap(grab);
    }
    Rak5 r(1);
    ASSERT_EQ(r.opened, kPanelOpened);
    EXPECT_NE(r.panel.PanelControlAt(kPluckedStereoControl)->enableState, 2);
    gui::DeleteBitmap(GrabAndCompare(r, "rak5_mono"));
}

TEST(PluckedKeyboardPanelTest, TheFoldIsLinearTheUnfoldEasesAndTheWindowFollowsTheSection) {
    EXPECT_NEAR(PluckedKeyboardPanel::PluckedKeyboardSectionEase(0, 0.25f), 0.25f, 1e-6);
    EXPECT_NEAR(PluckedKeyboardPanel::PluckedKeyboardSectionEase(1, 0.25f), 0.075f, 5e-4);
    EXPECT_NEAR(PluckedKeyboardPanel::PluckedKeyboardSectionEase(1, 0.5f), 0.5f, 1e-6);

    Rak5 r;
    ASSERT_EQ(r.opened, kPanelOpened);
    ASSERT_EQ(r.panel.WindowHeight(), kPluckedPanelHeight);
    // Two clicks in quick succession: one slide.
    r.panel.PluckedKeyboardPanelControlEvent(0, kPluckedFoldButton);
    ASSERT_TRUE(r.panel.sectionAnimation.PanelAnimationRunning());
    const uint32_t started = r.panel.sectionAnimation.startTime;
    r.At(20);
    r.panel.PluckedKeyboardPanelControlEvent(0, kPluckedFoldButton);
    EXPECT_EQ(r.panel.sectionAnimation.startTime, started);
    EXPECT_EQ(r.panel.sectionAnimation.userWord, 0u);
    for (int64_t ms : {100, 250, 333, 480}) {
        r.At(ms);
        const float t = float(ms) / 500.0f;
        EXPECT_NEAR(r.panel.sectionPosition.y, 168.0f - 143.0f * t, 1e-3) << ms;
        EXPECT_EQ(r.panel.WindowHeight(), int32_t(std::lround(r.panel.sectionPosition.y)) + 155) << ms;
    }
    r.At(501);
    EXPECT_FALSE(r.panel.sectionAnimation.PanelAnimationRunning());
    EXPECT_EQ(r.panel.WindowHeight(), kPluckedPanelHeight - 143);
    EXPECT_NE(r.panel.middleSection->visibility, 2);
    EXPECT_FLOAT_EQ(r.panel.lowerSection->frame.top, 25.0f);
    gui::DeleteBitmap(GrabAndCompare(r, "rak5_folded"));

    // Unfold: eased, the window growing with it, the middle section back at the end.
    r.panel.PluckedKeyboardPanelControlEvent(0, kPluckedFoldButton);
    ASSERT_TRUE(r.panel.sectionAnimation.PanelAnimationRunning());
    EXPECT_EQ(r.panel.sectionAnimation.userWord, 1u);
    for (int64_t ms : {626, 751, 900}) {
        r.At(ms);
        const float e = PluckedKeyboardPanel::PluckedKeyboardSectionEase(1, float(ms - 501) / 500.0f);
        EXPECT_NEAR(r.panel.sectionPosition.y, 25.0f + 143.0f * e, 1e-3) << ms;
        EXPECT_EQ(r.panel.WindowHeight(), int32_t(std::lround(r.panel.sectionPosition.y)) + 155) << ms;
    }
    r.At(1002);
    EXPECT_EQ(r.panel.WindowHeight(), kPluckedPanelHeight);
    EXPECT_EQ(r.panel.middleSection->visibility, 2);
    EXPECT_FLOAT_EQ(r.panel.lowerSection->frame.top, 168.0f);

    // A start whose panel cannot be redrawn runs nothing and leaves the section unfolded.
    r.panel.failNextInvalidate = true;
    r.panel.PluckedKeyboardPanelControlEvent(0, kPluckedFoldButton);
    EXPECT_FALSE(r.panel.sectionAnimation.PanelAnimationRunning());
    EXPECT_FLOAT_EQ(r.panel.sectionPosition.y, 168.0f);
    EXPECT_EQ(r.panel.middleSection->visibility, 2);
    EXPECT_EQ(r.panel.lowerSection->visibility, 2);
}

TEST(PluckedKeyboardPanelTest, SwitchGroupsReachTheirParameters) {
    Rak5 r;
    ASSERT_EQ(r.opened, kPanelOpened);
    // The third FX order button selects "M-CD-W", value 3.
    r.Press(22, 1);
    EXPECT_EQ(r.Step(44), 2);
    EXPECT_FLOAT_EQ(r.host.Value(44), 3.0f);
    EXPECT_EQ(r.panel.PanelControlAt(33)->ControlGetValue(0), 2);
    // The release-click mode pair.
    r.Press(24, 1);
    EXPECT_EQ(r.Step(18), 1);
    // "Pickup AB" and "Pickup CD" and the "Pickup Mode" display follow each other.
    r.Press(31, 1);
    r.Press(30, 1);
    const int32_t mode = r.Step(29);
    EXPECT_EQ(r.panel.PanelControlAt(46)->ControlGetValue(0), mode);
}

} // namespace mizar::plugins
