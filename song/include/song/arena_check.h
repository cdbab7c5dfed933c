#pragma once
// A walk over a song arena's structure that checks the layout invariants between operations:
// header, boundary slots in order, the null object, objects back to back without gaps or overlap
// in the object area, the record sequence at the top, recvec at its end unit, and a cleared block
// behind the used data.
#include <string>

#include "song/arena.h"

namespace mizar::song {

// Empty when every invariant holds, else a description of the first one broken.
std::string VerifySongArena(SongArena* song);

// The same walk without reading the bytes behind the used data: for a caller that has just
// cleared them itself.
std::string VerifySongArenaStructure(SongArena* song);

} // namespace mizar::song
