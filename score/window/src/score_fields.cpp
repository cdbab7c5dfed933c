// Value fields of the score settings pages.
#include "score/window/score_fields.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace mizar::score {

// Zero and negative values give five blanks. Trailing zeros are dropped and short results are
// padded on the left to five characters: 1250 becomes "12,5" behind one blank, 1205 becomes
// "12,05".
std::string FormatHundredths(int32_t h) {
    if (h <= 0) return std::string(5, kNbsp);
    const int32_t whole = h / 100, frac = h % 100;
    std::string t = std::to_string(whole);
    if (frac) {
        t += ',';
        t += char('0' + frac / 10);
        if (frac % 10) t += char('0' + frac % 10);
    }
    if (t.size() < 5) t.insert(t.begin(), 5 - t.size(), kNbsp);
    return t;
}

std::string FormatPageDistance(int32_t units, bool inch) {
    if (units <= 0) return std::string(5, kNbsp);
    const int64_t u = units;
    // Adding half the divisor rounds to the nearest hundredth, at 1024 units to the inch or 403 to
    // the centimetre. The product is taken in 64 bits because units times 100 can pass the 32-bit
    // range.
    const int32_t h = int32_t(inch ? (u * 100 + 512) / 1024 : (u * 100 + 201) / 403);
    return FormatHundredths(h);
}

// Returns -1 for text it can't read, blank text included. In centimetres "2,5" becomes 250
// hundredths, then (250 * 403 + 50) / 100 = 1008 units.
int32_t ParsePageDistance(const std::string& text, bool inch) {
    int64_t whole = 0, frac = 0;
    int frac_digits = 0, digits = 0;
    bool comma = false;
    for (char c : text) {
        if (c == ' ' || c == kNbsp) continue;
        if (c == ',' || c == '.') {
            if (comma) return -1;
            comma = true;
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
        if (++digits > 7) return -1;
        if (comma) {
            // Further decimals are dropped without rounding but still count towards the seven
            // digits.
            if (frac_digits < 2) frac = frac * 10 + (c - '0'), ++frac_digits;
        } else {
            whole = whole * 10 + (c - '0');
        }
    }
    if (!digits) return -1;
    if (frac_digits == 1) frac *= 10;
    const int64_t hundredths = whole * 100 + frac;
    const int64_t factor = inch ? 1024 : 403;
    // Seven digits can name more than a 32-bit field holds: the largest one stands for them.
    return int32_t(std::min<int64_t>((hundredths * factor + 50) / 100, INT32_MAX));
}

bool PageDistanceField(int mode, std::string& text, int32_t* units, bool inch) {
    if (!units) return false;
    if (mode == 0) {
        text = FormatPageDistance(*units, inch);
        return true;
    }
    const int32_t v = ParsePageDistance(text, inch);
    // A failed parse leaves *units at its old value.
    if (v < 0) return false;
    *units = v;
    return true;
}

uint8_t SetThreeBitField(int value, uint8_t byte) {
    // The value's low two bits go to bits 0 and 1 and its third to bit 6; 0xBC keeps the other
    // five bits. Value 5 in an empty byte gives 0x41, which GetThreeBitField turns back into 5.
    return uint8_t((byte & 0xBC) | (value & 3) | ((value & 4) << 4));
}

int GetThreeBitField(uint8_t byte) {
    return (byte & 3) | ((byte & 0x40) ? 4 : 0);
}

std::string NumberOrLineText(int value) {
    return value == 0 ? " line" : std::to_string(value);
}

std::string NumberOrHideText(int value) {
    return value == 0 ? "hide" : std::to_string(value);
}

std::string UnitsLabel(bool inch) {
    return inch ? "inch " : "cm   ";
}

uint16_t CheckGlyph(int value) {
    return (value & 1) ? 29 : 28;
}

} // namespace mizar::score
