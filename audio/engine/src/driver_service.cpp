#include "audio/engine/driver_service.h"

#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_transport.h"

namespace mizar::audio {
namespace {
struct ServiceClock {
    bool ran = false;
    uint32_t last = 0;
};
ServiceClock& service_clock() {
    static ServiceClock c;
    return c;
}
} // namespace

int AudioDriversService(uint32_t now) {
    ServiceClock& c = service_clock();
    // Edits ask for the organise pass by request bits; the idle honours them as soon as it can.
    AudioOrganizeBeforePlay();
    // Unsigned difference: the tick count wraps after 49 days.
    if (c.ran && now - c.last < kDriverServiceIntervalMs) return -1;
    c.ran = true;
    c.last = now;
    return AudioDriversPollErrors();
}

void AudioDriversServiceReset() {
    service_clock() = {};
}

} // namespace mizar::audio
