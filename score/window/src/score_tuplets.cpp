// The "Tuplet" and "Multiple Bar Rest" dialogs and what their buttons write.
#include "score/window/score_tuplets.h"

#include <algorithm>
#include <string>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "score/layout/signatures.h"
#include "score/layout/staff_layout.h"
#include "score/window/score_edit.h"
#include "song/events.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/messages.h"

namespace mizar::score {

namespace {

using namespace gui;

constexpr uint32_t kChildStyle = WS_CHILD | WS_VISIBLE;
constexpr size_t kInterpretationWord = 92; // sequence header word of the display quantize
constexpr const char* kValueNames[7] = {"/1", "/2", "/4", "/8", "/16", "/32", "/64"};

song::SongArena* S() {
    return song::CurrentSong();
}

// The header word of the sequence picks the grid, and a sequence that isn't found counts as word
// 0. The lower limit kThirtyTicks also keeps a zero grid out of the modulo in room_in_bar.
int32_t display_grid(int32_t sequence) {
    const song::Addr h = song::SequencePointerOrNull(sequence);
    const uint16_t word = h ? uint16_t(song::ReadI16(S(), h + kInterpretationWord)) : 0;
    return std::max(DisplayQuantizeGrid(word & interp::kGridMask, SongDefaultDivision()).straight,
                    kThirtyTicks);
}

// The room left in the bar from the note's position rounded to the display grid.
int32_t room_in_bar(int32_t sequence, int32_t position) {
    const int32_t grid = display_grid(sequence);
    // Rounds to the nearest grid line, with the exact middle going up: on a grid of 120, position
    // 170 becomes 120 and position 180 becomes 240.
    const int32_t rounded = position + grid / 2 - (position + grid / 2) % grid;
    SignatureInfo sig;
    ComputeBarPositionAt(rounded, sequence, &sig);
    // A signature without a usable length counts as one whole note, so the divisions below never
    // divide by zero.
    const int32_t length = sig.bar_length > 0 ? sig.bar_length : kWholeNote;
    const int64_t from = int64_t(rounded) - sig.relative_position;
    // Floor division, because C++ rounds towards zero: with a length of 400, a distance of -100
    // has to land in bar -1, not in bar 0.
    const int64_t bar = from >= 0 ? from / length : -((-from + length - 1) / length);
    // The end of the bar minus the rounded position. With bars of 400 counted from 0, position 500
    // lies in bar 1 and leaves 800 - 500 = 300. A position right on a bar line gets the full bar.
    return int32_t(sig.relative_position + (bar + 1) * length - rounded);
}

// Pixels to horizontal dialog units, which are quarters of the font's average width, here taken as
// 7 pixels: 280 pixels give 160 units. tdy does the same with eighths of a height of 14.
int16_t tdx(int pixels) {
    return int16_t(pixels * 4 / 7);
}
int16_t tdy(int pixels) {
    return int16_t(pixels * 8 / 14);
}

void set_check(HWND d, int id, bool on) {
    SendDlgItemMessage(d, id, BM_SETCHECK, on ? 1 : 0, 0);
}
bool checked(HWND d, int id) {
    return SendDlgItemMessage(d, id, BM_GETCHECK, 0, 0) != 0;
}
// Takes the digits and skips every other character, so an empty field reads as 0 and is then
// raised to low. Stopping at 1000 keeps a long row of digits from overflowing the int before the
// clamp.
int read_number(HWND d, int id, int low, int high) {
    const std::string t = GetDlgItemText(d, id);
    int v = 0;
    for (char ch : t)
        if (ch >= '0' && ch <= '9') v = std::min(v * 10 + (ch - '0'), 1000);
    return std::clamp(v, low, high);
}

// The dialog's controls from the working unit, and back.
void fill_tuplet(HWND d) {
    // Byte 0 of the unit holds the note value in its low three bits and the three check boxes in
    // bits 3 to 5. The enabled flags come from TupletValueChanged, which has to run first when the
    // unit has changed.
    const WorkingTuplet& t = Tuplets();
    SetDlgItemText(d, tupletdialog::kNumerator, std::to_string(TupletNumerator(t.unit)));
    SetDlgItemText(d, tupletdialog::kDenominator, std::to_string(TupletDenominator(t.unit)));
    SendDlgItemMessage(d, tupletdialog::kValue, CB_SETCURSEL, t.unit[0] & 7, 0);
    set_check(d, tupletdialog::kHideNumbers, t.unit[0] & 0x08);
    set_check(d, tupletdialog::kShowDenominator, t.unit[0] & 0x10);
    set_check(d, tupletdialog::kHideBracket, t.unit[0] & 0x20);
    EnableWindow(GetDlgItem(d, tupletdialog::kHideBracket), t.hide_bracket_enabled);
    EnableWindow(GetDlgItem(d, tupletdialog::kHideNumbers), t.hide_numbers_enabled);
    EnableWindow(GetDlgItem(d, tupletdialog::kShowDenominator), t.show_denominator_enabled);
}
// Goes from the controls to the unit without checking whether the tuplet fits the bar; that is
// left to ApplyTuplet.
void read_tuplet(HWND d) {
    WorkingTuplet& t = Tuplets();
    const int n = read_number(d, tupletdialog::kNumerator, 1, 64);
    const int m = read_number(d, tupletdialog::kDenominator, 1, 64);
    // Numerator and denominator are stored less one in six bits, so 1 to 64 fits as 0 to 63 and a
    // 3 is written as 2. The two top bits of each byte stay as they were.
    t.unit[2] = uint8_t((t.unit[2] & 0xC0) | (n - 1));
    t.unit[1] = uint8_t((t.unit[1] & 0xC0) | (m - 1));
    const intptr_t value = SendDlgItemMessage(d, tupletdialog::kValue, CB_GETCURSEL, 0, 0);
    // A combo box without a selection answers a negative index, and the old note value then stays.
    // The mask also drops the three check box bits, so a box that is off ends up cleared.
    uint8_t b = uint8_t((t.unit[0] & 0xC0) | (value >= 0 && value < 7 ? value : t.unit[0] & 7));
    if (checked(d, tupletdialog::kHideNumbers)) b |= 0x08;
    if (checked(d, tupletdialog::kShowDenominator)) b |= 0x10;
    if (checked(d, tupletdialog::kHideBracket)) b |= 0x20;
    t.unit[0] = b;
}

// Set while the code itself fills controls, for both dialogs. Changing an edit's text sends
// WM_COMMAND back into the dialog procedure, which would otherwise read half-filled controls and
// start filling again.
bool g_filling = false;

// Each edit makes a round trip: the controls are read into the working unit, TupletValueChanged
// derives what depends on it, and the result is written back to the controls. The song itself
// changes only through OK and Delete.
intptr_t tuplet_proc(HWND d, uint32_t message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        for (const char* name : kValueNames)
            SendDlgItemMessage(d, tupletdialog::kValue, CB_ADDSTRING, 0, LPARAM(name));
        // Works out the enabled flags that fill_tuplet is about to use; false leaves the
        // denominator of the unit alone.
        TupletValueChanged(false);
        g_filling = true;
        fill_tuplet(d);
        g_filling = false;
        return 1;
    case WM_COMMAND: {
        const int id = LowWord(wparam);
        if (g_filling) return 0;
        if (id == IDOK) {
            read_tuplet(d);
            const int r = ApplyTuplet();
            // A result of 0, for a note that has a tuplet already, closes the dialog as well. Only
            // -1 keeps it open, so that a tuplet too long for the bar can be corrected.
            if (r >= 0) EndDialog(d, IDOK);
        } else if (id == IDCANCEL) {
            EndDialog(d, IDCANCEL);
        } else if (id == tupletdialog::kDelete) {
            if (DeleteTuplet() > 0) EndDialog(d, IDOK);
        } else if (id == tupletdialog::kNumerator || id == tupletdialog::kDenominator ||
                   id == tupletdialog::kValue || id == tupletdialog::kHideNumbers ||
                   id == tupletdialog::kShowDenominator || id == tupletdialog::kHideBracket) {
            // An edit control also reports things like focus changes; for the numerator only a
            // change of the text matters.
            if (id == tupletdialog::kNumerator && HighWord(wparam) != EN_CHANGE) return 0;
            // Comparing the numerator before and after the read makes sure that a new denominator
            // is proposed only when the numerator has changed. Otherwise a denominator typed by
            // hand would be replaced at once.
            const int before = TupletNumerator(Tuplets().unit);
            read_tuplet(d);
            TupletValueChanged(TupletNumerator(Tuplets().unit) != before);
            g_filling = true;
            fill_tuplet(d);
            g_filling = false;
        }
        return 1;
    }
    default:
        return 0;
    }
}

int run_tuplet_dialog() {
    // The offsets of 140 and 100 pixels are half the dialog's size, which centres it on the mouse;
    // near the left or top edge the position stops at 0.
    Point at = GetCursorPos();
    DialogTemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, tdx(std::max(0, at.x - 140)),
                           tdy(std::max(0, at.y - 100)), tdx(280), tdy(200), "Tuplet", "MS Sans Serif", 8);
    t.AddControl(kEditAtom, "", tupletdialog::kNumerator, kChildStyle | WS_TABSTOP | WS_BORDER | ES_NUMBER,
                 tdx(12), tdy(14), tdx(40), tdy(18));
    t.AddControl(kStaticAtom, ":", 0xFFFF, kChildStyle | SS_LEFT, tdx(56), tdy(16), tdx(8), tdy(14));
    t.AddControl(kEditAtom, "", tupletdialog::kDenominator, kChildStyle | WS_TABSTOP | WS_BORDER | ES_NUMBER,
                 tdx(66), tdy(14), tdx(40), tdy(18));
    // The height of a drop-down combo box includes its opened list, hence 120 pixels for a control
    // that shows one line.
    t.AddControl(kComboBoxAtom, "", tupletdialog::kValue, kChildStyle | WS_TABSTOP | CBS_DROPDOWNLIST,
                 tdx(112), tdy(14), tdx(60), tdy(120));
    t.AddControl(kButtonAtom, "Hide Numbers", tupletdialog::kHideNumbers,
                 kChildStyle | WS_TABSTOP | BS_AUTOCHECKBOX, tdx(12), tdy(100), tdx(140), tdy(16));
    t.AddControl(kButtonAtom, "Show Denominator", tupletdialog::kShowDenominator,
                 kChildStyle | WS_TABSTOP | BS_AUTOCHECKBOX, tdx(12), tdy(120), tdx(140), tdy(16));
    t.AddControl(kButtonAtom, "Hide Bracket", tupletdialog::kHideBracket,
                 kChildStyle | WS_TABSTOP | BS_AUTOCHECKBOX, tdx(12), tdy(140), tdx(140), tdy(16));
    // Delete makes sense only for a tuplet that is stored in the song, so a new one doesn't get
    // the button.
    if (!Tuplets().create)
        t.AddControl(kButtonAtom, "Delete", tupletdialog::kDelete, kChildStyle | WS_TABSTOP, tdx(196),
                     tdy(14), tdx(72), tdy(20));
    t.AddControl(kButtonAtom, "Cancel", IDCANCEL, kChildStyle | WS_TABSTOP, tdx(120), tdy(170), tdx(72),
                 tdy(20));
    t.AddControl(kButtonAtom, "OK", IDOK, kChildStyle | WS_TABSTOP | BS_DEFPUSHBUTTON, tdx(196), tdy(170),
                 tdx(72), tdy(20));
    const std::vector<uint8_t> bytes = t.Bytes();
    // The call is modal and returns after the dialog has ended. OK and Delete both end it with
    // IDOK, so 1 means that the dialog was not cancelled.
    return DialogBoxIndirectParam(bytes.data(), bytes.size(), nullptr, tuplet_proc, 0) == IDOK ? 1 : 0;
}

// The units behind the note's length unit while they continue the event.
template <typename F> void for_units(song::Addr note, F f) {
    // Units are six bytes long and counting starts at 2, so the first address handed to f is note
    // + 12. When f answers false the walk stops.
    const int n = song::EventUnitCount(note);
    for (int k = 2; k < n; ++k)
        if (!f(note + song::Addr(6 * k))) return;
}

} // namespace

// One working record serves the opening code, the dialog procedure and the functions that write to
// the song. It outlives the dialog, which is how the last tuplet becomes the proposal for the next
// one.
WorkingTuplet& Tuplets() {
    static WorkingTuplet t;
    return t;
}

void ResetTuplets() {
    Tuplets() = WorkingTuplet{};
    MultipleRest() = WorkingRest{};
}

// Answers the address of the first unit behind the length unit that has the tuplet marker in byte
// 3, or 0 if the note carries none.
song::Addr FindTupletUnit(song::Addr note) {
    song::Addr found = 0;
    if (!S() || !note) return 0;
    for_units(note, [&](song::Addr u) {
        if (S()->ptr(u)[3] == kTupletMarker) {
            found = u;
            return false;
        }
        return true;
    });
    return found;
}

// Fills the working record, then runs the dialog or applies at once. The answer is -1 if the note
// or unit can't be used, 1 if the tuplet was written or deleted, and 0 otherwise.
int OpenTupletDialog(int32_t sequence, song::Addr note, song::Addr unit, int mode) {
    WorkingTuplet& t = Tuplets();
    // Byte 11 is the last of the note's second unit, so both units have to lie inside the arena.
    if (!S() || !note || !S()->contains(note + 11)) return -1;
    t.sequence = sequence;
    t.note = note;
    t.stored = 0;
    if (mode == tupletdialog::kEdit) {
        if (!unit || !S()->contains(unit + 5) || (S()->ptr(unit)[3] & 0x01)) {
            app::ShowAlert(1, kAlertNoTuplet);
            return -1;
        }
        std::copy(S()->ptr(unit), S()->ptr(unit) + 6, t.unit.begin());
        t.stored = unit;
        t.create = false;
    } else {
        if (t.new_default) {
            // The order is note value, denominator less one, numerator less one: index 3 is "/8",
            // 1 stands for 2 and 2 stands for 3.
            t.unit = {3, 1, 2, kTupletMarker, 0, 0}; // 3 in the time of 2 eighths
            t.new_default = false;
        } else {
            t.unit = t.last;
        }
        // The remembered unit may come from an edited tuplet, so the marker is set again and the
        // last two bytes are cleared for the new one.
        t.unit[3] = kTupletMarker;
        t.unit[4] = t.unit[5] = 0;
        t.create = true;
    }
    // Measured once here, for both ways on; ApplyTuplet compares against it and doesn't measure
    // again.
    t.room = room_in_bar(sequence, song::WordPosition(song::UnitWord(note)));
    if (mode == tupletdialog::kCreateAtOnce) return ApplyTuplet() > 0 ? 1 : 0;
    return run_tuplet_dialog();
}

int TupletCommand(int32_t sequence, song::Addr note, bool option) {
    return OpenTupletDialog(sequence, note, 0, option ? tupletdialog::kCreateAtOnce : tupletdialog::kCreate);
}

// Writes the working unit to the song: over the stored unit when editing, or as a new unit behind
// the note. It answers 1 when written, 0 if the note has a tuplet already, and -1 if it was
// refused.
int ApplyTuplet() {
    WorkingTuplet& t = Tuplets();
    if (!S() || !t.note) return -1;
    // The time the tuplet takes up depends on the denominator, not the numerator: 3 in the time of
    // 2 eighths has index 3 and denominator 2, which is a quarter note in all.
    const int32_t span = (kWholeNote >> (t.unit[0] & 7)) * TupletDenominator(t.unit);
    if (t.room < span) {
        app::ShowAlert(1, kAlertTupletExceeds);
        return -1;
    }
    // The undo step has to be taken before the first change to the song, and a result of 1 ends
    // the whole action.
    if (PrepareScoreUndo("Tuplet", {t.sequence}) == 1) return -1;
    t.last = t.unit;
    // The note alone selected.
    song::DeselectAllEvents(song::FirstEventOfSequence(t.sequence));
    // The call toggles, so a note that is still selected must be left out or it would lose its
    // selection.
    if (!song::UnitSelected(t.note)) song::ToggleEventSelection(t.note);
    if (!t.create) {
        if (!t.stored || !S()->contains(t.stored + 5)) return -1;
        // Editing replaces six bytes in place. Nothing moves, so neither the lock nor a corrected
        // address is needed.
        std::copy(t.unit.begin(), t.unit.end(), S()->ptr(t.stored));
        view::PostMsgToWindowValues(564, nullptr, t.sequence, intptr_t(t.note), 0);
        ++t.applied;
        return 1;
    }
    // A note that carries a tuplet already keeps it.
    if (FindTupletUnit(t.note)) return 0;
    // The address right behind the event's last unit: a note of three units gets its tuplet at
    // note + 18.
    const song::Addr at = t.note + song::Addr(6 * song::EventUnitCount(t.note));
    song::SongModelState& m = song::SongModel();
    // Inserting can shift the addresses in the song. The total is noted before the insert, and its
    // growth is added to the address below; otherwise the unit could be written over other data.
    const uint32_t before = m.window_delta_total;
    {
        // The inner block releases the lock before the unit is written and the message is posted.
        song::SongChange lock;
        if (!lock.ok()) return -1;
        if (song::Failed(song::SongInsertSpace(at, 6))) return -1;
    }
    const song::Addr written = at + (m.window_delta_total - before);
    std::copy(t.unit.begin(), t.unit.end(), S()->ptr(written));
    view::PostMsgToWindowValues(73, nullptr, t.sequence, intptr_t(written), 0);
    ++t.applied;
    return 1;
}

// Takes the stored unit out of the song. After a create, stored is 0 and nothing happens; the
// marker is checked again so that no other kind of unit is removed. Every refusal answers 0, which
// keeps the dialog open.
int DeleteTuplet() {
    WorkingTuplet& t = Tuplets();
    if (!S() || !t.stored || !S()->contains(t.stored + 5) || S()->ptr(t.stored)[3] != kTupletMarker) return 0;
    if (PrepareScoreUndo("Tuplet", {t.sequence}) == 1) return 0;
    {
        song::SongChange lock;
        if (!lock.ok()) return 0;
        song::ArenaShiftData(t.stored, -6);
    }
    view::PostMsgToWindowValues(72, nullptr, t.sequence, 0, 0);
    // The address now holds whatever moved up, so it is forgotten.
    t.stored = 0;
    ++t.deleted;
    return 1;
}

// Brings the working unit and the enabled flags in line with the numerator. The denominator is
// replaced only when numerator_changed is set; the flags are worked out on every call.
void TupletValueChanged(bool numerator_changed) {
    WorkingTuplet& t = Tuplets();
    const int n = TupletNumerator(t.unit);
    if (numerator_changed) {
        static constexpr int kFirst[12] = {1, 3, 2, 3, 4, 4, 8, 8, 8, 8, 8, 8};
        // Up to 12 the table decides, so 3 gives 2, 5 gives 4 and 7 gives 8. Above that come fixed
        // steps: 13 to 24 gives 16, 25 to 48 gives 32, and the rest 64.
        const int d = n <= 12 ? kFirst[n - 1] : n <= 24 ? 16 : n <= 48 ? 32 : 64;
        t.unit[1] = uint8_t((t.unit[1] & 0xC0) | (d - 1));
    }
    t.hide_bracket_enabled = t.hide_numbers_enabled = n > 1;
    // The denominator is part of the numbers, so its box is disabled while they are hidden.
    t.show_denominator_enabled = n > 1 && !(t.unit[0] & 0x08);
}

// ---- Multiple bar rests -----------------------------------------------------------------------

WorkingRest& MultipleRest() {
    static WorkingRest r;
    return r;
}

namespace {

void fill_rest(HWND d) {
    const WorkingRest& r = MultipleRest();
    SendDlgItemMessage(d, restdialog::kType, CB_SETCURSEL, r.type, 0);
    SetDlgItemText(d, restdialog::kBars, std::to_string(r.bars));
    set_check(d, restdialog::kAuto, r.automatic);
}

intptr_t rest_proc(HWND d, uint32_t message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        // The order of the two strings is the meaning of the type: index 0 is written as 'E' and
        // index 1 as 'M' by MultipleRestOk.
        SendDlgItemMessage(d, restdialog::kType, CB_ADDSTRING, 0, LPARAM("Number"));
        SendDlgItemMessage(d, restdialog::kType, CB_ADDSTRING, 0, LPARAM("Old Symbols"));
        g_filling = true;
        fill_rest(d);
        g_filling = false;
        return 1;
    case WM_COMMAND: {
        if (g_filling) return 0;
        const int id = LowWord(wparam);
        WorkingRest& r = MultipleRest();
        if (id == IDOK) {
            const intptr_t type = SendDlgItemMessage(d, restdialog::kType, CB_GETCURSEL, 0, 0);
            if (type == 0 || type == 1) r.type = int(type);
            r.bars = read_number(d, restdialog::kBars, 0, 127);
            r.automatic = checked(d, restdialog::kAuto);
            MultipleRestOk();
            EndDialog(d, IDOK);
        } else if (id == IDCANCEL) {
            EndDialog(d, IDCANCEL);
        } else if (id == restdialog::kAuto) {
            MultipleRestAutoChanged(checked(d, restdialog::kAuto));
            g_filling = true;
            fill_rest(d);
            g_filling = false;
        } else if (id == restdialog::kBars && HighWord(wparam) == EN_CHANGE) {
            MultipleRestBarsChanged(read_number(d, restdialog::kBars, 0, 127));
            g_filling = true;
            // Only the check box is refreshed here. Writing the number back would disturb the edit
            // while the user is typing in it.
            set_check(d, restdialog::kAuto, r.automatic);
            g_filling = false;
        }
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace

// Accepts only an event with status 0x70 and kind 'M' or 'E', and answers -1 for anything else.
// The top bit of both data bytes is masked off, since it belongs to neither the kind nor the
// count.
int OpenMultipleRestDialog(int32_t sequence, song::Addr event) {
    if (!S() || !event || !S()->contains(event + 5) || (song::UnitStatus(event) & 0xF0) != 0x70) return -1;
    const uint8_t kind = song::UnitData1(event) & 0x7F;
    if (kind != 'M' && kind != 'E') return -1;
    WorkingRest& r = MultipleRest();
    r.sequence = sequence;
    r.event = event;
    r.type = kind == 'M' ? 1 : 0;
    r.bars = song::UnitData2(event) & 0x7F;
    // A stored count of 0 stands for automatic length, so there is no separate flag in the song.
    r.automatic = r.bars == 0;
    ++r.opened;
    Point at = GetCursorPos();
    DialogTemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, tdx(std::max(0, at.x - 90)),
                           tdy(std::max(0, at.y - 50)), tdx(180), tdy(110), "Multiple Bar Rest",
                           "MS Sans Serif", 8);
    t.AddControl(kStaticAtom, "Type:", 0xFFFF, kChildStyle | SS_LEFT, tdx(8), tdy(10), tdx(50), tdy(14));
    t.AddControl(kComboBoxAtom, "", restdialog::kType, kChildStyle | WS_TABSTOP | CBS_DROPDOWNLIST, tdx(60),
                 tdy(8), tdx(100), tdy(80));
    t.AddControl(kStaticAtom, "Bars:", 0xFFFF, kChildStyle | SS_LEFT, tdx(8), tdy(34), tdx(50), tdy(14));
    t.AddControl(kEditAtom, "", restdialog::kBars, kChildStyle | WS_TABSTOP | WS_BORDER | ES_NUMBER, tdx(60),
                 tdy(32), tdx(40), tdy(18));
    t.AddControl(kButtonAtom, "Auto Length", restdialog::kAuto, kChildStyle | WS_TABSTOP | BS_AUTOCHECKBOX,
                 tdx(8), tdy(58), tdx(120), tdy(16));
    t.AddControl(kButtonAtom, "Cancel", IDCANCEL, kChildStyle | WS_TABSTOP, tdx(8), tdy(84), tdx(70),
                 tdy(18));
    t.AddControl(kButtonAtom, "OK", IDOK, kChildStyle | WS_TABSTOP | BS_DEFPUSHBUTTON, tdx(100), tdy(84),
                 tdx(70), tdy(18));
    const std::vector<uint8_t> bytes = t.Bytes();
    return DialogBoxIndirectParam(bytes.data(), bytes.size(), nullptr, rest_proc, 0) == IDOK ? 1 : 0;
}

int MultipleRestOk() {
    WorkingRest& r = MultipleRest();
    if (!S() || !r.event || !S()->contains(r.event + 5)) return 0;
    uint8_t* p = S()->ptr(r.event);
    // The low seven bits are replaced and the top bit is kept: a count of 8 over an old byte with
    // the top bit set gives 0x88. Automatic length is written as 0.
    p[5] = uint8_t((p[5] & 0x80) | (r.type == 1 ? 'M' : 'E'));
    p[4] = uint8_t((p[4] & 0x80) | (r.automatic ? 0 : std::clamp(r.bars, 0, 127)));
    view::PostMsgToWindow(564, nullptr, r.sequence);
    return 1;
}

void MultipleRestAutoChanged(bool on) {
    WorkingRest& r = MultipleRest();
    r.automatic = on;
    // Switching automatic off needs a count other than 0, because 0 would mean automatic again.
    r.bars = on ? 0 : 1;
}

// The counterpart to MultipleRestAutoChanged: typing 0 switches automatic on and any other count
// switches it off.
void MultipleRestBarsChanged(int bars) {
    WorkingRest& r = MultipleRest();
    r.bars = bars;
    r.automatic = bars == 0;
}

// Answers whether the click was used. Tools 0 and 26 select the event, and a double click opens
// the dialog unless the kind is 'D'; tool 3 selects the event first because the clearing works on
// the selection.
bool MultipleRestClick(int32_t sequence, song::Addr event, int tool, int clicks) {
    if (!S() || !event) return false;
    const uint8_t kind = song::UnitData1(event) & 0x7F;
    if (tool == 0 || tool == 26) {
        SelectScoreEvent({sequence}, event, true);
        if (clicks >= 2 && kind != 'D') OpenMultipleRestDialog(sequence, event);
        return true;
    }
    if (tool == 3) {
        SelectScoreEvent({sequence}, event, true);
        ClearScoreSelection({sequence});
        return true;
    }
    return false;
}

} // namespace mizar::score
