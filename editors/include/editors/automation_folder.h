#pragma once
// The song's automation folder: one track per automated environment object, ordered by the
// objects' keys, each launching one " *Automation" sequence at the song start that holds the
// object's automation events. Creation, the tidy that keeps the tracks in step with the
// environment, the mode-setting operations and the "Track Automation" commands. Current song, GUI
// thread only.
#include <cstdint>

#include "song/arena.h"

namespace mizar::editors {

constexpr const char* kAutomationFolderName = " Automation";
constexpr const char* kAutomationSequenceName = " *Automation";
constexpr int kMaxAutomationTracks = 900; // creation refuses beyond
constexpr int kTidyTrackLimit = 880, kTidyAddLimit = 500;
constexpr int kMessageAutomationChanged = 524;
constexpr const char* kAlertTooManyTracks = "[1][Too many automation tracks.][Cancel]";
constexpr const char* kAlertNoAutomationMemory =
    "[1][Not enough memory to create Track Automation data.][Cancel]";
constexpr const char* kAlertNoAutomationData =
    "[1][There is no automation data for the current track.][Cancel]";
constexpr const char* kAlertWriteAll =
    "[1][Set All Tracks To Write Mode and erase everything?|Please use 'Touch' or 'Latch' to change only "
    "the current parameter.][Cancel|Touch|Latch|Write]";
constexpr const char* kAlertWriteWarning =
    "[1][Warning!|'Write' mode erases multiple parameters in one go without touching anything!|In most "
    "cases it is better to use 'Latch' or 'Touch'.][OK]";

struct AutomationFolderState {
    bool changed = false;             // set by every write, cleared by PostAutomationChanged
    bool too_many_shown = false;      // the alert comes once a run
    bool write_all_asks = true;       // the all-tracks Write question, until answered "Write"
    bool write_warning_shown = false; // the mode field's warning, once a run
    bool tidy_pending = false;
};
AutomationFolderState& AutomationFolders();
void ResetAutomationFolders();

// The folder the song header names (+62) when that is a folder sequence; else 0 (none).
int32_t AutomationFolder();
// The same for any song (the engine reads its own song's folder through it).
int32_t AutomationFolderIn(song::SongArena* song);
// Makes the folder when missing and tidies it. The folder, or 0 after the memory alert.
int32_t AutomationEnsureFolder();
// The same, and each automation sequence's length refreshed to its last event.
int32_t AutomationEnsureFolderAndSync();
// The tidy alone (Algorithms of the folder): answers whether anything changed.
bool TidyAutomationFolder(int32_t folder);

// The object's automation sequence (the one launched on its folder track), or -1.
int32_t AutomationSequenceOfTrack(int32_t object);
// The track of the folder with the object, or 0.
int AutomationTrackOfObject(int32_t folder, int32_t object);
// Where a key belongs in the folder: the current track when its key is that key; else the track
// whose key equals it; else, among the tracks of its group, the first whose sort value is above
// the key's, or the last below it; -2 when none fits.
int AutomationFindTrackForKey(int32_t folder, int32_t key);
// The object's automation sequence, made with its track (at its key's place) and launch when
// missing; -1 when it cannot be (not automatable, too many tracks, no memory).
int32_t AutomationCreateTrack(int32_t object, bool select = true);
// Message 524 with the value; the changed flag is cleared.
void PostAutomationChanged(intptr_t value);

// Mode setting: op 0 changes every object in `old_mode` to `new_mode` and counts them; 1 sets
// `new_mode` on every automatable object; 2 answers whether some object is not in `new_mode`.
// `folder` >= 0 covers the objects of that folder's tracks instead of every object of the song.
int AutomationSetModes(int op, int new_mode, int old_mode, int32_t folder = -1);
// At stop: every object in Write changes to the "'Write' mode changes to:" setting; message 524
// when any changed. The number changed.
int AutomationWriteModesAtStop();
// The mode of the current track's object, -1 without one.
int CurrentTrackAutomationMode();

// An object's mode field set to `mode` by a choice: Write warns once a run. With `modifier`,
// Write asks the all-tracks question first (Cancel keeps the old mode; Touch or Latch take its
// place) and every track of `folder` (< 0: the song's current folder) whose object was in the
// object's old mode gets the new one. Message 524 when anything changed; whether it did.
bool AutomationModeFieldChoose(int32_t object, int mode, bool modifier, int32_t folder = -1);
// The popup of the six modes at a screen point, the current one checked: the mode chosen, or -1.
int AutomationModeMenu(int current, int32_t screen_x, int32_t screen_y, void* owner);
// A click on an object's mode field: the menu, then the choice.
bool AutomationModeFieldClick(int32_t object, int32_t screen_x, int32_t screen_y, void* owner, bool modifier,
                              int32_t folder = -1);

// The "Track Automation" commands by their code (the low byte of the argument); with bit 0x200
// the mode commands answer their check state.
int AutomationSelectParameter(int argument);
// Installs the commands under their key-command numbers.
void InstallAutomationCommands();

} // namespace mizar::editors
