#pragma once
// The view at the top of a plug-in panel. It is its own panel window: it receives the window's
// input events and routes them to the views (capture from button-down to button-up, topmost hit
// first, the target view that gets characters, hover and focus), sets the mouse cursor, paints
// the tree when the window asks, draws areas of the tree for immediate redraws, and keeps the
// flat list of every attached view.
#include "widgets/core/panel_window.h"
#include "widgets/core/view.h"
#include "widgets/core/view_placement.h"

#include <vector>

namespace mizar::widgets {

class PluginPanelRoot : public View, public InputSink, public PluginPanelWindow {
public:
    explicit PluginPanelRoot(const ViewPlacement& placement);
    // The cursor goes back to the arrow, the registry is emptied, the window goes before the tree.
    ~PluginPanelRoot() override;

    // A new root, or null when the allocation fails.
    static PluginPanelRoot* PluginRootCreate(const ViewPlacement& placement);

    // The panel window as a child of `parentWindow` at the placement frame, the root its sink.
    void PluginRootCreateWindow(gui::HWND parentWindow);

    // View overrides.
    bool ViewOpen(bool enable, bool show, bool layout) override;
    FloatRect& ViewGetWindowRect(FloatRect& out) override;
    FloatPoint& ViewGetWindowOrigin(FloatPoint& out) override;
    View* ViewGetPanelTarget() override { return targetView; }
    void ViewShow(bool redraw) override;
    void ViewHide(bool redraw) override;
    gui::HWND ViewGetWindowHandle() override { return Window(); }
    bool ViewAcquirePort(DrawPort*& out) override;
    void ViewDraw(DrawPort* port) override;
    void ViewReleasePort(DrawPort*& port) override;
    void ViewRedrawNow(const FloatRect*, View*) override {}
    int32_t ViewDrawAreaRegion(ImagePort* port, const FloatRect* rect, View* view, bool drawView) override;
    int32_t ViewDrawArea(DrawPort* port, const FloatRect* rect, View* view, bool drawView) override;
    void ViewLocalToScreenRect(FloatRect& r) override;
    void ViewLocalToScreenPoint(FloatPoint& p) override;
    void ViewPanelToScreenRect(FloatRect& r) override;
    void ViewPanelToScreenPoint(FloatPoint& p) override;
    void ViewWindowToScreenRect(FloatRect& r) override;
    void ViewWindowToScreenPoint(FloatPoint& p) override;
    void ViewScreenToWindowPoint(FloatPoint& p) override;
    void ViewOnResized() override;
    void ViewSetPanelEdited(bool flag) override { userEdited = flag; }
    bool ViewIsPanelEdited() override { return userEdited != 0; }
    // 1 when a control changed a value from user input since the flag was last cleared.
    uint8_t PluginRootValuesChanged() const { return userEdited ? 1 : 0; }

    // The root's own operations.
    virtual void PluginRootSetFocus(View* view);
    virtual void PluginRootBringToFront(View* view);
    virtual void PluginRootWindowToScreenRect(FloatRect& r) { ViewWindowToScreenRect(r); }
    virtual void PluginRootResizeWindow(int32_t width, int32_t height, int32_t unused);
    virtual void PluginRootTrackHover(graphics::IntPoint point);
    virtual void PluginRootFocusClick(const PanelInputEvent& event);
    virtual void PluginRootSetCursor(int32_t code);
    virtual void PluginRootReset();
    virtual void PluginRootMarkView(View* view, bool flag) { markedView = flag ? view : nullptr; }

    // The sink: the window's events.
    bool SinkSpare(const PanelInputEvent& event, int32_t data) override {
        return PluginRootClick(event, data);
    }
    bool SinkMouseDown(const PanelInputEvent& event, int32_t data) override;
    bool SinkMouseUp(const PanelInputEvent& event, int32_t data) override;
    bool SinkCharacter(const PanelInputEvent& event) override;
    bool SinkPaint(const PanelInputEvent& event) override;
    bool SinkMouseMove(const PanelInputEvent& event) override;
    bool PluginRootClick(const PanelInputEvent& event, intptr_t data);
    bool PluginRootTargetRequest(intptr_t arg);

    bool PluginRootOpenAreaPort(DrawPort*& out, const FloatRect& rect);
    void PluginRootCloseAreaPort(DrawPort*& port);
    void PluginRootCopyPixels(const FloatRect& destination, const FloatRect& source, View* view);
    // True when the point is the first one recorded or differs from the last.
    bool PluginRootRecordMouse(FloatPoint p);

    // The registry of attached views. Unregistering also clears every pointer the root keeps to it.
    void RegisterView(View* view);
    void UnregisterView(View* view);
    bool IsRegistered(View* view) const;

    FloatRect windowRect;
    uint8_t released = 1;
    View* captured = nullptr;
    View* hoverView = nullptr;
    View* focusView = nullptr;
    View* targetView = nullptr;
    View* markedView = nullptr;
    FloatPoint previousMouse{-1000, -1000};
    FloatPoint lastMouse{-1000, -1000};
    int32_t cursorCode = 0x7fffffff;
    uint8_t drawingAlone = 0;
    uint8_t userEdited = 0;
    std::vector<View*> viewList;
    // Counts registrations and removals, so a walk over a copy of the list knows whether an entry
    // may have left it meanwhile.
    uint32_t viewListChanges = 0;

protected:
    PluginPanelRoot* AsRoot() override { return this; }

private:
    static void SizeHook(void* context, FloatPoint size, int32_t flag);
    View* HitChild(FloatPoint p, bool ignoreEnable);
};

} // namespace mizar::widgets
