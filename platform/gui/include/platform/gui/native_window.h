#pragma once
// The toolkit widget behind a window, as an opaque pointer, for code outside the program that
// draws with the toolkit itself (property pages of plug-in modules, which have their own copy of
// nothing but the toolkit).
#include "platform/gui/window.h"

namespace mizar::gui {

// Null for no live window.
void* NativeWidgetOf(HWND window);

} // namespace mizar::gui
