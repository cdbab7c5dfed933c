#pragma once
// The staff layout pass: a staff sequence's notes read in steps of the display-quantize grid and
// written as a display list of bar lines, clef, key and time signatures, chords (with their
// note values, ties, beams, stem directions, head sides and accidental columns) and rests, with
// the horizontal space each needs. The rhythm decisions (step lengths and values, ties, beams)
// follow the bar, the beat and the grid; positions are SongPosition values (ticks << 8).
// GUI thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "score/layout/display_list.h"

namespace mizar::score {

constexpr int32_t kWholeNote = 0xF0000, kQuarterNote = 0x3C000, kThirtyTicks = 7680;
constexpr int32_t kNoPosition = 0x7F000000;
constexpr int kMaxBeamGroup = 63;

// Interpretation word of a staff sequence (header word +92).
namespace interp {
constexpr uint16_t kGridMask = 0x00FF, kInterpretation = 0x400, kSyncopation = 0x800, kDotsMask = 0x3000,
                   kCutNotes = 0x4000;
constexpr int kDotsShift = 12;
constexpr uint16_t kTemplateWord = 0x5400; // default grid, one dot, interpretation and cut notes
} // namespace interp

struct DisplayGrid {
    int32_t straight = 61440, triplet = 40960; // 0: no triplets
};
// The grid of an interpretation word's low byte k (0: the default division code's own grid).
DisplayGrid DisplayQuantizeGrid(int k, int default_division);
// The default k for a song's default division code (3 to 11; others as 3 or 7).
int DefaultDisplayQuantize(int default_division);
// The name of k as the parameter box shows it ("16,24"; "default" for 0, "???" from 25 on).
std::string DisplayQuantizeName(int k);
// Note value code of a free length (at least 60 ticks; a dot when 4 x (7/8 value) < 3 x length).
int DurationToValueCode(int32_t length);
// The linear view's spacing of a time distance, in map units, from the two spacing settings.
int32_t DurationSpacing(int32_t length, int proportional, int constant);
// The largest power-of-two fraction of a whole note that divides the distance (a whole note for
// distances below 30 ticks).
int32_t Alignment(int32_t distance);

// What the pass reads of its staff.
struct StaffLayoutInput {
    int32_t sequence = 0;            // the staff's sequence: its notes and signature list
    int32_t offset = 0;              // added to sequence positions to give map time
    std::array<uint8_t, 40> stave{}; // the style staff record (filters, clef, transposition)
    int clef = 2;
    uint8_t key = 7;
    int32_t first = 0x960000; // sequence positions the staff shows
    int32_t last = 0x960000 + kWholeNote;
    int32_t unit = 16;                               // U, one staff space in map units
    uint16_t interpretation = interp::kTemplateWord; // the sequence's word as it stands
    int default_division = 7;                        // the song's; grid 0 takes its grid from it
    // The sequence's free symbols, slurs, lines and bar rests go with one of its staves only.
    bool symbols = true;
    // Which of the sequence's staves this is (its style staff) and whether it is the last one: a
    // clef change names the staff it was put on, one naming a staff the style lost goes to the last.
    int staff = 0;
    bool last_staff = true;
};

// A clef change: a score meta event of kind 80 (status 0x70 | channel, byte 4 the clef, byte 5
// 80) with a second unit whose byte 4 names the staff (its index + 1; 0: the sequence's first).
constexpr uint8_t kClefChangeKind = 80;
// The staff a clef change event names (-1: the sequence's first staff).
int ClefChangeStaff(const uint8_t* event_units, size_t bytes);
// The clef in force at a map position of a laid-out staff: the staff's own clef, changed by the
// clef records up to and at the position.
int ClefInForce(const ScoreDisplayList& list, int32_t map_position, int staff_clef);
// The octave shift of the octave line over a map position of a laid-out staff (0 none, 1 and 2
// one and two octaves up, 3 and 4 down).
int OctaveShiftInForce(const ScoreDisplayList& list, int32_t map_position);
// An octave line: a score meta event of kind 81 with the shift as its value, a length unit
// whose byte 4 names the staff as a clef change's does.
constexpr uint8_t kOctaveLineKind = 81;

struct StaffLayoutStats {
    int notes_dropped = 0;   // notes beyond what one chord holds
    int objects_skipped = 0; // objects the list had no room for
    bool retry = false;      // the list could not grow: lay out again when there is memory
};

// Lays the staff out from the list's start (the list is emptied first) up to `end` (sequence
// position) or until the running width passes `x_limit` (map units, 0: none), finishing the bar.
// Returns the position it stopped at on the limit, else 0x7F000000.
int32_t LayoutStaffRange(ScoreDisplayList& list, const StaffLayoutInput& in, int32_t end, int32_t x_limit,
                         StaffLayoutStats* stats = nullptr);

// Lays the staff out again from the last staff-state record before `position` (sequence position;
// kNoPosition: the last one), keeping the list in front of it, as far as LayoutStaffRange would.
// The list equals a whole layout's as long as the staff's events before that record are as they
// were; without a usable record the whole staff is laid out.
int32_t RelayoutStaffFrom(ScoreDisplayList& list, const StaffLayoutInput& in, int32_t position, int32_t end,
                          int32_t x_limit, StaffLayoutStats* stats = nullptr);

} // namespace mizar::score
