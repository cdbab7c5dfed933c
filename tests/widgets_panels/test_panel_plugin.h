#pragma once
// A small effect with a panel for the panel tests: a background, a vertical slider with its
// read-out, a knob with its read-out, a button, a list and a stand-alone read-out, bound to four
// parameters; it records its panel hooks. And the host around it: a host window, the built-in
// wrapper, and the idle, press, drag and release events the host's plug-in window sends.
#include "audio/mixer/plugins/builtin_wrapper.h"
#include "platform/gui/window.h"
#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"

#include <QTimer>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mizar::widgets::test {

constexpr int32_t kPanelW = 320;
constexpr int32_t kPanelH = 300;
// Slot ids of the test panel.
constexpr int32_t kSliderId = 9, kKnobId = 10, kButtonId = 11, kListId = 12, kSliderReadoutId = 13,
                  kKnobReadoutId = 14, kReadoutId = 15, kSlotCount = 20;

class TestPanelPlugin : public plugins::PanelPlugin {
public:
    explicit TestPanelPlugin(std::string background = "fx_back_test", uint32_t slotArray = kSlotCount);
    int BuildParametersAndKernel() override;
    void Process(int) override {}
    void PanelBuild() override;
    void PanelOpened() override { ++opened; }
    void PanelParameterChanged(int32_t index, int32_t id) override { changed.emplace_back(index, id); }

    std::string backgroundKey;
    int builds = 0;
    int opened = 0;
    int32_t extraId = 0; // a further button at this id, when not 0
    std::vector<std::pair<int32_t, int32_t>> changed;
};

// The host's side: a window, the wrapper that owns the plug-in, and automation notices.
class TestHost {
public:
    explicit TestHost(TestPanelPlugin* plugin);
    ~TestHost();
    int32_t Open(int32_t word = 0) { return wrapper.OpenEditor(window, word); }
    int32_t Close() { return wrapper.CloseEditor(); }
    // The idle event (kind 0) at a panel point; the pointer is put there first, as the real
    // mouse would be.
    void Idle(int32_t x, int32_t y);
    void Press(int32_t x, int32_t y);
    void Release(int32_t x, int32_t y);
    void Char(int32_t c);
    void Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

    TestPanelPlugin* plugin;
    gui::HWND window = nullptr;
    std::unique_ptr<audio::hosting::BuiltinPluginWrapper> owner; // destroyed before the window
    audio::hosting::BuiltinPluginWrapper& wrapper;
    std::vector<std::pair<int32_t, int32_t>> automation; // (index, host kind)
    QTimer idleTimer;                                     // the host's idle pass
    int32_t mouseX = 0, mouseY = 0;
    uint32_t ticks = 0;

private:
    void Send(uint32_t kind, int32_t x, int32_t y, intptr_t code = 0);
};

} // namespace mizar::widgets::test
