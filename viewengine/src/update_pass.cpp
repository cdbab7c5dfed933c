#include "viewengine/hit_test.h"

namespace mizar::view {

namespace {

void update_group(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    if (!e) return;
    if (e->kind == kSpecContentProc) {
        if (SpecRoutine proc = e->op2.routine()) proc(e, x, y, data);
    }
    if (e->is_group() && e->group_kind() == kSpecClippedList) return;
    SpecInterpretGroup(e, x, y, data);
}

void update_leaf(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    if (!(e->kind & kSpecMouseSensitive)) return;
    HitGlobals& h = Hits();
    PortState& p = Port();
    const bool inside =
        h.mouse_x >= x && h.mouse_x < x + p.cell_width && h.mouse_y >= y && h.mouse_y < y + p.cell_height;
    const uint8_t kind = e->leaf_kind();
    const bool disabled_item =
        (kind == kSpecMenuTitle || kind == kSpecMenuItem) && (e->item_param & kItemDisabled);
    if (inside && !disabled_item) {
        h.hit = p;
        h.hit.object_x = int16_t(x);
        h.hit.object_y = int16_t(y);
        h.hit.tracked = e;
        h.hit.value_data = data;
        if (e->is_value()) h.hit.value = SpecGetValue(e, data);
        h.hover_found = true;
        return;
    }
    constexpr uint16_t kLitHover = kSpecMouseSensitive | kSpecHover | kSpecSelected;
    if (!inside && (e->kind & kLitHover) == kLitHover) {
        // The mouse left a highlighted hover object: the highlight goes.
        e->kind = uint16_t(e->kind & ~kSpecSelected);
        const uint8_t was = p.drawing;
        p.drawing = 1;
        app::EraseBox(x, y, p.cell_width, p.cell_height);
        SpecDrawObject(e, x, y, data);
        Port().drawing = was;
    }
}

} // namespace

bool SpecUpdatePass() {
    HitGlobals& h = Hits();
    h.hover_found = false;
    const PortState saved = Port();
    Port().drawing = 0;
    SpecWalk(0x100, saved.root, update_group, update_leaf, Walk().root_data);
    Port() = saved;
    PortApplyClip();
    return h.hover_found;
}

} // namespace mizar::view
