#include "hardware/surface_host.h"

namespace mizar::hardware {
namespace {
bool& running() {
    static bool r = false;
    return r;
}
} // namespace

void InitSurfaceSubsystem() {
    running() = true;
}
void StopControlSurfaces() {
    running() = false;
}
bool SurfacesRunning() {
    return running();
}

} // namespace mizar::hardware
