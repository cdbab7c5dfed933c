#pragma once
// The subchannel objects of a Multi Instr.: hidden Instruments (state 0xBB) whose channel is the
// subchannel and whose first cable leads to the Multi Instr.
#include <cstdint>

namespace mizar::environment {

constexpr uint8_t kSubchannelState = 0xBB;
constexpr uint32_t kMultiSelection = 160;    // u16: bit k = subchannel k is the current one
constexpr uint32_t kMultiHideNew = 172;      // bit 0: new subchannel objects hidden in the flip menu
constexpr uint32_t kMultiChannelsUsed = 176; // u16: bit k = a subchannel object for channel k exists

// Scan flags of MultiInstrChannelTracks.
constexpr int kScanFirstMask = 0x0F; // the first subchannel
constexpr int kScanOnlyFirst = 0x10; // that subchannel alone
constexpr int kScanEvery = 0x20;  // every subchannel, not only the selected ones; the in-use mask is rebuilt
constexpr int kScanSecond = 0x40; // a second object of one subchannel

// True for a subchannel object of the Multi Instr. numbered `multi` (any when multi is negative).
bool IsSubchannelObject(const uint8_t* object, int32_t multi = -1);
// The Multi Instr. a subchannel object's cable leads to, or -1.
int32_t SubchannelMulti(const uint8_t* object);
// Finds a subchannel object of the Multi Instr. by the flags above: its number, or -1. With
// kScanEvery the in-use mask (byte 176) is rebuilt from what the scan meets.
int32_t MultiInstrChannelTracks(int32_t multi, int flags);

} // namespace mizar::environment
