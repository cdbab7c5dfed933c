/*
 * Shows an audio object's channel menu and applies the choice. The flat entry list becomes a tree
 * of at most two folder levels: entries without a folder go straight into the root, the folders
 * are hung in afterwards and so follow them. A choice goes through AudioChannelSelectorChange
 * before the number is returned.
 */
#include "audio/mixer/windows/channel_menu_popup.h"

#include <map>
#include <string>
#include <vector>

#include "audio/mixer/channel_menu.h"
#include "audio/mixer/config/config_block.h"
#include "platform/gui/menu.h"

namespace mizar::audio::config {

int32_t AudioObjectChannelMenu(int32_t x, int32_t y, uint8_t* object, void (*apply)(int32_t notice),
                               void (*redraw)(), void* owner) {
    const std::vector<ChannelMenuEntry> entries = AudioObjectChannelMenuEntries(object);
    if (entries.empty()) return -1;
    gui::HMENU menu = gui::CreatePopupMenu();
    if (menu == nullptr) return -1;
    // Folders are made on first use; submenus are attached once filled, in the order they began.
    struct Folder {
        gui::HMENU menu = nullptr;
        std::map<std::string, gui::HMENU> subs;
    };
    std::map<std::string, Folder> folders;
    std::vector<std::string> order;
    // The offset keeps channel number 0 apart from the result 0 of a menu closed without a choice:
    // number 0 is command 1.
    constexpr uintptr_t kCommandBase = 1; // menu commands are the channel number + 1
    for (const ChannelMenuEntry& e : entries) {
        const uint32_t flags =
            gui::MF_STRING | (e.disabled ? gui::MF_GRAYED : 0) | (e.checked ? gui::MF_CHECKED : 0);
        if (e.folder.empty()) {
            if (e.separator_before) gui::AppendMenu(menu, gui::MF_SEPARATOR, 0, "");
            gui::AppendMenu(menu, flags, kCommandBase + uintptr_t(e.value), e.text);
            continue;
        }
        auto [it, made] = folders.try_emplace(e.folder);
        if (made) {
            it->second.menu = gui::CreatePopupMenu();
            order.push_back(e.folder);
            // The empty string stands after its folder's name, and the loop below looks one ahead
            // for it. Folders A and B with a separator before B give "A", "B", "". No folder can
            // have an empty name here, since such entries went into the root above.
            if (e.separator_before) order.push_back({}); // a separator before this folder
        }
        gui::HMENU target = it->second.menu;
        if (!e.subfolder.empty()) {
            auto [sub, fresh] = it->second.subs.try_emplace(e.subfolder, nullptr);
            if (fresh) sub->second = gui::CreatePopupMenu();
            target = sub->second;
        }
        gui::AppendMenu(target, flags, kCommandBase + uintptr_t(e.value), e.text);
    }
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i].empty()) continue;
        const bool separator = i + 1 < order.size() && order[i + 1].empty();
        if (separator) gui::AppendMenu(menu, gui::MF_SEPARATOR, 0, "");
        Folder& f = folders[order[i]];
        // The map hands the subfolders over in name order, after the folder's direct entries.
        for (auto& [name, sub] : f.subs)
            gui::AppendMenu(f.menu, gui::MF_POPUP, reinterpret_cast<uintptr_t>(sub), name);
        gui::AppendMenu(menu, gui::MF_POPUP, reinterpret_cast<uintptr_t>(f.menu), order[i]);
    }
    const uint32_t chosen = gui::TrackPopupMenuReturnCommand(menu, x, y, static_cast<gui::HWND>(owner));
    gui::DestroyMenu(menu);
    if (chosen < kCommandBase) return -1;
    const int32_t number = int32_t(chosen - kCommandBase);
    AudioChannelSelectorChange(object, number, apply, redraw);
    return number;
}

} // namespace mizar::audio::config
