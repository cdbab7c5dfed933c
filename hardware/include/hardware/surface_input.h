#pragma once
// Whether the control-surface assignments take an incoming MIDI event (real-time thread).
#include <cstdint>

namespace mizar::hardware {

// The input port of the event being asked about, as the assignments read it.
int32_t& SurfaceCurrentPort();
// The assignments' answer for an event (6-byte unit); 3 and above count as taken.
int SurfaceTakesInput(const uint8_t* event);
// Asks with the assignments' current port set to `input_port` for the call; true when taken.
bool AskSurfaceTakesInput(const uint8_t* event, int32_t input_port);

} // namespace mizar::hardware
