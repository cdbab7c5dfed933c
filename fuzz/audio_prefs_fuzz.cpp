// A preferences block from a file: the load-time check and the page builders read its driver
// names, extensions and device cells within their widths, whatever bytes they hold.
#include <cstdint>
#include <cstring>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/audio_prefs.h"
#include "audio/engine/prefs_check.h"

using namespace mizar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* p = app::Preferences().bytes;
    std::memset(p, 0, app::PreferencesBlock::kSize);
    // The input fills the audio parts of the block: the first half from 324, the rest from 8672.
    const size_t low = std::min<size_t>(size / 2, 500), high = std::min<size_t>(size - low, 4400);
    std::memcpy(p + 324, data, low);
    std::memcpy(p + 8672, data + low, high);
    if (size > low + high)
        std::memcpy(p + 11900, data + low + high, std::min<size_t>(size - low - high, 1200));
    app::AlertTestReset();
    app::AlertTestAnswers({1, 2, 1, 2});
    audio::AudioPrefsCheck();
    uint32_t checked = 0;
    for (int which = 0; which < 2; ++which)
        for (const audio::PrefsLine& l : audio::AudioDriverPrefsPage(0, 0, which))
            checked += audio::PrefsLineChecked(l, p) + uint32_t(audio::PrefsLineValue(l, p) & 1);
    for (const audio::PrefsLine& l : audio::AudioPrefsPage(0, 0))
        checked += audio::PrefsLineChecked(l, p);
    for (const audio::PrefsLine& l : audio::SurroundPrefsPage(0, 0, size ? data[0] | data[size - 1] << 8 : 0))
        checked += uint32_t(audio::PrefsLineValue(l, p) & 1);
    (void)checked;
    return 0;
}
