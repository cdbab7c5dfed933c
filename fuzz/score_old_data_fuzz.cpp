// Old events and old-layout score settings come from older song files: any bytes must convert
// (or be refused) without reading past what was given, and every unit written stays inside the
// output the converter grew.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "score/settings/old_score_data.h"
#include "score/settings/score_settings.h"

using namespace mizar::score;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int written = data[0] % 4;
    const bool doubled = data[1] & 1;
    // The input's own bytes in a buffer of exactly their size, so a read past them is caught.
    std::vector<uint8_t> old(data + 2, data + size);
    std::vector<uint8_t> out(size_t(written) * 6, 0);
    const int n = ConvertOldScoreEvent(0x960000, data[1] >> 1, written, old.data(), old.size(), out, doubled);
    if (n > 0 && out.size() < size_t(n) * 6) abort();
    OldTextLength(old.data(), old.size());
    OldGlobalSink sink;
    sink.time_signature = [](void*, int32_t, int, int d) {
        if (d < 1 || d > 5) abort();
    };
    ConvertOldGlobalMarks(old.data(), old.size(), doubled, sink);
    std::vector<uint8_t> record;
    if (ConvertScoreSettingsLayout(old.data(), old.size(), 2 + (data[0] & 1), &record) != 0) abort();
    if (record.size() != ((data[0] & 1) ? kOldScoreSettingsSize : kScoreSettingsSize)) abort();
    return 0;
}
