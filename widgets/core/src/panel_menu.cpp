/*
 * Builds menus of owned items and finds an item by id through nested submenus.
 */
#include "widgets/core/panel_menu.h"

namespace mizar::widgets {

PanelMenuItem* PanelMenu::Append(int32_t id, std::string text, PanelMenu* submenu) {
    auto item = std::make_unique<PanelMenuItem>();
    item->id = id;
    item->text = std::move(text);
    item->submenu = submenu;
    items.push_back(std::move(item));
    return items.back().get();
}

// Depth first, first match wins. An item that opens a submenu is not matched by its own id; null
// means not found.
PanelMenuItem* PanelMenuFindItem(PanelMenu& menu, int32_t id) {
    for (const auto& item : menu.items) {
        if (item->submenu) {
            if (PanelMenuItem* found = PanelMenuFindItem(*item->submenu, id)) return found;
            continue;
        }
        if (item->id == id) return item.get();
    }
    return nullptr;
}

} // namespace mizar::widgets
