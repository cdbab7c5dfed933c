#pragma once
// The "Text Styles" window (type 4114): the song's text styles as rows in three groups (the
// system styles, the others and, when switched on, the font references) with their name, sample,
// font, size and face switches; the New and Edit items. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::score {

constexpr int kTextStylesTemplate = 18;
constexpr uint16_t kTextStylesWindowType = 0x1012;
constexpr size_t kTextStylesFlags = 308; // content byte
constexpr uint8_t kShowFontReferences = 0x01;

enum class TextStyleColumn : uint8_t { Name, Sample, Font, Size, Bold, Underline, Italic, Boxed, Circled };
struct TextStyleColumnInfo {
    TextStyleColumn column;
    const char* header;
    int chars;
};
const std::vector<TextStyleColumnInfo>& TextStyleColumns();
uint8_t TextStyleColumnFace(TextStyleColumn column); // the face bit of a switch, 0 otherwise

void* OpenTextStylesWindow();
int32_t TextStylesWindowHandler(uint8_t* content, int32_t x, int32_t y, int32_t unused, int32_t mode);
// The styles the rows show, in order.
std::vector<int32_t> TextStyleRows(const uint8_t* content);
std::string TextStyleCellText(int32_t style, TextStyleColumn column);
// A double click on a name: the rename starts (0 after a system style's or reference's refusal).
int TextStyleNameDoubleClick(uint8_t* content, int32_t style);
void TextStyleToggleFace(int32_t style, TextStyleColumn column);
// Menu items: 0 new style, 1 show font references (a toggle), 2 delete unused references.
int TextStylesMenu(uint8_t* content, int item, bool ask_checked = false);

// The width of a text in the font its reference names, on the desktop's fonts (points taken as
// pixels). The text entry measures with it once the styles window is installed.
struct TextFontRef;
int32_t MeasureScoreText(const std::string& text, const TextFontRef& font);
void InstallTextStylesWindow();

} // namespace mizar::score
