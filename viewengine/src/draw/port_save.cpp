/*
 * Snapshots the port state and restores it, resending clip and colours only under a current
 * window.
 */
#include "viewengine/draw/port.h"

namespace mizar::view {

PortState PortSave() {
    return Port();
}

void PortRestore(const PortState& saved) {
    Port() = saved;
    if (!PortLayer().window_current) return;
    PortApplyClip();
    PortSetColors(saved.fore, saved.back, saved.text);
}

} // namespace mizar::view
