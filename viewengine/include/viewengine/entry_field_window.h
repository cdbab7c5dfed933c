#pragma once
// The entry field as a real edit child of the editor window it was opened in: typing, the caret,
// the selection and the clipboard are the edit's; Enter closes the field. GUI thread only.
#include "platform/gui/window.h"

namespace mizar::view {

// Makes every entry field opened from now on a child edit window (the program does this once).
void InstallEntryFieldWindow();
// The child edit of the open field; null when none stands for it.
gui::HWND EntryFieldWindow();

} // namespace mizar::view
