/*
 * Fills the hook table with the shell's own routines, so code that holds only the table can reach
 * the menus, the window handling and the quit path. Running it again stores the same entries.
 */
#include "app/input_services.h"
#include "app/main_loop.h"
#include "app/menus.h"
#include "app/shell_hooks.h"
#include "app/shell_services.h"
#include "app/startup.h"
#include "viewengine/messages.h"

namespace mizar::app {

void InstallShellHooks() {
    ShellHooks& h = InstalledShellHooks();
    h.build_recent_files_menu = BuildRecentFilesMenu;
    h.enable_document_menus = EnableDocumentMenus;
    h.rebuild_document_menu_entries = RebuildDocumentMenuEntries;
    h.refresh_window_menus = RefreshWindowMenus;
    h.update_windows_menu_title = UpdateWindowsMenuTitle;
    h.switch_menu_bar = SwitchMenuBar;
    // Only the window whose bar is showing causes a switch; null then keeps the menu bar from
    // referring to a record that is going.
    h.menu_window_gone = [](WindowRecord* record) {
        if (MenuBarWindow() == record) SwitchMenuBar(nullptr);
    };
    h.quit = OnQuit;
    h.editor_window_idle = EditorWindowIdle;
    h.select_tool_for_button = SelectToolForButton;
    h.form_key_event = pending::FormKeyEvent;
    h.post_song_message = [](uint16_t code) { view::PostSongMsg(code); };
}

} // namespace mizar::app
