#pragma once
// A Fader that switches aliases: its cables form groups of (maximum - minimum + 2); a group whose
// first cable leads to an Alias points that alias at the group's cable for the fader's value.
// Works on any song's records (the engine calls it while playing); no allocation.
#include <cstdint>

#include "song/arena.h"

namespace mizar::environment {

// Answers how many aliases were pointed elsewhere.
int AliasSwitch(song::SongArena* song, uint8_t* fader);

namespace alias {
constexpr uint32_t kReference = 142, kLooks = 148, kChannel = 149, kBits = 153, kValue = 156;
constexpr uint8_t kTakeSize = 0x02, kValueChanged = 0x04, kSwitched = 0x08;
constexpr int kMostSteps = 20;
} // namespace alias

// The object an object stands for in the current song: itself unless it is an Alias, else its
// reference followed through aliases, at most 20 steps; 0 when still an alias after 20 or when a
// reference leads nowhere.
int32_t AliasReferenceOf(int32_t object);
// A new Alias of `object` (followed to its reference): the three reference fields, the name
// "Alias", the reference's icon, no channel override and the look flag 1. False without one.
bool AliasInit(uint8_t* alias, int32_t object);

} // namespace mizar::environment
