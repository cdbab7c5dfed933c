/*
 * Opens one editor window at a time to show a spec table, described by a content template that is
 * filled in memory. OpenEditorWindow closes or reuses the window held in the shared state, then
 * records the new one. SpecWindowDestroyed must be told when that window goes, so that its place,
 * close callback and record are settled before the next open.
 */
#include "viewengine/spec_window.h"

#include "app/platform/deferred_calls.h"
#include "app/shell_globals.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "platform/gui/window.h"
#include "viewengine/editor_windows.h"

#include <cstring>

namespace mizar::view {

namespace {
uint8_t* spec_template() {
    static uint8_t t[kContentSize];
    return t;
}
} // namespace

SpecWindowState& SpecWindow() {
    static SpecWindowState s;
    return s;
}

app::WindowRecord* OpenEditorWindow(const char* title, SpecEntry* specs, uint32_t key, int32_t x, int32_t y,
                                    int32_t width, int32_t height, uint32_t options) {
    SpecWindowState& s = SpecWindow();
    app::MarkDocumentChanged();
    if ((options & kSpecWindowToggle) && s.record && s.specs == specs) {
        app::PostCloseWindow(s.record);
        return nullptr;
    }
    uint32_t flags = (options & kSpecWindowNoCaption) ? 0x0A470003 : 0x0A470004;
    if (options & kSpecWindowDocument) flags &= ~0x400000u;
    if (options & kSpecWindowOwnCursor) flags |= 0x200000;
    if (options & kSpecWindowKeep27) flags &= ~(1u << 27);
    // Replaces the whole value, so the caption, document, cursor and bit 27 choices above have no
    // effect on a palette.
    if (options & kSpecWindowPalette) flags = 0x085F0800;
    if (options & kSpecWindowCentred) {
        const gui::Rect area = gui::GetClientRect(app::Shell().mdiClient);
        x = area.left + (area.width() - width) / 2;
        y = area.top + (area.height() - height) / 2;
    }
    if (s.record) {
        if (app::CurrentWindowRecord() == s.record && s.specs == specs && s.key == key) {
            if (EditorWindow* w = EditorWindowOfRecord(s.record)) {
                SpecSetCurrentRoot(&w->root);
                gui::InvalidateRect(s.record->window, nullptr, false);
            }
            // Null here means the current window already shows these specs and key, not that
            // opening failed.
            return nullptr;
        }
        // Sent rather than posted, so the close is handled before s.record names the new window;
        // SpecWindowDestroyed ignores a record that is not the current one.
        gui::SendMessage(s.record->window, gui::WM_CLOSE, 0, 0);
    }
    // The remembered place beats both the caller's x and y and the centring.
    if (specs == s.last_specs && !(options & kSpecWindowOwnPlace)) x = s.last_x, y = s.last_y;
    s.specs = specs;
    s.key = key;
    uint8_t* t = spec_template();
    std::memset(t, 0, kContentSize);
    SetContentU16(t, content::kKind, content::kRootKind);
    SetContentU32(t, content::kObjectList, ContentRef(specs));
    SetContentU16(t, content::kWidth, uint16_t(width));
    SetContentU16(t, content::kHeight, uint16_t(height));
    SetContentU16(t, content::kSubject, uint16_t(int16_t(-4)));
    const DrawContextSave saved = PortSaveContext();
    app::WindowRecord* r = CreateEditorWindow(t, title ? title : "", 0, x, y, flags & ~(1u << 25), -4);
    PortRestoreContext(saved);
    s.record = r;
    if (!r) s.close_callback = nullptr;
    return r;
}

void SpecWindowDestroyed(app::WindowRecord* record) {
    SpecWindowState& s = SpecWindow();
    if (!record || record != s.record) return;
    if (record->window) {
        const gui::Rect place = gui::GetWindowRect(record->window);
        s.last_x = place.left, s.last_y = place.top;
    }
    s.last_specs = s.specs;
    // Taken out of the state before the call so that it runs once, while record and specs are
    // still set.
    if (auto callback = s.close_callback) {
        s.close_callback = nullptr;
        callback();
    }
    s.record = nullptr;
    s.specs = nullptr;
}

} // namespace mizar::view
