#pragma once
// The tracks of a folder from the arrange's side: counting, inserting and deleting records while
// every launch keeps its track, the Track submenu's commands, sorting, and finding a track by its
// instrument. Works on the current song. GUI thread only.
#include <array>
#include <cstdint>
#include <string>

namespace mizar::editors {

constexpr int kNoTrack = -1; // what InsertFolderTrack answers when the record did not fit

struct FolderTrackState {
    // Bit 0: a track record was inserted or deleted (or objects on audio tracks changed length);
    // the track list reads and clears it.
    uint8_t track_list_changed = 0;
    // Tick counts of the tracks by their place in the folder (modulo 512), for TrackOfObject.
    std::array<uint32_t, 512> last_used{};
};
FolderTrackState& FolderTracks();
void ResetFolderTracks();

// The folder's record count (its sequence is made when missing).
int GetFolderTrackCount(int32_t folder);
// Inserts a record at the 1-based index (below 1 or beyond the count appends): a copy of the record
// there, without its protection; a folder without tracks gets a fresh record. The launches of the
// following tracks move down by one. The new index, or kNoTrack when it did not fit.
int InsertFolderTrack(int32_t folder, int index);
// Deletes a record (out of range: the last one), asking first when launches lie on it; the
// launches behind move up by one. 0, or -1 when nothing was deleted.
int DeleteFolderTrack(int32_t folder, int index);

// The Track submenu on the arrange's folder (content may be null: the current folder).
// Create (behind the current track) and Append: `next_instrument` takes the environment's next
// instrument instead of the current track's object. Each answers the new track or kNoTrack.
int CreateTrackCommand(uint8_t* content, bool next_instrument);
int AppendTrackCommand(uint8_t* content, bool next_instrument);
// Deletes the current track of the folder (or its last); a protected track or a folder of fewer
// than two tracks is left alone. True when a track went.
bool DeleteTrackCommand(uint8_t* content);
// Kinds: bit 0 audio tracks, bit 1 MIDI tracks. Keeps the current, protected, used and automated
// tracks. The number of tracks deleted.
int DeleteUnusedTracks(int32_t folder, int kinds);
// Each track holding selected sequence launches gets a new track behind it (a copy of its
// record) that takes them. The number of tracks that got objects.
int MoveSelectedObjectsToNewTracks(int32_t folder);
// Rounds of selecting the launches that overlap an earlier one on their track and moving them to
// new tracks; `ask` asks once before the first. The number of rounds that moved something.
int CreateTracksForOverlappedObjects(int32_t folder, bool ask);

// Sort criteria.
enum SortCriterion : int {
    kSortMidiChannel = 0,
    kSortAudioChannel,
    kSortOutputChannel,
    kSortInstrument,
    kSortName
};
// The text a track sorts by for the criterion; false when it has none (it is then "unsorted").
bool TrackSortKey(int32_t folder, int track, int criterion, std::string* key);
// Whether the track has a key for the criterion.
bool IsUnsorted(int32_t folder, int track, int criterion);
// Name order of the sort: a name containing "All" after one without; then the text before the
// first digit; then the number there (9999 without digits). Negative, 0 or positive.
int CompareSortNames(const std::string& a, const std::string& b);
// Keyed tracks first in their order, then neighbours swapped until in order; the current track
// follows its record. The number of moves.
int SortFolderTracks(int32_t folder, int criterion);

// The track of the folder whose object is `object`: with `match`, the first whose automation
// parameter (record byte 8) is `parameter`; otherwise the least recently used of them. 0 for none.
int TrackOfObject(int32_t folder, int32_t object, int parameter, bool match);

} // namespace mizar::editors
