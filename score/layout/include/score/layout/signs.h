#pragma once
// The signs at the start of a staff and at bars: clefs, key signatures with their cancelling
// naturals, time-signature symbols and their widths, key names and bar-number digits, and deleting
// a signature symbol. Everything is drawn from score font glyphs at the current staff size.
// GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "song/arena.h"

namespace mizar::score {

constexpr int kClefCount = 29, kLastKeyClef = 9;
constexpr uint16_t kGlyphFClef = 256, kGlyphGClef = 257, kGlyphCClef = 258, kGlyphDrumClef = 259,
                   kGlyphClefEight = 260, kGlyphTabClef = 262;
constexpr uint16_t kGlyphFlat = 1025, kGlyphNatural = 1026, kGlyphSharp = 1027, kGlyphPlus = 1292;
// Accidental widths in eighths of a staff space.
constexpr int32_t kFlatWidth = 8, kNaturalWidth = 8, kSharpWidth = 9;

struct ClefInfo {
    const char* name;
    uint16_t glyph;      // 0: none
    int8_t glyph_offset; // half staff spaces below the top line
    uint8_t staff_lines;
    uint8_t clearance_above, clearance_below; // of a bar number, in staff spaces
    bool extra_clearance;                     // the score's extra bar-number clearance above
};
// Clef numbers beyond the table read as the last one.
const ClefInfo& Clef(int clef);

// "C " etc. for bits 0-4 of a key value.
std::string KeyName(uint8_t key);
// Frames a value field and writes the key's name in it.
void DrawKeyName(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t key);

// The lines (half staff spaces below the top line) of a key's accidentals on a clef 0-9, in the
// order they are drawn; empty for C major and for clefs without key signatures.
std::vector<int> KeyAccidentalLines(int clef, uint8_t key);

// A key signature as the layout measures it: the accidentals alone and with the naturals that
// cancel the previous key, in pixels.
struct KeySignatureObject {
    int clef = 2;
    uint8_t old_key = 7, new_key = 7;
    bool hidden = false; // the staff style hides key signatures
    int32_t accidentals_width = 0, full_width = 0;
};
int32_t KeySignatureWidth(KeySignatureObject& object);
// Whether naturals cancel `old_key` before `new_key` (the score's "Show Naturals" choice applies).
bool KeyDrawsNaturals(uint8_t old_key, uint8_t new_key);
// Draws at x on a staff whose top line is at `staff_top`: answers the x behind the signature.
int32_t DrawKeySignature(int32_t x, int32_t staff_top, int clef, uint8_t old_key, uint8_t new_key);

// The clef glyph at x; `staff_space` 0 asks for the small placement of clef changes.
void DrawClefGlyph(int32_t x, int32_t staff_top, int32_t staff_space, int clef);

// A time signature's look, from its event or given directly.
struct TimeSignatureLook {
    int numerator = 4, denominator_code = 2;
    uint8_t flags = 0;
    uint8_t grouping[7] = {}; // zero-terminated
};
TimeSignatureLook TimeSignatureLookOf(song::Addr event);
// Width in time-signature units (half size units).
int32_t TimeSignatureWidth(const TimeSignatureLook& look);
int32_t TimeSignatureWidth(song::Addr event);
// Draws the symbol; `printing` leaves hidden ones out, on screen they are crossed out. Answers the
// symbol's width in pixels.
int32_t DrawTimeSignature(int32_t x, int32_t staff_top, const TimeSignatureLook& look, bool printing);

int DigitCount(int32_t n);

// Bar numbers by the score's bar-number settings.
struct BarNumberPlace {
    bool linear_view = false;
    bool line_start = false; // the first bar of a line
    int bar_line_type = 0;   // of the bar line the number belongs to
    int32_t last_bar = 0;    // a multiple-bar rest's last bar (0: none)
    int clef = 2;            // of the staff
    bool top_staff = true, bottom_staff = true;
};
// The text shown for a bar (bar 1 is the first), or nothing.
std::string BarNumberText(int32_t bar, const BarNumberPlace& place);
// Draws it: x of this bar line and the next, the staff's top and bottom lines. Answers whether
// something was drawn.
bool DrawBarNumber(int32_t x, int32_t next_x, int32_t staff_top, int32_t staff_bottom, int32_t bar,
                   const BarNumberPlace& place);

// The glyphs the signs draw go to this list too while it is set (nullptr: off).
struct SignGlyph {
    int32_t x, y;
    uint16_t code;
};
void SetSignGlyphRecorder(std::vector<SignGlyph>* out);
// With `measure_only` the signs draw nothing and answer their widths and places as when drawn.
struct SignsDrawState {
    std::vector<SignGlyph>* recorder = nullptr;
    bool measure_only = false;
};
SignsDrawState& SignsDrawing();

// Removes a signature symbol. The first time signature stays (with an alert), the first key
// signature becomes C major; any other is removed with its continuation units. Answers 1 when the
// list changed.
int DeleteSignatureSymbol(int32_t list, song::Addr event, bool post);

} // namespace mizar::score
