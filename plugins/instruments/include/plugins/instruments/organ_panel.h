#pragma once
// The "TOK9" panel: three drawbar banks, two preset keyboards whose keys preview each preset's
// registration, the vibrato, percussion and morph rows, a row of knobs, and a lid that slides open
// and shut over the detail settings. The panel side of the organ: it presents the organ's
// parameters, lays the lid out for "Cover" and slides it when "Cover" changes, and shows the
// rotor speed and the morph state the organ last published.
//
// Threads. Everything here runs on the GUI thread under the panel lock. The registrations and the
// rotor speed come from what the organ published at its last flush, never from the engine itself.
#include "plugins/framework/panel/panel_plugin.h"
#include "plugins/instruments/frontends/tonewheel_organ_plugin.h"
#include "widgets/controls/panel_animation.h"

#include <array>
#include <cstdint>
#include <string>

namespace mizar::widgets {
class OrganDrawbar;
class OrganButton;
class PictureView;
class TimerView;
class View;
} // namespace mizar::widgets

namespace mizar::plugins {

class TonewheelOrganPanel;

// Lid slide timing and its resting places (top-left corners in the background).
constexpr int32_t kOrganLidSlideMs = 500;
constexpr int32_t kOrganLidSlots = 67;     // slots 67..116 live under the lid
constexpr int32_t kOrganLidSlotsEnd = 116; // inclusive
constexpr int32_t kOrganCoverParameter = 128;
constexpr int32_t kOrganMorphLampId = 20;
constexpr int32_t kOrganRotorSwitchId = 118; // 118 "Chorale", 119 "Brake", 120 "Tremolo"

// One preset key's registration preview, handed to the organ so that a settings load redraws it.
class OrganPresetPreview : public instruments::OrganRegistrationDisplay {
public:
    void ShowRegistration(const int32_t* values, int32_t count) override;
    // Sets the key's levels (held to 0..8) and redraws it when they changed or `force` is set.
    bool Show(const int32_t* values, int32_t count, bool force);

    widgets::OrganDrawbar* key = nullptr;
    int32_t shown[instruments::kOrganDrawbars] = {};
    bool valid = false;
    int32_t redraws = 0; // for the tests and the benchmark
};

// The lid's animator: the start hook may refuse (no images), each step moves the lid, the end
// lays out the resting state.
class OrganLidAnimation : public widgets::PanelAnimation {
public:
    explicit OrganLidAnimation(TonewheelOrganPanel& owner) : owner_(owner) {}
    bool PanelAnimationCanStart() override;
    void PanelAnimationApply() override;
    void PanelAnimationOnFinished() override;

private:
    TonewheelOrganPanel& owner_;
};

class TonewheelOrganPanel : public PanelPlugin {
public:
    // The organ must outlive the panel.
    explicit TonewheelOrganPanel(instruments::TonewheelOrganPlugin& organ);
    ~TonewheelOrganPanel() override;

    PluginParameter* GetParameter(int32_t index) const override { return organ.GetParameter(index); }
    int32_t ParameterCount() const override { return organ.ParameterCount(); }
    void Process(int) override {}
    int BuildParametersAndKernel() override { return 0; }

    void PanelBuild() override { OrganBuildPanel(); }
    void PanelOpened() override { OrganPanelOpened(); }
    void PanelParameterChanged(int32_t parameter, int32_t source) override {
        OrganPanelParameterChanged(parameter, source);
    }
    void PanelIdleHook() override { OrganPanelIdle(); }

    void OrganBuildPanel();
    void OrganPanelOpened();
    void OrganPanelParameterChanged(int32_t parameter, int32_t source);
    // The organ's changed parameters, the previews, the morph lamp and the rotor switches.
    void OrganPanelIdle();

    // Lid slide hooks; direction 0 closes, 1 opens. Start answers false when an image is missing.
    bool OrganLidSlideStart(uint32_t direction);
    void OrganLidSlideStep(uint32_t direction, float progress);
    void OrganLidSlideEnd(uint32_t direction);
    // Lays out the resting state of "Cover" step 0 or 1 without animation.
    void OrganLidRest(int32_t open);

    // The previews that differ from the registrations the organ published; answers how many.
    int32_t OrganRefreshPreviews(bool force);

    // One line per slot: id, class, frame in the background, bound parameter of each value.
    std::string OrganDumpControls() const;
    widgets::View* FindView(int32_t id) const;
    widgets::View* Background() const;

    instruments::TonewheelOrganPlugin& organ;
    widgets::PictureView* panelBackground = nullptr;
    widgets::PictureView* panelLid = nullptr;
    widgets::PictureView* panelRotorBox = nullptr;
    // Background without the lid, lid, rotor box, composite.
    graphics::RefPtr<graphics::GImage> lidImages[4];
    graphics::FloatPoint lidPosition{24, 188};
    graphics::FloatPoint rotorPoint{420, 223};
    bool lidSliding = false;
    int32_t shownRotorMode = -1;
    bool morphLampLit = true, morphLampBlinking = true;
    int32_t lampCalls = 0; // TimerViewSetState calls, for the tests
    int32_t lidFrames = 0; // composites drawn
    OrganLidAnimation lidAnimation{*this};
    // Upper keys 1..11 at 0..10, lower ones at 11..21.
    std::array<OrganPresetPreview, 22> previews{};
};

// "TOK9" with its panel: the organ, whose editor operations open, close and feed the panel.
class TonewheelOrganPanelPlugin : public instruments::TonewheelOrganPlugin {
public:
    TonewheelOrganPanelPlugin() = default;
    int32_t OpenPanel(void* hostWindow, int32_t word) override {
        return panel.PanelPluginOpenEditor(static_cast<gui::HWND>(hostWindow), word);
    }
    bool ClosePanel() override { return panel.PanelPluginCloseEditor(); }
    bool PanelRect(int32_t rect[4]) override { return panel.PanelPluginGetEditorRect(rect); }
    bool DeliverPanelMessage(const widgets::PanelInputEvent* event) override {
        return event && panel.PanelPluginEditorEvent(*event);
    }

    TonewheelOrganPanel panel{*this};
};

BuiltinPlugin* CreateTonewheelOrganPanelPlugin();

} // namespace mizar::plugins
