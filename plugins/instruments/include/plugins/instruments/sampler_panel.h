#pragma once
// The "KVQ36 2" panel over the sampler's panel module: knobs, sliders, selector groups and menus
// for the sampler's parameters, the modulation matrix whose ten rows switch their controls on and
// off and colour their sliders by the row's settings, three controls that ask the sampler to act
// (its instrument menu twice, its parameter 2 once), and the sampler's voice count.
//
// Threads. Everything here runs on the GUI thread under the panel lock.
#include "graphics/values.h"
#include "plugins/framework/panel/panel_plugin.h"
#include "plugins/instrumentdsp/sampler_module.h"
#include "plugins/instruments/panel_link.h"

#include <cstdint>
#include <memory>
#include <string>

namespace mizar::widgets {
class SamplerImageControl;
class SamplerPanelSlider;
} // namespace mizar::widgets

namespace mizar::plugins {

constexpr int32_t kSamplerPanelWidth = 710;
constexpr int32_t kSamplerPanelHeight = 389;
constexpr int32_t kSamplerPanelSlots = 184;
constexpr int32_t kSamplerMatrixRows = 10;

// The panel's three colours, in the engine's byte order: the text and row green (R 0, G 255,
// B 0) and the row orange (R 255, G 128, B 0).
struct SamplerPanelColourSet {
    graphics::Color textGreen, rowGreen, rowOrange;
};
extern const SamplerPanelColourSet SamplerPanelColours;

// The link of the sampler panel: text size 9, placement code 5, the default panel font, and the
// factories of its control kinds. Each attaches its control under its id and binds it (the preset
// button reports to the plug-in without a parameter).
class SamplerPanelLink : public InstrumentPanelLink {
public:
    explicit SamplerPanelLink(PanelPlugin* plugin);

    widgets::RotaryKnob* SamplerPanelAddLargeKnob(int32_t id, int32_t parameter, int32_t x, int32_t y);
    widgets::RotaryKnob* SamplerPanelAddMediumKnob(int32_t id, int32_t parameter, int32_t x, int32_t y);
    widgets::RotaryKnob* SamplerPanelAddSmallKnob(int32_t id, int32_t parameter, int32_t x, int32_t y);
    widgets::RotaryKnob* SamplerPanelAddSmallCentredKnob(int32_t id, int32_t parameter, int32_t x, int32_t y);
    widgets::SliderControl* SamplerPanelAddShortSlider(int32_t id, int32_t parameter, int32_t x, int32_t y);
    widgets::SliderControl* SamplerPanelAddLongSlider(int32_t id, int32_t parameter, int32_t x, int32_t y);
    // Value 0 to `first`, value 1 to `second`.
    widgets::SamplerImageControl* SamplerPanelAddShortRangeSlider(int32_t id, int32_t first, int32_t second,
                                                                  int32_t x, int32_t y);
    widgets::SamplerImageControl* SamplerPanelAddLongRangeSlider(int32_t id, int32_t first, int32_t second,
                                                                 int32_t x, int32_t y);
    widgets::SamplerImageControl* SamplerPanelAddWideRangeSlider(int32_t id, int32_t first, int32_t second,
                                                                 int32_t x, int32_t y);
    widgets::SamplerPanelSlider* SamplerPanelAddModSlider(int32_t id, int32_t first, int32_t second,
                                                          int32_t x, int32_t y);
    // A momentary button that sets the control in slot `target` to `value` (held to its range);
    // made without a readout whatever the switches say, which it leaves as they were.
    widgets::PushButton* SamplerPanelAddPresetButton(int32_t id, int32_t target, int32_t value, int32_t x,
                                                     int32_t y);

private:
    widgets::RotaryKnob* SamplerKnob(int32_t id, int32_t parameter, int32_t x, int32_t y, int32_t side,
                                     graphics::FloatPoint centre, float start, float end,
                                     graphics::FloatPoint point, float floatA, const char* pointer,
                                     const char* face, bool middleAtTop);
    widgets::SamplerImageControl* SamplerRange(int32_t id, int32_t first, int32_t second, int32_t x,
                                               int32_t y, int32_t w, int32_t h, graphics::FloatPoint top,
                                               graphics::FloatPoint bottom, graphics::FloatPoint split,
                                               graphics::FloatPoint part0, graphics::FloatPoint part1,
                                               const char* const keys[3]);
};

class SamplerModulePanel : public PanelPlugin {
public:
    // The module must outlive the panel.
    explicit SamplerModulePanel(SamplerModulePlugin& module);
    ~SamplerModulePanel() override;

    PluginParameter* GetParameter(int32_t index) const override { return module.GetParameter(index); }
    int32_t ParameterCount() const override { return module.ParameterCount(); }
    void Process(int) override {}
    int BuildParametersAndKernel() override { return 0; }

    void PanelBuild() override { SamplerPanelBuild(); }
    void PanelOpened() override { SamplerPanelRefresh(); }
    void PanelParameterChanged(int32_t parameter, int32_t control) override {
        SamplerPanelParameterChanged(parameter, control);
    }
    void PanelIdleHook() override { SamplerPanelIdle(); }

    void SamplerPanelBuild();
    // The row rules for every parameter 64 .. 154.
    void SamplerPanelRefresh();
    // The row rules for `parameter`, then the host actions of `control` (183, 146, 147).
    void SamplerPanelParameterChanged(int32_t parameter, int32_t control);
    // The sampler's voice count into display 179 when it changed.
    void SamplerPanelIdle();

    std::string SamplerPanelDumpControls() const;
    SamplerModuleLink* HostLink() const { return module.link(); }

    SamplerModulePlugin& module;
    bool voicesChanged = false;
    int32_t voiceRedraws = 0; // for the tests and the benchmark

private:
    bool AtDefault(int32_t parameter) const;
    void SetEnabled(int32_t id, bool on);
    void ColourRow(int32_t row);
};

// The module's panel host: the panel over the module, opened in the window the sampler hands it.
class SamplerModulePanelPlugin : public SamplerModulePanelHost {
public:
    explicit SamplerModulePanelPlugin(SamplerModulePlugin& module) : panel(module) {}
    int32_t SamplerPanelOpen(void* window, int32_t word) override {
        return panel.PanelPluginOpenEditor(static_cast<gui::HWND>(window), word);
    }
    bool SamplerPanelClose() override { return panel.PanelPluginCloseEditor(); }
    bool SamplerPanelRect(int32_t rect[4]) override { return panel.PanelPluginGetEditorRect(rect); }
    bool SamplerPanelDeliver(const widgets::PanelInputEvent* event) override {
        return event && panel.PanelPluginEditorEvent(*event);
    }

    SamplerModulePanel panel;
};

// Makes the module's panels known to it.
void RegisterSamplerModulePanel();

} // namespace mizar::plugins
