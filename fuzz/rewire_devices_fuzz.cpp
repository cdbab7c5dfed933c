// ReWire devices are outside programs: their information records and drive answers, taken from
// the input, go through ReWireStart, the channel names and ReWireDriveDevices.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio/engine/rewire_link.h"
#include "audio/engine/sample_buffer.h"

namespace {

using namespace mizar;
using namespace mizar::audio;

const uint8_t* g_data = nullptr;
size_t g_size = 0, g_at = 0;

// Fills `n` bytes from the input, zeros once it is used up.
void Take(void* out, size_t n) {
    const size_t k = g_at < g_size ? std::min(n, g_size - g_at) : 0;
    if (k > 0) std::memcpy(out, g_data + g_at, k);
    if (k < n) std::memset(static_cast<uint8_t*>(out) + k, 0, n - k);
    g_at += k;
}
template <typename T> T Next() {
    T v;
    Take(&v, sizeof v);
    return v;
}

int g_handles[8];

ReWireEntryPoints Table() {
    ReWireEntryPoints t;
    t.open = [](int32_t) { return int32_t(1); };
    t.is_close_ok = [] { return int32_t(1); };
    t.close = [] {};
    t.device_count = [] { return int32_t(Next<uint8_t>() % 9); };
    t.device_info = [](int32_t, rewire::DeviceInfo* info) {
        // Only the head of the record and a few names come from the input; the rest stays as the
        // input left it: unterminated names and any channel count.
        Take(info, 64 + 8 * rewire::kNameBytes);
        return int32_t(Next<uint8_t>() & 1 ? 1 : 0);
    };
    t.open_device = [](int32_t index, void** handle) {
        *handle = &g_handles[index & 7];
        return int32_t(Next<uint8_t>() % 3 == 0 ? 0 : 1);
    };
    t.is_close_device_ok = [](void*) { return int32_t(Next<uint8_t>() & 1); };
    t.close_device = [](void*) {};
    t.drive_audio = [](void*, const rewire::DriveIn* in, rewire::DriveOut* out) {
        for (int c = 0; c < rewire::kMaxChannels; ++c)
            if (in->serve[c] && in->buffers[c] != nullptr)
                for (int32_t i = 0; i < in->frames; ++i)
                    in->buffers[c][i] = 0.5f;
        Take(out, sizeof *out);
    };
    t.idle = [] {};
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_data = data;
    g_size = size;
    g_at = 0;
    ReWireHooksOf().request = [](int32_t, int32_t, int32_t) {};
    if (ReWireOpenWith(Table()) != kReWireOk) return 0;
    const int32_t total = ReWireStart();
    for (int32_t n = -1; n <= total + 1; ++n) {
        uint8_t flag;
        (void)ReWireChannelName(n, &flag);
    }
    EngineChannel channels[4];
    for (int i = 0; i < 4; ++i) {
        channels[i].buffers = SampleBufferAlloc(64, 1);
        if (i < 3) channels[i].next = &channels[i + 1];
    }
    uint8_t lane[rewire::kMaxChannels] = {};
    for (int block = 0; block < 3; ++block)
        ReWireDriveDevices(channels, block * 64, block == 2 ? 0 : 64, 0, lane);
    (void)ReWireQuitCheck;
    ReWireStop();
    ReWireClose();
    return 0;
}
