// Name cells of popup fields, popup marks, rows of value cells, and in-window menus.
#include "viewengine/widgets.h"

#include <algorithm>
#include <cstring>

#include "viewengine/key_names.h"

namespace mizar::view {

namespace {

constexpr int32_t kMaxNameLength = 199;
constexpr int32_t kMaxColumns = 50;
constexpr int32_t kMarkColumn = 12;  // check-mark column of menu items
constexpr int32_t kItemPadding = 12; // beside an item's text
constexpr int32_t kSeparatorHeight = 5;
constexpr int32_t kMinItemHeight = 13;
constexpr int32_t kMaxItems = 9999;
constexpr const char* kProductName = "Mizar Obsidian";
constexpr ColorRecord kDisabledText{0x8000, 0x8000, 0x8000};

void draw_mark(int32_t x, int32_t y, int32_t h) {
    // A small tick, centred in the mark column.
    const int32_t cy = y + h / 2;
    app::DrawLine(x + 2, cy - 1, x + 5, cy + 2);
    app::DrawLine(x + 4, cy + 2, x + 10, cy - 4);
}

const char* title_of(SpecEntry* item) {
    return item->op2.text();
}

// The key of the command a menu item runs, when it has one.
const KeyCommandEntry* item_key(SpecEntry* item) {
    if (item->leaf_kind() != kSpecMenuItem || MenuItemIsSeparator(title_of(item))) return nullptr;
    int n = KeyCommandOfMenuTitle(title_of(item));
    if (n < 0 || !KeyCommands().table[n].key) return nullptr;
    return &KeyCommands().table[n];
}

// Must agree with draw_item_text and PortDrawMenuItem: the padding, the mark column with its two
// flags and the key hint are reserved here and used there. A change on one side alone makes texts
// and hints overlap.
int32_t item_width(SpecEntry* item) {
    int32_t w = app::TextWidth(MenuItemDisplayText(title_of(item))) + kItemPadding;
    if (item->item_param & (kItemCheckColumn | kItemChecked)) w += kMarkColumn;
    if (const KeyCommandEntry* key = item_key(item)) w += KeyHintWidth(*key);
    return w;
}

// Separators have a fixed height; other items follow the font but never go below 13. A line height
// of 16 gives 18.
int32_t item_height(SpecEntry* item) {
    if (item->leaf_kind() == kSpecMenuItem && MenuItemIsSeparator(title_of(item))) return kSeparatorHeight;
    return std::max<int32_t>(kMinItemHeight, app::Gdi().line_height + 2);
}

// The items of a menu group: up to a zero kind byte, the group's count when it has one, and never
// more than 9,999.
int32_t item_count(SpecEntry* group, SpecEntry* items) {
    if (!items) return 0;
    const int32_t limit = group->count > 0 ? group->count : kMaxItems;
    int32_t n = 0;
    while (n < limit && items[n].kind_byte() != 0)
        ++n;
    return n;
}

} // namespace

// Reads two list forms, told apart by the first byte: nonzero means cells of equal width, zero
// means strings that each end in a zero byte. The result points into the list and is not cut off
// at the cell's end, so callers must respect the width.
const char* NameListCell(int32_t index, int32_t& width, const char* list) {
    if (!list || index < 0) return nullptr;
    if (list[0] != 0) {
        // Fixed-width cells: the cell must lie inside the list.
        const size_t w = size_t(std::max(width, 0));
        const size_t length = strlen(list);
        // A partly filled last cell is refused: in "ABCDE" with width 2, index 1 gives "CD" and
        // index 2 gives null because it would need 6 characters.
        if (w == 0 || size_t(index) * w + w > length) return nullptr;
        return list + size_t(index) * w;
    }
    const char* item = list + 1;
    for (int32_t i = 0; i < index; ++i)
        item += strlen(item) + 1;
    const int32_t length = int32_t(strlen(item));
    // A positive width is an upper limit, a negative one a minimum and zero takes the name's
    // length. For a name of 4 characters, 2 gives 2, 10 gives 4, -6 gives 6 and 0 gives 4.
    if (width > 0)
        width = std::min(width, length);
    else if (width < 0)
        width = std::max(-width, length);
    else
        width = length;
    return item;
}

int32_t PortDrawNameCell(int32_t index, int32_t width, const char* list, int32_t x, int32_t y) {
    int32_t w = width;
    const char* item = NameListCell(index, w, list);
    if (!item) return 0;
    // A minimum width can exceed the name, so the count also stops at the terminating zero.
    const size_t n = strnlen(item, size_t(std::min(std::max(w, 0), kMaxNameLength)));
    const std::string name(item, n);
    const int32_t drawn = app::TextWidth(name);
    app::DrawString(x, y, name);
    return drawn;
}

void PortDrawPopupMark(int32_t x, int32_t y) {
    if (!Widgets().popup_marks) return;
    const PortState& p = Port();
    // The cell size comes from the port and must be set before the call. In a cell 100 wide the
    // mark covers x + 89 to x + 95, with its rows shrinking from 7 pixels to 1.
    const int32_t mx = x + p.cell_width - 11, my = y + (p.cell_height - 4) / 2;
    // A triangle pointing down, 7 pixels wide and 4 high.
    for (int32_t row = 0; row < 4; ++row)
        app::FillBox(mx + row, my + row, 7 - 2 * row, 1);
}

void DrawColumnRow(int32_t x, int32_t y, int32_t w, int32_t h, const char* list, int32_t name_width,
                   int32_t index, int32_t minimum, int32_t maximum) {
    (void)w;
    // Widened to 64 bits, since the full 32-bit range would overflow. A maximum below the minimum
    // gives no columns, and long ranges stop at 50.
    const int64_t span = int64_t(maximum) - minimum + 1;
    const int32_t columns = int32_t(std::clamp<int64_t>(span, 0, kMaxColumns));
    const int32_t column = app::Gdi().char_width * std::max(name_width, 0) + 8;
    if (columns == 0 || h <= 0) return;
    app::EraseBox(x, y, columns * column, h);
    app::DrawStyledBox(x, y, columns * column, h, 0x8000);
    const int32_t ty = y + (h - app::Gdi().line_height) / 2;
    for (int32_t i = 0; i < columns; ++i) {
        const int32_t cx = x + i * column;
        if (i > 0) app::FillBox(cx, y, 1, h);
        PortDrawNameCell(i, name_width, list, cx + 4, ty);
        // The index counts columns from 0 and is not offset by the minimum; one outside the row
        // leaves no column inverted.
        if (i == index) app::InvertBox(cx + 1, y + 1, column - 1, h - 2);
    }
}

// Turns a raw title into the text shown, and is used for both measuring and drawing so that the
// two agree. Leading blanks go, and the text ends at a bar or tab: "  &Open(&O)" followed by a tab
// and more text becomes "Open".
std::string MenuItemDisplayText(const char* title) {
    if (!title) return "-";
    std::string out;
    const char* t = title;
    while (*t == ' ')
        ++t;
    for (; *t && *t != '|' && *t != '\t'; ++t) {
        if (t[0] == '^' && t[1] == '0') {
            out += kProductName;
            // Together with the loop's own step this passes both characters of the code.
            ++t;
        } else if (t[0] == '(' && t[1] == '&' && t[2] && t[3] == ')') {
            t += 3; // "(&X)" mnemonics are dropped whole
        } else if (t[0] == '&') {
            // A single ampersand vanishes and the letter after it is kept by the next pass.
            if (t[1] == '&') out += '&', ++t; // "&&" shows one ampersand
        } else {
            out += *t;
        }
    }
    // Removes blanks that a dropped mnemonic leaves behind, as in "Save (&S)".
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Looks at the raw title, so a dash after a leading blank does not make a separator. A null title
// counts as one, which shields the drawing code from it.
bool MenuItemIsSeparator(const char* title) {
    return !title || title[0] == 0 || title[0] == '-';
}

// Asks the item's handler for its state and stores the answers in the item's flags, where the
// drawing code finds them. The handler gets the low byte of the parameter joined with one question
// bit; a question whose flag is not set leaves the matching mark as it was.
void SpecMenuItemMarks(SpecEntry* item) {
    if (!item || !item->menu_handler) return;
    const uint16_t argument = item->item_param & 0xFF;
    if (item->item_param & kItemAsksEnabled) {
        if (item->menu_handler(uint16_t(argument | kItemAsksEnabled)))
            item->item_param = uint16_t(item->item_param & ~kItemDisabled);
        else
            item->item_param = uint16_t(item->item_param | kItemDisabled);
    }
    if (item->item_param & kItemAsksChecked) {
        if (item->menu_handler(uint16_t(argument | kItemAsksChecked)))
            item->item_param = uint16_t(item->item_param | kItemChecked);
        else
            item->item_param = uint16_t(item->item_param & ~kItemChecked);
    }
}

namespace {

void draw_item_text(SpecEntry* item, int32_t x, int32_t y) {
    const PortState& p = Port();
    int32_t tx = x + kItemPadding / 2;
    // The column is kept free even when the item is not checked, so its text does not shift when
    // the mark comes and goes.
    if (item->item_param & (kItemCheckColumn | kItemChecked)) {
        if (item->item_param & kItemChecked) draw_mark(x, y, p.cell_height);
        tx += kMarkColumn;
    }
    // Disabled items take the grey of disabled text; their font stays the list's.
    const bool grey = item->item_param & kItemDisabled;
    if (grey) {
        PortPushForeColor();
        PortSetForeColor(&kDisabledText);
    }
    app::DrawStringTransparent(tx, y + (p.cell_height - app::Gdi().line_height) / 2,
                               MenuItemDisplayText(title_of(item)));
    if (grey) PortPopForeColor();
}

} // namespace

void PortDrawMenuTitle(SpecEntry* item, int32_t x, int32_t y) {
    if (item) draw_item_text(item, x, y);
}

// A separator becomes a thin line at mid-height and needs no text or key. Other items take their
// size from the port, which the menu walk sets before each one, and the key hint is placed from
// the right edge.
void PortDrawMenuItem(SpecEntry* item, int32_t x, int32_t y) {
    if (!item) return;
    const PortState& p = Port();
    if (MenuItemIsSeparator(title_of(item))) {
        app::DrawStyledBox(x + 2, y + p.cell_height / 2, p.cell_width - 4, 1, 15);
        return;
    }
    draw_item_text(item, x, y);
    if (const KeyCommandEntry* key = item_key(item))
        DrawKeyHint(x + p.cell_width - kItemPadding / 2 - KeyHintWidth(*key) + app::Gdi().char_width, y,
                    p.cell_height, *key);
}

void SpecDrawMenuBar(SpecEntry* group, SpecEntry* items, int32_t x, int32_t y, uint8_t* data) {
    const int32_t n = item_count(group, items);
    const int32_t height = Walk().menu_bar_height;
    PortState& p = Port();
    // Only the background depends on drawing. The items below are walked in either case, so a pass
    // that does not draw meets them at the same places.
    if (p.drawing && (RedrawParts() & 0x1000)) {
        int32_t total = 0;
        for (int32_t i = 0; i < n; ++i)
            total += item_width(items + i);
        app::EraseBox(x, y, total, height);
        app::DrawStyledBox(x, y + height - 1, total, 1, 15);
    }
    // The walk overwrites the item number, so the caller's is kept and put back at the end; the
    // cell size is not restored.
    const uint32_t number = p.item_number;
    int32_t ix = x;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t w = item_width(items + i);
        // The group call takes no size or index of its own, so these must be in the port before it
        // runs.
        Port().cell_width = int16_t(w);
        Port().cell_height = int16_t(height);
        Port().item_number = uint32_t(i);
        Walk().group(items + i, ix, y, data);
        ix += w;
    }
    Port().item_number = number;
}

// Lays the items out top to bottom. A first pass is needed because the widest item sets the width
// of them all, and the frame needs the total height before the first item is drawn over it.
void SpecDrawMenuList(SpecEntry* group, SpecEntry* items, int32_t x, int32_t y, uint8_t* data) {
    const int32_t n = item_count(group, items);
    int32_t width = 0, height = 0;
    for (int32_t i = 0; i < n; ++i) {
        width = std::max(width, item_width(items + i));
        height += item_height(items + i);
    }
    PortState& p = Port();
    if (p.drawing && !(group->item_param & kListNoFrame)) app::FrameBox(x, y, width, height);
    const uint32_t number = p.item_number;
    int32_t iy = y;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t h = item_height(items + i);
        Port().cell_width = int16_t(width);
        Port().cell_height = int16_t(h);
        Port().item_number = uint32_t(i);
        Walk().group(items + i, x, iy, data);
        iy += h;
    }
    Port().item_number = number;
}

} // namespace mizar::view
