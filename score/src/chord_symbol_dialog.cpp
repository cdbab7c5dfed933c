/*
 * Edits the root, bass and text of one chord symbol event in a modal dialog. OpenChordSymbolDialog
 * loads the event into a DialogState on its own stack and hands dialog_proc a pointer to it. On OK
 * the fields are read back into that state and write_event stores them, text first and note bytes
 * second. Cancel closes without touching the song, so the returned result stays 0.
 */
#include "score/chord_symbol_dialog.h"

#include <algorithm>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "score/text/chord_symbols.h"
#include "score/text/text_events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"

namespace mizar::score {

namespace {

using namespace gui;

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;
// Offsets from the start of the event. The anchor byte is the furthest of the three, which is why
// is_chord tests that address against the arena.
constexpr size_t kBassByte = 8, kRootByte = 9, kAnchorByte = 15;
// kPresent marks a note byte that holds a note; kBassUnder is a bit of the anchor byte, not of a
// note byte.
constexpr uint8_t kPresent = 0x80, kBassUnder = 0x40;

struct DialogState {
    uint8_t* window = nullptr;
    int32_t sequence = 0;
    song::Addr event = 0;
    int context = 0, key = 0;
    ChordSymbolFields fields;
    int result = 0;
};

// The dialog's sizes are given in pixels; the template counts dialog units.
int16_t dx(int pixels) {
    // The division drops the fraction: 190 pixels give 760 / 7 = 108 units.
    return int16_t(pixels * 4 / 7);
}
int16_t dy(int pixels) {
    return int16_t(pixels * 8 / 14);
}

// False also for no song, a zero address or an event that does not fit in the arena, so callers
// may use ptr() after it. The low four status bits and the top bit of the kind byte do not take
// part in the test.
bool is_chord(song::Addr e) {
    song::SongArena* s = song::CurrentSong();
    if (!s || !e || !s->contains(e + kAnchorByte)) return false;
    const uint8_t* p = s->ptr(e);
    return (p[0] & 0xF0) == kSymbolStatus && (p[texthead::kKind] & 0x7F) == textkind::kChordText;
}

// A note byte carries the pitch class in bits 0 to 3 and the spelling in bits 4 to 6. For 0x91
// both are 1; a byte without kPresent gives an empty name.
std::string note_name(const DialogState& d, uint8_t note) {
    if (!(note & kPresent)) return {};
    return SpellNote(d.context, d.key, note & 0x0F, (note >> 4) & 7, true);
}

// The note byte of a typed name, `old` when the name is no note.
uint8_t typed_note(const DialogState& d, const std::string& typed, uint8_t old) {
    const int v = ParseNoteName(d.context, d.key, typed.c_str(), nullptr);
    if (v < 0) return old;
    // The parser's result has the spelling in its low three bits and the note number from bit 8
    // up, reduced here to one octave. 0x3D02 has spelling 2 and note 61, 61 % 12 = 1, so the byte
    // is 0xA1.
    return uint8_t(kPresent | ((v & 7) << 4) | (((v >> 8) % 12) & 0x0F));
}

std::vector<uint8_t> dialog_template(Point at) {
    DialogTemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, dx(at.x), dy(at.y), dx(190),
                           dy(90), "Edit Chord Symbol", "MS Sans Serif", 8);
    const uint32_t edit = kChild | WS_TABSTOP | WS_BORDER | ES_LEFT | ES_AUTOHSCROLL;
    t.AddControl(kStaticAtom, "Root:", 0xFFFF, kChild | SS_LEFT, dx(6), dy(6), dx(30), dy(14));
    t.AddControl(kEditAtom, "", chorddialog::kRoot, edit, dx(38), dy(4), dx(52), dy(16));
    t.AddControl(kStaticAtom, "Bass:", 0xFFFF, kChild | SS_LEFT, dx(98), dy(6), dx(30), dy(14));
    t.AddControl(kEditAtom, "", chorddialog::kBass, edit, dx(130), dy(4), dx(52), dy(16));
    t.AddControl(kEditAtom, "", chorddialog::kUpper, edit, dx(6), dy(24), dx(176), dy(16));
    t.AddControl(kEditAtom, "", chorddialog::kLower, edit, dx(6), dy(44), dx(176), dy(16));
    t.AddControl(kButtonAtom, "Cancel", IDCANCEL, kChild | WS_TABSTOP, dx(6), dy(68), dx(80), dy(16));
    t.AddControl(kButtonAtom, "OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, dx(102), dy(68), dx(80),
                 dy(16));
    return t.Bytes();
}

// Each early return leaves result at 0, which tells the opener that nothing was completed.
void write_event(DialogState& d) {
    if (!is_chord(d.event)) return;
    const ChordSymbolFields& f = d.fields;
    // From here on the returned address counts, not d.event, and it is tested again before bytes
    // are written through it.
    const song::Addr e = WriteTextEvent(d.window, song::kTableSequences, d.sequence, d.event,
                                        JoinChordParts(f.upper, f.lower), false, false);
    if (!is_chord(e)) return;
    {
        // The block ends the change before the redraw message is posted.
        song::SongChange lock;
        uint8_t* p = song::CurrentSong()->ptr(e);
        p[kAnchorByte] &= uint8_t(~kBassUnder); // the bass now follows a slash
        // A root is stored as present in every case, while a bass without kPresent is stored as a
        // plain 0.
        p[kRootByte] = uint8_t(f.root | kPresent);
        p[kBassByte] = f.bass & kPresent ? f.bass : 0;
    }
    if (auto post = TextEvents().post) post(kMsgRedrawStaff, d.window, d.sequence, e);
    d.result = 1;
}

intptr_t dialog_proc(HWND dialog, uint32_t message, WPARAM wparam, LPARAM lparam) {
    // Null until WM_INITDIALOG has stored the pointer, hence the test under WM_COMMAND.
    auto* d = reinterpret_cast<DialogState*>(GetWindowLongPtr(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        d = reinterpret_cast<DialogState*>(lparam);
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        SendDlgItemMessage(dialog, chorddialog::kRoot, EM_LIMITTEXT, chorddialog::kNameChars, 0);
        SendDlgItemMessage(dialog, chorddialog::kBass, EM_LIMITTEXT, chorddialog::kNameChars, 0);
        SendDlgItemMessage(dialog, chorddialog::kUpper, EM_LIMITTEXT, chorddialog::kTextChars, 0);
        SendDlgItemMessage(dialog, chorddialog::kLower, EM_LIMITTEXT, chorddialog::kTextChars, 0);
        SetDlgItemText(dialog, chorddialog::kRoot, note_name(*d, d->fields.root));
        SetDlgItemText(dialog, chorddialog::kBass, note_name(*d, d->fields.bass));
        // EM_LIMITTEXT restricts typing but not text set by the program, so the stored parts are
        // cut to length here.
        SetDlgItemText(dialog, chorddialog::kUpper, d->fields.upper.substr(0, chorddialog::kTextChars));
        SetDlgItemText(dialog, chorddialog::kLower, d->fields.lower.substr(0, chorddialog::kTextChars));
        return 1;
    case WM_COMMAND: {
        if (!d) return 0;
        const int id = LowWord(wparam);
        if (id == IDOK) {
            ChordSymbolFields& f = d->fields;
            f.root = typed_note(*d, GetDlgItemText(dialog, chorddialog::kRoot), f.root);
            const std::string bass = GetDlgItemText(dialog, chorddialog::kBass);
            // Clearing the bass field removes the bass; a name that does not parse keeps the
            // previous byte.
            f.bass = bass.empty() ? 0 : typed_note(*d, bass, f.bass);
            f.upper = GetDlgItemText(dialog, chorddialog::kUpper).substr(0, chorddialog::kTextChars);
            f.lower = GetDlgItemText(dialog, chorddialog::kLower).substr(0, chorddialog::kTextChars);
            // The dialog closes whether or not the write succeeds; the outcome travels in
            // d->result.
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

// An event that is no chord still gives usable fields: no notes read and the prompts as text.
ChordSymbolFields ReadChordSymbolFields(song::Addr event) {
    ChordSymbolFields f;
    if (is_chord(event)) {
        const uint8_t* p = song::CurrentSong()->ptr(event);
        f.root = p[kRootByte];
        f.bass = p[kBassByte];
        std::string text;
        ReadTextEvent(event, &text, nullptr);
        // The first bar splits the text, so "7|b9" gives "7" and "b9". Without a bar, find returns
        // npos and substr takes the whole text as the upper part.
        const size_t bar = text.find('|');
        f.upper = text.substr(0, bar);
        if (bar != std::string::npos) f.lower = text.substr(bar + 1);
    }
    if (f.upper.empty()) f.upper = chorddialog::kUpperPrompt;
    if (f.lower.empty()) f.lower = chorddialog::kLowerPrompt;
    return f;
}

// Reverses the split above; an empty lower part leaves out the bar as well.
std::string JoinChordParts(const std::string& upper, const std::string& lower) {
    return lower.empty() ? upper : upper + "|" + lower;
}

int OpenChordSymbolDialog(uint8_t* window, int32_t sequence, song::Addr event, int context, int key) {
    if (!is_chord(event)) return 0;
    DialogState d;
    d.window = window;
    d.sequence = sequence;
    d.event = event;
    d.context = context;
    d.key = key;
    d.fields = ReadChordSymbolFields(event);
    Point at = GetCursorPos();
    // Opens up and to the left of the cursor but not at negative coordinates: a cursor at (30,
    // 200) gives (0, 114).
    at.x = std::max(0, at.x - 50);
    at.y = std::max(0, at.y - 86);
    const std::vector<uint8_t> t = dialog_template(at);
    // The call is modal, so d and the template bytes outlive the dialog that points to them.
    DialogBoxIndirectParam(t.data(), t.size(), nullptr, dialog_proc, LPARAM(&d));
    return d.result;
}

} // namespace mizar::score
