#pragma once
// The SongLock: the guard between the GUI thread, which restructures songs, and the real-time
// engine thread, which plays the engine song from the same memory. A nesting counter (the GUI's)
// and a tick-running word (the engine's) form a handshake with sequentially consistent atomics:
// each side announces itself first and then looks at the other, so at most one of them proceeds.
// The lock byte in the SongHeader (+46) tells the engine whether it may feed the song's sequences.
#include <cstdint>

namespace mizar::song {

struct SongArena;

// How long the first taker waits for a running engine tick.
constexpr uint32_t kSongLockWaitMs = 5000;

// GUI thread. Takes the lock; the outermost take waits for a running engine tick. Answers false
// when that wait timed out: the lock is then held but not safe, and nothing may move until the
// tick has ended (SongLockSafe), which the alert tells the user.
bool BeginSongChange();
// GUI thread. Releases; the last release refreshes the caches, frees the lock byte and asks the
// engine for an immediate tick.
void EndSongChange();
void EndSongChangeNoRefresh();
void EndSongChangeIfFree();
void EndSongChangeIfFreeIn(SongArena* song);
void BlockSongForEngine(SongArena* song);

// GUI thread. Sends one event through an environment object's processor while the engine is kept
// away (nothing while the song's lock byte is negative).
void SendEventUnderSongLock(int32_t object, uint32_t word, uint8_t data1, uint8_t data2);

// GUI thread. True while the lock is held and no engine tick can be running. A lock whose first
// wait timed out turns safe once the engine's tick has ended.
bool SongLockSafe();
uint16_t SongLockCount();

// RAII form of one BeginSongChange/EndSongChange pair.
class SongChange {
public:
    SongChange() : ok_(BeginSongChange()) {}
    ~SongChange() { EndSongChange(); }
    SongChange(const SongChange&) = delete;
    SongChange& operator=(const SongChange&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// Engine thread: the entry points of one engine tick. EngineTickBegin answers the song the tick
// may work on, or null when the GUI holds the lock or there is no engine song; every non-null
// answer must be followed by EngineTickEnd before the thread waits again.
SongArena* EngineTickBegin();
void EngineTickEnd();
// Audio block thread: the entry points of a short read of the current song beside the tick (the
// channel records the tick played into). False while the GUI holds the lock; every true answer
// must be followed by EngineBlockEnd within the block.
bool EngineBlockBegin();
void EngineBlockEnd();
// Engine thread, inside a tick: true when the engine song's lock byte allows feeding sequences.
bool EngineMayFeedSequences(const SongArena* song);

// The lock byte of a song, read and written as an atomic byte inside the image.
int8_t SongLockByte(const SongArena* song);
void SetSongLockByte(SongArena* song, int8_t value);

} // namespace mizar::song
