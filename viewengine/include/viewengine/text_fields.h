#pragma once
// Text fields placed over panels and editor windows for typing: a plain edit control in a small
// host window of its own, which hears the edit's notifications. Enter never goes into the text:
// it is counted and reported, so the owner can close the field. GUI thread only.
#include "platform/gui/gdi.h"
#include "platform/gui/window.h"

#include <cstdint>
#include <string>

namespace mizar::app {

constexpr int kTextFieldPlain = 21; // a plain edit control
constexpr int kTextFieldRich = 22;  // a rich-text field
// Multi-line, scrolling sideways, Enter accepted: Enter reaches the field as a line break.
constexpr uint32_t kTextFieldStyle = 0x1084;

struct TextFieldState {
    uint32_t enter_count = 0; // Enter presses in any field
    // Run after an Enter in the field (from the queue, never inside the edit's own event).
    void (*on_enter)(gui::HWND field) = nullptr;
    void (*on_change)(gui::HWND field) = nullptr;
    void (*on_focus_lost)(gui::HWND field) = nullptr;
};
TextFieldState& TextFields();

struct TextFieldFont {
    std::string face = "Arial";
    int32_t height = -12;
};

// A plain field over `rect` (parent's client coordinates); alignment 0 left, 1 centre, else
// right. `font_code` is the view engine's font code, -1 for the parent's font. Null on failure.
gui::HWND TextFieldCreate(gui::HWND parent, const gui::Rect& rect, int32_t font_code, int32_t alignment);
// A rich-text field (the view engine's editor with its toolbar); the calls below take it too.
gui::HWND TextFieldCreateRich(gui::HWND parent, const gui::Rect& rect);
void TextFieldDestroy(gui::HWND field);
void TextFieldSetText(gui::HWND field, const std::string& text);
// The whole text, however long (never cut to a buffer).
std::string TextFieldGetText(gui::HWND field);
void TextFieldPaste(gui::HWND field);
void TextFieldCut(gui::HWND field);
void TextFieldCopy(gui::HWND field);
void TextFieldClear(gui::HWND field);
bool TextFieldCanUndo(gui::HWND field);
void TextFieldUndo(gui::HWND field);
// Moves the field when the (alignment-adjusted) rectangle changed.
void TextFieldSetBounds(gui::HWND field, const gui::Rect& rect);
void TextFieldFitWidth(gui::HWND field);
void TextFieldSetSelection(gui::HWND field, int32_t start, int32_t end);
void TextFieldSelectAll(gui::HWND field);
// start | end << 16, as the edit answers it.
uint32_t TextFieldGetSelection(gui::HWND field);
void TextFieldFocus(gui::HWND field);
// The field keeps the font it builds from `font` until it is destroyed or given another.
void TextFieldSetFont(gui::HWND field, const gui::LogFont& font);
TextFieldFont TextFieldGetFont(gui::HWND field);
int TextFieldKind(gui::HWND field);
bool TextFieldIsPlainEdit(gui::HWND window);
// The rectangle a field of that alignment takes for a requested one.
gui::Rect TextFieldAdjustRect(const gui::Rect& rect, int32_t alignment);

} // namespace mizar::app
