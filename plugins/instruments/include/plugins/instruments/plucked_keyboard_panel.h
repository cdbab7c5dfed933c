#pragma once
// The "RAK5" panel: side and top strips, the middle section with the string sliders, the pickup
// graph and three effect boxes, and the lower section with the colour switches, value displays,
// the stereo control, level and damper, which folds up over the middle section (and the window
// with it) when the fold button is pressed, and unfolds again.
//
// Threads. GUI thread only, under the panel lock.
#include "plugins/framework/panel/panel_plugin.h"
#include "plugins/instruments/frontends/plucked_keyboard_plugin.h"
#include "widgets/controls/panel_animation.h"

#include <cstdint>

namespace mizar::widgets {
class PictureView;
}

namespace mizar::plugins {

class PluckedKeyboardPanel;

constexpr int32_t kPluckedPanelWidth = 580;
constexpr int32_t kPluckedPanelHeight = 323;
constexpr int32_t kPluckedPanelSlots = 65;
constexpr int32_t kPluckedFoldButton = 64;
constexpr int32_t kPluckedStereoControl = 61;
constexpr int32_t kPluckedFoldMs = 500;

class PluckedSectionAnimation : public widgets::PanelAnimation {
public:
    explicit PluckedSectionAnimation(PluckedKeyboardPanel& owner) : owner_(owner) {}
    bool PanelAnimationCanStart() override;
    void PanelAnimationApply() override;
    void PanelAnimationOnFinished() override;

private:
    PluckedKeyboardPanel& owner_;
};

class PluckedKeyboardPanel : public PanelPlugin {
public:
    // The instrument must outlive the panel.
    explicit PluckedKeyboardPanel(instruments::PluckedKeyboardPlugin& keyboard);
    ~PluckedKeyboardPanel() override;

    PluginParameter* GetParameter(int32_t index) const override { return keyboard.GetParameter(index); }
    int32_t ParameterCount() const override { return keyboard.ParameterCount(); }
    void Process(int) override {}
    int BuildParametersAndKernel() override { return 0; }

    void PanelBuild() override { PluckedKeyboardBuildPanel(); }
    void PanelOpened() override { PluckedKeyboardPanelReset(); }
    void PanelParameterChanged(int32_t parameter, int32_t control) override {
        PluckedKeyboardPanelControlEvent(parameter, control);
    }
    void PanelIdleHook() override { PluckedKeyboardPanelTick(); }

    void PluckedKeyboardBuildPanel();
    void PluckedKeyboardPanelReset();
    void PluckedKeyboardPanelControlEvent(int32_t parameter, int32_t control);
    // The instrument's changed parameters reach their controls.
    void PluckedKeyboardPanelTick();

    // Fold hooks: direction 0 folds, 1 unfolds. Start answers false (and changes nothing) when a
    // snapshot cannot be made or the panel cannot be redrawn.
    bool PluckedKeyboardSectionStart(uint32_t direction);
    void PluckedKeyboardSectionStep(uint32_t direction, float t);
    void PluckedKeyboardSectionFinish(uint32_t direction);
    // The eased progress of a step.
    static float PluckedKeyboardSectionEase(uint32_t direction, float t);

    widgets::View* FindView(int32_t id) const;
    // The window's client height now (the panel's height when there is no window).
    int32_t WindowHeight() const;

    instruments::PluckedKeyboardPlugin& keyboard;
    widgets::PictureView* leftStrip = nullptr;
    widgets::PictureView* topStrip = nullptr;
    widgets::PictureView* rightStrip = nullptr;
    widgets::PictureView* middleSection = nullptr;
    widgets::PictureView* lowerSection = nullptr;
    widgets::PictureView* boxes[3] = {};
    graphics::FloatPoint sectionPosition{21, 168};
    // Middle, lower, left strip, right strip.
    graphics::RefPtr<graphics::GImage> snapshots[4];
    int32_t foldRect[4] = {};
    int32_t foldBottom = 0;
    int32_t foldFrames = 0;
    // For tests: refuse the invalidation of the next start.
    bool failNextInvalidate = false;
    PluckedSectionAnimation sectionAnimation{*this};

private:
    void ResizeWindow(int32_t height);
};

// "RAK5" with its panel.
class PluckedKeyboardPanelPlugin : public instruments::PluckedKeyboardPlugin {
public:
    PluckedKeyboardPanelPlugin() = default;
    int32_t OpenPanel(void* hostWindow, int32_t word) override {
        return panel.PanelPluginOpenEditor(static_cast<gui::HWND>(hostWindow), word);
    }
    bool ClosePanel() override { return panel.PanelPluginCloseEditor(); }
    bool PanelRect(int32_t rect[4]) override { return panel.PanelPluginGetEditorRect(rect); }
    bool DeliverPanelMessage(const widgets::PanelInputEvent* event) override {
        return event && panel.PanelPluginEditorEvent(*event);
    }

    PluckedKeyboardPanel panel{*this};
};

BuiltinPlugin* CreatePluckedKeyboardPanelPlugin();

} // namespace mizar::plugins
