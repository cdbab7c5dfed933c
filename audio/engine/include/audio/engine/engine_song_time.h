#pragma once
// Time in the song the engine plays, as plug-ins and linked programs ask for it: the tempo, the
// sample position, quarter notes, bars, cycle, SMPTE offset and the distance to the next MIDI
// clock. Pure queries over the engine song's fields, its tempo map and the transport state; any
// thread (the block thread asks once per plug-in), no allocation, no locks.
#include <atomic>
#include <cstdint>

#include "audio/engine/tempo_map.h"
#include "platform/vendor/vst2/vst2.h"

namespace mizar::audio {

// One quarter note and one MIDI clock (1/24 quarter) in song position units.
constexpr int32_t kQuarterUnits = 245760;
constexpr int32_t kClockUnits = 10240;
// One step of the linked programs' transport grid (1/192 quarter) in song position units.
constexpr int32_t kTransportUnit = 1280;

// The engine song's fields these queries read; the song side fills them.
struct EngineSongFields {
    int32_t tempo = kTempo120; // beats per minute x 10,000
    int32_t position = kBar1Position;
    uint8_t numerator = 4;
    uint8_t denominator_exponent = 2;
    uint8_t frame_rate = 1;
    bool cycle = false;
    uint8_t cycle_suppress = 0;   // bits 0x01, 0x08, 0x10 switch the cycle off
    int32_t left = kBar1Position; // locators
    int32_t right = kBar1Position;
};

struct EngineSongHooks {
    // Fills the fields and answers true when the engine has a song.
    bool (*fields)(EngineSongFields* out) = nullptr;
};
EngineSongHooks& EngineSongHooksOf();

// Set while the mixdown or the scrub plays: the cycle does not count for plug-ins then.
std::atomic<bool>& EnginePlayNoCycle();

// The engine song's first tempo event when its tempo list starts with one, else a built-in
// map of the song's tempo at bar 1 kept in `scratch`.
TempoMap EngineSongTempoMap(SingleTempoMap* scratch);
// True when the engine has a song.
bool EngineSongPresent();
// Samples from song position 0 to `position` on the engine song's map; 0 without an engine song.
int32_t EngineSongSamplesTo(int32_t position);
// The engine song's tempo value; 120 beats per minute (1,200,000) without one.
int32_t EngineSongTempo();

// Fills a plug-in's time request for engine sample time `sample_time`; `request` holds the
// flags the plug-in wants valid. The record's flags on entry tell whether it saw the transport
// playing last time. Answers the record (null stays null).
::VstTimeInfo* EngineTimeInfoFill(::VstTimeInfo* record, int32_t sample_time, int32_t request) noexcept;

// The transport record handed to linked programs once per block; positions count 1/192 quarter
// notes from bar 1, the tempo counts 1/1000 beat per minute.
struct EngineTransport {
    int32_t pieces = 0;
    int32_t playing = 0;
    int32_t reserved = 0;
    int32_t numerator = 4;
    int32_t denominator = 4;
    int32_t loop_start = 0;
    int32_t loop_end = 0;
    int32_t loop_on = 0;
    int32_t tempo = 120000;
    int32_t song_position = 0;
    int32_t bar_position = 0;
    int32_t frames = 0;
    int32_t samples_to_next = 0;
    int32_t relocated = 0;
};

// Fills the transport record for a block of `frames` at engine sample time `position` (frames 0:
// the transport does not play this block). Block or "ReWire Timer" thread.
void EngineTransportInfo(int32_t position, int32_t frames, EngineTransport* out) noexcept;
// The same record for a plug-in's question: leaves the linked programs' relocation state alone.
void EngineTransportQuery(int32_t position, int32_t frames, EngineTransport* out) noexcept;
// True while the drivers stream or are prepared to.
bool EngineTransportRunning() noexcept;
// Forgets the start seen last, so the next playing block reports a relocation.
void EngineTransportInfoReset() noexcept;

} // namespace mizar::audio
