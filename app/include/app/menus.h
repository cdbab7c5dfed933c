#pragma once
// The menus: static lists of MenuItems from which the menu bar is built. A command number is the
// position of an item among the command items of the lists in walk order (2000 up for the global
// menus, 6000 up for a window's own), so the walk that builds a menu finds the item again when
// its command arrives. Handlers take the parameter's low byte and act; with 0x100 added they
// answer "enabled", with 0x200 added "checked". GUI thread only.
#include "app/menu_items.h"
#include "platform/gui/menu.h"

#include <cstdint>
#include <string>

namespace mizar::app {

struct WindowRecord;

// Builds the menu bar on the frame from the global lists.
void BuildMenuBar();
// The bar with the active window's menus merged in (null: the global menus alone); nothing is
// rebuilt when the bar shows that window's menus already.
void SwitchMenuBar(WindowRecord* record);
// The window whose menus the bar shows, and the bar position of the Windows menu.
WindowRecord* MenuBarWindow();
int MenuBarPositionOfWindows();
// A menu of the bar at `position` is about to open: its states are brought up to date.
void RefreshMenusForPopup(int position);
gui::HMENU MenuBar();
gui::HMENU GlobalSubmenu(int position);
// The item of a command number (global for null, else the window's menus), or null.
MenuItem* FindMenuItemById(WindowRecord* record, uint32_t command);
MenuItem* FindMenuItemByTitle(WindowRecord* record, const std::string& title);
uint32_t MenuCommandOfTitle(const std::string& title); // 0 when no global item has that title
void RunMenuCommand(WindowRecord* record, uint32_t command);
// Asks every item's enable and check queries and shows the answers (position < 0: every menu).
void UpdateMenuStates(WindowRecord* record, int position);
void RefreshWindowMenus(WindowRecord* record, int position);
// The WM_COMMAND entry, by number range.
void DispatchMenuCommand(WindowRecord* record, uint32_t command);
// The shown text: the title before '|' without leading blanks, "^0" the product name, "(&X)"
// removed; with the key hint after a tab.
std::string MenuItemText(const MenuItem& item);
// A key command without a handler of its own runs the global menu item of its name; with 0x100
// or 0x200 it answers that item's enable or check query (0 when no item has the name).
int RunMenuItemOfCommand(int number, int parameter);
// Sets the shown texts of the global menus again after keys changed (0: every command).
void RefreshMenuKeyHints(int command);
// Sets the text of the Edit menu's item at a position (the text may end in a tab and its key).
void SetPopupItemText(int position, const std::string& text);
// Writes the current screenset and its lock into the Windows menu's title.
void UpdateWindowsMenuTitle();
// The help text behind the second '|', empty when none.
std::string MenuItemHelp(const MenuItem& item);
// The status bar's help line for a hovered command.
void ShowMenuHelp(uint32_t command);

// File > Export > "Export Song as Mizar 4.8 Song...": Save a Copy with the writer's 4.8
// conversion; a song marked changed stays so. Answers what Save a Copy answers.
int16_t ExportSongFormat48(int16_t argument);
// Windows > Screensets and commands 703, 704 and 479: 0 copy, 126 paste (enabled while the
// clipboard song holds a screenset), 127 lock (checked while locked; the windows are stored
// first and the screenset is selected again). Other numbers recall that screenset.
constexpr int kScreensetCopy = 0, kScreensetPaste = 126, kScreensetLock = 127;
int16_t ScreensetMenuCommand(int16_t argument);
// Gives commands 479, 703 and 704 the handler above (after the view engine's screensets).
void InstallShellMenuHandlers();

// The documents' entries at the end of the Windows menu (1800 up), the current one checked.
void RebuildDocumentMenuEntries();
// The recent files in the Open Recent submenu (1400 up).
void BuildRecentFilesMenu();
// Enables or grays the Audio to Windows menus of the bar (a document is open or none).
void EnableDocumentMenus(bool enabled);
void ResetMenus();

} // namespace mizar::app
