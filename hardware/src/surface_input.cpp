/*
 * Asks the assignments whether they take an input event, passing the port through one shared
 * static that is set for the call and then put back.
 */
#include "hardware/surface_input.h"

#include "hardware/surface/assignments.h"

namespace mizar::hardware {

int32_t& SurfaceCurrentPort() {
    static int32_t port = 0;
    return port;
}

int SurfaceTakesInput(const uint8_t* event) {
    return surface::MatchSurfaceInput(event, uint16_t(SurfaceCurrentPort()));
}

bool AskSurfaceTakesInput(const uint8_t* event, int32_t input_port) {
    int32_t& port = SurfaceCurrentPort();
    const int32_t kept = port;
    port = input_port;
    const int answer = SurfaceTakesInput(event);
    port = kept;
    return answer >= 3;
}

} // namespace mizar::hardware
