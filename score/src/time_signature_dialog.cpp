/*
 * Edits one time signature in a modal box and stores, replaces or deletes it through the song's
 * event functions. OpenTimeSignatureDialog loads the event into a DialogState on its stack, and
 * dialog_proc keeps that state in step with the controls while the user types. The song is changed
 * only by the OK and Delete buttons, so Cancel just drops the state. Numerator and grouping depend
 * on each other: a change to one rewrites the other's field, and the filling flag keeps such
 * rewrites from being taken for typing.
 */
#include "score/time_signature_dialog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "song/events.h"
#include "song/model_state.h"

namespace mizar::score {

namespace {

using namespace gui;

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;
constexpr const char* kDenominators[6] = {"1", "2", "4", "8", "16", "32"};

struct DialogState {
    TimeSignatureEdit edit;
    int32_t list = 0;
    Addr event = 0;
    int32_t position = 0;
    bool insert_mode = true;
    bool filling = false; // the fields are being set, not typed
    // 0 for Cancel or a failed insertion, 1 for a stored signature, 2 after Delete.
    int result = 0;
};

// The 280 x 126 panel in dialog units of the dialog font.
std::vector<uint8_t> dialog_template(const DialogState& d, Point at) {
    const int16_t x = int16_t(at.x * 4 / 7), y = int16_t(at.y * 8 / 14);
    DialogTemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, x, y, 182, 76,
                           d.insert_mode ? "Insert Time Signature" : "Edit Time Signature", "MS Sans Serif",
                           8);
    t.AddControl(kStaticAtom, "Nominator:", 0xFFFF, kChild | SS_LEFT, 6, 7, 50, 8);
    t.AddControl(kEditAtom, "", tsdialog::kNumerator, kChild | WS_BORDER | WS_TABSTOP | ES_NUMBER, 60, 5, 30,
                 12);
    t.AddControl(kStaticAtom, "Denominator:", 0xFFFF, kChild | SS_LEFT, 6, 21, 50, 8);
    t.AddControl(kComboBoxAtom, "", tsdialog::kDenominator, kChild | WS_TABSTOP | CBS_DROPDOWNLIST, 60, 19,
                 30, 80);
    t.AddControl(kStaticAtom, "Beat Grouping:", 0xFFFF, kChild | SS_LEFT, 6, 35, 52, 8);
    t.AddControl(kEditAtom, "", tsdialog::kGrouping, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 60, 33,
                 50, 12);
    t.AddControl(kButtonAtom, "Print Compound Signature", tsdialog::kCompound,
                 kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 6, 48, 100, 10);
    t.AddControl(kButtonAtom, "Hide Signature", tsdialog::kHidden, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 6,
                 59, 100, 10);
    // A signature that is still to be inserted has nothing to delete, so the button exists in edit
    // mode only.
    if (!d.insert_mode)
        t.AddControl(kButtonAtom, "Delete", tsdialog::kDelete, kChild | WS_TABSTOP, 134, 5, 42, 13);
    t.AddControl(kButtonAtom, "Cancel", IDCANCEL, kChild | WS_TABSTOP, 134, 42, 42, 13);
    t.AddControl(kButtonAtom, "OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 134, 58, 42, 13);
    return t.Bytes();
}

// Copies the edit into the controls. Setting an edit field's text sends EN_CHANGE at once, while
// the call is still running; without the flag dialog_proc would parse the grouping text as if the
// user had typed it.
void fill(HWND dialog, DialogState& d) {
    d.filling = true;
    SetDlgItemInt(dialog, tsdialog::kNumerator, uint32_t(d.edit.numerator), false);
    // The list index is the denominator code itself, the power of two: code 2 selects "4", code 3
    // selects "8".
    SendDlgItemMessage(dialog, tsdialog::kDenominator, CB_SETCURSEL, WPARAM(d.edit.denominator_code), 0);
    SetDlgItemText(dialog, tsdialog::kGrouping, GroupingText(d.edit.grouping));
    CheckDlgButton(dialog, tsdialog::kCompound, d.edit.flags & kSigCompound ? 1 : 0);
    CheckDlgButton(dialog, tsdialog::kHidden, d.edit.flags & kSigHidden ? 1 : 0);
    d.filling = false;
}

// The grouping area cleared, with the flags that go with it.
void clear_grouping(TimeSignatureEdit& e) {
    // A zero first byte means no groups; the compound button's handler tests just that byte.
    std::memset(e.grouping, 0, sizeof e.grouping);
    e.flags &= uint8_t(~(kSigGrouping | kSigCompound));
}

void delete_event(DialogState& d) {
    // The event alone selected, then removed as the list's selected signatures are.
    song::SongArena* s = song::CurrentSong();
    if (!s || !d.event) return;
    song::Addr list = song::EventsOfObject(song::kTableSignatures, d.list);
    if (!list) return;
    // The removal below takes whatever is selected in this list, so earlier selections must go
    // first or their signatures would be deleted too.
    song::DeselectAllEvents(list);
    // Bit 7 of byte 5 is the selection mark and shares the byte with the numerator, which is why
    // OpenTimeSignatureDialog reads that through 0x7F.
    if (s->contains(d.event + 5)) s->ptr(d.event)[5] |= 0x80;
    DeleteSelectedSignatures(song::kTableSignatures, d.list, true);
}

intptr_t dialog_proc(HWND dialog, uint32_t message, WPARAM wparam, LPARAM lparam) {
    auto* d = reinterpret_cast<DialogState*>(GetWindowLongPtr(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        d = reinterpret_cast<DialogState*>(lparam);
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        // The labels must be in the list before fill runs, since an entry can be selected only
        // once it exists. They are added in the order of their codes.
        for (const char* text : kDenominators)
            SendDlgItemMessage(dialog, tsdialog::kDenominator, CB_ADDSTRING, 0, LPARAM(text));
        fill(dialog, *d);
        return 1;
    case WM_COMMAND: {
        // Messages can arrive before WM_INITDIALOG has stored the state.
        if (!d) return 0;
        const int id = LowWord(wparam), code = HighWord(wparam);
        if (id == tsdialog::kNumerator && code == int(EN_CHANGE) && !d->filling) {
            bool ok = false;
            const uint32_t n = GetDlgItemInt(dialog, tsdialog::kNumerator, &ok, false);
            // An emptied field gives no number and leaves the old numerator and grouping alone.
            // Each keystroke counts as a change: replacing 4 by 12 passes through 1, which already
            // drops the groups.
            if (ok && int(n) != d->edit.numerator) {
                // Seven bits of the event hold the numerator, so a typed 200 is kept as 127.
                d->edit.numerator = int(std::min<uint32_t>(n, 127));
                // The groups were made for the old numerator and no longer fit the new one.
                clear_grouping(d->edit);
                d->filling = true;
                SetDlgItemText(dialog, tsdialog::kGrouping, "");
                CheckDlgButton(dialog, tsdialog::kCompound, 0);
                d->filling = false;
            }
        } else if (id == tsdialog::kGrouping && code == int(EN_CHANGE) && !d->filling) {
            ApplyGroupingText(d->edit, GetDlgItemText(dialog, tsdialog::kGrouping));
            // Numerator and denominator are shown again as the edit holds them after the grouping
            // text was applied. The grouping field is not rewritten, as that would throw the caret
            // back to its start in the middle of typing.
            d->filling = true;
            SetDlgItemInt(dialog, tsdialog::kNumerator, uint32_t(d->edit.numerator), false);
            SendDlgItemMessage(dialog, tsdialog::kDenominator, CB_SETCURSEL, WPARAM(d->edit.denominator_code),
                               0);
            if (!(d->edit.flags & kSigCompound)) CheckDlgButton(dialog, tsdialog::kCompound, 0);
            d->filling = false;
        } else if (id == tsdialog::kDenominator && code == int(CBN_SELCHANGE)) {
            const LRESULT k = SendDlgItemMessage(dialog, tsdialog::kDenominator, CB_GETCURSEL, 0, 0);
            // CB_GETCURSEL answers -1 without a selection, and the old code then stays. Unlike a
            // new numerator, a new denominator keeps the groups.
            if (k >= 0 && k < 6) d->edit.denominator_code = int(k);
        } else if (id == tsdialog::kCompound && code == int(BN_CLICKED)) {
            // An automatic check box has already toggled when BN_CLICKED arrives, so its present
            // state is the new setting.
            if (IsDlgButtonChecked(dialog, tsdialog::kCompound))
                d->edit.flags |= kSigCompound;
            else
                d->edit.flags &= uint8_t(~kSigCompound);
            // A compound signature needs its groups: editing them starts.
            if (d->edit.grouping[0] == 0) SetFocus(GetDlgItem(dialog, tsdialog::kGrouping));
        } else if (id == tsdialog::kHidden && code == int(BN_CLICKED)) {
            if (IsDlgButtonChecked(dialog, tsdialog::kHidden))
                d->edit.flags |= kSigHidden;
            else
                d->edit.flags &= uint8_t(~kSigHidden);
        } else if (id == IDOK) {
            // This comes first because the insertion below reads the numerator, codes, flags and
            // grouping out of the edit.
            FinishTimeSignatureEdit(d->edit);
            // New and edited signatures take the same way: the call gets a position and no event
            // address, and in edit mode that position is the loaded event's own.
            const Addr e =
                InsertSignatureEventEx(d->list, d->position, d->edit.numerator, d->edit.denominator_code,
                                       d->edit.division_code, d->edit.flags, true, d->edit.grouping);
            d->result = e ? 1 : 0;
            EndDialog(dialog, IDOK);
        } else if (id == tsdialog::kDelete) {
            delete_event(*d);
            d->result = 2;
            EndDialog(dialog, tsdialog::kDelete);
        } else if (id == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
        }
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace

int OpenTimeSignatureDialog(int32_t list, Addr event, bool insertMode, int32_t position) {
    DialogState d;
    d.list = list;
    d.event = event;
    d.insert_mode = insertMode;
    d.position = position;
    song::SongArena* s = song::CurrentSong();
    // Byte 17 is the last one read here, so one range check covers them all. The values are loaded
    // whatever insertMode says; without an event the defaults of TimeSignatureEdit remain.
    if (event && s && s->contains(event + 17)) {
        const uint8_t* p = s->ptr(event);
        d.edit.numerator = p[5] & 0x7F;
        d.edit.denominator_code = p[4] & 7;
        d.edit.flags = p[16];
        d.edit.division_code = p[17];
        GetSignatureGrouping(d.edit.grouping, event);
        // The event's own position replaces the one passed in.
        d.position = song::WordPosition(platform::le32(p));
    }
    // Three bits can hold 0 to 7 but the list has six entries, so 6 and 7 become 5, shown as "32".
    d.edit.denominator_code = std::min(d.edit.denominator_code, 5);
    // Beside the last click: further left and lower when inserting.
    Point at = GetCursorPos();
    at.x -= insertMode ? 110 : 50;
    at.y -= insertMode ? 10 : 56;
    at.x = std::max(0, at.x);
    at.y = std::max(0, at.y);
    const std::vector<uint8_t> t = dialog_template(d, at);
    // The call returns only when the box is closed, so the pointer to the local state stays valid
    // for dialog_proc.
    DialogBoxIndirectParam(t.data(), t.size(), nullptr, dialog_proc, LPARAM(&d));
    return d.result;
}

} // namespace mizar::score
