#pragma once
// Shows the mixer's wait cursor through the window layer. GUI thread only.

namespace mizar::audio {

// Installs the display of "audio/mixer/wait_cursor.h"; the program does it at start.
void InstallWaitCursorDisplay();

} // namespace mizar::audio
