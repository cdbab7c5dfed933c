// The "Note Attributes" window over a note's attribute units.
#include "score/window/note_attributes.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/platform/gdi.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "score/layout/attributes.h"
#include "score/layout/score_fonts.h"
#include "score/window/score_edit.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "viewengine/messages.h"

namespace mizar::score {

namespace {

using song::Addr;
// An event is a run of units of this many bytes; byte 3 of an attribute unit holds its kind and
// the other five its payload.
constexpr uint32_t kUnit = 6;
constexpr uint16_t kMsgEventsChanged = 564;
// Limits apply on both sides of zero, and they keep typed values inside the fields they are cast
// to: 800 fits an int16_t, 16 and 100 fit an int8_t.
constexpr int32_t kHorizontalLimit = 800, kSizeLimit = 16, kPositionLimit = 100;
constexpr int kHeadChoices = 16;

// The pointer is good only until the song's data moves, so it is fetched anew after an insertion
// or removal. It needs a current song; the callers test the address with in_song first.
uint8_t* at(Addr a) {
    return song::CurrentSong()->ptr(a);
}
// Tests the first and the last byte of the range: for a note at 100 and n = 12 these are 100 and
// 111. Address 0 means "none" and fails.
bool in_song(Addr a, uint32_t n) {
    song::SongArena* s = song::CurrentSong();
    return s && a && s->contains(a) && s->contains(a + n - 1);
}
// The range test comes before the read, so a walk that reaches the end of the arena stops there
// instead of reading past it.
bool continuation(Addr u) {
    return in_song(u, kUnit) && song::IsContinuationWord(platform::le32(at(u)));
}
uint8_t kind_of(Addr u) {
    return uint8_t(at(u)[3] & ~attr::kAddedFlag);
}
// Byte 3 is left out because it holds the kind, which is set even in a unit that carries nothing.
bool payload_empty(Addr u) {
    const uint8_t* p = at(u);
    return !p[0] && !p[1] && !p[2] && !p[4] && !p[5];
}

Addr find_unit(Addr note, uint8_t kind) {
    // The first continuation unit, at note + 6, must be present but is not compared, since
    // attribute units start at note + 12. A note with no continuation unit therefore yields 0.
    for (Addr u = note + kUnit; continuation(u); u += kUnit)
        if (u >= note + 2 * kUnit && kind_of(u) == kind) return u;
    return 0;
}

// The units the window writes, kept while units come and go.
struct Units {
    // 0 stands for a unit the note does not have.
    Addr note = 0, interpretation = 0, accidental = 0, shift = 0;
};

// Follows every stored address past a change of `delta` bytes at `where` (and a window move).
void follow(Units& u, Addr where, int32_t delta, uint32_t moved) {
    // The move is added first, so the comparison uses the moved `where`. With where = 112, delta =
    // 6 and moved = 100, a unit at 118 goes to 218 and then 224, while one at 106 just goes to
    // 206.
    for (Addr* a : {&u.note, &u.interpretation, &u.accidental, &u.shift}) {
        if (!*a) continue;
        *a += moved;
        if (*a >= where + moved && a != &u.note) *a = Addr(int64_t(*a) + delta);
    }
}

// Filled by ApplyNoteAttributes and zeroed at its end. insert_unit and remove_unit adjust it only
// when the note they are given is the one recorded here.
Units g_units; // the working record's unit places (one window at a time)

// Returns the new unit's address with a zero payload, or 0 when the lock or the arena refuses, in
// which case `note` and the tracked places stay as they were. On success `note` may have a new
// address.
Addr insert_unit(Addr& note, uint8_t kind) {
    // Behind the first continuation unit, or the second when that one is a placement unit.
    Addr where = note + 2 * kUnit;
    if (continuation(where) && kind_of(where) == attr::kPlacement) where += kUnit;
    song::SongModelState& m = song::SongModel();
    // The running total is read before and after the insertion; the difference is how far the
    // song's data moved as a whole.
    const uint32_t before = m.window_delta_total;
    const Addr old = note;
    uint32_t r = 0;
    {
        song::SongChange lock;
        if (!lock.ok()) return 0;
        r = song::ArenaInsertZeroed(where, int32_t(kUnit));
    }
    if (song::Failed(r)) return 0;
    const uint32_t moved = m.window_delta_total - before;
    if (g_units.note == old) follow(g_units, where, int32_t(kUnit), moved);
    note = old + moved; // the same whether or not `note` is the tracked one
    where += moved;
    // The pointer is taken only now, from the moved address, because one fetched before the
    // insertion could point to the old place.
    at(where)[3] = kind;
    return where;
}

// Cuts the six bytes at `u` out of the event. Tracked places behind it slide down: with units at
// 112 and 118, removing 112 clears that place and turns 118 into 112.
void remove_unit(Addr& note, Addr u) {
    {
        song::SongChange lock;
        if (!lock.ok()) return;
        song::ArenaShiftData(u, -int32_t(kUnit));
    }
    if (g_units.note == note) {
        for (Addr* a : {&g_units.interpretation, &g_units.accidental, &g_units.shift}) {
            if (*a == u)
                *a = 0;
            else if (*a > u)
                *a -= kUnit;
        }
    }
}

// Index k stands for the stored shift k + 1, so "bb" is stored as 1 and the blank entry as 3.
const char* const kShiftTexts[5] = {"bb", "b", "", "#", "##"};
// The order is that of the type index which ReadNoteAttributes derives and ApplyNoteAttributes
// uses to look up kTypeBits.
const char* const kTypeTexts[4] = {"auto", "force", "hide", "guide"};
const char* const kTieTexts[3] = {"", "up", "down"};
const char* const kStemTexts[4] = {"", "up", "down", "hide"};
const char* const kDefaultTexts[3] = {"", "force", "defeat"};

// State of one open dialog. It lives on the stack of OpenNoteAttributes and reaches window_proc
// through the dialog's creation parameter.
struct Window {
    NoteAttributes work;
    int32_t sequence = 0;
    Addr note = 0;
    // Stays 0 on Cancel; OK stores what ApplyNoteAttributes returned.
    int result = 0;
};

// The old entries are cleared first, so Reset can fill the same controls again. An out-of-range
// choice is pulled to the nearest entry, for example -1 to 0.
void fill_combo(gui::HWND d, int id, const char* const* texts, int n, int chosen) {
    gui::SendDlgItemMessage(d, id, gui::CB_RESETCONTENT, 0, 0);
    for (int k = 0; k < n; ++k)
        gui::SendDlgItemMessage(d, id, gui::CB_ADDSTRING, 0, gui::LPARAM(texts[k]));
    gui::SendDlgItemMessage(d, id, gui::CB_SETCURSEL, gui::WPARAM(std::clamp(chosen, 0, n - 1)), 0);
}

// With nothing chosen the control answers a negative value, which is read as the first entry.
int combo(gui::HWND d, int id) {
    const gui::LRESULT k = gui::SendDlgItemMessage(d, id, gui::CB_GETCURSEL, 0, 0);
    return k < 0 ? 0 : int(k);
}

// Text that is not a number counts as 0; other values are cut to the limit, so 40 in a field
// limited to 16 becomes 16.
int32_t number(gui::HWND d, int id, int32_t limit) {
    bool ok = false;
    const int32_t v = int32_t(gui::GetDlgItemInt(d, id, &ok, true));
    return ok ? std::clamp(v, -limit, limit) : 0;
}

void fill(gui::HWND d, const NoteAttributes& a) {
    using namespace noteattr;
    fill_combo(d, kShift, kShiftTexts, 5, (a.accidental & kShiftMask) - 1);
    fill_combo(d, kType, kTypeTexts, 4, a.accidental_type);
    gui::SetDlgItemInt(d, kPosition, uint32_t(int32_t(a.accidental_position)), true);
    std::vector<std::string> heads;
    for (int k = 0; k < kHeadChoices; ++k)
        heads.push_back(HeadChoiceText(k));
    // The pointers are collected after the last string was added: growing `heads` could move the
    // strings and leave earlier pointers dangling.
    std::vector<const char*> head_texts;
    for (const std::string& h : heads)
        head_texts.push_back(h.c_str());
    fill_combo(d, kHead, head_texts.data(), kHeadChoices, a.head & kHeadMask);
    fill_combo(d, kTie, kTieTexts, 3, (a.head & kTieMask) >> kTieShift);
    fill_combo(d, kStem, kStemTexts, 4, a.stem & kStemMask);
    fill_combo(d, kSyncopation, kDefaultTexts, 3, a.interpretation & kSyncopationMask);
    fill_combo(d, kInterpretation, kDefaultTexts, 3, (a.interpretation & kInterpretationMask) >> 4);
    gui::SetDlgItemInt(d, kHorizontal, uint32_t(int32_t(a.horizontal)), true);
    gui::SetDlgItemInt(d, kSize, uint32_t(int32_t(a.size)), true);
}

// The controls back into the record, keeping the bits the window does not show.
void take(gui::HWND d, NoteAttributes& a) {
    using namespace noteattr;
    // Undoes the offset of one that fill applies: choosing "#", index 3, stores 4.
    a.accidental = uint8_t((a.accidental & ~kShiftMask) | ((combo(d, kShift) + 1) & kShiftMask));
    a.accidental_type = std::clamp(combo(d, kType), 0, kTypeCount - 1);
    a.accidental_position = int8_t(number(d, kPosition, kPositionLimit));
    a.head = uint8_t((a.head & ~(kHeadMask | kTieMask)) | (combo(d, kHead) & kHeadMask) |
                     ((combo(d, kTie) << kTieShift) & kTieMask));
    a.stem = uint8_t((a.stem & ~kStemMask) | (combo(d, kStem) & kStemMask));
    a.interpretation = uint8_t((a.interpretation & ~(kSyncopationMask | kInterpretationMask)) |
                               (combo(d, kSyncopation) & kSyncopationMask) |
                               ((combo(d, kInterpretation) << 4) & kInterpretationMask));
    a.horizontal = int16_t(number(d, kHorizontal, kHorizontalLimit));
    a.size = int8_t(number(d, kSize, kSizeLimit));
}

std::vector<uint8_t> window_template(gui::Point where) {
    using namespace noteattr;
    constexpr uint32_t kChild = gui::WS_CHILD | gui::WS_VISIBLE;
    // Turns pixels into dialog units, taking a character cell as 7 by 14 pixels: 70 across becomes
    // 40 and 140 down becomes 80.
    const int16_t x = int16_t(where.x * 4 / 7), y = int16_t(where.y * 8 / 14);
    gui::DialogTemplateWriter t(gui::WS_POPUP | gui::WS_CAPTION | gui::WS_SYSMENU | gui::DS_MODALFRAME, x, y,
                                166, 176, "Note Attributes", "MS Sans Serif", 8);
    struct Row {
        const char* label;
        int id;
        bool choice;
    };
    const Row rows[] = {{"Enharmonic Shift:", kShift, true},
                        {"Accidental Type:", kType, true},
                        {"Accidental Position:", kPosition, false},
                        {"Note Head:", kHead, true},
                        {"Tie Direction:", kTie, true},
                        {"Stem Direction:", kStem, true},
                        {"Syncopation:", kSyncopation, true},
                        {"Interpretation:", kInterpretation, true},
                        {"Horizontal Position:", kHorizontal, false},
                        {"Size:", kSize, false}};
    // Ten rows, 14 units apart, run from 6 to 132, which leaves the buttons at 156 clear.
    int16_t row_y = 6;
    for (const Row& r : rows) {
        t.AddControl(gui::kStaticAtom, r.label, 0xFFFF, kChild | gui::SS_LEFT, 5, int16_t(row_y + 2), 80, 8);
        // The height of 80 given to a combo box includes its dropped list; the closed field is
        // much lower.
        if (r.choice)
            t.AddControl(gui::kComboBoxAtom, "", uint16_t(r.id),
                         kChild | gui::WS_TABSTOP | gui::CBS_DROPDOWNLIST, 90, row_y, 66, 80);
        else
            t.AddControl(gui::kEditAtom, "", uint16_t(r.id), kChild | gui::WS_BORDER | gui::WS_TABSTOP, 90,
                         row_y, 40, 12);
        row_y = int16_t(row_y + 14);
    }
    t.AddControl(gui::kButtonAtom, "Reset", uint16_t(kReset), kChild | gui::WS_TABSTOP, 5, 156, 44, 13);
    t.AddControl(gui::kButtonAtom, "Cancel", gui::IDCANCEL, kChild | gui::WS_TABSTOP, 62, 156, 44, 13);
    t.AddControl(gui::kButtonAtom, "OK", gui::IDOK, kChild | gui::WS_TABSTOP | gui::BS_DEFPUSHBUTTON, 114,
                 156, 44, 13);
    return t.Bytes();
}

intptr_t window_proc(gui::HWND d, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam) {
    auto* w = reinterpret_cast<Window*>(gui::GetWindowLongPtr(d, gui::DWLP_USER));
    switch (message) {
    case gui::WM_INITDIALOG:
        w = reinterpret_cast<Window*>(lparam);
        // Stored before the controls are filled, because setting their contents can send
        // WM_COMMAND back to this procedure.
        gui::SetWindowLongPtr(d, gui::DWLP_USER, lparam);
        fill(d, w->work);
        return 1;
    case gui::WM_COMMAND: {
        if (!w) return 0;
        const int id = gui::LowWord(wparam);
        // Reset changes just the working record and the controls. The song stays untouched until
        // OK.
        if (id == noteattr::kReset) {
            ResetNoteAttributes(w->work);
            fill(d, w->work);
        } else if (id == gui::IDOK) {
            take(d, w->work);
            w->result = ApplyNoteAttributes(w->sequence, w->note, w->work);
            gui::EndDialog(d, gui::IDOK);
        } else if (id == gui::IDCANCEL) {
            gui::EndDialog(d, gui::IDCANCEL);
        }
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace

NoteAttributes ReadNoteAttributes(Addr note) {
    NoteAttributes a;
    // Head and accidental start at 0, so that a missing unit and a stored 0 both end up as the
    // explicit defaults set further down.
    a.head = 0;
    a.accidental = 0;
    if (!in_song(note, 2 * kUnit)) {
        ResetNoteAttributes(a);
        return a;
    }
    if (const Addr u = find_unit(note, attr::kInterpretation)) {
        a.stem = at(u)[2];
        a.interpretation = at(u)[4];
    }
    if (const Addr u = find_unit(note, attr::kAccidental)) {
        a.head = at(u)[2];
        a.accidental = at(u)[0];
        a.accidental_position = int8_t(at(u)[1]);
    }
    if (const Addr u = find_unit(note, attr::kShift)) {
        a.horizontal = int16_t(platform::le16(at(u)));
        a.size = int8_t(at(u)[2]);
    }
    using namespace noteattr;
    // The song stores the default head and shift as 0, while the window works with kNormalHead and
    // kNoShift. ApplyNoteAttributes converts them back.
    if ((a.head & kHeadMask) == 0) a.head = uint8_t(a.head | kNormalHead);
    if ((a.accidental & kShiftMask) == 0) a.accidental = uint8_t(a.accidental | kNoShift);
    // The display bits become the type's index: force, hide, guide, else auto.
    a.accidental_type = (a.accidental & 0x10) ? 1 : (a.accidental & 0x20) ? 2 : (a.accidental & 0x08) ? 3 : 0;
    // The type now lives in accidental_type alone; ApplyNoteAttributes puts its bits back from
    // kTypeBits.
    a.accidental = uint8_t(a.accidental & ~kTypeMask);
    return a;
}

void ResetNoteAttributes(NoteAttributes& a) {
    a = NoteAttributes{};
    a.head = noteattr::kNormalHead;
    a.accidental = noteattr::kNoShift;
}

std::string HeadChoiceText(int head) {
    if (head == noteattr::kNormalHead) return "";
    if (head == noteattr::kHiddenHead) return "Hide";
    return "Head " + std::to_string(head);
}

void DrawHeadChoice(int32_t x, int32_t y, int head) {
    if (head == noteattr::kNormalHead) return;
    if (head == noteattr::kHiddenHead) {
        app::DrawString(x, y, "Hide");
        return;
    }
    DrawScoreGlyph(x, y, uint16_t(512 + head));
}

// Mode 2 returns the unit, creating it if needed; mode 1 keeps a unit with payload and removes an
// empty one; other modes remove it. The result is 0 when no unit is left, and `note` follows a
// move caused by an insertion.
Addr FindOrCreateAttributeUnit(Addr& note, Addr known, uint8_t kind, int mode) {
    if (!in_song(note, 2 * kUnit)) return 0;
    if (!known) known = find_unit(note, kind);
    if (mode == 2) return known ? known : insert_unit(note, kind);
    if (!known) return 0;
    if (mode == 1 && !payload_empty(known)) return known;
    remove_unit(note, known);
    return 0;
}

int ApplyNoteAttributes(int32_t sequence, Addr& note, const NoteAttributes& a) {
    using namespace noteattr;
    // Only a note event (status 0x9n) of at least two units is accepted. A refusal here leaves no
    // undo step.
    if (!in_song(note, 2 * kUnit) || (at(note)[0] & 0xF0) != 0x90) return 0;
    // The undo step may make room in the song before the sequence: the note is found again by
    // its place in the sequence's event list.
    const Addr list = song::FirstEventOfSequence(sequence);
    if (!list || note < list) return 0;
    // For example, with the list at 1000 and the note at 1240 the offset is 240; if the list then
    // starts at 5000, the note is at 5240.
    const Addr offset = note - list;
    if (PrepareScoreUndo(kUndoNoteAttributes, {sequence}) == 1) return 0;
    note = song::FirstEventOfSequence(sequence) + offset;
    if (!in_song(note, 2 * kUnit) || (at(note)[0] & 0xF0) != 0x90) return 0;
    uint8_t head = a.head, accidental = a.accidental;
    // Defaults go back to 0, so a note with nothing but defaults needs no accidental unit.
    if ((head & kHeadMask) == kNormalHead) head = uint8_t(head & ~kHeadMask);
    if ((accidental & kShiftMask) == kNoShift) accidental = uint8_t(accidental & ~kShiftMask);
    accidental =
        uint8_t((accidental & ~kTypeMask) | kTypeBits[std::clamp(a.accidental_type, 0, kTypeCount - 1)]);
    g_units = Units{note, find_unit(note, attr::kInterpretation), find_unit(note, attr::kAccidental),
                    find_unit(note, attr::kShift)};
    Units& u = g_units;
    // With nothing to store, an existing unit has just these two bytes cleared, because its other
    // bytes may still carry data. Whether the unit goes is decided at the end by its whole
    // payload.
    if (a.stem || a.interpretation) {
        u.interpretation = FindOrCreateAttributeUnit(u.note, u.interpretation, attr::kInterpretation, 2);
        if (u.interpretation) at(u.interpretation)[2] = a.stem, at(u.interpretation)[4] = a.interpretation;
    } else if (u.interpretation) {
        at(u.interpretation)[2] = 0, at(u.interpretation)[4] = 0;
    }
    if (a.horizontal || a.size) {
        u.shift = FindOrCreateAttributeUnit(u.note, u.shift, attr::kShift, 2);
        if (u.shift) {
            platform::put_le16(at(u.shift), uint16_t(a.horizontal));
            at(u.shift)[2] = uint8_t(a.size);
        }
    } else if (u.shift) {
        platform::put_le16(at(u.shift), 0);
        at(u.shift)[2] = 0;
    }
    if (head || accidental || a.accidental_position) {
        u.accidental = FindOrCreateAttributeUnit(u.note, u.accidental, attr::kAccidental, 2);
        if (u.accidental) {
            at(u.accidental)[2] = head;
            at(u.accidental)[0] = accidental;
            at(u.accidental)[1] = uint8_t(a.accidental_position);
        }
    } else if (u.accidental) {
        at(u.accidental)[0] = at(u.accidental)[1] = at(u.accidental)[2] = 0;
    }
    // Units without payload go; the last first, so that the earlier places stay.
    std::array<Addr*, 3> places = {&u.interpretation, &u.accidental, &u.shift};
    // Missing units, held as 0, sort to the end and are skipped.
    std::sort(places.begin(), places.end(), [](const Addr* x, const Addr* y) { return *x > *y; });
    for (Addr* p : places)
        if (*p) *p = FindOrCreateAttributeUnit(u.note, *p, kind_of(*p), 1);
    note = u.note;
    view::PostMsgToWindow(kMsgEventsChanged, nullptr, sequence);
    g_units = Units{};
    return 1;
}

int OpenNoteAttributes(int32_t sequence, Addr& note, int32_t screen_x, int32_t screen_y) {
    Window w;
    w.work = ReadNoteAttributes(note);
    w.sequence = sequence;
    w.note = note;
    // A negative screen position is moved to the edge before it becomes dialog units.
    const std::vector<uint8_t> t = window_template(gui::Point{std::max(0, screen_x), std::max(0, screen_y)});
    gui::DialogBoxIndirectParam(t.data(), t.size(), nullptr, window_proc, gui::LPARAM(&w));
    // The dialog worked on a copy of the address, so the caller is given the place the note has
    // now.
    note = w.note;
    return w.result;
}

} // namespace mizar::score
