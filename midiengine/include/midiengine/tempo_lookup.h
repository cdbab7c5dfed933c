#pragma once
// The engine's reading of a song's tempo list (tempo events: a head unit 0x60 with 127 as its
// first data byte, then 0x80000000 | SMPTE time, then 0x80000000 | tempo) and the time-code
// reference the MTC reception compares received time with.
#include <cstdint>

#include "midiengine/engine_clock.h"
#include "song/arena.h"

namespace mizar::midi {

// The first tempo event at or after `position` in the list `events` of `song`; 0 when none.
song::Addr TempoEventAtOrAfter(SongPosition position, song::Addr events, const song::SongArena* song);
// The same over the song's own tempo list, answered as the event's three units. The search
// starts from the last answer while the song's engine state byte is above 0 and the position is
// not before it. A list without tempo events answers a static record with the song's tempo
// (bar 1, time 0); a list whose tempo events all lie before the position answers null.
const uint8_t* TempoEventAtOrAfterCached(SongPosition position, song::SongArena* song);
// Forgets the cached answer (the song moved in memory or another song is the engine's).
void ResetTempoEventCache();
// The searches the cached form saved by starting from its last answer (tests, benchmarks).
uint32_t TempoCacheHits();

// The SMPTE count (SmpteUnits) of a position through the song's tempo list: the governing tempo
// event's time plus the ticks since it at its tempo, rounded; at the song's one tempo from bar 1
// when the list holds no tempo event.
int64_t SmpteOfPosition(const song::SongArena* song, SongPosition position);
// The tempo in force at `position`: the governing tempo event's (before the first one, the first
// one's), or the song's one tempo when the list holds no tempo event.
TempoValue TempoOfPosition(const song::SongArena* song, SongPosition position);

// The reference the MTC reception measures against: the play feed's tempo event at the song
// position, and from it the SMPTE count at the song position with its frame and the units into
// that frame.
struct TimecodeReference {
    SongPosition position = kBar1;
    int32_t smpte = 0;
    TempoValue tempo = 1200000;
    int32_t count = 0;        // the SMPTE count at the song position
    int32_t frame = 0;        // count / 80
    int32_t frame_offset = 0; // count mod 80
    bool valid = false;
};
TimecodeReference& TimecodeRef();
// Loads position, SMPTE time and tempo of the tempo event governing the song position.
void LoadTimecodeReference(song::SongArena* song);
// While the song plays: the count at the song position from the reference; false (nothing
// stored) when the song does not play or the position lies before the reference.
bool UpdateTimecodeReference(song::SongArena* song);

} // namespace mizar::midi
