#pragma once
// Operations on neighbouring launches and notes: finding the next one on a track, selecting the
// ones that overlap, making them legato, closing the gaps and merging. GUI thread only; every
// byte moved goes through the song primitives under the song lock.
#include "song/arena.h"

#include <cstdint>

namespace mizar::song {

constexpr int32_t kNoSuccessor = 0x7f000000;

struct NeighbourState {
    // Ticks by which an end may pass its successor's start and still not overlap.
    int32_t overlap_tolerance = 0;
    Addr found = 0;           // the event the last NextLaunchOnTrack found
    uint8_t launch_flags = 0; // bit 0: launches changed since the engine last looked
};
NeighbourState& Neighbours();

// From `from` on, the first launch on the track of the (negative) track word, or for track word
// 0 the first note; its position, kNoSuccessor when there is none.
int32_t NextLaunchOnTrack(Addr from, int32_t track_word);
Addr FindSelectedSequenceLaunchOnTrack(Addr list, int32_t minus_track);
// Backwards from `from` to `first`: the first sequence launch with that track word; 0 for none.
Addr FindPreviousLaunchOnTrack(Addr first, Addr from, int32_t minus_track);
// The span of the selected events: the first position and the latest end; false when none.
bool ContentEnd(Addr list, int32_t* first, int32_t* end);
// Deletes the unselected events within the selection's span and compacts the list.
int DeleteUnselectedEvents(uint32_t table, int32_t n);
// Modes: 1 select overlaps (answers how many), 2 legato, 3 close up, 4 merge, others legato of
// the overlapping ones only.
int AdjustAdjacentEvents(int32_t n, int mode);

// -1 for an event that is no sequence launch, 0 for a launch of a folder, 1 otherwise.
int IsMergeableLaunch(Addr event);
// Joins two launches of sequences when exactly one of them is selected: the unselected one keeps
// its place and takes the other's events (the selected one goes with `copy`). The event at
// `first`'s former place in the list.
Addr MergeTwoLaunches(uint32_t table, int32_t folder, Addr first, Addr second, bool copy);
// `keep` grows to cover `other`; what it held where `other` plays is replaced by other's events.
void MergeSequenceInto(uint32_t table, int32_t keep, int32_t other, bool copy);
// Closes the gaps between the selected sequence launches of each track of `folder` within the
// locators: a launch starts back at the end of the one before it (at least the left locator) and
// every selected one is lengthened, never shortened, up to the next launch or the right locator.
void FillGapsBetweenLaunches(int32_t folder);

} // namespace mizar::song
