#pragma once
// Notes played by hand from a window (the instrument editor's keyboard) to the instrument of the
// selected track, through the engine's job queue. GUI thread.
#include <cstdint>

namespace mizar::midi {

// A note-on of `velocity` (0 ends the note) on `channel` (0..15) to the instrument of the current
// folder's selected track: 1 when posted, 0 or less when no track is selected or the engine took
// nothing.
int PlayNoteOnSelectedTrack(int channel, int key, int velocity);

} // namespace mizar::midi
