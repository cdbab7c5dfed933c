#pragma once
// The "MUR61" panel: 600 x 369 over "mur61_back_mru61", twelve large and nine small knobs, the
// model knob and three value texts, and a cover that closes over the upper voicing controls when
// "Elephant" is "DOWN". Opening and closing slide the cover in 38 frame ticks (a set-up, 36 drawing
// steps and a finishing tick), drawn straight into the panel window outside its paint events.
//
// Threads. The panel operations and the frame ticks run on the GUI thread (the ticks from the
// engine's heartbeat); the animation state needs no lock of its own.
#include "graphics/image.h"
#include "graphics/timers.h"
#include "plugins/framework/panel/panel_plugin.h"
#include "plugins/instruments/frontends/electric_piano_plugin.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mizar::widgets {
class PushButton;
class RotaryKnob;
class BitmapValueControl;
class View;
} // namespace mizar::widgets

namespace mizar::plugins {

constexpr int32_t kPianoCoverId = 35;
constexpr int32_t kPianoCoverBarSlot = 33;
constexpr int32_t kPianoCoverButtonSlot = 34;
constexpr int32_t kPianoCoverIdle = 0, kPianoCoverOpening = 2, kPianoCoverClosing = 3;
// The distance the cover travels, in pixels, and the frame counter's step per drawing tick.
constexpr int32_t kPianoCoverTravel = 242;
constexpr int32_t kPianoCoverFrameStep = 7;

class ElectricPianoPanel : public PanelPlugin {
public:
    // The piano must outlive the panel.
    explicit ElectricPianoPanel(instruments::ElectricPianoPlugin& piano);
    ~ElectricPianoPanel() override;

    PluginParameter* GetParameter(int32_t index) const override { return piano.GetParameter(index); }
    int32_t ParameterCount() const override { return piano.ParameterCount(); }
    void Process(int) override {}
    int BuildParametersAndKernel() override { return 0; }

    void PanelBuild() override { ElectricPianoBuildPanel(); }
    void PanelOpened() override { ElectricPianoPanelOpened(); }
    void PanelParameterChanged(int32_t parameter, int32_t unused) override {
        ElectricPianoParameterChanged(parameter, unused);
    }
    // Host, automation and settings changes reach the controls when the window idles.
    void PanelIdleHook() override;

    void ElectricPianoBuildPanel();
    void ElectricPianoPanelOpened();
    void ElectricPianoParameterChanged(int32_t parameter, int32_t unused);
    // Without `redraw` nothing is invalidated: the cover animation draws those areas itself.
    void ElectricPianoShowUpperControls(bool redraw = true);
    void ElectricPianoHideUpperControls(bool redraw = true);

    // The factories; the large knob lands one pixel right of and below (x, y).
    widgets::RotaryKnob* ElectricPianoAddLargeKnob(int32_t slot, int32_t parameter, widgets::View* parent,
                                                   int32_t x, int32_t y, bool mirrored);
    widgets::RotaryKnob* ElectricPianoAddSmallKnob(int32_t slot, int32_t parameter, widgets::View* parent,
                                                   int32_t x, int32_t y);
    widgets::RotaryKnob* ElectricPianoAddModelKnob(int32_t slot, int32_t parameter, widgets::View* parent,
                                                   int32_t x, int32_t y);
    widgets::BitmapValueControl* ElectricPianoAddValueDisplay(int32_t slot, int32_t parameter,
                                                              widgets::View* parent, int32_t width,
                                                              int32_t textSize);

    widgets::View* FindView(int32_t id) const;
    bool CoverShown() const;

    instruments::ElectricPianoPlugin& piano;
};

// "MUR61" with its panel: the piano, whose editor operations open, close and feed the panel, and
// whose frame operation runs the cover animation.
class ElectricPianoPanelPlugin : public instruments::ElectricPianoPlugin, public graphics::FrameListener {
public:
    ElectricPianoPanelPlugin();
    // Releases the images an unfinished animation still holds.
    ~ElectricPianoPanelPlugin() override;

    int32_t OpenPanel(void* hostWindow, int32_t word) override {
        return panel.PanelPluginOpenEditor(static_cast<gui::HWND>(hostWindow), word);
    }
    bool ClosePanel() override { return panel.PanelPluginCloseEditor(); }
    bool PanelRect(int32_t rect[4]) override { return panel.PanelPluginGetEditorRect(rect); }
    bool DeliverPanelMessage(const widgets::PanelInputEvent* event) override {
        return event && panel.PanelPluginEditorEvent(*event);
    }

    void OnFrame(graphics::FrameRecord) override { ElectricPianoCoverFrame(); }
    // One step of the cover animation; nothing while no animation runs.
    void ElectricPianoCoverFrame();
    void ReleaseCoverImages();

    ElectricPianoPanel panel{*this};
    // Work image, open picture, closed picture: held from a set-up to the end of its animation.
    graphics::RefPtr<graphics::GImage> coverImages[3];
    // For the tests and the benchmark: each drawing step's offset, and the steps drawn to a port.
    std::vector<int32_t> coverOffsets;
    int32_t coverFramesDrawn = 0;
    int32_t coverTicks = 0;

private:
    void CoverSetUp();
    void CoverStep();
    void CoverFinish();
};

BuiltinPlugin* CreateElectricPianoPanelPlugin();

} // namespace mizar::plugins
