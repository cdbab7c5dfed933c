#pragma once
// What the shell's window layer calls in the program above it: the menus, the main loop, input
// and the view engine's messages. The program installs them at start; an empty hook does nothing.
// GUI thread only.
#include "platform/gui/window.h"

#include <cstdint>

namespace mizar::app {

struct WindowRecord;

struct ShellHooks {
    // The menus: the recent files, the document entries, the menus a document's presence enables.
    void (*build_recent_files_menu)() = nullptr;
    void (*enable_document_menus)(bool enabled) = nullptr;
    void (*rebuild_document_menu_entries)() = nullptr;
    void (*refresh_window_menus)(WindowRecord* record, int position) = nullptr;
    void (*update_windows_menu_title)() = nullptr;
    // A window became active: the bar shows its menus beside the global ones. A window went:
    // the bar must no longer offer its menus.
    void (*switch_menu_bar)(WindowRecord* record) = nullptr;
    void (*menu_window_gone)(WindowRecord* record) = nullptr;
    // The main loop: the Quit command and the idle handler of editor windows (answers its result).
    void (*quit)() = nullptr;
    int32_t (*editor_window_idle)(intptr_t a, intptr_t b, intptr_t c) = nullptr;
    // Input: a mouse button went down in a window; a key went down (the key event is formed).
    void (*select_tool_for_button)(gui::HWND window) = nullptr;
    // Records the key as the last key event; false for a modifier key alone, which runs nothing.
    bool (*form_key_event)(uintptr_t virtual_key, intptr_t key_data) = nullptr;
    // An internal message to the song's windows (the song changed).
    void (*post_song_message)(uint16_t code) = nullptr;
};

ShellHooks& InstalledShellHooks();

} // namespace mizar::app
