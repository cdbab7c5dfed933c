// Value texts for module pages and displays.
#include "hardware/surface/panel_services.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hardware/device_formats.h"
#include "hardware/surface/refresh.h"
#include "hardware/surface/surface_windows.h"
#include "midiengine/port_layer.h"
#include "platform/core/byteorder.h"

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
// Two texts share this buffer: the number in bytes 0 to 2 with its zero in byte 3, and the name
// from byte 4 on. Each call of SurfaceControllerName overwrites both, so a caller must copy what
// it wants to keep.
char g_number_buffer[64];

// Skips n newlines and returns the text up to the next one. A list that ends too early and an
// empty line both give the text for an unassigned number; the last line needs no newline.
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

// Writes three characters, or four when bit 0x100 of the note is set, and no closing zero. The
// caller must use the returned end: 60 gives " C3", and 60 with the bit gives " C 3".
char* SurfaceNoteName(char* out, int32_t note) {
    static const char kNames[] = " CC# DD# E FF# GG# AA# B";
    const int32_t n = note & ~0x100;
    // Rounds the octave down on both sides of note 24, where plain division would put notes 13 to
    // 35 all in octave 0. Note 23 gives -((1 + 11) / 12) = -1, and note 11 gives -2.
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
    // The size of 4 leaves room for exactly three characters and the zero, so the name at byte 4
    // is not touched. Number 121 has a name but gets a blank number, like those out of range.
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

// Writes value with the last `decimals` digits behind a point, without a closing zero, and returns
// the end. Value 1234 with width 6 and 2 decimals becomes " 1234", then " 12.34". A width of 0 or
// less writes nothing.
char* FixedPointText(char* out, int32_t value, int32_t width, int32_t decimals) {
    if (width <= 0) return out;
    decimals = std::max(decimals, 0);
    const int64_t magnitude = std::llabs(int64_t(value));
    int needed = 1;
    for (int64_t t : {10, 100, 1000, 10000})
        if (magnitude >= t) ++needed;
    // Guarantees a digit before the point: 5 with 2 decimals needs three digits, becomes "005" and
    // ends as "0.05".
    if (needed <= decimals) needed = decimals + 1;
    const int sign = value < 0 ? 1 : 0;
    // One column is set aside for the point, and a negative value needs another for its sign. When
    // they do not fit, the code below merges the point into a digit.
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
    // Keeps the rightmost characters, so a number longer than the field loses its leading ones and
    // the output stays exactly `width` long.
    text = text.substr(text.size() - size_t(width));
    const int first_decimal = width - decimals;
    for (int i = std::max(first_decimal, 0); i < width; ++i)
        if (text[size_t(i)] == ' ' || uint8_t(text[size_t(i)]) == 160) text[size_t(i)] = '0';
    const int before = first_decimal - 1;
    if (before >= 0) {
        if (text[size_t(before)] == ' ') text[size_t(before)] = '0';
        // Adding 156 to the digit's code selects the character that carries the point. For 1234
        // with width 4 and 2 decimals, the '2' (50) becomes 206 and the field holds '1', 206, '3',
        // '4'.
        text[size_t(before)] = char(uint8_t(text[size_t(before)]) + 156);
        if (before - 1 >= 0 && text[size_t(before - 1)] == ' ') text[size_t(before - 1)] = '0';
    }
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The table holds two points as x0, y0, x1, y1. Outside them the nearer y is held, so nothing is
// extrapolated.
int32_t InterpolateLinear(const int16_t* t, int32_t x) {
    const int32_t x0 = t[0], y0 = t[1], x1 = t[2], y1 = t[3];
    // Points that coincide or run backwards give the middle of the two y values; this also keeps
    // the division below from a zero divisor.
    if (x1 <= x0) return y0 + (y1 - y0) / 2;
    if (x >= x1) return y1;
    if (x <= x0) return y0;
    // The product is formed in 64 bits because two full 16-bit spans multiplied exceed 32 bits.
    // The division cuts toward zero: from (0, 0) to (127, 100), x = 64 gives 6400 / 127 = 50.
    return y0 + int32_t(int64_t(x - x0) * (y1 - y0) / (x1 - x0));
}

// The field is one wider than `digits`, and a minus sign takes that place: with 3 digits, 5 gives
// "0005" and -5 gives "-005". The clamp to 30 keeps the padding within the local buffer. No
// closing zero is written.
char* NumberZeroFilled(char* out, int32_t value, int32_t digits) {
    char b[40];
    const int n = std::snprintf(b, sizeof b, "%0*d", std::clamp(digits + 1, 1, 30), int(value));
    std::memcpy(out, b, size_t(n));
    return out + n;
}

// The index counts from 0 while the port layer is asked with index + 1. A negative index or a
// failed lookup gives an empty text.
std::string OutputPortNameAt(int32_t index) {
    char name[32] = {};
    if (index < 0 || !midi::MidiOutPortName(name, sizeof name, index + 1)) return {};
    return name;
}
// Index 0 stands for all inputs, so the real ports start at 1 and index 1 reads port 0. Names are
// cut to 31 characters.
std::string InputPortNameAt(int32_t index) {
    if (index == 0) return "All"; // Gi
    if (index < 1 || index > midi::MidiInPortCount()) return {};
    return midi::MidiInPortName(index - 1).substr(0, 31);
}

// Turns a value into text by its format code. The result is 0 except when a module's own format
// entry ran, whose return value is passed on. `text` may be null when only these flags are wanted.
uint32_t FormatSurfaceValue(int32_t value, int32_t code, std::string* text, int32_t special) {
    char b[kSurfaceLabelChars + 1] = {};
    std::string t;
    uint32_t flags = 0;
    switch (code) {
    case 1024:
        t = std::to_string(value);
        break;
    case 1029:
        break; // a styled box over the object, drawn by the window layer
    case 1030:
        t = OutputPortNameAt(value);
        break;
    case 1031:
    case 1032:
        // SurfaceNoteName writes no closing zero, so the string is taken between the buffer's
        // start and the returned end. Code 1032 forces the four-character form and 1031 the
        // three-character one.
        t.assign(b, SurfaceNoteName(b, code == 1032 ? (value | 0x100) : (value & ~0x100)));
        break;
    case 1040:
        std::snprintf(b, sizeof b, "%3d", int(value)), t = b;
        break;
    case 1041:
        t = InputPortNameAt(value);
        break;
    case 1042:
        if (value == special) {
            t = "All"; // Gi
        } else {
            std::snprintf(b, sizeof b, "%4d", int(value));
            t = b;
        }
        break;
    default:
        if (code < 1088) {
            t = "exprint";
            break;
        }
        // The module's own formats, for every value (0 included).
        if (SurfaceModInfo* mi = DeviceModInfo(CurrentSurfaceDevice()); mi && mi->value_format_entry) {
            flags = uint32_t(
                mi->value_format_entry(value, code, kSurfaceFormatToBuffer, reinterpret_cast<intptr_t>(b)));
            // The module's entry writes into the buffer itself, so the last byte is closed here
            // before the buffer is read as a string.
            b[kSurfaceLabelChars] = 0;
            t = b;
        } else {
            t = std::to_string(value);
        }
        break;
    }
    if (text) *text = t;
    return flags;
}

namespace {
struct StatusData {
    // While this is not 0, new status texts still reach the buffer but are not shown in the
    // window.
    int32_t output_off = 0;
    char buffer[80] = {};
};
StatusData g_status;
uint8_t g_window_parameters[kWindowParameterBytes];
} // namespace

int32_t& SurfaceStatusOutputWord() {
    return g_status.output_off;
}
const char* SurfaceStatusBuffer() {
    return g_status.buffer;
}

void SetSurfaceStatusText(const char* text, int32_t parameter) {
    SurfaceWindow* w = CurrentSurfaceWindow();
    if (!w || !text) return;
    // Only device windows and device editor windows with a device have a module whose word table
    // can expand the text. In all other windows the text is copied as it stands.
    SurfaceModInfo* mi = (w->kind == kDeviceWindow || w->kind == kDeviceEditorWindow) && w->device
                             ? DeviceModInfo(w->device)
                             : nullptr;
    if (mi && mi->word_table) {
        // The parameter picks the compact text among those that follow each other.
        ExpandCompactText(g_status.buffer, reinterpret_cast<const uint8_t*>(text), mi->word_table,
                          int32_t(sizeof g_status.buffer), std::max<int32_t>(parameter, 0));
    } else {
        std::snprintf(g_status.buffer, sizeof g_status.buffer, "%s", text);
    }
    if (!g_status.output_off) SetSurfaceWindowStatus(*w, g_status.buffer);
}

uint8_t* SurfaceWindowParameters() {
    return g_window_parameters;
}
void ResetWindowParameters() {
    // All zero but four words 0x8001 (no position yet), two -1 words and two words of 10.
    std::memset(g_window_parameters, 0, sizeof g_window_parameters);
    for (int i = 0; i < 4; ++i)
        platform::put_le16(g_window_parameters + 2 * i, 0x8001);
    for (int i = 4; i < 6; ++i)
        platform::put_le16(g_window_parameters + 2 * i, 0xFFFF);
    for (int i = 6; i < 8; ++i)
        platform::put_le16(g_window_parameters + 2 * i, 10);
}

// Answers one of eight directions: 0 for negative dy, then on in eighths of a turn through 2 for
// positive dx, 4 for positive dy and 6 for negative dx. No movement at all gives 0.
int ConnectionDragDirection(int32_t dx, int32_t dy) {
    const int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    // An axis wins when its distance, in whole percent of the other, is above 241. With dx = 10,
    // dy = 25 gives 250 and direction 4, while dy = 24 gives 240 and the diagonal 3.
    const bool vertical = dx == 0 || ay * 100 / std::max<int64_t>(ax, 1) > 241;
    const bool horizontal = !vertical && (dy == 0 || ax * 100 / std::max<int64_t>(ay, 1) > 241);
    if (vertical) return dy <= 0 ? 0 : 4;
    if (horizontal) return dx > 0 ? 2 : 6;
    if (dx > 0) return dy < 0 ? 1 : 3;
    return dy < 0 ? 7 : 5;
}

} // namespace mizar::hardware::surface

namespace mizar::hardware {

// The view engine's formats 1024 and up are the surfaces'.
uint32_t DeviceFormatValue(int32_t value, uint16_t code, char* buffer, size_t size) {
    // Without room for even the closing zero, nothing is formatted and no module is called.
    // Otherwise a text that is too long is cut to fit `size`.
    if (!buffer || size == 0) return 0;
    std::string text;
    const uint32_t flags = surface::FormatSurfaceValue(value, code, &text);
    std::snprintf(buffer, size, "%s", text.c_str());
    return flags;
}

} // namespace mizar::hardware
