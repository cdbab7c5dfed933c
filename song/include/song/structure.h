#pragma once
// Structure helpers used when sequences are divided or objects are counted: notes that reach
// across a cut, and visit marks that also reset the use counters. GUI thread only, current song.
#include "song/arena.h"

#include <cstdint>

namespace mizar::song {

constexpr const char* kAlertOverlappingNotes =
    "[1][Overlapping Notes found!|Do you want to keep,|to shorten or to split those?][Keep|Shorten|Split]";
constexpr int32_t kOverlapSlack = 61440;

// Flags of SplitOverlappingNotes.
constexpr uint32_t kSplitAllNotes = 1;        // every note, not only the selected
constexpr uint32_t kSplitReuseAnswer = 2;     // the answer of the last question holds
constexpr uint32_t kSplitBeyondOneBar = 4;    // only notes ending a bar or more behind the cut
enum OverlapAnswer : int { kOverlapNotAsked = 0, kOverlapKeep = 1, kOverlapShorten = 2, kOverlapSplit = 3 };
struct OverlapState {
    int answer = kOverlapNotAsked;
};
OverlapState& Overlaps();

// The notes of object n that start before `position` and end behind it are kept, cut at
// `position` or cut with their rest inserted as a new note at `position`, as the user answers.
// Answers the number of notes cut.
int SplitOverlappingNotes(uint32_t table, int32_t n, int32_t position, uint32_t flags);

// Marks every object of a table (as MarkAllObjectsOfTable) and clears its use counter (+162).
int MarkAllObjectsClearing(uint32_t table);

// The environment's part of the clean-up: marking the objects the song uses, then its job that
// removes the rest. Installed by the environment; unset steps are skipped.
constexpr int kEnvironmentCleanupJob = 1044;
struct EnvironmentCleanupHooks {
    void (*mark_objects_in_use)() = nullptr;
    void (*run_job)(int job) = nullptr;
};
EnvironmentCleanupHooks& EnvironmentCleanup();
// The menu command, enabled while a song exists; runs with alerts quiet. False without a song.
bool EnvironmentCleanupEnabled();
int EnvironmentCleanupCommand(int mode);

} // namespace mizar::song
