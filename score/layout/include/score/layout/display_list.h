#pragma once
// A staff's display list: notation objects packed back to back as little-endian records (size,
// flags, type, position, then the fields of the type), ended by a record whose size word is 0.
// The layout appends to it and the drawing, the linear view's merge and the tests walk it.
// Growth follows the handle rule of the score (1,024 bytes at a time up to 8,192, then 8,192),
// so a list that cannot grow stops its writer with a consistent end. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::score {

namespace dobj {
// Header offsets.
constexpr size_t kSize = 0, kFlags = 2, kType = 3, kPosition = 4, kHeader = 8;
// Types.
constexpr uint8_t kSymbol = 2, kExtentSymbol = 3, kClef = 5, kKey = 6, kTime = 7, kBar = 8, kState = 9,
                  kChord = 11, kRest = 12, kEnd = 13, kText = 15, kTuplet = 17, kSpecialBar = 18,
                  kMarker = 19, kSingleNote = 21, kMultiRest = 24, kBarRepeat = 25, kOctaveBegin = 26,
                  kOctaveEnd = 27;
// Flags.
constexpr uint8_t kOwnPosition = 0x40, kGroupStart = 0x20, kStepFlag = 0x40, kRestartStep = 0x61,
                  kBarStep = 0x69;
// Sizes.
constexpr uint16_t kClefSize = 18, kKeySize = 22, kTimeSize = 18, kBarSize = 10, kStateSize = 20,
                   kChordSize = 24, kNoteSize = 12, kRestSize = 14, kEndSize = 12, kTupletSize = 20;
// Chord fields (after the header).
constexpr size_t kFront = 8, kWidth = 10, kOffset = 12, kNoteCount = 14, kValue = 15, kStem = 16,
                 kStemChange = 17, kBeams = 18, kSymbols = 19, kSizeChange = 20, kChordFlags = 21,
                 kBeamFlags = 22, kNotes = 24;
// A symbol entry behind the note entries: the note event's offset and its symbol unit's offset.
constexpr size_t kSymbolEntrySize = 6;
// Note entry fields.
constexpr size_t kNoteEvent = 0, kNoteSide = 4, kNoteSizeChange = 5, kNoteAccOffset = 6, kNoteStep = 7,
                 kNoteStaff = 8, kNoteColour = 9, kNoteTie = 10, kNoteAccidental = 11;
constexpr uint8_t kTiedFrom = 0x80, kNoAccidental = 0x80;
// Rest fields; a rest the user put in (a note marked as a rest) carries its event, its horizontal
// shift and size change and the symbols attached to it, as a chord's.
constexpr size_t kRestFront = 8, kRestWidth = 10, kRestValue = 12, kRestEvent = 14, kRestShift = 18,
                 kRestSizeChange = 20, kRestSymbols = 22, kRestSymbolEntries = 24;
constexpr uint16_t kUserRestSize = 24;
// Clef fields: the space in front and behind, the clef and the clef change event (-1: the staff's
// own clef at its start).
constexpr size_t kClefFront = 8, kClefBehind = 10, kClefNumber = 12, kClefEvent = 14;
// Tuplet fields: its end (map time), c notes in the time of n, placement, first note event.
constexpr size_t kTupletEnd = 8, kTupletNumerator = 12, kTupletDenominator = 13, kTupletPlacement = 14,
                 kTupletEvent = 16;
// Staff-state fields.
constexpr size_t kStateEvent = 8, kStateClef = 12, kStateKey = 13, kStateOctave = 14, kStateDistance = 16;
// Symbol, slur, line and octave-line records (types 2, 3, 26, 27): the score meta event (or sustain
// pedal controller) they show, its kind (byte 5) and value (byte 4), its status, and the end of a
// symbol with an extent (its start for the others).
constexpr uint16_t kSymbolSize = 20;
constexpr size_t kSymbolEvent = 8, kSymbolKind = 12, kSymbolValue = 13, kSymbolStatus = 14, kSymbolEnd = 16;
// Multiple bar rests and bar repeats (types 24, 25): the space in front and behind, the end, the
// bars covered and the meta event.
constexpr uint16_t kBarRestSize = 24;
constexpr size_t kBarRestFront = 8, kBarRestWidth = 10, kBarRestEnd = 12, kBarRestBars = 16,
                 kBarRestEvent = 18, kBarRestKind = 22;
constexpr uint8_t kStemUp = 1, kStemDown = 2, kStemNone = 3;
} // namespace dobj

constexpr uint32_t kListSmallStep = 1024, kListLargeStep = 8192;

struct ScoreDisplayList {
    std::vector<uint8_t> bytes; // the handle's bytes; its size is the handle's size
    size_t end = 0;             // offset of the terminating zero size word
    // Bytes the list may still take; the growth fails beyond it (tests lower it).
    size_t budget = size_t(64) << 20;
    void Clear();
};

// Appends a record of n bytes (header zeroed but for size) and returns its offset, or -1 when
// the list cannot grow; the list then stays as it was, terminated.
int32_t AppendDisplayObject(ScoreDisplayList& list, uint16_t n, uint8_t type, uint8_t flags,
                            int32_t position);
// Drops the records from offset on (the list ends there).
void TruncateDisplayList(ScoreDisplayList& list, size_t offset);

// Reading records; a record is valid when its size covers its header and lies inside the list.
uint16_t RecordSize(const ScoreDisplayList& list, size_t at);
uint8_t RecordType(const ScoreDisplayList& list, size_t at);
uint8_t RecordFlags(const ScoreDisplayList& list, size_t at);
int32_t RecordPosition(const ScoreDisplayList& list, size_t at);
// The next record's offset, or the end offset for the last or a damaged record.
size_t NextRecord(const ScoreDisplayList& list, size_t at);

// The last staff-state record before the position, following the distance fields; -1 when none.
// A distance that leaves the list or does not land on a staff-state record ends the walk there.
int32_t FindStaffStateBefore(const ScoreDisplayList& list, int32_t position);

// One line per record: type, position and the fields of the type.
std::string DumpDisplayList(const ScoreDisplayList& list);

} // namespace mizar::score
