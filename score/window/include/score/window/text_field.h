#pragma once
// The in-place text field: one edit over the score window where the text will stand, in the
// text's font, growing with the text and never shrinking while it is open. At most one is open;
// opening another ends the first. GUI thread only.
#include "platform/gui/gdi.h"
#include "platform/gui/window.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace mizar::score {

// Reasons the key filter hears: the caret leaving the text or a move to the next text.
enum TextFieldLeave : int { kLeaveLeft = 0, kLeaveRight = 1, kLeaveUp = 2, kLeaveDown = 3, kLeaveTab = 4 };

// The owner's text takes at most this many characters.
constexpr size_t kTextFieldMaxText = 255;
// Texts read out of the edit beyond this are refused as an overflow (cut, never overrun).
constexpr size_t kTextFieldReadLimit = 10240;
constexpr const char* kTextFieldOverflow = "TEGetText buffer overflow";

struct ScoreTextFont {
    std::string family = "Times";
    int32_t points = 12; // pixel height at 100 %
    bool bold = false, italic = false;
    int32_t alignment = 0; // 0 left, 1 centred, 2 right of the origin
};

// The owner decides what a leaving reason does (it may end the field from here).
using TextFieldKeyFilter = void (*)(int reason);
using TextFieldEndRoutine = void (*)();

struct TextFieldRecord {
    gui::HWND window = nullptr; // the document window it stands over
    gui::HWND field = nullptr;  // the edit; null when closed
    char* buffer = nullptr;     // the owner's text, written back on the end
    size_t buffer_size = 0;
    ScoreTextFont font;
    int32_t x = 0, y = 0;      // the text's origin: baseline, at the alignment's edge
    gui::Rect bounds, covered; // the text's bounds so far and what the field covered before
    TextFieldKeyFilter key_filter = nullptr;
    TextFieldEndRoutine end_routine = nullptr;
    int32_t grown_length = -1; // the length at the last growth
    const char* last_error = nullptr;
};
TextFieldRecord& ScoreTextField();

// Opens the field at (x, y) over `window` with the buffer's text (of `size` bytes, the text
// terminated within it). False when the edit could not be made.
bool OpenTextField(gui::HWND window, int32_t x, int32_t y, char* buffer, size_t size,
                   const ScoreTextFont& font, TextFieldKeyFilter key_filter, TextFieldEndRoutine end_routine);
// The font for the measurements that follow; null goes back to the default one.
void SetTextFieldFont(const ScoreTextFont* font);
// The bounds of the text (at most `limit` characters, -1 all) drawn at (x, y) in `font` (null:
// the one SetTextFieldFont chose); answers the characters measured.
int32_t ScoreTextBounds(int32_t x, int32_t y, const std::string& text, const ScoreTextFont* font,
                        int32_t limit, gui::Rect* out);
// Widens `rect` to take in `other`; true when it changed.
bool GrowRectangle(gui::Rect* rect, const gui::Rect& other);
// A key for the open field: 0 when it was taken here, 1 when the edit should have it. Key 0
// means the edit changed its text: the field grows.
int TextFieldKey(int virtual_key, uint32_t modifiers);
// The field's font record changed while typing: measured again, grown and shown twice.
void TextFieldFontChanged();
// Takes the text into the owner's buffer (a single space is an empty text), runs the end
// routine and closes the field. Nothing happens when none is open.
void EndTextField();
bool TextFieldIsOpen();

// Typed entry into a value cell's text (of `size` bytes) through the view engine's entry
// field; `redraw` runs when the entry ends.
bool StartCellTextEntry(char* text, int32_t size, void (*redraw)());
// A cell's text in the field font, centred in the cell's height below `y`.
void DrawCellText(gui::HDC dc, int32_t x, int32_t y, int32_t cell_height, const std::string& text);

} // namespace mizar::score
