/*
 * Reads and toggles the zero-crossing bit of the audio view preferences, which is stored inverted:
 * a set bit means the search is off.
 */
#include "audio/files/view_options.h"

#include "app/platform/preferences_block.h"

namespace mizar::audio::files {

bool ZeroCrossingSearchOn() {
    return !(app::Preferences().bytes[kPrefAudioViewOptions] & kViewNoZeroCrossings);
}

int AudioZeroCrossingOption(int argument) {
    // The query bit wins over 0x100, and neither changes the preference.
    if (argument & 0x200) return ZeroCrossingSearchOn() ? 1 : 0;
    if (argument & 0x100) return 1;
    app::Preferences().bytes[kPrefAudioViewOptions] ^= kViewNoZeroCrossings;
    app::MarkPreferencesChanged();
    return 1;
}

} // namespace mizar::audio::files
