#pragma once
// A folder and file list shown as a hierarchical popup menu: the path to the current node is
// marked, files the filter refuses and empty submenus are left out, and each menu starts a new
// column every 31 items. GUI thread only.
#include <cstdint>
#include <functional>
#include <vector>

#include "app/platform/file_list.h"
#include "platform/gui/menu.h"

namespace mizar::app {

// Keeps (true) or hides (false) a file node.
using FileListPopupFilter = std::function<bool(const FileListNode* node)>;
using FileListChoice = std::function<void(FileListNode* node)>;

// The menu of `list` with command numbers from 4500 on; `commands` receives the node of each
// command (index = command - 4500). The caller destroys the menu.
gui::HMENU FileListBuildPopup(FileListNode* list, FileListNode* current, const FileListPopupFilter& filter,
                              std::vector<FileListNode*>& commands);
// Shows the menu at (x, y) of `window`'s client area (the screen without a window) and hands the
// chosen node to `choice`; answers it, or null when nothing was chosen.
FileListNode* FileListPopupMenu(FileListNode* list, int32_t x, int32_t y, const FileListChoice& choice,
                                FileListNode* current, const FileListPopupFilter& filter,
                                gui::HWND window = nullptr);

} // namespace mizar::app
