// A unit's bytes are outside input: whatever it sends, the module's input and device query
// entries must read each message within its bytes, take nothing from a short one, and leave the
// unit's header consistent.
#include <cstdint>
#include <cstdlib>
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
        SetSurfaceProgramFolder(SURFACE_CONTROL_FUZZ_ROOT);
        InitSurfaceSubsystem();
        for (int model : {0, 1})
            if (Handle d = AddSurfaceDeviceOfModel(0x48, model)) d->data[devhdr::kIgnoreMask] = 0;
        SetSurfaceInputSource(next_byte, byte_waiting);
        return true;
    }();
    (void)once;
    if (size < 1) return 0;
    // The first byte picks the device and the entry: the input path or the device query.
    Handle d = SurfaceDeviceAt(data[0] & 1);
    if (!d) return 0;
    SelectSurfaceDevice(d);
    SurfaceModInfo* mi = BindSurfaceDevice(true);
    if (!mi) return 0;
    g_data = data + 1;
    g_size = size - 1;
    g_pos = 0;
    const int entry = (data[0] >> 1) & 3;
    for (size_t guard = 0; guard <= g_size && g_pos < g_size; ++guard) {
        const size_t before = g_pos;
        if (entry == 0) {
            ProcessSurfaceInput();
        } else {
            const int32_t r = mi->query_entry(0, entry - 1);
            if (r < -1 || r > 100) std::abort();
        }
        if (g_pos == before) break;
    }
    // Whatever came, the unit is one of the two models and its flag is 0 or 1.
    if (d->data[devhdr::kModelLow] > 1 || d->data[126] > 1) std::abort();
    return 0;
}
