// Bytes from a control surface are outside input: whatever arrives, the input step must hand
// whole messages to the modules without reading past what came or looping forever.
#include <cstdint>
#include <cstring>

#include "app/platform/alert.h"
#include "hardware/surface/surface.h"
#include "testsupport/checkout_paths.h"

namespace {

using namespace mizar;
using namespace mizar::hardware::surface;

const uint8_t* g_data = nullptr;
size_t g_size = 0, g_pos = 0;

int next_byte() {
    return g_pos < g_size ? g_data[g_pos++] : -1;
}
bool byte_waiting() {
    return g_pos < g_size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        app::SetAlertPresenter([](const app::ParsedAlert&) { return 1; });
        SetSurfaceProgramFolder(SURFACE_FUZZ_ROOT);
        InitSurfaceSubsystem();
        for (int model : {0, 1, 0})
            if (Handle d = CreateSurfaceDevice([&] {
                    static uint8_t h[kDeviceHeaderBytes];
                    std::memcpy(h, SurfaceDeviceTemplate(), sizeof h);
                    h[devhdr::kType] = 0x21;
                    h[devhdr::kModelLow] = uint8_t(model);
                    return h;
                }()))
                d->data[devhdr::kIgnoreMask] = 0; // every class is offered
        SetSurfaceInputSource(next_byte, byte_waiting);
        return true;
    }();
    (void)once;
    if (size < 1) return 0;
    // The first byte picks the current device (or the default one).
    SelectSurfaceDevice(SurfaceDeviceAt(data[0] % 4));
    g_data = data + 1;
    g_size = size - 1;
    g_pos = 0;
    for (size_t guard = 0; guard <= g_size && ProcessSurfaceInput(); ++guard) {
    }
    return 0;
}
