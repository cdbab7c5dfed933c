/*
 * Keeps one shared card state, counts setup calls for a single family and answers 0 for channel
 * numbers out of range.
 */
#include "audio/mixer/config/dsp_card.h"

namespace mizar::audio::config {

DspCardState& DspCard() {
    static DspCardState state;
    return state;
}

void DspCardChannelSetup(int family, int, int) {
    if (family == kDspCardFamily) ++DspCard().setups;
}

uint8_t DspCardChannelFlags(int n) {
    return n >= 0 && n < kDspCardChannels ? DspCard().channel_flags[n] : 0;
}

} // namespace mizar::audio::config
