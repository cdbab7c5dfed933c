#pragma once
// A Fader that switches aliases: its cables form groups of (maximum - minimum + 2); a group whose
// first cable leads to an Alias points that alias at the group's cable for the fader's value.
// Works on any song's records (the engine calls it while playing); no allocation.
#include <cstdint>

#include "song/arena.h"

namespace mizar::environment {

// Answers how many aliases were pointed elsewhere.
int AliasSwitch(song::SongArena* song, uint8_t* fader);

} // namespace mizar::environment
