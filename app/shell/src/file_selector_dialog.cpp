/*
 * Connects the shell's file selector to the dialog of the window layer. RunSelectorDialogInWindow
 * translates the shell's description into the gui one, gives the event handlers an object through
 * which they reach the dialog, and runs it. InstallFileSelectorDialog registers that runner
 * together with the sound preview and the audio save dialog, so it has to run before code that
 * relies on them.
 */
#include "app/file_selector_dialog.h"

#include "app/shell_globals.h"
#include "platform/audio/notification_sound.h"
#include "platform/gui/file_selector.h"

namespace mizar::app {
namespace {

namespace ids = selector_ids;
namespace gs = gui::selector;
// Item ids and notification codes cross between the two layers as plain numbers with no
// translation, so a value changed on one side alone must stop the build.
static_assert(ids::kOk == gs::kOk && ids::kAddAll == gs::kAddAll && ids::kRemoveAll == gs::kRemoveAll &&
              ids::kShowPath == gs::kShowPath && ids::kPlay == gs::kPlay &&
              ids::kRemoveFile == gs::kRemoveFile && ids::kDone == gs::kDone &&
              ids::kFilterUsed == gs::kFilterUsed && ids::kAutoExchange == gs::kAutoExchange &&
              ids::kAutoPlay == gs::kAutoPlay && ids::kStatus == gs::kStatus &&
              ids::kCollection == gs::kCollection && ids::kRecentFolders == gs::kRecentFolders &&
              ids::kClicked == gs::kClicked && ids::kSelectionChosen == gs::kSelectionChosen &&
              ids::kDoubleClicked == gs::kDoubleClicked);

// The selector's view of the one dialog the window layer shows.
struct WindowSelectorDialog : SelectorDialog {
    // These overrides hold no state and pass ids through unchanged; they all act on whichever
    // dialog the gui layer currently has.
    void SetItemText(int id, const std::string& text) override { gui::SelectorSetItemText(id, text); }
    void EnableItem(int id, bool on) override { gui::SelectorEnableItem(id, on); }
    void ShowItem(int id, bool on) override { gui::SelectorShowItem(id, on); }
    void CheckItem(int id, bool on) override { gui::SelectorCheckItem(id, on); }
    bool IsItemChecked(int id) override { return gui::SelectorIsItemChecked(id); }
    void SetItems(int id, const std::vector<std::string>& items, int selected) override {
        gui::SelectorSetItems(id, items, selected);
    }
    int ComboSelection(int id) override { return gui::SelectorComboSelection(id); }
    std::vector<int> ListSelection(int id) override { return gui::SelectorListSelection(id); }
    std::string CurrentFolder() override { return gui::SelectorCurrentFolder(); }
    std::vector<std::string> FolderFiles() override { return gui::SelectorFolderFiles(); }
    std::vector<std::string> SelectedFiles() override { return gui::SelectorSelectedFiles(); }
    void SetFileName(const std::string& name) override { gui::SelectorSetFileName(name); }
    void Refresh() override { gui::SelectorRefresh(); }
    void End(int code) override { gui::EndFileSelector(code); }
};

// Kinds other than the two audio ones, including any added later, get the NonAudio layout.
gui::SelectorLayout layout_of(SelectorLayoutKind k) {
    switch (k) {
    case SelectorLayoutKind::AudioSingle:
        return gui::SelectorLayout::AudioSingle;
    case SelectorLayoutKind::AudioMulti:
        return gui::SelectorLayout::AudioMulti;
    default:
        return gui::SelectorLayout::NonAudio;
    }
}

} // namespace

int RunSelectorDialogInWindow(const SelectorDialogSpec& spec, SelectorEvents& events) {
    gui::FileSelectorSpec g;
    g.layout = layout_of(spec.layout);
    g.save = spec.save;
    g.multi_select = spec.multi_select;
    g.title = spec.title;
    g.folder = spec.folder;
    g.name = spec.name;
    for (const FileFilter& f : spec.filters)
        g.filters.push_back({f.name, f.patterns});
    g.filter_index = spec.filter_index;
    g.owner = Shell().frameWindow;

    WindowSelectorDialog dialog;
    // The handlers reach the dialog through this pointer, so it is set before the dialog runs. It
    // points at a local and is good only until this function returns.
    events.dialog = &dialog;
    gui::FileSelectorHook hook;
    hook.init = events.init;
    hook.file_ok = events.file_ok;
    hook.type_change = events.type_change;
    hook.folder_change = events.folder_change;
    hook.selection_change = events.selection_change;
    hook.command = events.command;
    hook.destroy = events.destroy;
    return gui::RunFileSelectorDialog(g, hook);
}

// The preview is stopped through StopNotificationSound, so it shares its stop with the
// notification sounds: ending one ends the other.
void InstallFileSelectorDialog() {
    SetSelectorDialogRunner(RunSelectorDialogInWindow);
    // Play previews a WAVE file on the first device that opens, as the notification sounds play.
    SetSelectorPreview({[](const FileSpec& spec) { return platform::PlaySoundFile(spec.path()); },
                        [] { platform::StopNotificationSound(); }, nullptr});
    SetAudioSaveDialog([](FileSpec& spec, const std::string& filter, const std::string& title) {
        // One type: the filter's extension ("*.wav?") names it.
        std::string ext = filter;
        // "*.wav?" loses its star to become ".wav?", then its question mark to become ".wav". A
        // filter without these marks passes unchanged, and the empty tests matter because front()
        // and back() are undefined on an empty string.
        if (!ext.empty() && ext.front() == '*') ext.erase(0, 1);
        if (!ext.empty() && ext.back() == '?') ext.pop_back();
        // The list below has one type, so zero is the only index that fits; the variable is not
        // read after the call.
        int32_t index = 0;
        return AskSaveFileWithSelector(spec, kSelectorAudio, {{kAudioTypeWave, "Audio File", {ext}}}, index,
                                       title);
    });
}

} // namespace mizar::app
