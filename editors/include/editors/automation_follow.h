#pragma once
// Track automation that follows arrange edits: when objects move (or are copied or erased), the
// automation of their tracks' objects under them goes along, after the "Move Automation with
// Objects" setting or its question. Edits in quick succession are gathered into one request that
// runs 800 ms after the last of them. Current song, GUI thread only.
#include <cstdint>

#include "editors/automation_lane.h"
#include "song/arena.h"

namespace mizar::editors {

constexpr uint32_t kFollowDelayMs = 800;
// Request flags: copy (the source keeps its data), ask first, erase (nothing is inserted).
constexpr int kFollowCopy = 0x01, kFollowAsk = 0x02, kFollowErase = 0x04;
constexpr const char* kAlertFollowCopy =
    "[1][Do you want to copy the automation data?][Never|Always|Don't copy|Copy]";
constexpr const char* kAlertFollowErase =
    "[1][Do you want to erase the automation data?][Never|Always|Don't erase|Erase]";
constexpr const char* kAlertFollowMove =
    "[1][Do you want to move the automation data?][Never|Always|Don't Move|Move]";

constexpr const char* kAlertFollowInstrument = "[1][There is automation data for the previous instrument.|Do "
                                               "you want to move or copy the automation data "
                                               "to the new instrument?][No|Copy|Move]";

struct AutomationFollowRequest {
    bool waiting = false;
    song::SongArena* song = nullptr;
    int32_t folder = 0;
    int flags = 0;
    int32_t position_delta = 0; // folder positions
    int track_delta = 0;
    uint32_t deadline_ms = 0;
};
struct AutomationFollowState {
    AutomationFollowRequest request;
    uint32_t (*now_ms)() = nullptr; // the clock (tests set their own)
    int runs = 0;
    int instrument_answer = 0; // the answer for instrument changes, kept until the track operation ends
};
AutomationFollowState& AutomationFollows();

// The front the arrange edits call after moving the selected launches of `folder` by the deltas.
void AutomationFollowFront(song::SongArena* song, int32_t folder, int flags, int32_t position_delta,
                           int track_delta);
// Runs a waiting request whose deadline has passed, in its own song only (the write pass calls it).
void AutomationRunDueFollow();
// Drops a waiting request (undo and selection changes, a song closing).
void AutomationClearRepeatGuard();
// Forgets a request made for a song that is going away.
void AutomationFollowSongClosed(song::SongArena* song);
// The edit itself over the selected launches of `folder`, which stand where the edit put them:
// each one's automation under it before the edit goes to where it is now. Answers the tracks
// whose automation changed.
int AutomationFollowObjectEdit(int32_t folder, int32_t position_delta, int track_delta, int flags);

// Time inserted (a positive shift) or cut (negative) at a song position with the global lists:
// the automation at or after it moves by the shift, a cut's stretch goes first. Answers the
// sequences changed; they join the pending undo step.
int AutomationFollowTimeShift(int32_t song_position, int32_t shift);

// A click on an arrange object with the border-node tool: the lane parameter's nodes over the
// object are selected (added to the selection with Shift); with Ctrl the track's automation is
// made when missing and nodes are set at the object's borders first (with Alt also outside
// them), one undo step. Answers the nodes made.
int AutomationCreateBorderNodes(int32_t folder, song::Addr launch, int modifiers);

constexpr const char* kAlertConvertLane =
    "[2][Do you want to convert or copy the automation data?][Cancel|Convert|Copy & Convert]";
// The lane of `track` changed from one parameter to another with Ctrl or the right button: the
// old parameter's data becomes the new one's (with "Copy & Convert" the old stays too), after the
// question when `ask`. One undo step; answers the events converted.
int AutomationConvertLaneData(int32_t folder, int track, const AutomationLane& from, const AutomationLane& to,
                              bool ask);
// The clipboard's automation pasted into the current track's automation sequence (made when
// missing), its lane set to the first parameter pasted; one undo step.
bool AutomationPasteClipboard(song::SongArena* clipboard, int32_t clip_sequence);

// A track's instrument changed from `previous` to `object`: with automation data for the previous
// one, the question (answered once for the whole track operation); "Copy" or "Move" carry the
// data over. Answers the button (1 No, 2 Copy, 3 Move), 0 when nothing was asked.
int AutomationFollowInstrumentChange(int32_t object, int32_t previous);
// The track operation is over: the next change asks again.
void AutomationResetInstrumentAnswer();

} // namespace mizar::editors
