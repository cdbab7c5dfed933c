/*
 * Searches the object tree by walking it with SpecWalk and a pair of callbacks, one for groups and
 * one for leaves: for the object at the mouse, the nearest value in a key's direction, a given
 * entry, or the scrolling area under the mouse. The callbacks read their question from the shared
 * HitGlobals behind Hits(), so inputs must be set before the walk. Object hits are left there as a
 * copy of the port, and SpecActivateHit then makes such a copy the current port. In found_x, 35536
 * stands for nothing found.
 */
#include "viewengine/hit_test.h"

#include "app/platform/main_loop_state.h"
#include "platform/core/byteorder.h"

#include <cstdlib>
#include <string>

namespace mizar::view {

namespace {

void nothing(SpecEntry*, int32_t, int32_t, uint8_t*) {}

// Adds as integers, so negative offsets work and a null base involves no arithmetic on a null
// pointer.
uint8_t* offset(uint8_t* data, int32_t by) {
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(data) + uintptr_t(intptr_t(by)));
}

// The right and bottom edges are outside, unlike in in_cell: a clip from 0 to 100 takes 99 but not
// 100.
bool in_clip(int32_t x, int32_t y) {
    const PortState& p = Port();
    return x >= p.clip_left && x < p.clip_right && y >= p.clip_top && y < p.clip_bottom;
}

// The edges of a cell count as inside.
bool in_cell(int32_t mx, int32_t my, int32_t x, int32_t y, int32_t w, int32_t h) {
    return mx >= x && mx <= x + w && my >= y && my <= y + h;
}

// Copies the whole port as it stands at this moment of the walk, so the cell size, clip and
// overlay group of the hit come along. A later call overwrites an earlier one, and setting found_x
// is what marks the search as successful.
void record(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    HitGlobals& h = Hits();
    PortState& p = Port();
    h.hit = p;
    h.hit.object_x = int16_t(x);
    h.hit.object_y = int16_t(y);
    h.hit.tracked = e;
    h.hit.value_data = data;
    h.hit.text_size = uint8_t(app::Gdi().size_index);
    h.hit.text_style = app::Gdi().style;
    h.found_x = x;
}

void hit_leaf(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    HitGlobals& h = Hits();
    const PortState& p = Port();
    if (!in_cell(h.mouse_x, h.mouse_y, x, y, p.cell_width, p.cell_height)) return;
    // Being in the cell is not enough: the mouse must also be within the clip, and the entry must
    // have one of the two kind bits. A hit that is not a value lets the walk go on, so an object
    // visited later can replace it.
    if (!in_clip(h.mouse_x, h.mouse_y) || !(e->kind & 0x18)) return;
    record(e, x, y, data);
    if (e->is_value()) {
        h.hit.value = SpecGetValue(e, data);
        // A value object ends the search.
        Walk().group = nothing;
    }
}

// A switchable area is searched by where the mouse is: inside its area only the first list
// (with the group as the overlay group), outside only the second list.
bool hit_switchable(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    SpecEntry* area = e->op1.entry() ? e->op1.entry() : e->inline_list;
    // False sends hit_group on to its ordinary treatment of the entry.
    if (!area || (area->kind & kSpecHidden) || area->is_value()) return false;
    HitGlobals& h = Hits();
    PortState& p = Port();
    const int16_t cw = p.cell_width, ch = p.cell_height;
    int32_t ax = x, ay = y, aw = cw, ah = ch;
    // An area with geometry of its own is tested against that, with a zero width or height taken
    // from the cell; any other area covers the whole cell.
    if (area->is_group() ? !(area->kind & 0x10) : area->has_geometry()) {
        const bool absolute = area->is_group() && (area->kind & kSpecAbsolutePos);
        ax = absolute ? area->x : x + area->x;
        ay = absolute ? area->y : y + area->y;
        aw = area->width ? area->width : cw;
        ah = area->height ? area->height : ch;
    }
    // Set for the length of the inner walk so that record() copies it into the hit, then put back
    // for the objects that follow.
    SpecEntry* const outer = p.overlay_group;
    p.overlay_group = e;
    if (!in_cell(h.mouse_x, h.mouse_y, ax, ay, aw, ah)) {
        Walk().group(e->op2.entry(), x, y, data);
        Port().overlay_group = outer;
        return true;
    }
    if (!h.ignore_overlays) {
        Walk().group(area, x, y, data);
        // The row and column branch of hit_group leaves its own cell size in the port, so the
        // outer size is put back before the group itself is interpreted below.
        Port().cell_width = cw;
        Port().cell_height = ch;
    }
    Port().overlay_group = outer;
    if (!h.ignore_overlays && !(e->flags & 1)) SpecInterpretGroup(e, x, y, data);
    return true;
}

void hit_group(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    if (!e) return;
    if (e->is_group() && (e->kind & 0x6000)) return;
    if (e->kind == 151 && hit_switchable(e, x, y, data)) return;
    // Entries that are not groups count as kind 0 and so go straight to the interpreter, without a
    // rectangle test here.
    const uint8_t kind = e->is_group() ? e->group_kind() : 0;
    if (kind < kSpecClippedList || kind > 132 || (e->kind & kSpecHidden && !Walk().show_hidden))
        return SpecInterpretGroup(e, x, y, data);
    HitGlobals& h = Hits();
    PortState& p = Port();
    const int32_t gx = (e->kind & kSpecAbsolutePos) ? e->x : x + e->x;
    const int32_t gy = (e->kind & kSpecAbsolutePos) ? e->y : y + e->y;
    const int32_t gw = e->width ? e->width : p.cell_width, gh = e->height ? e->height : p.cell_height;
    // Outside its rectangle the group's whole subtree is skipped.
    if (!in_cell(h.mouse_x, h.mouse_y, gx, gy, gw, gh)) return;
    if (kind == kSpecClippedList) {
        // Each matching list around the mouse overwrites the one before, so an inner list replaces
        // the outer one unless restrict_group names the list wanted.
        if (!h.restrict_group || h.restrict_group == e) {
            h.found_group = e;
            h.found_group_data =
                (e->kind & kSpecAbsoluteData) ? e->op2.data() : offset(data, e->op2.number());
            h.found_group_x = gx, h.found_group_y = gy, h.found_group_width = gw, h.found_group_height = gh;
        }
        return SpecInterpretGroup(e, x, y, data);
    }
    if (kind != kSpecRow && kind != kSpecColumn) return SpecInterpretGroup(e, x, y, data);
    // The pitch is a divisor below, so zero must not get past this point.
    if (e->pitch < 1) return;
    // The repetition under the mouse is found directly.
    const bool row = kind == kSpecRow;
    const int32_t index = ((row ? h.mouse_x - gx : h.mouse_y - gy)) / e->pitch;
    const int32_t count = (row ? gw : gh) / e->pitch;
    // With a pitch of 20 and a width of 100, a mouse 45 pixels in gives index 2 of 5: the
    // sub-entry is walked 40 pixels in, with its data 2 strides on. in_cell accepts the far edge,
    // where the index would be 5, and that is refused here.
    if (index < 0 || index >= count) return;
    if (e->width == 0) e->width = int16_t(gw);
    if (e->height == 0) e->height = int16_t(gh);
    uint8_t* gdata = (e->kind & kSpecAbsoluteData) ? e->op2.data() : offset(data, e->op2.number());
    const int16_t cell = e->cell_override ? e->cell_override : e->pitch;
    p.cell_width = row ? cell : int16_t(gw);
    p.cell_height = row ? int16_t(gh) : cell;
    SpecEntry* sub = e->op1.entry() ? e->op1.entry() : e->inline_list;
    const int32_t at = index * e->pitch;
    Walk().group(sub, row ? gx + at : gx, row ? gy : gy + at, offset(gdata, index * e->stride));
}

SpecEntry*& area_found() {
    static SpecEntry* found = nullptr;
    return found;
}

// Notes every laid-out scrolling area that holds the mouse; the walk enters inner ones later.
void area_group(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    if (!e) return;
    if (e->is_group() && (e->kind & 0x6000)) return;
    if (e->is_group() && e->group_kind() == kSpecScrollArea) {
        const PortState& p = Port();
        const int32_t gx = (e->kind & kSpecAbsolutePos) ? e->x : x + e->x;
        const int32_t gy = (e->kind & kSpecAbsolutePos) ? e->y : y + e->y;
        const int32_t gw = e->width ? e->width : p.cell_width, gh = e->height ? e->height : p.cell_height;
        // An area without content yet counts as laid out; one with content must have been
        // processed first. A failed test also keeps the walk out of the areas inside it.
        const bool laid_out =
            !e->area_content || (platform::le32(e->area_content + area::kFlags) & area::kProcessed);
        if (!laid_out || !in_cell(Hits().mouse_x, Hits().mouse_y, gx, gy, gw, gh)) return;
        area_found() = e;
    }
    SpecInterpretGroup(e, x, y, data);
}

void focus_group(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    if (e && e->is_group() && (e->kind & 0x6000)) return;
    SpecInterpretGroup(e, x, y, data);
}

// Scores each value object by its distance from the reference point, with the offset across the
// key's direction doubled so that objects straight ahead win. For the right key from (100, 50), a
// value at (140, 50) scores 40 and one at (110, 70) scores 10 + 40 = 50, so the first is taken.
// Ties keep the object met earlier.
void focus_leaf(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    HitGlobals& h = Hits();
    const PortState& p = Port();
    if (e->kind == kSpecButton && int16_t(e->style) == -1) {
        // The default push button answers every key.
        record(e, x, y, data);
        h.best = x;
        return;
    }
    if (!e->is_value()) return;
    int32_t dx = int16_t(x - h.ref_x), dy = int16_t(y - h.ref_y);
    switch (h.key) {
    case kKeyRight:
        if (x <= h.ref_x) return;
        dy *= 2;
        break;
    case kKeyDown:
        if (y <= h.ref_y) return;
        dx *= 2;
        break;
    case kKeyUp:
        if (y >= h.ref_y) return;
        dx *= 2;
        // Measured to the candidate's lower edge less 3, matching what SpecMoveFocus does to the
        // reference for right and down. With the reference at 100, a cell at 80 of height 20 is 3
        // away, not 20.
        dy += p.cell_height - 3;
        break;
    case kKeyLeft:
        if (x >= h.ref_x) return;
        dx += p.cell_width - 3;
        dy *= 2;
        break;
    default:
        // Return ends up here, so that key can reach only the default push button.
        return;
    }
    const int32_t distance = std::abs(dx) + std::abs(dy);
    if (distance == 0 || distance >= h.best) return;
    record(e, x, y, data);
    h.hit.value = SpecGetValue(e, data);
    h.best = distance;
}

// One entry can be visited many times, once per repetition, so the data pointer, item number and
// position narrow it down. A null pointer, a negative item and kAnyPosition each match anything.
void locate_leaf(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    HitGlobals& h = Hits();
    if (e != h.locate_target) return;
    if (h.locate_data && data != h.locate_data) return;
    if (h.locate_item >= 0 && Port().item_number != uint32_t(h.locate_item)) return;
    if ((h.locate_x != kAnyPosition && x != h.locate_x) || (h.locate_y != kAnyPosition && y != h.locate_y))
        return;
    record(e, x, y, data);
    if (e->is_value()) h.hit.value = SpecGetValue(e, data);
    if (Hits().locate_buffer) *Hits().locate_buffer = h.hit;
    h.located = true;
    // The rest of the walk does nothing.
    Walk().group = nothing;
    Walk().leaf = nothing;
}

void locate_group(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    HitGlobals& h = Hits();
    if (e && e == h.locate_target && !e->is_group() && (!h.locate_data || data == h.locate_data) &&
        (h.locate_item < 0 || Port().item_number == uint32_t(h.locate_item))) {
        // The target is handed over whether or not it is visible.
        if (e->has_geometry()) {
            x += e->x;
            y += e->y;
            Port().cell_width = e->width;
            Port().cell_height = e->height;
        }
        return Walk().leaf(e, x, y, data);
    }
    SpecInterpretGroup(e, x, y, data);
}

} // namespace

// Finds where an entry is laid out and copies the port for it into buffer, which may be null. The
// port itself is restored either way. The item and position filters are cleared at the end, so
// callers must set them again before each search.
bool SpecLocateObject(PortState* buffer, SpecEntry* entry, uint8_t* data) {
    HitGlobals& h = Hits();
    h.locate_target = entry;
    h.locate_data = data;
    h.located = false;
    Hits().locate_buffer = buffer;
    const PortState saved = Port();
    Port().drawing = 0;
    SpecWalk(3, saved.root, locate_group, locate_leaf, Walk().root_data);
    Hits().locate_buffer = nullptr;
    h.locate_target = nullptr;
    h.locate_data = nullptr;
    h.locate_item = -1;
    h.locate_x = h.locate_y = kAnyPosition;
    Port() = saved;
    return h.located;
}

bool SpecFocusObjectAt(SpecEntry* entry, uint8_t* data, int32_t x_filter, int32_t y_filter) {
    HitGlobals& h = Hits();
    h.found_x = 35536;
    const int16_t ox = Port().object_x, oy = Port().object_y;
    Port().object_x = Port().object_y = 0;
    h.locate_x = x_filter;
    h.locate_y = y_filter;
    if (!SpecLocateObject(&h.hit, entry, data)) {
        // SpecLocateObject has put back the port with the zeros set above, so the real position
        // must be restored here. On success the activation replaces the whole port anyway.
        Port().object_x = ox;
        Port().object_y = oy;
        return false;
    }
    SpecActivateHit(&h.hit);
    return Port().tracked == entry;
}

bool SpecFocusObject(SpecEntry* entry, uint8_t* data) {
    return SpecFocusObjectAt(entry, data, kAnyPosition, kAnyPosition);
}

HitGlobals& Hits() {
    static HitGlobals h;
    return h;
}
void ResetHits() {
    Hits() = HitGlobals{};
}

// Makes a found object the current one: port, font size, style and clip. Null means that the port
// already holds the object, and then handler_b is not called.
void SpecActivateHit(const PortState* copy) {
    if (copy) Port() = *copy;
    PortState& p = Port();
    app::SetFontSize(p.text_size);
    app::Gdi().style = p.text_style;
    if (p.tracked) {
        PortApplyClip();
        SpecEntry* e = p.tracked;
        if (!(e->kind & kSpecHover)) {
            Hits().overlay_group = p.overlay_group;
        } else if (Hits().activation && !(e->kind & kSpecSelected)) {
            // A hover object shows in the selected state while it is the tracked one.
            const PortState keep = Port();
            SpecHighlightObject(e, true, kSpecSelected, kSpecSelected, 0);
            Port() = keep;
        }
    }
    if (copy && Hits().activation && p.handler_b) p.handler_b(p);
}

bool SpecHitTestAtPoint(int32_t x, int32_t y) {
    HitGlobals& h = Hits();
    h.mouse_x = x;
    h.mouse_y = y;
    return SpecHitTestAtMouse();
}

// Default handler for a value held in one signed byte: storing -5 writes 0xFB, and reading gives
// -5 again. The meaning of a and b depends on the event: a position for drawing, the new value in
// a for setting. Null data reads as 0 and is not written.
int32_t SpecStdValueHandler(int32_t event, int32_t a, int32_t b, SpecEntry* entry, uint8_t* data) {
    (void)entry;
    switch (event) {
    case kValueDraw:
        if (data) app::DrawString(a, b, std::to_string(int8_t(data[0])));
        return 0;
    case kValueGet:
        return data ? int8_t(data[0]) : 0;
    case kValueSet:
        if (data) data[0] = uint8_t(a);
        return 0;
    case kValueMaximum:
        return 127;
    case kValueStep:
        return 1;
    case kValueScrub:
        return a > 1 ? 1 : 0;
    default:
        return 0;
    }
}

// The port is copied, walked with a full clip and drawing off, and restored, so the tracked object
// stays as it was. Inner areas are entered after outer ones, so the result is the innermost on the
// path; null means none.
SpecEntry* SpecFindAreaAtMouse() {
    area_found() = nullptr;
    const PortState saved = Port();
    PortResetClip();
    Port().drawing = 0;
    SpecWalk(0x302, saved.root, area_group, nothing, Walk().root_data);
    Port() = saved;
    PortApplyClip();
    return area_found();
}

bool SpecHitTestAtMouse() {
    HitGlobals& h = Hits();
    h.found_group = nullptr;
    PortState& p = Port();
    // While the mouse stays on the tracked value object the walk is skipped, and because no copy
    // is passed, handler_b does not run again.
    if (!h.no_reuse && p.tracked && p.tracked->is_value() &&
        in_cell(h.mouse_x, h.mouse_y, p.object_x, p.object_y, p.cell_width, p.cell_height) &&
        in_clip(h.mouse_x, h.mouse_y)) {
        SpecActivateHit(nullptr);
        return true;
    }
    const PortState saved = p;
    h.found_x = 35536;
    // With shift held in this mode the leaves are ignored, so nothing is recorded and the function
    // returns false; the answer is then in found_group.
    const bool groups_only = h.groups_only && (app::MainLoop().modifierState & app::kModShift);
    // The search starts from the whole panel: the clip of the last found object may be an area's.
    PortResetClip();
    SpecWalk(0x302, saved.root, hit_group, groups_only ? nothing : hit_leaf, Walk().root_data);
    if (h.found_x == 35536) {
        Port() = saved;
        Port().tracked = nullptr;
        PortApplyClip();
        return false;
    }
    // The copy was taken in the middle of the walk and can carry its mode, so the mode is cleared
    // both in the copy and in the port after activation.
    h.hit.walk_mode = 0;
    SpecActivateHit(&h.hit);
    Port().walk_mode = 0;
    return Port().tracked != nullptr;
}

// Moves the focus to the nearest object in the key's direction and returns 1, or 0 with the port
// unchanged. For right and down the distance counts from the far edge less 3: an object at 100
// with a width of 50 gives a reference of 147.
int SpecMoveFocus(uint16_t key) {
    HitGlobals& h = Hits();
    PortState& p = Port();
    h.ref_x = p.object_x;
    h.ref_y = p.object_y;
    if (key == kKeyRight)
        h.ref_x = p.object_x + p.cell_width - 3;
    else if (key == kKeyDown)
        h.ref_y = p.object_y + p.cell_height - 3;
    else if (key != kKeyLeft && key != kKeyUp && key != kKeyReturn)
        return 0;
    h.key = key;
    h.best = 64000;
    // A counter, not a flag, so it must be lowered again before either return.
    ++Walk().no_culling;
    const PortState saved = p;
    h.found_x = 35536;
    PortResetClip();
    SpecWalk(0, saved.root, focus_group, focus_leaf, Walk().root_data);
    --Walk().no_culling;
    if (h.found_x == 35536) {
        Port() = saved;
        PortApplyClip();
        return 0;
    }
    SpecActivateHit(&h.hit);
    return 1;
}

} // namespace mizar::view
