/*
 * Shows a file list as a popup menu and turns the picked command back into a list node.
 * FileListPopupMenu has FileListBuildPopup make the menu and fill a vector of nodes, tracks the
 * menu, destroys it, then uses the command as an index into that vector. Menu and vector come from
 * the same build, so they are only valid as a pair.
 */
#include "app/file_list_popup.h"

#include <string>
#include <utility>
#include <vector>

#include "app/platform/main_loop_state.h"
#include "platform/gui/window.h"

namespace mizar::app {

namespace {

// Titles are names of files and folders: an '&' in one is shown, not taken as the item's key.
std::string literal(const std::string& title) {
    // "R&D" becomes "R&&D", which the menu draws with a single '&'.
    std::string out;
    for (char c : title) {
        if (c == '&') out += '&';
        out += c;
    }
    return out;
}

gui::HMENU make_menu(const std::vector<FileListMenuEntry>& entries) {
    gui::HMENU menu = gui::CreatePopupMenu();
    for (const FileListMenuEntry& e : entries) {
        uint32_t flags = e.column_break ? gui::MF_MENUBREAK : 0;
        switch (e.kind) {
        case FileListMenuEntry::Kind::Separator:
            gui::AppendMenu(menu, flags | gui::MF_SEPARATOR, 0, {});
            break;
        case FileListMenuEntry::Kind::Submenu:
            if (e.highlighted) flags |= gui::MF_CHECKED;
            // For a submenu the id argument carries the child menu's handle, so the recursive call
            // has to finish building it first.
            gui::AppendMenu(menu, flags | gui::MF_POPUP, uintptr_t(make_menu(e.children)), literal(e.text));
            break;
        case FileListMenuEntry::Kind::Item:
            if (e.checked || e.highlighted) flags |= gui::MF_CHECKED;
            if (e.disabled) flags |= gui::MF_GRAYED;
            gui::AppendMenu(menu, flags | gui::MF_STRING, e.command, literal(e.text));
            break;
        }
    }
    return menu;
}

} // namespace

gui::HMENU FileListBuildPopup(FileListNode* list, FileListNode* current, const FileListPopupFilter& filter,
                              std::vector<FileListNode*>& commands) {
    // The path marks last only while the menu is built, so one popup's choice does not stay
    // marked in the next.
    std::vector<std::pair<FileListNode*, uint32_t>> saved;
    // Climbs from current to just below list, so the list itself stays unmarked; a null current
    // marks nothing.
    for (FileListNode* n = current; n && n != list; n = n->parent) saved.emplace_back(n, n->flags);
    for (auto& [n, flags] : saved) n->flags |= kFileListChecked | kFileListHighlighted;
    std::function<bool(FileListNode*)> keep;
    // The lambda holds filter by reference, so keep must not outlive this call.
    if (filter) keep = [&filter](FileListNode* n) { return filter(n); };
    FileListMenu menu = FileListBuildMenu(list, keep);
    // Whole flag words go back, so a node that was checked beforehand stays checked.
    for (auto& [n, flags] : saved) n->flags = flags;
    commands = std::move(menu.nodes);
    return make_menu(menu.entries);
}

FileListNode* FileListPopupMenu(FileListNode* list, int32_t x, int32_t y, const FileListChoice& choice,
                                FileListNode* current, const FileListPopupFilter& filter, gui::HWND window) {
    std::vector<FileListNode*> commands;
    gui::HMENU menu = FileListBuildPopup(list, current, filter, commands);
    gui::Point at{x, y};
    // With a window, x and y are client coordinates; without one they are used as screen
    // coordinates.
    if (window) gui::ClientToScreen(window, &at);
    uint32_t command = 0;
    {
        ModalScope modal;
        command = gui::TrackPopupMenuReturnCommand(menu, at.x, at.y, window);
    }
    gui::DestroyMenu(menu);
    FileListNode* chosen = nullptr;
    // The first test also keeps the unsigned subtraction from wrapping. With five nodes,
    // kFileListFirstCommand + 2 picks commands[2], while + 5 leaves chosen null.
    if (command >= kFileListFirstCommand && command - kFileListFirstCommand < commands.size())
        chosen = commands[command - kFileListFirstCommand];
    // Runs after the menu is destroyed and the modal scope has ended, and gets null when nothing
    // was chosen.
    if (choice) choice(chosen);
    return chosen;
}

} // namespace mizar::app
