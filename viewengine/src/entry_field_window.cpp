// The open entry field's child edit window. The field model keeps the place and the text; the
// child is created over that place and gives its text back when the field closes.
#include "viewengine/entry_field_window.h"

#include "app/window_record.h"
#include "platform/gui/controls.h"
#include "viewengine/editor_windows.h"
#include "viewengine/text_fields.h"
#include "viewengine/typed_entry.h"

namespace mizar::view {

namespace {

struct FieldWindowState {
    gui::HWND field = nullptr;
    gui::HWND parent = nullptr;
};
FieldWindowState& state() {
    static FieldWindowState s;
    return s;
}

void create(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& text,
            int32_t select_start, int32_t select_end) {
    FieldWindowState& s = state();
    EditorWindow* w = EditorWindowOfContent(EntryField().window_content);
    if (!w || !w->record || !w->record->window) return;
    s.parent = w->record->window;
    s.field = app::TextFieldCreate(s.parent, gui::Rect{x, y, x + width, y + height}, -1, 0);
    if (!s.field) return;
    app::TextFieldSetText(s.field, text);
    app::TextFieldSetSelection(s.field, select_start, select_end);
    app::TextFieldFocus(s.field);
    // Escape leaves the field as it opened; Return is the host's Enter.
    gui::SetEditKeyFilter(s.field, [](gui::HWND edit, int key, uint32_t) {
        if (key != gui::VK_ESCAPE || edit != state().field || !EntryField().open) return false;
        const gui::HWND parent = state().parent;
        SpecCancelTextEntry();
        if (parent && gui::IsWindow(parent)) gui::InvalidateRect(parent, nullptr, false);
        return true;
    });
}

std::string text() {
    const FieldWindowState& s = state();
    return s.field ? app::TextFieldGetText(s.field) : EntryField().text;
}

void destroy() {
    FieldWindowState& s = state();
    if (!s.field) return;
    app::TextFieldDestroy(s.field);
    // Focus goes back to the editor window, which takes the keys again.
    if (s.parent && gui::IsWindow(s.parent)) gui::SetFocus(s.parent);
    s.field = nullptr, s.parent = nullptr;
}

void read(std::string* out, int32_t* start, int32_t* end) {
    const FieldWindowState& s = state();
    if (!s.field) return;
    *out = app::TextFieldGetText(s.field);
    const uint32_t sel = app::TextFieldGetSelection(s.field);
    *start = int32_t(sel & 0xFFFF), *end = int32_t(sel >> 16);
}

void write(const std::string& text, int32_t start, int32_t end) {
    const FieldWindowState& s = state();
    if (!s.field) return;
    app::TextFieldSetText(s.field, text);
    app::TextFieldSetSelection(s.field, start, end);
}

void entered(gui::HWND field) {
    if (field != state().field || !EntryField().open) return;
    const gui::HWND parent = state().parent;
    SpecEndTextEntry();
    if (parent && gui::IsWindow(parent)) gui::InvalidateRect(parent, nullptr, false);
}

} // namespace

void InstallEntryFieldWindow() {
    EntryFieldHost& h = EntryField().host;
    h.create = create;
    h.text = text;
    h.destroy = destroy;
    h.read = read;
    h.write = write;
    app::TextFields().on_enter = entered;
}

gui::HWND EntryFieldWindow() {
    return state().field;
}

} // namespace mizar::view
