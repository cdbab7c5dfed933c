/*
 * Keeps one card state for the program, counts its family's channel setups and answers 0 for
 * channels out of range.
 */
#include "hardware/dsp_card.h"

namespace mizar::hardware {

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

} // namespace mizar::hardware
