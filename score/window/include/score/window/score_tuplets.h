#pragma once
// Editing tuplets and multiple bar rests: the modal dialogs "Tuplet" and "Multiple Bar Rest", the
// working copies they edit, and what their buttons write into the song (one undo step, the
// unit inserted under the song lock, the change messages). GUI thread only, current song.
#include <array>
#include <cstdint>

#include "song/arena.h"

namespace mizar::score {

constexpr const char* kAlertNoTuplet = "[1][no tuplet?][Cancel]";
constexpr const char* kAlertTupletExceeds = "[1][Tuplet exceeds measure][Cancel]";
constexpr uint8_t kTupletMarker = 0x84;

namespace tupletdialog {
constexpr int kNumerator = 101, kDenominator = 102, kValue = 103, kHideNumbers = 104, kShowDenominator = 105,
              kHideBracket = 106, kDelete = 107;
constexpr int kEdit = 0, kCreate = 2, kCreateAtOnce = 3;
} // namespace tupletdialog

struct WorkingTuplet {
    std::array<uint8_t, 6> unit{};
    int32_t sequence = 0;
    song::Addr note = 0;   // the note event
    song::Addr stored = 0; // the tuplet unit edited (mode 0)
    uint8_t* content = nullptr;
    bool create = false;
    int32_t room = 0; // left in the bar from the rounded note position
    // The last used values and whether the next creation starts from the default 3:2 of eighths.
    std::array<uint8_t, 6> last{};
    bool new_default = true;
    // What the dialog's controls show: enabled states after a change.
    bool hide_bracket_enabled = false, hide_numbers_enabled = false, show_denominator_enabled = false;
    int applied = 0, deleted = 0; // for tests
};
WorkingTuplet& Tuplets();
void ResetTuplets();

inline int TupletNumerator(const std::array<uint8_t, 6>& u) {
    return (u[2] & 0x3F) + 1;
}
inline int TupletDenominator(const std::array<uint8_t, 6>& u) {
    return (u[1] & 0x3F) + 1;
}
// The tuplet unit behind a note (its length unit and further continuation units), 0 for none.
song::Addr FindTupletUnit(song::Addr note);

// Sets the working tuplet up for the note and opens the dialog (mode 0 edit the unit at `unit`,
// 2 create, 3 create at once without the dialog). -1 when nothing opened, else the dialog's result
// (1 applied, 0 cancelled).
int OpenTupletDialog(int32_t sequence, song::Addr note, song::Addr unit, int mode);
// The score editor's tuplet function on a note: mode 3 with the option modifier, else 2.
int TupletCommand(int32_t sequence, song::Addr note, bool option);
// OK: 1 written, 0 when nothing had to be written, -1 when it stays open (the bar is too short) or
// the undo step was refused.
int ApplyTuplet();
// "Delete": the unit removed in one undo step; 1 when removed.
int DeleteTuplet();
// The dialog's change procedure: a new numerator proposes its denominator; the enable states.
void TupletValueChanged(bool numerator_changed);

// ---- Multiple bar rests -----------------------------------------------------------------------

namespace restdialog {
constexpr int kType = 201, kBars = 202, kAuto = 203;
}
struct WorkingRest {
    int32_t sequence = 0;
    song::Addr event = 0;
    int type = 1; // 1 old symbols ('M'), 0 the bar with the number ('E')
    int bars = 0;
    bool automatic = true;
    int opened = 0;
};
WorkingRest& MultipleRest();
// The dialog on a meta event: -1 when it is not a multiple bar rest, else its result.
int OpenMultipleRestDialog(int32_t sequence, song::Addr event);
// OK: the type and bars written, message 564 posted.
int MultipleRestOk();
void MultipleRestAutoChanged(bool on);
void MultipleRestBarsChanged(int bars);
// A click on a multiple-rest or bar-repeat record: the pointer tools select the event and, on a
// double click, open the dialog (never on a bar repeat); the eraser deletes it. True when taken.
bool MultipleRestClick(int32_t sequence, song::Addr event, int tool, int clicks);

} // namespace mizar::score
