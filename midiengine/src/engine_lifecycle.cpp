#include "midiengine/engine_lifecycle.h"

#include "midiengine/transport.h"
#include "midiengine/vs_link.h"

namespace mizar::midi {
namespace {

// The engine's state as far as its start and stop go; the ports and the real-time thread join
// it as the engine grows.
struct EngineLifecycle {
    bool port_tables_reset = false;
    int frame_rate_type = 0;
    int32_t transport_request = 0;
};

EngineLifecycle& engine() {
    static EngineLifecycle s;
    return s;
}

} // namespace

void ResetMidiPortTables() {
    engine().port_tables_reset = true;
}
void SetSmpteFrameRate(int rate_type) {
    engine().frame_rate_type = rate_type;
}
int SmpteFrameRateType() {
    return engine().frame_rate_type;
}

// OpenMidiPorts, CloseMidiPorts and MidiPortsOpen belong to the port layer (port_layer.cpp);
// HandleEngineNotices and ReorganizeRecordBuffer to the notice pass (engine_notices.cpp).

int32_t& transportRequestCode() {
    return engine().transport_request;
}

} // namespace mizar::midi
