#pragma once
// Pool files copied, converted or moved to another folder and the entries pointed at the copies,
// for the audio window's copy and move command. An entry is relinked only to a file that is
// there, and an original is deleted only after its copy was written. "Same drive" is the same
// file system (st_dev); a move across file systems is a copy, a relink and a deletion.
// GUI thread only.
#include <cstdint>
#include <map>
#include <string>

#include "app/platform/file_layer.h"

namespace mizar::audio::files {

constexpr int32_t kRelinkAndDelete = 12345;
constexpr const char* kAlertFileExists = "[2][File|\"@\"|exists.| ][Cancel|Replace]";

// The copy and move command's destination while it runs: the folder (with a name when one file
// is copied under a new name), the format (0 keep, 1 'WAVE', 2 'AIFF') and the byte depth (0
// keep), and the copies written for entries not yet relinked to them.
struct CopyDestinationState {
    bool set = false;
    app::FileSpec spec;
    int32_t format = 0;
    int32_t bytes = 0;
    std::map<int32_t, app::FileSpec> pending; // entry id -> its copy
    // Marks the current song changed (installed by the document layer).
    void (*song_changed)() = nullptr;
};
CopyDestinationState& CopyDestination();
void CopyDestinationReset();

// True when the folders are the same folder and b has no name or a's.
bool SameFileLocation(const app::FileSpec& a, const app::FileSpec& b);
// True when both paths lie on one file system (a missing path answers false).
bool SameFileSystem(const std::string& a, const std::string& b);

// Points the entry at the file at `spec`: its file closed, its header read from the new file,
// the drivers told. 1, or the error (the entry keeps its old file).
int32_t AudioFileRelink(uint8_t* entry, const app::FileSpec& spec);
// Every other open song using the file at `from` is pointed at `to`.
int32_t PropagateFileLocation(const app::FileSpec& from, const app::FileSpec& to, uint8_t* entry);

// Writes the entry's copy to the destination: 1 (the copy pending), 0 nothing to do, or an error.
int32_t CopyEntryToDestination(uint8_t* entry, intptr_t unused);
// Relinks the entry (and its partner, when its copy is pending too) to its copy: 0, 1, 2 for a pair.
int32_t RelinkEntryToCopies(uint8_t* entry);
// Points the entry at its copy at `destination` (type 0: the entry's); kRelinkAndDelete also
// relinks the other songs and deletes the old file. 1, or 0 when the copy is not there.
int32_t RelinkEntryToCopy(uint8_t* entry, const app::FileSpec& destination, int32_t mode, uint32_t type);
// The move step of the command: a move on one file system, else copy, relink and delete. 1 when
// the entry now lives at the destination.
int32_t MoveOrCopyEntry(uint8_t* entry, intptr_t unused);
// 1 moved (and relinked), 0 not moved, -1 cancelled.
int32_t MoveAudioFile(uint8_t* entry, const app::FileSpec& destination);

} // namespace mizar::audio::files
