#pragma once
// Multi instruments' subchannel objects: one hidden Instrument per channel of a 16-channel
// module, cabled to the Multi Instr., that tracks play through; the current subchannel and the
// program word they share.

#include <cstdint>

namespace mizar::midifunctions {

// A subchannel object for channel k (0-15) of the Multi Instr. numbered `multi`: its number, or
// -1 when the object is not a Multi Instr. or no object could be made.
int32_t CreateSubchannelObject(int32_t multi, int k);
// One subchannel object per channel whose bit (0x8000 >> k) is set in mask; with flag bit 0 each
// takes the General MIDI set-up's icon, program and colour. The number of the first made, or -1.
int32_t CreateSubchannelObjects(int32_t multi, uint16_t mask, int flags);

// The object of the current subchannel (the one bit of the selection), or -1.
int32_t CurrentSubchannelObject(int32_t multi);
// Makes subchannel k (limited to 0-15) current; its object, made when missing, or -1.
int32_t SelectSubchannel(int32_t multi, int k);
// The current subchannel's program word takes the Multi Instr.'s program and bank (bits 0x7F7F;
// its own bits 7 and 15 stay). The object whose program word is then to be sent: the subchannel
// object, or the Multi Instr. itself without one.
int32_t HandProgramBitsToSubchannel(int32_t multi);
// The Multi Instr. takes the program and bank of its current subchannel when they differ; true
// when it changed.
bool SyncProgramFromSubchannel(int32_t multi);
// Deletes second subchannel objects of one channel (at most 1,000) and gives their tracks the
// first one; true when one was found.
bool RemoveDuplicateSubchannels(int32_t multi);

} // namespace mizar::midifunctions
