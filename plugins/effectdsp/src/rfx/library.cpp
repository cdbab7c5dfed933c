#include "plugins/effectdsp/rfx/library.h"

#include <cstring>

namespace mizar::plugins {

const char* RFXgetVersion() noexcept {
    return "1.26";
}

const char* RFXgetCopyright() noexcept {
    return "Realtime Effects Library 1.26, copyright the Mizar Obsidian developers";
}

void RFXfclear(float* p, int32_t count) noexcept {
    // Byte clearing: the same call clears float arrays and whole records of mixed words.
    if (p && count > 0) std::memset(p, 0, size_t(count) * sizeof(float));
}

int32_t RFXgetFiltStructSize() noexcept {
    return kRFXfiltStructBytes;
}
int32_t RFXgetDelayFxModStructSize() noexcept {
    return kRFXdelayFxModStructBytes;
}
int32_t RFXgetDelayStructSize() noexcept {
    return kRFXdelayStructBytes;
}
int32_t RFXgetReverbStructSize() noexcept {
    return kRFXreverbStructBytes;
}

} // namespace mizar::plugins
