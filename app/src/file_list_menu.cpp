/*
 * Shows a tree of file list nodes as a popup menu and returns the chosen node, or null if there
 * was nothing to show or no node matched. The tree is first turned into menu entries, which become
 * native menus, and the returned command number is then mapped back to its node.
 */
#include "app/file_list_menu.h"

#include "app/platform/main_loop_state.h"
#include "app/startup.h"
#include "platform/gui/menu.h"

namespace mizar::app {
namespace {

gui::HMENU make_menu(const std::vector<FileListMenuEntry>& entries) {
    gui::HMENU menu = gui::CreatePopupMenu();
    for (const FileListMenuEntry& e : entries) {
        uint32_t flags = e.column_break ? gui::MF_MENUBREAK : 0;
        switch (e.kind) {
        case FileListMenuEntry::Kind::Separator:
            gui::AppendMenu(menu, flags | gui::MF_SEPARATOR, 0, {});
            break;
        case FileListMenuEntry::Kind::Submenu:
            // The submenu is built completely first, since its handle is what the parent entry
            // stores.
            gui::AppendMenu(menu, flags | gui::MF_POPUP, uintptr_t(make_menu(e.children)), e.text);
            break;
        case FileListMenuEntry::Kind::Item:
            if (e.checked) flags |= gui::MF_CHECKED;
            if (e.disabled) flags |= gui::MF_GRAYED;
            gui::AppendMenu(menu, flags, e.command, e.text);
            break;
        }
    }
    return menu;
}

} // namespace

FileListNode* FileListPopupMenu(FileListNode* list, int32_t x, int32_t y,
                                const std::function<void(FileListNode*)>& choice, FileListNode* current,
                                const std::function<bool(FileListNode*)>& filter, gui::HWND window) {
    if (!list) return nullptr;
    // Marked before the entries are built from the same nodes.
    if (current) FileListMarkPath(current);
    const FileListMenu menu = FileListBuildMenu(list, filter);
    if (menu.entries.empty()) return nullptr;
    gui::HMENU popup = make_menu(menu.entries);
    gui::HWND owner = window ? window : Shell().frameWindow;
    gui::Point at{x, y};
    // The position is relative to the owner's client area; without an owner it is taken as screen
    // coordinates.
    if (owner) gui::ClientToScreen(owner, &at);
    uint32_t command = 0;
    {
        // The modal scope covers the tracking alone and has ended before the choice callback runs.
        ModalScope modal;
        command = gui::TrackPopupMenuReturnCommand(popup, at.x, at.y, owner);
    }
    gui::DestroyMenu(popup);
    FileListNode* node = menu.NodeOfCommand(command);
    if (node && choice) choice(node);
    return node;
}

} // namespace mizar::app
