#pragma once
// The program's text fonts: the eight base fonts made at start-up, font descriptors of the score
// texts with their cache, measuring and drawing a text at a reference point, the line heights of
// the size indices, and the grid erase flag. Texts are measured in the display's memory device
// when nothing is being drawn. GUI thread.
#include "app/platform/gdi.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace mizar::app {

constexpr int kBaseFonts = 8;
constexpr int kSizeIndices = 22;

// 8 bytes in the song's score texts.
struct FontDescriptor {
    int16_t font = 0;      // number in the score's font list
    int16_t alignment = 0; // 0 left, 1 centred, 2 right
    int16_t size = 12;     // points
    int16_t style = 0;     // bit 0 bold, 1 italic, 2 underline; 6 oval and 7 frame decorations
    bool operator==(const FontDescriptor&) const = default;
};
constexpr int16_t kDescBold = 0x01, kDescItalic = 0x02, kDescUnderline = 0x04, kDescOval = 0x40,
                  kDescFrame = 0x80;

struct BaseFont {
    GdiFont font;
    GdiFontMetrics metrics;
    int32_t average_width = 0; // of "XXXXXXXW" / 8
    std::array<uint16_t, 64> widths{};
    bool substituted = false; // the face was missing: the default face stands in
};

struct CachedFont {
    FontDescriptor descriptor;
    GdiFont font;
    GdiFontMetrics metrics;
};

struct TextFontsState {
    std::array<BaseFont, kBaseFonts> base{};
    bool created = false;
    std::deque<CachedFont> cache;       // references stay valid as it grows
    std::deque<CachedFont> saved_cache; // the screen's fonts while a print job runs
    bool printing = false;
    std::array<int16_t, kSizeIndices> line_heights{};
    int16_t alignment = 0; // of the last selected descriptor
    bool grid_erase = false;
    // The face of a score font number; the score installs its font list (else a built-in one).
    std::string (*face_of_number)(int16_t number) = nullptr;
    // Draws the score's text decorations around a measured text box.
    void (*frame)(const GdiRect& box) = nullptr;
    void (*oval)(const GdiRect& box) = nullptr;
    // The selected score text's font (false: no selection), and applying a chosen one to it
    // (the score keeps its undo step "Text Font"); the score installs both.
    bool (*selected_text_font)(FontDescriptor* out) = nullptr;
    void (*apply_text_font)(const FontDescriptor& font) = nullptr;
};
TextFontsState& TextFonts();

void CreateTextFonts();
void DeleteTextFonts();
GdiDevice* MemoryDrawingContext();
std::string FontNameOfNumber(int16_t number);
// The number of a face in the font list (the score's when installed); 0 for a face it lacks.
int16_t FontNumberOfName(const std::string& face);

const CachedFont& FontForDescriptor(const FontDescriptor& descriptor);
const CachedFont& SelectDescriptorFont(const FontDescriptor& descriptor);
// The text's box relative to its reference point (top = -ascent; left and right by the
// alignment). Without a descriptor, base font 0.
GdiRect MeasureText(std::string_view text, const FontDescriptor* descriptor);
void DrawTextWithFont(int32_t x, int32_t y, std::string_view text, const FontDescriptor& descriptor);

// The line height of a size index; an index past the table is clamped and stored back.
int32_t FontHeightOfSize(uint8_t& size_index);

// A print job creates its fonts for the printer: the screen's cache is put aside and comes back.
void BeginPrinterFonts();
void EndPrinterFonts();

bool SetGridEraseFlag(bool value);
bool GetGridEraseFlag();

} // namespace mizar::app
