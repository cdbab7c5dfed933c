#include "audio/mixer/windows/wait_cursor_display.h"

#include "audio/mixer/wait_cursor.h"
#include "platform/gui/application.h"
#include "platform/gui/cursor.h"

namespace mizar::audio {

void InstallWaitCursorDisplay() {
    WaitCursorDisplay display;
    display.current = []() -> void* { return gui::GetCursor(); };
    // Without a running GUI (batch work) there is no cursor to show.
    display.show = [] {
        if (gui::GuiRunning()) gui::SetCursor(gui::LoadSystemCursor(gui::IDC_WAIT));
    };
    display.restore = [](void* previous) {
        if (gui::GuiRunning()) gui::SetCursor(static_cast<gui::HCURSOR>(previous));
    };
    SetWaitCursorDisplay(display);
}

} // namespace mizar::audio
