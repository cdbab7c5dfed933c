// MIDI identity replies as the device scan reads them: the reader stays within the bytes it is
// given (the end stands for the time-out) and a reply it accepts has a manufacturer in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hardware/surface/scan.h"

namespace {
struct Feed {
    const uint8_t* data;
    size_t size, at;
};
int next_byte(void* c) {
    auto* f = static_cast<Feed*>(c);
    return f->at < f->size ? f->data[f->at++] : -1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mizar::hardware::surface;
    if (size < 1) return 0;
    // The first byte is the device ID asked for; several replies may follow each other.
    Feed f{data + 1, size - 1, 0};
    SurfaceIdentity id;
    for (int replies = 0; replies < 64; ++replies) {
        const int32_t r = ReadIdentityReply(&next_byte, &f, uint8_t(data[0] & 0x7F), &id);
        if (r < 0) break;
        if (r > 128 + 16383 || id.family > 16383 || id.member > 16383) std::abort();
    }
    return 0;
}
