/*
 * Runs the file selector and keeps its result for later queries. A run builds a fresh state and a
 * set of event handlers, passes both the handlers and a dialog description to an installed runner,
 * and opens the dialog again when a recent folder is picked. The handlers collect files, drive the
 * preview and decide when the dialog may close. Chosen files can be read once the run has finished
 * as done, until the state is freed or another run replaces it. Filter choices and options outlive
 * the single run.
 */
#include "app/platform/file_selector.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <strings.h>

#include "app/platform/alert.h"
#include "app/platform/main_loop_state.h"
#include "app/platform/recent_folders.h"

namespace mizar::app {
namespace {

using namespace selector_ids;

// The code with which the hook closes the dialog to open it again in a chosen recent folder.
constexpr int kRestartCode = 3;

struct SelectorState {
    uint32_t flags = 0;
    std::string kind;
    std::vector<AudioFileType> types;
    std::string preset_name;
    std::vector<FileSpec> chosen; // in choice order, no duplicates
    std::string restart_folder;
    // Set only when a choice was confirmed. The query functions test it, so files collected before
    // a cancel are not reported.
    bool done = false;
    // True while FileSelectorRun is working. It blocks a second run and keeps the state from being
    // freed under the handlers.
    bool live = false;
    bool show_paths = false;
    bool playing = false;
    bool save = false;
    // Belongs to the runner and is valid only during its call; it is set again with each bound
    // notification and cleared afterwards.
    SelectorDialog* dialog = nullptr;

    // Collecting needs both the flag and the audio kind. Other kinds ignore the flag and close on
    // the first choice.
    bool collecting() const { return (flags & kSelectorCollect) != 0 && kind == "Audio"; }
};

struct SelectorGlobals {
    SelectorDialogRunner runner;
    void (*surface_opened)() = nullptr;
    void (*surface_closed)() = nullptr;
    SelectorPreview preview;
    std::unique_ptr<SelectorState> state;
    int32_t filter_index[3] = {0, 0, 0}; // per kind, remembered for the run
    int32_t type_index = 0;
    int32_t preview_option = 0;
    uint16_t options = 0;
    bool auto_play = false;
};

SelectorGlobals& globals() {
    static SelectorGlobals g;
    return g;
}

bool folder_exists(const std::string& folder) {
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileSpec spec_of(const std::string& path) {
    FileSpec spec;
    PathToFileSpec(path, spec);
    return spec;
}

// Adds the file unless it is there already; true when added.
bool add_chosen(SelectorState& s, const FileSpec& spec) {
    // The comparison ignores case, so two names that differ only in case count as the same file.
    for (const FileSpec& c : s.chosen)
        if (FileSelectorCompareSpecs(c, spec) == 0) return false;
    s.chosen.push_back(spec);
    return true;
}

void fill_collection(SelectorState& s) {
    if (!s.dialog || !s.collecting()) return;
    std::vector<std::string> rows;
    for (const FileSpec& c : s.chosen)
        rows.push_back(s.show_paths ? c.path() : c.name);
    // Rows are written in the order of the chosen files. Row numbers are later used as indexes
    // into that list, so it must be refilled after each change.
    s.dialog->SetItems(kCollection, rows, -1);
    s.dialog->EnableItem(kRemoveFile, !s.chosen.empty());
}

void fill_recent(SelectorState& s) {
    const std::vector<std::string> folders = RecentFolders(s.kind);
    std::vector<std::string> shown;
    int selected = -1;
    const std::string here = s.dialog->CurrentFolder();
    // Only the front of the list is shown and nothing is skipped, so a row number is also the
    // index in RecentFolders. choose_recent depends on that.
    for (size_t i = 0; i < folders.size() && i < kRecentFolderSlots; ++i) {
        shown.push_back(RecentFolderDisplayName(folders[i]));
        if (folders[i] == here) selected = int(i);
    }
    s.dialog->SetItems(kRecentFolders, shown, selected);
}

void record_recent(SelectorState& s) {
    // The first chosen folder is recorded last, so it ends up first.
    for (auto it = s.chosen.rbegin(); it != s.chosen.rend(); ++it)
        RecordRecentFolder(s.kind, it->folder);
}

void stop_preview(SelectorState& s) {
    // The hook is called only if something plays, while the label is always put back. The dialog
    // may be missing here, because the destroy handler comes without binding one.
    if (s.playing && globals().preview.stop) globals().preview.stop();
    s.playing = false;
    if (s.dialog) s.dialog->SetItemText(kPlay, "&Play");
}

// The file the preview and the status label take: the view's selection, else the collection's.
bool current_file(SelectorState& s, FileSpec& spec) {
    // With several files selected, the first one counts.
    const std::vector<std::string> files = s.dialog->SelectedFiles();
    if (!files.empty()) {
        spec = spec_of(files.front());
        return true;
    }
    if (s.collecting()) {
        const std::vector<int> rows = s.dialog->ListSelection(kCollection);
        if (!rows.empty() && size_t(rows.front()) < s.chosen.size()) {
            spec = s.chosen[size_t(rows.front())];
            return true;
        }
    }
    return false;
}

void start_preview(SelectorState& s) {
    FileSpec spec;
    // With no file to play, a preview that is already running goes on.
    if (!current_file(s, spec)) return;
    if (s.playing) stop_preview(s);
    const auto& play = globals().preview.play;
    // Takes the hook's own answer: if there is no hook, or it declines, playing stays false and
    // the button keeps its "&Play" label.
    s.playing = play && play(spec);
    if (s.playing) s.dialog->SetItemText(kPlay, "&Stop");
}

void show_status(SelectorState& s) {
    FileSpec spec;
    std::string text;
    if (current_file(s, spec)) {
        struct stat st;
        // Sizes are rounded up to whole KB: 1 byte shows as 1 KB and 1025 bytes as 2 KB. A file
        // that can't be examined leaves the status empty.
        if (::stat(spec.path().c_str(), &st) == 0)
            text = spec.name + "  " + std::to_string((int64_t(st.st_size) + 1023) / 1024) + " KB";
    }
    s.dialog->SetItemText(kStatus, text);
    // The button stays enabled while something plays, so the preview can be stopped even when no
    // file is selected.
    s.dialog->EnableItem(kPlay, !text.empty() || s.playing);
}

// Runs each time the dialog opens, also after a change to a recent folder. The boxes are set from
// the remembered options and the collection is filled from the state, so neither is lost on
// reopening.
void on_init(SelectorState& s) {
    SelectorDialog& d = *s.dialog;
    d.EnableItem(kRemoveFile, false);
    d.EnableItem(kPlay, false);
    d.SetItemText(kStatus, "");
    d.CheckItem(kFilterUsed, (globals().options & kSelectorFilterUsed) != 0);
    d.CheckItem(kAutoExchange, (globals().options & kSelectorAutoExchange) != 0);
    d.CheckItem(kAutoPlay, globals().auto_play);
    fill_recent(s);
    fill_collection(s);
}

// A song saved over an existing file asks first, under the name the save writes (a name typed
// without the type's extension gets it); "No" keeps the dialog open for another name.
bool confirm_replace(const SelectorState& s, const std::vector<std::string>& paths) {
    if (!s.save || s.kind != "Song" || paths.size() != 1 || s.types.empty()) return true;
    const int32_t index = globals().filter_index[kSelectorSong];
    // An index outside the list falls back to the first type.
    const AudioFileType& type = s.types[index >= 0 && size_t(index) < s.types.size() ? size_t(index) : 0];
    std::string target = paths.front();
    const bool has_extension = std::any_of(type.extensions.begin(), type.extensions.end(),
                                           [&](const std::string& e) { return NameHasExtension(target, e); });
    if (!has_extension && !type.extensions.empty() && type.extensions.front().size() > 1 &&
        type.extensions.front()[0] == '.') {
        // Another three-letter extension is replaced, as the save does; anything else is kept.
        const size_t slash = target.rfind('/');
        // For a type whose first extension is ".abc", "tune.mid" becomes "tune.abc" and "tune"
        // gets the extension added. "tune.001" keeps its ending because a digit follows the dot,
        // giving "tune.001.abc", and "take.live" is kept because its ending is longer. A dot
        // before the last slash belongs to a folder and doesn't count.
        const size_t dot = target.rfind('.');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
            target.size() - dot == 4 && !std::isdigit(uint8_t(target[dot + 1])))
            target.resize(dot);
        target += type.extensions.front();
    }
    struct stat st;
    // A free name needs no question, and a folder of that name isn't treated as a file to replace.
    if (::stat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return true;
    const std::string text = FormatAlertText("[2][\"&\" already exists.|Do you want to replace it?][No|Yes]",
                                             {spec_of(target).name.c_str()});
    // The answer is the button's position counted from 1, so 2 is "Yes".
    return ShowAlert(1, text.c_str()) == 2;
}

bool on_file_ok(SelectorState& s, const std::vector<std::string>& paths) {
    if (!confirm_replace(s, paths)) return false;
    bool added = false;
    for (const std::string& p : paths)
        added |= add_chosen(s, spec_of(p));
    // While collecting, confirming a file only adds it. The false answer keeps the dialog open
    // until the user ends it with kDone.
    if (s.collecting()) {
        fill_collection(s);
        s.dialog->Refresh();
        return false;
    }
    // If nothing new was added, the run isn't marked as done and the dialog stays open.
    if (!added) return false;
    record_recent(s);
    s.done = true;
    return true;
}

void remove_selected(SelectorState& s) {
    std::vector<int> rows = s.dialog->ListSelection(kCollection);
    // Above the limit nothing is removed at all, rather than only the first few.
    if (rows.size() > kSelectorMaxRemoveAtOnce) {
        ShowAlert(1, "[1][Too many items selected.][Cancel]");
        return;
    }
    // Sorted from the highest row down, so that erasing one doesn't shift those still to come. For
    // rows 1 and 3, erasing 1 first would turn row 3 into what was row 4.
    std::sort(rows.rbegin(), rows.rend());
    for (int r : rows)
        if (r >= 0 && size_t(r) < s.chosen.size()) s.chosen.erase(s.chosen.begin() + r);
}

void choose_recent(SelectorState& s) {
    const int index = s.dialog->ComboSelection(kRecentFolders);
    const std::vector<std::string> folders = RecentFolders(s.kind);
    if (index < 0 || size_t(index) >= folders.size()) return;
    // Refers to the local copy of the list, so it stays valid when the folder is removed from the
    // recent ones below.
    const std::string& folder = folders[size_t(index)];
    if (!folder_exists(folder)) {
        const std::string text =
            FormatAlertText("[1][The folder & doesn't exist anymore.][OK]", {folder.c_str()});
        ShowAlert(1, text.c_str());
        RemoveRecentFolder(s.kind, folder);
        fill_recent(s);
        return;
    }
    // Must be set before the dialog ends: FileSelectorRun reads it as soon as the runner returns
    // the restart code.
    s.restart_folder = folder;
    s.dialog->End(kRestartCode);
}

void on_command(SelectorState& s, int id, int code) {
    SelectorDialog& d = *s.dialog;
    // Cases that change the collection or how it is shown leave with break, and the list is
    // refilled and the view refreshed after the switch. The others return directly.
    switch (id) {
    case kAddAll:
        // Folder and name are joined as they are, so the current folder has to end in a slash.
        // Files already in the collection are skipped.
        for (const std::string& name : d.FolderFiles())
            add_chosen(s, spec_of(d.CurrentFolder() + name));
        break;
    case kRemoveFile:
        remove_selected(s);
        break;
    case kCollection:
        // A double click removes the row; other notifications from the list are ignored.
        if (code != kDoubleClicked) return;
        remove_selected(s);
        break;
    case kRemoveAll:
        s.chosen.clear();
        break;
    case kShowPath:
        s.show_paths = !s.show_paths;
        break;
    case kPlay:
        if (s.playing)
            stop_preview(s);
        else
            start_preview(s);
        return;
    case kAutoPlay:
        globals().auto_play = d.IsItemChecked(kAutoPlay);
        return;
    case kFilterUsed:
        globals().options ^= kSelectorFilterUsed;
        return;
    case kAutoExchange: {
        globals().options ^= kSelectorAutoExchange;
        FileSpec spec;
        // Switching the option on passes the current file to the exchange hook at once, without
        // waiting for the next selection.
        if ((globals().options & kSelectorAutoExchange) && globals().preview.exchange &&
            current_file(s, spec))
            globals().preview.exchange(spec);
        return;
    }
    case kDone:
        stop_preview(s);
        record_recent(s);
        // Set before the dialog ends, since the queries depend on it. The code 1 is neither
        // negative nor the restart code, so the run finishes with 0.
        s.done = true;
        d.End(1);
        return;
    case kRecentFolders:
        if (code == kSelectionChosen) choose_recent(s);
        return;
    default:
        return;
    }
    fill_collection(s);
    d.Refresh();
}

void on_selection(SelectorState& s) {
    // While a preview runs, a new selection moves it to the new file even when auto play is off.
    if (globals().auto_play || s.playing) start_preview(s);
    if ((globals().options & kSelectorAutoExchange) && globals().preview.exchange) {
        FileSpec spec;
        if (current_file(s, spec)) globals().preview.exchange(spec);
    }
    show_status(s);
}

int kind_index(uint32_t flags) {
    // Keeps the index inside the three slots of filter_index; kinds above 2 share slot 0.
    return int(flags & 0xFF) <= 2 ? int(flags & 0xFF) : 0;
}

void show_open_failure() {
    const std::string text =
        FormatAlertText("[1][Couldn't open file selector. Reason: &][OK]", {"CDERR_DIALOGFAILURE"});
    ShowAlert(1, text.c_str());
}

} // namespace

void SetSelectorDialogRunner(SelectorDialogRunner runner) {
    globals().runner = std::move(runner);
}
void SetSelectorPreview(SelectorPreview preview) {
    globals().preview = std::move(preview);
}

std::string SelectorKindWord(uint32_t flags) {
    // Only the low byte tells the kind; the higher bits carry options. An empty word marks an
    // unknown kind, and FileSelectorRun refuses to start with it.
    switch (flags & 0xFF) {
    case kSelectorAudio:
        return "Audio";
    case kSelectorSong:
        return "Song";
    case kSelectorOpenTL:
        return "OpenTL";
    default:
        return {};
    }
}

// Orders by volume, then folder, then name, with the sign convention of strcmp; 0 means the same
// file. With ".wav" as the extension, "a.wav" and "a" compare as equal, because the ending is cut
// from whichever name has it.
int FileSelectorCompareSpecs(const FileSpec& a, const FileSpec& b, const std::string& extension) {
    if (a.volume != b.volume) return a.volume < b.volume ? -1 : 1;
    if (int c = strcasecmp(a.folder.c_str(), b.folder.c_str())) return c;
    std::string na = a.name, nb = b.name;
    if (!extension.empty()) {
        if (NameHasExtension(na, extension)) na.resize(na.size() - extension.size());
        if (NameHasExtension(nb, extension)) nb.resize(nb.size() - extension.size());
    }
    return strcasecmp(na.c_str(), nb.c_str());
}

// Returns -1 when the selector could not be run and 0 when the dialog ran, even if the user
// cancelled. Callers must therefore ask FileSelectorChosenSpec whether there is a choice.
int32_t FileSelectorRun(const FileSelectorRequest& request, uint32_t flags, const std::string& preset_name) {
    SelectorGlobals& g = globals();
    const std::string kind = SelectorKindWord(flags);
    if (kind.empty()) {
        ShowAlertFormatted(1, "[1][Unknown File Selector Box Type: %][OK]", {int32_t(flags & 0xFF)});
        return -1;
    }
    // Has to come before the new state is made, because replacing it would destroy the one that
    // the running dialog's handlers refer to.
    if (g.state && g.state->live) {
        ShowAlert(1, "[1][There can be only one!][Cancel]");
        return -1;
    }
    if (request.types.empty()) {
        ShowAlert(1, "[1][Please don't call FileSel with less than one file type!][Cancel]");
        return -1;
    }
    // Discards the result of the previous run, which must have been read by now.
    g.state = std::make_unique<SelectorState>();
    SelectorState& s = *g.state;
    s.flags = flags;
    s.kind = kind;
    s.types = request.types;
    s.preset_name = preset_name;
    s.save = request.save;
    s.live = true;

    SelectorDialogSpec spec;
    const bool audio = kind == "Audio" && !request.save;
    spec.layout = !audio
                      ? SelectorLayoutKind::NonAudio
                      : (s.collecting() ? SelectorLayoutKind::AudioMulti : SelectorLayoutKind::AudioSingle);
    spec.save = request.save;
    spec.multi_select = s.collecting();
    spec.title = request.title;
    // A folder given by the caller wins over the most recently used one.
    spec.folder = request.folder.empty() ? MostRecentFolder(kind) : request.folder;
    spec.name = s.collecting() ? std::string() : preset_name;
    spec.filters = AudioFileDialogFilters(request.types, request.save ? 1 : 0);
    spec.filter_index = request.filter_index;

    SelectorEvents events;
    // Every notification first takes the dialog the runner handed over.
    auto bind = [&s, &events] {
        s.dialog = events.dialog;
        return s.dialog != nullptr;
    };
    // The handlers refer to local variables of this function, so the runner must not call them
    // after it has returned for good.
    events.init = [&s, bind] {
        if (bind()) on_init(s);
    };
    events.file_ok = [&s, bind](const std::vector<std::string>& paths) {
        return bind() && on_file_ok(s, paths);
    };
    // Needs no dialog, only the slot of this kind. The value is read again on a restart and after
    // the loop.
    events.type_change = [&g, flags](int index) { g.filter_index[kind_index(flags)] = index; };
    events.folder_change = [&s, bind](const std::string&) {
        if (!bind()) return;
        // Puts the preset name back after a change of folder, or empties the field while
        // collecting.
        s.dialog->SetFileName(s.collecting() ? std::string() : s.preset_name);
        show_status(s);
    };
    events.selection_change = [&s, bind] {
        if (bind()) on_selection(s);
    };
    events.command = [&s, bind](int id, int code) {
        if (bind()) on_command(s, id, code);
    };
    // Stops the sound however the dialog was closed.
    events.destroy = [&s] { stop_preview(s); };

    // Lasts until the function returns, so the modal state isn't interrupted between two openings
    // of the dialog.
    ModalScope modal;
    int32_t result = 0;
    if (g.surface_opened) g.surface_opened();
    for (;;) {
        g.filter_index[kind_index(flags)] = spec.filter_index;
        if (!g.runner) {
            show_open_failure();
            result = -1;
            break;
        }
        const int code = g.runner(spec, events);
        // The dialog is gone once the runner returns. Clearing both pointers keeps later code from
        // using it and makes bind wait for the next one.
        s.dialog = nullptr;
        events.dialog = nullptr;
        if (code < 0) {
            show_open_failure();
            result = -1;
            break;
        }
        // Only the restart code goes round again; each other code that isn't negative ends the
        // loop, whether the user chose or cancelled.
        if (code != kRestartCode) break;
        spec.folder = s.restart_folder;
        spec.name.clear();
        // Takes over the filter last picked in the dialog that just closed. The files collected so
        // far stay in the state and show up again.
        spec.filter_index = g.filter_index[kind_index(flags)];
    }
    // The loop is left only by break, so the closing hook also runs after a failure and matches
    // the opening one.
    if (g.surface_closed) g.surface_closed();
    g.type_index = g.filter_index[kind_index(flags)];
    // From here on the state may be freed or replaced, while its files can still be queried.
    s.live = false;
    return result;
}

void SetFileSelectorSurfaceHooks(void (*opened)(), void (*closed)()) {
    globals().surface_opened = opened;
    globals().surface_closed = closed;
}

int32_t FileSelectorSelectionCount() {
    const auto& s = globals().state;
    // Counts nothing after a cancel, even if files had been collected by then.
    return s && s->done ? int32_t(s->chosen.size()) : 0;
}

bool FileSelectorChosenSpec(FileSpec& spec) {
    const auto& s = globals().state;
    if (!s || !s->done || s->chosen.empty()) return false;
    spec = s->chosen.front();
    return true;
}

std::vector<FileSpec> FileSelectorChosenFiles() {
    const auto& s = globals().state;
    return s && s->done ? s->chosen : std::vector<FileSpec>{};
}

int32_t FileSelectorLastSpec(FileSpec& spec) {
    const auto& s = globals().state;
    // Tells three cases apart: -1 without a state, 0 when nothing was chosen, otherwise the type
    // found for the chosen name. A negative type index is raised to 0, as the cast to size_t would
    // make it huge.
    if (!s) return -1;
    if (!FileSelectorChosenSpec(spec)) return 0;
    return int32_t(FileTypeOfName(spec.name, s->types, size_t(std::max(0, globals().type_index))));
}

void FileSelectorFreeState() {
    // A live state is left alone, so a call from inside a running dialog does no harm to its
    // handlers.
    if (globals().state && !globals().state->live) globals().state.reset();
}

void FileSelectorCleanup() {
    FileSelectorFreeState();
}

bool FileSelectorOpen() {
    return globals().state && globals().state->live;
}

int32_t FileSelectorTypeIndex(int32_t value, bool set) {
    // Serves as setter and getter in one: the value is ignored unless set is true, and the current
    // one is returned either way.
    if (set) globals().type_index = value;
    return globals().type_index;
}

int32_t FileSelectorPreviewOption(int32_t value, bool set) {
    if (set) globals().preview_option = value;
    return globals().preview_option;
}

uint16_t FileSelectorOptionWord() {
    return globals().options;
}
void SetFileSelectorOptionWord(uint16_t bits) {
    globals().options = bits;
}

bool RunFileSelector(const FileSelectorRequest& request, uint32_t flags, FileSelectorResult& out) {
    out = FileSelectorResult{};
    // The spec and its type are copied to the result before the state is freed below; afterwards
    // the queries find nothing.
    if (FileSelectorRun(request, flags, {}) == 0 && FileSelectorChosenSpec(out.spec)) {
        out.chosen = true;
        out.type = FileTypeOfName(out.spec.name, request.types, size_t(std::max(0, globals().type_index)));
    }
    FileSelectorFreeState();
    return out.chosen;
}

int32_t ChooseAudioFileWithSelector(const std::vector<AudioFileType>& types) {
    FileSelectorRequest request;
    request.title = "Select Audio Files";
    request.types = types;
    request.filter_index = globals().filter_index[kSelectorAudio];
    // Unlike the other wrappers, this one leaves the state in place, so the caller can fetch the
    // whole collection with FileSelectorChosenFiles and then free it.
    if (FileSelectorRun(request, kSelectorAudio | 0x300, {}) != 0) return -1;
    FileSpec first;
    return FileSelectorChosenSpec(first) ? int32_t(FileTypeOfName(first.name, types, 0)) : 0;
}

namespace {

bool ask_file_with_selector(bool save, FileSpec& spec, uint32_t flags,
                            const std::vector<AudioFileType>& types, int32_t& type_index,
                            const std::string& title) {
    FileSelectorRequest request;
    request.title = title;
    request.folder = spec.folder;
    request.types = types;
    request.filter_index = type_index;
    request.save = save;
    bool chosen = false;
    // Passes on only the kind byte, dropping the option bits above it. The old folder and name
    // serve as the starting point. After a cancel the spec and the type index keep their values,
    // since both are written only for a confirmed choice.
    if (FileSelectorRun(request, flags & 0xFF, spec.name) == 0 && FileSelectorChosenSpec(spec)) {
        chosen = true;
        type_index = globals().type_index;
    }
    FileSelectorFreeState();
    return chosen;
}

} // namespace

bool AskSaveFileWithSelector(FileSpec& spec, uint32_t flags, const std::vector<AudioFileType>& types,
                             int32_t& type_index, const std::string& title) {
    return ask_file_with_selector(true, spec, flags, types, type_index, title);
}

bool AskOpenFileWithSelector(FileSpec& spec, uint32_t flags, const std::vector<AudioFileType>& types,
                             int32_t& type_index, const std::string& title) {
    return ask_file_with_selector(false, spec, flags, types, type_index, title);
}

} // namespace mizar::app
