#pragma once
// The Bounce panel of an output: its range fields, the file choices, the info line with its
// progress bar and the three buttons; and File > Bounce..., which opens it for the running
// family's first output pair. GUI thread only.
#include <cstdint>
#include <string>

namespace mizar::app {

// Installs the bounce's links to the transport, the song, the editors' grid and the windows.
void InstallBounceWindow();
// File > Bounce...: enabled while a driver family with outputs runs.
int16_t BounceMenuItem(int16_t a);
bool SaveBouncePanelPicture(const std::string& path);

} // namespace mizar::app
