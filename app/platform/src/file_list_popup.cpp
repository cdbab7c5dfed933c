/*
 * Shows a file tree as a popup menu and returns the node that was picked. The menu is filled
 * recursively while a vector collects the files in the order of their command numbers; the command
 * that comes back is looked up in that vector. The marks for the current file live in a temporary
 * set, so the tree isn't changed.
 */
#include "app/platform/file_list_popup.h"

#include <unordered_set>

#include "app/platform/main_loop_state.h"
#include "platform/gui/window.h"

namespace mizar::app {

namespace {

struct PopupBuild {
    const FileListPopupFilter& filter;
    std::unordered_set<const FileListNode*> marked;
    std::vector<FileListNode*>& commands;
};

// Answers whether the submenu got any item (empty ones are left out).
bool fill(gui::HMENU menu, FileListNode* folder, PopupBuild& b) {
    // Separators are added but not counted, so a folder with nothing else in it counts as empty.
    int32_t items = 0;
    for (auto& child : folder->children) {
        FileListNode* n = child.get();
        if (n->is_separator()) {
            gui::AppendMenu(menu, gui::MF_SEPARATOR, 0, "");
            continue;
        }
        const bool marked = b.marked.count(n) != 0;
        if (n->is_folder()) {
            gui::HMENU sub = gui::CreatePopupMenu();
            // The submenu has to exist before it is known whether anything goes into it. One that
            // stays empty was never attached to the parent, so it is destroyed here.
            if (!fill(sub, n, b)) {
                gui::DestroyMenu(sub);
                continue;
            }
            gui::AppendMenu(menu, gui::MF_POPUP | (marked ? gui::MF_CHECKED : 0), uintptr_t(sub), n->title);
            ++items;
            continue;
        }
        if (b.filter && !b.filter(n)) continue;
        uint32_t flags = gui::MF_STRING;
        if (marked || (n->flags & kFileListChecked)) flags |= gui::MF_CHECKED;
        if (n->flags & kFileListDisabled) flags |= gui::MF_GRAYED;
        // The number comes from the size of the vector before the node is added, and
        // FileListPopupMenu relies on that to find the node again.
        gui::AppendMenu(menu, flags, kFileListFirstCommand + b.commands.size(), n->title);
        b.commands.push_back(n);
        ++items;
    }
    return items > 0;
}

} // namespace

gui::HMENU FileListBuildPopup(FileListNode* list, FileListNode* current, const FileListPopupFilter& filter,
                              std::vector<FileListNode*>& commands) {
    commands.clear();
    PopupBuild b{filter, {}, commands};
    // Collects the current node and its parents, stopping below the list, so the folders that lead
    // to the current file are checked as well.
    for (const FileListNode* n = current; n && n != list; n = n->parent)
        b.marked.insert(n);
    gui::HMENU menu = gui::CreatePopupMenu();
    if (list) fill(menu, list, b);
    return menu;
}

FileListNode* FileListPopupMenu(FileListNode* list, int32_t x, int32_t y, const FileListChoice& choice,
                                FileListNode* current, const FileListPopupFilter& filter, gui::HWND window) {
    std::vector<FileListNode*> commands;
    gui::HMENU menu = FileListBuildPopup(list, current, filter, commands);
    gui::Point at{x, y};
    // With a window the position is relative to it and has to be converted; without one it is
    // taken as a screen position.
    if (window) gui::ClientToScreen(window, &at);
    uint32_t command = 0;
    {
        // The scope covers only the time the menu is open, so it has ended when the choice
        // callback runs.
        ModalScope modal;
        command = gui::TrackPopupMenuReturnCommand(menu, at.x, at.y, window);
    }
    gui::DestroyMenu(menu);
    FileListNode* chosen = nullptr;
    // A command outside the numbers handed out, as when nothing was picked, leaves the result
    // null. The callback is called in that case too and must accept null.
    if (command >= kFileListFirstCommand && command - kFileListFirstCommand < commands.size())
        chosen = commands[command - kFileListFirstCommand];
    if (choice) choice(chosen);
    return chosen;
}

} // namespace mizar::app
