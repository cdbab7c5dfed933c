// The "VJ2" panel over the poly-synth on the instrument test host: the build (every slot, its class,
// frame and bound parameter against a fixture), the two pages painted against reference pictures,
// the enable rules, the octave and reset buttons, the vector envelope's insert and delete clicks
// reaching the engine at the next block, and a slider drag reaching the recording engine.
#include "fixture.h"
#include "panel_reference.h"
#include "testsupport/checkout_paths.h"

#include "platform/gui/application.h"
#include "platform/gui/gdi.h"
#include "platform/gui/native_window.h"
#include "platform/gui/window.h"
#include "plugins/framework/library.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/poly_synth_panel.h"
#include "testsupport/testsupport.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/sliders.h"
#include "widgets/core/toolkit_state.h"
#include "widgets/instruments/covered_knob.h"
#include "widgets/instruments/sampler_slider.h"
#include "widgets/instruments/vector_controls.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace mizar::plugins {
namespace {

using instruments::PolySynthPlugin;
using instruments::host::InstrumentHost;
using instruments::host::RecordingEngine;
namespace gui = mizar::gui;

class PanelHost;

// The synthesizer with a recording engine, posting its panel messages to the panel.
class RecordingSynth : public PolySynthPlugin {
public:
    PolySynthEngine* MakeEngine() override { return engine = new RecordingEngine<PolySynthEngine>(); }
    void PostPanelMessage(uint32_t code) override {
        if (panel) panel->PolySynthPanelMessage(code);
    }
    RecordingEngine<PolySynthEngine>* engine = nullptr;
    PolySynthPanel* panel = nullptr;
};

constexpr int32_t kBlock = 128;

struct Vj2 {
    Vj2()
        : synth(new RecordingSynth), host(instruments::kPolySynthId, 44100, kBlock, 2, synth), panel(*synth) {
        widgets::test::StartEngineWithFixtures();
        widgets::WidgetsStateReset();
        static char arg0[] = "plugins_instruments_panel_tests";
        static char* argv[] = {arg0, nullptr};
        EXPECT_TRUE(gui::GuiStartup(1, argv));
        if (!gui::IsWindowClassRegistered("Vj2Host"))
            gui::RegisterWindowClass({"Vj2Host", 0, gui::DefWindowProc, 0, nullptr});
        window = gui::CreateWindowEx(0, "Vj2Host", "VJ2", gui::WS_POPUP | gui::WS_VISIBLE, 40, 20,
                                     kPolySynthPanelWidth, kPolySynthPanelHeight, nullptr, 0, nullptr);
        synth->panel = &panel;
        opened = panel.PanelPluginOpenEditor(window, 0);
        gui::ProcessPendingEvents();
    }
    ~Vj2() {
        gui::SetKeyStateForTest(gui::VK_SHIFT, false);
        gui::SetKeyStateForTest(gui::VK_MENU, false);
        synth->panel = nullptr;
        panel.PanelPluginCloseEditor();
        gui::DestroyWindow(window);
        gui::ProcessPendingEvents();
    }
    gui::HWND Panel() const { return panel.PanelRoot()->Window(); }
    // Scripted Qt mouse events on the panel window; the window queues them as messages, which are
    // delivered as the program's loop would. Modifiers are held as key states.
    void Down(int x, int y) { Send(QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton); }
    void Move(int x, int y) { Send(QEvent::MouseMove, x, y, Qt::NoButton, Qt::LeftButton); }
    void Up(int x, int y) { Send(QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton); }
    void Send(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
        auto* widget = static_cast<QWidget*>(gui::NativeWidgetOf(Panel()));
        ASSERT_NE(widget, nullptr);
        const QPointF local(x, y);
        QMouseEvent e(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &e);
        gui::ProcessPendingEvents();
        gui::Msg msg;
        while (gui::PeekMessage(&msg))
            gui::DispatchMessage(&msg);
    }
    void Click(int x, int y) {
        Down(x, y);
        Up(x, y);
    }
    void Drag(int x0, int y0, int x1, int y1) {
        Down(x0, y0);
        Move((x0 + x1) / 2, (y0 + y1) / 2);
        Move(x1, y1);
        Up(x1, y1);
    }
    // A change from the host side, then the panel's idle pass.
    void HostStep(int32_t parameter, int32_t step) {
        host.SetStep(parameter, step, kSourceNormal);
        panel.PolySynthPanelRefresh();
    }
    int32_t Step(int32_t parameter) const { return synth->GetParameter(parameter)->GetStep(); }
    widgets::View* View(int32_t id) const { return panel.FindView(id); }
    bool Enabled(int32_t id) const { return View(id) && View(id)->enableState == 2; }
    bool Shown(int32_t id) const { return View(id) && View(id)->visibility == 2; }
    // The panel point of a control's local point.
    std::pair<int, int> At(int32_t id, float x, float y) const {
        graphics::FloatPoint p{x, y};
        View(id)->ViewLocalToPanelPoint(p);
        return {int(p.x), int(p.y)};
    }

    RecordingSynth* synth;
    InstrumentHost host;
    PolySynthPanel panel;
    gui::HWND window = nullptr;
    int32_t opened = 0;
};

std::string OutputDir() {
    return test::PanelOutputDir();
}

void ExpectReference(Vj2& v, const char* name) {
    test::ExpectPanelReference(v.Panel(), MIZAR_VJ2_REFERENCE_DIR, name);
}

} // namespace

class Vj2PanelTest : public ::testing::Test {};

TEST_F(Vj2PanelTest, TheBuildStoresEveryControlUnderItsIdAsTheFixtureLists) {
    Vj2 v;
    ASSERT_EQ(v.opened, kPanelOpened);
    ASSERT_TRUE(v.host.Ready());
    const std::string dump = v.panel.PolySynthDumpControls();
    std::ofstream(OutputDir() + "vj2_controls.txt") << dump;
    std::ifstream fixture(mizar::test::Cat({MIZAR_VJ2_REFERENCE_DIR, "vj2_controls.txt"}));
    ASSERT_TRUE(fixture.good()) << "fixture missing; compare " << OutputDir() << "vj2_controls.txt";
    std::stringstream expected;
    expected << fixture.rdbuf();
    EXPECT_EQ(dump, expected.str());
    // The slot and the view id find one control.
    for (int32_t id : {8, 11, 25, 33, 36, 41, 63, 95, 107, 117, 159, 166, 179, 183})
        EXPECT_EQ(static_cast<widgets::View*>(v.panel.PanelControlAt(uint32_t(id))), v.View(id)) << id;
    EXPECT_EQ(v.panel.vectorEnvelope, v.panel.PanelControlAt(kPolySynthVectorEnvelopeId));
    // A slider whose parameter's zero lies in the middle fills from 0.48 of its travel.
    graphics::FloatPoint origin;
    dynamic_cast<widgets::SliderControl&>(*v.View(8)).ValueControlGetPartOrigin(origin, 0);
    EXPECT_FLOAT_EQ(origin.x, 7.0f);
    EXPECT_NEAR(origin.y, 38.76f, 1e-4);
    dynamic_cast<widgets::SliderControl&>(*v.View(9)).ValueControlGetPartOrigin(origin, 0);
    EXPECT_FLOAT_EQ(origin.y, 69.0f);
}

TEST_F(Vj2PanelTest, TheTwoPagesPaintTheReferencesAfterSwitchingBothWays) {
    Vj2 v;
    ASSERT_EQ(v.opened, kPanelOpened);
    EXPECT_TRUE(v.Shown(177));
    EXPECT_FALSE(v.Shown(178));
    v.HostStep(146, 1);
    EXPECT_TRUE(v.Shown(178));
    EXPECT_FALSE(v.Shown(177));
    v.HostStep(146, 0);
    EXPECT_TRUE(v.Shown(177));
    ExpectReference(v, "vj2_router");
    v.HostStep(146, 1);
    ExpectReference(v, "vj2_vector");
}

TEST_F(Vj2PanelTest, EnableRulesFollowTheOscillatorsRouterTargetsAndLoopMode) {
    Vj2 v;
    ASSERT_EQ(v.opened, kPanelOpened);
    v.HostStep(16, 0); // "Osc2" off
    EXPECT_FALSE(v.Enabled(34));
    EXPECT_FALSE(v.Enabled(37));
    v.HostStep(16, 1);
    EXPECT_TRUE(v.Enabled(34));
    EXPECT_TRUE(v.Enabled(37));

    const int32_t target = 41 + 5 * 3; // router row 3
    v.HostStep(target, 0);
    for (int32_t id : {127 + 3, 137 + 3, 107 + 3})
        EXPECT_FALSE(v.Enabled(id)) << id;
    v.HostStep(target, 2);
    for (int32_t id : {127 + 3, 137 + 3, 107 + 3})
        EXPECT_TRUE(v.Enabled(id)) << id;

    v.HostStep(138, 3); // "VecEnv LoopMode" Alternate
    EXPECT_FALSE(v.Enabled(165));
    EXPECT_TRUE(v.Enabled(164));
    v.HostStep(138, 0);
    EXPECT_FALSE(v.Enabled(164));
    EXPECT_FALSE(v.Enabled(180));
    v.HostStep(138, 1);
    EXPECT_TRUE(v.Enabled(165));
    EXPECT_TRUE(v.Enabled(180));

    // A parameter the plug-in lacks does nothing.
    v.panel.PolySynthParameterChanged(500, 0);
    v.panel.PolySynthParameterChanged(0, 12);
}

TEST_F(Vj2PanelTest, ButtonsSetTheirTargetsSteps) {
    Vj2 v;
    ASSERT_EQ(v.opened, kPanelOpened);
    // The octave mark of slot 33 at (93, 34): step 24, "Osc1 Semi" -12.
    v.Click(93 + 6, 34 + 3);
    EXPECT_EQ(v.Step(12), 24);
    EXPECT_FLOAT_EQ(v.synth->GetParameter(12)->GetValue(), -12.0f);
    // The loop strip's button puts "VecEnv LoopRate" on its DC step.
    v.HostStep(146, 1);
    v.HostStep(138, 1); // a loop, so the loop strip takes presses
    v.HostStep(132, 3);
    const auto b = v.At(167, 4, 3);
    v.Click(b.first, b.second);
    EXPECT_EQ(v.Step(132), 105);
    // The centre buttons: "LFO2 Rate" to its DC step, "LFO1 EG" and "Env2 SusTime" to "OFF".
    v.HostStep(95, 10);
    v.HostStep(93, 10);
    v.HostStep(104, 10);
    v.Click(188 + 4, 385 + 4);
    v.Click(31 + 4, 385 + 4);
    v.Click(431 + 4, 386 + 4);
    EXPECT_EQ(v.Step(95), 105);
    EXPECT_EQ(v.Step(93), 63);
    EXPECT_EQ(v.Step(104), 63);
    // A router row's reset sets both intensities to their 0.0 step.
    v.HostStep(146, 0);
    v.HostStep(44, 150);
    v.HostStep(45, 160);
    const auto r = v.At(177, 6 + 48 + 4, 40 + 4);
    v.Click(r.first, r.second);
    EXPECT_EQ(v.Step(44), 100);
    EXPECT_EQ(v.Step(45), 100);
}

TEST_F(Vj2PanelTest, ARouterViaOffCouplesTheIntensities) {
    Vj2 v;
    ASSERT_EQ(v.opened, kPanelOpened);
    v.HostStep(41, 2); // a target, so the row is enabled
    v.HostStep(43, 0); // via at step 0
    auto* s = dynamic_cast<widgets::SamplerPanelSlider*>(v.View(107));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->coupling, 1);
    // Intensity Via (value 0) at 120, Fixed (value 1) at 80; Fixed dragged above Via raises Via.
    s->ControlSetValueFromUser(120, false, false, false, 0, 0);
    s->ControlSetValueFromUser(80, false, false, false, 1, 0);
    s->ControlSetValueFromUser(150, false, true, false, 1, 1);
    EXPECT_EQ(s->ControlGetValue(1), 150);
    EXPECT_EQ(s->ControlGetValue(0), 150);
    // Coupled, a lowered Via stays above Fixed.
    s->ControlSetValueFromUser(40, false, true, false, 0, 1);
    EXPECT_EQ(s->ControlGetValue(0), 150);
    v.HostStep(43, 3);
    EXPECT_EQ(s->coupling, 0);
    s->ControlSetValueFromUser(40, false, true, false, 0, 1);
    EXPECT_EQ(s->ControlGetValue(1), 40); // uncoupled: Fixed follows Via down
}

TEST_F(Vj2PanelTest, StripClicksInsertAndDeletePointsAtTheNextBlock) {
    Vj2 v;
    ASSERT_EQ(v.opened, kPanelOpened);
    v.HostStep(146, 1);
    v.host.RunBlock(kBlock);
    v.panel.PolySynthPanelRefresh();
    const int32_t end = v.panel.PolySynthEngineVectorEndPoint();
    ASSERT_GE(end, 2);
    widgets::RouterControl2& strip = *v.panel.vectorEnvelope;
    ASSERT_EQ(strip.PointCount(), end + 1);
    // Shift-click in the first segment, released inside it.
    const float x0 = strip.RouterControl2GetPoint(0)->x, x1 = strip.RouterControl2GetPoint(1)->x;
    const auto seg = v.At(179, (x0 + 14 + x1) / 2, 35);
    gui::SetKeyStateForTest(gui::VK_SHIFT, true);
    v.Click(seg.first, seg.second);
    gui::SetKeyStateForTest(gui::VK_SHIFT, false);
    EXPECT_EQ(v.synth->engine->VectorEndPoint(), end); // not before the next block
    v.host.RunBlock(kBlock);
    EXPECT_EQ(v.synth->engine->VectorEndPoint(), end + 1);
    v.panel.PolySynthPanelRefresh();
    EXPECT_EQ(strip.PointCount(), end + 2);
    // Alt-click on point 1's middle deletes it.
    const auto pt = v.At(179, strip.RouterControl2GetPoint(1)->x + 5, 35);
    gui::SetKeyStateForTest(gui::VK_MENU, true);
    v.Click(pt.first, pt.second);
    gui::SetKeyStateForTest(gui::VK_MENU, false);
    v.host.RunBlock(kBlock);
    EXPECT_EQ(v.synth->engine->VectorEndPoint(), end);
    v.panel.PolySynthPanelRefresh();
    EXPECT_EQ(strip.PointCount(), end + 1);
    // Clicks the engine would refuse are refused here: no request, no redraw.
    EXPECT_FALSE(v.panel.PolySynthDeleteVectorPoint(end + 1));
    EXPECT_FALSE(v.panel.PolySynthDeleteVectorPoint(0));
    EXPECT_FALSE(v.panel.PolySynthInsertVectorPoint(end, 0.5f));
    EXPECT_FALSE(v.panel.PolySynthInsertVectorPoint(-1, 0.5f));
    v.host.RunBlock(kBlock);
    EXPECT_EQ(v.synth->engine->VectorEndPoint(), end);
    // A full table takes no fifteenth point.
    v.HostStep(135, 12); // end segment 14
    v.host.RunBlock(kBlock);
    EXPECT_EQ(v.panel.PolySynthEngineVectorEndPoint(), 14);
    EXPECT_FALSE(v.panel.PolySynthInsertVectorPoint(3, 0.5f));
    // The strip labels each point with its time.
    v.panel.PolySynthPanelRefresh();
    EXPECT_EQ(strip.PointCount(), 15);
    std::string text, unit;
    ASSERT_TRUE(v.panel.PolySynthFormatPointTime(1, text, unit));
    EXPECT_EQ(strip.RouterControl2GetPoint(1)->text, text);
    EXPECT_EQ(unit, "ms");
}

TEST_F(Vj2PanelTest, ASliderDragReachesTheEngineAtTheNextBlock) {
    Vj2 v;
    ASSERT_EQ(v.opened, kPanelOpened);
    v.host.RunBlock(kBlock);
    v.synth->engine->ClearCalls();
    // Slot 12, "Env1 Dec/Rel": from its thumb 30 pixels up.
    auto* s = dynamic_cast<widgets::SliderControl*>(v.View(12));
    ASSERT_NE(s, nullptr);
    const int32_t before = v.Step(100);
    graphics::FloatPoint thumb;
    s->ValueControlGetPartPosition(thumb, 0);
    const auto p = v.At(12, thumb.x, thumb.y);
    v.Drag(p.first, p.second, p.first, p.second - 30);
    const int32_t after = v.Step(100);
    EXPECT_GT(after, before);
    EXPECT_TRUE(v.synth->engine->Calls().empty());
    v.host.RunBlock(kBlock);
    const float wanted = v.synth->GetParameter(100)->GetValue();
    const std::vector<instruments::host::ParameterCall> calls = v.synth->engine->Calls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const instruments::host::ParameterCall& c) {
        return c.id == 100 && c.value == wanted;
    }));
    // Element 1 of a dual slider moves only its second parameter.
    auto* dual = dynamic_cast<widgets::SamplerPanelSlider*>(v.View(11));
    ASSERT_NE(dual, nullptr);
    const int32_t a = v.Step(98), b = v.Step(99);
    const int32_t lower = dual->ControlGetValue(1);
    dual->ControlSetValueFromUser(lower > 10 ? lower - 10 : lower + 10, false, true, false, 1, 1);
    EXPECT_EQ(v.Step(98), a);
    EXPECT_NE(v.Step(99), b);
}

TEST_F(Vj2PanelTest, ASettingsLoadRefreshesTheStrip) {
    Vj2 v;
    ASSERT_EQ(v.opened, kPanelOpened);
    const std::vector<uint8_t> chunk = v.host.GetChunk();
    v.HostStep(135, 3); // end point 5
    v.host.RunBlock(kBlock);
    v.panel.PolySynthPanelRefresh();
    ASSERT_EQ(v.panel.vectorEnvelope->PointCount(), 6);
    ASSERT_EQ(v.host.SetChunk(chunk), 0);
    v.host.RunBlock(kBlock);
    v.panel.PolySynthPanelRefresh();
    EXPECT_EQ(v.panel.vectorEnvelope->PointCount(), v.panel.PolySynthEngineVectorEndPoint() + 1);
    EXPECT_EQ(v.panel.pendingMessage.load(), 0u);
}

} // namespace mizar::plugins

namespace mizar::plugins {

// "VJ2" made by id with its panel, opened through the mixer's wrapper as the program opens an
// editor: the idle event refreshes the strip after a settings load.
TEST(Vj2PanelPluginTest, TheWrapperOpensThePanelAndIdleEventsRefreshIt) {
    widgets::test::StartEngineWithFixtures();
    widgets::WidgetsStateReset();
    static char arg0[] = "plugins_instruments_panel_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(mizar::gui::GuiStartup(1, argv));
    RegisterInstrumentPanels();
    BuiltinPlugin* made = CreateBuiltinPlugin(instruments::kPolySynthId);
    auto* synth = dynamic_cast<PolySynthPanelPlugin*>(made);
    ASSERT_NE(synth, nullptr);
    instruments::host::InstrumentHost host(instruments::kPolySynthId, 44100, kBlock, 2, made);
    ASSERT_TRUE(host.Ready());
    if (!mizar::gui::IsWindowClassRegistered("Vj2Host"))
        mizar::gui::RegisterWindowClass({"Vj2Host", 0, mizar::gui::DefWindowProc, 0, nullptr});
    mizar::gui::HWND window =
        mizar::gui::CreateWindowEx(0, "Vj2Host", "VJ2", mizar::gui::WS_POPUP | mizar::gui::WS_VISIBLE, 0, 0,
                                   kPolySynthPanelWidth, kPolySynthPanelHeight, nullptr, 0, nullptr);
    ASSERT_EQ(host.Wrapper().OpenEditor(window, 0), 0);
    int32_t rect[4] = {};
    host.Wrapper().EditorRect(rect);
    EXPECT_EQ(rect[2], kPolySynthPanelWidth);
    EXPECT_EQ(rect[3], kPolySynthPanelHeight);
    PolySynthPanel& panel = synth->panel;
    const std::vector<uint8_t> chunk = host.GetChunk();
    host.SetStep(135, 3, kSourceNormal);
    host.RunBlock(kBlock);
    widgets::PanelInputEvent idle;
    host.Wrapper().EditorMessage(&idle);
    EXPECT_EQ(panel.vectorEnvelope->PointCount(), 6);
    ASSERT_EQ(host.SetChunk(chunk), 0);
    EXPECT_NE(panel.pendingMessage.load(), 0u); // the load's message waits for the idle pass
    host.RunBlock(kBlock);
    host.Wrapper().EditorMessage(&idle);
    EXPECT_EQ(panel.pendingMessage.load(), 0u);
    EXPECT_EQ(panel.vectorEnvelope->PointCount(), panel.PolySynthEngineVectorEndPoint() + 1);
    host.Wrapper().CloseEditor();
    mizar::gui::DestroyWindow(window);
    mizar::gui::ProcessPendingEvents();
}

} // namespace mizar::plugins
