// Value texts for module pages and displays.
#include "hardware/surface/panel_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace mizar::hardware::surface {
namespace {

// Controller names 0 to 31 (the LSBs 32 to 63 reuse them) and 64 to 120, one per line; an empty
// line is a number without a name.
const char kLowControllers[] =
    "Bank Select\nModulation\nBreath\n\nFoot Control\nPortamento Time\nData Entry\n"
    "Volume\nBalance\n\nPan\nExpression\nEffect Control 1\nEffect Control 2\n\n\n"
    "General Purpose 1\nGeneral Purpose 2\nGeneral Purpose 3\nGeneral Purpose 4\n"
    "\n\n\n\n\n\n\n\n\n\n\n";
const char kHighControllers[] =
    "Sustain\nPortamento\nSostenuto\nSoft Pedal\nLegato\nHold 2\nSound Variation\n"
    "Timbre\nRelease Time\nAttack Time\nBrightness\nSound Control 6\nSound Control 7\n"
    "Sound Control 8\nSound Control 9\nSound Control 10\nGeneral Purpose 5\n"
    "General Purpose 6\nGeneral Purpose 7\nGeneral Purpose 8\nPortamento Control\n"
    "\n\n\n\n\n\nReverb Depth\nTremolo Depth\nChorus Depth\nDetune Depth\nPhaser Depth\n"
    "Data Increment\nData Decrement\nNRPN LSB\nNRPN MSB\nRPN LSB\nRPN MSB\n"
    "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nAll Sound Off";
const char kNotAssigned[] = "Non assigned no."; // CN
char g_number_buffer[64];

std::string line_of(const char* list, int n) {
    const char* p = list;
    for (int k = 0; k < n && p; ++k) {
        p = std::strchr(p, '\n');
        if (p) ++p;
    }
    if (!p) return kNotAssigned;
    const char* end = std::strchr(p, '\n');
    std::string name = end ? std::string(p, end) : std::string(p);
    return name.empty() ? kNotAssigned : name;
}

} // namespace

char* SurfaceNoteName(char* out, int32_t note) {
    static const char kNames[] = " CC# DD# E FF# GG# AA# B";
    const int32_t n = note & ~0x100;
    const int32_t octave = (n - 24) >= 0 ? (n - 24) / 12 : -((24 - n + 11) / 12);
    const int32_t pitch = ((n % 12) + 12) % 12;
    *out++ = kNames[pitch * 2];
    *out++ = kNames[pitch * 2 + 1];
    if (note & 0x100) {
        *out++ = octave < 0 ? '-' : ' ';
        *out++ = char('0' + std::abs(octave) % 10);
    } else if (octave >= 0 && octave <= 9) {
        *out++ = char('0' + octave);
    } else {
        // The font's own characters for octaves outside 0 to 9.
        *out++ = char(uint8_t(octave < 0 ? -42 - octave : octave - 74));
    }
    return out;
}

int32_t SurfaceControllerName(int32_t number) {
    std::string name;
    if (number >= 0 && number < 32)
        name = line_of(kLowControllers, number);
    else if (number >= 32 && number < 64)
        name = "LSB " + line_of(kLowControllers, number - 32);
    else if (number >= 64 && number <= 120)
        name = line_of(kHighControllers, number - 64);
    else if (number == 121)
        name = "Aftertouch"; // CA
    else
        name = kNotAssigned;
    if (number >= 0 && number < 121)
        std::snprintf(g_number_buffer, 4, "%3d", number);
    else
        std::memcpy(g_number_buffer, "   ", 4);
    std::snprintf(g_number_buffer + 4, sizeof g_number_buffer - 4, "%s", name.c_str());
    return 0x1000000;
}
const char* SurfaceNumberBuffer() {
    return g_number_buffer;
}

char* FixedPointText(char* out, int32_t value, int32_t width, int32_t decimals) {
    if (width <= 0) return out;
    decimals = std::max(decimals, 0);
    const int64_t magnitude = std::llabs(int64_t(value));
    int needed = 1;
    for (int64_t t : {10, 100, 1000, 10000})
        if (magnitude >= t) ++needed;
    if (needed <= decimals) needed = decimals + 1;
    const int sign = value < 0 ? 1 : 0;
    if (width - 1 >= needed + sign) {
        // Digits padded with zeros to the digits needed, right-aligned in width - 1, then the point.
        std::string digits = std::to_string(magnitude);
        if (int(digits.size()) < needed) digits.insert(0, size_t(needed) - digits.size(), '0');
        if (sign) digits.insert(0, 1, '-');
        std::string text = digits.size() < size_t(width - 1)
                               ? std::string(size_t(width - 1) - digits.size(), ' ') + digits
                               : digits.substr(digits.size() - size_t(width - 1));
        text.insert(text.size() - size_t(decimals), 1, '.');
        std::memcpy(out, text.data(), text.size());
        return out + text.size();
    }
    // No room for the point: the digit before the decimals takes the font's point form.
    char number[24];
    std::snprintf(number, sizeof number, "%d", value);
    std::string text = std::string(number);
    if (int(text.size()) < width) text.insert(0, size_t(width) - text.size(), ' ');
    text = text.substr(text.size() - size_t(width));
    const int first_decimal = width - decimals;
    for (int i = std::max(first_decimal, 0); i < width; ++i)
        if (text[size_t(i)] == ' ' || uint8_t(text[size_t(i)]) == 160) text[size_t(i)] = '0';
    const int before = first_decimal - 1;
    if (before >= 0) {
        if (text[size_t(before)] == ' ') text[size_t(before)] = '0';
        text[size_t(before)] = char(uint8_t(text[size_t(before)]) + 156);
        if (before - 1 >= 0 && text[size_t(before - 1)] == ' ') text[size_t(before - 1)] = '0';
    }
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

int32_t InterpolateLinear(const int16_t* t, int32_t x) {
    const int32_t x0 = t[0], y0 = t[1], x1 = t[2], y1 = t[3];
    if (x1 <= x0) return y0 + (y1 - y0) / 2;
    if (x >= x1) return y1;
    if (x <= x0) return y0;
    return y0 + int32_t(int64_t(x - x0) * (y1 - y0) / (x1 - x0));
}

} // namespace mizar::hardware::surface
