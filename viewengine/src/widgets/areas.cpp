// Object areas: the group painter that walks free fields of object records.
#include "viewengine/widgets.h"

namespace mizar::view {

void SpecObjectAreaGroup(SpecEntry* area, int32_t x, int32_t y, uint8_t* data) {
    const ObjectAreaRoutines* r = area ? area->object_area : nullptr;
    if (!r || !r->list || !r->fields || !r->object) return;
    void* const* end = nullptr;
    void* const* first = r->list(&end);
    if (!first || !end) return;
    PortState& p = Port();
    SpecEntry* const group = p.current_group;
    uint8_t* const group_data = p.group_data;
    const int32_t cl = p.clip_left, ct = p.clip_top, cr = p.clip_right, cb = p.clip_bottom;
    const int16_t line = app::Gdi().line_height;
    p.current_group = area;
    p.group_data = data;
    const bool no_unselected_pass = (r->flags & 0x1C) == 8;
    for (int32_t pass = 3; pass >= 1; --pass) {
        if (pass == 2 && no_unselected_pass) continue;
        for (void* const* o = first; o < end && *o; ++o) {
            const AreaObjectFields f = r->fields(*o);
            if (f.selection < 0) continue;
            if (r->layer != 0 && f.layer != r->layer && f.layer != 1) continue;
            if ((pass == 2 && f.selection != 0) || (pass == 1 && f.selection == 0)) continue;
            const int32_t ox = x + f.x, oy = y + f.y;
            if (!Walk().no_culling && SpecRectVisible(ox, oy, f.width, f.height) == 0) continue;
            Port().cell_width = f.width;
            Port().cell_height = f.height;
            r->object(pass, area, ox, oy, *o);
            PortState& q = Port();
            q.clip_left = cl, q.clip_top = ct, q.clip_right = cr, q.clip_bottom = cb;
            PortApplyClip();
        }
    }
    PortState& q = Port();
    q.current_group = group;
    q.group_data = group_data;
    app::Gdi().line_height = line;
}

} // namespace mizar::view
