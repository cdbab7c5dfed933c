#pragma once
// The records of a staff line besides chords: free symbols (dynamics, accents placed by hand,
// pedal marks, free accidentals), slurs, line symbols (hairpins, lines, brackets, trills),
// octave lines, tuplet brackets with their numbers, multiple bar rests with the old rest
// symbols, bar repeats and single notes, drawn in the walk's drawing mode, with the boxes that
// clicks find them by. The geometry of a meta event is kept in its continuation units: three
// 15-bit fields a unit (bytes 0-1, byte 2 with byte 3's low bits, bytes 4-5), stored with a
// bias of 16384. GUI thread only.
#include <cstdint>
#include <string>

#include "score/draw/display_drawing.h"
#include "song/arena.h"

namespace mizar::score {

// ---- Meta event fields -------------------------------------------------------------------

constexpr int32_t kFieldBias = 16384;
// Geometry field k of a meta event (from its third unit on), without the bias; 0 when missing.
int32_t MetaField(song::Addr event, int k);
// Writes field k (the unit must exist); false when it does not.
bool SetMetaField(song::Addr event, int k, int32_t value);
// Slur fields.
namespace slurfield {
constexpr int kStartX = 0, kStartY = 1, kEndX = 2, kEndY = 3, kHeight1 = 4, kFraction1 = 5, kHeight2 = 6,
              kFraction2 = 7;
}
// Line symbol fields; its type is byte 11 of the event.
namespace linefield {
constexpr int kStartX = 0, kEndX = 1, kStartY = 2, kEndY = 3, kHeight = 4;
}
namespace linetype {
constexpr int kCrescendo = 0, kDecrescendo = 1, kLine = 2, kWavy = 5, kFilledCrescendo = 15,
              kFilledDecrescendo = 16, kBox = 17;
}

// ---- Symbols, lines, rests ---------------------------------------------------------------

// Glyph codes of the free symbols and marks.
namespace symglyph {
constexpr uint16_t kPedalDown = 1792, kPedalUp = 1793, kWavyLine = 3350, kVerticalWavy = 3352;
constexpr uint16_t kMultiRest = 779, kOldRests = 780;
} // namespace symglyph

// The glyph a type-2 record draws (0 for those the text layer draws).
uint16_t SymbolGlyph(uint8_t kind, uint8_t value, uint8_t status);
void DrawSymbolRecord(const ScoreDisplayList& list, size_t record, const ScoreXMap& map,
                      const StaffPlacement& at);
void DrawSlurOrLineRecord(const ScoreDisplayList& list, size_t record, const ScoreXMap& map,
                          const StaffPlacement& at);
void DrawOctaveRecord(const ScoreDisplayList& list, size_t record, const ScoreXMap& map,
                      const StaffPlacement& at);

// A line symbol or octave line between two points of the line: type (linetype, or -1 for an
// octave line with `text`), the end heights and the hairpin's opening (pixels). A symbol that
// starts before `clip_left` or ends after `clip_right` is cut there: its y values interpolated
// (horizontal types not), a hairpin's opening scaled in proportion. Answers the opening drawn at
// the start and the end, for tests.
struct LineSymbolSpan {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int32_t height = 0;
    int type = 0;
    std::string text; // an octave line's text
    int hook = 0;     // an octave line's end hook: +1 down, -1 up, 0 none
};
struct LineSymbolDrawn {
    int32_t start_opening = 0, end_opening = 0;
    int32_t x0 = 0, x1 = 0;
};
LineSymbolDrawn DrawLineSymbol(const LineSymbolSpan& span, int32_t clip_left, int32_t clip_right);

// The octave text of an octave line's value (values above 4 take 4's).
std::string OctaveText(int value);

// A small square handle centred on the point, a quarter staff space plus 4 pixels wide: drawn in
// mode 7, registered (modes 0, 1 and 7) with the drag mask and the object's event.
void DrawHandle(int32_t x, int32_t y, const ScoreDisplayList& list, size_t record, uint32_t mask,
                const StaffPlacement& at, int32_t event);
// The masks of the ends: line symbols and slurs.
namespace handlemask {
constexpr uint32_t kLineStart = 0x111, kLineEnd = 0x222, kSlurStart = 0x4401, kSlurEnd = 0x22002;
}
// The object's box by the drawing mode: 1 cleared, 2 and 3 inverted, 7 filled; 0 registers it.
void MarkObjectBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
// What every record with a box does besides drawing: it is registered for clicks, tested against
// the rubber band and framed as the current object.
void ScoreObjectBox(const ScoreDisplayList& list, size_t record, const StaffPlacement& at, int32_t event,
                    int32_t left, int32_t top, int32_t right, int32_t bottom);
// The slash of slash notation at x.
void DrawSlashHead(int32_t x, const StaffPlacement& at);
// A note outside a chord record.
void DrawSingleNote(const ScoreDisplayList& list, size_t record, const ScoreXMap& map,
                    const StaffPlacement& at);

// ---- Tuplets ----------------------------------------------------------------------------

namespace tupletflag {
constexpr uint8_t kValueMask = 0x07, kHideNumbers = 0x08, kShowDenominator = 0x10, kHideBracket = 0x20,
                  kBelow = 0x80;
}
constexpr uint8_t kPlacementBelow = 128, kPlacementNumberOnly = 192;

// The number text of a tuplet and its width in characters.
std::string TupletText(int numerator, int denominator, int flags);
int TupletTextWidth(int numerator, int denominator, int flags);
// Whether the number shows (on screen a hidden group still shows it in parentheses; print,
// export and the dialog's preview show nothing then).
bool TupletNumberShown(int numerator, int flags, bool output_or_preview);
// Number and bracket between two points; the hook points towards the notes.
void DrawTupletBracket(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t hook, int numerator,
                       int denominator, int flags, bool preview);
// The collection of a tuplet group while its chords are drawn.
void BeginTupletGroup(const ScoreDisplayList& list, size_t record, const ScoreXMap& map,
                      const StaffPlacement& at);
void AddTupletChord(int32_t position, int32_t x, int32_t y_top, int32_t y_bottom);
void DrawTupletPending();
bool TupletPending();
// The denominator the dialog proposes for a numerator (1-64).
int ProposeTupletDenominator(int numerator);

// ---- Multiple bar rests and bar repeats -------------------------------------------------------

// The old rest symbols of a count (0-9), left to right: 1 one-bar, 2 two-bar, 3 four-bar rest;
// empty for 10 and more.
std::string ChurchRestSymbols(int count);
// Draws them around the centre; 0 for 10 and more (nothing drawn), else 1.
int DrawChurchRests(int count, int32_t centre_x, int32_t width, const StaffPlacement& at);
void DrawBarRepeatSign(int32_t x, int count, int32_t next_bar_x, const StaffPlacement& at);
void DrawBarRestRecord(const ScoreDisplayList& list, size_t record, const ScoreXMap& map,
                       const StaffPlacement& at);
void DrawBarRestAcrossLines(int32_t start, int32_t end, int bars, const ScoreXMap& map,
                            const StaffPlacement& at);
// Whether the position lies in a connected bar-line range of the current system (ranges of
// positions; the cursor moves forward and is cleared at the list's end).
struct BarLineRanges {
    std::vector<std::pair<int32_t, int32_t>> ranges;
    size_t cursor = 0;
    int32_t line_end = 0x7F000000;
};
bool InBarLineGroupRange(BarLineRanges& ranges, int32_t position);

// Installs the record drawers in the display list walk.
void InstallScoreSymbolDrawing();

} // namespace mizar::score
