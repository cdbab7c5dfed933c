#pragma once
// The song's routing as the drivers see it: the routing target of a channel record, and the
// configuration's lookup of a target's destination, which the driver layer's route callbacks
// ask (installed with the configuration's services). GUI thread.
#include <cstdint>

#include "audio/engine/driver_slots.h"

namespace mizar::audio::config {

// The target of a channel record: its output number (-2 surround), input number, channel mode
// and stereo form, with the record as owner.
RoutingTarget AudioRoutingTargetOf(const uint8_t* record);
// The destination record an output number names in the family's block, numbered as the owner's
// output field offers them (without owner: as a Bus offers them); false for "No Output",
// surround, a number past the destinations or a family without block.
bool AudioRouteLookup(int family, const RoutingTarget* target, int16_t* type, int16_t* index);
// Calls the route callback of every state of the slot with the target of the record it shows,
// or with none for a state that had one and whose record went out of use.
void AudioConfigRouteSlot(AudioDriverSlot* slot, uint8_t* block);

} // namespace mizar::audio::config
