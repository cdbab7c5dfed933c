/*
 * Builds a small plug-in panel and plays the host's part around it, so tests can drive the
 * controls with synthetic events. The host's constructor sets up the engine fixtures, widget
 * state, GUI and window before it opens the plug-in; the editor itself opens only when a test
 * calls Open. Every simulated input goes through Send to the wrapper's EditorMessage, and the
 * remembered mouse position links one event to the next. Automation notices come back through a
 * callback and are collected for the tests to inspect.
 */
#include "test_panel_plugin.h"

#include "fixture.h"
#include "platform/gui/application.h"
#include "platform/gui/cursor.h"
#include "widgets/controls/picture_view.h"
#include "widgets/core/toolkit_state.h"

#include <gtest/gtest.h>

namespace mizar::widgets::test {

using namespace plugins;

TestPanelPlugin::TestPanelPlugin(std::string background, uint32_t slotArray)
    : PanelPlugin(kPanelW, kPanelH, slotArray), backgroundKey(std::move(background)) {
    // A listed identifier with the processor-path dot.
    PluginSetIdentity(*this, "Panel Test", "PTest", 185, 1, kFlagPathDot, 0, 0, "Special");
}

int TestPanelPlugin::BuildParametersAndKernel() {
    AddParameter(new LinearParameter("Level", "Lvl", "%", 0.0f, 100.0f, 100, this, false, "%f", 3));
    AddParameter(new LinearParameter("Rate", "Rate", "Hz", 0.0f, 10.0f, 10, this, false, "%f", 3));
    auto* mode = new SwitchParameter("Mode", "Mode", "", 4, this, 0);
    const char* texts[4] = {"Off", "-", "--", "On"};
    for (int32_t i = 0; i < 4; ++i)
        mode->SetEntry(i, texts[i], nullptr);
    AddParameter(mode);
    auto* power = new SwitchParameter("Power", "Pwr", "", 2, this, 0);
    power->SetEntry(0, "off", nullptr);
    power->SetEntry(1, "on", nullptr);
    AddParameter(power);
    PluginNumberParameters(*this);
    return 0;
}

void TestPanelPlugin::PanelBuild() {
    ++builds;
    widgets::PictureView* bg = PanelCreateBackground(backgroundKey.c_str(), 1, 0);
    PanelAddVerticalSlider(this, PanelLink(), 2, bg, &Slots(), 27, 22, 0, kSliderId, kSliderReadoutId, 120);
    PanelAddKnob(this, PanelLink(), 1, bg, &Slots(), 10, 170, 1, kKnobId, kKnobReadoutId, 0, 0);
    PanelAddButton(this, PanelLink(), 4, bg, &Slots(), 150, 30, 0, kButtonId, "fx_button_07", 1);
    PanelAddListControl(this, PanelLink(), 3, bg, &Slots(), 150, 80, 80, 16, 4, 0, 72, 16,
                        graphics::ColorRgb(0, 0, 0), 11, 0, 16, kListId, "fx_list_01", 0);
    PanelAddValueReadout(this, PanelLink(), 1, bg, &Slots(), 150, 120, 1, kReadoutId, 60, 0, 3);
    // extraId is read only here, so a test must set it before the panel is built.
    if (extraId) PanelAddButton(this, PanelLink(), 0, bg, &Slots(), 200, 200, 1, extraId, "fx_button_07", 0);
}

TestHost::TestHost(TestPanelPlugin* p)
    : plugin(p), owner(std::make_unique<audio::hosting::BuiltinPluginWrapper>(0, p)), wrapper(*owner) {
    StartEngineWithFixtures();
    WidgetsStateReset();
    static char arg0[] = "widgets_panels_tests";
    static char* argv[] = {arg0, nullptr};
    EXPECT_TRUE(gui::GuiStartup(1, argv));
    // Several hosts can be created in one process, so the class is registered only the first time.
    if (!gui::IsWindowClassRegistered("PanelHost"))
        gui::RegisterWindowClass({"PanelHost", 0, gui::DefWindowProc, 0, nullptr});
    window = gui::CreateWindowEx(0, "PanelHost", "plug-in", gui::WS_POPUP | gui::WS_VISIBLE, 60, 60, kPanelW, kPanelH,
                                 nullptr, 0, nullptr);
    EXPECT_EQ(wrapper.OpenPlugin(512, 44100, 512), 0);
    // The unary plus turns the captureless lambda into a plain function pointer, which the cast
    // needs. The host's address travels as user data, so the host must not move.
    wrapper.SetOwner(reinterpret_cast<void*>(+[](void* user, int32_t index, int32_t kind) {
                         static_cast<TestHost*>(user)->automation.emplace_back(index, kind);
                     }),
                     this);
    // The host's idle pass; the tests send their idle events themselves, so nothing here waits.
    idleTimer.setInterval(16);
    // Only connected here, not started. Once a test starts the timer, each tick repeats the last
    // remembered position.
    QObject::connect(&idleTimer, &QTimer::timeout, [this] { Idle(mouseX, mouseY); });
}

// The timer stops first so that the final event pump cannot call Idle on a destroyed wrapper.
// After the reset, the wrapper reference dangles.
TestHost::~TestHost() {
    idleTimer.stop();
    wrapper.CloseEditor();
    owner.reset();
    gui::DestroyWindow(window);
    gui::ProcessPendingEvents();
}

void TestHost::Send(uint32_t kind, int32_t x, int32_t y, intptr_t code) {
    PanelInputEvent e;
    e.kind = kind;
    e.code = code;
    // Time is an event count, not milliseconds: the first event carries 1.
    e.time = ++ticks;
    e.x = x;
    e.y = y;
    wrapper.EditorMessage(&e);
}

void TestHost::Idle(int32_t x, int32_t y) {
    mouseX = x, mouseY = y;
    gui::Point at{x, y};
    gui::ClientToScreen(window, &at);
    gui::SetCursorPos(at.x, at.y);
    Send(PanelEventMove, x, y);
}

void TestHost::Press(int32_t x, int32_t y) {
    mouseX = x, mouseY = y;
    Send(PanelEventPress, x, y);
}

void TestHost::Release(int32_t x, int32_t y) {
    Send(PanelEventRelease, x, y);
}

void TestHost::Char(int32_t c) {
    Send(PanelEventChar, mouseX, mouseY, c);
}

// Held motion is sent as repeated presses: (10, 20) to (10, 80) presses at y 20, 50 and 80, then
// releases at 80. Only the initial Idle moves the real pointer, which this method leaves at the
// start point.
void TestHost::Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Idle(x0, y0);
    Press(x0, y0);
    Press((x0 + x1) / 2, (y0 + y1) / 2);
    Press(x1, y1);
    Release(x1, y1);
}

} // namespace mizar::widgets::test
