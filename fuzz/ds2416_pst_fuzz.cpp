// Card settings files come from any file on disk: the reader takes exactly one well-tagged
// record of 84 bytes or changes nothing, and what it takes saves back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/platform/preferences_block.h"
#include "hardware/ds2416/ds2416_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mizar::hardware::ds2416;
    mizar::app::PreferencesBlock& prefs = mizar::app::Preferences();
    Ds2416ResetPatches();
    static uint8_t before[mizar::app::PreferencesBlock::kSize];
    std::memcpy(before, prefs.bytes, sizeof before);
    const bool taken = Ds2416TakeSettingsRecord(data, size);
    if (!taken) {
        if (std::memcmp(before, prefs.bytes, sizeof before) != 0) std::abort();
        return 0;
    }
    if (size < kDs2416SettingsSize || std::memcmp(data, "6142", 4) != 0) std::abort();
    uint8_t again[kDs2416SettingsSize];
    Ds2416BuildSettingsRecord(again);
    if (std::memcmp(again, data, 81) != 0) std::abort();
    return 0;
}
