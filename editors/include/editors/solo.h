#pragma once
// The song's solo structure: while solo is on, every launch below the root folder that neither is
// selected, lies inside a selected folder, nor holds a selected launch somewhere inside it carries
// the solo mark and stays silent. GUI thread only, current song.
#include <cstdint>

namespace mizar::editors {

constexpr uint8_t kLaunchSoloMark = 0x02; // launch data byte 2 (offset 4)

// Sets the marks from the selection (on) or clears them all (off). The number of launches marked.
int ApplySoloStructure(bool on);
// Installs it as the solo function of the synchronisation settings.
void InstallSoloStructure();

} // namespace mizar::editors
