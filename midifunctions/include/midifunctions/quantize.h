#pragma once
// Quantize: events onto a grid of one of 35 built-in quantize values or onto a groove template
// taken from the notes of a sequence. Non-destructive for notes: a note's length unit keeps the
// distance to its original position (data bytes, signed ticks), so a sequence can be quantized
// again from its originals or set back. Ticks here are song ticks (3,840 to a whole note, bar 1
// at 38,400); event words hold positions << 8. GUI thread only; no window state.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "song/arena.h"

namespace mizar::midifunctions {

// Quantize value codes: 0 to -34 the built-in records, 1 and above sequence n as groove template.
constexpr int32_t kQuantizeOwnValue = 33535; // the sequence's own quantize parameter
constexpr int32_t kQuantizeLastBuiltIn = -34;
constexpr int kBuiltInQuantizeValues = 35;
constexpr int kMaxGroovePositions = 24;
constexpr int32_t kGridAnchorTicks = 38400; // bar 1: a whole multiple of every built-in cycle

// SequenceHeader fields of quantize.
namespace qfield {
constexpr uint32_t kValue = 90;     // i16 code
constexpr uint32_t kRange = 120;    // i16 ticks
constexpr uint32_t kSwing = 124;    // i16 tenths of a percent (steps of 10)
constexpr uint32_t kStrength = 132; // i8 strength - 100
constexpr uint32_t kVelocity = 136; // i8 percent
constexpr uint32_t kLength = 137;   // i8 percent
constexpr uint32_t kFlam = 146;     // i16 ticks
} // namespace qfield

struct QuantizeRecord {
    uint16_t size = 18;          // bytes: 18 + 2 per position
    uint16_t type = 0;           // 0 list of positions, 1 template from a sequence
    uint16_t cycle = 0;          // ticks (a template's length, limited to 16 bits as stored)
    std::array<char, 12> name{}; // blank-padded to 11 characters
    std::array<int16_t, 32> positions{};
    int32_t template_sequence = 0; // type 1
    int32_t template_cycle = 0;    // type 1: the full length in ticks
    int count() const { return (int(size) - 18) / 2; }
    std::string Name() const; // without the padding
};

// One grid note: its tick, velocity and length (ticks, 0 when it has none).
struct GridNote {
    int32_t tick = 0;
    uint8_t velocity = 0;
    int32_t length = 0;
};
struct GrooveGrid {
    std::vector<GridNote> notes;
    int32_t cycle = 0;
};

// The record of a code; for templates the shared record refilled for that sequence.
const QuantizeRecord* QuantizeValueRecord(int32_t code);
// The grid of a record; false (after "Groove type not supported") for an unknown type. Records of
// more than 24 positions show "Too many Positions|in Groove" and give the first 24.
bool GrooveToPositionList(const QuantizeRecord& record, GrooveGrid& grid);

// One position (ticks): the five results of the single-position quantize.
struct GrooveResult {
    int32_t previous = 0, next = 0, quantized = 0, previous2 = 0, next2 = 0;
};
GrooveResult QuantizeEventsByGroove(int32_t ticks, int32_t code);

// Mode 1: every note on with velocity; mode 0: the selected events of any kind.
constexpr int kQuantizeSelected = 0;
constexpr int kQuantizeNotes = 1;
// Quantizes a sequence as its quantize value and parameters ask. 0 done, -1 no such sequence.
int QuantizeSequenceEvents(int32_t sequence, int32_t code, int mode);
// Stores the code and quantizes; a folder hands it to every sequence launched in it, once each.
int SetSequenceQuantize(int32_t sequence, int32_t code, int mode, int depth);
// Re-quantizes every sequence that uses template `code`; posts 564 (the sequence, or -1 for several).
int RequantizeGrooveUsers(int32_t code);
// Editing moved to `sequence`: the users of the groove sequence edited before are re-quantized.
void NoteGrooveSequenceEdited(int32_t sequence);
void FlushGrooveUsers();

// A note's stored distance to its original position (ticks) and its original position.
int32_t NoteOffsetTicks(song::Addr note);
void SetNoteOffsetTicks(song::Addr note, int32_t ticks);

// The quantize value list: the 35 built-in names, then the song's sequences by name without case
// (unnamed last) as {code, name}.
std::vector<std::pair<int32_t, std::string>> QuantizeValueMenu();
// The field's text for a code: the record's name, a template's name, or "empty".
std::string QuantizeFieldText(int32_t code);
// A typed value: up to six digits give a number; false otherwise.
bool ParseQuantizeField(const std::string& text, int32_t* code);

struct QuantizeState {
    int32_t last_groove_sequence = -1; // the groove sequence being edited, -1 when none
    bool groove_edited = false;
    bool follow_disabled = false; // the preference that switches following groove edits off
};
QuantizeState& Quantize();
void ResetQuantize();

} // namespace mizar::midifunctions
