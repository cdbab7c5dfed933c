#pragma once
// The VS recorder's playlist in the arrange: read into an import folder of its own, or merged
// onto the folder's tracks. GUI thread only.
#include <cstdint>

namespace mizar::editors {

// Merges the recorder's playlist into the folder: every track from the second on takes its
// recorder channel's playlist (the first holds the import folder); the folder's region launches
// that are twins of the import folder's (same position, status and region) go, and so does the
// import folder. The tracks that took a playlist.
int MergeVsPlaylist(int32_t folder);

// The two transfers of the arrange, each one undo step once the recorder's song is read: the
// playlist and mixer settings into a new import folder, and the complete playlist merged onto
// the tracks. 1 when the read started; 0 when no recorder is ready for it.
int GetVsPlaylist(int32_t folder);
int GetCompleteVsPlaylist(int32_t folder);

} // namespace mizar::editors
