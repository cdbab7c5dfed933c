// A click on one value object placed by its caller (a list line's column) rather than found by
// the hit test of a panel.
#include <algorithm>

#include "app/platform/gdi.h"
#include "viewengine/event_fields.h"
#include "viewengine/hit_test.h"
#include "viewengine/position_fields.h"
#include "viewengine/value_editing.h"

namespace mizar::view {

int32_t SpecClickValueAt(int32_t x, int32_t y, int32_t width, int32_t height, SpecEntry* entry, uint8_t* data,
                         ChangeRoutine change, int font) {
    if (!entry) return 0;
    PortState& p = Port();
    if (width < 0) width = -width * CharacterWidth();
    const int32_t left = p.object_x + x, top = p.object_y + y;
    const int32_t mx = Hits().mouse_x, my = Hits().mouse_y;
    if (mx < left || mx >= left + width || my < top || my >= top + height) return 0;
    const PortState saved = p;
    ValueEditState& s = ValueEditing();
    const ChangeRoutine saved_change = s.change_routine;
    const int32_t saved_font = font >= 0 ? app::SetFontSize(font) : -1;
    p.tracked = entry;
    p.value_data = data;
    p.object_x = int16_t(left), p.object_y = int16_t(top);
    p.cell_width = int16_t(width), p.cell_height = int16_t(height);
    if (change) s.change_routine = change;
    SpecClickValue();
    s.change_routine = saved_change;
    if (saved_font >= 0) app::SetFontSize(saved_font);
    Port() = saved;
    return 1;
}

int32_t SpecClickValueAtDefault(int32_t x, int32_t y, int32_t width, int32_t height, SpecEntry* entry,
                                uint8_t* data) {
    return SpecClickValueAt(x, y, width, height, entry, data, nullptr, -1);
}

} // namespace mizar::view
