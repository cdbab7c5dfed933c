#pragma once
// Folder operations of the arrange window and the event editors: moving the selection into a
// new sequence launched in its place, and making a folder of it. Each runs under its caller's
// undo step. GUI thread only.
#include "song/arena.h"

#include <cstdint>
#include <string>

namespace mizar::song {

constexpr int32_t kEmptyFolderLength = 0xf0000;
constexpr const char* kFolderNamePrefix = " Folder";
constexpr const char* kAlertNoFolder = "[1][Couldn't create folder][Exit]";

// Moves the selected events of n into a new sequence launched on `track` of n at the first
// selected position, keeping every event at its place in the song. The new sequence's number,
// -1 when nothing is selected or the song is full; the launch in *launch when asked.
int32_t MoveSelectionToNewSequence(uint32_t table, int32_t n, int track, Addr* launch);
// Makes a folder of the selected launches of `folder` on a new track (the current track of the
// current folder, else 1), named after the first one with " Folder" in front; its launch is
// selected. The new folder's number, -1 on failure (after the alert).
int32_t CreateFolderFromSelection(uint32_t table, int32_t folder);
// The inverse: the launches inside each selected folder launch of `folder` (aliases excepted) move
// out into it at their places in the song, and the emptied folder goes with its launch. With
// `new_tracks` the folder's tracks are inserted below its launch's track and its launches follow
// them; otherwise they keep their track numbers. The number of folders unpacked.
int UnpackSelectedFolders(int32_t folder, bool new_tracks);
constexpr int32_t kMinimumPartLength = 20480;
constexpr const char* kDividedSuffix = "*divided";
// Divides every selected sequence launch of `folder` that spans `position` (a position of the
// folder's list): the first part ends there, the events behind it go to a new sequence launched
// at the split on the same track, with the launch's object, parameters and flags, named with
// "*divided". `select_new` selects the new launches. The number of launches divided.
int DivideLaunchesAt(int32_t folder, int32_t position, bool select_new);
// Splits the launch of sequence n in `folder` at `position` the same way, whatever its selection;
// the part behind the split is left unselected. Answers the new sequence, 0 when the launch does
// not span the position (or n is a folder), -1 when the song had no room.
int32_t SplitLaunchAt(int32_t folder, int32_t n, int32_t position);
// Copies every event of sequence `from` into `into`, each at its place in the song. False when
// either sequence is missing or the song had no room.
bool MergeSequenceEvents(int32_t from, int32_t into);
// Merges the selected sequence launches of `folder` into the first of them, which then covers
// them all; the others go with their sequences. The kept sequence, -1 for fewer than two.
int32_t MergeSelectedLaunches(int32_t folder);
// A song position as a position of the folder's own event list.
int32_t FolderListPosition(int32_t folder, int32_t song_position);
// A song position (bar 1 at 0x960000) as the position of a launch in `folder`, where launches count
// from the song start, and back.
int32_t LaunchPositionInFolder(int32_t folder, int32_t song_position);
int32_t SongPositionOfLaunch(int32_t folder, int32_t launch_position);
// The text added at the end unless the name already ends with it; cut to the name field.
std::string AppendSuffixUnlessPresent(const std::string& name, const std::string& suffix);
// The same, unless the preferences leave the edit function out of sequence names ("Add 'Last
// Edit Function' to sequence name" unchecked): then the name stays as it is.
std::string AppendNameSuffix(const std::string& name, const std::string& suffix);
// The name field keeps 32 bytes; at most 20 characters of the prefix go in front.
std::string FolderNameFor(const std::string& name);

} // namespace mizar::song
