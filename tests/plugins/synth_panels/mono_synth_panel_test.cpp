// The "VJ1" panel on the instrument test host: the control tree against a fixture (every parameter
// but 14 bound), the picture against a reference, the octave buttons, the velocity range that keeps
// its order whichever thumb is dragged, a second opening that builds nothing, and a damaged face
// that stops the build without leaving half a panel.
// The audio headers come before Qt's, whose `slots` keyword is a macro.
#include "audio/engine/insert_slots.h"
#include "audio/mixer/windows/plugin_window.h"
#include "testsupport/checkout_paths.h"

#include "fixture.h"
#include "panel_reference.h"

#include "platform/gui/application.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/mono_synth_plugin.h"
#include "testsupport/testsupport.h"
#include "widgets/core/toolkit_state.h"
#include "widgets/instruments/arc_controls.h"
#include "widgets/instruments/panel_face.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace mizar::plugins {
namespace {

using instruments::MonoSynthPlugin;
using instruments::host::InstrumentHost;
namespace gui = mizar::gui;

// Opens the panel in a plain popup window of the panel's size. As synth is passed to host during
// construction, it has to stay declared above it.
struct Vj1 {
    Vj1() : synth(new MonoSynthPlugin), host(instruments::kMonoSynthId, 44100, 128, 2, synth) {
        widgets::test::StartEngineWithFixtures();
        widgets::WidgetsStateReset();
        static char arg0[] = "plugins_synth_panels_tests";
        static char* argv[] = {arg0, nullptr};
        EXPECT_TRUE(gui::GuiStartup(1, argv));
        if (!gui::IsWindowClassRegistered("Vj1Host"))
            gui::RegisterWindowClass({"Vj1Host", 0, gui::DefWindowProc, 0, nullptr});
        window = gui::CreateWindowEx(0, "Vj1Host", "VJ1", gui::WS_POPUP | gui::WS_VISIBLE, 40, 20,
                                     instruments::kMonoSynthPanelWidth, instruments::kMonoSynthPanelHeight,
                                     nullptr, 0, nullptr);
    }
    // The editor goes before its parent window; the host, destroyed after this body, is still
    // there for both calls.
    ~Vj1() {
        synth->PanelPluginCloseEditor();
        gui::DestroyWindow(window);
        gui::ProcessPendingEvents();
    }
    int32_t Open() {
        const int32_t r = synth->PanelPluginOpenEditor(window, 0);
        gui::ProcessPendingEvents();
        return r;
    }
    gui::HWND Panel() const { return synth->PanelRoot()->Window(); }
    int32_t Step(int32_t parameter) const { return synth->GetParameter(parameter)->GetStep(); }
    std::string Text(int32_t parameter) const {
        // Zeroed, so the result is an empty string if ValueText writes nothing.
        char text[64] = {};
        synth->GetParameter(parameter)->ValueText(text, sizeof text, Step(parameter));
        return text;
    }

    MonoSynthPlugin* synth;
    InstrumentHost host;
    gui::HWND window = nullptr;
};

} // namespace

TEST(MonoSynthPanelTest, EveryParameterButFourteenIsBoundAsTheFixtureLists) {
    Vj1 v;
    ASSERT_TRUE(v.host.Ready());
    ASSERT_EQ(v.Open(), kPanelOpened);
    const std::string dump = v.synth->MonoSynthDumpControls();
    // Written before the fixture is looked for, so there is something to compare when it is
    // missing or out of date.
    std::ofstream(test::PanelOutputDir() + "vj1_controls.txt") << dump;
    std::ifstream fixture(mizar::test::Cat({MIZAR_SYNTH_PANELS_REFERENCE_DIR, "vj1_controls.txt"}));
    ASSERT_TRUE(fixture.good()) << "fixture missing; compare " << test::PanelOutputDir()
                                << "vj1_controls.txt";
    std::stringstream expected;
    expected << fixture.rdbuf();
    EXPECT_EQ(dump, expected.str());

    // 59 controls in the slots 8 .. 66 (below 8 only the framework's hot area); how many values
    // each parameter has on the panel.
    int32_t controls = 0;
    // Counts bound values and not controls: one control with two values can add to two parameters,
    // or twice to the same one.
    std::map<int32_t, int32_t> bound;
    for (uint32_t id = 0; id < instruments::kMonoSynthPanelSlots; ++id) {
        const widgets::Control* c = v.synth->PanelControlAt(id);
        if (!c) continue;
        EXPECT_EQ(c->id, int32_t(id));
        if (id < uint32_t(kPanelFirstBoundId)) {
            EXPECT_EQ(id, uint32_t(kPanelHotAreaId));
            continue;
        }
        ++controls;
        // A value with no parameter answers 0 and is not counted; the check below starts from
        // parameter 1 for the same reason.
        for (const auto& value : c->values)
            if (const int32_t p = c->ControlGetValueParam(value.first)) ++bound[p];
    }
    EXPECT_EQ(controls, 59);
    // One parameter must have no control, two must have exactly two values, and the rest at least
    // one. For a parameter nothing is bound to, bound[p] gives 0, so the check fails and prints
    // its number.
    for (int32_t p = 1; p < instruments::kMonoSynthParameterCount; ++p) {
        if (p == instruments::kVj1Blank)
            EXPECT_EQ(bound.count(p), 0u);
        else if (p == instruments::kVj1ModEnvForm || p == instruments::kVj1LfoRate)
            EXPECT_EQ(bound[p], 2) << p;
        else
            EXPECT_GE(bound[p], 1) << p;
    }
    // The handle over cutoff and resonance carries their parameter numbers as link words.
    const widgets::Control* handle = v.synth->PanelControlAt(48);
    EXPECT_EQ(handle->ControlGetValueParam2(0), instruments::kVj1Cutoff);
}

TEST(MonoSynthPanelTest, ThePanelPaintsTheReference) {
    Vj1 v;
    ASSERT_EQ(v.Open(), kPanelOpened);
    test::ExpectPanelReference(v.Panel(), MIZAR_SYNTH_PANELS_REFERENCE_DIR, "vj1");
}

TEST(MonoSynthPanelTest, OctaveButtonsCountFromTheBottom) {
    Vj1 v;
    ASSERT_EQ(v.Open(), kPanelOpened);
    // The lowest button, clicked at (23, 149), gives step 0 and the text "32"; the highest, at
    // (23, 73), gives step 4 and "2". Steps therefore rise as y falls.
    test::PanelClick(v.Panel(), 8 + 15, 141 + 8);
    EXPECT_EQ(v.Step(instruments::kVj1Octave), 0);
    EXPECT_EQ(v.Text(instruments::kVj1Octave), "32");
    test::PanelClick(v.Panel(), 8 + 15, 65 + 8);
    EXPECT_EQ(v.Step(instruments::kVj1Octave), 4);
    EXPECT_EQ(v.Text(instruments::kVj1Octave), "2");
}

TEST(MonoSynthPanelTest, TheDestinationLabelsTakePressesForTheirButtons) {
    Vj1 v;
    ASSERT_EQ(v.Open(), kPanelOpened);
    // Right of the third "LFO Destination" button, over its label; left of the sixth "Mod Env."
    // one.
    ASSERT_NE(v.Step(instruments::kVj1LfoDestination), 2);
    ASSERT_NE(v.Step(instruments::kVj1ModEnvDestination), 5);
    // Steps count from 0 and the rows are 12 pixels apart: the third button is step 2, at 2 * 12 =
    // 24 below the first, and the sixth is step 5, at 5 * 12 = 60. The extra 5 goes into the row,
    // and the 12 in x steps off the button onto its label.
    test::PanelClick(v.Panel(), 279 + 10 + 12, 222 + 24 + 5);
    EXPECT_EQ(v.Step(instruments::kVj1LfoDestination), 2);
    test::PanelClick(v.Panel(), 341 - 12, 222 + 60 + 5);
    EXPECT_EQ(v.Step(instruments::kVj1ModEnvDestination), 5);
}

TEST(MonoSynthPanelTest, DraggingTheVelocityZeroThumbPastFullTakesFullAlong) {
    Vj1 v;
    ASSERT_EQ(v.Open(), kPanelOpened);
    const int32_t full = instruments::kVj1VcaIntFull, zero = instruments::kVj1VcaInt0;
    const int32_t top = v.synth->GetParameter(full)->StepCount();
    // Starts with the thumbs well apart and in order: for a top of 100, full is at 75 and zero at
    // 20. The idle call then brings both steps to the panel's control.
    v.host.SetStep(full, top * 3 / 4, kSourceNormal);
    v.host.SetStep(zero, top / 5, kSourceNormal);
    v.synth->PanelPluginIdle();
    auto* range = dynamic_cast<widgets::SynthPanelControl3*>(v.synth->PanelControlAt(52));
    ASSERT_NE(range, nullptr);
    // Places the thumbs for the steps just set, so that lowerPos, read on the next line, is where
    // the zero thumb really is.
    range->SynthPanelControl3Place();
    const int x = 513 + 34, y = 38 + int(range->lowerPos.y) + 5;
    test::PanelDrag(v.Panel(), x, y, x, 38 + 28);
    // The zero thumb has to pass full's old step, 75 in the example, or the drag never tested the
    // crossing. Full must then have moved up with it, so that the range keeps its order.
    EXPECT_GT(v.Step(zero), top * 3 / 4);
    EXPECT_GE(v.Step(full), v.Step(zero));
}

TEST(MonoSynthPanelTest, ASecondOpeningBuildsNothing) {
    Vj1 v;
    ASSERT_EQ(v.Open(), kPanelOpened);
    // The address is kept to show that closing the editor leaves the controls alive: the second
    // opening must find the same object in slot 39, not an equal new one.
    widgets::Control* wave = v.synth->PanelControlAt(39);
    v.synth->PanelPluginCloseEditor();
    ASSERT_EQ(v.Open(), kPanelOpened);
    EXPECT_EQ(v.synth->panelBuilds, 1);
    EXPECT_EQ(v.synth->PanelControlAt(39), wave);
}

TEST(MonoSynthPanelTest, ADamagedFaceStopsTheBuildAndLeavesNoPanel) {
    Vj1 v;
    // Picks the face that is damaged, and has to be set before the panel opens, as the faces are
    // loaded during the build. The value -1 damages none.
    v.synth->brokenFace = 2;
    EXPECT_EQ(v.Open(), kPanelOtherFailure);
    EXPECT_EQ(v.synth->PanelRoot(), nullptr);
    // Controls made before the damaged face was reached must be gone as well, so every slot is
    // checked and not just the root.
    for (uint32_t id = 0; id < instruments::kMonoSynthPanelSlots; ++id)
        EXPECT_EQ(v.synth->PanelControlAt(id), nullptr) << id;
    // The face raises the engine's unspecified error itself.
    widgets::PanelFace face(17);
    const uint8_t junk[4] = {1, 2, 3, 4};
    EXPECT_ANY_THROW(face.PanelFaceLoad(junk, sizeof junk, 0));
    // Mended, the next opening builds the whole panel.
    v.synth->brokenFace = -1;
    // The failed opening must leave nothing behind that blocks another try with the same plugin
    // object.
    EXPECT_EQ(v.Open(), kPanelOpened);
    EXPECT_NE(v.synth->PanelControlAt(66), nullptr);
}

TEST(MonoSynthPanelTest, ThePanelOpensInTheMixersPluginWindow) {
    Vj1 v;
    // This test doesn't call Open: the mixer's window attaches the editor through the host's
    // wrapper, and the fixture's own window stays empty.
    audio::InsertRecord record;
    record.instance = &v.host.Wrapper();
    record.vendor = audio::kVendorBuiltin;
    record.flags = audio::kPluginOwnEditor;
    audio::config::PluginWindow* w = audio::config::OpenPluginWindow(9, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    // The window keeps a pointer to this local record, so the windows are closed at the end of the
    // test, while the record still exists.
    w->attached = &record;
    ASSERT_TRUE(audio::config::PluginSlotAttachEditor(*w, &record));
    ASSERT_NE(v.synth->PanelRoot(), nullptr);
    // The panel is a child of the inner view, not of the plugin window itself.
    EXPECT_EQ(gui::GetParent(v.synth->PanelRoot()->Window()), w->view);
    EXPECT_NE(v.synth->PanelControlAt(39), nullptr);
    const gui::Rect client = gui::GetClientRect(w->window);
    EXPECT_EQ(client.right, instruments::kMonoSynthPanelWidth);
    // The client area is exactly as wide as the panel but 42 pixels taller: the mixer's window
    // needs that height beyond the panel's.
    EXPECT_EQ(client.bottom, instruments::kMonoSynthPanelHeight + 42);
    gui::InvalidateRect(w->window, nullptr, false);
    gui::UpdateWindow(w->window);
    gui::ProcessPendingEvents();
    // This picture is written for looking at; no reference is compared, and the check is that the
    // grab succeeds.
    EXPECT_TRUE(gui::GrabWindowToPng(w->window, test::PanelOutputDir() + "vj1_plugin_window.png"));
    audio::config::PluginWindowsCloseAll();
}

} // namespace mizar::plugins
