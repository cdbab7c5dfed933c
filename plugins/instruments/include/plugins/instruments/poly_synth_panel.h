#pragma once
// The "VJ2" panel: about 180 controls on the "vj2_back" background, bound to the poly-synth's 146
// parameters, with the filter wheel that turns between the two filter structures and the two pages
// of its lower half (the modulation router and the vector envelope) chosen by "Display". The panel
// side of the plug-in: it presents the synthesizer's parameters, builds and updates the controls,
// and hands the vector envelope's insert and delete clicks to the synthesizer, which applies them
// whole at the next block.
//
// Threads. Everything here runs on the GUI thread under the panel lock, except
// PolySynthPanelMessage, which any thread may call (it only raises a flag the idle pass takes).
#include "plugins/framework/panel/panel_plugin.h"
#include "plugins/instruments/frontends/poly_synth_plugin.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace mizar::widgets {
class BitmapValueControl;
class CoveredKnob;
class PolySynthControl;
class RangeControl;
class RouterControl2;
class SamplerPanelSlider;
class SliderControl;
class View;
} // namespace mizar::widgets

namespace mizar::plugins {

constexpr int32_t kPolySynthPanelWidth = 718;
constexpr int32_t kPolySynthPanelHeight = 449;
constexpr int32_t kPolySynthPanelSlots = 184;
constexpr int32_t kPolySynthVectorEnvelopeId = 179;

class PolySynthPanel : public PanelPlugin {
public:
    // The synthesizer must outlive the panel.
    explicit PolySynthPanel(instruments::PolySynthPlugin& synth);
    ~PolySynthPanel() override;

    // The synthesizer's parameters are the panel's.
    PluginParameter* GetParameter(int32_t index) const override { return synth.GetParameter(index); }
    int32_t ParameterCount() const override { return synth.ParameterCount(); }
    // The sound is the synthesizer's own: the panel renders nothing.
    void Process(int) override {}
    int BuildParametersAndKernel() override { return 0; }

    void PanelBuild() override { PolySynthBuildPanel(); }
    void PanelOpened() override { PolySynthPanelOpened(); }
    void PanelParameterChanged(int32_t parameter, int32_t source) override {
        PolySynthParameterChanged(parameter, source);
    }
    // Takes the synthesizer's display changes and the messages it posted.
    void PanelIdleHook() override;

    void PolySynthBuildPanel();
    void PolySynthPanelOpened();
    void PolySynthParameterChanged(int32_t parameter, int32_t source);
    // A message from the synthesizer (0x4008 after a settings load); any thread.
    void PolySynthPanelMessage(uint32_t code) { pendingMessage.store(code, std::memory_order_release); }
    // The displays of every parameter the synthesizer changed, and a message waiting.
    void PolySynthPanelRefresh();

    // The factories of the panel's control looks; each stores its control in slot `id`.
    widgets::SliderControl* PolySynthAddSlider(int32_t param, widgets::View* parent, int32_t x, int32_t y,
                                               int32_t id, float zeroFraction);
    widgets::SamplerPanelSlider* PolySynthAddDualSlider(int32_t paramA, int32_t paramB, widgets::View* parent,
                                                        int32_t x, int32_t y, int32_t id);
    widgets::CoveredKnob* PolySynthAddSmallKnob(int32_t param, widgets::View* parent, int32_t x, int32_t y,
                                                int32_t id);
    widgets::CoveredKnob* PolySynthAddSemitoneKnob(int32_t param, widgets::View* parent, int32_t x, int32_t y,
                                                   int32_t id);
    widgets::CoveredKnob* PolySynthAddWaveKnob1(int32_t param, widgets::View* parent, int32_t x, int32_t y,
                                                int32_t id);
    widgets::CoveredKnob* PolySynthAddWaveKnob2(int32_t param, widgets::View* parent, int32_t x, int32_t y,
                                                int32_t id);
    widgets::CoveredKnob* PolySynthAddWaveKnob3(int32_t param, widgets::View* parent, int32_t x, int32_t y,
                                                int32_t id);
    widgets::PolySynthControl* PolySynthAddFilterKnob(int32_t param, widgets::View* parent, int32_t x,
                                                      int32_t y, int32_t id);
    widgets::SamplerPanelSlider* PolySynthAddRouterSlider(int32_t paramA, int32_t paramB,
                                                          widgets::View* parent, int32_t x, int32_t y,
                                                          int32_t id);
    widgets::BitmapValueControl* PolySynthAddValueText(int32_t param, widgets::View* parent, int32_t x,
                                                       int32_t y, int32_t width, int32_t textMode,
                                                       int32_t id);
    widgets::RangeControl* PolySynthAddListText(int32_t param, widgets::View* parent, int32_t x, int32_t y,
                                                int32_t width, int32_t height, int32_t textX, int32_t textY,
                                                int32_t textWidth, int32_t textHeight, int32_t colourIndex,
                                                int32_t pointX, int32_t pointY, int32_t id);
    widgets::BitmapValueControl* PolySynthAddValueField(int32_t param, widgets::View* parent, int32_t x,
                                                        int32_t y, int32_t width, int32_t height,
                                                        int32_t textX, int32_t textY, int32_t textWidth,
                                                        int32_t textHeight, int32_t textMode, int32_t id);

    // The vector envelope clicks: refused (false, nothing asked of the synthesizer) unless
    // 0 <= after < end point < 14, or 2 < end point and 1 <= k <= end point.
    bool PolySynthInsertVectorPoint(int32_t after, float position);
    bool PolySynthDeleteVectorPoint(int32_t k);
    // The last point of the envelope, from "VecEnv EndSegment".
    int32_t PolySynthEngineVectorEndPoint() const;
    // Point i's time as the strip labels it ("---" for point 0 without a smoothing loop).
    bool PolySynthFormatPointTime(int32_t i, std::string& text, std::string& unit) const;
    void PolySynthVectorDisplayUpdate(int32_t parameter);

    // One line per slot: id, class, frame, bound parameter of each value.
    std::string PolySynthDumpControls() const;
    widgets::View* FindView(int32_t id) const;

    instruments::PolySynthPlugin& synth;
    widgets::RouterControl2* vectorEnvelope = nullptr;
    std::atomic<uint32_t> pendingMessage{0};

private:
    widgets::View* Background() const;
    void BuildFilterSection(widgets::View* root);
    void BuildOscillators(widgets::View* root);
    void BuildSliderRow(widgets::View* root);
    void BuildButtonsAndTexts(widgets::View* root);
    void BuildRouterPage(widgets::View* root);
    void BuildVectorPage(widgets::View* root);
    void BuildOctaveAndCentreButtons(widgets::View* root);
    void EnableIds(std::initializer_list<int32_t> ids, bool on, bool redraw);
};

// "VJ2" with its panel: the synthesizer, whose editor operations open, close and feed the panel, and
// whose settings-loaded message reaches it.
class PolySynthPanelPlugin : public instruments::PolySynthPlugin {
public:
    PolySynthPanelPlugin() = default;
    int32_t OpenPanel(void* hostWindow, int32_t word) override {
        return panel.PanelPluginOpenEditor(static_cast<gui::HWND>(hostWindow), word);
    }
    bool ClosePanel() override { return panel.PanelPluginCloseEditor(); }
    bool PanelRect(int32_t rect[4]) override { return panel.PanelPluginGetEditorRect(rect); }
    bool DeliverPanelMessage(const widgets::PanelInputEvent* event) override {
        return event && panel.PanelPluginEditorEvent(*event);
    }

    PolySynthPanel panel{*this};

protected:
    void PostPanelMessage(uint32_t code) override { panel.PolySynthPanelMessage(code); }
};

BuiltinPlugin* CreatePolySynthPanelPlugin();
// Makes "VJ2", "TOK9" and "RAK5" with their panels by id, after the instrument front-ends are
// registered, which it replaces for those ids; and gives the sampler's panel module its panel.
void RegisterInstrumentPanels();

} // namespace mizar::plugins
