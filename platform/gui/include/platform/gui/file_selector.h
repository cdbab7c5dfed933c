#pragma once
// The program's own file selector: a chooser drawn by the window layer (never the desktop's), with
// the extra controls of three layouts: a recent-folder list for every kind, preview buttons for
// audio files and, when many audio files are collected, a collection list with its buttons.
// A hook object gets the dialog's notifications, as a hook procedure would, and works its
// controls by number through the Selector* calls, which act on the one selector showing.
// GUI thread only.
#include "platform/gui/window.h"

#include <functional>
#include <string>
#include <vector>

namespace mizar::gui {

enum class SelectorLayout { NonAudio, AudioSingle, AudioMulti };

// Control numbers of the layouts.
namespace selector {
constexpr int kOk = 1, kCancel = 2;
constexpr int kAddAll = 1033, kRemoveAll = 1034, kShowPath = 1035, kPlay = 1036, kRemoveFile = 1037,
              kDone = 1038;
constexpr int kFilterUsed = 1053, kAutoExchange = 1054, kAutoPlay = 1055;
constexpr int kRecentLabel = 1117, kStatus = 1118, kFileView = 1120, kCollection = 1134, kFileTypes = 1136,
              kRecentFolders = 1151, kFileName = 1152;
// Notification codes of on_command: a button or check box was pressed, a list entry chosen in a
// combo box, a list entry double-clicked.
constexpr int kClicked = 0, kSelectionChosen = 1, kDoubleClicked = 2;
} // namespace selector

struct SelectorFilter {
    std::string name;
    std::string patterns; // "*.wav;*.aif"
};

struct FileSelectorSpec {
    SelectorLayout layout = SelectorLayout::NonAudio;
    bool save = false;
    bool multi_select = false; // the file view takes several files at once
    std::string title;
    std::string folder; // ends in '/' or not
    std::string name;   // the name offered in the name field
    std::vector<SelectorFilter> filters;
    int filter_index = 0; // 0-based
    HWND owner = nullptr;
};

struct FileSelectorHook {
    std::function<void()> init;
    // The user accepted these paths (from the view or the name field). True ends the dialog.
    std::function<bool(const std::vector<std::string>& paths)> file_ok;
    std::function<void(int filter_index)> type_change;
    std::function<void(const std::string& folder)> folder_change;
    std::function<void()> selection_change;
    std::function<void(int control, int code)> command;
    std::function<void()> destroy;
    // Whether the view lists this file (a full path); unset lists every file of the filter.
    std::function<bool(const std::string& path)> show_file;
};

// Shows the selector and runs a nested loop until it ends. Answers 1 when file_ok ended it, 0 for
// Cancel, or the code given to EndFileSelector; -1 when no window system runs or one shows.
int RunFileSelectorDialog(const FileSelectorSpec& spec, const FileSelectorHook& hook);
bool FileSelectorShowing();
void EndFileSelector(int code);

// --- The controls of the selector showing (no effect and empty answers when none shows) ---
void SelectorSetItemText(int id, const std::string& text);
std::string SelectorItemText(int id);
void SelectorEnableItem(int id, bool enabled);
bool SelectorIsItemEnabled(int id);
void SelectorShowItem(int id, bool shown);
bool SelectorIsItemShown(int id);
void SelectorCheckItem(int id, bool checked);
bool SelectorIsItemChecked(int id);
// Combo boxes (the recent folders) and list boxes (the collection).
void SelectorSetItems(int id, const std::vector<std::string>& items, int selected = -1);
std::vector<std::string> SelectorItems(int id);
int SelectorComboSelection(int id);
std::vector<int> SelectorListSelection(int id);
void SelectorSelectListItems(int id, const std::vector<int>& rows);

// The folder the view shows (ending in '/') and its files that the current filter shows.
std::string SelectorCurrentFolder();
void SelectorSetFolder(const std::string& folder);
std::vector<std::string> SelectorFolderFiles();
// The files selected in the view, as full paths.
std::vector<std::string> SelectorSelectedFiles();
void SelectorSetFileName(const std::string& name);
std::string SelectorFileName();
int SelectorFilterIndex();
// Lists the folder again (the view's F5).
void SelectorRefresh();

// --- Acting as the user would, for tests and the program's own automation ---
// Presses a button or toggles a check box.
void SelectorClick(int id);
void SelectorChooseItem(int id, int index); // a combo box entry
void SelectorDoubleClickItem(int id, int row);
void SelectorSelectFiles(const std::vector<std::string>& names);
void SelectorChooseFilter(int index);
// Runs `action` once the next selector has shown (before the user could act).
void WhenFileSelectorShows(std::function<void()> action);
// The selector window's picture, for screenshots.
bool GrabFileSelectorToPng(const std::string& path);

} // namespace mizar::gui
