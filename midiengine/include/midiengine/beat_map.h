#pragma once
// Beat mapping: beats pair a place in the song, where a beat really sounds, with the musical
// position it belongs to. From consecutive beats the tempo that makes each musical span last the
// real time between the places is computed, the tempo list rewritten, and the arrangement's
// events moved so that they keep sounding when they did. One map serves the program; it is made
// on first use and not saved with the song. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "midiengine/engine_clock.h"

namespace mizar::song {
struct SongArena;
}

namespace mizar::midi {

// One beat: twelve 32-bit words.
struct BeatRecord {
    int32_t kind = 0; // 2 for beats given from outside and the start beat
    int32_t flags = 0;
    SongPosition place = 0; // where the beat really is
    int32_t length = 0;     // musical length to the next beat; 0 is a quarter
    int32_t reserved[3] = {};
    SongPosition sort = 0;     // the order key; its place once the map was applied
    SongPosition mapped = 0;   // the musical position the beat is mapped to
    int32_t time = 0;          // SMPTE units of the place through the tempo list
    int32_t override_time = 0; // used instead of `time` when above 0
    TempoValue tempo = 0;      // from this beat to the next; 0 for the last
};
static_assert(sizeof(BeatRecord) == 48);

// An object of the arrangement moved with the beats (words 5 and 6: old and new position).
struct BeatObjectRecord {
    int32_t words[7] = {};
};
static_assert(sizeof(BeatObjectRecord) == 28);
// What an apply collected: kind 2 (the range does not start at a kind-2 beat) or 4 (a beat
// dropped because it would go backwards), at a position.
struct BeatChangeRecord {
    int32_t kind = 0, position = 0, zero1 = 0, zero2 = 0, minus1 = -1, minus2 = -1;
};

struct BeatMap {
    std::vector<BeatRecord> beats; // sorted by `sort`
    size_t first = 0, end = 0;     // the range being applied
    std::vector<BeatObjectRecord> objects;
    std::vector<BeatChangeRecord> changes;
    uint32_t flags = 0;
};

// The one map, made on first use; null when it cannot be made (callers then do nothing).
BeatMap* BeatMapInstance();
// Empties the map (a new program state, tests).
void ResetBeatMap();
// Where the start beat stands when a map begins: bar 1.
constexpr SongPosition kBeatMapStart = kBar1;

enum BeatRefusal : int { kBeatAllowed = 0, kBeatSameSort = 3, kBeatSamePlace = 4, kBeatOutOfOrder = 5 };
int BeatMapCheckBeat(const BeatMap& map, const BeatRecord& beat);
// Inserts at the first beat whose sort position is not below the beat's; answers whether it
// went before the end.
bool BeatMapInsert(BeatMap& map, const BeatRecord& beat);
// Checks, starts an empty map with its start beat, inserts and applies the whole map: 0, or the
// refusal (the map unchanged).
int BeatMapAddBeat(BeatMap& map, const BeatRecord& beat);
// Computes the tempos of beats [first, end), moves the arrangement's events, rewrites the tempo
// list of the current song and commits the new positions.
void BeatMapApply(BeatMap& map, size_t first, size_t end);
// The mapped place of an old position; `cursor` (a beat index) speeds up ascending calls.
SongPosition BeatMapPosition(const BeatMap& map, SongPosition position, size_t* cursor);

// Beats given from outside: a record {u8 0, i32 place, i32 negative length}; a refused beat shows
// "This beat is not possible.". Answers the refusal code (0 added).
int TapBeatFromEvent(const uint8_t* record);

// The tempo that makes `ticks` last `span` SMPTE units at the song's frame-rate type (factor
// 625 x units per second, computed in 64 bits); 0x7fff0000 for a span of 0.
TempoValue TempoFromSpan(const song::SongArena* song, int64_t span, int64_t ticks);
int64_t TempoRateFactor(int frame_rate_type);

} // namespace mizar::midi
