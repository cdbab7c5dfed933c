// The wave player opens any file a key names: its RIFF walk must stay inside the file and
// answer a format the voices can play, or an error.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/files/wave_player_engine.h"

using namespace mizar::audio;

namespace {
struct Bytes {
    const uint8_t* data;
    size_t size;
};
size_t ReadAt(void* context, uint64_t offset, void* out, size_t count) {
    const auto* b = static_cast<const Bytes*>(context);
    if (offset >= b->size) return 0;
    const size_t n = count < b->size - offset ? count : size_t(b->size - offset);
    std::memcpy(out, b->data + offset, n);
    return n;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes b{data, size};
    RiffWave w;
    if (WaveRiffRead(RiffSource{&ReadAt, &b, size}, &w) != kWpNoError) return 0;
    const auto& f = w.format;
    if (uint64_t(w.data_offset) + w.data_size > size || w.data_size == 0) std::abort();
    if ((f.channels != 1 && f.channels != 2) || (f.bits_per_sample != 8 && f.bits_per_sample != 16))
        std::abort();
    if (f.block_align == 0 || w.data_size % f.block_align != 0) std::abort();
    return 0;
}
