#pragma once
// The wave player that previews audio files.

namespace mizar::audio {

// Deletes the wave player object at shutdown.
void WavePlayerShutdown();

} // namespace mizar::audio
