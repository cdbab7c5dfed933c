#pragma once
// Where the touched parameters of an insert go: as automation of the channel's environment audio
// object, or, for a channel without one, as control changes to the song's plug-in automation
// output. GUI thread.
#include <cstdint>

#include "audio/engine/insert_slots.h"
#include "song/arena.h"

namespace mizar::audio {

// The song's plug-in automation output: the object whose cables lead to the audio objects, and
// the MIDI target the control changes go to. Off while `object` is 0.
struct InsertAutomationOutput {
    song::Addr object = 0;
    uint32_t target = 0;
};
InsertAutomationOutput& InsertAutomationOutputOf();

// Records value `value` of parameter `position` (0-based) of the insert with an automation mode
// (257 begin touch, 0 change, 256 end touch).
void InsertRecordAutomation(InsertRecord* insert, int position, uint32_t value, int mode);
// The control change of that recording on the automation output: false when nothing goes out
// (a controller number of 128 or more).
bool InsertAutomationControlChange(const InsertRecord* insert, int position, uint32_t value, uint8_t out[3]);
// Makes the recording the insert traffic's.
void InsertAutomationInstall();

} // namespace mizar::audio
