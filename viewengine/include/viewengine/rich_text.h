#pragma once
// Rich-text fields: a multi-line editor in a wrapper window (class "RichEditWndClass") with a
// formatting toolbar (bold, italic, underline, three alignments, colour, font and size). The whole
// text carries one format; it is stored as our RTF with a trailer holding the background colour.
// The wrapper window is the field's handle everywhere. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/gdi.h"
#include "platform/gui/window.h"

namespace mizar::view {

constexpr const char* kRichTextClass = "RichEditWndClass";
constexpr int kRichTextSizeCount = 16;
extern const int kRichTextSizes[kRichTextSizeCount]; // points
constexpr int kRichToolbarHeight = 24;
constexpr uint32_t kRichEffectProtected = 0x20000;
constexpr uint32_t kRichEffectLink = 0x10000;

// Toolbar commands (the children's identifiers).
enum RichTextCommand : uint16_t {
    kRichBold = 200, kRichItalic, kRichUnderline, kRichAlignLeftButton, kRichAlignCentreButton,
    kRichAlignRightButton, kRichColour, kRichFontCombo, kRichSizeCombo, kRichEditor = 1
};

// The format exchanged with the text fields.
struct RichTextFormat {
    uint32_t size = 96;
    int32_t font_index = 0; // in the font list
    int32_t size_index = 2; // in kRichTextSizes
    uint32_t text_colour = 0x000000;
    uint32_t background = 0xFFFFFF;
    bool bold = false, italic = false, underline = false;
    bool align_left = true, align_centre = false, align_right = false;
    uint32_t effects = 0; // kRichEffectProtected, kRichEffectLink
    bool strike = false;
    bool toolbar_shown = true;
    bool plain_mode = false;
};

// Null when the wrapper or one of its parts could not be made (nothing is left behind then).
gui::HWND RichTextCreate(gui::HWND owner, const gui::Rect& rect);
void RichTextDestroy(gui::HWND field);
void RichTextFocus(gui::HWND field);
void RichTextMove(gui::HWND field, const gui::Rect& rect, bool only_if_changed);
void RichTextShowToolbar(gui::HWND field, bool show);
void RichTextSetPlainMode(gui::HWND field, bool plain);
// The plain text, lines ending in "\r\n"; at most `limit` bytes (0: all of it).
std::string RichTextGetText(gui::HWND field, size_t limit = 0);
// The stored form: RTF (at most `limit` bytes of it, 0: all), padded even, then the trailer.
std::vector<uint8_t> RichTextGetData(gui::HWND field, size_t limit = 0);
// Data ending in a trailer sets the background from it; other data is read whole as RTF.
void RichTextSetData(gui::HWND field, const void* data, size_t size);
void RichTextSetPlainText(gui::HWND field, const std::string& text);
void RichTextSetSelection(gui::HWND field, int32_t first, int32_t last);
RichTextFormat RichTextGetFormat(gui::HWND field);
void RichTextSetFormat(gui::HWND field, const RichTextFormat& format);
// Three steps at a time: one typed word is several steps of the editor.
void RichTextUndo(gui::HWND field);
void RichTextRedo(gui::HWND field);
void RichTextCut(gui::HWND field);
void RichTextCopy(gui::HWND field);
void RichTextPaste(gui::HWND field);
void RichTextClear(gui::HWND field);
bool IsRichTextField(gui::HWND window);
// A key pressed in the field: in plain mode Ctrl+Z and Ctrl+Y undo and redo here (true: taken);
// otherwise the owner hears the key first, as its own key commands may want it.
bool RichTextKey(gui::HWND field, uint32_t virtual_key, bool ctrl);
// The installed font names the toolbar offers (filled once).
const std::vector<std::string>& RichTextFontNames();
// The colour button asks this (current colour, background wanted) for a new colour; without one
// the button changes nothing. Answers false when the user cancelled.
using RichTextColourChooser = bool (*)(uint32_t current, bool background, uint32_t* chosen);
void RichTextSetColourChooser(RichTextColourChooser chooser);
gui::HWND RichTextEditorWindow(gui::HWND field);
// How many fields exist (the shared parts go with the last one).
int RichTextFieldCount();

} // namespace mizar::view
