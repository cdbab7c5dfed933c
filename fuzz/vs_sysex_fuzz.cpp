// SysEx from a VS recorder is outside input: any pieces, in any order, with the service passes
// between them, must never write past the receive buffer or the reply buffers, and the queue must
// stay consistent whatever the alerts are answered.
#include <cstdint>
#include <cstring>

#include "app/platform/alert.h"
#include "hardware/vs/vs_device.h"

namespace {

using namespace mizar;
using namespace mizar::hardware::vs;

uint32_t g_now = 1;
bool g_playing = false;
uint8_t g_answer = 1;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        app::SetAlertPresenter([](const app::ParsedAlert&) { return int(g_answer); });
        return true;
    }();
    (void)once;
    if (size < 1) return 0;
    VsRecorderDevice* d = CreateVsDevice(VsModel(1 + data[0] % 3));
    if (!d) return 0;
    d->clock = [] { return g_now; };
    d->song_playing = [] { return g_playing; };
    d->sender = [](const uint8_t*, int) { return int32_t(0); };
    d->recalibrate = [](int32_t) {}; // no audio engine runs here
    // Each record: a control byte, then a piece of up to 9 bytes (the first of a message starts
    // with F0, as the MIDI engine hands them over).
    size_t i = 1;
    while (i < size) {
        uint8_t control = data[i++];
        int n = control & 0x0F;
        if (n > 9) n = 9;
        if (i + size_t(n) > size) n = int(size - i);
        uint8_t piece[9];
        std::memcpy(piece, data + i, size_t(n));
        i += size_t(n);
        if (control & 0x10 && n > 0) piece[0] = 0xF0;
        VsSysexInput(piece, n);
        if (control & 0x20) {
            g_now += uint32_t(control) * 40;
            g_answer = uint8_t(1 + (control >> 7));
            g_playing = control & 0x40;
            VsServiceDriver(*d);
        }
        switch (control >> 6) {
        case 1: VsSendDataRequest(*d, uint32_t(control) << 8, control); break;
        case 2: VsSendCommandBlock(*d, control, piece, n, control & 0x1F, uint8_t('B' + (control & 7))); break;
        case 3: VsSendDataSetByte(*d, uint32_t(control) << 4, control & 0x7F); break;
        default: break;
        }
    }
    VsServiceDriver(*d);
    ReleaseVsDevice(d->model);
    return 0;
}
