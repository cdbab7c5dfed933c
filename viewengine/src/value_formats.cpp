/*
 * Turns numeric MIDI and score values into short display text, and matches typed names back to
 * values. FormatValue is the hub: a 16-bit code picks the layout, helpers build the text, and
 * put_text or erase_cells either draws it or, when x is kFormatToBuffer, leaves it in the shared
 * FormatState. That one state holds options, such as the fill character and tempo display, as well
 * as results of the latest call, so options must be set before formatting and results read before
 * the next call. Name tables are built on first use and then kept. Typed list names are scored
 * against the same items that formatting prints, so a match yields the index that would display
 * it.
 */
#include "viewengine/value_formats.h"

#include "app/platform/gdi.h"
#include "app/platform/texts.h"
#include "hardware/device_formats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace mizar::view {

namespace {

// 140 real notes plus one overflow cell at index 140. The last real note, 139, lies in octave 139
// / 12 - 2 = 9, so the octave still fits in one digit.
constexpr int kNoteCells = 141;

const std::vector<std::string>& note_cells() {
    static const std::vector<std::string> cells = [] {
        static const char* names[12] = {" C", "C#", " D", "D#", " E", " F",
                                        "F#", " G", "G#", " A", "A#", " B"};
        std::vector<std::string> c;
        for (int n = 0; n < kNoteCells - 1; ++n) {
            // Each cell is four characters. Note 60 gives octave 3 and "  C3"; note 0 gives octave
            // -2 and " C-2", where the minus takes the column that is blank for the other octaves.
            const int octave = n / 12 - 2;
            const std::string name = names[n % 12];
            c.push_back(octave < 0 ? name + "-" + char('0' - octave) : " " + name + char('0' + octave));
        }
        c.push_back("~   ");
        return c;
    }();
    return cells;
}

// Cuts or pads to exactly 14 characters, so every controller cell overwrites the whole of the one
// drawn before it.
std::string pad14(const std::string& s) {
    std::string t = s.substr(0, 14);
    t.resize(14, ' ');
    return t;
}

// Filled in layers: a generic "Ctrl n" for all 128 numbers first, then specific names on top, then
// padding. The order matters, since a later layer replaces an earlier one and padding has to see
// the final text.
const std::vector<std::string>& controller_cells() {
    static const std::vector<std::string> cells = [] {
        std::vector<std::string> c(128);
        auto ctrl = [](int n) { return "Ctrl " + std::to_string(n); };
        for (int n = 0; n < 128; ++n)
            c[size_t(n)] = ctrl(n);
        const char* first[] = {" Bank MSB", "Modulation", "Breath",  "Ctrl 3", "Foot Control", "Portamento",
                               "Data MSB",  "Volume",     "Balance", "Ctrl 9", "Pan",          "Expression"};
        for (int n = 0; n < 12; ++n)
            c[size_t(n)] = first[n];
        for (int n = 16; n < 20; ++n)
            c[size_t(n)] = "General #" + std::to_string(n - 15);
        c[32] = "Bank LSB";
        // Controllers 33 to 63 are labelled by the number 32 below them, so 39 becomes "(#07
        // LSB)".
        for (int n = 33; n < 64; ++n) {
            char t[16];
            std::snprintf(t, sizeof t, "(#%02d LSB)", n - 32);
            c[size_t(n)] = t;
        }
        const std::pair<int, const char*> named[] = {
            {64, "Sustain"},        {65, "Portamento"},     {66, "Sostenuto"},      {67, "Soft Pedal"},
            {69, "Hold2"},          {71, "Resonance"},      {72, "Release Time"},   {73, "Attack Time"},
            {74, "LPF Frequ"},      {80, "Decay"},          {81, "HPF Frequ"},      {82, "General #7"},
            {83, "General #8"},     {91, "Reverb"},         {92, "Tremolo"},        {93, "Chorus Depth"},
            {94, "Detune/Var."},    {95, "Phaser"},         {96, "Data increm."},   {97, "Data decrem."},
            {98, "Non-Reg. LSB"},   {99, "Non-Reg. MSB"},   {100, "Reg.Par. LSB"},  {101, "Reg.Par. MSB"},
            {121, "Reset Ctrls."},  {122, "Local Control"}, {123, "All Notes Off"}, {124, "Omni Mode Off"},
            {125, "Omni Mode  On"}, {126, "Mono Mode On"},  {127, "Poly Mode On"}};
        for (const auto& [n, name] : named)
            c[size_t(n)] = name;
        for (auto& s : c)
            s = pad14(s);
        return c;
    }();
    return cells;
}

// Cells are 14 characters, right-aligned. An id without an entry stays 14 blanks, so it shows as
// empty space rather than as a number.
const std::vector<std::string>& manufacturer_cells() {
    static const std::vector<std::string> cells = [] {
        std::vector<std::string> c(128);
        const std::pair<int, const char*> named[] = {
            {1, "Sequential"},     {2, "IDP"},           {3, "Oct-Plateau"},
            {4, "Moog"},           {5, "Passport"},      {6, "Lexicon"},
            {7, "Kurzweil"},       {8, "Fender"},        {9, "Gulbransen"},
            {10, "AKG"},           {11, "Voyce Music"},  {12, "Waveframe"},
            {13, "ADA"},           {14, "Garfield"},     {15, "Ensoniq"},
            {16, "Oberheim"},      {17, "Apple"},        {18, "Grey Matter"},
            {19, "Digidesign"},    {20, "Palm Tree"},    {21, "JL Cooper"},
            {22, "Lowrey"},        {23, "Adams-Smith"},  {24, "EMU Systems"},
            {25, "Harmony"},       {26, "ART"},          {27, "Baldwin"},
            {28, "Eventide"},      {29, "Inventronics"}, {30, "Key Concepts"},
            {31, "Clarity"},       {32, "Passac"},       {33, "Siel"},
            {34, "Synthaxe"},      {35, "Stepp"},        {36, "Hohner"},
            {37, "Crumar/Twist"},  {38, "Solton"},       {39, "Jellinghaus"},
            {40, "Southworth"},    {41, "PPG"},          {42, "JEN"},
            {43, "SSL"},           {44, "Strueven"},     {45, "Neve"},
            {46, "Soundtracs"},    {47, "Elka/GEM"},     {48, "Dynacord"},
            {49, "Intercontin."},  {50, "Drawmer"},      {51, "t.c./Clavia"},
            {52, "Audio Arch"},    {53, "GeneralMusic"}, {54, "Cheetah"},
            {55, "C.T.M."},        {56, "Simmons"},      {57, "Soundcraft"},
            {58, "Steinberg"},     {59, "Wersi"},        {60, "Avab"},
            {61, "Digigram"},      {62, "Waldorf"},      {63, "Quasimidi"},
            {64, "Kawai"},         {65, "Roland"},       {66, "Korg"},
            {67, "Yamaha"},        {68, "Casio"},        {69, "Moridaira"},
            {70, "Kamiya"},        {71, "Akai"},         {72, "JapanVictor"},
            {73, "Mesosha"},       {74, "Hoshino"},      {75, "Fujitsu"},
            {76, "Sony"},          {77, "Nisshin"},      {78, "Teac"},
            {79, "System P."},     {80, "Matsushita"},   {81, "Fostex"},
            {82, "Zoom"},          {83, "Midori"},       {84, "Matsushita"},
            {85, "Suzuki"},        {86, "Fuji"},         {87, "Acoustic TL"},
            {97, "Syntecno"},      {99, "EES"},          {125, "Non-commerc."},
            {126, "Non-Realtime"}, {127, "Real-Time"}};
        for (auto& s : c)
            s = std::string(14, ' ');
        for (const auto& [n, name] : named) {
            std::string s = name;
            // "Moog" gets 10 leading blanks. The min keeps the subtraction from wrapping below
            // zero if a longer name is added; substr then cuts that name to 14.
            c[size_t(n)] = std::string(14 - std::min<size_t>(14, s.size()), ' ') + s.substr(0, 14);
        }
        return c;
    }();
    return cells;
}

// Joins fixed-width items with no separator. ValueNameItem finds them by multiplication, so each
// item must have exactly the width its list code implies; one short item would shift all that
// follow.
std::string cells(std::initializer_list<const char*> items) {
    std::string s;
    for (const char* i : items)
        s += i;
    return s;
}

// A zero-separated list: a leading zero, then the items each ending in zero. The localized lists
// are written as the text resources keep them, items separated by 0x0B.
std::string items(const char* separated) {
    std::string s(1, '\0');
    for (const char* p = separated; *p; ++p)
        s += *p == '\x0B' ? '\0' : *p;
    s += '\0';
    return s;
}

// The code fixes the item width: (code - 256) / 64 + 1, so 256 to 319 hold single characters, 448
// to 511 four and 768 to 831 nine. A list that starts with a zero byte has items of varying length
// instead. Some literals are split after \x0B or \xA0 because a hex escape swallows every
// following hex digit: "\x0BDown" would read the D as part of the escape.
const std::map<uint16_t, std::string>& name_lists() {
    static const std::map<uint16_t, std::string> lists = {
        {256, "0123456789ABCDEF"},
        {257, "abcdefghifjklnop"},
        {258, "ABCDEFGHIJKLMNOP"},
        {259, "  "},
        {260, "  "},
        {320, "BLABLA"},
        {321, "    "},
        {322, "  On"},
        {323, cells({"\xA0"
                     "1",
                     "\xA0"
                     "2",
                     "\xA0"
                     "4",
                     "\xA0"
                     "8",
                     "16", "32", "64", "96"})},
        {324, cells({"bb", " b", "  ", " #", "##"})},
        {384, "    ON"},
        {385, " On   "},
        {386, cells({"  1", "  2", "  4", "  8", " 16", " 32", " 64"})},
        {387, cells({"   ", "2/1", "3/1", "1/2"})},
        {388, cells({"/ 1", "/ 2", "/ 3", "/ 4", "/ 6", "/ 8", "/12", "/16", "/24", "/32", "/48", "/64",
                     "/96", "192"})},
        {389, cells({"/1 ", "/2 ", "/4 ", "/8 ", "/16", "/32", "/64"})},
        {390, "off ON"},
        {391, "   off"},
        {448, cells({" FIX", " 25%", " 50%", " 75%", " 88%", " 94%", "    ", "106%", "112%", "125%", "150%",
                     "175%", "200%", "300%", "400%", "leg."})},
        {449, items("Auto\x0BUp\x0B"
                    "Down\x0BHide")},
        {450, cells({" Up ", "Down", "UpDn", "Auto", "UpD2", "Rand", " All"})},
        {451,
         cells({"def.", "1/4 ", "1/6 ", "1/8 ", "1/12", "1/16", "1/24", "1/32", "1/48", "1/64", "1/96"})},
        {452, cells({"1/1 ", "1/2 ", "1/4 ", "1/8 ", "1/16", "1/32", "1/64"})},
        {453, items("show\x0Bhide")},
        {512, items("vocal\x0Bhoriz.\x0Bslant")},
        {513, items("major\x0Bminor")},
        {514, items("left\x0Bright")},
        {515, cells({" 1/1 ", " 1/2 ", " 1/3 ", " 1/4 ", " 1/6 ", " 1/8 ", " 1/12", " 1/16", " 1/24",
                     " 1/32", " 1/48", " 1/64", " 1/96", "  0  ", "-1/96", "-1/64", "-1/48", "-1/32",
                     "-1/24", "-1/16", "-1/12", "-1/8 ", "-1/6 ", "-1/4 ", "-1/3 ", "-1/2 ", "-1/1 "})},
        {516, items("hide\x0Bshow\x0Bslash")},
        {576, cells({"DIN A4", "Legal ", "Letter", "DIN B5"})},
        {577, items("top\x0B"
                    "bottom")},
        {578, items("Free\x0BTop\x0BHeader\x0BSide\x0B"
                    "Footer")},
        {579, items(" \x0B"
                    "1\x0B"
                    "2\x0Bodd\x0B"
                    "even\x0B"
                    "all")},
        {640, cells({"normal ", "reverse"})},
        {641, cells({"8 Pin  ", "24 Pin ", "HP-GL  ", "LASER  ", "48 Pin ", "IMG    "})},
        {642,
         cells({"Unused ", "Cycle  ", "Launch ", "Pseudo3", "P_FLAG ", "Fader  ", "-------", "Switch ",
                "-------", "Note On", "P-Press", "Control", "Program", "C-Press", "PitchBd", "Sysex.."})},
        {643, items(" \x0Bup\x0B"
                    "down\x0Bhide")},
        {644, items(" \x0B"
                    "force\x0B"
                    "defeat")},
        {645, items("auto\x0B"
                    "force\x0Bhide\x0Bguide")},
        {704, cells({" Unused ", " CYCLE  ", " LAUNCH ", "Pseudo3 ", "P_FLAG  ", "Fader   ", "------- ",
                     "Meta    ", "------  ", " Note   ", "P-Press ", "Control ", "Program ", "C-Press ",
                     "PitchBd ", "SysEx   "})},
        {705, items("pitch\x0B"
                    "channel\x0Binv. chan\x0Binv. ch-1\x0Binv. ch-2")},
        {706, items("Score\x0BPart")},
        {768, cells({"Bass-8   ", "Bass     ", "Treble   ", "Treble+8 ", "Treble-8 ", "Bariton  ",
                     "Tenor    ", "Alto     ", "Mezzosop.", "Soprano  ", "Drum.0   ", "Drum.1   ",
                     "Drum.2   ", "Drum.3   ", "Drum.4   ", "Drum.5   ", "Drum.6   ", "Drum.7   ",
                     "Drum.8   ", "no clef.0", "no clef.1", "no clef.2", "no clef.3", "no clef.4",
                     "no clef.5", "no clef.6", "no clef.7", "no clef.8", "T A B    "})},
    };
    return lists;
}

// The localized lists live in the text resources (items separated by 0x0B, which loading turns
// into zero bytes; an empty item ends the list). The literal lists above are their English form,
// used when a resource has no such key.
constexpr std::pair<uint16_t, char> kResourceLists[] = {
    {449, 'a'}, {453, 'b'}, {512, 'c'}, {513, 'd'}, {514, 'e'}, {516, 'f'}, {577, 'g'},
    {578, 'h'}, {579, 'i'}, {643, 'j'}, {644, 'k'}, {645, 'l'}, {705, 'm'}, {706, 'n'},
};

// Loads a list once and remembers the outcome. A failed lookup is stored as an empty string, so it
// is not tried again and callers get nullptr. Returned pointers stay valid because map nodes do
// not move and a stored list is not changed afterwards.
const std::string* resource_list(uint16_t code) {
    static std::map<uint16_t, std::string> loaded;
    if (auto it = loaded.find(code); it != loaded.end()) return it->second.empty() ? nullptr : &it->second;
    std::string list;
    for (const auto& [c, key] : kResourceLists) {
        if (c != code) continue;
        const char* text = app::LookupText(app::MakeTextId('C', 'V', key));
        // Only a text that begins with a zero byte is accepted as a list; the copy keeps that
        // leading zero, which marks the zero-separated layout for ValueNameItem.
        if (text && text[0] == '\0') {
            list.assign(1, '\0');
            // Items until the empty one that ends the list.
            for (const char* item = text + 1; *item; item += std::strlen(item) + 1)
                list.append(item, std::strlen(item) + 1);
        }
    }
    auto& stored = loaded[code];
    stored = list;
    return stored.empty() ? nullptr : &stored;
}

// The resource version wins over the literal one; nullptr means that neither has the code.
const std::string* list_of(uint16_t code) {
    if (const std::string* resource = resource_list(code)) return resource;
    const auto& lists = name_lists();
    auto it = lists.find(code);
    return it == lists.end() ? nullptr : &it->second;
}

// The floors here and in line_height keep erase boxes from collapsing when the reported font
// metrics are smaller or zero.
int char_width() {
    return std::max<int>(app::Gdi().char_width, 6);
}
int line_height() {
    return std::max<int>(app::Gdi().line_height, 10);
}

// Single exit for text. In buffer mode the text is cut to fit with its terminator, and drawn is
// left alone. Both the buffer and drawn keep the fill characters; only the string sent to the
// screen has them replaced.
void put_text(const std::string& text, int32_t x, int32_t y) {
    FormatState& f = Formats();
    if (x == kFormatToBuffer) {
        const size_t n = std::min(text.size(), sizeof f.buffer - 1);
        std::memcpy(f.buffer, text.data(), n);
        f.buffer[n] = 0;
        return;
    }
    f.drawn = text;
    // The fill character stands for a digit-wide blank.
    std::string shown = text;
    std::replace(shown.begin(), shown.end(), kFillChar, ' ');
    app::DrawString(x, y, shown);
}

// Blanks a field of the given number of character cells. In buffer mode the count is ignored and a
// single space is stored.
void erase_cells(int cells, int32_t x, int32_t y) {
    FormatState& f = Formats();
    if (x == kFormatToBuffer) {
        std::strcpy(f.buffer, " ");
        return;
    }
    f.erased_cells = cells;
    f.drawn.clear();
    app::EraseBox(x, y, cells * char_width(), line_height());
}

// NumToText writes no terminator and returns the end of its output, so the string is built from
// the two pointers.
std::string num(int32_t value, int digits) {
    char b[32];
    char* end = NumToText(b, value, digits);
    return std::string(b, end);
}

std::string name_list_text(uint16_t code, int32_t value) {
    int32_t width = 0;
    const char* item = ValueNameItem(code, value, &width);
    // A value beyond its list shows a dash rather than whatever lies behind the list.
    if (!item) return "-";
    return std::string(item, size_t(width));
}

} // namespace

// The one shared state. Every formatter reads its options here and writes its results here, so a
// nested or later call overwrites what an earlier one left.
FormatState& Formats() {
    static FormatState f;
    return f;
}

// Puts options and results back to their defaults; the cached name lists are not touched.
void ResetFormats() {
    Formats() = FormatState{};
}

// The low three bits of digits give the number of positions minus one, so 3 means four positions:
// 42 becomes two fills and "42". A minus sign uses up one position and stands before the padding,
// so -5 becomes "-", two fills and "5". The output is not terminated; the return value points just
// past it.
char* NumToTextFill(char* out, int32_t value, int digits, char fill) {
    FormatState& f = Formats();
    int d;
    if (digits == 65) {
        // 65 sizes the field to the number itself: 250 gives d = 2 and so three digits without
        // padding.
        d = value <= 9 ? 0 : value <= 99 ? 1 : value <= 999 ? 2 : value <= 9999 ? 3 : value <= 99999 ? 4 : 5;
    } else {
        d = digits & 7;
    }
    f.fill_count = 0;
    // Zero is handled apart because the padding loop would never find a leading digit for it; the
    // last position must still show '0'.
    if (value == 0) {
        for (int i = 0; i < d; ++i)
            *out++ = fill;
        *out++ = '0';
        return out;
    }
    int64_t v = value;
    if (v < 0) {
        *out++ = '-';
        // With a single position the sign fills it, so no digits follow.
        if (d == 0) return out;
        --d;
        // INT32_MIN has no positive int32 counterpart, so it is shown with the largest int32
        // magnitude.
        v = value == INT32_MIN ? 2147483647 : -v;
    }
    static const int64_t powers[] = {1,      10,      100,      1000,      10000,
                                     100000, 1000000, 10000000, 100000000, 1000000000};
    // Each fill lowers d by one, so the digit loop starts at the first nonzero digit, or at the
    // last position for a one-digit number.
    while (d > 0 && v < powers[d]) {
        *out++ = fill;
        ++f.fill_count;
        --d;
    }
    // Digits from the 10^d place down; a first place of ten or more gives a character above '9'.
    for (int k = d; k >= 0; --k) {
        // A number too wide for its field keeps the field width: 123 in two positions has 12 in
        // the tens place, giving '0' + 12 = '<', then '3'.
        const int64_t digit = v / powers[k];
        *out++ = char('0' + digit);
        v -= digit * powers[k];
    }
    return out;
}

char* NumToText(char* out, int32_t value, int digits) {
    return NumToTextFill(out, value, digits, Formats().fill);
}

// Shows the low byte only, so 300 (0x12C) becomes "$2C". Code 232 puts a fill character in front,
// for four characters in all.
char* NumTextHex(char* out, int32_t value, int code) {
    static const char hex[] = "0123456789ABCDEF";
    if (code == 232) *out++ = Formats().fill;
    *out++ = '$';
    *out++ = hex[(value >> 4) & 15];
    *out++ = hex[value & 15];
    return out;
}

// The value counts ten-thousandths. The integer part takes n - 1 characters, then come the point
// and four decimals: 1234567 with n = 4 gives "123.4567". The caller's buffer needs n + 4
// characters, and no terminator is written.
char* FixedPointText(char* out, int32_t value, int n) {
    const bool negative = value < 0;
    const int64_t a = negative ? -int64_t(value) : value;
    // The fraction is padded with '0', not the shared fill, since its leading zeros carry value:
    // 500 must read "0500".
    NumToTextFill(out + n, int32_t(a % 10000), 3, '0');
    out[n - 1] = '.';
    char* end = out + n + 4;
    char tmp[16];
    // For n from 3 to 5, (n + 6) & 7 equals n - 2, which asks for exactly the n - 1 positions in
    // front of the point.
    char* t = NumToText(tmp, int32_t(a / 10000), (n + 6) & 7);
    const size_t len = size_t(t - tmp);
    std::memcpy(out, tmp, std::min<size_t>(len, size_t(n - 1)));
    // The sign replaces the first integer position instead of widening the text: -125000 with n =
    // 4 gives "-12.5000".
    if (negative) out[0] = '-';
    return end;
}

// Tempo and result both carry four implied decimals: 1200000 (120.0000) gives 120000, or 12.0000.
// Tempo zero gets a large fixed value in place of a division by zero.
int32_t FramesPerClick(int32_t tempo) {
    if (tempo == 0) return 0x7FFF0000;
    return int32_t(1440000000LL * 100 / tempo);
}

// Mode 1 shows the whole tempo, modes 2 and 3 the frames per click, anything else the tempo with
// four decimals. Returns the end of unterminated text.
char* TempoText(char* out, int32_t tempo) {
    switch (Formats().tempo_display) {
    case 1:
        return NumToText(out, tempo / 10000, 3);
    case 2: {
        const int32_t fpc = FramesPerClick(tempo);
        out = NumToText(out, fpc / 10000, 3);
        *out++ = '/';
        // The fraction is reduced to whole eighths, rounded down: tempo 1152000 gives 125000, so
        // 12 and 5000 * 8 / 10000 = 4, shown as "12/4fpc" after the padding.
        out = NumToTextFill(out, (fpc % 10000) * 8 / 10000, 0, '0');
        std::memcpy(out, "fpc", 3);
        return out + 3;
    }
    case 3: {
        const int32_t fpc = FramesPerClick(tempo);
        out = NumToText(out, fpc / 10000, 3);
        *out++ = '.';
        return NumToTextFill(out, fpc % 10000, 3, '0');
    }
    default:
        out = NumToText(out, tempo / 10000, 3);
        *out++ = '.';
        return NumToTextFill(out, tempo % 10000, 3, '0');
    }
}

// Note 60 reads "  C3", or "  C4" when octave_from_c_minus_1 is set and the caller does not force
// the lower numbering; the shift is one octave of cells. Clamping shows notes below the table as "
// C-2" and those above it as "~".
const char* NoteNameCell(int32_t note, bool from_c_minus_2) {
    int cell = note + (from_c_minus_2 || !Formats().octave_from_c_minus_1 ? 0 : 12);
    cell = std::clamp(cell, 0, kNoteCells - 1);
    return note_cells()[size_t(cell)].c_str();
}

const char* ControllerNameCell(int32_t controller) {
    return controller_cells()[size_t(controller & 127)].c_str();
}

const char* ManufacturerNameCell(int32_t id) {
    // The double remainder keeps negative ids inside the table: -1 becomes 127, where a plain %
    // would give -1.
    return manufacturer_cells()[size_t(((id % 128) + 128) % 128)].c_str();
}

// Returns the raw list. A width of 255 marks the zero-separated layout, whose first byte is zero,
// so read as a C string it looks empty and callers must step over that byte.
const char* ValueNameList(uint16_t code, int32_t* width) {
    const std::string* list = list_of(code);
    if (!list) return nullptr;
    const int group = (code - 256) / 64;
    if (width) *width = list->empty() || (*list)[0] != '\0' ? group + 1 : 255;
    return list->c_str();
}

// Returns a pointer into the stored list. Fixed-width items have no terminator, so the caller must
// use width, which is written only on success. A null result means an unknown code, a negative
// index or one past the end.
const char* ValueNameItem(uint16_t code, int32_t index, int32_t* width) {
    const std::string* found = list_of(code);
    if (!found || index < 0) return nullptr;
    const std::string& list = *found;
    const int group = (code - 256) / 64;
    if (!list.empty() && list[0] != '\0') {
        const size_t w = size_t(group + 1);
        // The whole item must lie inside the list. Code 448 has width 4, so index 1 starts at
        // offset 4 and gives " 25%".
        if ((size_t(index) + 1) * w > list.size()) return nullptr;
        if (width) *width = int32_t(w);
        return list.c_str() + size_t(index) * w;
    }
    // Zero-separated: skip `index` items after the leading zero.
    size_t at = 1;
    // For code 513, zero, "major", zero, "minor", zero: index 1 moves from offset 1 to 7 and finds
    // "minor". Index 2 would start at 13, the list's size, and gives nullptr.
    for (int32_t i = 0; i < index; ++i) {
        const size_t end = list.find('\0', at);
        if (end == std::string::npos || end + 1 >= list.size()) return nullptr;
        at = end + 1;
    }
    if (at >= list.size()) return nullptr;
    const size_t end = list.find('\0', at);
    if (end == std::string::npos || end == at) return nullptr;
    if (width) *width = int32_t(end - at);
    return list.c_str() + at;
}

// Formats one value by its code and draws it or stores it. The result is 0 except for code 65,
// which returns the character count, and for device codes from 1024 up, which return the device's
// flags.
int32_t FormatValue(int32_t value, uint16_t code, int32_t x, int32_t y) {
    FormatState& f = Formats();
    if (code & 0xF000) {
        // The top four bits are modifiers and are stripped before the code is matched. 0x1000
        // shows a zero-based value counted from one: code 0x1003 with value 0 prints 1. Adding
        // before the zero tests below keeps the first entry from being treated as empty.
        if (code & 0x1000) ++value;
        code &= 0x0FFF;
    }
    auto number = [&](int digits) { put_text(num(value, digits), x, y); };
    // Codes 0 to 7 are plain numbers in code + 1 positions whose zero is replaced by zero_text;
    // codes 8 to 15 use the same widths but print the zero.
    if (code <= 7) {
        if (value == 0) {
            if (std::strcmp(f.zero_text, " ") == 0) {
                erase_cells(code + 1, x, y);
            } else {
                // Erasing has to come first: it clears drawn, which put_text then sets, and the
                // replacement text may be shorter than the number it covers.
                if (x != kFormatToBuffer) erase_cells(code, x, y);
                put_text(f.zero_text, x, y);
            }
            return 0;
        }
        number(code);
        return 0;
    }
    if (code <= 15) {
        number(code & 7);
        return 0;
    }
    switch (code) {
    case 26:
    case 27:
        put_text(std::string(1, char(value & 0xFF)), x, y);
        return 0;
    case 62:
    case 63:
    case 64:
        number((code - 49) & 7);
        // Maps 62, 63 and 64 to 5, 6 and 7, which means six, seven and eight positions.
        return 0;
    case 65: {
        // As many positions as the number needs, its sign included.
        int positions = value < 0 ? 2 : 1;
        // -123 starts at 2 for the sign and one digit and ends at 4. The limit of 8 is the widest
        // field the three-bit digits argument can ask for.
        for (int64_t a = value < 0 ? -int64_t(value) : value; a >= 10 && positions < 8; a /= 10)
            ++positions;
        const std::string t = num(value, positions - 1);
        f.pixel_width = int16_t(t.size() * size_t(char_width()));
        put_text(t, x, y);
        return int32_t(t.size());
    }
    case 210: {
        static const int divisors[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 192};
        // The value is an index, not a divisor: 5 shows 8. Out-of-range indexes take the nearest
        // end of the table.
        const int32_t i = std::clamp<int32_t>(value, 0, 13);
        put_text(num(divisors[i], 3), x, y);
        return 0;
    }
    case 212: {
        char b[40];
        char* end = TempoText(b, value);
        put_text(std::string(b, end), x, y);
        return 0;
    }
    case 214:
    case 236:
        put_text(NoteNameCell(value, code == 236), x, y);
        return 0;
    case 215:
        return 0; // numbered icons are drawn by the widgets
    case 216:
    case 219:
        if (value == 0) {
            // In buffer mode the word is left out and the buffer stays as it was; FormattedText
            // clears it beforehand, so the caller gets an empty string.
            if (x != kFormatToBuffer) put_text("All   ", x, y);
            return 0;
        }
        number(2);
        return 0;
    case 220:
        put_text(ControllerNameCell(value), x, y);
        return 0;
    case 221:
        if (value == 0) {
            if (x != kFormatToBuffer) put_text("Base", x, y);
            return 0;
        }
        number(3);
        return 0;
    case 222:
    case 229:
    case 230:
    case 234: {
        char b[40] = {};
        const int n = code == 222 ? 3 : code == 230 ? 5 : 4;
        char* end = FixedPointText(b, value, n);
        std::string t(b, end);
        // Six characters keep three integer positions, the point and two decimals: "123.4567"
        // becomes "123.45", cut rather than rounded.
        if (code == 234) t = t.substr(0, 6);
        put_text(t, x, y);
        return 0;
    }
    case 223:
    case 224:
    case 235: {
        const int positions = code == 223 ? 3 : code == 224 ? 4 : 5;
        if (value == 0) {
            erase_cells(positions + 1, x, y);
            return 0;
        }
        std::string t = num(value, positions - 1);
        // The plus sign takes over a leading fill character, so the width stays the same. A number
        // that fills its field, such as 123 under code 223, has no room and shows no sign.
        if (value > 0 && !t.empty() && t[0] == kFillChar) t[0] = '+';
        put_text(t, x, y);
        return 0;
    }
    case 225:
        put_text(ManufacturerNameCell(value), x, y);
        return 0;
    case 226:
        if (x == kFormatToBuffer) return 0;
        // 100 percent counts as the neutral value and is blanked over the three cells that two
        // digits and '%' would use.
        if (value == 100) {
            erase_cells(3, x, y);
            return 0;
        }
        put_text(num(value, 9 & 7) + "%", x, y);
        return 0;
    case 227:
        if (x == kFormatToBuffer) return 0;
        if (value == 0) {
            erase_cells(4, x, y);
            return 0;
        }
        put_text(num(value, 10 & 7) + "%", x, y);
        return 0;
    case 228: {
        const int32_t a = value < 0 ? -value : value;
        static const int ns[] = {2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96};
        for (int n : ns) {
            // Values are parts of 3840: 960 equals 3840 / 4 and shows as 1/4, -960 with a minus in
            // front. Anything that is no exact listed fraction, 3840 itself included, falls
            // through to a plain number.
            if (a > 0 && a < 3840 && a == 3840 / n && 3840 % n == 0) {
                put_text(std::string(value < 0 ? "-" : " ") + "1/" + num(n, 1), x, y);
                return 0;
            }
        }
        if (value == 0) {
            erase_cells(5, x, y);
            return 0;
        }
        number(4);
        return 0;
    }
    case 231:
        if (value == 0) {
            if (x != kFormatToBuffer) put_text("off", x, y);
            return 0;
        }
        number(2);
        return 0;
    case 232:
    case 233: {
        // Code 232 follows the hex_area option and otherwise prints a decimal in four positions,
        // as wide as the hex form; 233 is hex regardless of the option.
        if (code == 232 && !f.hex_area) {
            number(11 & 7);
            return 0;
        }
        char b[8];
        char* end = NumTextHex(b, value, 232);
        put_text(std::string(b, end), x, y);
        return 0;
    }
    case 255:
        put_text("", x, y);
        return 0;
    default:
        break;
    }
    if (code >= 256 && code <= 1023) {
        // A missing list prints "unknown", while a bad index in an existing list prints "-", so
        // the two cases can be told apart on screen.
        if (!ValueNameList(code, nullptr)) {
            put_text("unknown", x, y);
            return 0;
        }
        put_text(name_list_text(code, value), x, y);
        return 0;
    }
    if (code >= 1024) {
        // Sized like the shared buffer, so text the device fits here also fits there when put_text
        // copies it.
        char text[sizeof f.buffer];
        const uint32_t flags = hardware::DeviceFormatValue(value, code, text, sizeof text);
        if (x != kFormatToBuffer) {
            // Drawn inside the object's box, centred when the device asks for it.
            const int32_t w = app::TextWidth(text);
            // The box is at least four characters wide and leaves two pixels on either side of
            // longer text. With a character width of 8 and text 10 pixels wide, it is 32 and the
            // text starts 11 pixels in.
            const int32_t box = std::max<int32_t>(w + 4, char_width() * 4);
            if (flags & hardware::kDeviceFormatCentredBox) {
                app::EraseBox(x, y, box, line_height());
                put_text(text, x + (box - w) / 2, y);
                return int32_t(flags);
            }
        }
        put_text(text, x, y);
        return int32_t(flags);
    }
    put_text("unknown", x, y);
    return 0;
}

std::string FormattedText(int32_t value, uint16_t code) {
    // Several codes return in buffer mode without writing anything, so without this the text of an
    // earlier call would come back.
    Formats().buffer[0] = 0;
    FormatValue(value, code, kFormatToBuffer, 0);
    return Formats().buffer;
}

// --- Typed names ------------------------------------------------------------------------------

int ParseNameEntry(const char* typed, const char* name, int count) {
    // The score is the number of characters that match in order, ignoring case. Each step moves
    // the name on by at most one, so count steps never read past count characters; that matters
    // because fixed-width names have no terminator.
    int score = 0;
    if (count <= 0 || !typed || !name) return 0;
    for (int step = 0; step < count; ++step) {
        int t = std::tolower(uint8_t(*typed)), n = std::tolower(uint8_t(*name));
        if (t == 0 || n == 0) break;
        // Some list items are padded with the no-break space 0xA0, which has to match or be
        // skipped like an ordinary blank.
        if (t == 0xA0) t = ' ';
        if (n == 0xA0) n = ' ';
        if (t == n) {
            ++score;
            ++typed, ++name;
        } else if (t == ' ') {
            ++typed;
        } else if (n == ' ') {
            ++name;
        } else if (std::isalpha(t)) {
            // An unmatched typed letter waits while the name moves on, which allows abbreviations:
            // "trb" against "Treble" skips the first e and scores 3. An unmatched digit or sign is
            // dropped together with the name's character.
            ++name;
        } else {
            ++typed, ++name;
        }
    }
    return score;
}

// Tries every value in the inclusive range and keeps the best score. Values whose routine returns
// null are skipped, and kNoNameMatch comes back if nothing scores, the range is reversed or there
// is no routine.
uint32_t ParseNameWithCallback(const char* typed, int32_t minimum, int32_t maximum, NameRoutine routine,
                               const void* entry) {
    if (minimum > maximum || !routine) return kNoNameMatch;
    int best = 0;
    uint32_t best_value = kNoNameMatch;
    for (int32_t v = minimum; v <= maximum; ++v) {
        int32_t width = 0;
        const char* name = routine(&width, v, entry);
        if (!name) continue;
        const int score = ParseNameEntry(typed, name, width);
        // Strictly greater, so the lowest value wins a tie: "pin" scores 3 against "8 Pin", "24
        // Pin" and "48 Pin" in list 641, and the result is 0.
        if (score > best) best = score, best_value = uint32_t(v);
    }
    return best > 0 ? best_value : kNoNameMatch;
}

uint32_t ParseNameListValue(const char* typed, uint16_t code, int32_t minimum, int32_t maximum) {
    // The lambda captures nothing, so the list code travels through the entry pointer. The struct
    // lives on this stack frame, which lasts for the whole search.
    struct Code {
        uint16_t code;
    } c{code};
    return ParseNameWithCallback(
        typed, minimum, maximum,
        [](int32_t* width, int32_t v, const void* e) {
            return ValueNameItem(static_cast<const Code*>(e)->code, v, width);
        },
        &c);
}

// Compares up to n characters without case and returns 1, 0 or -1. The end of either string counts
// as equal, so "ab" and "abc" give 0.
int NameCompareN(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) {
        const int ca = std::tolower(uint8_t(a[i])), cb = std::tolower(uint8_t(b[i]));
        if (ca == 0 || cb == 0) return 0;
        if (ca > cb) return 1;
        if (ca < cb) return -1;
    }
    return 0;
}

// Both bounds are exclusive, and because a shared prefix compares as equal, a name that merely
// extends a bound is outside too: "Gbx" is not below "Gb". An empty high string leaves the range
// open at the top.
bool NameBetween(const char* name, const char* low, const char* high, int n) {
    return NameCompareN(name, low, n) == 1 && (NameCompareN(name, high, n) == -1 || !high || !*high);
}

} // namespace mizar::view
