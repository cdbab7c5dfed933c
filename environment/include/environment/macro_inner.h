#pragma once
// The inner objects of an environment macro (type 25) in the version-5 layout: they lie back to
// back from the macro's byte 190 + 4 x (u32 at +146) up to its byte 190 + (u32 at +142). An
// object's extent is its first word, or past the end unit of its event list when bit 6 of its
// byte +138 says one follows. Current song; GUI thread only.
#include <cstdint>

#include "song/arena.h"

namespace mizar::environment {

// The address just past the end unit of the event list at the offset in the object's first word.
song::Addr EventListEndOf(song::Addr object);
// The n-th inner object (n from 1), null for fewer inner objects, n below 1 or no macro.
song::Addr MacroInnerAt(song::Addr macro, int32_t n);
// -1 for no macro; 0 for the macro itself; the 1-based position of the inner object at
// `address`, -1 when none starts there; for a null address the number of inner objects.
int32_t MacroInnerOrdinal(song::Addr macro, song::Addr address);

} // namespace mizar::environment
