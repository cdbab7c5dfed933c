/*
 * Runs the root of a panel's view tree: it owns the window, keeps a flat list of the registered
 * views, draws them and routes mouse, focus and character input to them. Input is hit-tested
 * against the children, and the views found are remembered as captured, hover, focus and target
 * view. Hooks called on a view may destroy views, so unregistering one clears those pointers, and
 * the walks check the list before touching a view again. Drawing goes either down the tree or
 * along the flat list for a given area.
 */
#include "widgets/core/panel_root.h"

#include "widgets/core/image_port.h"

#include "platform/gui/application.h"
#include "platform/gui/cursor.h"

#include <algorithm>
#include <deque>
#include <new>

namespace mizar::widgets {

namespace {

// The view frame starts at zero while windowRect keeps the place in the host: a frame of 20, 30,
// 120, 80 becomes 0, 0, 100, 50.
ViewPlacement AtOrigin(const ViewPlacement& p) {
    ViewPlacement moved = p;
    moved.frame = FloatRect{0, 0, p.frame.right - p.frame.left, p.frame.bottom - p.frame.top};
    return moved;
}

// No overlap, as RectIntersect finds it, without the call: most views of a walk lie apart.
inline bool Apart(const FloatRect& a, const FloatRect& b) {
    // Rectangles that merely touch count as apart: with one ending at 50 and the other starting
    // there, 50 <= 50 holds.
    return std::min(a.right, b.right) <= std::max(a.left, b.left) ||
           std::min(a.bottom, b.bottom) <= std::max(a.top, b.top);
}

bool Inside(const FloatRect& r, float x, float y) {
    // Left and top edges belong to the rectangle, right and bottom do not, so neighbours sharing
    // an edge never both contain a point.
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

// The view list as a drawing walk found it, in a buffer kept for the next walk at the same depth
// (walks nest when a view draws another area): a redraw of each drag step allocates nothing.
class ViewListSnapshot {
public:
    // Takes the current depth as its slot, 0 for the outermost walk, and raises the counter for a
    // walk nested inside. Snapshots must end in the reverse order of their making, as locals do.
    explicit ViewListSnapshot(const std::vector<View*>& list) : depth_(Depth()++) {
        std::deque<std::vector<View*>>& pool = Pool();
        try {
            if (pool.size() <= depth_) pool.resize(depth_ + 1);
            pool[depth_].assign(list.begin(), list.end());
        } catch (...) {
            // The destructor does not run when a constructor throws, so the depth is wound back
            // here.
            --Depth();
            throw;
        }
    }
    ~ViewListSnapshot() { --Depth(); }
    // A copy would lower the depth a second time when destroyed.
    ViewListSnapshot(const ViewListSnapshot&) = delete;
    ViewListSnapshot& operator=(const ViewListSnapshot&) = delete;
    const std::vector<View*>& Views() const { return Pool()[depth_]; }

private:
    // A deque keeps the outer walks' buffers in place while a deeper one is added.
    static std::deque<std::vector<View*>>& Pool() {
        // One pool per thread, so walks on different threads do not share buffers.
        thread_local std::deque<std::vector<View*>> pool;
        return pool;
    }
    static size_t& Depth() {
        thread_local size_t depth = 0;
        return depth;
    }
    size_t depth_;
};

} // namespace

PluginPanelRoot::PluginPanelRoot(const ViewPlacement& placement) : windowRect(placement.frame) {
    ViewInitFromPlacement(nullptr, AtOrigin(placement));
}

PluginPanelRoot* PluginPanelRoot::PluginRootCreate(const ViewPlacement& placement) {
    void* memory = WidgetAlloc(sizeof(PluginPanelRoot));
    // Null is returned when no memory is available; the constructor then does not run.
    if (!memory) return nullptr;
    return new (memory) PluginPanelRoot(placement);
}

PluginPanelRoot::~PluginPanelRoot() {
    PluginRootSetCursor(0);
    PluginWindowClose();
    // The tree goes with the View part; its views unregister from a list that is kept until then.
    captured = hoverView = focusView = targetView = markedView = nullptr;
    // Must come before the list is cleared, since views going away still unregister from it.
    ViewDeleteChildren();
    viewList.clear();
}

void PluginPanelRoot::SizeHook(void* context, FloatPoint size, int32_t) {
    // The context is the root itself, handed over as the last argument of PluginWindowSetSink.
    static_cast<PluginPanelRoot*>(context)->ViewSetSize(size, false);
}

void PluginPanelRoot::PluginRootCreateWindow(gui::HWND parentWindow) {
    const gui::Rect r{SaturatingInt(windowRect.left), SaturatingInt(windowRect.top),
                      SaturatingInt(windowRect.right), SaturatingInt(windowRect.bottom)};
    PluginWindowOpen(parentWindow, r);
    PluginWindowSetSink(this, SizeHook, this);
    PluginRootSetCursor(0);
}

// ---- registry ----

void PluginPanelRoot::RegisterView(View* view) {
    // A view is listed once, however often it registers; a duplicate would be drawn twice by the
    // area walks.
    if (view && !IsRegistered(view)) {
        viewList.push_back(view);
        ++viewListChanges;
    }
}

bool PluginPanelRoot::IsRegistered(View* view) const {
    return std::find(viewList.begin(), viewList.end(), view) != viewList.end();
}

void PluginPanelRoot::UnregisterView(View* view) {
    viewList.erase(std::remove(viewList.begin(), viewList.end(), view), viewList.end());
    // Drawing walks compare this counter with the value at their start to learn that their
    // snapshot may hold views that are gone.
    ++viewListChanges;
    // Any input role the view held ends with it, so no later event is sent to a destroyed view.
    for (View** p : {&captured, &hoverView, &focusView, &targetView, &markedView})
        if (*p == view) *p = nullptr;
}

// ---- opening, showing ----

bool PluginPanelRoot::ViewOpen(bool enable, bool show, bool layout) {
    if (!View::ViewOpen(enable, show, layout)) return false;
    // Walked as a copy because the hooks may add or remove views. A pointer is looked up in the
    // live list before it is used, as its view may be gone.
    const std::vector<View*> views = viewList;
    for (View* v : views)
        if (IsRegistered(v)) v->ViewPanelOpened();
    // Copied afresh, so views registered by the first round are notified too. One refusal ends the
    // opening with false, and the views after it are not asked.
    for (View* v : std::vector<View*>(viewList))
        if (IsRegistered(v) && !v->ViewNotify(ViewEvent::PanelOpen, nullptr)) return false;
    ViewInvalidateRect(FloatRect{});
    return true;
}

void PluginPanelRoot::ViewShow(bool redraw) {
    View::ViewShow(redraw);
    PluginWindowShow(true);
}

void PluginPanelRoot::ViewHide(bool redraw) {
    View::ViewHide(redraw);
    PluginWindowShow(false);
}

FloatRect& PluginPanelRoot::ViewGetWindowRect(FloatRect& out) {
    gui::Rect r;
    PluginWindowGetParentRect(r);
    out = FloatRect{float(r.left), float(r.top), float(r.right), float(r.bottom)};
    return out;
}

FloatPoint& PluginPanelRoot::ViewGetWindowOrigin(FloatPoint& out) {
    FloatRect r;
    ViewGetWindowRect(r);
    out = FloatPoint{r.left, r.top};
    return out;
}

// ---- coordinates: window coordinates are those of the host window ----

void PluginPanelRoot::ViewWindowToScreenPoint(FloatPoint& p) {
    // Back to the panel window's own client area, which the window system converts.
    p.x -= windowRect.left;
    // With windowRect.left at 20, a host x of 50 becomes 30 in the panel window.
    p.y -= windowRect.top;
    PluginWindowLocalToScreen(p);
}

void PluginPanelRoot::ViewWindowToScreenRect(FloatRect& r) {
    FloatPoint a{r.left, r.top}, b{r.right, r.bottom};
    ViewWindowToScreenPoint(a);
    ViewWindowToScreenPoint(b);
    r = FloatRect{a.x, a.y, b.x, b.y};
}

void PluginPanelRoot::ViewScreenToWindowPoint(FloatPoint& p) {
    // The reverse of ViewWindowToScreenPoint, so the steps are reversed as well: first to the
    // client area, then the window's offset is added.
    PluginWindowScreenToLocal(p);
    p.x += windowRect.left;
    p.y += windowRect.top;
}

void PluginPanelRoot::ViewLocalToScreenRect(FloatRect& r) {
    ViewLocalToWindowRect(r);
    ViewWindowToScreenRect(r);
}
void PluginPanelRoot::ViewLocalToScreenPoint(FloatPoint& p) {
    ViewLocalToWindowPoint(p);
    ViewWindowToScreenPoint(p);
}
void PluginPanelRoot::ViewPanelToScreenRect(FloatRect& r) {
    ViewPanelToWindowRect(r);
    ViewWindowToScreenRect(r);
}
void PluginPanelRoot::ViewPanelToScreenPoint(FloatPoint& p) {
    ViewPanelToWindowPoint(p);
    ViewWindowToScreenPoint(p);
}

void PluginPanelRoot::ViewOnResized() {
    // Sizes can change before the window is created; there is nothing to move then.
    if (!Window()) return;
    FloatPoint tl{frame.left, frame.top};
    ViewPanelToWindowPoint(tl);
    gui::MoveWindow(Window(), SaturatingInt(tl.x), SaturatingInt(tl.y), SaturatingInt(Width()),
                    SaturatingInt(Height()), true);
}

void PluginPanelRoot::PluginRootResizeWindow(int32_t width, int32_t height, int32_t) {
    graphics::GdiRegion exposed;
    PluginWindowResizeParent(exposed, width, height, false);
}

// ---- ports and drawing ----

bool PluginPanelRoot::ViewAcquirePort(DrawPort*& out) {
    return PluginWindowBeginDraw(out);
}

void PluginPanelRoot::ViewReleasePort(DrawPort*& port) {
    PluginWindowEndDraw(port);
    // Cleared so that the caller does not go on drawing through a finished port.
    port = nullptr;
}

bool PluginPanelRoot::PluginRootOpenAreaPort(DrawPort*& out, const FloatRect& rect) {
    return PluginWindowBeginDrawRect(
        out, gui::Rect{int32_t(rect.left), int32_t(rect.top), int32_t(rect.right), int32_t(rect.bottom)});
}

void PluginPanelRoot::PluginRootCloseAreaPort(DrawPort*& port) {
    PluginWindowEndDrawRect(port);
}

void PluginPanelRoot::ViewDraw(DrawPort* port) {
    // Stays null when the caller passes a port, so the end of the method closes just a port opened
    // here.
    DrawPort* own = nullptr;
    if (!port) {
        if (!PluginWindowBeginDraw(own)) return;
        port = own;
    }
    if (ViewSetupPort(port)) ViewDrawContent(port);
    // Children are drawn even if the root's own port setup failed. Later children come out on top,
    // the reverse of the order HitChild searches in.
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]) children[i]->ViewDraw(port);
    if (own) PluginWindowEndDraw(own);
}

int32_t PluginPanelRoot::ViewDrawArea(DrawPort* port, const FloatRect* rect, View* view, bool drawView) {
    FloatRect area;
    // The area is cut to the root's frame. The result of the method is the number of views drawn,
    // 0 when nothing overlaps or no port opens.
    if (!RectIntersect(area, frame, rect ? *rect : frame)) return 0;
    DrawPort* own = nullptr;
    if (!port) {
        if (!PluginRootOpenAreaPort(own, area)) return 0;
        port = own;
    }
    int32_t count = 0;
    auto drawable = [](View* v) { return v && v->visibility == 2 && !v->FrameEmpty(); };
    // Prepares the port for one view: the origin goes to its top left corner and the clip to its
    // overlap with the area. False means the view is to be skipped.
    auto clipTo = [&](View* v, FloatRect& clip) {
        if (!RectIntersect(clip, v->frame, area)) return false;
        port->SetPortOrigin(FloatPoint{v->frame.left, v->frame.top});
        return port->SetClipRect(clip);
    };
    FloatRect clip;
    // An opaque view covers what lies behind it, so it is drawn alone and the walk over the other
    // views is skipped.
    if (view && drawView && view->ViewIsOpaque() && drawable(view)) {
        if (clipTo(view, clip)) {
            // Set just for the length of this one call, so drawing code can tell that the rest of
            // the area is not being redrawn.
            drawingAlone = 1;
            view->ViewDrawContent(port);
            drawingAlone = 0;
            ++count;
        }
    } else {
        // Read before the snapshot is taken, so a change during the walk shows as a difference.
        const uint32_t changes = viewListChanges;
        const ViewListSnapshot snapshot(viewList);
        for (View* v : snapshot.Views()) {
            // Drawing may take views off the list: only then is each one looked up.
            if ((viewListChanges != changes && !IsRegistered(v)) || v == view ||
                (view && v->parent == view) || !drawable(v) || Apart(v->frame, area))
                continue;
            if (clipTo(v, clip)) {
                v->ViewDrawContent(port);
                ++count;
            }
        }
        // The given view was left out of the walk with its direct children and comes last, through
        // ViewDraw instead of its content alone. With drawView false they stay out altogether,
        // which gives what lies around and behind the view.
        if (view && drawView && drawable(view) && clipTo(view, clip)) {
            view->ViewDraw(port);
            ++count;
        }
    }
    if (own) PluginRootCloseAreaPort(own);
    return count;
}

int32_t PluginPanelRoot::ViewDrawAreaRegion(ImagePort* port, const FloatRect* rect, View* view,
                                            bool drawView) {
    FloatRect area;
    // Unlike ViewDrawArea, this one opens no port of its own; without one it draws nothing.
    if (!port || !RectIntersect(area, frame, rect ? *rect : frame)) return 0;
    int32_t count = 0;
    auto drawable = [](View* v) { return v && v->visibility == 2 && !v->FrameEmpty(); };
    auto clipTo = [&](View* v) {
        FloatRect clip;
        if (!RectIntersect(clip, v->frame, area)) return false;
        port->SetOrigin(FloatPoint{v->frame.left, v->frame.top});
        // An offset left by the view drawn before would shift this one's clip.
        port->SetClipOffset(graphics::IntPoint{0, 0});
        port->SetClipRect(graphics::IntRect{int32_t(clip.left), int32_t(clip.top), int32_t(clip.right),
                                            int32_t(clip.bottom)});
        // Tested after the cast to whole pixels: an overlap from 10.2 to 10.8 becomes 10 to 10,
        // and the view is skipped.
        return !port->clip.Empty();
    };
    if (view && drawView && view->ViewIsOpaque() && drawable(view)) {
        if (clipTo(view)) {
            drawingAlone = 1;
            view->ViewDrawRegionContent(port);
            drawingAlone = 0;
            ++count;
        }
        return count;
    }
    const uint32_t changes = viewListChanges;
    const ViewListSnapshot snapshot(viewList);
    for (View* v : snapshot.Views()) {
        // Drawing may take views off the list: only then is each one looked up.
        if ((viewListChanges != changes && !IsRegistered(v)) || v == view || (view && v->parent == view) ||
            !drawable(v))
            continue;
        if (clipTo(v)) {
            v->ViewDrawRegionContent(port);
            ++count;
        }
    }
    if (view && drawView && drawable(view) && clipTo(view)) {
        view->ViewDrawRegion(port);
        ++count;
    }
    return count;
}

void PluginPanelRoot::PluginRootCopyPixels(const FloatRect& destination, const FloatRect& source,
                                           View* view) {
    // Without a view the root's own visible part limits the copy.
    const FloatRect& clipRect = view ? view->visibleRect : visibleRect;
    graphics::GdiRegion clip(graphics::IntRect{int32_t(clipRect.left), int32_t(clipRect.top),
                                               int32_t(clipRect.right), int32_t(clipRect.bottom)});
    const gui::Rect d{int32_t(destination.left), int32_t(destination.top), int32_t(destination.right),
                      int32_t(destination.bottom)};
    // Just the corner of the source is passed on, so the destination alone sets the size.
    PluginWindowCopyArea(d, gui::Point{int32_t(source.left), int32_t(source.top)}, clip);
}

bool PluginPanelRoot::SinkPaint(const PanelInputEvent&) {
    const gui::Rect r{0, 0, int32_t(contentSize.x), int32_t(contentSize.y)};
    DrawPort* port = nullptr;
    // The paint event counts as handled even if no port could be had.
    if (PluginWindowBeginPaint(port, r, 1)) {
        ViewDraw(port);
        PluginWindowEndPaint(port);
    }
    return true;
}

// ---- input ----

bool PluginPanelRoot::PluginRootRecordMouse(FloatPoint p) {
    // Both points at -1000 mean that no position has been recorded yet, so the first one fills
    // both.
    if (previousMouse.x == -1000 && lastMouse.x == -1000) {
        lastMouse = previousMouse = p;
        return true;
    }
    // After 10, 10 a move to 12, 10 keeps 10, 10 as the previous point and returns true. The same
    // point again returns false, which SinkMouseMove uses to drop repeats.
    if (p.x != lastMouse.x || p.y != lastMouse.y) {
        previousMouse = lastMouse;
        lastMouse = p;
        return true;
    }
    return false;
}

View* PluginPanelRoot::HitChild(FloatPoint p, bool ignoreEnable) {
    // From the last child to the first, because later children are drawn over earlier ones and the
    // topmost must win.
    for (size_t i = children.size(); i-- > 0;) {
        View* hit = nullptr;
        if (children[i] && children[i]->ViewHitTest(p, hit, false, ignoreEnable)) return hit;
    }
    return nullptr;
}

bool PluginPanelRoot::SinkMouseDown(const PanelInputEvent& event, int32_t data) {
    const FloatPoint p{float(event.x), float(event.y)};
    PluginRootRecordMouse(p);
    // A press while a view still holds the mouse is passed on as a drag; capture, target and focus
    // stay as they are.
    if (captured) {
        captured->ViewMouseDrag(event);
        return true;
    }
    View* hit = HitChild(p, false);
    // A press that hits no child is captured by the root itself, while the target becomes null.
    captured = hit ? hit : this;
    targetView = hit;
    released = 0;
    PluginRootFocusClick(event);
    // Focus hooks may have destroyed the view that was hit.
    if (captured) captured->ViewMouseButton(event, true, data);
    return true;
}

bool PluginPanelRoot::SinkMouseUp(const PanelInputEvent& event, int32_t data) {
    PluginRootRecordMouse(FloatPoint{float(event.x), float(event.y)});
    if (captured && !released) {
        View* v = captured;
        // Set before the call, so a nested mouse-up does not deliver the release twice.
        released = 1;
        v->ViewMouseButton(event, false, data);
    }
    // Cleared after the release was delivered, so the view still counts as captured while it
    // handles it.
    captured = nullptr;
    return true;
}

bool PluginPanelRoot::PluginRootClick(const PanelInputEvent& event, intptr_t data) {
    // Ends a press still in progress first, so its view gets the release before the click is
    // handled.
    SinkMouseUp(event, int32_t(data));
    captured = nullptr;
    const FloatPoint p{float(event.x), float(event.y)};
    PluginRootRecordMouse(p);
    View* hit = HitChild(p, false);
    // Here the root stands in when no child is hit, unlike in SinkMouseDown.
    targetView = hit ? hit : this;
    PluginRootFocusClick(event);
    // Tested again because the focus hooks may have destroyed the target.
    if (targetView) targetView->ViewClick(event, data);
    return true;
}

bool PluginPanelRoot::PluginRootTargetRequest(intptr_t arg) {
    return targetView ? targetView->ViewTargetRequest(arg) : false;
}

bool PluginPanelRoot::SinkCharacter(const PanelInputEvent& event) {
    // Characters go to the target of the last press or click, not to focusView; without a target
    // they are reported as unhandled.
    return targetView ? targetView->ViewKeyChar(int32_t(event.code)) : false;
}

bool PluginPanelRoot::SinkMouseMove(const PanelInputEvent& event) {
    if (!PluginRootRecordMouse(FloatPoint{float(event.x), float(event.y)})) return true;
    // The position is read from the system and converted to the panel window's client area instead
    // of being taken from the event.
    gui::Point cursor = gui::GetCursorPos();
    if (Window()) gui::ScreenToClient(Window(), &cursor);
    if (Inside(frame, float(cursor.x), float(cursor.y)))
        PluginRootTrackHover(graphics::IntPoint{cursor.x, cursor.y});
    return true;
}

// The states passed on are 0 when the pointer enters a view, 1 when it moves within the same one
// and 2 when it leaves. Moving from one view to another sends 2 to the old one and then 0 to the
// new one.
void PluginPanelRoot::PluginRootTrackHover(graphics::IntPoint point) {
    const FloatPoint p{float(point.x), float(point.y)};
    if (hoverView) {
        View* hit = HitChild(p, true);
        View* old = hoverView;
        if (hit && hit != old) {
            old->ViewSetHoverState(&p, 2);
            hoverView = hit;
            hit->ViewSetHoverState(&p, 0);
        } else if (hit) {
            hit->ViewSetHoverState(&p, 1);
        } else {
            // Cleared before the call, so the hook already sees that no view is hovered.
            hoverView = nullptr;
            old->ViewSetHoverState(&p, 2);
        }
        return;
    }
    if (View* hit = HitChild(p, false)) {
        hoverView = hit;
        hit->ViewSetHoverState(&p, 0);
    }
}

// Works like the hover tracking, with 0 for focus gained, 1 for a click on the view that has it
// and 2 for focus lost. A click on no child takes the focus away.
void PluginPanelRoot::PluginRootFocusClick(const PanelInputEvent& event) {
    const FloatPoint p{float(event.x), float(event.y)};
    if (focusView) {
        View* hit = HitChild(p, true);
        View* old = focusView;
        if (hit && hit != old) {
            focusView = hit;
            old->ViewSetFocusState(2);
            // The old view's hook may have moved the focus or destroyed the new view, which clears
            // focusView; the new view is told just if it still holds the focus.
            if (focusView == hit) hit->ViewSetFocusState(0);
        } else if (hit) {
            hit->ViewSetFocusState(1);
        } else {
            focusView = nullptr;
            old->ViewSetFocusState(2);
        }
        return;
    }
    if (View* hit = HitChild(p, false)) {
        focusView = hit;
        hit->ViewSetFocusState(0);
    }
}

void PluginPanelRoot::PluginRootSetFocus(View* view) {
    if (!view) return;
    // Sent even if the view already has the focus; it then gets 2 followed by 0.
    if (focusView) focusView->ViewSetFocusState(2);
    focusView = view;
    view->ViewSetFocusState(0);
}

void PluginPanelRoot::PluginRootBringToFront(View* view) {
    if (!view) return;
    // Each ancestor is moved to the end of its siblings as well, or the view would stay behind
    // whatever covers its parent. Among A, B, C, raising B gives A, C, B.
    for (View* v = view; v && v->parent; v = v->parent) {
        auto& siblings = v->parent->children;
        auto it = std::find(siblings.begin(), siblings.end(), v);
        if (it != siblings.end()) std::rotate(it, it + 1, siblings.end());
    }
    // The area walks follow the flat list, so the view moves to its end too. No view leaves the
    // list, so the change counter stays.
    auto it = std::find(viewList.begin(), viewList.end(), view);
    if (it != viewList.end()) std::rotate(it, it + 1, viewList.end());
}

void PluginPanelRoot::PluginRootSetCursor(int32_t code) {
    // A repeated code costs no system call.
    if (code == cursorCode) return;
    cursorCode = code;
    userData2 = uint32_t(code);
    int shape = gui::IDC_ARROW;
    // The code is read back as signed: -4 is stored as 0xFFFFFFFC, comes back as -4 and selects
    // the text beam. Codes without a case, 0 among them, give the arrow.
    switch (int32_t(ViewGetUserData2())) {
    case -1:
        shape = gui::IDC_CROSS;
        break;
    case -2:
    case -3:
        shape = gui::IDC_HELP;
        break;
    case -4:
        shape = gui::IDC_IBEAM;
        break;
    case -5:
        shape = gui::IDC_WAIT;
        break;
    default:
        break;
    }
    gui::HCURSOR cursor = gui::LoadSystemCursor(shape);
    if (!cursor) cursor = gui::LoadSystemCursor(gui::IDC_ARROW);
    if (cursor) gui::SetCursor(cursor);
}

void PluginPanelRoot::PluginRootReset() {
    captured = nullptr;
    released = 1;
    drawingAlone = userEdited = 0;
    // Cleared before the children are deleted, so nothing points into the tree while it goes.
    hoverView = focusView = targetView = markedView = nullptr;
    previousMouse = lastMouse = FloatPoint{0, 0};
    // Matches no case in PluginRootSetCursor, so the next ordinary code differs from it and is
    // applied, even 0.
    cursorCode = 0x7fffffff;
    ViewDeleteChildren();
    viewList.clear();
}

} // namespace mizar::widgets
