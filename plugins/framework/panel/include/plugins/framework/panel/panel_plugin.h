#pragma once
// The built-in plug-in with a bitmap panel: the editor operations its host calls, the panel root
// built on demand by the derived class's PanelBuild, the control slotArray that hold every bound
// control under its id, and the two directions between controls and parameters: a control's
// link message sets its parameter at once; a parameter's change reaches its controls at the next
// idle event of the open panel.
//
// Threads: all panel work runs on the GUI thread under PanelLock; parameters changed elsewhere
// only raise their pending counts and the panel-refresh flag.
#include "plugins/framework/builtin_plugin.h"
#include "widgets/core/link_port.h"
#include "widgets/core/panel_root.h"
#include "widgets/core/plugin_lock.h"

#include <memory>
#include <vector>

namespace mizar::widgets {
class Control;
class PictureView;
} // namespace mizar::widgets

namespace mizar::plugins {

// Results of PanelPluginOpenEditor.
constexpr int32_t kPanelOpened = 1;
constexpr int32_t kPanelOutOfMemory = 2;
constexpr int32_t kPanelResourceMissing = 3;
constexpr int32_t kPanelOtherFailure = 4;

// Reserved control ids: the processor-path dot, the hot area, the list whose choice goes to
// PanelListChosen; the background is the id offset + 5. Bound controls use 8 and up.
constexpr int32_t kPanelDotId = 2;
constexpr int32_t kPanelHotAreaId = 3;
constexpr int32_t kPanelListId = 4;
constexpr int32_t kPanelBackgroundId = 5;
constexpr int32_t kPanelFirstBoundId = 8;
constexpr uint32_t kControlRefreshing = 0x10;

using PanelControlSlots = std::vector<widgets::Control*>;

class PanelPlugin : public BuiltinPlugin {
public:
    // Raises the out-of-memory error when the slot array cannot be made.
    PanelPlugin(int32_t width, int32_t height, uint32_t slotTotal);
    ~PanelPlugin() override;

    // The host wrapper's editor operations.
    int32_t OpenPanel(void* hostWindow, int32_t word) override {
        return PanelPluginOpenEditor(static_cast<gui::HWND>(hostWindow), word);
    }
    bool ClosePanel() override { return PanelPluginCloseEditor(); }
    bool PanelRect(int32_t rect[4]) override { return PanelPluginGetEditorRect(rect); }
    bool DeliverPanelMessage(const widgets::PanelInputEvent* event) override {
        return event && PanelPluginEditorEvent(*event);
    }

    // 1 opened, 2 out of memory, 3 an image missing, 4 any other failure; never throws. A failed
    // open leaves no panel, so the next one builds from the start.
    int32_t PanelPluginOpenEditor(gui::HWND parent, int32_t word);
    // Hides the panel (the root and its controls stay); answers whether a control changed a value.
    bool PanelPluginCloseEditor();
    bool PanelPluginGetEditorRect(int32_t rect[4]) const;
    // Takes effect at the next build.
    bool PanelPluginSetEditorOrigin(int32_t x, int32_t y);
    // False without a visible, non-empty panel; a kind-0 event also refreshes and idles.
    bool PanelPluginEditorEvent(const widgets::PanelInputEvent& event);

    virtual bool PanelPluginBuildRoot();
    virtual void PanelRootRequest(intptr_t) {}
    virtual void PanelListChosen(int32_t value) { PanelListChoiceHook(value); }
    virtual void PanelHotAreaClicked() { PanelHotAreaHook(); }
    virtual void PanelListChoiceHook(int32_t) {}
    virtual void PanelHotAreaHook() {}
    virtual void PanelBuild() {}
    virtual void PanelOpened() {}
    virtual void PanelParameterChanged(int32_t, int32_t) {}
    virtual void PanelPluginIdle();
    virtual void PanelIdleHook() {}

    // The background picture under the root, with the processor-path dot and the hot area of the
    // plug-in's row in the table; raises without a root or for a key no image library holds.
    widgets::PictureView* PanelCreateBackground(const char* key, int32_t format, int32_t idOffset);
    // Every parameter with a pending change copied into the controls bound to it.
    void PanelRefreshControls();
    // A control's link message turned into a parameter change or a host notice.
    void PanelPluginReceive(const widgets::LinkMessage& message);
    widgets::Control* PanelControlAt(uint32_t index) const;
    widgets::PluginPanelLink* PanelLink() { return &panelLink; }
    PanelControlSlots& Slots() { return slotArray; }
    widgets::PluginPanelRoot* PanelRoot() const { return root.get(); }

    class Link : public widgets::PluginPanelLink {
    public:
        explicit Link(PanelPlugin& owner) : owner_(owner) {}
        void PluginPanelLinkReceive(const widgets::ValuePort& message) override { owner_.PanelPluginReceive(message); }

    private:
        PanelPlugin& owner_;
    };

    // Destroyed last: every control still connected leaves it cleanly.
    Link panelLink{*this};
    widgets::LinkPort panelPort;
    int32_t originX = 0, originY = 0;
    int32_t panelWidth, panelHeight;
    int32_t backgroundX = 0, backgroundY = 0;
    int32_t BackgroundIdOffset = 0;
    widgets::LinkMessage LastLinkMessage;
    widgets::PluginLock PanelLock;
    PanelControlSlots slotArray;
    std::unique_ptr<widgets::PluginPanelRoot> root;

private:
    void DestroyRoot();
};

// The processor-path dot and hot area of a plug-in identifier; false for one without a row. An
// upside-down rectangle in the table is given with its edges in order.
struct PanelDotRow {
    int32_t id;
    int32_t dotX, dotY;
    int32_t left, top, right, bottom;
};
bool PanelDotRowOf(int32_t id, PanelDotRow& out);

} // namespace mizar::plugins
