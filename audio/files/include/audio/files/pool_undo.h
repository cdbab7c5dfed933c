#pragma once
// The audio file pool's part in undo: a step that includes the pool puts the snapshot's entries
// back over the song's own, keeping what only this session knows of each file (its open file,
// the drivers' handles, its overview); and the files a mixdown made since the last step can be
// deleted when that mixdown is undone. GUI thread only.
#include <cstdint>
#include <vector>

#include "song/arena.h"

namespace mizar::audio::files {

// The ids of the files the last mixdown created; empty after every new undo step.
std::vector<int32_t>& AudioMixdownList();
void AudioMixdownListClear();
// Puts the snapshot's entries over the current song's entries of the same id; entries the song
// gained since stay, entries it lost are not made again. Answers how many were restored.
int AudioUndoRestoreEntries(song::SongArena* snapshot);
// After a mixdown was undone: the listed files that still exist are selected alone and, on
// "Delete", deleted from disk and from the song. The list is emptied in every case. Answers
// whether the list held files.
bool AudioMixdownUndoAsk();

} // namespace mizar::audio::files
