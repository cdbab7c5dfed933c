#pragma once
// The one spec window: a window whose content is an object specification (settings and small
// dialogs). A second request for the open one redraws it, or with option bit 7 closes it.
#include "viewengine/spec.h"

#include <cstdint>

namespace mizar::app {
struct WindowRecord;
}

namespace mizar::view {

// Option bits.
constexpr uint32_t kSpecWindowWrap = 0x1, kSpecWindowOwnCursor = 0x2, kSpecWindowAtMouse = 0x4,
                   kSpecWindowCentred = 0x8, kSpecWindowPalette = 0x20, kSpecWindowToggle = 0x80,
                   kSpecWindowDocument = 0x100, kSpecWindowNoCaption = 0x200, kSpecWindowKeep27 = 0x400,
                   kSpecWindowOwnPlace = 0x8000;

struct SpecWindowState {
    app::WindowRecord* record = nullptr;
    SpecEntry* specs = nullptr;
    uint32_t key = 0;
    SpecEntry* last_specs = nullptr;
    int32_t last_x = 0, last_y = 0;
    void (*close_callback)() = nullptr;
};
SpecWindowState& SpecWindow();

// Opens the spec window (title text or text id); answers its record, or null when it was only
// redrawn, toggled off, or could not be created.
app::WindowRecord* OpenEditorWindow(const char* title, SpecEntry* specs, uint32_t key, int32_t x, int32_t y,
                                    int32_t width, int32_t height, uint32_t options);
// The window's destruction: remembers its place and calls the close callback.
void SpecWindowDestroyed(app::WindowRecord* record);

} // namespace mizar::view
