#pragma once
// The current song and the engine song. The current song is the one editing works on; the engine
// song is the one the MIDI engine plays (two pointers that always name the same song). Attaching
// and detaching wait for a running engine tick, hold the SongLock and set the engine-lock bytes of
// the songs involved. GUI thread only.
#include <cstdint>
#include <vector>

#include "song/arena.h"

namespace mizar::song::file {

struct EngineSongState {
    SongArena* last_engine = nullptr; // the last song handed to the engine
    int attaches = 0;                 // attaches and detaches done (not the no-op calls)
};
EngineSongState& EngineSongs();

// Attaches `song` to the engine; null detaches. Nothing at all when it is the engine song already.
void SetEngineSong(SongArena* song);
// Makes a block the current song: end of block, relocation and re-cached pointers.
void RepointCurrentSong(SongArena* song);
// After a song was read or created: attaches it and runs its start-up actions. 0, or 1 when
// there is no current song.
int StartLoadedSong();
// Tears the current song down before its document closes; the block keeps the dead magic.
void unbuild_memory();

// A queued internal message as the song sees it: the records of a queue, ended by code 0.
struct QueuedMessage {
    uint16_t code = 0;
    SongArena* song = nullptr;
};
constexpr uint16_t kDroppedMessageCode = 1037;
// Every message of the current song gets the code that the queue drops.
void RetargetSongMessages(std::vector<QueuedMessage>& queue);
// The queues the teardown neutralises (installed by the view engine).
struct MessageQueues {
    std::vector<QueuedMessage>* queues[2] = {nullptr, nullptr};
};
MessageQueues& SongMessageQueues();

} // namespace mizar::song::file
