#pragma once
// What the real-time engine keeps pointing into the engine song, as the song model sees it, so
// that every move of bytes fixes those pointers too: the play-track nodes with their current
// event pointers, and the scheduled event pointers. The MIDI engine owns the memory and installs
// the link; the song model only walks and fixes it, inside the SongLock.
#include <cstddef>
#include <cstdint>

#include "song/arena.h"

namespace mizar::song {

struct PlayTrackNode {
    PlayTrackNode* next = nullptr;
    bool active = false;          // the node plays
    bool plays_song_data = false; // from the song's events (not generated)
    Addr event = 0;               // the next event to play
    bool reseek = false;          // its event was removed: the engine seeks it again
};

struct EngineLink {
    PlayTrackNode* first = nullptr; // the list runs from here up to `end`
    PlayTrackNode* end = nullptr;
    Addr* scheduled = nullptr; // scheduled event pointers
    size_t scheduled_count = 0;
    // Called when a node was hit by a removal: the engine re-seeks its play tracks.
    void (*reposition_play_tracks)(int mode) = nullptr;
};

EngineLink& Engine();

// Fixes the engine's pointers for a shift of n bytes at `address` in the engine song (below
// recvec); nodes whose event was removed are marked for a re-seek. Answers whether any was.
bool RelocPlayTracks(Addr address, int32_t n);

} // namespace mizar::song
