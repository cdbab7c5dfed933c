/*
 * Keeps two menu hooks and an item index in function-local statics; a setter replaces the earlier
 * hook, and a getter returns null until one is installed.
 */
#include "app/menu_items.h"

namespace mizar::app {

namespace {

struct MenuHooks {
    OpenWindowOfTypeHook open_window = nullptr;
    AboutHook about = nullptr;
};

MenuHooks& menu_hooks() {
    static MenuHooks hooks;
    return hooks;
}

} // namespace

void SetOpenWindowOfTypeHook(OpenWindowOfTypeHook hook) {
    menu_hooks().open_window = hook;
}

// Callers write through the returned reference; it reads -1 until then.
int& MenuGeneratedItemIndex() {
    static int index = -1;
    return index;
}

void SetAboutHook(AboutHook hook) {
    menu_hooks().about = hook;
}

OpenWindowOfTypeHook InstalledOpenWindowOfTypeHook() {
    return menu_hooks().open_window;
}

AboutHook InstalledAboutHook() {
    return menu_hooks().about;
}

} // namespace mizar::app
