// Serialized element records read back: every field the reader hands out lies inside the block,
// and an accepted record's data sums to its checksum.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hardware/surface/transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mizar::hardware::surface;
    if (size > (1u << 20)) return 0;
    SurfaceRecordView v;
    if (ReadSurfaceRecord(data, uint32_t(size), &v) != kRecordOk) return 0;
    const uint8_t* end = data + size;
    auto inside = [&](const uint8_t* p, uint32_t n) {
        if (n && (p < data || p + n > end)) std::abort();
    };
    inside(v.name, v.name_length);
    inside(v.comment, v.comment_length);
    inside(v.data, v.data_length);
    inside(v.label, v.label_length);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < v.data_length; ++i)
        sum += v.data[i];
    if (uint16_t(sum) != v.checksum) std::abort();
    return 0;
}
