#pragma once
// The audio window's view options kept in the preferences: the one byte whose bits switch region
// display and editing helpers. GUI thread only.
#include <cstddef>
#include <cstdint>

namespace mizar::audio::files {

// The view preference byte of the preferences block (beside the audio preferences' init bits).
constexpr size_t kPrefAudioViewOptions = 8758;
// Bit 0 stored inverted: "Search Zero Crossings" is on while it is clear.
constexpr uint8_t kViewNoZeroCrossings = 0x01;
// Regions a time stretch changed snap to zero crossings afterwards.
constexpr uint8_t kViewSnapAfterStretch = 0x40;

// " Search Zero Crossings": with bit 0x200 (or 0x100) of `argument` answers whether the option is
// on; otherwise flips it, marks the preferences changed and answers 1.
int AudioZeroCrossingOption(int argument);
bool ZeroCrossingSearchOn();

} // namespace mizar::audio::files
