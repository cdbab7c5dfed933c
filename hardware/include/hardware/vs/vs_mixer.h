#pragma once
// The recorder's mixer as the program drives it: each track's level, pan, sends and EQ, the
// output pairs and the master. Changes collect in the channel objects and go out in the next
// service pass, only where they differ from what was sent; values the user changes on the
// recorder come back as data sets and reach the program's channel records. GUI thread.
#include <cstdint>

#include "audio/engine/driver_slots.h"
#include "hardware/vs/vs_device.h"

namespace mizar::hardware::vs {

// The recorder's mixer parameter addresses of a model (byte-wise, 02 00 00 is 0x020000); channel
// addresses take the track number added to the low byte.
struct VsMixerAddresses {
    uint32_t level, pan, eq_on;
    uint32_t send_level[kVsMaxBuses], send_on[kVsMaxBuses];
    uint32_t eq_frequency[3], eq_gain[3], eq_q1;
    uint32_t pair_level[kVsMaxPairs], pair_balance[kVsMaxPairs];
    uint32_t master_level, master_balance;
    int buses, pairs;
};
const VsMixerAddresses& VsMixerAddressesOf(VsModel model);

// A master or pair balance: 64 when the sides are equal, else 64 + (right - left) * 63 / the
// larger, truncated toward zero.
int VsBalanceOf(int left, int right);

// The service pass's part for the mixer flags: holds them while the recorder is not recognised
// or the playlist incomplete, else sends what changed.
void VsSendMixerChanges(VsRecorderDevice& d, uint32_t flags);
// A data set the user made on the recorder (message without its F7).
void VsMixerParameterChange(VsRecorderDevice& d, const uint8_t* message, int length);
// An answer to the mixer requests in area 02: channel c takes data byte c. True when the address
// was a mixer parameter's.
bool VsMixerReply(VsRecorderDevice& d, uint32_t address, const uint8_t* data, int n);
// Asks the recorder for every mixer value (one block per channel parameter); bit-OR of the
// queueing results.
int32_t VsRequestMixer(VsRecorderDevice& d);

// The channel strip EQ of a track channel: `selection` is the band's EQ index (-1 for none: its
// gain goes to 64), `values` the band's frequency, Q, gain and off state.
int32_t VsStripEqBind(VsChannelObject& c, int band, int selection, const int32_t* values);
// Passes a strip EQ value (kinds 0 to 3) on when it differs from the one passed last.
int32_t VsStripEqChanged(VsChannelObject& c, int band, int kind, int32_t value);

// The family's EQ-state callback of the configuration push: a track's strip band record (its
// type selects the EQ index; frequency, Q, gain and bypass follow) is bound through
// VsStripEqBind, and the state's parameter callback hands later changes to VsStripEqChanged.
// Without a band the gain goes to 64 and the state goes. Above 0 keeps the state.
int32_t VsStripEqState(audio::AudioDriverSlot* slot, audio::AudioSubState* state, const uint8_t* band);
// Installs it on the family's driver slot; a band that goes is handed over, not kept flagged.
void VsInstallStripEq();

} // namespace mizar::hardware::vs
