#pragma once
// Keeping the score windows' display lists honest: the song's internal messages say what
// changed, and the lists of the staves that show it are cut back to the last resume point before
// the change (or emptied), so that the next paint lays out only what changed. Also the deferred
// rebuild of score windows, the clean-up after loading and before a song goes, and the trim of
// oversized lists. The lists live with the windows' staves here, not in the song. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "score/layout/display_list.h"
#include "song/arena.h"

namespace mizar::view {
struct InternalMessage;
}

namespace mizar::score {

// A change message (564) whose second value is this mark names the earliest changed position
// (sequence position) in its first value: the lists are cut back only from there.
constexpr intptr_t kChangePositionMark = 0x5343;
// Posts such a message for the sequence.
void PostSequenceChange(int32_t sequence, int32_t from);

struct ScoreCacheState {
    // What the last calls did, for tests and the benchmark.
    int invalidations = 0; // InvalidateScoreCaches calls that found something
    int sequences = 0;     // sequences invalidated, each once a call
    int emptied = 0, truncated = 0;
    int flushes = 0, rebuilds = 0;
    bool flushing = false;        // a flush never runs inside itself
    bool rebuild_pending = false; // a score window waits for its rebuild
    uint8_t style_request = 0;    // 0x01 a style change pending, 0x02 kept across a flush
    bool close_lock = false;      // keeps CloseFailedScoreWindow from closing
    void (*apply_style_change)() = nullptr;
    void (*refresh_styles)() = nullptr; // after a song was read
};
ScoreCacheState& ScoreCaches();
void ResetScoreCaches();

// Cuts the lists of every window's staves of the sequence (and of the sequences a folder
// launches, recursively) back to the last staff state before `from` (sequence position), or
// empties them; sequence -1 empties every list. Answers the staves touched.
int InvalidateScoreCaches(int32_t sequence, int32_t from);
// The same for one window only.
int InvalidateWindowCaches(uint8_t* content, int32_t sequence, int32_t from);
int InvalidateSequenceCaches(int32_t sequence);
// Every sequence whose track object is that environment object.
int InvalidateCachesOfInstrument(int32_t object);
// The launched plain sequences of a folder (through sub-folders); selectedOnly: selected launches.
int ForEachLaunchedSequence(int32_t folder, bool selected_only,
                            void (*callback)(int32_t sequence, void* user), void* user);

// The cache reactions of a delivered buffer, for one window (null: every window). Answers
// whether every list of the window was emptied.
bool ScoreMessageReactions(const view::InternalMessage* buffer, uint8_t* content = nullptr);

// The pending score work: the style change, then the rebuild of every window that waits for it.
void RunScoreDeferredUpdate();
// Rebuilds a window whose rebuild-pending flag is set: 1 when rebuilt.
int RebuildScoreWindow(uint8_t* content);
// After a song file was read: the staves' lists of the file's windows are stale.
void InitScoreEditorAfterLoad();
// Shrinks a list whose bytes exceed its used size by more than 500.
bool TrimDisplayList(ScoreDisplayList& list);
// Before a song goes: every list freed.
void FreeScoreCaches();
void FreeSequenceScoreCaches(int32_t sequence);
// Marks the current score window failed and closes it, unless the lock is set: 1 when closed.
int CloseFailedScoreWindow(uint8_t* content);
// Subtracts four record fields from four running totals.
void SubtractRecordFields(const int32_t record[4], int32_t* a, int32_t* b, int32_t* c, int32_t* d);

// Installs the reactions, the deferred update and the song file's hooks.
void InstallScoreCaches();

} // namespace mizar::score
