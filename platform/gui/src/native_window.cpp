/*
 * Passes on two internals: the toolkit widget behind a handle, null if the handle fails its check,
 * and the key translation.
 */
#include "platform/gui/native_window.h"

#include "widgets.h"
#include "window_object.h"

namespace mizar::gui {

void* NativeWidgetOf(HWND window) { return detail::Checked(window) ? detail::WidgetOf(window) : nullptr; }

int VirtualKeyOfToolkitKey(int key, uint32_t modifiers, uint32_t* key_data) {
    return detail::VirtualKeyOf(key, modifiers, key_data);
}

} // namespace mizar::gui
