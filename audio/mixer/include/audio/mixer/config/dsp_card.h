#pragma once
// The DSP mixing card of driver family 7, as the audio configuration sees it: its per-channel
// flags and the refresh of its set-up of a channel kind.
#include <cstdint>

namespace mizar::audio::config {

constexpr int kDspCardFamily = 7;
constexpr int kDspCardChannels = 64;

struct DspCardState {
    // One byte per mono channel; bits 0-1 name the channel "Channel".
    uint8_t channel_flags[kDspCardChannels] = {};
    int32_t setups = 0; // set-up refreshes asked for
};
DspCardState& DspCard();

// Refreshes the card's set-up of a channel kind (64..79). Without a card there is nothing to do.
void DspCardChannelSetup(int family, int kind, int unused);
// The flag byte of mono channel n, 0 beyond the table.
uint8_t DspCardChannelFlags(int n);

} // namespace mizar::audio::config
