#pragma once
// Scrubbing the song position while the song plays, as a drag of a song position line moves it:
// a move forward lets the engine run up to the new position (the engine position the clock does
// not pass); a move backward relocates the song and stays pending until the song position has
// come back there. GUI thread only, current song.
#include <cstdint>

namespace mizar::editors {

struct ScrubMoveState {
    bool pending = false; // a backward move the song has not reached yet
    int32_t target = 0;
    int moves = 0, relocations = 0; // for tests
};
ScrubMoveState& ScrubMove();

// The position kept between the root folder's start + bar 1 and the song's end.
void ScrubSongPosition(int32_t position);
// Finishes a pending backward move once the song position stands at it; relocates again while
// it does not.
void ContinueScrub();

} // namespace mizar::editors
