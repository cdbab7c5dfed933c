// Text fields: each plain field is an edit control inside a host window of ours, so that its
// notifications come to us whatever window it stands in. The edit is multi-line and takes Enter
// as a line break; the host takes the break out again and reports the Enter.
#include "viewengine/text_fields.h"

#include "platform/gui/controls.h"
#include "viewengine/rich_text.h"

#include <cstring>

namespace mizar::app {

namespace {

constexpr const char* kHostClass = "MizarTextFieldHost";
constexpr uint32_t kEnterMessage = gui::WM_USER + 0x51;
constexpr int kEditId = 1;

// One record belongs to one plain field. TextFieldCreate allocates it and stores its address in
// the host window's extra bytes; the host's WM_DESTROY frees it together with its font.
struct FieldRecord {
    gui::HWND host = nullptr, edit = nullptr;
    int32_t alignment = 0;
    gui::Rect rect; // the adjusted rectangle it stands in
    gui::HFONT font = nullptr;
    gui::LogFont logfont;
    bool has_font = false;
    bool stripping = false; // taking a line break out: the change this causes is ours
    bool pasting = false;   // line breaks of a pasted text are no Enter
};

// Null until TextFieldCreate has stored the record, and again once WM_DESTROY has cleared the
// slot.
FieldRecord* record_of_host(gui::HWND host) {
    return host ? reinterpret_cast<FieldRecord*>(gui::GetWindowLongPtr(host, 0)) : nullptr;
}
// Callers hold the edit's handle, not the host's, so the record is reached through the parent
// window. On null the public functions turn to the rich-text calls or do nothing.
FieldRecord* record_of(gui::HWND field) {
    if (!field || !gui::IsWindow(field)) return nullptr;
    FieldRecord* r = record_of_host(gui::GetParent(field));
    return r && r->edit == field ? r : nullptr;
}

// Takes every line break out of the text; true when there was one.
bool strip_line_breaks(FieldRecord* r) {
    std::string text = gui::GetWindowText(r->edit);
    if (text.find_first_of("\r\n") == std::string::npos) return false;
    const uint32_t sel = uint32_t(gui::SendMessage(r->edit, gui::EM_GETSEL, 0, 0));
    // EM_GETSEL packs the selection's start in the low word and its end in the high word; the end
    // serves as the caret. With "ab\r\ncd" and the caret at 4, both breaks lie before it, so the
    // text becomes "abcd" and the caret goes to 2.
    int32_t caret = int32_t(sel >> 16), removed_before = 0, at = 0;
    std::string kept;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (at < caret) ++removed_before;
        } else {
            kept += c;
        }
        ++at;
    }
    caret -= removed_before;
    // Replacing the text can raise another EN_CHANGE before SendMessage returns; without the flag
    // host_proc would handle it as an edit by the user.
    r->stripping = true;
    gui::SendMessage(r->edit, gui::WM_SETTEXT, 0, gui::LPARAM(kept.c_str()));
    gui::SendMessage(r->edit, gui::EM_SETSEL, gui::WPARAM(caret), caret);
    r->stripping = false;
    return true;
}

gui::LRESULT host_proc(gui::HWND window, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam) {
    FieldRecord* r = record_of_host(window);
    switch (message) {
    case gui::WM_COMMAND: {
        // While the edit is being created r->edit is still null, so its early notifications go to
        // DefWindowProc.
        if (!r || gui::HWND(lparam) != r->edit) break;
        const uint32_t code = uint32_t(wparam >> 16);
        TextFieldState& s = TextFields();
        if (code == gui::EN_CHANGE && !r->stripping) {
            // A typed Enter is counted and posted but does not reach on_change. Pasted breaks are
            // stripped too, yet go on as an ordinary change, which is why the stripping comes
            // first in the condition.
            if (strip_line_breaks(r) && !r->pasting) {
                ++s.enter_count;
                // Posted rather than sent, so on_enter runs after the edit has finished with the
                // keystroke.
                gui::PostMessage(window, kEnterMessage, 0, 0);
            } else if (s.on_change) {
                s.on_change(r->edit);
            }
        } else if (code == gui::EN_KILLFOCUS && s.on_focus_lost) {
            s.on_focus_lost(r->edit);
        }
        return 0;
    }
    case kEnterMessage:
        if (r && TextFields().on_enter) TextFields().on_enter(r->edit);
        return 0;
    case gui::WM_DESTROY:
        if (r) {
            // The slot is cleared before the record goes, so that a message reaching the host
            // later finds null instead of freed memory.
            gui::SetWindowLongPtr(window, 0, 0);
            if (r->font) gui::DeleteFont(r->font);
            delete r;
        }
        return 0;
    default:
        break;
    }
    return gui::DefWindowProc(window, message, wparam, lparam);
}

bool register_host_class() {
    if (gui::IsWindowClassRegistered(kHostClass)) return true;
    gui::WindowClass c;
    c.name = kHostClass;
    c.proc = host_proc;
    c.extra_bytes = 8;
    return gui::RegisterWindowClass(c);
}

} // namespace

TextFieldState& TextFields() {
    static TextFieldState s;
    return s;
}

// With left 10 and right 50, centred text gives 7 to 53, right-aligned 4 to 44 and left-aligned 10
// to 56. Top and bottom stay.
gui::Rect TextFieldAdjustRect(const gui::Rect& rect, int32_t alignment) {
    gui::Rect r = rect;
    if (alignment == 1) {
        r.left -= 3, r.right += 3;
    } else if (alignment == 2) {
        r.left -= 6, r.right -= 6;
    } else {
        r.right += 6;
    }
    return r;
}

gui::HWND TextFieldCreate(gui::HWND parent, const gui::Rect& rect, int32_t font_code, int32_t alignment) {
    (void)font_code; // the parent's font until TextFieldSetFont gives another
    if (!parent || !gui::IsWindow(parent) || !register_host_class()) return nullptr;
    // Alignments other than left and centre align the text right.
    const int32_t align = alignment == 0 || alignment == 1 ? alignment : 2;
    const gui::Rect at = TextFieldAdjustRect(rect, align);
    // Tested after adjusting, so a left-aligned rectangle of width 0 still passes, being 6 wide by
    // now.
    if (at.width() <= 0 || at.height() <= 0) return nullptr;
    auto* r = new FieldRecord;
    r->alignment = align;
    r->rect = at;
    r->host = gui::CreateWindowEx(0, kHostClass, "", gui::WS_CHILD | gui::WS_VISIBLE, at.left, at.top,
                                  at.width(), at.height(), parent, 0, nullptr);
    if (!r->host) {
        delete r;
        return nullptr;
    }
    // The record is stored after CreateWindowEx returns, so host_proc has to cope with null for
    // the messages sent during creation.
    gui::SetWindowLongPtr(r->host, 0, intptr_t(r));
    uint32_t style = gui::WS_CHILD | gui::WS_VISIBLE | kTextFieldStyle;
    if (align == 2) style |= gui::ES_RIGHT;
    if (align == 1) style |= gui::ES_CENTER;
    r->edit = gui::CreateWindowEx(0, gui::kEditClass, "", style, 0, 0, at.width(), at.height(), r->host,
                                  kEditId, nullptr);
    if (!r->edit) {
        // Destroying the host frees the record through WM_DESTROY; a delete here, as in the branch
        // above, would free it twice.
        gui::DestroyWindow(r->host);
        return nullptr;
    }
    return r->edit;
}

gui::HWND TextFieldCreateRich(gui::HWND parent, const gui::Rect& rect) {
    return view::RichTextCreate(parent, rect);
}

void TextFieldDestroy(gui::HWND field) {
    if (FieldRecord* r = record_of(field)) gui::DestroyWindow(r->host);
    else view::RichTextDestroy(field);
}

void TextFieldSetText(gui::HWND field, const std::string& text) {
    if (FieldRecord* r = record_of(field)) {
        // With the flag set host_proc passes over the change, so on_change is not called either.
        r->stripping = true; // a text set by the program is no Enter, whatever it holds
        gui::SendMessage(field, gui::WM_SETTEXT, 0, gui::LPARAM(text.c_str()));
        r->stripping = false;
    } else {
        view::RichTextSetPlainText(field, text);
    }
}

std::string TextFieldGetText(gui::HWND field) {
    if (view::IsRichTextField(field)) return view::RichTextGetText(field);
    return record_of(field) ? gui::GetWindowText(field) : std::string();
}

void TextFieldPaste(gui::HWND field) {
    if (FieldRecord* r = record_of(field)) {
        // The EN_CHANGE of the paste arrives before SendMessage returns, while the flag is set. A
        // pasted "a\r\nb" ends up as "ab" and is reported to on_change.
        r->pasting = true;
        gui::SendMessage(field, gui::WM_PASTE, 0, 0);
        r->pasting = false;
    } else {
        view::RichTextPaste(field);
    }
}
void TextFieldCut(gui::HWND field) {
    if (record_of(field)) gui::SendMessage(field, gui::WM_CUT, 0, 0);
    else view::RichTextCut(field);
}
void TextFieldCopy(gui::HWND field) {
    if (record_of(field)) gui::SendMessage(field, gui::WM_COPY, 0, 0);
    else view::RichTextCopy(field);
}
void TextFieldClear(gui::HWND field) {
    if (record_of(field)) gui::SendMessage(field, gui::WM_CLEAR, 0, 0);
    else view::RichTextClear(field);
}
bool TextFieldCanUndo(gui::HWND field) {
    if (gui::HWND editor = view::RichTextEditorWindow(field)) return gui::SendMessage(editor, gui::EM_CANUNDO, 0, 0);
    return record_of(field) && gui::SendMessage(field, gui::EM_CANUNDO, 0, 0);
}
void TextFieldUndo(gui::HWND field) {
    if (record_of(field)) gui::SendMessage(field, gui::EM_UNDO, 0, 0);
    else view::RichTextUndo(field);
}

void TextFieldSetBounds(gui::HWND field, const gui::Rect& rect) {
    if (view::IsRichTextField(field)) return view::RichTextMove(field, rect, true);
    FieldRecord* r = record_of(field);
    if (!r) return;
    // Adjusted as at creation before comparing, so an unchanged rectangle costs no move and no
    // repaint.
    const gui::Rect at = TextFieldAdjustRect(rect, r->alignment);
    if (at.left == r->rect.left && at.top == r->rect.top && at.right == r->rect.right &&
        at.bottom == r->rect.bottom)
        return;
    r->rect = at;
    gui::MoveWindow(r->host, at.left, at.top, at.width(), at.height(), true);
    gui::MoveWindow(r->edit, 0, 0, at.width(), at.height(), true);
}

void TextFieldFitWidth(gui::HWND field) {
    // Only rich-text fields fill their parent's width.
    if (!view::IsRichTextField(field)) return;
    const gui::Rect now = gui::GetWindowRect(field);
    // The window rectangle is in screen coordinates and is turned into the parent's client
    // coordinates. Left, top and height stay: a field at x 10 in a parent 300 wide then reaches
    // from 10 to 300.
    gui::Point origin{now.left, now.top};
    gui::ScreenToClient(gui::GetParent(field), &origin);
    const gui::Rect parent = gui::GetClientRect(gui::GetParent(field));
    view::RichTextMove(field, gui::Rect{origin.x, origin.y, parent.right, origin.y + now.height()}, true);
}

void TextFieldSetSelection(gui::HWND field, int32_t start, int32_t end) {
    if (record_of(field)) gui::SendMessage(field, gui::EM_SETSEL, gui::WPARAM(start), end);
    else view::RichTextSetSelection(field, start, end);
}
void TextFieldSelectAll(gui::HWND field) {
    // EM_SETSEL takes 0 and -1 as the whole text.
    TextFieldSetSelection(field, 0, -1);
}
uint32_t TextFieldGetSelection(gui::HWND field) {
    if (gui::HWND editor = view::RichTextEditorWindow(field))
        return uint32_t(gui::SendMessage(editor, gui::EM_GETSEL, 0, 0));
    return record_of(field) ? uint32_t(gui::SendMessage(field, gui::EM_GETSEL, 0, 0)) : 0;
}
void TextFieldFocus(gui::HWND field) {
    if (record_of(field)) gui::SetFocus(field);
    else view::RichTextFocus(field);
}

void TextFieldSetFont(gui::HWND field, const gui::LogFont& font) {
    FieldRecord* r = record_of(field);
    if (!r) return;
    gui::HFONT made = gui::CreateFontIndirect(font);
    if (!made) return;
    // The edit has to take the new font before the old one is deleted, since it draws with the old
    // one until then.
    gui::SendMessage(field, gui::WM_SETFONT, gui::WPARAM(made), 1);
    if (r->font) gui::DeleteFont(r->font);
    r->font = made, r->logfont = font, r->has_font = true;
}

TextFieldFont TextFieldGetFont(gui::HWND field) {
    TextFieldFont f;
    FieldRecord* r = record_of(field);
    // A field whose font was not set through TextFieldSetFont reports the default TextFieldFont.
    if (r && r->has_font) {
        f.face = r->logfont.lfFaceName;
        f.height = r->logfont.lfHeight;
    }
    return f;
}

int TextFieldKind(gui::HWND field) {
    if (view::IsRichTextField(field)) return kTextFieldRich;
    return record_of(field) ? kTextFieldPlain : 0;
}

bool TextFieldIsPlainEdit(gui::HWND window) {
    return record_of(window) != nullptr;
}

} // namespace mizar::app
