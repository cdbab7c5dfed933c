#pragma once
// The text fields placed over panels for text entry: a plain edit control (kind 21) that takes
// Enter as the end of the entry instead of a new line. Rich-text fields (kind 22) are not made yet:
// their creation answers null, as when their library is missing. GUI thread only.
#include <cstdint>
#include <string>

#include "platform/gui/window.h"

namespace mizar::view {

constexpr int kTextFieldPlain = 21;
constexpr int kTextFieldRich = 22;
constexpr uint32_t kTextFieldEditStyle = 0x1084; // multi-line, automatic horizontal scrolling, Enter accepted

// Alignment 0 or 1 is left and centre; anything else aligns right.
gui::HWND TextFieldCreate(gui::HWND parent, const gui::Rect& rect, uint32_t format, int alignment);
gui::HWND TextFieldCreateRich(gui::HWND parent, const gui::Rect& rect);
void TextFieldDestroy(gui::HWND field);
void TextFieldSetText(gui::HWND field, const std::string& text);
// The whole text, however long.
std::string TextFieldGetText(gui::HWND field);
void TextFieldPaste(gui::HWND field);
void TextFieldCut(gui::HWND field);
void TextFieldCopy(gui::HWND field);
void TextFieldClear(gui::HWND field);
void TextFieldSetBounds(gui::HWND field, const gui::Rect& rect);
void TextFieldSetSelection(gui::HWND field, int32_t start, int32_t end);
void TextFieldSelectAll(gui::HWND field);
void TextFieldFocus(gui::HWND field);
int TextFieldKind(gui::HWND field); // 0 for a window that is no text field
bool TextFieldIsPlainEdit(gui::HWND window);
// Enter presses in text fields since the start; the text entry reads it to end an entry.
uint32_t TextFieldEnterCount();
// The rectangle a field of this alignment occupies for a panel rectangle.
gui::Rect TextFieldAdjustedRect(const gui::Rect& rect, int alignment);

} // namespace mizar::view
