#pragma once
// The settings window of Optimize File(s): the additional preservation around every region, in
// milliseconds. GUI thread only.

#include <cstdint>

namespace mizar::audio::files {

constexpr int kOptimizeSettingsWidth = 220, kOptimizeSettingsHeight = 35;

// Opens the window (closing one already open); false when it could not be made.
bool OpenOptimizeSettingsWindow();
bool OptimizeSettingsWindowOpen();
// What the field takes: milliseconds, 0 to 10,000.
void OptimizeSetPreservation(int32_t ms);

} // namespace mizar::audio::files
