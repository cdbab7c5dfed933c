// The audio mixer's selected channel.
#include "audio/mixer/strip_selection.h"

namespace mizar::audio::config {

MixerSelectionState& MixerSelection() {
    static MixerSelectionState s;
    return s;
}

void ChannelStripSelection(int family, int channel, bool on) {
    MixerSelectionState& s = MixerSelection();
    if (family < 0 || channel < 1) return;
    // Taken before the state changes, so that the callback fires on a real change and not when a
    // channel is selected twice.
    const bool was = ChannelStripSelected(family, channel);
    if (on) {
        s.family = family, s.channel = channel;
    } else if (was) {
        // Reached just for the selected channel; deselecting another one leaves the selection as
        // it is.
        s.family = s.channel = -1;
    }
    if (was != on && s.strip_changed) s.strip_changed(family, channel, on);
}

bool ChannelStripSelected(int family, int channel) {
    const MixerSelectionState& s = MixerSelection();
    return s.family >= 0 && s.family == family && s.channel == channel;
}

} // namespace mizar::audio::config
