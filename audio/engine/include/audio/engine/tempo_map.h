#pragma once
// Song positions and sample counts through a song's tempo map. A tempo map is a run of 6-byte
// event units (little-endian words) beginning at the first tempo event and ending with a unit
// whose first word is 0x7f000000 or more: each tempo event is a head unit (its position, status
// 0x60 in the low byte) and two continuation units (first word negative); the tempo value is the
// low 31 bits of the word 12 bytes after the head. Every routine is a pure function of its
// arguments, the map and the sample-tick scale; any thread, no allocation. The walkers never read
// past the map's end pointer: a map cut short ends there.
#include <atomic>
#include <cstdint>
#include <vector>

namespace mizar::audio {

constexpr int32_t kTempoMapEnd = 0x7f000000;
constexpr int32_t kBar1Position = 0x960000;
constexpr int32_t kTempo120 = 1200000;
constexpr int32_t kNoFitTempo = 0x7fff0000;

struct TempoMap {
    const uint8_t* first = nullptr; // the head unit of the first tempo event
    const uint8_t* end = nullptr;   // one past the last readable byte
};

// One tempo event and the end unit: the map of a song without a usable tempo list.
struct SingleTempoMap {
    uint8_t units[24] = {};
    TempoMap map() const { return {units, units + sizeof units}; }
};
void SingleTempoMapSet(SingleTempoMap* m, int32_t position, int32_t tempo);

// 625 x the engine's sample rate: samples per tick = scale / tempo value. Written with the rate.
int32_t SampleTickScale();
void SampleTickScaleSetRate(int32_t rate);

// MulDiv with a 64-bit product rounded to nearest (-1 for c 0 or a quotient out of 32 bits).
int32_t MulDiv(int32_t a, int32_t b, int32_t c);
// a x b / c rounded half up (towards plus infinity).
int32_t MulDivRound(int32_t a, int32_t b, int32_t c);

int32_t TicksToSamples(int32_t delta, int32_t tempo);
int32_t SamplesToTicks(int32_t samples, int32_t tempo);
// The tempo at which `delta` lasts `samples`; 0x7fff0000 for 0 samples. Truncated, not rounded.
int32_t TempoToFitSamples(int32_t samples, int32_t delta);

// Samples from p1 to p2; saturates at +-0x7fffffff.
int32_t TempoMapSamplesBetween(int32_t p1, int32_t p2, const TempoMap& map);
// The position delta, from p, that n samples cover (n negative: backwards).
int32_t TempoMapTicksForSamples(int32_t p, int32_t n, const TempoMap& map);
// The tempo in force at p (p compared as given).
int32_t TempoMapTempoAt(int32_t p, const TempoMap& map);

// Copies a map's units through its end unit (a map cut short gets one); the copy stays valid
// whatever happens to the song.
void TempoMapCopy(const TempoMap& map, std::vector<uint8_t>* units);

// The current song's map is what the installed source answers (the song side installs it);
// without one, a map of 120 BPM at bar 1. `scratch` holds a built-in map when one is answered.
using TempoMapSourceFn = TempoMap (*)(SingleTempoMap* scratch);
void TempoMapSourceInstall(TempoMapSourceFn source);
TempoMap CurrentTempoMap(SingleTempoMap* scratch);

int32_t SongSamplesBetween(int32_t p1, int32_t p2);
int32_t SongSamplesOfLength(int32_t position, int32_t delta);
int32_t SongTicksForSamples(int32_t position, int32_t samples);
int32_t TempoAtPosition(int32_t position);

} // namespace mizar::audio
