/*
 * Shows the recording options and one row for each record path in a dialog built control by
 * control. OpenRecordPathWindow lays out the controls and keeps their ids in g_window, and Value
 * serves the dialog by comparing those ids. Redraw refreshes the texts in place or closes the
 * window and has it opened again. The settings themselves are held by the audio code, which calls
 * back here through the hooks that InstallRecordPathWindow sets.
 */
#include "app/record_path_window.h"

#include <string>
#include <vector>

#include "app/platform/deferred_calls.h"
#include "app/platform/file_layer.h"
#include "app/platform/file_selector.h"
#include "audio/engine/playback/record_files.h"
#include "audio/engine/playback/record_path_dialog.h"
#include "audio/engine/playback/recording.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "viewengine/built_dialog.h"

namespace mizar::app {

namespace {

namespace rec = audio::prefs;
using view::BuiltDialog;
using view::PixelRect;
using view::ValueAccessor;

// The mode box above the rows lands at 10 + 3 * 24 + 6 = 88 and is 20 high, so it ends before the
// first row at 124. Another option line would need kRowsTop moved.
constexpr int kOptionsTop = 10, kOptionStep = 24, kRowsTop = 124, kRowLeft = 12, kRowWidth = 326;
constexpr int kNameLeft = 56, kPopupLeft = 175, kFreeLeft = 235, kPopupWidth = 58, kReCycleWidth = 260;

// An id of 0 means the row has no such control; popup and free stay 0 for a row that is not valid.
struct RowIds {
    uint16_t set = 0, name = 0, popup = 0, free = 0;
};

struct Window {
    BuiltDialog* dialog = nullptr;
    // rows and ids run in parallel: the same index names the same row, so both are sized and
    // cleared together.
    std::vector<audio::RecordPathRow> rows;
    std::vector<RowIds> ids;
    // Set by Redraw before it closes the dialog, and used up by the closing call in Value.
    bool reopen = false;
    uint16_t pre = 0, object_name = 0, max_time = 0, minutes = 0, mode = 0, recycle_song = 0,
             recycle_text = 0, recycle_set = 0, ok = 0;
};
Window g_window;

// An estimate, not a real text measurement: character count times average width, with 6 pixels
// when no width is known. Twenty characters then count as 120.
int Measure(const std::string& s) {
    const int w = BuiltDialog::AverageCharWidth();
    return int(s.size()) * (w > 0 ? w : 6);
}

std::string NameText(const audio::RecordPathRow& row) {
    // The room is 175 - 56 - 8 = 111 pixels, up to just before the popup.
    return audio::RecordPathCutText(row.name, kPopupLeft - kNameLeft - 8, Measure);
}

std::string PopupItems(const audio::RecordPathRow& row) {
    std::string items;
    for (const std::string& e : row.popup) {
        // One entry a line: the newline goes between entries, so there is no empty item at either
        // end.
        if (!items.empty()) items += '\n';
        items += audio::RecordPathCutText(e, kPopupWidth - 18, Measure);
    }
    return items;
}

std::string ReCycleText() {
    return audio::RecordPathCutText(audio::ReCycleLineText(), kReCycleWidth, Measure);
}

void Reopen(intptr_t, intptr_t, intptr_t) {
    // The deferred call does nothing if the window has been opened again in the meantime.
    if (!g_window.dialog) OpenRecordPathWindow();
}

// The rows again: the texts in place when their number stays, else the window anew.
void Redraw() {
    Window& w = g_window;
    if (!w.dialog || !w.dialog->Window()) return;
    std::vector<audio::RecordPathRow> rows = audio::RecordPathDialogRows();
    // Validity decides which controls a row has, and the title is set only when the group box is
    // made. A change in either, or in the number of rows, therefore needs a new window.
    bool same = rows.size() == w.rows.size();
    for (size_t i = 0; same && i < rows.size(); ++i)
        same = rows[i].valid == w.rows[i].valid && rows[i].title == w.rows[i].title;
    if (!same) {
        // The window is made anew once the old one has gone.
        w.reopen = true;
        w.dialog->Close();
        return;
    }
    // The stored rows must be replaced before InitControl runs below, because Value builds the
    // popup items from them.
    w.rows = rows;
    const gui::HWND h = w.dialog->Window();
    for (size_t i = 0; i < rows.size(); ++i) {
        gui::SetDlgItemText(h, w.ids[i].name, NameText(rows[i]));
        if (w.ids[i].free) gui::SetDlgItemText(h, w.ids[i].free, rows[i].free_text);
        if (!w.ids[i].popup) continue;
        // Emptied first, so that filling the popup again does not add to the old entries.
        gui::SendDlgItemMessage(h, w.ids[i].popup, gui::CB_RESETCONTENT, 0, 0);
        w.dialog->InitControl(w.ids[i].popup);
    }
    gui::SetDlgItemText(h, w.recycle_text, ReCycleText());
}

intptr_t Value(void*, int op, ValueAccessor& v) {
    Window& w = g_window;
    const uint16_t id = v.id;
    switch (op) {
    case view::kDialogValueItems:
        if (id == w.mode) v.text = " Global Recording Path\n Song Recording Path";
        if (id == w.minutes) return 5;
        // The test for a nonzero id keeps a control without an id from matching rows that have no
        // popup.
        for (size_t i = 0; i < w.rows.size(); ++i)
            if (id && id == w.ids[i].popup) v.text = PopupItems(w.rows[i]);
        return 0;
    case view::kDialogValueGet:
        if (id == w.pre) return audio::RecordOptionOn(rec::kPreAllocate);
        if (id == w.object_name) return audio::RecordOptionOn(rec::kUseObjectName);
        if (id == w.max_time) return audio::RecordOptionOn(rec::kMaxRecordTime);
        if (id == w.recycle_song) return audio::ReCycleInSongFolder();
        if (id == w.mode) return audio::RecordPathMode();
        if (id == w.minutes) v.text = std::to_string(audio::RecordMinutes());
        // A row's popup shows its last entry: three entries give index 2, and an empty list gives
        // 0.
        for (size_t i = 0; i < w.rows.size(); ++i)
            if (id == w.ids[i].popup)
                return intptr_t(w.rows[i].popup.empty() ? 0 : w.rows[i].popup.size() - 1);
        return 0;
    case view::kDialogValueChanged:
        // Options go to the audio code as soon as they change, without waiting for OK.
        if (id == w.pre) audio::RecordOptionSet(rec::kPreAllocate, v.data != 0);
        if (id == w.object_name) audio::RecordOptionSet(rec::kUseObjectName, v.data != 0);
        if (id == w.max_time) audio::RecordOptionSet(rec::kMaxRecordTime, v.data != 0);
        if (id == w.recycle_song) audio::ReCycleInSongFolderSet(v.data != 0);
        if (id == w.mode) audio::RecordPathModeSet(int(v.data));
        // Text that does not begin with a number arrives as 0 minutes.
        if (id == w.minutes) audio::RecordMinutesSet(std::atoi(v.text.c_str()));
        return 0;
    case view::kDialogValuePressed:
        if (id == w.ok) {
            audio::RecordPathDialogOk();
            w.dialog->Close();
        } else if (id == w.recycle_set) {
            audio::ReCycleFolderChoose();
        }
        for (size_t i = 0; i < w.rows.size(); ++i)
            if (id == w.ids[i].set) {
                // The row is copied because the click can lead to Redraw, which replaces or clears
                // w.rows while the row is still in use. The loop ends right after it for the same
                // reason.
                const audio::RecordPathRow row = w.rows[i];
                audio::RecordPathRowClick(row);
                break;
            }
        return 0;
    case view::kDialogValueClosing:
        w.dialog = nullptr;
        w.rows.clear();
        w.ids.clear();
        // The flag is cleared before the call is queued, so a later ordinary close does not open
        // the window again. Opening is deferred because the old dialog is still closing at this
        // point.
        if (w.reopen) {
            w.reopen = false;
            PostDeferredCall(Reopen);
        }
        return 0;
    default:
        return 0;
    }
}

// Folder and name are written only when a file was chosen; after a cancel the caller's strings are
// unchanged.
bool ChooseFile(const std::string& prompt, const std::string& default_name, std::string* folder,
                std::string* name) {
    FileSpec spec;
    spec.name = default_name;
    int32_t index = 0;
    const std::vector<AudioFileType> types = {{kAudioTypeWave, "Wave", {".wav"}}};
    if (!AskSaveFileWithSelector(spec, kSelectorAudio, types, index, prompt)) return false;
    *folder = spec.folder;
    *name = spec.name;
    return true;
}

// A folder is picked through the save file selector with the hint as file name. Only the folder of
// the answer is used, and the name is dropped.
bool ChooseFolder(const std::string& prompt, const std::string& hint, std::string* folder) {
    FileSpec spec;
    spec.name = hint;
    int32_t index = 0;
    const std::vector<AudioFileType> types = {{kAudioTypeWave, "Wave", {".wav"}}};
    if (!AskSaveFileWithSelector(spec, kSelectorAudio, types, index, prompt)) return false;
    *folder = spec.folder;
    return true;
}

} // namespace

void OpenRecordPathWindow() {
    Window& w = g_window;
    if (w.dialog && w.dialog->Window()) {
        gui::SetForegroundWindow(w.dialog->Window());
        return;
    }
    // The rows are read first because their number sets the height of the dialog and the position
    // of what stands below them.
    w.rows = audio::RecordPathDialogRows();
    w.ids.assign(w.rows.size(), RowIds{});
    const int n = int(w.rows.size());
    auto* d = new BuiltDialog(audio::kRecordPathDialogTitle, audio::kRecordPathDialogWidth,
                              audio::RecordPathDialogHeight(n));
    int y = kOptionsTop;
    w.pre = d->AddCheckBox({12, y, 300, 14}, "Pre-Allocate Recording Files");
    y += kOptionStep;
    w.object_name = d->AddCheckBox({12, y, 300, 14}, "Use Audio Object Name for Filename");
    y += kOptionStep;
    w.max_time = d->AddCheckBox({12, y, 240, 14}, "Maximum Recording Time (Recommended):");
    w.minutes = d->AddEdit({262, y - 2, 40, 16});
    d->AddStatic({306, y, 30, 14}, gui::SS_LEFT, "min");
    y += kOptionStep + 6;
    w.mode = d->AddComboBox({12, y, 200, 20});
    for (int i = 0; i < n; ++i) {
        const int top = kRowsTop + i * audio::kRecordPathRowHeight;
        d->AddGroupBox({kRowLeft, top, kRowWidth, 30}, w.rows[size_t(i)].title);
        RowIds& r = w.ids[size_t(i)];
        r.set = d->AddButton({kRowLeft + 3, top + 9, 36, 18}, gui::BS_PUSHBUTTON, "Set");
        r.name = d->AddStatic({kNameLeft, top + 12, kPopupLeft - kNameLeft - 4, 14}, gui::SS_LEFT,
                              NameText(w.rows[size_t(i)]));
        // A row that is not valid gets only its title, the Set button and the name.
        if (!w.rows[size_t(i)].valid) continue;
        r.popup = d->AddComboBox({kPopupLeft, top + 9, kPopupWidth, 20});
        r.free = d->AddStatic({kFreeLeft + 2, top + 12, kRowLeft + kRowWidth - kFreeLeft - 6, 14},
                              gui::SS_LEFT, w.rows[size_t(i)].free_text);
    }
    y = kRowsTop + n * audio::kRecordPathRowHeight + 2;
    w.recycle_song = d->AddCheckBox({12, y, 300, 14}, "Store ReCycle Audio in Song Folder");
    y += 22;
    // The caption is left out only when the song folder option is on and a ReCycle folder is set.
    if (!(audio::ReCycleInSongFolder() && !audio::ReCycleFolder().empty()))
        d->AddStatic({12, y, 200, 14}, gui::SS_LEFT, "Global ReCycle Audio Path");
    w.recycle_set = d->AddButton({kRowLeft + kRowWidth - 40, y - 2, 40, 18}, gui::BS_PUSHBUTTON, "Set");
    y += 18;
    w.recycle_text = d->AddStatic({12, y, kReCycleWidth + 8, 14}, gui::SS_LEFT, ReCycleText());
    y += 22;
    w.ok = d->AddButton({(audio::kRecordPathDialogWidth - 70) / 2, y, 70, 22}, gui::BS_DEFPUSHBUTTON, " OK ");
    // The callback, the ids and w.dialog are all in place before Show, since Value relies on them
    // once the dialog asks for its contents.
    d->SetValueCallback(Value);
    w.dialog = d;
    // If the dialog cannot be shown, it is deleted here and the pointer cleared, so the next call
    // starts afresh.
    if (!d->Show(nullptr)) {
        w.dialog = nullptr;
        delete d;
    }
}

// Null while no record path window is open.
void* RecordPathWindowHandle() {
    return g_window.dialog ? g_window.dialog->Window() : nullptr;
}

void InstallRecordPathWindow() {
    audio::RecordPathDialogHooksOf().open_window = OpenRecordPathWindow;
    audio::RecordPathDialogHooksOf().redraw = Redraw;
    audio::RecordPathDialogHooksOf().choose_folder = ChooseFolder;
    audio::RecordingHooksOf().choose_file = ChooseFile;
    // Recording opens the dialog through the audio code's own entry, while the open_window hook
    // above leads to the function that builds it.
    audio::RecordingHooksOf().open_record_path_dialog = audio::RecordPathDialogOpen;
}

} // namespace mizar::app
