#pragma once
// A score window's own data beside its content record: the staff table (every staff shown: which
// sequence, which staff of its style, which vertical slot, which span of map time), the x map,
// the instrument set shown and the update flags; the table's building from the folder tree and
// the vertical arrangement; and the current-staff context the layout reads after SelectScoreStaff.
// The table lives in a Handle whose growth keeps the score's memory reserve. GUI thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/platform/handles.h"
#include "score/layout/xmap.h"
#include "song/arena.h"

namespace mizar::score {

constexpr uint16_t kScoreWindowTypeWord = 28744;
constexpr uint32_t kScoreWindowDataBytes = 17040; // what a new window's data needs at least
constexpr uint32_t kStaffTableBlock = 1040, kStaffTableSlack = 105;
constexpr uint32_t kXMapBytes = 1000;
constexpr int16_t kScoreLeftMargin = 114;
constexpr int32_t kFourFourBar = 3840 * 256;
constexpr int32_t kStaffRounding = 120 * 256; // staff spans start and end on 120-tick steps
constexpr uint8_t kFolderPlaceholder = 255;
constexpr int32_t kGlobalStaff = -2;
constexpr int32_t kRootFolderNumber = 4;
constexpr int32_t kFirstStavesObject = 16; // tracks on this object come first in a folder's score

constexpr const char* kAlertNoScoreMemory = "[3][No Memory | for Score Window][ Cancel ]";
constexpr const char* kAlertVoiceHandle = "[1][increasing Voice handle][OK]";

// View flags of a score window (content word xmap::kViewFlags).
namespace scoreview {
constexpr uint16_t kAllTracks = 0x200, kHiddenStaves = 0x400, kPageView = 0x800;
}
// Update flags of a score window.
namespace scoreupdate {
constexpr uint16_t kRebuildPending = 0x08, kCreationFailed = 0x40, kSequenceChanged = 0x5A2;
constexpr uint16_t kCreated = 440;
} // namespace scoreupdate
// The score settings' layout flags (byte ss::kLayoutFlags).
namespace scorelayout {
constexpr uint8_t kShowMuted = 0x01, kHideMarked = 0x04, kShowAliases = 0x20, kAliasEditing = 0x40;
}
// Launch and sequence header bits the score's filters read.
constexpr uint8_t kLaunchMuted = 0x01, kLaunchMarkedHidden = 0x10, kSequenceHidden = 0x08;

// One staff of the table (memory only: kept in the table's Handle as it stands).
struct ScoreStaffRecord {
    int16_t space_above = 0, space_below = 0;
    uint32_t merge_cursor = 0; // the linear view's place in the staff's display list
    int16_t merge_front = 0, merge_behind = 0;
    int32_t sequence = 0;
    int16_t transposition = 0; // semitones the folders add on the way down
    uint8_t staff_index = 0;   // in the sequence's style; kFolderPlaceholder for a folder
    uint8_t contributed = 0;   // staves of the sequence so far, less one
    uint16_t slot = 0;         // staves of one slot share a line; from 1
    uint16_t instrument = 0;
    int16_t set_index = -1;
    int16_t continues = -1; // the record of the previous table this one carries on
    int16_t continued_by = -1, spare_link = -1;
    int8_t key = 0;
    uint8_t clef = 0;
    int16_t voice_offset = 0;
    int32_t first = 0, end = 0; // map time, rounded down to kStaffRounding
    int32_t top = 0;            // score units at the score size percentage
};
// The table's end marker: a record whose first position is -1.
constexpr int32_t kStaffTableEnd = -1;

struct ScoreWindowData {
    uint8_t* content = nullptr;
    int32_t instrument_set = 0; // 0 every instrument; negative: the negated instrument alone
    app::Handle staff_table = nullptr;
    app::Handle xmap_handle = nullptr; // the map's memory share; the points are in `xmap`
    ScoreXMap xmap;
    int32_t built_for = 0;
    int32_t staff_count = -1, slot_count = 0, height = 0;
    int32_t selected_staff = -1;
    uint16_t update_flags = 0;
    int32_t first_visible = 0;
    std::array<uint8_t, 20> staff_order{}; // entries 1..19
    int32_t vertical_scroll = 0, window_height = 0;
    // The shown range (ComputeShownRange).
    int32_t origin = 0, end = 0, transposition = 0;
    std::vector<ScoreStaffRecord> previous; // the table before the last rebuild, for links
    int32_t extent_width = 0, extent_height = 0;
};

// The current-staff context SelectScoreStaff fills.
struct CurrentStaff {
    int32_t index = -1;
    ScoreStaffRecord record;
    int32_t sequence = 0;
    int32_t offset = 0; // the sequence's first position in map time
    int32_t y = 0;
    std::array<uint8_t, 40> stave{};
    int32_t lines = 5, height = 0, top_line_offset = 0;
    int32_t font_size = 8;
    bool global = false;
};

// What the score window and the shell provide; unset entries do nothing.
struct ScoreWindowHooks {
    void (*close_window)(uint8_t* content) = nullptr;
    bool (*follows_song_position)(const uint8_t* content) = nullptr;
    void (*take_subject)(uint8_t* content) = nullptr; // the view engine takes the new subject
    // Whether a style or instrument-set change is still to be applied (the build then defers).
    bool (*change_pending)() = nullptr;
    void (*request_rebuild)() = nullptr;
};

struct ScoreWindowsState {
    std::vector<std::unique_ptr<ScoreWindowData>> windows;
    ScoreWindowData* current = nullptr;
    CurrentStaff staff;
    ScoreWindowHooks hooks;
};
ScoreWindowsState& ScoreWindows();
void ResetScoreWindows(); // frees every window's data

// The data of a window, null before CreateScoreWindowData made it.
ScoreWindowData* ScoreWindowDataOf(const uint8_t* content);
bool IsScoreWindowContent(const uint8_t* content);

int CreateScoreWindowData(uint8_t* content);
int ActivateScoreWindow(uint8_t* content, bool force);
int SetScoreWindowSequence(uint8_t* content, int32_t sequence);
// Frees the window's table and map (1), 0 for a window without data.
int ReleaseScoreWindowData(uint8_t* content);

int BuildScoreStaffTable(uint8_t* content);
int AddStavesOfSequence(ScoreWindowData& w, int32_t sequence, int32_t start, int32_t end,
                        int32_t transposition, int slot_base, int32_t instrument);
int AddSequenceStaves(ScoreWindowData& w, int32_t sequence, int32_t start, int32_t end, int32_t transposition,
                      int slot_base, int32_t instrument);
void ArrangeStavesVertically(ScoreWindowData& w);

// The records of the window's table up to its end marker.
const ScoreStaffRecord* StaffRecords(const ScoreWindowData& w, int32_t* count);

// Which launches and sequences the score shows. `folder_of` is the shown folder.
bool IsLaunchShown(song::Addr launch, bool all_tracks);
int32_t SequenceEndInBars(int32_t sequence);
void ComputeShownRange(ScoreWindowData& w, int32_t sequence);
// Instruments of a folder's tracks in track order, no repeats, ended by -1 (mode 0x01: the
// launched sub-folders too); from the window's instrument set when one is shown (mode 0x02
// clear).
std::vector<int32_t> CollectInstruments(const ScoreWindowData* w, int32_t sequence, int mode);

// 1 when the sequence shows in the score of `shown` directly, 2 only through a shown alias of it,
// 0 not at all; with a set (> 0) its track's instrument must be in the set.
int IsSequenceShownInScore(int32_t sequence, int32_t shown, int32_t set, bool all_tracks);
int SequenceVisibleInWindow(int32_t sequence, const uint8_t* content);
bool StyleUsedInWindow(int32_t style, const uint8_t* content);
int InstrumentShownInWindow(int32_t instrument, const uint8_t* content);
// The sequence the window follows at the song position: its number (made current with `select`),
// 0 after moving the selection to the launch that runs there, -1 when none.
int32_t FollowSongPositionSequence(uint8_t* content, bool select, int32_t song_position);
// Linear view: the map's width from the shown range and the height from the arrangement, in map
// units; the scroll origin returns to 0 when they change.
void UpdateScoreScrollExtents(uint8_t* content);
// Keeps the table's and map's data in place while locked; with `reset` nothing else is kept.
void LockScoreWindowHandles(ScoreWindowData& w, bool lock);
// The number of staves an editor window edits as rows (the styles window, the text styles
// window, the instrument set window).
int StaffCountOfEditor(const uint8_t* content);

// Sizes of the staff size codes, in sixteenths of the style's space unit.
int32_t StaffSizeOf(int code);

int SelectScoreStaff(int32_t index, bool lock_list);
inline int SelectScoreStaffUnlocked(int32_t index) {
    return SelectScoreStaff(index, false);
}
inline int SelectScoreStaffLocked(int32_t index) {
    return SelectScoreStaff(index, true);
}
CurrentStaff& CurrentScoreStaff();

// Calls back once per distinct sequence with staves in the window; the count of calls.
int ForEachShownSequence(const uint8_t* content, int mode, void (*callback)(int32_t sequence, void* user),
                         void* user);
// Re-derives three pointers into a handle's data after it moved from `old_base`.
void RebaseHandlePointers(app::Handle h, const uint8_t* old_base, uint8_t** start, uint8_t** end,
                          uint8_t** current);
// Grows a score handle by `bytes` within the reserve: 0, or -1 when it cannot grow.
int GrowScoreHandle(app::Handle h, uint32_t bytes);

} // namespace mizar::score
