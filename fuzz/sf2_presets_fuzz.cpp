// SoundFont files come from anywhere: the preset-header reader bounds every RIFF chunk by its
// parent and the file, every record by its chunk, and keeps names within their fields.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/vendor/sfman32/sf2_presets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<mizar::sfman::Sf2Preset> presets;
    if (mizar::sfman::ReadSf2PresetsFromMemory(data, size, &presets)) {
        if (presets.empty() || presets.size() * 38 > size) std::abort();
        for (const auto& p : presets)
            if (p.name.size() > 20) std::abort();
    }
    return 0;
}
