#pragma once
// The base of every element of a plug-in panel: a tree of views with float geometry in one
// panel-wide coordinate space (the panel window's client coordinates). Visibility and enable are
// three-valued: 2 in force, 1 wanted while an ancestor is not in force, 0 off; only 2 counts.
// Listeners observe the public operations and may veto some of them. The virtual operations are
// declared in a fixed order; controls override the hooks (ViewOn...).
#include "graphics/draw_port.h"
#include "graphics/refcount.h"
#include "graphics/values.h"
#include "platform/gui/messages.h"
#include "widgets/core/panel_window.h"
#include "widgets/core/view_notifier.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mizar::widgets {

using graphics::DrawPort;
using graphics::FloatPoint;
using graphics::FloatRect;

class Control;
class ImagePort;
class PluginPanelRoot;
struct ViewPlacement;

// What the listeners hear; the argument each gets is given beside the operation that raises it.
struct ViewEvent {
    enum : int32_t {
        DrawRegionContent = 0,
        BroadcastFloat = -1001,
        SendMessageToTree = -1002,
        Visibility = -1003,
        Enable = -1004,
        Flag0 = -1005,
        ParentResized = -1006,
        OffsetBy = -1007,
        LaidOut = -1008,
        BroadcastArg = -1009,
        NotifyArg = -1010,
        FocusState = -1012,
        QueryOpen = -1013,
        QueryClose = -1014,
        DrawContent = -1015,
        ChildAdded = -1016,
        ChildRemoved = -1017,
        Place = -1018,
        Scroll = -1019,
        MouseButton = -1020,
        MouseDrag = -1021,
        HoverState = -1024,
        KeyChar = -1025,
        BroadcastSignal = -1027,
        PanelOpen = -1028,
    };
};

// Bits of a scroll request, applied in this order.
struct ScrollFlag {
    enum : uint32_t {
        LeftEdge = 1 << 0,
        TopEdge = 1 << 1,
        RightEdge = 1 << 2,
        BottomEdge = 1 << 3,
        StepRight = 1 << 4,
        StepLeft = 1 << 5,
        StepDown = 1 << 6,
        StepUp = 1 << 7,
        PageRight = 1 << 8,
        PageLeft = 1 << 9,
        PageDown = 1 << 10,
        PageUp = 1 << 11,
        ToX = 1 << 12,
        ToY = 1 << 13,
    };
};

struct ScrollRequest {
    uint32_t flags = 0;
    int32_t dx = 0;
    int32_t dy = 0;
    uint8_t notify = 0;
};

struct ViewFlag {
    enum : uint32_t { Flag0 = 1, Opened = 2, Placed = 4 };
};

// The window system's integer from a float: truncation toward zero, magnitudes of 2^31 and more
// (and infinities) 1073741823 or -1073741824 by sign.
int32_t SaturatingInt(float value);
// left/top the larger, right/bottom the smaller; (0, 0, 0, 0) and false when empty.
bool RectIntersect(FloatRect& out, const FloatRect& a, const FloatRect& b);

class View : public ViewNotifier, public graphics::RefCounted {
public:
    View();
    View(View* parent, const ViewPlacement& placement);
    View(View* parent, int32_t id, const FloatRect& rect, bool shown, bool enabled);
    // Leaves its parent and the root's registry, then deletes its children.
    ~View() override;

    // 3..13
    virtual bool ViewOpen(bool enable, bool show, bool layout);
    virtual void ViewSetSize(FloatPoint size, bool redraw);
    virtual void ViewResizeBy(FloatPoint delta, bool redraw);
    virtual void ViewMoveTo(FloatPoint topLeft, bool redraw);
    virtual void ViewMoveBy(FloatPoint delta, bool redraw);
    virtual void ViewSetHotRect(const FloatRect& rect);
    virtual void ViewSetVisibleRect(const FloatRect& rect);
    virtual void ViewGrowHotRect(float dx, float dy);
    virtual void ViewTakeFocus();
    virtual void ViewBringToFront();
    virtual void ViewReparent(View* parent, float x, float y, int32_t unused);
    // 14..19
    virtual float ViewGetSizeAWidth();
    virtual float ViewGetSizeBWidth();
    virtual float ViewGetSizeCWidth();
    virtual float ViewGetSizeAHeight();
    virtual float ViewGetSizeBHeight();
    virtual float ViewGetSizeCHeight();
    // 20..31
    virtual FloatRect& ViewGetWindowRect(FloatRect& out);
    virtual FloatPoint& ViewGetWindowOrigin(FloatPoint& out);
    virtual void ViewNoOp22(intptr_t, intptr_t) {}
    virtual void ViewNoOp23(intptr_t, intptr_t) {}
    virtual void ViewNoOp24(intptr_t, intptr_t) {}
    virtual void ViewScrollArea(uint32_t flags, int32_t dx, int32_t dy, bool blit);
    virtual void ViewLayout(const FloatRect& rect, bool redraw);
    virtual void ViewSendMessage(intptr_t a, intptr_t b, bool invalidate);
    virtual bool ViewQueryCloseAll();
    virtual FloatRect& ViewGetContentRect(FloatRect& out);
    virtual FloatPoint& ViewGetContentOrigin(FloatPoint& out);
    virtual FloatPoint& ViewGetContentSize(FloatPoint& out);
    // 32..39
    virtual void ViewAddChild(View* child);
    virtual void ViewRemoveChild(View* child);
    virtual View** ViewChildrenBegin() { return children.data(); }
    virtual View** ViewChildrenBegin2() { return children.data(); }
    virtual View** ViewChildrenEnd() { return children.data() + children.size(); }
    virtual View** ViewChildrenEnd2() { return children.data() + children.size(); }
    virtual void ViewDeleteChildren();
    virtual View* ViewGetPanelTarget();
    // 40..52
    virtual void ViewEnable(bool redraw) { ViewSetEnabled(2, redraw); }
    virtual void ViewDisable(bool redraw) { ViewSetEnabled(0, redraw); }
    virtual void ViewSetFlag0On(bool redraw) { ViewSetFlag0(true, redraw); }
    virtual void ViewSetFlag0Off(bool redraw) { ViewSetFlag0(false, redraw); }
    virtual void ViewShow(bool redraw) { ViewSetVisibility(2, redraw); }
    virtual void ViewHide(bool redraw) { ViewSetVisibility(0, redraw); }
    virtual gui::HWND ViewGetWindowHandle();
    virtual bool ViewIsOpaque() { return false; }
    virtual uint32_t ViewGetUserData() { return userData; }
    virtual uint32_t ViewGetUserData2() { return userData2; }
    virtual void ViewSetUserData(uint32_t v) { userData = v; }
    virtual void ViewSetUserData2(uint32_t v) { userData2 = v; }
    virtual void ViewMarkInRoot(bool flag);
    // 53..61: drawing
    virtual bool ViewAcquirePort(DrawPort*& out);
    virtual void ViewDrawRegion(ImagePort* port);
    virtual void ViewDraw(DrawPort* port);
    virtual void ViewReleasePort(DrawPort*& port);
    virtual void ViewRedrawNow(const FloatRect* rect, View* view);
    virtual bool ViewSetupRegionPort(ImagePort* port);
    virtual bool ViewSetupPort(DrawPort* port);
    virtual int32_t ViewDrawAreaRegion(ImagePort* port, const FloatRect* rect, View* view, bool drawView);
    virtual int32_t ViewDrawArea(DrawPort* port, const FloatRect* rect, View* view, bool drawView);
    // 62..85: conversions in place
    virtual void ViewLocalToPanelRect(FloatRect& r);
    virtual void ViewLocalToPanelPoint(FloatPoint& p);
    virtual void ViewLocalToWindowRect(FloatRect& r);
    virtual void ViewLocalToWindowPoint(FloatPoint& p);
    virtual void ViewLocalToScreenRect(FloatRect& r);
    virtual void ViewLocalToScreenPoint(FloatPoint& p);
    virtual void ViewPanelToLocalRect(FloatRect& r);
    virtual void ViewPanelToLocalPoint(FloatPoint& p);
    virtual void ViewPanelToWindowRect(FloatRect& r);
    virtual void ViewPanelToWindowPoint(FloatPoint& p);
    virtual void ViewPanelToScreenRect(FloatRect& r);
    virtual void ViewPanelToScreenPoint(FloatPoint& p);
    virtual void ViewWindowToLocalRect(FloatRect& r);
    virtual void ViewWindowToLocalPoint(FloatPoint& p);
    virtual void ViewWindowToPanelRect(FloatRect& r);
    virtual void ViewWindowToPanelPoint(FloatPoint& p);
    virtual void ViewWindowToScreenRect(FloatRect& r);
    virtual void ViewWindowToScreenPoint(FloatPoint& p);
    virtual void ViewScreenToLocalRect(FloatRect& r);
    virtual void ViewScreenToLocalPoint(FloatPoint& p);
    virtual void ViewScreenToPanelRect(FloatRect& r);
    virtual void ViewScreenToPanelPoint(FloatPoint& p);
    virtual void ViewScreenToWindowRect(FloatRect& r);
    virtual void ViewScreenToWindowPoint(FloatPoint& p);
    // 86..112: public operations that notify
    virtual void ViewBroadcastFloat(float x);
    virtual void ViewSendMessageToTree(intptr_t a, intptr_t b, bool invalidate);
    virtual void ViewSetVisibility(int32_t request, bool redraw);
    virtual void ViewSetFlag0(bool on, bool redraw);
    virtual void ViewSetEnabled(int32_t request, bool redraw);
    virtual void ViewParentResized(FloatPoint delta);
    virtual void ViewOffsetBy(FloatPoint delta);
    virtual void ViewBroadcastArg(intptr_t arg);
    virtual void ViewLaidOut();
    virtual void ViewBroadcastSignal();
    virtual FloatPoint& ViewScroll(const ScrollRequest& request, FloatPoint& outDelta);
    virtual void ViewMouseButton(const PanelInputEvent& event, bool down, intptr_t data);
    virtual void ViewMouseDrag(const PanelInputEvent& event);
    virtual void ViewClick(const PanelInputEvent&, intptr_t) {}
    virtual bool ViewTargetRequest(intptr_t arg) { return ViewOnTargetRequest(arg); }
    virtual void ViewDrawRegionContent(ImagePort* port);
    virtual void ViewDrawContent(DrawPort* port);
    virtual bool ViewQueryOpen();
    virtual void ViewPanelOpened() { ViewOnPanelOpened(); }
    virtual bool ViewQueryClose();
    virtual void ViewSetHoverState(const FloatPoint* point, int32_t request);
    virtual void ViewSetFocusState(int32_t request);
    virtual void ViewPlace(const FloatRect& rect, bool redraw);
    virtual void ViewChildAdded(View* child);
    virtual void ViewChildRemoved(intptr_t arg);
    virtual bool ViewKeyChar(int32_t character);
    virtual void ViewNotifyArg(intptr_t arg);
    // 113..140: hooks
    virtual void ViewOnDrawRegionContent(ImagePort*) {}
    virtual void ViewOnDrawContent(DrawPort*) {}
    virtual void ViewOnMessage(intptr_t, intptr_t) {}
    virtual void ViewOnVisibilityChanged(bool) {}
    virtual void ViewOnFlag0Changed(uint32_t) {}
    virtual void ViewOnEnableChanged(bool) {}
    virtual void ViewOnResized() {}
    virtual void ViewOnBroadcastArg() {}
    virtual void ViewOnMoved() {}
    virtual void ViewOnLaidOut() {}
    virtual void ViewOnBroadcastSignal() {}
    virtual void ViewOnScrolled(const FloatPoint*) {}
    virtual void ViewOnMouseButton(const PanelInputEvent&, bool, intptr_t) {}
    virtual void ViewOnMouseDrag(const PanelInputEvent&) {}
    virtual void ViewOnClick(const PanelInputEvent&, intptr_t) {}
    virtual bool ViewOnTargetRequest(intptr_t) { return false; }
    virtual bool ViewCanOpen() { return true; }
    virtual void ViewOnPanelOpened() {}
    virtual bool ViewHitTestHook(FloatPoint) { return true; }
    virtual void ViewOnHoverChanged(const FloatPoint*, int32_t) {}
    virtual void ViewOnFocusChanged(int32_t) {}
    virtual void ViewOnPlaced(const FloatRect&) {}
    virtual void ViewOnChildAdded(View*) {}
    virtual void ViewOnChildRemoved(intptr_t) {}
    virtual bool ViewOnKeyChar(int32_t) { return false; }
    virtual void ViewOnBroadcastFloat(float) {}
    virtual void ViewOnNotifyArg(intptr_t) {}
    virtual void ViewExtraHook() {}
    // 141..155
    virtual void ViewSetSizeAWidth(float v) { sizeHintA.x = v; }
    virtual void ViewSetSizeBWidth(float v) { sizeHintB.x = v; }
    virtual void ViewSetSizeCWidth(float v) { sizeHintC.x = v; }
    virtual void ViewSetSizeAHeight(float v) { sizeHintA.y = v; }
    virtual void ViewSetSizeBHeight(float v) { sizeHintB.y = v; }
    virtual void ViewSetSizeCHeight(float v) { sizeHintC.y = v; }
    virtual void ViewSetMarginBX(float v) { marginB.x = v; }
    virtual void ViewSetMarginBY(float v) { marginB.y = v; }
    virtual void ViewSetMarginCX(float v) { marginC.x = v; }
    virtual void ViewSetMarginCY(float v) { marginC.y = v; }
    virtual void ViewSetScrollStep(FloatPoint step) { scrollStep = step; }
    virtual void ViewSetPanelEdited(bool flag);
    virtual bool ViewIsPanelEdited();
    virtual Control* ViewAsControl() { return nullptr; }
    virtual int64_t& ViewGetCreationTime(int64_t& out) {
        out = creationTime;
        return out;
    }

    // Depth first, the view itself first.
    bool ViewFindChildById(int32_t id, View*& out);
    // Topmost child first; a child's hook may send the test back to this view.
    bool ViewHitTest(FloatPoint point, View*& out, bool ignoreVisibility, bool ignoreEnable);
    // The all-zero (or any empty) rectangle stands for the frame.
    void ViewInvalidateRect(const FloatRect& rect);
    // An image of the frame's size (rounded up) with the view drawn into it; null when not made.
    graphics::RefPtr<graphics::GImage>& ViewRenderToImage(graphics::RefPtr<graphics::GImage>& out,
                                                          int32_t format);
    void ViewInitFromPlacement(View* parent, const ViewPlacement& placement);

    float Width() const { return frame.right - frame.left; }
    float Height() const { return frame.bottom - frame.top; }
    bool FrameEmpty() const { return frame.right == frame.left || frame.bottom == frame.top; }
    // A new frame in the parent's coordinates: the hot and visible rectangles follow it, so the
    // grown part is drawn and answers the mouse; the old and new areas are redrawn when asked.
    void ViewSetFrame(const FloatRect& rect, bool redraw);
    // The panel root's window offset (its placement frame's top-left); 0, 0 when detached.
    FloatPoint WindowOffset();

    uint32_t flags = 0;
    int32_t id = 0;
    uint32_t userData = 0;
    uint32_t userData2 = 0;
    FloatRect frame;
    FloatRect visibleRect;
    FloatRect hotRect;
    FloatPoint scrollOffset;
    FloatPoint contentSize;
    FloatPoint placedSize;
    FloatPoint scrollStep{1.0f, 1.0f};
    View* parent = nullptr;
    PluginPanelRoot* root = nullptr;
    std::vector<View*> children;
    int32_t visibility = 0;
    int32_t enableState = 0;
    int32_t focusState = 0;
    int32_t hoverState = 0;
    std::string text;
    FloatPoint sizeHintA, sizeHintB, sizeHintC;
    FloatPoint marginB, marginC;
    int64_t creationTime = 0;
    uint8_t stickyEdges[4] = {0, 0, 0, 0}; // left, top, right, bottom

protected:
    View* NotifierView() override { return this; }
    // The root itself (a view without a root that registers its children), else null.
    virtual PluginPanelRoot* AsRoot();
};

// The popup menu of a panel at a point in the client coordinates of the view's panel window.
PanelMenuItem* PluginPanelPopupMenu(PanelMenu& menu, View* view, FloatPoint point, int32_t checkedId);

} // namespace mizar::widgets
