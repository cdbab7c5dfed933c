#pragma once
// The score's colours: the user palette's names and default colours, the colour dialog, the
// lighter shades of object colours, the colours staves, regions and voices draw in, and the
// block-digit font (font 99 of the drawing layer). GUI thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/platform/gdi.h"
#include "score/settings/score_settings.h"

namespace mizar::score {

constexpr int kScoreDefaultColors = 28, kScoreObjectColors = 8;

struct ScoreColorHooks {
    // Object colour n of the program's colour table (the arrange objects' palette).
    app::ColorRecord (*object_colour)(int index) = nullptr;
    // The colour dialog: true with the chosen colour (8-bit components) in rgb.
    bool (*pick_colour)(uint8_t rgb[3]) = nullptr;
};
ScoreColorHooks& ScoreColorHookTable();

// Names empty palette entries "Color k" (all of them on a block not yet set up); on a block not
// yet set up also fills the 36 colour records and marks it. Answers 1 when it filled them.
int InitScoreColors(ScoreSettings& settings);
// Opens the colour dialog on the record (one at a time); answers whether a colour was chosen.
bool EditScoreColor(app::ColorRecord& colour);
// 30 % of the colour over 70 % white.
app::ColorRecord LightenColor(const app::ColorRecord& in);
// The colour-choice texts of a note's colour value 0-18: "---", "Pitch", "Veloc", "1".."16".
std::string ColorChoiceText(int value);

// What the colour setters read of the window being drawn.
struct ScoreDrawColors {
    bool output_lock = false;     // colours are left as they are (printing sets them itself)
    bool black_and_white = false; // the window shows in black and white
    bool monochrome = false;      // the display mode draws frames with the grey pattern
    bool inverted = false;        // the display mode shows selections inverted
    app::ColorRecord staff{0, 0, 0}, selected_staff{0xFFFF, 0, 0}, background{0xFFFF, 0xFFFF, 0xFFFF};
    app::ColorRecord voices[4] = {{0, 0, 0}, {0, 0, 0xC000}, {0xC000, 0, 0}, {0, 0x8000, 0}};
};
ScoreDrawColors& ScoreDrawColorState();
void SetStaffColor(bool selected);
void SetRegionBackground(int object_colour); // below 0: no sequence
void SetVoiceColor(int voice);
void SetPlainBackground();
void SetScoreFrameColors(bool selected);
void DrawStaffFrame(int32_t x, int32_t y, int32_t w, int32_t h);

// Text as blocks of a three-by-five grid per character cell (digits, '-', ':', '.', '/'; any
// other character erases its cell). With `previous`, characters equal to the last string's at the
// same place are left alone; the drawn string (20 characters at most) becomes the last one.
void DrawBlockDigits(int32_t x, int32_t y, int32_t cell_width, int32_t cell_height, std::string_view text,
                     std::string* previous = nullptr);
// The row masks (4 left, 2 middle, 1 right) of a digit; nullptr for other characters.
const uint8_t* BlockDigitRows(char c);
// Makes font 99 of the drawing layer draw through DrawBlockDigits.
void InstallBlockDigitFont();

} // namespace mizar::score
