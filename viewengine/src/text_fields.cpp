#include "viewengine/text_fields.h"

#include <map>

#include "platform/gui/controls.h"

namespace mizar::view {
namespace {

using namespace gui;

struct Field {
    WindowProc old_proc = nullptr;
    int alignment = 0;
    Rect bounds;
};

struct TextFieldState {
    std::map<HWND, Field> fields;
    uint32_t enter_count = 0;
};

TextFieldState& text_fields() {
    static TextFieldState s;
    return s;
}

LRESULT TextFieldWndProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    auto& s = text_fields();
    auto it = s.fields.find(window);
    if (it == s.fields.end()) return DefWindowProc(window, message, wparam, lparam);
    const WindowProc old = it->second.old_proc;
    if (message == WM_KEYDOWN && wparam == WPARAM(VK_RETURN)) {
        // Enter ends the entry; it never breaks the line.
        ++s.enter_count;
        if (HWND parent = GetParent(window)) InvalidateRect(parent, nullptr, false);
        return 0;
    }
    if (message == WM_CHAR && (wparam == '\r' || wparam == '\n')) return 0;
    if (message == WM_DESTROY) {
        s.fields.erase(it);
        return CallWindowProc(old, window, message, wparam, lparam);
    }
    return CallWindowProc(old, window, message, wparam, lparam);
}

bool is_field(HWND field) { return field && text_fields().fields.count(field) != 0; }

} // namespace

Rect TextFieldAdjustedRect(const Rect& rect, int alignment) {
    Rect r = rect;
    if (alignment == 1) {
        r.left -= 3;
        r.right += 3;
    } else if (alignment != 0) {
        r.left -= 6;
    } else {
        r.right += 6;
    }
    return r;
}

HWND TextFieldCreate(HWND parent, const Rect& rect, uint32_t, int alignment) {
    uint32_t style = WS_CHILD | WS_VISIBLE | kTextFieldEditStyle;
    if (alignment != 0 && alignment != 1) style |= ES_RIGHT;
    const Rect r = TextFieldAdjustedRect(rect, alignment);
    HWND field = CreateWindowEx(0, "EDIT", "", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent, 0,
                                nullptr);
    if (!field) return nullptr;
    Field f;
    f.alignment = alignment;
    f.bounds = rect;
    f.old_proc =
        reinterpret_cast<WindowProc>(SetWindowLongPtr(field, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&TextFieldWndProc)));
    text_fields().fields[field] = f;
    return field;
}

HWND TextFieldCreateRich(HWND, const Rect&) { return nullptr; }

void TextFieldDestroy(HWND field) {
    if (is_field(field)) DestroyWindow(field);
}

void TextFieldSetText(HWND field, const std::string& text) {
    if (is_field(field)) SetWindowText(field, text);
}

std::string TextFieldGetText(HWND field) { return is_field(field) ? GetWindowText(field) : std::string(); }

void TextFieldPaste(HWND field) {
    if (is_field(field)) SendMessage(field, WM_PASTE, 0, 0);
}
void TextFieldCut(HWND field) {
    if (is_field(field)) SendMessage(field, WM_CUT, 0, 0);
}
void TextFieldCopy(HWND field) {
    if (is_field(field)) SendMessage(field, WM_COPY, 0, 0);
}
void TextFieldClear(HWND field) {
    if (is_field(field)) SendMessage(field, WM_CLEAR, 0, 0);
}

void TextFieldSetBounds(HWND field, const Rect& rect) {
    auto& s = text_fields();
    auto it = s.fields.find(field);
    if (it == s.fields.end()) return;
    const Rect& old = it->second.bounds;
    if (old.left == rect.left && old.top == rect.top && old.right == rect.right && old.bottom == rect.bottom) return;
    it->second.bounds = rect;
    const Rect r = TextFieldAdjustedRect(rect, it->second.alignment);
    MoveWindow(field, r.left, r.top, r.right - r.left, r.bottom - r.top, true);
}

void TextFieldSetSelection(HWND field, int32_t start, int32_t end) {
    if (is_field(field)) SendMessage(field, EM_SETSEL, WPARAM(start), LPARAM(end));
}
void TextFieldSelectAll(HWND field) { TextFieldSetSelection(field, 0, -1); }
void TextFieldFocus(HWND field) {
    if (is_field(field)) SetFocus(field);
}

int TextFieldKind(HWND field) { return is_field(field) ? kTextFieldPlain : 0; }
bool TextFieldIsPlainEdit(HWND window) { return is_field(window); }
uint32_t TextFieldEnterCount() { return text_fields().enter_count; }

} // namespace mizar::view
