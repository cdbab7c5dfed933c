// I/O label files come from disk: any image must land its entries inside the table, or keep them
// as unplaced, with both label fields ended.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/mixer/io_labels.h"

using namespace mizar::audio::config;

// Builds a table of six runs of entries, each tagged with its kind and its index in the run, and
// lets IOLabelsRead apply the input to it. Afterwards it aborts if the number of entries changed,
// if the last byte of a label field is not zero, or if a tagged entry is no longer found at its
// run's first plus its index.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IOLabelTable table;
    const int kinds[6] = {65, 68, 69, 73, 76, 77};
    for (int i = 0; i < 6; ++i) {
        int k = kinds[i] - 64;
        table.count[k] = uint32_t(i + 2);
        // Taken before total grows, so the runs lie back to back: 65 gives k 1, count 2, first 0,
        // and 68 gives k 4, count 3, first 2.
        table.first[k] = table.total;
        for (int n = 0; n < i + 2; ++n) {
            IOLabelRecord e{};
            e[0] = uint8_t(kinds[i]);
            e[1] = kLabelDefault;
            e[2] = uint8_t(n);
            table.entries.push_back(e);
        }
        table.total += uint32_t(i + 2);
    }
    size_t before = table.entries.size();
    int family = size > 1 ? data[1] : 0;
    IOLabelsRead(table, family, data, size);
    if (table.entries.size() != before) std::abort();
    for (const IOLabelRecord& e : table.entries)
        if (e[lbl::kLong + lbl::kLongSize - 1] || e[lbl::kShort + lbl::kShortSize - 1]) std::abort();
    for (uint32_t k = 0; k < 16; ++k)
        for (uint32_t i = 0; i < table.count[k]; ++i) {
            const IOLabelRecord& e = table.entries[table.first[k] + i];
            if (e[0] != 64 + k || e[2] != i) std::abort();
        }
    return 0;
}
