#pragma once
// The audio mixer's selected channel: the driver family and channel (its slot number + 1, as an
// Audio Object's "Cha" names it) whose channel strips carry the selection mark. GUI thread.
#include <cstdint>

namespace mizar::audio::config {

struct MixerSelectionState {
    int family = -1, channel = -1; // -1: none
    // A strip is told its mark came or went (the windows showing strips redraw); null: nobody.
    void (*strip_changed)(int family, int channel, bool selected) = nullptr;
};
MixerSelectionState& MixerSelection();

// Sets or clears the selection mark of the strips of (family, channel) and makes it the mixer's
// selected channel or no longer.
void ChannelStripSelection(int family, int channel, bool on);
bool ChannelStripSelected(int family, int channel);

} // namespace mizar::audio::config
