#pragma once
// The send states of drivers that route sends themselves (a send route callback, no send state
// callback of their own): each send record of a channel becomes a routed send item whose level
// the configuration push sends. GUI thread.
#include <cstdint>

#include "audio/engine/driver_slots.h"

namespace mizar::audio::config {

// Whether the configuration pass keeps send states for the slot.
bool AudioSlotKeepsSends(const AudioDriverSlot* slot);
// Creates or updates the send state `st` from its send record in `channel` of `header`, or with a
// null record takes its route away. Above 0 while the state stays.
int32_t AudioSendStateUpdate(AudioDriverSlot* slot, AudioSubState* st, const uint8_t* send, int16_t outputs,
                             const uint8_t* header, const uint8_t* channel);

} // namespace mizar::audio::config
