#pragma once
// A click on a strip's insert field: a double click opens the slot's plug-in window, Ctrl toggles
// a filled slot's bypass, any other click opens the slot's plug-in menu, whose choice sets the
// slot and opens the new plug-in's window. GUI thread.
#include <cstdint>

#include "audio/mixer/choice_menu.h"
#include "platform/gui/menu.h"

namespace mizar::audio::config {

enum class InsertFieldAction { kNothing, kWindowOpened, kBypassToggled, kMenuShown, kPluginChosen };

// A popup menu of a menu tree: folders become submenus, a value's command is value + command_base.
gui::HMENU ChoiceMenuPopupCreate(const ChoiceMenuNode& root, int32_t command_base);
// The popup menu of a slot's plug-in menu tree (commands are plug-in numbers + 2), null when the
// slot offers nothing; the caller destroys it.
gui::HMENU InsertPluginMenuCreate(const uint8_t* channel, int slot);
// The plug-in menu of a slot at (x, y); answers the chosen plug-in number, -2 when nothing was
// chosen. The slot is not changed.
int32_t InsertPluginMenuPopup(int32_t x, int32_t y, const uint8_t* channel, int slot, void* owner);
InsertFieldAction InsertFieldClick(uint8_t* channel, int slot, bool double_click, bool ctrl, int32_t x,
                                   int32_t y, void* owner);

} // namespace mizar::audio::config
