#include "widgets/core/view.h"
#include "widgets/core/view_hit_area.h"

#include "widgets/core/panel_root.h"
#include "widgets/core/view_placement.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace mizar::widgets {

namespace {

bool Inside(const FloatRect& r, FloatPoint p) {
    return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
}

void Offset(FloatRect& r, FloatPoint d) {
    r.left += d.x;
    r.right += d.x;
    r.top += d.y;
    r.bottom += d.y;
}

float RoundHalfAway(float v) {
    return std::trunc(v >= 0 ? v + 0.5f : v - 0.5f);
}

} // namespace

int32_t SaturatingInt(float value) {
    return graphics::FastTruncate(value);
}

bool RectIntersect(FloatRect& out, const FloatRect& a, const FloatRect& b) {
    FloatRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    if (r.right <= r.left || r.bottom <= r.top) {
        out = FloatRect{0, 0, 0, 0};
        return false;
    }
    out = r;
    return true;
}

// ---- construction ----

View::View() {
    LocalTimeMs(creationTime);
}

View::View(View* parentView, const ViewPlacement& placement) : View() {
    ViewInitFromPlacement(parentView, placement);
}

View::View(View* parentView, int32_t viewId, const FloatRect& rect, bool shown, bool enabled) : View() {
    ViewPlacement p;
    MakeViewPlacement(p, viewId, SaturatingInt(rect.left), SaturatingInt(rect.top),
                      SaturatingInt(rect.right - rect.left), SaturatingInt(rect.bottom - rect.top), shown,
                      enabled, 1, 1, 0, 0);
    ViewInitFromPlacement(parentView, p);
}

void View::ViewInitFromPlacement(View* parentView, const ViewPlacement& p) {
    ViewDeleteChildren();
    id = p.id;
    userData = userData2 = 0;
    root = nullptr;
    parent = parentView;
    std::copy(p.stickyEdges, p.stickyEdges + 4, stickyEdges);
    scrollOffset = p.scrollOffset;
    contentSize = p.contentSize;
    scrollStep = FloatPoint{1.0f, 1.0f};
    visibility = enableState = focusState = hoverState = 0;
    FloatRect f = p.frame;
    if (f.right == f.left || f.bottom == f.top) f = FloatRect{0, 0, p.sizeHintC.x, p.sizeHintC.y};
    sizeHintA = p.sizeHintA;
    sizeHintB = p.sizeHintB;
    sizeHintC = p.sizeHintC;
    marginB = p.marginB;
    marginC = p.marginC;
    if (p.initiallyShown) visibility = 1;
    if (p.initiallyEnabled) enableState = 1;
    if (parentView) parentView->ViewAddChild(this);
    frame = visibleRect = hotRect = f;
    placedSize = FloatPoint{f.right - f.left, f.bottom - f.top};
}

View::~View() {
    // Whichever way a view goes, nothing keeps pointing at it.
    if (parent) {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        parent = nullptr;
    }
    if (root) root->UnregisterView(this);
    root = nullptr;
    ViewDeleteChildren();
    ReleaseListeners(this);
}

// ---- tree ----

void View::ViewAddChild(View* child) {
    if (!child) return;
    children.push_back(child);
    PluginPanelRoot* r = root ? root : AsRoot();
    child->parent = this;
    if (r) {
        // A subtree built before it was attached joins the registry with it.
        std::vector<View*> pending{child};
        while (!pending.empty()) {
            View* v = pending.back();
            pending.pop_back();
            v->root = r;
            r->RegisterView(v);
            for (View* c : v->children)
                if (c) pending.push_back(c);
        }
    }
    ViewChildAdded(child);
}

void View::ViewRemoveChild(View* child) {
    auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end()) return;
    child->parent = nullptr;
    children.erase(it);
    if (child->root && child->root->IsRegistered(child)) {
        std::vector<View*> pending{child};
        PluginPanelRoot* r = child->root;
        while (!pending.empty()) {
            View* v = pending.back();
            pending.pop_back();
            r->UnregisterView(v);
            v->root = nullptr;
            for (View* c : v->children)
                if (c) pending.push_back(c);
        }
    }
}

void View::ViewDeleteChildren() {
    // Each child's destructor takes itself out of the array; work on a copy.
    std::vector<View*> doomed;
    doomed.swap(children);
    for (View* c : doomed) {
        if (!c) continue;
        c->parent = nullptr;
        delete c;
    }
}

bool View::ViewFindChildById(int32_t wanted, View*& out) {
    if (id == wanted) {
        out = this;
        return true;
    }
    for (View* c : children)
        if (c && c->ViewFindChildById(wanted, out)) return true;
    return false;
}

View* View::ViewGetPanelTarget() {
    return root ? root->ViewGetPanelTarget() : nullptr;
}

void View::ViewTakeFocus() {
    if (root) root->PluginRootSetFocus(this);
}

void View::ViewBringToFront() {
    if (root) root->PluginRootBringToFront(this);
}

void View::ViewReparent(View* newParent, float x, float y, int32_t) {
    if (parent) parent->ViewRemoveChild(this);
    if (!newParent) return;
    newParent->ViewAddChild(this);
    ViewOffsetBy(FloatPoint{x + newParent->frame.left - frame.left, y + newParent->frame.top - frame.top});
}

gui::HWND View::ViewGetWindowHandle() {
    return root ? root->ViewGetWindowHandle() : nullptr;
}

void View::ViewMarkInRoot(bool flag) {
    if (root) root->PluginRootMarkView(this, flag);
}

void View::ViewSetPanelEdited(bool flag) {
    if (root) root->ViewSetPanelEdited(flag);
}

bool View::ViewIsPanelEdited() {
    return root ? root->ViewIsPanelEdited() : false;
}

PluginPanelRoot* View::AsRoot() {
    return nullptr;
}

// ---- sizes ----

float View::ViewGetSizeAWidth() {
    return sizeHintA.x + marginB.x + marginC.x;
}
float View::ViewGetSizeBWidth() {
    return sizeHintB.x + marginB.x + marginC.x;
}
float View::ViewGetSizeCWidth() {
    return sizeHintC.x + marginB.x + marginC.x;
}
float View::ViewGetSizeAHeight() {
    return sizeHintA.y + marginB.y + marginC.y;
}
float View::ViewGetSizeBHeight() {
    return sizeHintB.y + marginB.y + marginC.y;
}
float View::ViewGetSizeCHeight() {
    return sizeHintC.y + marginB.y + marginC.y;
}

FloatRect& View::ViewGetWindowRect(FloatRect& out) {
    if (root) return root->ViewGetWindowRect(out);
    out = FloatRect{};
    return out;
}

FloatPoint& View::ViewGetWindowOrigin(FloatPoint& out) {
    if (root) return root->ViewGetWindowOrigin(out);
    out = FloatPoint{};
    return out;
}

FloatRect& View::ViewGetContentRect(FloatRect& out) {
    out = FloatRect{0, 0, contentSize.x, contentSize.y};
    return out;
}

FloatPoint& View::ViewGetContentOrigin(FloatPoint& out) {
    out = FloatPoint{frame.left + scrollOffset.x, frame.top + scrollOffset.y};
    return out;
}

FloatPoint& View::ViewGetContentSize(FloatPoint& out) {
    out = contentSize;
    return out;
}

// ---- opening, closing, messages ----

bool View::ViewOpen(bool enable, bool show, bool layout) {
    if (ViewQueryOpen())
        flags |= ViewFlag::Opened;
    else
        flags &= ~uint32_t(ViewFlag::Opened);
    if (!(flags & ViewFlag::Opened)) return false;
    if (enable) ViewEnable(false);
    if (show) ViewShow(false);
    if (layout) ViewLayout(frame, true);
    return true;
}

bool View::ViewQueryOpen() {
    if (!ViewCanOpen()) return false;
    ViewNotify(ViewEvent::QueryOpen, nullptr);
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i] && !children[i]->ViewQueryOpen()) return false;
    return true;
}

bool View::ViewQueryClose() {
    ViewNotify(ViewEvent::QueryClose, nullptr);
    return true;
}

bool View::ViewQueryCloseAll() {
    if (!ViewQueryClose()) return false;
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i] && !children[i]->ViewQueryClose()) return false;
    return true;
}

void View::ViewSendMessage(intptr_t a, intptr_t b, bool invalidate) {
    ViewSendMessageToTree(a, b, invalidate);
}

void View::ViewSendMessageToTree(intptr_t a, intptr_t b, bool invalidate) {
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]) children[i]->ViewSendMessageToTree(a, b, false);
    ViewOnMessage(a, b);
    ViewNotify(ViewEvent::SendMessageToTree, &a);
    if (invalidate) ViewInvalidateRect(FloatRect{});
}

void View::ViewBroadcastFloat(float x) {
    if (!(x > FLT_EPSILON || x < -FLT_EPSILON)) return;
    ViewOnBroadcastFloat(x);
    ViewNotify(ViewEvent::BroadcastFloat, &x);
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]) children[i]->ViewBroadcastFloat(x);
}

void View::ViewBroadcastArg(intptr_t arg) {
    ViewOnBroadcastArg();
    ViewNotify(ViewEvent::BroadcastArg, nullptr);
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]) children[i]->ViewBroadcastArg(arg);
}

void View::ViewBroadcastSignal() {
    ViewOnBroadcastSignal();
    ViewNotify(ViewEvent::BroadcastSignal, nullptr);
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]) children[i]->ViewBroadcastSignal();
}

void View::ViewNotifyArg(intptr_t arg) {
    ViewNotify(ViewEvent::NotifyArg, nullptr);
    ViewOnNotifyArg(arg);
}

void View::ViewChildAdded(View* child) {
    if (ViewNotify(ViewEvent::ChildAdded, child)) ViewOnChildAdded(child);
}

void View::ViewChildRemoved(intptr_t arg) {
    if (ViewNotify(ViewEvent::ChildRemoved, reinterpret_cast<void*>(arg))) ViewOnChildRemoved(arg);
}

// ---- states ----

void View::ViewSetVisibility(int32_t request, bool redraw) {
    const int32_t old = visibility;
    auto pass = [this, redraw](int32_t from, int32_t to) {
        for (size_t i = 0; i < children.size(); ++i)
            if (children[i] && children[i]->visibility == from) children[i]->ViewSetVisibility(to, redraw);
    };
    if (request == 2) {
        if (!parent || parent->visibility == 2) {
            visibility = 2;
            pass(1, 2);
        } else {
            visibility = 1;
        }
    } else if (request == 0) {
        if (!parent) {
            visibility = 0;
            pass(2, 1);
        } else if (parent->visibility == 2) {
            visibility = 1;
            pass(2, 1);
        } else {
            visibility = 0;
        }
    } else if (request == 1) {
        visibility = 1;
        pass(2, 1);
    }
    if (visibility == old) return;
    ViewOnVisibilityChanged(visibility == 2);
    ViewNotify(ViewEvent::Visibility, nullptr);
    if (redraw) ViewRedrawNow(nullptr, nullptr);
}

void View::ViewSetEnabled(int32_t request, bool redraw) {
    const int32_t old = enableState;
    auto pass = [this, redraw](int32_t from, int32_t to) {
        for (size_t i = 0; i < children.size(); ++i)
            if (children[i] && children[i]->enableState == from) children[i]->ViewSetEnabled(to, redraw);
    };
    if (request == 2) {
        if (!parent || parent->enableState == 2) {
            enableState = 2;
            pass(1, 2);
        }
    } else if (request == 0) {
        if (!parent) {
            enableState = 0;
            pass(2, 1);
        } else if (parent->enableState == 2) {
            enableState = 1;
            pass(2, 1);
        }
    } else if (request == 1) {
        enableState = 1;
        pass(2, 1);
    }
    if (enableState == old) return;
    ViewOnEnableChanged(enableState == 2);
    ViewNotify(ViewEvent::Enable, nullptr);
    if (redraw) ViewInvalidateRect(FloatRect{});
}

void View::ViewSetFlag0(bool on, bool redraw) {
    if (bool(flags & ViewFlag::Flag0) == on) return;
    flags = on ? flags | ViewFlag::Flag0 : flags & ~uint32_t(ViewFlag::Flag0);
    ViewNotify(ViewEvent::Flag0, nullptr);
    ViewOnFlag0Changed(flags & ViewFlag::Flag0);
    if (redraw) ViewInvalidateRect(FloatRect{});
}

namespace {
int32_t StateOfRequest(int32_t request, int32_t old) {
    switch (request) {
    case 0:
        return 2;
    case 1:
        return 1;
    case 2:
        return 0;
    default:
        return old;
    }
}
} // namespace

void View::ViewSetFocusState(int32_t request) {
    focusState = StateOfRequest(request, focusState);
    if (ViewNotify(ViewEvent::FocusState, nullptr)) ViewOnFocusChanged(request);
}

void View::ViewSetHoverState(const FloatPoint* point, int32_t request) {
    hoverState = StateOfRequest(request, hoverState);
    if (ViewNotify(ViewEvent::HoverState, nullptr)) ViewOnHoverChanged(point, request);
}

// ---- geometry ----

void View::ViewSetSize(FloatPoint size, bool redraw) {
    ViewResizeBy(FloatPoint{size.x - Width(), size.y - Height()}, redraw);
}

void View::ViewResizeBy(FloatPoint delta, bool redraw) {
    if (delta.x == 0 && delta.y == 0) return;
    ViewParentResized(delta);
    ViewLayout(frame, false);
    if (redraw) ViewInvalidateRect(FloatRect{});
}

void View::ViewMoveTo(FloatPoint p, bool redraw) {
    ViewMoveBy(FloatPoint{p.x - frame.left, p.y - frame.top}, redraw);
}

void View::ViewMoveBy(FloatPoint delta, bool redraw) {
    ViewOffsetBy(delta);
    ViewLaidOut();
    if (redraw) ViewInvalidateRect(FloatRect{});
}

void View::ViewSetHotRect(const FloatRect& r) {
    hotRect = r;
    if (parent) Offset(hotRect, FloatPoint{parent->frame.left, parent->frame.top});
}

void View::ViewSetVisibleRect(const FloatRect& r) {
    FloatRect cut;
    if (RectIntersect(cut, frame, r)) visibleRect = cut;
}

void View::ViewSetFrame(const FloatRect& rect, bool redraw) {
    const FloatRect old = frame;
    frame = hotRect = visibleRect = rect;
    if (old.right - old.left != rect.right - rect.left || old.bottom - old.top != rect.bottom - rect.top)
        ViewOnResized();
    if (redraw) {
        ViewInvalidateRect(old);
        ViewInvalidateRect(rect);
    }
}

void View::ViewGrowHotRect(float dx, float dy) {
    hotRect.right += dx;
    hotRect.bottom += dy;
}

void View::ViewOffsetBy(FloatPoint delta) {
    if (delta.x == 0 && delta.y == 0) return;
    Offset(frame, delta);
    Offset(hotRect, delta);
    Offset(visibleRect, delta);
    ViewNotify(ViewEvent::OffsetBy, nullptr);
    ViewOnMoved();
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]) children[i]->ViewOffsetBy(delta);
}

void View::ViewParentResized(FloatPoint delta) {
    FloatPoint size = delta, move{0, 0};
    const bool anySticky = stickyEdges[0] || stickyEdges[1] || stickyEdges[2] || stickyEdges[3];
    if (anySticky) {
        size = FloatPoint{0, 0};
        if (stickyEdges[2]) (stickyEdges[0] ? size.x : move.x) = delta.x;
        if (stickyEdges[3]) (stickyEdges[1] ? size.y : move.y) = delta.y;
        if (move.x != 0 || move.y != 0) ViewMoveBy(move, false);
    }
    if (size.x == 0 && size.y == 0) return;
    frame.right += size.x;
    frame.bottom += size.y;
    ViewSetVisibleRect(FloatRect{hotRect.left, hotRect.top, hotRect.right + size.x, hotRect.bottom + size.y});
    ViewNotify(ViewEvent::ParentResized, nullptr);
    ViewOnResized();
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]) children[i]->ViewParentResized(delta);
}

void View::ViewLayout(const FloatRect& rect, bool redraw) {
    ViewPlace(rect, redraw);
    ViewLaidOut();
}

void View::ViewLaidOut() {
    ViewOnLaidOut();
    ViewNotify(ViewEvent::LaidOut, nullptr);
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]) children[i]->ViewLaidOut();
}

void View::ViewPlace(const FloatRect& rect, bool redraw) {
    if (!(flags & ViewFlag::Placed)) {
        if (parent) {
            FloatPoint origin;
            parent->ViewGetContentOrigin(origin);
            Offset(frame, origin);
            Offset(hotRect, origin);
            Offset(visibleRect, origin);
        }
        flags |= ViewFlag::Placed;
    }
    ViewNotify(ViewEvent::Place, nullptr);
    ViewOnPlaced(rect);
    for (size_t i = 0; i < children.size(); ++i) {
        View* c = children[i];
        if (!c) continue;
        c->ViewPlace(c->FrameEmpty() ? rect : c->frame, false);
    }
    if (redraw) ViewInvalidateRect(FloatRect{});
}

FloatPoint& View::ViewScroll(const ScrollRequest& request, FloatPoint& out) {
    out = FloatPoint{0, 0};
    if (request.notify) {
        ScrollRequest copy = request;
        if (!ViewNotify(ViewEvent::Scroll, &copy)) return out;
    }
    const float w = Width(), h = Height();
    const float cw = contentSize.x, ch = contentSize.y;
    float x = scrollOffset.x, y = scrollOffset.y;
    const uint32_t f = request.flags;
    if (f & ScrollFlag::LeftEdge) x = 0;
    if (f & ScrollFlag::TopEdge) y = 0;
    if (f & ScrollFlag::RightEdge) x = cw - w;
    if (f & ScrollFlag::BottomEdge) y = ch - h;
    if (f & ScrollFlag::StepRight) x += scrollStep.x;
    if (f & ScrollFlag::StepLeft) x -= scrollStep.x;
    if (f & ScrollFlag::StepDown) y += scrollStep.y;
    if (f & ScrollFlag::StepUp) y -= scrollStep.y;
    if (f & ScrollFlag::PageRight) x += w;
    if (f & ScrollFlag::PageLeft) x -= w;
    if (f & ScrollFlag::PageDown) y += h;
    if (f & ScrollFlag::PageUp) y -= h;
    if (f & ScrollFlag::ToX) x = -float(request.dx);
    if (f & ScrollFlag::ToY) {
        const float span = ch - h;
        y = span != 0 ? float(request.dy) / span * -span : -float(request.dy);
    }
    x = RoundHalfAway(x);
    y = RoundHalfAway(y);
    x = std::min(std::max(x, w - cw), 0.0f);
    y = std::min(std::max(y, h - ch), 0.0f);
    if (x == scrollOffset.x && y == scrollOffset.y) return out;
    out = FloatPoint{x - scrollOffset.x, y - scrollOffset.y};
    scrollOffset = FloatPoint{x, y};
    ViewOnScrolled(&out);
    for (size_t i = 0; i < children.size(); ++i) {
        View* c = children[i];
        if (!c) continue;
        Offset(c->frame, out);
        Offset(c->hotRect, out);
        Offset(c->visibleRect, out);
        c->ViewOnScrolled(&out);
    }
    return out;
}

// ---- input ----

void View::ViewMouseButton(const PanelInputEvent& event, bool down, intptr_t data) {
    if (!down) {
        ViewOnMouseButton(event, false, data);
        return;
    }
    if (ViewNotify(ViewEvent::MouseButton, &data)) ViewOnMouseButton(event, true, data);
}

void View::ViewMouseDrag(const PanelInputEvent& event) {
    if (ViewNotify(ViewEvent::MouseDrag, nullptr)) ViewOnMouseDrag(event);
}

bool View::ViewKeyChar(int32_t character) {
    return ViewNotify(ViewEvent::KeyChar, &character) ? ViewOnKeyChar(character) : false;
}

void PanelViewSetHitArea(View& view, const FloatRect& area) {
    view.ViewSetHotRect(area);
}

bool View::ViewHitTest(FloatPoint point, View*& out, bool ignoreVisibility, bool ignoreEnable) {
    for (size_t i = children.size(); i-- > 0;) {
        View* c = children[i];
        if (!c) continue;
        View* hit = nullptr;
        if (c->ViewHitTest(point, hit, ignoreVisibility, ignoreEnable)) {
            if (hit->ViewHitTestHook(point)) {
                out = hit;
                return true;
            }
            break;
        }
    }
    const bool visible = ignoreVisibility || (visibility == 2 && !FrameEmpty());
    const bool enabled = ignoreEnable || enableState == 2;
    if (!visible || !enabled) return false;
    if ((Inside(frame, point) || Inside(hotRect, point)) && ViewHitTestHook(point)) {
        out = this;
        return true;
    }
    return false;
}

// ---- coordinates ----

FloatPoint View::WindowOffset() {
    PluginPanelRoot* r = root ? root : AsRoot();
    if (!r) return FloatPoint{0, 0};
    return FloatPoint{r->windowRect.left, r->windowRect.top};
}

namespace {
void Corners(FloatRect& r, void (View::*convert)(FloatPoint&), View& v) {
    FloatPoint a{r.left, r.top}, b{r.right, r.bottom};
    (v.*convert)(a);
    (v.*convert)(b);
    r = FloatRect{a.x, a.y, b.x, b.y};
}
} // namespace

void View::ViewLocalToPanelPoint(FloatPoint& p) {
    p.x += frame.left;
    p.y += frame.top;
}
void View::ViewLocalToPanelRect(FloatRect& r) {
    Corners(r, &View::ViewLocalToPanelPoint, *this);
}
void View::ViewLocalToWindowPoint(FloatPoint& p) {
    const FloatPoint o = WindowOffset();
    p.x += frame.left + o.x;
    p.y += frame.top + o.y;
}
void View::ViewLocalToWindowRect(FloatRect& r) {
    Corners(r, &View::ViewLocalToWindowPoint, *this);
}
void View::ViewLocalToScreenPoint(FloatPoint& p) {
    ViewLocalToWindowPoint(p);
    ViewWindowToScreenPoint(p);
}
void View::ViewLocalToScreenRect(FloatRect& r) {
    ViewLocalToWindowRect(r);
    ViewWindowToScreenRect(r);
}
void View::ViewPanelToLocalPoint(FloatPoint& p) {
    p.x -= frame.left;
    p.y -= frame.top;
}
void View::ViewPanelToLocalRect(FloatRect& r) {
    Corners(r, &View::ViewPanelToLocalPoint, *this);
}
void View::ViewPanelToWindowPoint(FloatPoint& p) {
    const FloatPoint o = WindowOffset();
    p.x += o.x;
    p.y += o.y;
}
void View::ViewPanelToWindowRect(FloatRect& r) {
    Corners(r, &View::ViewPanelToWindowPoint, *this);
}
void View::ViewPanelToScreenPoint(FloatPoint& p) {
    ViewPanelToWindowPoint(p);
    ViewWindowToScreenPoint(p);
}
void View::ViewPanelToScreenRect(FloatRect& r) {
    ViewPanelToWindowRect(r);
    ViewWindowToScreenRect(r);
}
void View::ViewWindowToLocalPoint(FloatPoint& p) {
    const FloatPoint o = WindowOffset();
    p.x -= frame.left + o.x;
    p.y -= frame.top + o.y;
}
void View::ViewWindowToLocalRect(FloatRect& r) {
    Corners(r, &View::ViewWindowToLocalPoint, *this);
}
void View::ViewWindowToPanelPoint(FloatPoint& p) {
    const FloatPoint o = WindowOffset();
    p.x -= o.x;
    p.y -= o.y;
}
void View::ViewWindowToPanelRect(FloatRect& r) {
    Corners(r, &View::ViewWindowToPanelPoint, *this);
}
void View::ViewWindowToScreenPoint(FloatPoint& p) {
    if (root) root->ViewWindowToScreenPoint(p);
}
void View::ViewWindowToScreenRect(FloatRect& r) {
    if (root) root->ViewWindowToScreenRect(r);
}
void View::ViewScreenToLocalPoint(FloatPoint& p) {
    ViewScreenToWindowPoint(p);
    ViewWindowToLocalPoint(p);
}
void View::ViewScreenToLocalRect(FloatRect& r) {
    ViewScreenToWindowRect(r);
    ViewWindowToLocalRect(r);
}
void View::ViewScreenToPanelPoint(FloatPoint& p) {
    ViewScreenToWindowPoint(p);
    ViewWindowToPanelPoint(p);
}
void View::ViewScreenToPanelRect(FloatRect& r) {
    ViewScreenToWindowRect(r);
    ViewWindowToPanelRect(r);
}
void View::ViewScreenToWindowPoint(FloatPoint& p) {
    if (root) root->ViewScreenToWindowPoint(p);
}
void View::ViewScreenToWindowRect(FloatRect& r) {
    Corners(r, &View::ViewScreenToWindowPoint, *this);
}

PanelMenuItem* PluginPanelPopupMenu(PanelMenu& menu, View* view, FloatPoint point, int32_t checkedId) {
    gui::HWND window = view ? view->ViewGetWindowHandle() : nullptr;
    if (!window) return nullptr;
    return PluginPanelPopupMenu(menu, window, point, checkedId);
}

} // namespace mizar::widgets
