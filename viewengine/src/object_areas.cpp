// Object areas: selection by click and rubber band, drags across windows, extent and resizing.
#include "viewengine/object_areas.h"

#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "platform/gui/window.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/spec.h"
#include "viewengine/value_editing.h"

#include <algorithm>
#include <cstdlib>

namespace mizar::view {

namespace {

// Stored in the marker before a hit test searches, so it is what remains whenever the test returns
// 1; a hit replaces it with 0.
constexpr int32_t kNothingHit = 32123;
// Stands in the shared drag record while a rubber band is running. SpecAreaClick puts 0 back
// before it calls after_rubber_band.
constexpr uint16_t kBandMarker = 33413;
constexpr int32_t kExtentMargin = 7;

// The right and bottom edges are outside: with left 10 and right 20, x 10 is in and x 20 is out,
// so two rectangles that share an edge never both claim a point.
bool Contains(const ObjRect& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Lets a band be pulled in any direction: from (50, 40) to (10, 60) it gives left 10, top 40,
// right 50, bottom 60.
ObjRect Normalised(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Area coordinates of a point in the view's window.
int32_t LocalX(const ObjectAreaView& v, int32_t wx) { return wx - v.origin_x + v.scroll_x; }
// Undoes the origin minus scroll shift used for drawing. With origin_y 20 and scroll_y 100, window
// y 30 is area y 110.
int32_t LocalY(const ObjectAreaView& v, int32_t wy) { return wy - v.origin_y + v.scroll_y; }

void FrameXor(const ObjRect& r) {
    app::FrameBoxXor(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The default XOR frame: into the window's back buffer when it is an editor window, else on the
// current device.
void DefaultXor(const AreaWindow* w, const ObjRect& r) {
    if (r.empty()) return;
    if (w && w->record) {
        // The callback context is an untyped non-const pointer, so it gets a copy of the
        // rectangle. If DrawIntoWindowNow returns false, the frame goes to the current device
        // below.
        ObjRect copy = r;
        if (DrawIntoWindowNow(w->record, [](void* c) { FrameXor(*static_cast<ObjRect*>(c)); }, &copy)) return;
    }
    FrameXor(r);
}

void Redraw(const ObjectAreaView& view, AreaObject* o) {
    if (view.table && view.table->draw_one) view.table->draw_one(view.table->owner, view, o);
}

} // namespace

AreaDragHooks& ObjectAreaHooks() {
    static AreaDragHooks hooks;
    return hooks;
}

// The state of the gesture in progress, shared by clicks, bands and drags. Callbacks receive a
// pointer to its drag record, and a second gesture started before the first ends would overwrite
// it.
ObjectAreaGlobals& ObjectAreas() {
    static ObjectAreaGlobals g;
    return g;
}

ObjRect ObjRectOf(const AreaObject& o) { return {o.x, o.y, o.x + o.width, o.y + o.height}; }

ObjRect IntersectObjRects(const ObjRect& a, const ObjRect& b) {
    ObjRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    // An empty overlap becomes the zero rectangle, so callers never see crossed edges from
    // rectangles that lie apart.
    if (r.empty()) return {};
    return r;
}

void SpecAreaViewFromContent(ObjectAreaView* view, const uint8_t* content) {
    if (!view || !content) return;
    view->width = ContentU16(content, content::kWidth);
    view->height = ContentU16(content, content::kHeight);
    view->scroll_x = int32_t(ContentU32(content, content::kHPosition));
    view->scroll_y = int32_t(ContentU32(content, content::kVPosition));
    const int16_t layer = ContentI16(content, content::kLayer);
    // The mark for "no layer chosen" turns into 0, the value with which AreaObjectShown applies no
    // layer filter.
    view->layer = layer == content::kLayerNotChosen ? 0 : layer;
}

void SpecAreaWindowFromContent(AreaWindow* w, const uint8_t* content, app::WindowRecord* record,
                               ObjectAreaView* view) {
    if (!w || !content) return;
    w->content_type = ContentType(content);
    w->area = view;
    w->record = record;
    // Bit 0x2 of the content flags is the window's decoration, which every object window
    // carries; only a locked area keeps its objects where they are.
    w->drag_allowed = !(view && view->locked);
    // Drops and drags compare against screen points, so the client corner is converted to screen
    // coordinates. Without a window the four fields keep the values they had.
    if (record && record->window) {
        const gui::Rect client = gui::GetClientRect(record->window);
        gui::Point at{0, 0};
        gui::ClientToScreen(record->window, &at);
        w->left = at.x, w->top = at.y, w->width = client.width(), w->height = client.height();
    }
}

// The content fields are unsigned, so negative values are raised to 0 here; stored as they are,
// they would read back as huge numbers.
void SpecAreaViewToContent(const ObjectAreaView& view, uint8_t* content) {
    if (!content) return;
    SetContentU32(content, area::kExtentWidth, uint32_t(std::max(0, view.content_width)));
    SetContentU32(content, area::kExtentHeight, uint32_t(std::max(0, view.content_height)));
    SetContentU32(content, content::kHPosition, uint32_t(std::max(0, view.scroll_x)));
    SetContentU32(content, content::kVPosition, uint32_t(std::max(0, view.scroll_y)));
}

// A negative selection hides an object whatever its layer. Otherwise layer 1 objects appear on
// every layer: a view on layer 3 shows layers 3 and 1 but not 2, and a view on layer 0 shows all
// of them.
bool AreaObjectShown(const ObjectAreaView& view, const AreaObject& o) {
    if (o.selection < 0) return false;
    return view.layer == 0 || o.layer == view.layer || o.layer == 1;
}

// Copies the table's list of pointers, stopping at the end pointer or at the first null entry.
// Callers loop over the copy but write to the real objects. A missing table or list gives an empty
// result.
std::vector<AreaObject*> AreaObjects(const ObjectAreaView& view) {
    std::vector<AreaObject*> out;
    if (!view.table || !view.table->list) return out;
    AreaObject* const* end = nullptr;
    AreaObject* const* first = view.table->list(view.table->owner, &end);
    if (!first || !end) return out;
    for (AreaObject* const* o = first; o < end && *o; ++o)
        out.push_back(*o);
    return out;
}

// Pass 3 offers every shown object, pass 2 the unselected ones and pass 1 the selected ones, so an
// object can reach the leaf twice and the selected ones come last. The offset x, y is added to the
// object's position, and the clip must be in those same shifted coordinates.
void SpecWalkObjectArea(const ObjectAreaView& view, int32_t x, int32_t y, AreaLeaf leaf, void* ctx,
                        const ObjRect* clip, int32_t margin) {
    if (!leaf) return;
    const std::vector<AreaObject*> objects = AreaObjects(view);
    // True only when bit 0x08 is set while 0x04 and 0x10 are both clear: flags 0x0A skip pass 2,
    // flags 0x18 do not.
    const bool no_unselected_pass = (view.flags & 0x1C) == 8;
    for (int32_t pass = 3; pass >= 1; --pass) {
        if (pass == 2 && no_unselected_pass) continue;
        for (AreaObject* o : objects) {
            if (!AreaObjectShown(view, *o)) continue;
            if ((pass == 2 && o->selection != 0) || (pass == 1 && o->selection == 0)) continue;
            // The object's rectangle is shifted and widened by the margin before the test. An
            // object at x 40, 20 wide, with offset -30 and margin 2 spans 8 to 32.
            if (clip) {
                ObjRect r = ObjRectOf(*o);
                r.left += x - margin, r.right += x + margin, r.top += y - margin, r.bottom += y + margin;
                if (IntersectObjRects(r, *clip).empty()) continue;
            }
            leaf(ctx, pass, x + o->x, y + o->y, o);
        }
    }
}

void SpecDrawObjectArea(ObjectAreaState* state) {
    if (!state || !state->view || !state->view->table || !state->view->table->object) return;
    ObjectAreaView& v = *state->view;
    // The clip is the visible area in window coordinates. A view without a size passes no clip at
    // all, so every shown object is drawn.
    const ObjRect clip{v.origin_x, v.origin_y, v.origin_x + v.width, v.origin_y + v.height};
    SpecWalkObjectArea(
        v, v.origin_x - v.scroll_x, v.origin_y - v.scroll_y,
        [](void* ctx, int32_t pass, int32_t x, int32_t y, AreaObject* o) {
            const ObjectAreaTable* t = static_cast<const ObjectAreaTable*>(ctx);
            // The lambda captures nothing, as the walk takes a plain callback; the table therefore
            // travels in the context pointer and is cast back to const here.
            t->object(t->owner, pass, x, y, o);
        },
        const_cast<ObjectAreaTable*>(v.table), v.width > 0 && v.height > 0 ? &clip : nullptr);
    ++v.redraws;
}

// Returns 0 for a hit and 1 for a miss, with state->hit null on a miss. The state and its view
// must be set. Because selected objects are offered last, a selected object wins over an
// unselected one that overlaps it, even when it comes earlier in the list.
int32_t SpecHitTestObject(ObjectAreaState* state, int32_t wx, int32_t wy) {
    state->hit = nullptr;
    state->marker = kNothingHit;
    const ObjectAreaView& v = *state->view;
    if (v.width > 0 && v.height > 0 &&
        !Contains({v.origin_x, v.origin_y, v.origin_x + v.width, v.origin_y + v.height}, wx, wy))
        return 1;
    struct Probe {
        int32_t x, y;
        AreaObject* hit;
    } probe{LocalX(v, wx), LocalY(v, wy), nullptr};
    // Later passes draw on top, so the last object offered under the point is the one seen.
    SpecWalkObjectArea(v, 0, 0, [](void* ctx, int32_t, int32_t, int32_t, AreaObject* o) {
        Probe* p = static_cast<Probe*>(ctx);
        if (Contains(ObjRectOf(*o), p->x, p->y)) p->hit = o;
    }, &probe);
    if (!probe.hit) return 1;
    state->hit = probe.hit;
    state->marker = 0;
    return 0;
}

// Mode 0 deselects, 1 selects and 2 toggles; another mode leaves the selection alone, but the
// object is still redrawn when a view is given.
void SpecObjectSetSelect(AreaObject* object, ObjectAreaState* state, int32_t mode) {
    if (!object) return;
    if (mode == 0 || mode == 1)
        object->selection = int8_t(mode);
    else if (mode == 2)
        object->selection = object->selection ? 0 : 1;
    if (state && state->view) Redraw(*state->view, object);
}

// Returns how many objects changed, which becomes the click's toggle_count. A null object clears
// the selection. Objects that are not shown, such as those on another layer, keep theirs, and an
// object already in the wanted state is not redrawn.
int32_t SpecSelectOnly(AreaObject* object, ObjectAreaState* state) {
    int32_t redrawn = 0;
    for (AreaObject* o : AreaObjects(*state->view)) {
        if (o == object || !AreaObjectShown(*state->view, *o) || o->selection == 0) continue;
        SpecObjectSetSelect(o, state, 0);
        ++redrawn;
    }
    if (object && object->selection == 0) {
        SpecObjectSetSelect(object, state, 1);
        ++redrawn;
    }
    return redrawn;
}

// The answer steers the caller: 0 for a Shift-click on nothing, 1 when the click set the
// selection, 2 when a plain click met an object that was already selected. Answers 0 and 2 leave
// toggle_count untouched, so a caller that returns it must clear it first.
int32_t SpecClickKind(AreaObject* object, ObjectAreaState* state, const AreaMouse& mouse) {
    ObjectAreaGlobals& g = ObjectAreas();
    if (mouse.shift) {
        if (!object) return 0;
        SpecObjectSetSelect(object, state, 2);
        g.toggle_count = 1;
        // Holding on after a Shift-click that deselected means "drag it": keep it selected.
        if (object->selection == 0 && mouse.still_held && mouse.still_held(mouse.ctx)) {
            SpecObjectSetSelect(object, state, 2);
            g.toggle_count = 2;
        }
        return 1;
    }
    // The other selected objects stay selected here; otherwise pressing on one member of a group
    // would break up the group before it could be dragged.
    if (object && object->selection > 0) return 2;
    g.toggle_count = SpecSelectOnly(object, state);
    return 1;
}

// Compares each object with the previous band and the new one, and flips only those whose overlap
// changed. An object selected beforehand goes from 1 to 0 as the band reaches it and back to 1 as
// the band leaves. This works only if band_old is empty at the start of a gesture.
int32_t SpecRubberBandStep(ObjectAreaState* state, const ObjRect& band) {
    ObjectAreaGlobals& g = ObjectAreas();
    g.band_new = band;
    int32_t toggled = 0;
    for (AreaObject* o : AreaObjects(*state->view)) {
        if (!AreaObjectShown(*state->view, *o)) continue;
        const ObjRect r = ObjRectOf(*o);
        const bool in_old = !IntersectObjRects(r, g.band_old).empty();
        const bool in_new = !IntersectObjRects(r, band).empty();
        if (in_old == in_new) continue;
        // Flipping the lowest bit is enough, because AreaObjectShown has already ruled out
        // negative values.
        o->selection = int8_t(o->selection ^ 1);
        Redraw(*state->view, o);
        ++toggled;
    }
    g.band_old = band;
    g.band_toggled = toggled;
    if (toggled && state->view->table->selection_changed)
        state->view->table->selection_changed(state, &g.drag);
    return toggled;
}

namespace {
// The band in window coordinates, clipped to the area.
void ToggleBand(const ObjectAreaView& v, const ObjRect& band) {
    // The band arrives in area coordinates. Drawing is by XOR, so a second call with the same band
    // and an unchanged view erases the first; each draw must be paired with one erase.
    if (band.empty()) return;
    const int32_t ox = v.origin_x - v.scroll_x, oy = v.origin_y - v.scroll_y;
    ObjRect r{band.left + ox, band.top + oy, band.right + ox, band.bottom + oy};
    if (v.width > 0 && v.height > 0)
        r = IntersectObjRects(r, {v.origin_x, v.origin_y, v.origin_x + v.width, v.origin_y + v.height});
    if (r.empty()) return;
    AreaDragHooks& h = ObjectAreaHooks();
    if (h.xor_band)
        h.xor_band(h.ctx, v, r);
    else
        FrameXor(r);
}
} // namespace

void SpecAreaClick(ObjectAreaView* view, int32_t wx, int32_t wy, const AreaMouse& mouse) {
    if (!view || !view->table) return;
    ObjectAreaState state;
    state.view = view;
    if (view->width > 0 && view->height > 0 &&
        !Contains({view->origin_x, view->origin_y, view->origin_x + view->width, view->origin_y + view->height}, wx,
                  wy))
        return;
    // With no object, a plain click clears the selection, while a Shift-click leaves it so that
    // the band toggles objects on top of it.
    SpecClickKind(nullptr, &state, mouse);
    // The anchor is held in area coordinates, like the objects, so the band can be tested against
    // them directly.
    state.origin_x = LocalX(*view, wx);
    state.origin_y = LocalY(*view, wy);
    ObjectAreaGlobals& g = ObjectAreas();
    g.drag = {};
    g.drag.marker = kBandMarker;
    g.drag.source = view;
    // Must be empty before the first step, or the band of the last gesture would count as the old
    // one and the wrong objects would flip.
    g.band_old = {};
    ObjRect shown{};
    int32_t x = wx, y = wy;
    while (mouse.next && mouse.next(mouse.ctx, &x, &y)) {
        const ObjRect band = Normalised(state.origin_x, state.origin_y, LocalX(*view, x), LocalY(*view, y));
        // Takes the previous band off the screen before the new one goes on. In the first round
        // the previous band is still empty and nothing is drawn.
        ToggleBand(*view, shown);
        ToggleBand(*view, band);
        shown = band;
        SpecRubberBandStep(&state, band);
    }
    // Erases the last band, which the loop leaves on screen when the button is released.
    ToggleBand(*view, shown);
    g.band_old = g.band_new = {};
    g.drag.marker = 0;
    if (view->table->after_rubber_band) view->table->after_rubber_band(&state, &g.drag);
}

// Answers what SpecShowDropTarget has to do: 0 nothing, 1 keep the present mark, 2 remove it, 3
// mark the hit object, 4 move the mark to it. Only an object other than the dragged one, in an
// area that uses the same table as the source, can be marked.
int32_t SpecDropTarget(ObjectAreaState* state, const AreaObject* source, const ObjectAreaView* source_view) {
    const bool same_group = state->target_view && source_view && state->target_view->table == source_view->table;
    const bool had = state->previous_target != nullptr;
    if (same_group && state->hit && state->hit != source) {
        if (state->hit == state->previous_target) return 1;
        // A selected object travels with the drag; marking it would deselect it when unmarked.
        if (state->hit->selection == 0) return had ? 4 : 3;
    }
    return had ? 2 : 0;
}

// The old mark must go before the new one is set, since mode 4 does both and they share
// previous_target. Writing selection 0 restores the old state, because SpecDropTarget picks only
// objects that were unselected.
void SpecShowDropTarget(ObjectAreaState* state) {
    const int32_t mode = state->drop_mode;
    if ((mode == 2 || mode == 4) && state->previous_target) {
        state->previous_target->selection = 0;
        if (state->target_view) Redraw(*state->target_view, state->previous_target);
        state->previous_target = nullptr;
    }
    if ((mode == 3 || mode == 4) && state->hit) {
        state->hit->selection = 1;
        if (state->target_view) Redraw(*state->target_view, state->hit);
        state->previous_target = state->hit;
    }
}

namespace {

// Whether a window takes a drop at the screen point; objects windows need an unlocked area there.
bool AcceptsDrop(AreaWindow* w, int32_t sx, int32_t sy) {
    if (!w) return false;
    // An unlocked area without a size takes the drop anywhere in the window; with a size, the
    // point must fall inside its visible part.
    if (w->content_type == kObjectWindowType) {
        if (!w->area || w->area->locked) return false;
        const ObjectAreaView& v = *w->area;
        const int32_t wx = sx - w->left, wy = sy - w->top;
        return v.width <= 0 || v.height <= 0 ||
               Contains({v.origin_x, v.origin_y, v.origin_x + v.width, v.origin_y + v.height}, wx, wy);
    }
    if (w->content_type == kArrangeWindowType) return w->arrange_drop_position && w->arrange_drop_position(w, sx, sy);
    return false;
}

// The first window that contains the point is taken, so the order of the list decides between
// overlapping windows. Null entries are skipped.
AreaWindow* WindowAt(const std::vector<AreaWindow*>& windows, int32_t sx, int32_t sy) {
    for (AreaWindow* w : windows)
        if (w && Contains({w->left, w->top, w->left + w->width, w->top + w->height}, sx, sy)) return w;
    return nullptr;
}

// The dragged outline: each selected object of the source moved by (dx, dy) in the target's
// coordinates, drawn in the target window.
void ToggleOutline(AreaWindow* w, const std::vector<ObjRect>& rects, int32_t dx, int32_t dy) {
    // XOR again: calling this twice with the same window, shapes, shift and scroll position
    // removes the outline. A window without an area gets no origin or scroll shift.
    AreaDragHooks& h = ObjectAreaHooks();
    if (!w) return;
    const ObjectAreaView* v = w->area;
    const int32_t ox = v ? v->origin_x - v->scroll_x : 0, oy = v ? v->origin_y - v->scroll_y : 0;
    for (const ObjRect& r : rects) {
        const ObjRect at{r.left + dx + ox, r.top + dy + oy, r.right + dx + ox, r.bottom + dy + oy};
        if (h.xor_outline)
            h.xor_outline(h.ctx, w, at);
        else
            DefaultXor(w, at);
    }
}

} // namespace

// Runs a whole press on an object, from hit test and selection through the drag loop to the drop,
// and returns the number of selection toggles the click made. The point and the window list are in
// screen coordinates. Mode 2, a missing area or table, and a press that hits no object return 0.
int32_t SpecDragObjectAcrossWindows(AreaWindow* origin, const std::vector<AreaWindow*>& windows, int32_t sx,
                                    int32_t sy, const AreaMouse& mouse, int32_t mode) {
    if (mode == 2 || !origin || !origin->area || !origin->area->table) return 0;
    ObjectAreaGlobals& g = ObjectAreas();
    g.toggle_count = 0;
    ObjectAreaView& source = *origin->area;
    ObjectAreaState state;
    state.view = &source;
    if (SpecHitTestObject(&state, sx - origin->left, sy - origin->top) != 0) return 0;
    AreaObject* const hit = state.hit;
    if (SpecClickKind(hit, &state, mouse) == 0) return g.toggle_count;
    // A press already released, or a window that forbids dragging, ends as a plain click with only
    // the selection changed.
    if (!mouse.still_held || !mouse.still_held(mouse.ctx) || !origin->drag_allowed) return g.toggle_count;

    AreaDragHooks& h = ObjectAreaHooks();
    if (h.cursor) h.cursor(h.ctx, true);
    // The outline keeps the shapes of the selection as the drag began.
    std::vector<ObjRect> rects;
    for (AreaObject* o : AreaObjects(source))
        if (AreaObjectShown(source, *o) && o->selection > 0) rects.push_back(ObjRectOf(*o));
    // How far inside the hit object the pointer took hold. For an object at x 40 grabbed at area x
    // 46 this is 6; with the pointer at area x 106 the shift below becomes 106 - 6 - 40 = 60.
    const int32_t grab_x = LocalX(source, sx - origin->left) - hit->x;
    const int32_t grab_y = LocalY(source, sy - origin->top) - hit->y;

    AreaWindow* current = origin;   // the window the port draws in
    AreaWindow* target = origin;    // the window that takes the drop, null when refused
    bool outline = false;
    int32_t dx = 0, dy = 0;
    ObjectAreaState over;
    int32_t x = sx, y = sy;
    while (mouse.next && mouse.next(mouse.ctx, &x, &y)) {
        AreaWindow* w = WindowAt(windows, x, y);
        // The outline must be erased in the window it was drawn in, and with the old dx and dy, so
        // this comes before either changes.
        if (w != current) {
            if (outline) ToggleOutline(current, rects, dx, dy);
            outline = false;
            current = w;
        }
        target = AcceptsDrop(w, x, y) ? w : nullptr;
        // Erasing also has to come before auto_scroll: the outline's place depends on the scroll
        // position, and after scrolling the second XOR would miss the first.
        if (outline) ToggleOutline(current, rects, dx, dy);
        outline = false;
        // While the drop is refused no outline is shown and target stays null, so releasing the
        // button here drops nothing.
        if (!target) continue;
        if (target->content_type == kObjectWindowType) {
            if (h.auto_scroll) h.auto_scroll(h.ctx, target, x, y);
            ObjectAreaView& tv = *target->area;
            dx = LocalX(tv, x - target->left) - grab_x - hit->x;
            dy = LocalY(tv, y - target->top) - grab_y - hit->y;
            ToggleOutline(current, rects, dx, dy);
            outline = true;
            over.view = &tv;
            over.target_view = &tv;
            SpecHitTestObject(&over, x - target->left, y - target->top);
            over.drop_mode = SpecDropTarget(&over, hit, &source);
            SpecShowDropTarget(&over);
        } else {
            // An arrange window takes a drop without an object area, so the shift is simply the
            // pointer's travel on the screen and no outline is drawn.
            dx = x - sx, dy = y - sy;
        }
    }
    if (outline) ToggleOutline(current, rects, dx, dy);
    // Removes a leftover mark before the drop is reported. Since previous_target is cleared by
    // this, drop_mode is the only sign left for the drop routine: 2 if an object was still marked,
    // otherwise 0.
    over.drop_mode = over.previous_target ? 2 : 0;
    SpecShowDropTarget(&over);
    // Releasing in the starting window with no shift is no drop. If the loop never ran, target is
    // still the origin and both shifts are 0.
    const bool moved = target && (target != origin || dx != 0 || dy != 0);
    if (moved && source.table->drop) {
        g.drag = {};
        g.drag.hit = hit;
        g.drag.source = &source;
        g.drag.target = target->area;
        g.drag.target_window = target;
        g.drag.dx = dx;
        g.drag.dy = dy;
        g.drag.drop_mode = over.drop_mode;
        source.table->drop(source.table->owner, &g.drag);
    }
    if (h.cursor) h.cursor(h.ctx, false);
    return g.toggle_count;
}

// Measures the shown objects and makes sure none lies left of or above the margin of 7. An object
// at x -13 gives a shift of 20 and ends at x 7. The minimum starts at 7, so the shift is never
// negative and objects are never pulled back. An empty area measures 50 + 0 + 100 = 150 each way.
void SpecAreaExtent(ObjectAreaView* view, bool redraw) {
    if (!view) return;
    int32_t min_x = kExtentMargin, min_y = kExtentMargin, max_r = 50, max_b = 50;
    const std::vector<AreaObject*> objects = AreaObjects(*view);
    for (const AreaObject* o : objects) {
        if (!AreaObjectShown(*view, *o)) continue;
        min_x = std::min<int32_t>(min_x, o->x);
        min_y = std::min<int32_t>(min_y, o->y);
        max_r = std::max<int32_t>(max_r, o->x + o->width);
        max_b = std::max<int32_t>(max_b, o->y + o->height);
    }
    const int32_t shift_x = kExtentMargin - min_x, shift_y = kExtentMargin - min_y;
    view->content_width = max_r + shift_x + 100;
    view->content_height = max_b + shift_y + 100;
    if (shift_x > 0 || shift_y > 0) {
        // What was on screen stays where it was: the view scrolls with the objects.
        view->scroll_x += shift_x;
        view->scroll_y += shift_y;
        // All the objects move, including those on layers not shown, so the layers stay aligned
        // with each other.
        for (AreaObject* o : objects) {
            o->x = int16_t(o->x + shift_x);
            o->y = int16_t(o->y + shift_y);
        }
    }
    if (redraw) {
        ObjectAreaState s;
        s.view = view;
        SpecDrawObjectArea(&s);
    }
}

// The delta's left and top move each selected object, its right and bottom change the size. Width
// stops at 24 and height at 13: a width of 30 with right -20 ends at 24, not 10. The position is
// snapped to the grid after the move; the size is not.
void SpecResizeSelection(const ObjectAreaView& view, const ObjRect& delta) {
    for (AreaObject* o : AreaObjects(view)) {
        if (!AreaObjectShown(view, *o) || o->selection <= 0) continue;
        o->width = int16_t(std::max<int32_t>(24, o->width + delta.right));
        o->height = int16_t(std::max<int32_t>(13, o->height + delta.bottom));
        o->x = SnapToObjectGrid(int16_t(o->x + delta.left));
        o->y = SnapToObjectGrid(int16_t(o->y + delta.top));
    }
}

// Returns 0 for a miss, 1 for the first segment, 3 for the last and 2 for one between. A line with
// a single segment answers 1, as the first is tested before the last. When several segments match,
// the earliest one wins.
int32_t HitTestPolyline(const int32_t* points, int32_t count, int32_t tolerance, int32_t mx, int32_t my,
                        int32_t* distance) {
    if (!points || count < 2) return 0;
    for (int32_t i = 1; i < count; ++i) {
        // Points are stored as x, y pairs, and only the low 16 bits count, read as signed: a
        // stored 65535 is taken as -1.
        const int32_t x0 = int16_t(points[2 * (i - 1)]), y0 = int16_t(points[2 * (i - 1) + 1]);
        const int32_t x1 = int16_t(points[2 * i]), y1 = int16_t(points[2 * i + 1]);
        const ObjRect r{std::min(x0, x1) - tolerance, std::min(y0, y1) - tolerance, std::max(x0, x1) + tolerance,
                        std::max(y0, y1) + tolerance};
        // Left and top edges are outside, right and bottom inside.
        if (!(mx > r.left && mx <= r.right && my > r.top && my <= r.bottom)) continue;
        // The distance is exact for upright and level segments only. A slanted one reports 2 for
        // any point in its widened box, since the test is against that box and not the line.
        if (distance) *distance = x0 == x1 ? std::abs(mx - x0) : y0 == y1 ? std::abs(my - y0) : 2;
        if (i == 1) return 1;
        return i == count - 1 ? 3 : 2;
    }
    return 0;
}

} // namespace mizar::view
