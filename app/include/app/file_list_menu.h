#pragma once
// The popup menu of a folder/file list at a point of a window.
#include <functional>

#include "app/platform/file_list.h"
#include "platform/gui/window.h"

namespace mizar::app {

// Marks the path to `current`, shows the list's menu at (x, y) of `window` (the frame when null)
// and hands the chosen node to `choice`. Answers the chosen node, or null.
FileListNode* FileListPopupMenu(FileListNode* list, int32_t x, int32_t y,
                                const std::function<void(FileListNode*)>& choice, FileListNode* current,
                                const std::function<bool(FileListNode*)>& filter, gui::HWND window = nullptr);

} // namespace mizar::app
