/*
 * Builds the plug-in menu of an insert slot and carries out a press on an insert field. Double
 * click, Ctrl and whether the slot holds a plug-in decide between opening its window, toggling
 * bypass and showing the menu. A width override shared with the menu code is set before the menu
 * opens and must stay until the chosen plug-in has been set. The new plug-in's window is opened
 * through a deferred call where one is available, and that call looks the slot up again by number.
 */
#include "audio/mixer/windows/insert_field.h"

#include "audio/engine/driver_slots.h"
#include "audio/mixer/choice_menu.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/insert_slots.h"
#include "audio/mixer/strip_choices.h"
#include "platform/core/byteorder.h"
#include "platform/gui/menu.h"
#include "song/model_state.h"

namespace mizar::audio::config {

namespace {

constexpr int kCardFamily = 7;
// Menu commands are the plug-in number + 2 ("No effect" is -1, 0 means nothing chosen).
constexpr int32_t kCommandBase = 2;

int16_t I16(const uint8_t* p) {
    return int16_t(platform::le16(p));
}

// Each submenu is filled and then attached to its parent, which owns it from then on, so
// destroying the top menu frees the whole tree.
void AddNodes(gui::HMENU menu, const ChoiceMenuNode& node, int32_t command_base) {
    for (const ChoiceMenuNode& c : node.children) {
        if (c.separator) {
            gui::AppendMenu(menu, gui::MF_SEPARATOR, 0, "");
        } else if (c.folder) {
            gui::HMENU sub = gui::CreatePopupMenu();
            AddNodes(sub, c, command_base);
            gui::AppendMenu(menu, gui::MF_POPUP, reinterpret_cast<uintptr_t>(sub), c.text);
        } else {
            const uint32_t flags = (c.disabled ? gui::MF_GRAYED : 0) | (c.checked ? gui::MF_CHECKED : 0);
            gui::AppendMenu(menu, gui::MF_STRING | flags, uintptr_t(c.value + command_base), c.text);
        }
    }
}

// Allocated by InsertFieldClick and deleted by OpenWindowLater, which must therefore run exactly
// once for each. `channel` counts from 1.
struct WindowLater {
    int family, channel, slot;
    const void* song; // compared, never read
};

void OpenWindowLater(intptr_t argument) {
    auto* w = reinterpret_cast<WindowLater*>(argument);
    // The song and the slot are looked up again: either may be gone by now.
    uint8_t* block = w->song == song::CurrentSong() ? AudioConfigBlockOfFamily(w->family) : nullptr;
    uint8_t* ch = block ? AudioConfigRecordAtSlot(block, w->channel - 1) : nullptr;
    uint8_t* s = ch ? AudioConfigFind(block, ch, kTypeInsert, w->slot) : nullptr;
    if (s && I16(s + ins::kPlugin) >= 0 && InsertMenus().open_plugin_window)
        InsertMenus().open_plugin_window(w->family, w->channel, w->slot, 0);
    delete w;
}

} // namespace

gui::HMENU InsertPluginMenuCreate(const uint8_t* channel, int slot) {
    const ChoiceMenuNode root = InsertPluginMenu(channel, slot);
    if (root.children.empty()) return nullptr;
    return ChoiceMenuPopupCreate(root, kCommandBase);
}

gui::HMENU ChoiceMenuPopupCreate(const ChoiceMenuNode& root, int32_t command_base) {
    gui::HMENU menu = gui::CreatePopupMenu();
    if (menu) AddNodes(menu, root, command_base);
    return menu;
}

// Returns -2 when there is no menu or nothing was chosen, -1 for "No effect", else the plug-in
// number: command 1 gives -1 and command 7 gives 5.
int32_t InsertPluginMenuPopup(int32_t x, int32_t y, const uint8_t* channel, int slot, void* owner) {
    gui::HMENU menu = InsertPluginMenuCreate(channel, slot);
    if (!menu) return -2;
    const uint32_t chosen = gui::TrackPopupMenuReturnCommand(menu, x, y + 3, static_cast<gui::HWND>(owner));
    gui::DestroyMenu(menu);
    return chosen == 0 ? -2 : int32_t(chosen) - kCommandBase;
}

InsertFieldAction InsertFieldClick(uint8_t* channel, int slot, bool double_click, bool ctrl, int32_t x,
                                   int32_t y, void* owner) {
    uint8_t* block = nullptr;
    const int family = ChannelFamily(channel, &block);
    if (family < 0) return InsertFieldAction::kNothing;
    const uint8_t* s = AudioConfigFind(block, channel, kTypeInsert, slot);
    const bool filled = s && I16(s + ins::kPlugin) >= 0;
    const int channel_number = AudioConfigSlotOf(block, channel) + 1;
    // Mode 2 makes the double click a switch: OpenPluginWindow closes a window that already shows
    // this slot.
    if (double_click && !ctrl) {
        if (!filled) return InsertFieldAction::kNothing;
        if (InsertMenus().open_plugin_window)
            InsertMenus().open_plugin_window(family, channel_number, slot, 2);
        return InsertFieldAction::kWindowOpened;
    }
    if (ctrl && filled) {
        InsertToggleBypass(channel, slot);
        return InsertFieldAction::kBypassToggled;
    }
    // The menu: an empty slot's Ctrl-click offers the other width.
    int8_t& width = StripWidthOverride();
    width = 0;
    const int type = I16(channel + rec::kType);
    if (family == kCardFamily && type == kTypeBus) width = 1;
    const int base = type & ~kStereo;
    if (ctrl && !filled && AudioFamilyIsNative(family) && base != kTypeOutput && base != kTypeInput &&
        (family != kCardFamily || type == kTypeInstrument))
        width = SlotInputIsStereo(block, channel, slot) ? -1 : 1;
    const int32_t chosen = InsertPluginMenuPopup(x, y, channel, slot, owner);
    // A chosen number belongs to the list of the width the menu offered.
    uint8_t* result = nullptr;
    // -1 goes through as well, since "No effect" is a choice; only -2 leaves the slot untouched.
    if (chosen >= -1) result = InsertSetPlugin(channel, chosen, slot, nullptr, true);
    // Cleared ahead of the returns below, or the next menu built elsewhere would still offer the
    // other width.
    width = 0;
    if (chosen < -1) return InsertFieldAction::kMenuShown;
    if (result && !InsertMenus().no_window_for_new_plugins) {
        auto* w = new WindowLater{family, channel_number, slot, song::CurrentSong()};
        if (InsertMenus().post_deferred)
            InsertMenus().post_deferred(OpenWindowLater, reinterpret_cast<intptr_t>(w));
        else
            OpenWindowLater(reinterpret_cast<intptr_t>(w));
    }
    return InsertFieldAction::kPluginChosen;
}

} // namespace mizar::audio::config
