#pragma once
// What the control surfaces ask of the editors about MIDI objects. GUI thread.
#include <cstdint>

namespace mizar::editors {

// Change bits of a MIDI object for the surfaces' refresh: 1 volume, 2 pan, 1024 any other
// controller of its mixer slots. Answers the bits of `mask` that were set and clears them.
uint32_t ObjectChangeFlags(uint8_t* object, uint32_t mask);

} // namespace mizar::editors
