#pragma once
// Value formats: how a value object's number is shown (a right-aligned number, a note, a
// controller or manufacturer name, a tempo, a percentage, hexadecimal, fixed point, or a name out
// of a name list). One routine renders by the format code, either drawing at a position or
// writing into the shared format buffer. GUI thread only.
#include <cstdint>
#include <string>

namespace mizar::view {

constexpr int32_t kFormatToBuffer = -32768;
constexpr char kFillChar = '\xA0';

struct FormatState {
    char buffer[200] = {};
    int16_t pixel_width = 0; // recorded by code 65
    int16_t fill_count = 0;  // fill characters written by the last NumToText
    char fill = kFillChar;
    const char* zero_text = " ";
    bool octave_from_c_minus_1 = false; // the octave numbering preference
    int tempo_display = 0;              // 1 bpm, 2 frames per click with eighths, 3 with decimals
    bool hex_area = false;              // the current scrolling area shows data in hexadecimal
    int erased_cells = 0;               // cells the last draw erased (tests, measurements)
    std::string drawn;                  // the text the last draw put out
};
FormatState& Formats();
void ResetFormats();

// Writes value with digits + 1 positions (65: as many as needed); answers the end of the text.
char* NumToText(char* out, int32_t value, int digits);
char* NumToTextFill(char* out, int32_t value, int digits, char fill);
char* NumTextHex(char* out, int32_t value, int code);
char* FixedPointText(char* out, int32_t value, int integer_positions);
char* TempoText(char* out, int32_t tempo);
int32_t FramesPerClick(int32_t tempo);

// Renders value by code at (x, y), or into the format buffer when x is kFormatToBuffer.
int32_t FormatValue(int32_t value, uint16_t code, int32_t x, int32_t y);
// The format buffer's text after a buffer-mode call.
std::string FormattedText(int32_t value, uint16_t code);

// Name lists: the list of a name-list code (256-1023), null for none; its cell width, 255 for a
// zero-separated list. The item text with its width, or null beyond the list.
const char* ValueNameList(uint16_t code, int32_t* width);
const char* ValueNameItem(uint16_t code, int32_t index, int32_t* width);
const char* NoteNameCell(int32_t note, bool from_c_minus_2);
const char* ControllerNameCell(int32_t controller);
const char* ManufacturerNameCell(int32_t id);

// Typed names: the score of typed text against a name, the best value of an object's range by
// its names (kNoNameMatch when none), and the case-insensitive compare.
constexpr uint32_t kNoNameMatch = 0xFD311629u;
int ParseNameEntry(const char* typed, const char* name, int count);
using NameRoutine = const char* (*)(int32_t* width, int32_t value, const void* entry);
uint32_t ParseNameWithCallback(const char* typed, int32_t minimum, int32_t maximum, NameRoutine routine,
                               const void* entry);
// The best value of a name-list code's items in [minimum, maximum].
uint32_t ParseNameListValue(const char* typed, uint16_t code, int32_t minimum, int32_t maximum);
int NameCompareN(const char* a, const char* b, int n);
bool NameBetween(const char* name, const char* low, const char* high, int n);

} // namespace mizar::view
