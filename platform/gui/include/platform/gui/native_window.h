#pragma once
// The toolkit widget behind a window, as an opaque pointer, for code outside the program that
// draws with the toolkit itself (property pages of plug-in modules, which have their own copy of
// nothing but the toolkit).
#include "platform/gui/window.h"

namespace mizar::gui {

// Null for no live window.
void* NativeWidgetOf(HWND window);

// A toolkit key code with its modifier bits as the virtual key and key data a key message
// carries (kKeyDataExtended for extended keys; keypad keys give the keypad's codes); 0 for keys
// without a virtual key. For widgets of its own that take keys the way windows do.
int VirtualKeyOfToolkitKey(int key, uint32_t modifiers, uint32_t* key_data);

} // namespace mizar::gui
