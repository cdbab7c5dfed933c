// The bytes of an imported MIDI track or SysEx file are outside input: the feed must stay inside
// them (delta times, SysEx and meta lengths) and always come to an end.
#include <cstdint>

#include "surface_fuzz_setup.h"

using namespace mizar::hardware::surface;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        surfacefuzz::SetUpSurfaces(true);
        return true;
    }();
    (void)once;
    if (size < 1) return 0;
    // The first byte picks the source kind and the current device.
    SelectSurfaceDevice(SurfaceDeviceAt(data[0] % 3));
    if (data[0] & 0x80)
        FeedSurfaceSysEx(data + 1, uint32_t(size - 1));
    else
        FeedSurfaceTrack(data + 1, uint32_t(size - 1));
    return 0;
}
