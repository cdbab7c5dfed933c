#pragma once
// Byte images of song objects copied between songs: undo snapshots and the clipboard keep objects
// exactly as they were. An event list travels as one run of units (it is already in order, so
// nothing is re-sorted), any other object as a whole. The copies go into the current song.
// GUI thread only.
#include <cstdint>

#include "song/arena.h"

namespace mizar::view {

// Empty environment slots share the table's first object instead of the null object.
bool IsPlaceholderSlot(song::SongArena* s, uint32_t table, int32_t n);
bool ObjectImagePresent(song::SongArena* s, uint32_t table, int32_t n);
// Makes object dest_n of the current song a byte image of `from`'s object n, deleting it when
// `from` has none. False when the song had no room (the overflow word is set) or the source object
// is unreadable.
bool CopyObjectImage(song::SongArena* from, uint32_t table, int32_t n, int32_t dest_n);
// Bytes of master pointers in a table.
int32_t TableSlotBytes(song::SongArena* s, uint32_t table);
// Makes the current song's whole table an image of `from`'s.
bool CopyTableImage(song::SongArena* from, uint32_t table);
// The audio configuration blocks (one object per driver family in the score-object table).
int32_t AudioConfigKey(int family);
bool CopyAudioConfigImage(song::SongArena* from);
// The mixer's own copy of the blocks (which families, checked and bounded), when installed: its
// result is negative on failure. Without it every family's object travels whole.
using AudioConfigCopyFn = int32_t (*)(song::SongArena* from);
AudioConfigCopyFn& AudioConfigCopyHook();

} // namespace mizar::view
