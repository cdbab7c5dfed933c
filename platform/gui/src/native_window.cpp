#include "platform/gui/native_window.h"

#include "window_object.h"

namespace mizar::gui {

void* NativeWidgetOf(HWND window) { return detail::Checked(window) ? detail::WidgetOf(window) : nullptr; }

} // namespace mizar::gui
