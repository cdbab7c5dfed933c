#pragma once
// Object areas: free fields of object records that the user selects by click and rubber band,
// drags (also into another window), resizes on the object grid, and whose extent follows them.
// The mouse comes in through `AreaMouse` so a click or drag can be replayed step by step.
#include <cstdint>
#include <vector>

namespace mizar::app {
struct WindowRecord;
}

namespace mizar::view {

// The fields of an object record the area reads and writes; the record itself is its owner's.
struct AreaObject {
    int8_t selection = 0; // negative: hidden; 0 not selected; positive selected (bit 0: rubber band)
    int16_t x = 0, y = 0, width = 0, height = 0; // relative to the area's origin
    int16_t layer = 0;                           // layer 1 shows on every layer
};

struct ObjRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};
ObjRect ObjRectOf(const AreaObject& o);
ObjRect IntersectObjRects(const ObjRect& a, const ObjRect& b);

struct ObjectAreaView;
struct AreaWindow;
struct ObjectAreaState;

// What a drag hands to the drop routine.
struct AreaDragRecord {
    uint16_t marker = 0; // 33413 while a rubber band runs
    AreaObject* hit = nullptr;
    ObjectAreaView* source = nullptr;
    ObjectAreaView* target = nullptr; // null for a drop on an arrange window
    AreaWindow* target_window = nullptr;
    int32_t dx = 0, dy = 0; // the move, in the target area's coordinates (screen pixels on arrange)
    int32_t drop_mode = 0;  // 0-4, see SpecDropTarget
};

// The routines of one area (its group); `owner` is passed back to each.
struct ObjectAreaTable {
    void* owner = nullptr;
    // The object pointers: `*end` past the last; a null pointer ends the list early.
    AreaObject* const* (*list)(void* owner, AreaObject* const** end) = nullptr;
    // Draws one object in a pass (3 and above: all, 2: unselected, 1: selected).
    void (*object)(void* owner, int32_t pass, int32_t x, int32_t y, AreaObject* object) = nullptr;
    void (*draw_one)(void* owner, const ObjectAreaView& view, AreaObject* object) = nullptr;
    void (*selection_changed)(ObjectAreaState* state, AreaDragRecord* drag) = nullptr;
    void (*after_rubber_band)(ObjectAreaState* state, AreaDragRecord* drag) = nullptr;
    void (*drop)(void* owner, AreaDragRecord* drag) = nullptr;
};

// One showing of an area inside a window's scrolling area.
struct ObjectAreaView {
    const ObjectAreaTable* table = nullptr;
    int32_t origin_x = 0, origin_y = 0; // where the area starts in its window
    int32_t width = 0, height = 0;      // the visible part
    int32_t scroll_x = 0, scroll_y = 0;
    int32_t content_width = 0, content_height = 0;
    int16_t layer = 0;   // 0: all layers
    uint16_t flags = 0;  // bits 2-4 holding 8: no separate pass for unselected objects
    bool locked = false; // a locked area takes no drops
    int32_t redraws = 0; // counts redraws of the whole area
};

// Window content types that take part in drags.
constexpr uint16_t kObjectWindowType = 4112, kArrangeWindowType = 28745;

struct AreaWindow {
    uint16_t content_type = kObjectWindowType;
    ObjectAreaView* area = nullptr;
    int32_t left = 0, top = 0, width = 0, height = 0; // on the screen
    bool drag_allowed = true;
    // The editor window shown; outlines go into its back buffer. Null: the current drawing device.
    app::WindowRecord* record = nullptr;
    // Arrange windows answer whether a drop lands at the screen point (null: never).
    bool (*arrange_drop_position)(AreaWindow* window, int32_t sx, int32_t sy) = nullptr;
};

// The mouse of one click or drag; positions are in the coordinates the call documents.
struct AreaMouse {
    void* ctx = nullptr;
    bool shift = false;
    // After the press-and-hold wait: whether the button is still down.
    bool (*still_held)(void* ctx) = nullptr;
    // The next position while the button is down; false at release.
    bool (*next)(void* ctx, int32_t* x, int32_t* y) = nullptr;
};

// Drawing and cursor services of drags and bands (all optional).
struct AreaDragHooks {
    void* ctx = nullptr;
    // Toggles an XOR outline in a window (drawing it again at the same place removes it); null
    // frames it in XOR through the drawing layer.
    void (*xor_outline)(void* ctx, const AreaWindow* window, const ObjRect& r) = nullptr;
    // The rubber band, in the view's window coordinates; null: as outlines are drawn by default.
    void (*xor_band)(void* ctx, const ObjectAreaView& view, const ObjRect& r) = nullptr;
    void (*cursor)(void* ctx, bool pointing_hand) = nullptr;
    // Scrolls the window's area when the mouse (screen point) is near its edge; runs while no
    // outline is shown, so the outline never smears.
    void (*auto_scroll)(void* ctx, AreaWindow* window, int32_t sx, int32_t sy) = nullptr;
};
AreaDragHooks& ObjectAreaHooks();

// One click or drag.
struct ObjectAreaState {
    ObjectAreaView* view = nullptr;
    AreaObject* hit = nullptr;
    int32_t marker = 0; // 32123 when nothing was hit
    int32_t origin_x = 0, origin_y = 0;
    int32_t drop_mode = 0;
    AreaObject* previous_target = nullptr;
    ObjectAreaView* target_view = nullptr;
};

// Module state.
struct ObjectAreaGlobals {
    ObjRect band_old, band_new;
    int32_t band_toggled = 0;  // objects toggled by the last rubber-band step
    int32_t toggle_count = 0;  // objects redrawn by the last click
    AreaDragRecord drag;
};
ObjectAreaGlobals& ObjectAreas();

// The view of an area that fills an editor window's content: its visible size, scroll positions
// and layer (a layer not chosen yet shows all).
void SpecAreaViewFromContent(ObjectAreaView* view, const uint8_t* content);
// The drag side of an editor window showing `view`: its content type, its place on the screen and
// whether objects may be dragged out of it.
void SpecAreaWindowFromContent(AreaWindow* window, const uint8_t* content, app::WindowRecord* record,
                               ObjectAreaView* view);
// The extent and the scroll positions back into the content.
void SpecAreaViewToContent(const ObjectAreaView& view, uint8_t* content);

// Whether an object shows on the view's layer (and is not hidden).
bool AreaObjectShown(const ObjectAreaView& view, const AreaObject& o);
// The objects of the area in list order, up to the end or the first null.
std::vector<AreaObject*> AreaObjects(const ObjectAreaView& view);

// The pass walk: every shown object offered to `leaf` (pass, x, y, object) in passes 3, 2, 1
// (unselected in 2, selected in 1, so selected ones come last); pass 2 is left out when the view's
// flags say so. With a clip only objects whose rectangle grown by `margin` meets it are offered.
using AreaLeaf = void (*)(void* ctx, int32_t pass, int32_t x, int32_t y, AreaObject* object);
void SpecWalkObjectArea(const ObjectAreaView& view, int32_t x, int32_t y, AreaLeaf leaf, void* ctx,
                        const ObjRect* clip = nullptr, int32_t margin = 0);
// Draws the area through its object routine at its origin, shifted by the scroll positions.
void SpecDrawObjectArea(ObjectAreaState* state);

// The topmost shown object under the window point: 0 and the state's hit, or 1 with marker 32123.
int32_t SpecHitTestObject(ObjectAreaState* state, int32_t wx, int32_t wy);
// Mode 0 or 1 sets the selection, 2 toggles it, a negative mode keeps it; the object is redrawn.
void SpecObjectSetSelect(AreaObject* object, ObjectAreaState* state, int32_t mode);
// Deselects every other selected shown object and selects `object` (may be null); the redraws.
int32_t SpecSelectOnly(AreaObject* object, ObjectAreaState* state);
// 0 nothing, 1 the click changed the selection, 2 the object was selected already.
int32_t SpecClickKind(AreaObject* object, ObjectAreaState* state, const AreaMouse& mouse);
// A click on the area's background at the window point: clears the selection unless Shift is
// held, then runs a rubber band over the positions `mouse` gives (window coordinates).
void SpecAreaClick(ObjectAreaView* view, int32_t wx, int32_t wy, const AreaMouse& mouse);
// One step of a band from the previous rectangle to `band` (area coordinates): answers how many
// objects were toggled.
int32_t SpecRubberBandStep(ObjectAreaState* state, const ObjRect& band);

// Drags the selection from the object under the screen point; `windows` topmost first. `mouse`
// gives screen positions. Answers the click's toggle count.
int32_t SpecDragObjectAcrossWindows(AreaWindow* origin, const std::vector<AreaWindow*>& windows, int32_t sx,
                                    int32_t sy, const AreaMouse& mouse, int32_t mode);
// The drop mode over `state`'s hit object (of the same group, not the source and not selected):
// 1 the previous target again, 4 a new one replacing a previous target, 3 a first target, 2
// leaving a target, 0 none.
int32_t SpecDropTarget(ObjectAreaState* state, const AreaObject* source, const ObjectAreaView* source_view);
void SpecShowDropTarget(ObjectAreaState* state);

// Content size from the shown objects (largest edges + 100, at least 150) and objects moved,
// with the scroll position following, so that none lies left of or above 7.
void SpecAreaExtent(ObjectAreaView* view, bool redraw);
// Moves or resizes every selected shown object by the delta (left, top: position; right, bottom:
// size): at least 24 x 13, then x and y snapped to the object grid.
void SpecResizeSelection(const ObjectAreaView& view, const ObjRect& delta);

// The polyline segment near the point: 0 none, 1 the first, 3 the last, 2 another. `distance`
// (optional) gets the distance for axis-parallel segments, 2 for others.
int32_t HitTestPolyline(const int32_t* points, int32_t count, int32_t tolerance, int32_t mx, int32_t my,
                        int32_t* distance = nullptr);

} // namespace mizar::view
