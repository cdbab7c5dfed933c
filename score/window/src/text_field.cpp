// The in-place text field over the window's plain text field: the score only adds where it
// stands, how it grows and which keys leave it.
#include "score/window/text_field.h"

#include "platform/gui/controls.h"
#include "platform/gui/messages.h"
#include "platform/gui/paint.h"
#include "viewengine/text_fields.h"
#include "viewengine/typed_entry.h"

#include <algorithm>
#include <cstring>

namespace mizar::score {

namespace {

// The edit's own margin around its text, so the typed text stands where it will be drawn; the
// line below takes the toolkit's leading.
constexpr int32_t kFieldMargin = 4;

// Kept between calls: the font used when a caller passes none, and one memory DC that
// ScoreTextBounds creates on first use and keeps.
struct Measuring {
    ScoreTextFont font; // the font SetTextFieldFont chose
    gui::HDC dc = nullptr;
};
Measuring& measuring() {
    static Measuring m;
    return m;
}

// The height is negative so that it selects by character height rather than by cell height, and at
// least 1 in size because 0 would ask for a default height. A 12-point font gives -12, with no
// scaling for the device.
gui::LogFont logfont_of(const ScoreTextFont& f) {
    gui::LogFont lf;
    lf.lfHeight = -std::max<int32_t>(1, f.points);
    lf.lfWeight = f.bold ? 700 : 400;
    lf.lfItalic = f.italic ? 1 : 0;
    std::strncpy(lf.lfFaceName, f.family.c_str(), sizeof lf.lfFaceName - 1);
    return lf;
}

// The frame the field takes around text bounds: {100, 50, 160, 64} becomes {96, 49, 164, 65}.
gui::Rect field_rect(const gui::Rect& bounds) {
    return gui::Rect{bounds.left - kFieldMargin, bounds.top - 1, bounds.right + kFieldMargin,
                     bounds.bottom + 1};
}

// The parts of `now` outside `before`, as up to four strips, invalidated on the window.
void invalidate_outside(gui::HWND window, const gui::Rect& before, const gui::Rect& now) {
    if (!window) return;
    // Left and right strips at full height, then top and bottom at full width. With `before` {96,
    // 49, 164, 65} and `now` {96, 49, 180, 65}, only the right strip, 164 to 180, has any area.
    const gui::Rect strips[] = {
        {now.left, now.top, std::min(before.left, now.right), now.bottom},
        {std::max(before.right, now.left), now.top, now.right, now.bottom},
        {now.left, now.top, now.right, std::min(before.top, now.bottom)},
        {now.left, std::max(before.bottom, now.top), now.right, now.bottom},
    };
    for (const gui::Rect& s : strips)
        if (s.right > s.left && s.bottom > s.top) gui::InvalidateRect(window, &s, true);
}

// The handlers found in place when ours were installed; they still serve the other text fields.
void (*previous_change)(gui::HWND) = nullptr;
void (*previous_enter)(gui::HWND) = nullptr;

void field_changed(gui::HWND field) {
    // The null test matters: with no field open the record's handle is null too, and would match a
    // null `field`. Key 0 stands for "the text changed".
    if (field && field == ScoreTextField().field)
        TextFieldKey(0, 0);
    else if (previous_change)
        previous_change(field);
}

// Enter ends the entry: the text is taken.
void field_entered(gui::HWND field) {
    if (field && field == ScoreTextField().field)
        EndTextField();
    else if (previous_enter)
        previous_enter(field);
}

// Installed once: the hooks stay, passing on what is not the score's field.
void hook_field_notifications() {
    app::TextFieldState& hooks = app::TextFields();
    // Comparing first makes repeated calls harmless. Without it a second call would save
    // field_changed as its own predecessor, and a notice for another field would recurse without
    // end.
    if (hooks.on_change != field_changed) {
        previous_change = hooks.on_change;
        hooks.on_change = field_changed;
    }
    if (hooks.on_enter != field_entered) {
        previous_enter = hooks.on_enter;
        hooks.on_enter = field_entered;
    }
}

// TextFieldKey answers 0 for a key it has dealt with and 1 for one left to the edit; here that
// becomes true and false.
bool edit_key(gui::HWND edit, int virtual_key, uint32_t modifiers) {
    return edit == ScoreTextField().field && TextFieldKey(virtual_key, modifiers) == 0;
}

// The callers return straight after this without touching the record, so the filter may end the
// field or open another.
void leave(int reason) {
    if (TextFieldKeyFilter f = ScoreTextField().key_filter) f(reason);
}

} // namespace

// There is one record, hence one open field at a time; a null `field` in it means none is open.
TextFieldRecord& ScoreTextField() {
    static TextFieldRecord r;
    return r;
}

bool TextFieldIsOpen() {
    return ScoreTextField().field != nullptr;
}

void SetTextFieldFont(const ScoreTextFont* font) {
    measuring().font = font ? *font : ScoreTextFont{};
}

// Measures the first `limit` bytes of the text, or the whole of it when `limit` is negative, and
// answers how many were measured. `y` is the baseline, so the rectangle reaches up by the ascent
// and down by the descent.
int32_t ScoreTextBounds(int32_t x, int32_t y, const std::string& text, const ScoreTextFont* font,
                        int32_t limit, gui::Rect* out) {
    const ScoreTextFont& f = font ? *font : measuring().font;
    const int32_t length = limit < 0 ? int32_t(text.size()) : std::min<int32_t>(limit, int32_t(text.size()));
    Measuring& m = measuring();
    if (!m.dc) m.dc = gui::CreateCompatibleDC(nullptr);
    gui::TextMetric metrics;
    gui::Size size;
    gui::HFONT made = m.dc ? gui::CreateFontIndirect(logfont_of(f)) : nullptr;
    if (made) {
        // The former font goes back into the DC before `made` is deleted, since a font must not be
        // deleted while selected.
        gui::HFONT before = gui::SelectFont(m.dc, made);
        gui::GetTextMetrics(m.dc, &metrics);
        if (length > 0) gui::GetTextExtentPoint32(m.dc, text.data(), length, &size);
        gui::SelectFont(m.dc, before);
        gui::DeleteFont(made);
    } else {
        // Without a toolkit: a plain estimate that keeps the geometry usable.
        metrics.tmAscent = f.points * 4 / 5, metrics.tmDescent = f.points - metrics.tmAscent;
        // At 12 points the estimate is 9 above the baseline, 3 below, and 6 per character, so five
        // characters are 30 wide.
        size.cx = length * std::max<int32_t>(1, f.points / 2);
    }
    const int32_t width = size.cx;
    // For a width of 60 at x = 100, alignment 1 (centred) starts at 70, alignment 2 (right) at 40,
    // and anything else at 100.
    const int32_t left = f.alignment == 1 ? x - width / 2 : f.alignment == 2 ? x - width : x;
    if (out) *out = gui::Rect{left, y - metrics.tmAscent, left + width, y + metrics.tmDescent};
    return length;
}

// Widens `rect` to the union of both and tells whether it changed; it never shrinks.
bool GrowRectangle(gui::Rect* rect, const gui::Rect& other) {
    if (!rect) return false;
    const gui::Rect was = *rect;
    rect->left = std::min(rect->left, other.left);
    rect->top = std::min(rect->top, other.top);
    rect->right = std::max(rect->right, other.right);
    rect->bottom = std::max(rect->bottom, other.bottom);
    return rect->left != was.left || rect->top != was.top || rect->right != was.right ||
           rect->bottom != was.bottom;
}

bool OpenTextField(gui::HWND window, int32_t x, int32_t y, char* buffer, size_t size,
                   const ScoreTextFont& font, TextFieldKeyFilter key_filter,
                   TextFieldEndRoutine end_routine) {
    // The open field ends before the new buffer is read, so text it writes back, perhaps to the
    // same buffer, is already there.
    if (TextFieldIsOpen()) EndTextField();
    if (!window || !gui::IsWindow(window)) return false;
    // strnlen stops at `size`, so a full buffer without a terminator is read no further.
    const std::string text = buffer && size ? std::string(buffer, strnlen(buffer, size)) : std::string();
    SetTextFieldFont(&font);
    gui::Rect bounds;
    ScoreTextBounds(x, y, text, &font, -1, &bounds);
    const gui::HWND field = app::TextFieldCreate(window, field_rect(bounds), -1, font.alignment);
    if (!field) return false;
    hook_field_notifications();
    TextFieldRecord& r = ScoreTextField();
    // The record is filled before the text is set below, so that a change notice already finds its
    // field here.
    r = TextFieldRecord{};
    r.window = window, r.field = field;
    // Only the pointer is kept: the buffer has to stay valid until EndTextField writes to it.
    r.buffer = buffer, r.buffer_size = size;
    r.font = font, r.x = x, r.y = y;
    r.bounds = r.covered = bounds;
    r.key_filter = key_filter, r.end_routine = end_routine;
    app::TextFieldSetFont(field, logfont_of(font));
    app::TextFieldSetText(field, text);
    // The bounds were measured for this very text, so its length counts as already measured.
    r.grown_length = int32_t(text.size());
    app::TextFieldSetSelection(field, int32_t(text.size()), int32_t(text.size()));
    gui::SetEditKeyFilter(field, edit_key);
    app::TextFieldFocus(field);
    return true;
}

// Handles one key for the open field, or a text change when the key is 0. Answers 0 when dealt
// with, 1 when the edit should have the key or no field is open.
int TextFieldKey(int virtual_key, uint32_t modifiers) {
    TextFieldRecord& r = ScoreTextField();
    if (!r.field) return 1;
    const bool modified = modifiers & (gui::MK_SHIFT | gui::MK_CONTROL);
    const uint32_t selection = app::TextFieldGetSelection(r.field);
    // The selection comes packed, start in the low 16 bits and end in the high ones: 0x00050005 is
    // a bare caret after five characters.
    const int32_t start = int32_t(selection & 0xFFFF), end = int32_t(selection >> 16);
    switch (virtual_key) {
    case 0: {
        const std::string text = app::TextFieldGetText(r.field);
        // Nothing is measured while the length equals the last one measured.
        if (int32_t(text.size()) == r.grown_length) return 0;
        r.grown_length = int32_t(text.size());
        gui::Rect measured;
        ScoreTextBounds(r.x, r.y, text, &r.font, -1, &measured);
        // Taken before the bounds grow, as invalidate_outside needs the old frame. The bounds keep
        // their widest extent when text is deleted, so EndTextField can repaint all that was
        // covered.
        const gui::Rect before = field_rect(r.bounds);
        if (GrowRectangle(&r.bounds, measured)) {
            r.covered = before;
            const gui::Rect now = field_rect(r.bounds);
            app::TextFieldSetBounds(r.field, now);
            invalidate_outside(r.window, before, now);
        }
        return 0;
    }
    case gui::VK_TAB:
        leave(kLeaveTab);
        return 0;
    case gui::VK_LEFT:
        // Left leaves the field only from a bare caret at the very start with no Shift or Control;
        // otherwise the edit moves its caret.
        if (modified || start != end || start != 0) return 1;
        leave(kLeaveLeft);
        return 0;
    case gui::VK_RIGHT:
        if (modified || start != end || end != int32_t(app::TextFieldGetText(r.field).size())) return 1;
        leave(kLeaveRight);
        return 0;
    case gui::VK_UP:
        // With Shift or Control held, Up and Down are swallowed without leaving.
        if (!modified) leave(kLeaveUp);
        return 0;
    case gui::VK_DOWN:
        if (!modified) leave(kLeaveDown);
        return 0;
    default:
        return 1;
    }
}

void TextFieldFontChanged() {
    TextFieldRecord& r = ScoreTextField();
    if (!r.field) return;
    SetTextFieldFont(&r.font);
    app::TextFieldSetFont(r.field, logfont_of(r.font));
    // No text has length -1, so the call below cannot take its early return.
    r.grown_length = -1; // measured again whatever its length
    TextFieldKey(0, 0);
    // The edit shows its text in the new font, then the window behind it catches up.
    gui::InvalidateRect(r.field, nullptr, true);
    gui::UpdateWindow(r.field);
    const gui::Rect now = field_rect(r.bounds);
    gui::InvalidateRect(r.window, &now, true);
}

void EndTextField() {
    TextFieldRecord& r = ScoreTextField();
    if (!r.field) return;
    std::string text = app::TextFieldGetText(r.field);
    const char* error = nullptr;
    // Text over the read limit is cut and reported through last_error; the further cut to
    // kTextFieldMaxText is silent.
    if (text.size() > kTextFieldReadLimit) {
        error = kTextFieldOverflow;
        text.resize(kTextFieldReadLimit);
    }
    if (text.size() > kTextFieldMaxText) text.resize(kTextFieldMaxText);
    // A lone space counts as an empty entry.
    if (text == " ") text.clear();
    if (r.buffer && r.buffer_size) {
        // One byte is held back for the terminator: a 32-byte buffer takes at most 31 characters.
        const size_t n = std::min(text.size(), r.buffer_size - 1);
        std::memcpy(r.buffer, text.data(), n);
        r.buffer[n] = '\0';
    }
    // Closed before the end routine runs, so that it may open the next field.
    const TextFieldRecord was = r;
    r = TextFieldRecord{};
    // Set after the reset, which would otherwise wipe it.
    r.last_error = error;
    if (was.end_routine) was.end_routine();
    // From here on the old handle comes from `was`, because the record may already describe a
    // field the end routine opened.
    gui::SetEditKeyFilter(was.field, nullptr);
    app::TextFieldDestroy(was.field);
    const gui::Rect covered = field_rect(was.bounds);
    if (gui::IsWindow(was.window)) {
        gui::InvalidateRect(was.window, &covered, true);
        // Focus goes back to the window only if no new field has been opened, which would
        // otherwise lose it.
        if (!TextFieldIsOpen()) gui::SetFocus(was.window);
    }
}

// `size` counts the terminator, so 2 is the least that leaves room for a character. `redraw` is
// called when the entry ends.
bool StartCellTextEntry(char* text, int32_t size, void (*redraw)()) {
    if (!text || size < 2) return false;
    text[size - 1] = '\0';
    view::SpecBeginTextEntry(text, size - 1, nullptr);
    view::EntryFieldState& f = view::EntryField();
    if (!f.open) return false;
    f.end_routine = redraw;
    return true;
}

// Draws in the font last given to SetTextFieldFont, centred vertically: a text height of 14 in a
// cell of 20 starts 3 below `y`. If no font can be made, the one already in the DC is used.
void DrawCellText(gui::HDC dc, int32_t x, int32_t y, int32_t cell_height, const std::string& text) {
    if (!dc) return;
    gui::HFONT made = gui::CreateFontIndirect(logfont_of(measuring().font));
    gui::HFONT before = made ? gui::SelectFont(dc, made) : nullptr;
    gui::TextMetric metrics;
    gui::GetTextMetrics(dc, &metrics);
    const int32_t top = y + (cell_height - metrics.tmHeight) / 2;
    gui::ExtTextOut(dc, x, top, 0, nullptr, text.data(), uint32_t(text.size()), nullptr);
    if (made) {
        gui::SelectFont(dc, before);
        gui::DeleteFont(made);
    }
}

} // namespace mizar::score
