#pragma once
// The program's file selector: one chooser at a time for audio files (one, or many collected in a
// list), songs or OpenTL files, with the recent folders of its kind, preview buttons and the
// collection. The logic lives here; the dialog itself is the window layer's, reached through the
// SelectorDialog interface that the program installs (tests install a fake). GUI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/platform/audio_files.h"
#include "app/platform/file_layer.h"

namespace mizar::app {

// Kinds (the flags' low byte) and flags of a selector request.
constexpr uint32_t kSelectorAudio = 0, kSelectorSong = 1, kSelectorOpenTL = 2;
constexpr uint32_t kSelectorCollect = 0x100;
constexpr int32_t kSelectorMultiNameBytes = 10000;
constexpr size_t kSelectorMaxRemoveAtOnce = 512;

// The dialog's control numbers.
namespace selector_ids {
constexpr int kOk = 1, kCancel = 2;
constexpr int kAddAll = 1033, kRemoveAll = 1034, kShowPath = 1035, kPlay = 1036, kRemoveFile = 1037,
              kDone = 1038;
constexpr int kFilterUsed = 1053, kAutoExchange = 1054, kAutoPlay = 1055;
constexpr int kRecentLabel = 1117, kStatus = 1118, kCollection = 1134, kRecentFolders = 1151;
constexpr int kClicked = 0, kSelectionChosen = 1, kDoubleClicked = 2;
} // namespace selector_ids

// Selector option bits kept with the preferences.
constexpr uint16_t kSelectorFilterUsed = 0x1, kSelectorAutoExchange = 0x2;

struct FileSelectorRequest {
    std::string title;
    std::string folder;               // empty: the kind's most recent folder
    std::vector<AudioFileType> types; // at least one
    int32_t filter_index = 0;
    bool save = false;
};

struct FileSelectorResult {
    bool chosen = false;
    uint32_t type = 0;
    FileSpec spec;
};

// --- The dialog as the selector sees it ---
enum class SelectorLayoutKind { NonAudio, AudioSingle, AudioMulti };

struct SelectorDialogSpec {
    SelectorLayoutKind layout = SelectorLayoutKind::NonAudio;
    bool save = false;
    bool multi_select = false;
    std::string title, folder, name;
    std::vector<FileFilter> filters;
    int32_t filter_index = 0;
};

class SelectorDialog {
public:
    virtual ~SelectorDialog() = default;
    virtual void SetItemText(int id, const std::string& text) = 0;
    virtual void EnableItem(int id, bool enabled) = 0;
    virtual void ShowItem(int id, bool shown) = 0;
    virtual void CheckItem(int id, bool checked) = 0;
    virtual bool IsItemChecked(int id) = 0;
    virtual void SetItems(int id, const std::vector<std::string>& items, int selected) = 0;
    virtual int ComboSelection(int id) = 0;
    virtual std::vector<int> ListSelection(int id) = 0;
    virtual std::string CurrentFolder() = 0;
    virtual std::vector<std::string> FolderFiles() = 0;   // names shown in the current folder
    virtual std::vector<std::string> SelectedFiles() = 0; // full paths
    virtual void SetFileName(const std::string& name) = 0;
    virtual void Refresh() = 0;
    virtual void End(int code) = 0;
};

// The notifications the dialog sends, set by the selector before the run.
struct SelectorEvents {
    SelectorDialog* dialog = nullptr; // the runner sets it before init
    std::function<void()> init;
    std::function<bool(const std::vector<std::string>& paths)> file_ok; // true closes
    std::function<void(int filter_index)> type_change;
    std::function<void(const std::string& folder)> folder_change;
    std::function<void()> selection_change;
    std::function<void(int control, int code)> command;
    std::function<void()> destroy;
};

// Shows the dialog and answers 1 (closed by file_ok), 0 (Cancel), a code given to End, or -1
// when no dialog could be shown.
using SelectorDialogRunner = std::function<int(const SelectorDialogSpec&, SelectorEvents&)>;
void SetSelectorDialogRunner(SelectorDialogRunner runner);

// The preview of audio files (the wave player) and the exchange target; none is set by default.
struct SelectorPreview {
    std::function<bool(const FileSpec&)> play; // true while it plays
    std::function<void()> stop;
    std::function<void(const FileSpec&)> exchange;
};
void SetSelectorPreview(SelectorPreview preview);

// --- The selector ---
// Runs the selector and reports whether a file was chosen; the state is freed afterwards.
bool RunFileSelector(const FileSelectorRequest& request, uint32_t flags, FileSelectorResult& out);
// Runs it and keeps the chosen files until FileSelectorFreeState. 0 when it ran, else the refusal
// (-1 after its alert).
int32_t FileSelectorRun(const FileSelectorRequest& request, uint32_t flags, const std::string& preset_name);
int32_t FileSelectorSelectionCount();
bool FileSelectorChosenSpec(FileSpec& spec);
std::vector<FileSpec> FileSelectorChosenFiles();
// -1 when no state exists; else the first chosen file's type (0 when none was chosen).
int32_t FileSelectorLastSpec(FileSpec& spec);
void FileSelectorFreeState();
void FileSelectorCleanup();
int32_t FileSelectorTypeIndex(int32_t value, bool set);
int32_t FileSelectorPreviewOption(int32_t value, bool set);
uint16_t FileSelectorOptionWord();
void SetFileSelectorOptionWord(uint16_t bits);
bool FileSelectorOpen();
// Called when the selector's dialog opens and when it has closed (the control surfaces show that
// one is open); null: nothing.
void SetFileSelectorSurfaceHooks(void (*opened)(), void (*closed)());
// The audio selector collecting many files, in the remembered folder; the first file's type, 0
// when nothing was chosen, -1 when refused.
int32_t ChooseAudioFileWithSelector(const std::vector<AudioFileType>& types);
// Compares two chosen files: folder and name without case; with `extension` a name carrying it
// also matches the other without it. 0 when equal.
int FileSelectorCompareSpecs(const FileSpec& a, const FileSpec& b, const std::string& extension = {});
// The kind's word of the recent-folder values: "Audio", "Song", "OpenTL"; empty for others.
std::string SelectorKindWord(uint32_t flags);

// The save and open dialogs through the selector of a kind: the spec's folder (empty: the kind's
// most recent) and name are offered; true with the chosen spec and the filter index taken.
bool AskSaveFileWithSelector(FileSpec& spec, uint32_t flags, const std::vector<AudioFileType>& types,
                             int32_t& type_index, const std::string& title);
bool AskOpenFileWithSelector(FileSpec& spec, uint32_t flags, const std::vector<AudioFileType>& types,
                             int32_t& type_index, const std::string& title);

} // namespace mizar::app
