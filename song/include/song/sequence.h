#pragma once
// Sequences, folders, tracks, launches and aliases. A folder is a sequence whose events launch
// other sequences on its tracks; sequence 0 is the trash and the root folder is sequence 4. All
// functions work on the current song; sequence numbers are byte offsets in the sequence table.
// GUI thread only.
#include <cstdint>

#include "song/arena.h"

namespace mizar::song {

// Headers and lengths.
void NewSequenceHeader(Addr address);
// The display word and score style every new header starts with (both 0 until the score presets
// them at start-up or the user edits the defaults).
void SetSequenceTemplateWords(uint16_t display, uint16_t style);
uint16_t SequenceTemplateDisplayWord();
uint16_t SequenceTemplateStyleWord();
void SetSequenceName(Addr header, const char* name);
const char* SequenceNameOf(Addr header); // the 32-byte field, always zero-terminated in the image
int32_t HeaderSequenceLength(Addr header);
int32_t GetSequenceLength(int32_t n);
void SetSequenceLength(int32_t n, int32_t length, int32_t minimum);
inline void SetSequenceLengthDefault(int32_t n, int32_t length) {
    SetSequenceLength(n, length, seq::kDefaultLength);
}
int32_t ParentFolderOf(int32_t n);
int32_t TakeSequenceOffset(int32_t n);
int32_t TakeSequenceOffsetIn(SongArena* song, int32_t n);
bool IsFolder(uint32_t table, int32_t n);
bool IsSequenceFolder(int32_t n);
bool IsFolderLaunch(Addr event);
uint32_t CheckSequenceExists(int32_t n);
int CheckStructureDepth(int depth);
int FolderDepthBetween(int32_t folder, int32_t n);
int checkseqmember(uint32_t table, int32_t folder, int32_t n);
int CheckSequenceNumber(int32_t n);

// Launches.
void FillLaunchEvent(Addr track_record, Addr event, int track, int32_t target, int32_t object);
Addr CreateLaunch(int32_t folder, int32_t position, int32_t target, int track, bool select);
// Gives the region launch at `e` (six units) the crossfade format's fade fields: no crossfade
// offset, no fades, both unit marks.
void ClearRegionLaunchFades(Addr e);
void UpdateLaunchLengths(int32_t folder);
int AddDataToLaunches(int32_t n);
void MoveLaunchesToTrack(int32_t folder, int from, int to, bool all);

// Tracks (numbered from 1).
Addr FolderTrackRecordOf(int32_t folder, int t);
Addr EngineFolderTrackRecordOf(int32_t folder, int t);
int32_t TrackObjectOfPackedRef(uint32_t ref);
int GetFolderTrackCount(int32_t folder);
void CacheFolderTrackCount(uint32_t table, int32_t n);
void InitTrackRecord(Addr record, int32_t object);
int InsertTrackRecord(int32_t folder, int t, int32_t object);
int AddFolderTrack(int32_t folder, int t, int32_t object);
// Appends `count` tracks at the end in one step, each as AddFolderTrack would have made it; the
// number of the last, or -1 when they do not fit.
int AppendFolderTracks(int32_t folder, int count, int32_t object);
uint32_t DeleteTrack(int32_t folder, int t);
void CopyTrackRecord(int32_t from_folder, int from_track, int32_t to_folder, int to_track);
int CloneFolderTracks(int32_t from, int32_t to);
int ClearFolderTracks(int32_t n);
int32_t FolderTracksApply(int32_t folder, int operation, int32_t a, int32_t b);

// Aliases.
int32_t GetAliasOriginal(int32_t n);
void MakeSequenceAlias(int32_t n, int32_t original, bool rename);
int ResolveAlias(int32_t n);
void ReplaceAliasTarget(int32_t new_original, int32_t old_original);

// The folder-tree walk: calls back for the launch events under `start` (flags bit 0: every launch
// at the top level, not only the selected; bit 1: call back for folder launches too; bit 2: do
// not descend). Each sequence is visited once; a second visit is reported as circular.
using WalkCallback = void (*)(Addr event, int32_t folder);
int FolderWalkEvents(int32_t start, int status, WalkCallback callback, uint32_t flags);
void MarkAllSequences();

// New songs and single objects.
void SongSetupFirst();
// The program's end: the first song's arena record goes (its block is the model's own).
void SongReleaseFirst();
void InitNewSongContents();
int32_t CreateTrash();
int32_t CreateNamedSequence(const char* name);
int32_t CreateRootFolder(int count, int mode);
inline int32_t CreateDefaultRootFolder() {
    return CreateRootFolder(16, 1);
}
void SetUpRootTracks(int32_t folder, int count, int mode, int32_t base);
void SetSongDefaultSettings();
void EnsureFirstTempoEvent();
Addr InsertTempoEvent(int32_t slot, int32_t position, uint32_t value, int32_t tempo, int kind, int select);
// A new song in a fresh arena of `size` bytes: the empty song, its default contents and the
// default root folder; it becomes the current song. Null when the arena could not be had.
SongArena* CreateNewSong(uint32_t size);

int seqdelete(uint32_t table, int32_t n);
inline int DeleteSequence(int32_t n) {
    return seqdelete(kTableSequences, n);
}
int DeleteSequenceIfEmpty(int32_t n);
int32_t CopyObjectBetweenSongs(SongArena* source, uint32_t source_table, int32_t source_n,
                               uint32_t dest_table, int32_t dest_n, uint32_t flags);
int CopyObjectHead(SongArena* source, uint32_t source_table, int32_t source_n, uint32_t dest_table,
                   int32_t dest_n);

} // namespace mizar::song

namespace mizar::song {

// The playback unit of a launch (+18 to +23) and the track object it plays on.
struct LaunchParameters {
    uint8_t unit[6] = {};
    int32_t object = 16;
};

// Adds the playback unit of an outer launch (`source`) to an inner one (`target`), as nested
// folders are flattened. `object` is the inner track's environment object (its byte +136 bit 0
// forbids transposing). Flags 0x400 leave +18 and +21 alone, 0x200 leaves +19 alone.
void CombineLaunchParameters(int32_t object, uint8_t* target, const uint8_t* source, uint32_t flags);
// The combined playback unit of sequence n and every folder above it, outermost first.
LaunchParameters EffectiveLaunchParameters(int32_t n);
// Deletes the launches of folder n (the selected unless `all`) with their sequences, through
// every folder below; answers the number of sequences deleted.
int DeleteUnlaunchedSequences(int32_t n, bool notify, bool all, bool report);

} // namespace mizar::song

namespace mizar::song {

// Through the tree under `start` (the root when negative): bit 1 of +4 of every launch that does
// not launch a folder mirrors "not selected" for the engine; with `mode` the launches inside
// folders are deselected on the way. Answers whether anything changed.
bool RecalcFolderFromRoot(int32_t start, int mode);
void ClearLaunchSelectionMirror(int32_t folder, int depth);
// The first sequence launch whose sequence's name equals `name` from its second character on.
Addr FindLaunchByName(const char* name);
// Counts the events of the sequences launched under `start`; `mode` bit 0 selects them, bit 1
// deselects them.
int CountEventsUnderFolder(int32_t start, int mode);
// Bit 3 of the export flags; asking (the JOYKLAV question) only where the program enables it.
int SetSongExportFormat(SongArena* song, int asking);

} // namespace mizar::song

namespace mizar::song {

// Marks deleted every event of n in [from, to) that is not a launch (every event in the
// signature table) and goes on into the sequences launched across the range, the range taken
// into their own time (a launch at P plays its sequence's 0x960000 at P). With the state's
// keep-outside switch the parts outside the range go instead. Answers the number deleted.
int DeleteEventsInRange(uint32_t table, int32_t n, int32_t from, int32_t to, int depth);
// Deletes the events of sequence n, through the sequences a folder launches.
int ClearSequenceEvents(int32_t n);

} // namespace mizar::song

namespace mizar::song {

// The track of the current folder (+290) whose object is `object`, -1 when none; with `select`
// it becomes the current track.
int FindTrackOfCurrentFolder(int32_t object, bool select);
// Resolves every selected alias launch of a folder; answers how many.
int ResolveSelectedAliases(int32_t folder);
// The times of positions 0xf0000 and 0x7e6a0000 in a song's tempo map, kept in the state.
void CacheSongTimeBounds(SongArena* song);

} // namespace mizar::song

namespace mizar::song {

// Mode 0: selects, through the whole tree, the launches of every alias of the first selected
// launch's original; mode 1: selects the aliases whose original is missing or in the trash;
// mode 2: deletes those. Every other launch is deselected. Answers the number of launches found.
int SelectAliases(int mode);
// Selects, wherever they are in the tree, the launches of the originals of the selected alias
// launches of `folder`; the number selected.
int SelectOriginalsOfSelectedAliases(int32_t folder);
// The selected aliases of `folder` play the first selected launched sequence that is no alias
// instead of their original (a folder only for folder aliases); the number re-pointed.
int ReassignSelectedAliases(int32_t folder);
// Deletes the channel messages of sequence n that repeat an earlier one at the same position (a
// note of the same pitch and channel, any velocity; other kinds equal in both data bytes). The
// number deleted.
int EraseDuplicateEventsOf(int32_t n);

} // namespace mizar::song

namespace mizar::song {

// An audio region launch and a sequence launch at the same position and track, of lengths within
// one tick, become one region launch that carries the sequence (an extension unit whose byte 3
// is 189 with the sequence number at +4); Split is the inverse. Answer how many were converted.
int MergeRegionLaunches(int32_t folder);
int SplitRegionLaunches(int32_t folder);

} // namespace mizar::song
