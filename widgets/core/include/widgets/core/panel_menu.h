#pragma once
// The menu model of panel lists and popup menus: an ordered list of items, each with an id, a
// text (empty: a separator), flags and an optional submenu.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mizar::widgets {

struct PanelMenu;

struct PanelMenuItemFlag {
    enum : uint32_t { Framed = 1, Checked = 2, Enabled = 4, Highlighted = 8 };
};

struct PanelMenuItem {
    virtual ~PanelMenuItem() = default;
    virtual void SetEnabled(bool on) {
        flags = on ? flags | PanelMenuItemFlag::Enabled : flags & ~uint32_t(PanelMenuItemFlag::Enabled);
    }
    bool IsEnabled() const { return (flags & PanelMenuItemFlag::Enabled) != 0; }
    bool IsChecked() const { return (flags & PanelMenuItemFlag::Checked) != 0; }

    int32_t id = 0;
    std::string text;
    std::string secondText;
    int32_t value = 0;
    uint32_t flags = PanelMenuItemFlag::Enabled;
    PanelMenu* submenu = nullptr; // owned by the item's menu's owner, not by the item
};

struct PanelMenu {
    // Appends in order; the menu owns its items.
    PanelMenuItem* Append(int32_t id, std::string text, PanelMenu* submenu = nullptr);
    std::vector<std::unique_ptr<PanelMenuItem>> items;
};

// Depth first in item order: an item with a submenu is searched through it (its own id is not
// compared); the first item of that id, or null.
PanelMenuItem* PanelMenuFindItem(PanelMenu& menu, int32_t id);

} // namespace mizar::widgets
