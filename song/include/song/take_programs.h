#pragma once
// After a MIDI file import: the first program change a track's sequence sends becomes the
// program setting of the track's instrument. GUI thread only, current song.
#include "song/arena.h"

#include <cstdint>

namespace mizar::song {

// What the instruments' side supplies: the channel-set word for a value, and the bank template
// a controller event matches (0-based, -1 for none). Unset: the word stays, no bank is taken.
struct TakeProgramsHooks {
    uint16_t (*channel_set_for_value)(int value) = nullptr;
    int (*match_bank_template)(Addr object, Addr controller) = nullptr;
};
TakeProgramsHooks& TakeProgramsServices();

// For each track of `folder` from 1 while it has an object: the sequence launched on it (the
// selected launch only unless `flags` bit 0) gives its instrument its program. Answers the number
// of instruments set.
int TakeProgramsFromSequences(int32_t folder, int flags);

} // namespace mizar::song
