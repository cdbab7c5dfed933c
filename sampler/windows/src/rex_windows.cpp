// The loop import's windows: "ReCycle file import" (the fix of overlapping slices on the arrange)
// and "MIDI Sequence creation" (the velocity factor of a loop's notes), and the import's links to
// the clipboard, the file dialog, the wait cursor and the grid.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/gui/application.h"
#include "platform/gui/cursor.h"
#include "platform/gui/file_dialog.h"
#include "platform/gui/plain_window.h"
#include "sampler/convert/rex_import.h"
#include "sampler/windows/sampler_windows.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "viewengine/built_dialog.h"
#include "viewengine/position_fields.h"

namespace mizar::sampler {

namespace {

using view::BuiltDialog;
using view::ValueAccessor;

constexpr const char* kWaveMime = "audio/wav";
constexpr int32_t kBar1Position = 0x960000;
constexpr int kSnapBarDown = 769;
// The row number is the method value, 0 to 3; a further row would also need the clamp in
// ImportValue widened.
constexpr const char* kFixMethods = " Don't fix\n Crossfade\n Add tracks\n Render into single file";

// Holds a working copy of the arrange options. Edits stay in this copy until OK hands it to
// RexArrangeImportRun.
struct ImportWindow {
    BuiltDialog* dialog = nullptr;
    uint16_t crossfade = 0, tracks = 0, method = 0, cancel = 0, ok = 0;
    RexArrangeOptions options;
    bool done = false; // OK or Cancel ran; closing then only forgets the window
};
ImportWindow g_import;

// The value starts as the current velocity factor, follows the field, and is passed on when the
// window closes.
struct SequenceWindow {
    BuiltDialog* dialog = nullptr;
    uint16_t factor = 0, ok = 0;
    int32_t value = 0;
    bool done = false;
};
SequenceWindow g_sequence;

// Text without a leading number gives 0, and the limits then apply: with -100 to 100, "250" gives
// 100 and an empty field gives 0.
int32_t Number(const std::string& text, int32_t low, int32_t high) {
    return std::clamp(int32_t(std::strtol(text.c_str(), nullptr, 10)), low, high);
}

// Answers the dialog's requests for the import window. Changes touch the working copy alone; the
// import itself is run or cancelled from the button and closing cases.
intptr_t ImportValue(void*, int op, ValueAccessor& v) {
    ImportWindow& w = g_import;
    switch (op) {
    case view::kDialogValueItems:
        if (v.id == w.method) v.text = kFixMethods;
        if (v.id == w.crossfade) return 4;
        if (v.id == w.tracks) return 2;
        return 0;
    case view::kDialogValueGet:
        if (v.id == w.crossfade) v.text = std::to_string(w.options.crossfade);
        if (v.id == w.tracks) v.text = std::to_string(w.options.extra_tracks);
        if (v.id == w.method) return w.options.method;
        return 0;
    case view::kDialogValueChanged:
        if (v.id == w.crossfade) w.options.crossfade = Number(v.text, 0, 9999);
        if (v.id == w.tracks) w.options.extra_tracks = Number(v.text, 0, kRexMaxExtraTracks);
        if (v.id == w.method) w.options.method = std::clamp(int32_t(v.data), 0, 3);
        return 0;
    case view::kDialogValuePressed:
        if (v.id == w.ok || v.id == w.cancel) {
            // Set before Close, because the closing case cancels the import when it finds this
            // false, even one that has just been run.
            w.done = true;
            // The fields' last typing counts.
            w.options.crossfade = Number(w.dialog->GetControlText(w.crossfade), 0, 9999);
            w.options.extra_tracks = Number(w.dialog->GetControlText(w.tracks), 0, kRexMaxExtraTracks);
            // The import is run or cancelled while the struct still holds the options; closing the
            // window clears them.
            if (v.id == w.ok)
                RexArrangeImportRun(w.options);
            else
                RexArrangeImportCancel();
            w.dialog->Close();
        }
        return 0;
    case view::kDialogValueClosing:
        // Closing the window without either button counts as Cancel, so the waiting import is not
        // left undecided.
        if (!w.done) RexArrangeImportCancel();
        w = ImportWindow{};
        return 0;
    default:
        return 0;
    }
}

intptr_t SequenceValue(void*, int op, ValueAccessor& v) {
    SequenceWindow& w = g_sequence;
    switch (op) {
    case view::kDialogValueItems:
        return v.id == w.factor ? 4 : 0;
    case view::kDialogValueGet:
        if (v.id == w.factor) v.text = std::to_string(w.value);
        return 0;
    case view::kDialogValueChanged:
        if (v.id == w.factor) w.value = Number(v.text, -100, 100);
        return 0;
    case view::kDialogValuePressed:
        if (v.id == w.ok) {
            // OK just takes the field's final text and closes; handing the value on is left to the
            // closing case, which other ways of closing share.
            w.value = Number(w.dialog->GetControlText(w.factor), -100, 100);
            w.dialog->Close();
        }
        return 0;
    case view::kDialogValueClosing: {
        // The value is copied out because the reset sets it to 0. Resetting before the call also
        // means that the window already counts as closed while RexSequenceWindowClosed runs.
        const int32_t value = w.value;
        w = SequenceWindow{};
        // The notes are written whichever way the window closes.
        RexSequenceWindowClosed(value);
        return 0;
    }
    default:
        return 0;
    }
}

// Takes the starting folder from spec and writes the chosen file back to it. An empty path from
// the dialog gives false and leaves spec as it was.
bool ChooseLoop(app::FileSpec& spec) {
    gui::FileDialogSpec d;
    d.title = "Open ReCycle File";
    d.folder = spec.folder;
    d.filter = "ReCycle files (*.rex *.rx2 *.rcy *.REX *.RX2 *.RCY);;All files (*)";
    const std::string path = gui::ShowFileDialog(d);
    if (path.empty()) return false;
    app::PathToFileSpec(path, spec);
    return true;
}

// Shifts the position so that the song start falls on kBar1Position, snaps there, and shifts back.
// With the start at 1000 and a position of 1500, the grid gets kBar1Position + 500; if it answers
// kBar1Position + 480, the result is 1480. A snap to before the song start gives the start itself,
// and without a song the position comes back unchanged.
int32_t Snap(int32_t position, int32_t folder) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return position;
    const int32_t start = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    return std::max(start, view::SnapPositionToGrid(position - start + kBar1Position, folder, kSnapBarDown) -
                               kBar1Position + start);
}

} // namespace

// Answers false while the window is already open, so a second request neither replaces the choices
// being made nor builds another dialog.
bool RexImportWindowOpen() {
    ImportWindow& w = g_import;
    if (w.dialog) return false;
    w.options = RexArrange().options;
    auto* d = new BuiltDialog("ReCycle file import", kRexImportWindowWidth, kRexImportWindowHeight);
    d->AddStatic({10, 8, 240, 14}, gui::SS_LEFT, "Slices may overlap. How should Mizar fix it?");
    d->AddStatic({10, 32, 110, 14}, gui::SS_LEFT, "Use fix method");
    w.method = d->AddComboBox({124, 29, 126, 20});
    d->AddStatic({10, 56, 170, 14}, gui::SS_LEFT, "Crossfade length");
    w.crossfade = d->AddEdit({190, 53, 60, 18});
    d->AddStatic({10, 80, 170, 14}, gui::SS_LEFT, "Number of additional audio tracks");
    w.tracks = d->AddEdit({190, 77, 60, 18});
    w.cancel = d->AddButton({60, 102, 70, 22}, gui::BS_PUSHBUTTON, "Cancel");
    w.ok = d->AddButton({140, 102, 70, 22}, gui::BS_DEFPUSHBUTTON, "OK");
    d->SetValueCallback(ImportValue);
    w.dialog = d;
    if (!d->Show(nullptr)) {
        // Forgetting the dialog lets a later call try again. This path neither runs nor cancels
        // the import; the false answer tells the caller that no window came up.
        w = ImportWindow{};
        delete d;
        return false;
    }
    return true;
}

// Answers true when the window is up, not when the factor is chosen: that arrives later through
// RexSequenceWindowClosed.
bool RexSequenceWindowOpen() {
    SequenceWindow& w = g_sequence;
    if (w.dialog) return false;
    w.value = g_rex_velocity_factor;
    auto* d = new BuiltDialog("MIDI Sequence creation", kRexSequenceWindowWidth, kRexSequenceWindowHeight);
    d->AddStatic({10, 10, 100, 14}, gui::SS_LEFT, "Velocity Factor");
    w.factor = d->AddEdit({112, 7, 50, 18});
    d->AddStatic({166, 10, 20, 14}, gui::SS_LEFT, "%");
    w.ok = d->AddButton({75, 32, 70, 22}, gui::BS_DEFPUSHBUTTON, "OK");
    d->SetValueCallback(SequenceValue);
    w.dialog = d;
    if (!d->Show(nullptr)) {
        w = SequenceWindow{};
        delete d;
        return false;
    }
    return true;
}

// Null while the window is closed, as the closing case clears the dialog pointer.
void* RexImportWindowHandle() {
    return g_import.dialog ? g_import.dialog->Window() : nullptr;
}
void* RexSequenceWindowHandle() {
    return g_sequence.dialog ? g_sequence.dialog->Window() : nullptr;
}

// Fills the import's hooks, through which it reaches the clipboard, the file dialog and the two
// windows above without calling the GUI directly.
void InstallRexWindows() {
    RexHooks& h = RexHooksOf();
    h.choose_file = ChooseLoop;
    h.clipboard_data = [](const std::string& format, std::vector<uint8_t>& data) {
        return gui::ClipboardData(format, data);
    };
    h.clipboard_has = [](const std::string& format) { return gui::ClipboardHasData(format); };
    h.clipboard_set_wave = [](const std::vector<uint8_t>& wave) {
        return gui::SetClipboardData(kWaveMime, wave);
    };
    // Lets waiting events through during long work, and does nothing when no GUI is running.
    h.busy = [] {
        if (gui::GuiRunning()) gui::ProcessPendingEvents();
    };
    h.snap_position = Snap;
    h.open_sequence_window = RexSequenceWindowOpen;
    h.open_arrange_window = RexImportWindowOpen;
}

} // namespace mizar::sampler
