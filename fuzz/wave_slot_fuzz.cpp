// The wave player's object comes from a song file: its key range and sizes decide where the
// records are read, so a damaged object must be refused before any record is touched.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/files/wave_slot.h"
#include "platform/core/byteorder.h"

using namespace mizar::audio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < waveobj::kRecords) return 0;
    // The object as the song holds it: its size word says how much of it there is.
    std::vector<uint8_t> object(data, data + size);
    const size_t declared = mizar::platform::le16(object.data());
    if (declared > object.size()) return 0;
    object.resize(declared);
    int first = 0, last = 0;
    if (!WaveObjectRange(object.data(), &first, &last)) return 0;
    if (first < 0 || last > 127 || first > last) std::abort();
    for (int k = first; k <= last; ++k) {
        const size_t at = waveobj::kRecords + size_t(k - first) * waveslot::kBytes;
        if (at + waveslot::kBytes > object.size()) std::abort();
        const WaveSlotData d = WaveSlotDecode(object.data() + at);
        if (d.path.size() >= waveslot::kPathBytes + 1) std::abort();
    }
    return 0;
}
