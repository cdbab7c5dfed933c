// Settings blocks come from ".pst" files, foreign files and the clipboard: applying one must check
// every size and count against the bytes given, whatever the header claims, in either byte order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/mixer/vst/settings_files.h"

using namespace mizar::audio;
using namespace mizar::audio::hosting;

namespace {

class FuzzPlugin : public PluginInterface {
public:
    int32_t CanDo(int32_t selector) override { return selector == kCanDoProgramChunk ? programChunk : 0; }
    int32_t GetParameter(int16_t i) override { return i >= 0 && i < 8 ? values[i] : 0; }
    int32_t SetParameter(int16_t i, int32_t v) override {
        if (i < 0 || i >= 8) std::abort();
        values[i] = v;
        return 0;
    }
    int32_t SetChunk(const void* data, int32_t size) override {
        // Touch every byte handed over: a size past the block shows under the sanitizer.
        const auto* b = static_cast<const uint8_t*>(data);
        uint32_t sum = 0;
        for (int32_t k = 0; k < size; ++k)
            sum += b[k];
        checksum = sum;
        return 0;
    }
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}
    int32_t values[8] = {};
    int32_t programChunk = 0;
    uint32_t checksum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that reading one byte beyond is caught.
    std::vector<uint8_t> block(data, data + size);
    for (int chunked = 0; chunked < 2; ++chunked) {
        FuzzPlugin p;
        p.programChunk = chunked;
        PluginSlotState slot;
        // The identity the block names, so that parameter lists are reached.
        uint32_t maker = 0, id = 0;
        if (size >= 24) {
            std::memcpy(&maker, data + 12, 4);
            std::memcpy(&id, data + 20, 4);
            if (data[0] == 0) { // sometimes the other byte order's view
                maker = __builtin_bswap32(maker);
                id = __builtin_bswap32(id);
            }
        }
        PluginSlotAttach(slot, &p, maker, id, 8);
        SettingsApply(block.data(), block.size(), slot);
        SettingsSkipOuterHeader(block.data(), block.size());
    }
    return 0;
}
