/*
 * Checks, unchecks, disables or enables menu items by walking a menu's tree of entries. The two
 * public functions choose between a group and a plain run of items, then set_list and set_items
 * call each other down through the titles. An item is touched when its handler and the low byte of
 * its parameter match; a null handler or a parameter of -1 matches all.
 */
#include "viewengine/menu_states.h"

namespace mizar::view {

namespace {

constexpr int kMaxItems = 9999;
constexpr int kMaxDepth = 8; // submenus nest only a few levels; a cycle must not recurse forever

// A linked entry takes precedence over the inline list.
SpecEntry* sub_list(SpecEntry* group) {
    if (!group) return nullptr;
    if (SpecEntry* e = group->op1.entry()) return e;
    return group->inline_list;
}

void set_items(SpecEntry* items, SpecMenuHandler handler, int32_t parameter, int mode, int depth);

// A list is either a group (a bar or an item list) or a plain run of items.
void set_list(SpecEntry* list, SpecMenuHandler handler, int32_t parameter, int mode, int depth) {
    // The depth grows by one per list, so a menu that contains itself ends here.
    if (!list || depth > kMaxDepth) return;
    if (list->is_group())
        set_items(sub_list(list), handler, parameter, mode, depth + 1);
    else
        set_items(list, handler, parameter, mode, depth + 1);
}

void set_items(SpecEntry* items, SpecMenuHandler handler, int32_t parameter, int mode, int depth) {
    if (!items) return;
    for (int i = 0; i < kMaxItems; ++i) {
        SpecEntry& item = items[i];
        // A title isn't changed itself; the walk goes into its list and then on to the next entry.
        if (item.leaf_kind() == kSpecMenuTitle && !item.is_group()) {
            set_list(sub_list(&item), handler, parameter, mode, depth);
            continue;
        }
        // The first entry that is neither a title nor an item ends the run.
        if (item.leaf_kind() != kSpecMenuItem || item.is_group()) return;
        if (handler && item.menu_handler != handler) continue;
        // 0x105 and 5 match, since only the low byte is compared.
        if (parameter != -1 && (item.item_param & 0xFF) != (parameter & 0xFF)) continue;
        switch (mode) {
        case 0:
            item.item_param &= uint16_t(~kItemChecked);
            break;
        case 1:
            item.item_param |= kItemChecked;
            break;
        case 2:
            item.item_param |= kItemDisabled;
            break;
        case 3:
            item.item_param &= uint16_t(~kItemDisabled);
            break;
        default:
            break;
        }
    }
}

} // namespace

void MenuSetItemStateRec(SpecEntry* menu, SpecMenuHandler handler, int32_t parameter, int mode) {
    if (!menu) return;
    if (menu->group_kind() == kSpecMenuBar || menu->is_group())
        set_list(menu, handler, parameter, mode, 0);
    else
        set_items(menu, handler, parameter, mode, 0);
}

void MenuSetItemState(SpecEntry* menu, SpecMenuHandler handler, int32_t parameter, int mode) {
    if (!menu) return;
    // Mode 2 here means one choice out of several: all items of the handler are unchecked, then
    // the one with the parameter is checked. In MenuSetItemStateRec, 2 disables instead.
    if (mode == 2) {
        MenuSetItemStateRec(menu, handler, -1, 0);
        MenuSetItemStateRec(menu, handler, parameter, 1);
        return;
    }
    MenuSetItemStateRec(menu, handler, parameter, mode ? 1 : 0);
}

} // namespace mizar::view
