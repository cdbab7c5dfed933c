// The plug-in identity caches are files anyone can leave beside a library: the readers must take
// only a whole, matching record and never read past the bytes given.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/mixer/vst/vst_plugins.h"

using namespace mizar::audio::hosting;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The stamp the records must match is taken from the input's own bytes where it has them,
    // so that matching records are reached too.
    uint64_t lib_size = 0;
    int64_t lib_time = 0;
    if (size >= 68) {
        for (int i = 0; i < 8; ++i) {
            lib_size |= uint64_t(data[52 + i]) << (8 * i);
            lib_time |= int64_t(uint64_t(data[60 + i]) << (8 * i));
        }
    }
    int32_t info[kVstInfoWords];
    if (VstCacheParse(data, size, lib_size, lib_time, 0, info) && (info[kInfoInputs] < 0 || info[kInfoOutputs] < 0))
        std::abort();
    int16_t error = 0;
    VstCacheParseFailure(data, size, lib_size, lib_time, &error);
    uint64_t shell_size = 0;
    int64_t shell_time = 0;
    if (size >= 20) {
        for (int i = 0; i < 8; ++i) {
            shell_size |= uint64_t(data[4 + i]) << (8 * i);
            shell_time |= int64_t(uint64_t(data[12 + i]) << (8 * i));
        }
    }
    std::vector<VstListEntry> entries;
    if (VstShellListParse(data, size, shell_size, shell_time, kVstListMax, entries))
        for (const VstListEntry& e : entries)
            if (e.name.empty() || e.name.size() > 255) std::abort();
    return 0;
}
