#pragma once
// The value fields of the score settings pages: page distances in centimetres or inches with a
// decimal comma, the three-bit fields packed into a byte, and the texts of the numbers that may
// read " line" or "hide". Pure text and arithmetic; the pages draw what these give.
#include <cstdint>
#include <string>

namespace mizar::score {

constexpr char kNbsp = '\xA0'; // the non-breaking space of the Western code page

// A page distance (1/1024 inch) as hundredths of an inch ((units x 100 + 512) / 1024) or of a
// centimetre ((units x 100 + 201) / 403), shaped as whole part, decimal comma and decimals: a 0
// before the comma when the whole part is empty, trailing zero decimals dropped (the comma too),
// non-breaking spaces in front to five characters; 0 gives five non-breaking spaces.
std::string FormatPageDistance(int32_t units, bool inch);
// The hundredths shaped the same way.
std::string FormatHundredths(int32_t hundredths);
// Reads a typed distance back into page units (1024 an inch, 403 a centimetre); -1 for a text
// that is no distance.
int32_t ParsePageDistance(const std::string& text, bool inch);
// The value function of a distance field: mode 0 formats `*units` into `text`, any other mode
// reads `text` into `*units` (false when it is no distance).
bool PageDistanceField(int mode, std::string& text, int32_t* units, bool inch);

// Bits 0-1 take the value's bits 0-1, bit 6 its bit 2; the bits 0xBC stay.
uint8_t SetThreeBitField(int value, uint8_t byte);
int GetThreeBitField(uint8_t byte);

std::string NumberOrLineText(int value); // " line" for 0
std::string NumberOrHideText(int value); // "hide" for 0
std::string UnitsLabel(bool inch);       // "inch " or "cm   "
uint16_t CheckGlyph(int value);          // 28, or 29 when bit 0 is set

} // namespace mizar::score
