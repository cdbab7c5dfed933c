#pragma once
// The record path dialog's content: the recording options, the path mode, one row per record
// path (the global one, or one per group of 16 track channels of each family with tracks) with
// its name, folder popup and free space, and the ReCycle audio folder. The window draws these.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::audio {

constexpr int kRecordPathDialogWidth = 350, kRecordPathDialogBaseHeight = 216, kRecordPathRowHeight = 37;
constexpr const char* kRecordPathDialogTitle = " Set Audio Record Path ... ";
constexpr uint32_t kReCycleOptions = 43285, kReCycleFolder = 43286;
constexpr uint8_t kReCycleInSongFolder = 0x01;
constexpr size_t kReCycleFolderMax = 255;

struct RecordPathRow {
    std::string title;                   // "Global", or the family's name and the group's track range
    int family = -1, first_channel = -1; // family -1: the global record
    bool valid = false;                  // a record with its name
    std::string name;                    // the record's name, or "No Record path"
    std::vector<std::string> popup;      // the folder up to each of its elements
    std::string free_text;               // the drive's free space; empty without a valid record
};
std::vector<RecordPathRow> RecordPathDialogRows();
inline int RecordPathDialogHeight(int rows) {
    return kRecordPathDialogBaseHeight + kRecordPathRowHeight * rows;
}

// The popup's entries: entry n is the folder up to and including its n-th element. POSIX
// folders split at '/', the original platform's at '\' (the drive first) or at ':' (after the
// volume name).
std::vector<std::string> RecordPathPopupEntries(const std::string& folder);
// The text cut to `width` by `measure`: characters dropped from its end until it fits with
// "..." appended.
std::string RecordPathCutText(const std::string& text, int width, int (*measure)(const std::string&));
// Free bytes of the file system holding `folder`; -1 when it cannot be asked.
int64_t RecordFolderFreeBytes(const std::string& folder);

// The recording options (bits of preferences offset 8784), the minutes and the path mode;
// every change marks the preferences changed.
bool RecordOptionOn(uint8_t bit);
void RecordOptionSet(uint8_t bit, bool on);
int RecordMinutes();
void RecordMinutesSet(int minutes);
int RecordPathMode();
void RecordPathModeSet(int mode);
bool ReCycleInSongFolder();
void ReCycleInSongFolderSet(bool on);
std::string ReCycleFolder();
// The ReCycle line: "Using song path for ReCycle Audio data", or the global folder (or "No
// global ReCycle path").
std::string ReCycleLineText();

struct RecordPathDialogHooks {
    void (*open_window)() = nullptr; // the window shows RecordPathDialogRows
    void (*redraw)() = nullptr;
    // The folder selector (prompt, name hint): the chosen folder; false when cancelled.
    bool (*choose_folder)(const std::string& prompt, const std::string& hint, std::string* folder) = nullptr;
};
RecordPathDialogHooks& RecordPathDialogHooksOf();

// Opens the dialog; unless recording, the record files are closed and deleted first.
void RecordPathDialogOpen();
// " OK ": unless recording, the record files are made again.
void RecordPathDialogOk();
// A row's "Set" button: ignored while recording; the family must be present.
int RecordPathRowClick(const RecordPathRow& row);
// The ReCycle folder's "Set" button.
int ReCycleFolderChoose();

} // namespace mizar::audio
