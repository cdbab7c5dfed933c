#pragma once
// The note symbols (articulations and the like) a note carries in its attached-symbol units: the
// 37-entry table of their glyphs, stacking ranks, the room they ask for and their placement
// classes by the staff's symbol placement option. The layout keeps at most eight per chord,
// ordered by rank; the drawing places them by class. GUI thread only.
#include <array>
#include <cstdint>

namespace mizar::score {

struct NoteSymbolInfo {
    uint16_t glyph = 0;
    uint8_t flags = 0; // 0x02: glyph + 1 below the note
    int8_t rank = 0;
    int8_t front = 0, behind = 0; // room asked for, in quarters of the spacing unit
    int8_t height = 0;            // staff spaces, when stacked
    std::array<uint8_t, 3> classes{};
};
constexpr int kNoteSymbolCount = 37;
constexpr int kMaxChordSymbols = 8;
constexpr uint8_t kSymbolBelowGlyph = 0x02;
// Placement classes: 4 at the stem end, 5 beside the head; others: side in bits 0-2 (0 opposite
// the stem, 1 the stem side, 2 above, 3 below), bit 3 outside the staff.
constexpr uint8_t kClassStemEnd = 4, kClassBesideHead = 5, kClassOutside = 0x08;

// The entry of a symbol number, or null outside the table.
const NoteSymbolInfo* NoteSymbol(int number);

} // namespace mizar::score
