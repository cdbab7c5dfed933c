#pragma once
// Menus in the original platform's terms: menu handles holding items by command number or
// position, a frame's menu bar, and popup menus. The model lives here; the toolkit's menu bar is
// rebuilt from it by SetMenu and DrawMenuBar. Opening a submenu of the bar sends
// WM_INITMENUPOPUP (wparam: the menu, lparam: its bar position) to the frame first, choosing an
// item posts WM_COMMAND (wparam: the command number), hovering one sends WM_MENUSELECT
// (wparam: number | flags << 16, lparam: the menu). GUI thread only.
#include "platform/gui/messages.h"

#include <string>

namespace mizar::gui {

struct MenuObject;
using HMENU = MenuObject*;

constexpr uint32_t MF_BYCOMMAND = 0x0000;
constexpr uint32_t MF_STRING = 0x0000;
constexpr uint32_t MF_ENABLED = 0x0000;
constexpr uint32_t MF_UNCHECKED = 0x0000;
constexpr uint32_t MF_GRAYED = 0x0001;
constexpr uint32_t MF_DISABLED = 0x0002;
constexpr uint32_t MF_CHECKED = 0x0008;
constexpr uint32_t MF_POPUP = 0x0010;
// The item starts a new column (with a dividing line for the bar-break form).
constexpr uint32_t MF_MENUBARBREAK = 0x0020;
constexpr uint32_t MF_MENUBREAK = 0x0040;
constexpr uint32_t MF_BYPOSITION = 0x0400;
constexpr uint32_t MF_SEPARATOR = 0x0800;
constexpr uint32_t kMenuItemMissing = 0xFFFFFFFFu;

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its submenus.
bool DestroyMenu(HMENU menu);
bool IsMenu(HMENU menu);

// With MF_POPUP `id` is the submenu (an HMENU), else the command number.
bool AppendMenu(HMENU menu, uint32_t flags, uintptr_t id, const std::string& text);
bool InsertMenu(HMENU menu, uint32_t position, uint32_t flags, uintptr_t id, const std::string& text);
// DeleteMenu destroys a submenu it removes; RemoveMenu leaves it to the caller.
bool DeleteMenu(HMENU menu, uint32_t item, uint32_t flags);
bool RemoveMenu(HMENU menu, uint32_t item, uint32_t flags);
int GetMenuItemCount(HMENU menu); // -1 for no menu
// The command number at a position; kMenuItemMissing for a submenu or no item.
uint32_t GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// Items are found by command number in the menu and its submenus, or by position.
// The previous state (MF_GRAYED/MF_CHECKED bits), or kMenuItemMissing when there is no such item.
uint32_t EnableMenuItem(HMENU menu, uint32_t item, uint32_t flags);
uint32_t CheckMenuItem(HMENU menu, uint32_t item, uint32_t flags);
uint32_t GetMenuState(HMENU menu, uint32_t item, uint32_t flags);
std::string GetMenuString(HMENU menu, uint32_t item, uint32_t flags);
bool SetMenuItemText(HMENU menu, uint32_t item, uint32_t flags, const std::string& text);

// The frame's menu bar (null removes it); the frame does not own it.
bool SetMenu(HWND frame, HMENU menu);
HMENU GetMenu(HWND frame);
bool DrawMenuBar(HWND frame);

// Shows a popup menu at a screen point and waits until it closes (a nested loop); the chosen
// command is posted to `owner` as WM_COMMAND. Answers whether a command was chosen.
bool TrackPopupMenu(HMENU menu, int32_t x, int32_t y, HWND owner);
// The same, answering the chosen command number instead of posting it (0: nothing chosen).
uint32_t TrackPopupMenuReturnCommand(HMENU menu, int32_t x, int32_t y, HWND owner);
// Test support: the next popup menu that opens chooses this command at once, in a submenu too
// (0 dismisses it).
void ChoosePopupCommandForTest(uint32_t command);
// Test support: with a choice pending, the next popup menu is saved as a PNG before choosing.
void GrabNextPopupForTest(const std::string& png_path);

// Test support: opens the bar's submenu at `position` as a click on its title would (the frame
// gets WM_INITMENUPOPUP) and leaves it showing; CloseMenusForTest closes what is open.
bool OpenMenuBarItemForTest(HWND frame, int position);
void CloseMenusForTest();

} // namespace mizar::gui
