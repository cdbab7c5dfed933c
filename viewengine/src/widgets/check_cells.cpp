// Check cells, radio groups and value cells.
#include "viewengine/check_cells.h"

#include "app/platform/gdi.h"
#include "viewengine/hit_test.h"
#include "viewengine/messages.h"
#include "viewengine/spec.h"
#include "viewengine/value_editing.h"
#include "viewengine/widgets.h"

#include <algorithm>
#include <cstring>

namespace mizar::view {

namespace {

constexpr int32_t kRadioRowMinimum = 14, kRadioTextGap = 4;

} // namespace

// The whole cell is erased first, so a redraw also removes a cross or pressed frame left from the
// previous state. The pressed look is a second frame directly inside the first.
void DrawCheckCell(int32_t x, int32_t y, int style, bool set, bool pressed) {
    app::EraseBox(x, y, kCheckCellSize, kCheckCellSize);
    // The inset style keeps a pixel free around a frame one pixel smaller.
    const int32_t in = style == kCheckCellPlain ? 0 : 1;
    const int32_t size = kCheckCellSize - 2 * in;
    // The frame lies around the box it is given.
    app::FrameBox(x + in + 1, y + in + 1, size - 2, size - 2);
    if (pressed) app::FrameBox(x + in + 2, y + in + 2, size - 4, size - 4);
    if (set) {
        // The mark: a cross inside the frame, a pixel clear of it.
        const int32_t a = x + in + 2, b = x + in + size - 3, top = y + in + 2, bottom = y + in + size - 3;
        app::DrawLine(a, top, b, bottom);
        app::DrawLine(b, top, a, bottom);
    }
}

// Left and top edges belong to the cell, right and bottom edges do not, so adjoining cells never
// both claim a point.
bool CheckCellContains(int32_t x, int32_t y, int32_t px, int32_t py) {
    return px >= x && px < x + kCheckCellSize && py >= y && py < y + kCheckCellSize;
}

// Follows the mouse until the button is up and tells whether it was released inside. The stored
// value is not touched: the caller acts on a true result. A given area replaces the cell for the
// hit test only; drawing stays at x, y.
bool TrackCheckCell(int32_t x, int32_t y, int style, bool set, const CellArea* area) {
    const CellArea cell{x, y, kCheckCellSize, kCheckCellSize};
    const CellArea& hit = area ? *area : cell;
    int32_t mx = 0, my = 0;
    bool inside = false, shown = false;
    while (ReadTrackedMouse(&mx, &my) & 1) {
        inside = hit.contains(mx, my);
        // Redrawing only when the mouse crosses the edge avoids erasing and repainting the cell on
        // each pass.
        if (inside != shown) {
            DrawCheckCell(x, y, style, set, inside);
            shown = inside;
        }
        RunUpdateCycle();
    }
    // The read that ended the loop also updated the position, so the result rests on the release
    // point and not on the last pass.
    inside = hit.contains(mx, my);
    if (shown) DrawCheckCell(x, y, style, set, false);
    return inside;
}

// Depends on the current font, so painting and hit testing must run with the same line height or
// clicks land on the wrong row.
int32_t RadioGroupRowHeight() {
    return std::max<int32_t>(kRadioRowMinimum, app::Gdi().line_height);
}

CellArea RadioOptionArea(const RadioGroup& group, int option) {
    const int32_t h = RadioGroupRowHeight();
    return {group.x, group.y + option * h, group.width, h};
}

CellArea RadioGroupArea(const RadioGroup& group) {
    return {group.x, group.y, group.width, int32_t(group.options.size()) * RadioGroupRowHeight()};
}

// A selected index outside the options, such as -1, leaves all cells unmarked.
void DrawRadioGroup(const RadioGroup& group, int selected) {
    const int32_t h = RadioGroupRowHeight();
    for (int i = 0; i < int(group.options.size()); ++i) {
        const CellArea row = RadioOptionArea(group, i);
        app::EraseBox(row.x, row.y, row.width, row.height);
        const int32_t cell_y = row.y + (h - kCheckCellSize) / 2;
        DrawCheckCell(row.x, cell_y, group.style, i == selected);
        const int32_t text_y = row.y + std::max<int32_t>(0, (h - app::Gdi().line_height) / 2);
        app::DrawStringTransparent(row.x + kCheckCellSize + kRadioTextGap, text_y, group.options[size_t(i)]);
    }
}

int RadioGroupOptionAt(const RadioGroup& group, int32_t px, int32_t py) {
    if (!RadioGroupArea(group).contains(px, py)) return -1;
    // The area test above keeps the quotient inside the option range. With rows 14 high, a point
    // 30 pixels below the group's top gives option 2.
    return int((py - group.y) / RadioGroupRowHeight());
}

// True means the selection really changed; a click outside the group or on the selected option
// leaves it alone.
bool RadioGroupClick(const RadioGroup& group, int32_t px, int32_t py, int* selected) {
    const int option = RadioGroupOptionAt(group, px, py);
    if (option < 0 || !selected || *selected == option) return false;
    *selected = option;
    return true;
}

RadioGroup RadioRowsGroup(SpecEntry* e, int32_t x, int32_t y) {
    RadioGroup g;
    g.x = x, g.y = y, g.width = e->width > 0 ? e->width : 100;
    const char* list = e->names.text();
    for (int16_t row = 0; list && row < e->count; ++row) {
        // Set anew for each row because NameListCell may write the found length back into it.
        int32_t width = e->name_width ? e->name_width : 99;
        const char* cell = NameListCell(row, width, list);
        std::string text =
            cell ? std::string(cell, strnlen(cell, size_t(std::max(width, 0)))) : std::string();
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        // A missing cell still adds an empty option, so option numbers stay equal to row numbers.
        g.options.push_back(std::move(text));
    }
    return g;
}

void RadioRowsPaint(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    if (!e) return;
    DrawRadioGroup(RadioRowsGroup(e, x, y), data ? data[0] : -1);
}

// Byte 0 of the data holds the selected row. The group is rebuilt just as for painting, so the
// rows tested are the rows drawn.
void RadioRowsClick(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    if (!e || !data) return;
    const RadioGroup g = RadioRowsGroup(e, x, y);
    int selected = data[0];
    if (!RadioGroupClick(g, Hits().mouse_x, Hits().mouse_y, &selected)) return;
    data[0] = uint8_t(selected);
    DrawRadioGroup(g, selected);
}

// Tests for shared bits: a byte of 3 counts as set for the values 1 and 2, and a value of 0 is
// never set.
bool ValueCellSet(uint8_t byte, uint8_t value) {
    return (byte & value) != 0;
}

bool ValueCellClick(uint8_t* byte, uint8_t value, const std::function<void(int, int)>& changed) {
    if (!byte || *byte == value) return false;
    const uint8_t old = *byte;
    *byte = value;
    // The callback runs after the store and gets the new value first, then the old one.
    if (changed) changed(value, old);
    return true;
}

} // namespace mizar::view
