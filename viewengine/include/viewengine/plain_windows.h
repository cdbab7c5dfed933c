#pragma once
// The plain windows of the undo history and the key commands, the colour chooser of the colour
// table, and the system clipboard's text. Qt stays inside; callers see plain functions. GUI
// thread only, with the application object running.
#include <cstdint>
#include <string>

namespace mizar::view {

// The undo history: a list of the current song's steps ("n = text ...", the current one marked)
// with Undo and Redo buttons. Opening an open window brings it to the front.
void OpenUndoHistoryWindow();
void RefreshUndoHistoryWindow();
// The Key Commands window: learning switches, filters, the Find field and the catalogue list.
void OpenKeyCommandsWindow();
void RefreshKeyCommandsWindow();
// While it is active, MIDI events are queued for learning (the window's context is type 5).
bool KeyCommandsWindowActive();
// The colour table's palette (title "Color"); a click edits the entry's colour.
void OpenColorPalette();
void ClosePlainWindows();

// Text on the system clipboard.
bool SetClipboardText(const std::string& text);
std::string ClipboardText();
// The key table as text on the clipboard, then the alert that says so.
void CopyKeyCommandsAsText();
// The colour chooser for colour table entry n; true when a colour was taken.
bool EditPreferenceColour(int n);

// A Qt key press as a virtual key and its key data (bit 24 for extended keys: the navigation
// block, keypad Enter and keypad '/'); keypad keys give the keypad's codes. 0 for keys without one.
int VirtualKeyOfQtKey(int qt_key, uint32_t qt_modifiers, uint32_t* key_data);

// Test support: the window's picture as a PNG file; false when the window is not open.
bool SavePlainWindowPicture(const char* window, const char* path);

} // namespace mizar::view
