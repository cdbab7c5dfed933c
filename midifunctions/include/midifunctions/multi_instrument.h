#pragma once
// Multi instruments' subchannel objects: one hidden Instrument per channel of a 16-channel
// module, cabled to the Multi Instr., that tracks play through.

#include <cstdint>

namespace mizar::midifunctions {

constexpr uint8_t kSubchannelState = 0xBB;   // state byte of a subchannel object (hidden)
constexpr uint32_t kMultiSelection = 160;    // u16: bit k = subchannel k is the current one
constexpr uint32_t kMultiHideNew = 172;      // bit 0: new subchannel objects hidden in the flip menu
constexpr uint32_t kMultiChannelsUsed = 176; // u16: bit k = a subchannel object for channel k exists

// A subchannel object for channel k (0-15) of the Multi Instr. numbered `multi`: its number, or
// -1 when the object is not a Multi Instr. or no object could be made.
int32_t CreateSubchannelObject(int32_t multi, int k);
// One subchannel object per channel whose bit (0x8000 >> k) is set in mask; with flag bit 0 each
// takes the General MIDI set-up's icon, program and colour. The number of the first made, or -1.
int32_t CreateSubchannelObjects(int32_t multi, uint16_t mask, int flags);

} // namespace mizar::midifunctions
