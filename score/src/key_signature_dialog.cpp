/*
 * Picks a key signature in a modal dialog, then inserts a new event or changes the key byte of an
 * existing one. OpenKeySignatureDialog fills a DialogState on its stack, and dialog_proc updates
 * its value at each change of the list or the check box, so OK only has to call write_event. The
 * list is filled through KeyValueOfChoice and its selection set through KeyChoiceOfValue, so the
 * two conversions must stay in step.
 */
#include "score/key_signature_dialog.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "score/layout/signs.h"
#include "song/events.h"
#include "song/lock.h"
#include "song/model_state.h"

namespace mizar::score {

namespace {

using namespace gui;

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;
// Fifteen major keys followed by fifteen minor ones; both conversions below rely on this split.
constexpr int kChoices = 30;

struct DialogState {
    // The key sits in bits 0 to 3, 0x10 means minor, and kNoDoublesBit holds the check box.
    uint8_t value = kKeyCMajor;
    int32_t list = 0;
    Addr event = 0;
    int32_t position = 0;
    bool insert_mode = true;
    int result = 0;
};

std::string choice_text(int choice) {
    const uint8_t v = KeyValueOfChoice(choice);
    std::string name = KeyName(v);
    // Trailing blanks go first, or they would widen the gap before the mode word.
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name + ((v & 0x10) ? " minor" : " major");
}

std::vector<uint8_t> dialog_template(const DialogState& d, Point at) {
    // Only the position is converted from pixels; the sizes below are already dialog units.
    const int16_t x = int16_t(at.x * 4 / 7), y = int16_t(at.y * 8 / 14);
    DialogTemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, x, y, 150, 52,
                           d.insert_mode ? "Insert Key Signature" : "Edit Key Signature", "MS Sans Serif", 8);
    t.AddControl(kStaticAtom, "Key:", 0xFFFF, kChild | SS_LEFT, 6, 7, 24, 8);
    t.AddControl(kComboBoxAtom, "", ksdialog::kKey, kChild | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 32,
                 5, 60, 120);
    t.AddControl(kButtonAtom, "Disable bb, x", ksdialog::kNoDoubles, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 6,
                 24, 80, 10);
    t.AddControl(kButtonAtom, "Cancel", IDCANCEL, kChild | WS_TABSTOP, 102, 5, 42, 13);
    t.AddControl(kButtonAtom, "OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 102, 34, 42, 13);
    return t.Bytes();
}

void write_event(DialogState& d) {
    song::SongArena* s = song::CurrentSong();
    if (d.insert_mode) {
        // An insertion uses the list and position; the existing event's address plays no part.
        d.result = InsertKeySignatureEvent(d.list, d.position, d.value, true) ? 1 : 0;
        return;
    }
    // The key is byte 5 of the event, so that byte must lie in the arena.
    if (!s || !d.event || !s->contains(d.event + 5)) return;
    {
        song::SongChange lock;
        uint8_t* p = s->ptr(d.event);
        // Bit 7 stays as stored and the rest comes from the dialog: 0x83 with a value of 0x12
        // becomes 0x92.
        p[5] = uint8_t((p[5] & 0x80) | (d.value & 0x7F));
    }
    // The signature hook takes precedence and the model's message service is the fallback. With
    // neither set the edit still counts as done.
    if (auto post = Signatures().post)
        post(kSignaturesChanged, d.list);
    else if (auto p = song::SongModel().services.post_message)
        p(kSignaturesChanged, d.list, 0);
    d.result = 1;
}

intptr_t dialog_proc(HWND dialog, uint32_t message, WPARAM wparam, LPARAM lparam) {
    auto* d = reinterpret_cast<DialogState*>(GetWindowLongPtr(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        d = reinterpret_cast<DialogState*>(lparam);
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        for (int k = 0; k < kChoices; ++k) {
            const std::string text = choice_text(k);
            SendDlgItemMessage(dialog, ksdialog::kKey, CB_ADDSTRING, 0, LPARAM(text.c_str()));
        }
        SendDlgItemMessage(dialog, ksdialog::kKey, CB_SETCURSEL, WPARAM(KeyChoiceOfValue(d->value)), 0);
        CheckDlgButton(dialog, ksdialog::kNoDoubles, d->value & ksdialog::kNoDoublesBit ? 1 : 0);
        return 1;
    case WM_COMMAND: {
        if (!d) return 0;
        const int id = LowWord(wparam), code = HighWord(wparam);
        if (id == ksdialog::kKey && code == int(CBN_SELCHANGE)) {
            const LRESULT k = SendDlgItemMessage(dialog, ksdialog::kKey, CB_GETCURSEL, 0, 0);
            // CB_GETCURSEL gives a negative number when nothing is selected, which the range test
            // rejects. The mask swaps only the low five bits: choice 16 turns 0x03 into 0x11.
            if (k >= 0 && k < kChoices) d->value = uint8_t((d->value & ~0x1F) | KeyValueOfChoice(int(k)));
        } else if (id == ksdialog::kNoDoubles && code == int(BN_CLICKED)) {
            if (IsDlgButtonChecked(dialog, ksdialog::kNoDoubles))
                d->value |= ksdialog::kNoDoublesBit;
            else
                d->value &= uint8_t(~ksdialog::kNoDoublesBit);
        } else if (id == IDOK) {
            // Runs while the state is complete, before EndDialog; the opener reads the outcome
            // from d.result.
            write_event(*d);
            EndDialog(dialog, IDOK);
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

// A low nibble of 15 has no list entry and maps to 14. Minor keys follow the majors: 0x13 gives 15
// + 3 = 18.
int KeyChoiceOfValue(uint8_t key) {
    const int k = std::min(key & 0x0F, 14);
    return (key & 0x10) ? 15 + k : k;
}

// Out-of-range choices are clamped: -1 gives 0, and 40 becomes 29, which gives 0x1E.
uint8_t KeyValueOfChoice(int choice) {
    choice = std::clamp(choice, 0, kChoices - 1);
    return choice < 15 ? uint8_t(choice) : uint8_t(0x10 | (choice - 15));
}

int OpenKeySignatureDialog(int32_t list, Addr event, bool insertMode, int32_t position) {
    DialogState d;
    d.list = list;
    d.event = event;
    d.insert_mode = insertMode;
    d.position = position;
    song::SongArena* s = song::CurrentSong();
    // A readable event supplies both key and position, overriding the position argument. Otherwise
    // the dialog starts at C major with the argument as passed.
    if (event && s && s->contains(event + 5)) {
        const uint8_t* p = s->ptr(event);
        d.value = p[5] & 0x3F; // the selected bit stays out of the dialog's copy
        d.position = song::WordPosition(platform::le32(p));
    }
    Point at = GetCursorPos();
    at.x = std::max(0, at.x - 80);
    at.y = std::max(0, at.y - 40);
    const std::vector<uint8_t> t = dialog_template(d, at);
    DialogBoxIndirectParam(t.data(), t.size(), nullptr, dialog_proc, LPARAM(&d));
    return d.result;
}

} // namespace mizar::score
