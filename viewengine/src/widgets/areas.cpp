// Object areas in a specification: the group walks the area's objects through the same pass walk
// that clicks, bands and drags use, so a drawing and a hit test see what the area sees.
#include "app/platform/gdi.h"
#include "viewengine/object_areas.h"
#include "viewengine/widgets.h"

namespace mizar::view {

namespace {

struct GroupWalk {
    const ObjectAreaTable* table;
    int32_t clip_left, clip_top, clip_right, clip_bottom;
};

void offer(void* ctx, int32_t pass, int32_t x, int32_t y, AreaObject* o) {
    const GroupWalk& g = *static_cast<const GroupWalk*>(ctx);
    if (!Walk().no_culling && SpecRectVisible(x, y, o->width, o->height) == 0) return;
    PortState& p = Port();
    p.cell_width = o->width;
    p.cell_height = o->height;
    g.table->object(g.table->owner, pass, x, y, o);
    PortState& q = Port();
    q.clip_left = g.clip_left, q.clip_top = g.clip_top, q.clip_right = g.clip_right, q.clip_bottom = g.clip_bottom;
    PortApplyClip();
}

} // namespace

void SpecObjectAreaGroup(SpecEntry* area, int32_t x, int32_t y, uint8_t* data) {
    ObjectAreaView* view = area ? area->object_area : nullptr;
    if (!view || !view->table || !view->table->object) return;
    PortState& p = Port();
    SpecEntry* const group = p.current_group;
    uint8_t* const group_data = p.group_data;
    const int16_t line = app::Gdi().line_height;
    GroupWalk g{view->table, p.clip_left, p.clip_top, p.clip_right, p.clip_bottom};
    p.current_group = area;
    p.group_data = data;
    SpecWalkObjectArea(*view, x, y, offer, &g);
    PortState& q = Port();
    q.current_group = group;
    q.group_data = group_data;
    app::Gdi().line_height = line;
}

} // namespace mizar::view
