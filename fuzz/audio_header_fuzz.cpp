// Audio file headers come from any file on disk: the parser must refuse damage without reading
// outside the bytes, and what it accepts must describe sample data within sane limits.
#include "audio/files/file_info.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mizar::audio::AudioFileHeaderInfo info;
    if (mizar::audio::AudioFileParseHeader(data, size, &info)) {
        // The data may lie beyond the header bytes given; its offset and length must still be sane.
        if (info.channels < 1 || info.rate <= 0 || info.data_offset < 12 || info.data_bytes < 0) std::abort();
    }
    return 0;
}
