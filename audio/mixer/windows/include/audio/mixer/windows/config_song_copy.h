#pragma once
// Audio configuration blocks copied between the current song and a snapshot song (the clipboard of
// kind 11, undo steps of types 18 and 20): the family the configuration window shows, or every
// family. GUI thread.
#include <cstdint>

#include "song/arena.h"

namespace mizar::audio::config {

// From `source` into the current song. With the configuration window in front only its family
// travels ("No audio configuration found for ..." when nothing did), else every family in order;
// a negative result stops the walk and is answered.
int32_t AudioConfigCopyFromSong(song::SongArena* source);
// One family: the source's block when it is sound (its header's total within the bytes the source
// song holds for it, a header of at least 132 bytes and at least one channel), else, in single
// mode and when this song has channels of the family, a compatible family's block of the source
// offered across families. -1 out of memory, 0 nothing copied, 1 copied or answered.
int AudioConfigCopyFamilyFromSong(song::SongArena* source, int family, bool all_families);
// Installs the copy for the clipboard and undo snapshots.
void AudioConfigSongCopyInstall();

} // namespace mizar::audio::config
