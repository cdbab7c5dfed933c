#pragma once
// Movie playback beside the song.

namespace mizar::editors {

// Stops movie playback and releases the movie thread; called at shutdown.
void MovieStop();

} // namespace mizar::editors
