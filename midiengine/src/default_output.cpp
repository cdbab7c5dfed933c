/*
 * Picks the first output with a handle that is neither capture nor loopback, falling back to the
 * first capture port. Results count from 1; 0 means none was found.
 */
#include <cstring>

#include "midiengine/port_layer.h"

namespace mizar::midi {

int DefaultMidiOutputPort() {
    const PortLayerState& p = Ports();
    int capture = 0;
    for (size_t i = 0; i < p.outputs.size(); ++i) {
        const MidiOutPortRecord& r = p.outputs[i];
        if (!r.handle) continue;
        if (std::strcmp(r.caps.name, platform::kCapturePortName) == 0) {
            if (!capture) capture = int(i + 1);
        } else if (std::strcmp(r.caps.name, platform::kLoopbackPortName) != 0) {
            return int(i + 1);
        }
    }
    return capture;
}

} // namespace mizar::midi
