#pragma once
// The items the menus are built from, and the hooks the view engine gives the menus: what a
// window-opening item opens and what Help > About shows. GUI thread only.
#include <cstdint>
#include <functional>

namespace mizar::app {

using MenuHandler = int16_t (*)(int16_t argument);
struct MenuItem;
// The walk's current item routine: a generator calls it once for each item it makes (the template
// as that item); false when the walk stopped.
using MenuItemVisit = std::function<bool(MenuItem& item)>;
// A generator entry's procedure: makes its items from the template, one visit each.
using MenuGenerator = void (*)(MenuItem& template_item, const MenuItemVisit& visit);

constexpr uint16_t kMenuSubmenu = 9;
constexpr uint16_t kMenuCommand = 10;
constexpr uint16_t kMenuGenerator = 11; // `list` names the template item, `generator` the procedure
constexpr uint16_t kMenuAsksEnabled = 0x0100;
constexpr uint16_t kMenuAsksChecked = 0x0200;
constexpr uint16_t kMenuChecked = 0x0400;
constexpr uint16_t kMenuDisabled = 0x8000;

struct MenuItem {
    uint16_t kind = 0; // kMenuSubmenu, kMenuCommand; 0 ends a list
    MenuHandler handler = nullptr;
    MenuItem* list = nullptr;    // a submenu's items
    const char* title = nullptr; // "title|key hint|help text"; "-" or null: a separator
    uint16_t parameter = 0;
    MenuGenerator generator = nullptr;
};

// The parts of a menu list: a command item, a separator, a submenu, the end of the list.
constexpr MenuItem MenuCommandItem(const char* title, MenuHandler handler, int parameter) {
    return MenuItem{kMenuCommand, handler, nullptr, title, uint16_t(parameter)};
}
constexpr MenuItem MenuSeparator() {
    return MenuItem{kMenuCommand, nullptr, nullptr, "-", 0};
}
constexpr MenuItem MenuSubmenu(const char* title, MenuItem* list) {
    return MenuItem{kMenuSubmenu, nullptr, list, title, 0};
}
constexpr MenuItem MenuGeneratorEntry(MenuItem* template_item, MenuGenerator generator) {
    return MenuItem{kMenuGenerator, nullptr, template_item, nullptr, 0, generator};
}
// The item index of the generated item being walked; the command lookup restores the chosen
// item's before its handler runs.
int& MenuGeneratedItemIndex();
constexpr MenuItem MenuEnd() {
    return MenuItem{};
}
// The handler of an item whose command comes later: listed, grey until then.
inline int16_t MenuNotBuilt(int16_t) {
    return 0;
}

constexpr uint32_t kFirstGlobalCommand = 2000;
constexpr uint32_t kFirstWindowCommand = 6000;
constexpr uint32_t kFirstRecentFileCommand = 1400;
constexpr uint32_t kFirstWindowListCommand = 1800;

// Bar positions of the global menus.
enum MenuBarPosition : int { kMenuFile = 0, kMenuEdit, kMenuAudio, kMenuOptions, kMenuWindows, kMenuHelp };

// The window type a window-opening item's command opens, for editors that land later.
using OpenWindowOfTypeHook = void (*)(int type);
void SetOpenWindowOfTypeHook(OpenWindowOfTypeHook hook);
// Help > About shows what the view engine installs here.
using AboutHook = void (*)();
void SetAboutHook(AboutHook hook);

OpenWindowOfTypeHook InstalledOpenWindowOfTypeHook();
AboutHook InstalledAboutHook();

} // namespace mizar::app
