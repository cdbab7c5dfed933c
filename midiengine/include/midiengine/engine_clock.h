#pragma once
// The engine clock: microseconds through the tempo into SongPosition (ticks << 8, 960 ticks per
// quarter note) and a parallel SMPTE count in SmpteUnits (1/80 frame). Written by the real-time
// thread, the MIDI driver thread and the audio thread without locks: every field is atomic and an
// advance repeats its read when another thread rebased under it.
#include <atomic>
#include <cstdint>

namespace mizar::song {
struct SongArena;
}

namespace mizar::midi {

using SongPosition = int32_t;
using TempoValue = int32_t; // beats per minute x 10,000

constexpr SongPosition kBar1 = 0x960000;
constexpr SongPosition kPositionMin = 0xf0000;
constexpr SongPosition kPositionMax = 0x7ef10000;
constexpr SongPosition kNoPosition = 0x7f000000;
constexpr SongPosition kUnitsPerQuarter = 245760;
constexpr SongPosition kUnitsPerSixteenth = 61440;
constexpr SongPosition kUnitsPerMidiClock = 0x2800;
constexpr int32_t kSmpteRangeEndPosition = 0x7e6a0000;

// Song header fields the clock and the tick read.
namespace songhdr {
constexpr uint32_t kSongPosition = 38;
constexpr uint32_t kEngineState = 46;
constexpr uint32_t kPlaying = 230;
constexpr uint32_t kPlayState = 231;
constexpr uint32_t kFrameRate = 241;
constexpr uint32_t kSyncSource = 244;
constexpr uint32_t kTempo = 282;
constexpr uint32_t kSyncOptions = 308;
constexpr uint32_t kClockPort1 = 347;
constexpr uint32_t kClockPort2 = 363;
} // namespace songhdr

// Frame-rate type 0..5 -> frames per second x 800 (0 for an unknown type).
int32_t FrameRateValue(int type);

using MicrosecondSource = uint64_t (*)();

struct EngineClock {
    std::atomic<uint64_t> now{0};
    std::atomic<uint64_t> reference_time{0};
    std::atomic<int32_t> reference_smpte{0};
    std::atomic<int32_t> reference_position{kBar1};
    std::atomic<int32_t> tempo{1200000};
    std::atomic<int32_t> smpte_now{0};
    std::atomic<uint32_t> advance_count{0};
    std::atomic<uint8_t> force{0};
    std::atomic<uint8_t> running{0};
    std::atomic<uint8_t> wake_guard{0};
    std::atomic<uint8_t> kick_pending{0};
    int64_t frequency = 0;

    std::atomic<int32_t> position_limit{kPositionMax}; // EnginePositionLimit
    std::atomic<int32_t> next_midi_clock{kBar1};       // NextMidiClockPosition
    std::atomic<int32_t> last_midi_clock{kBar1};
    std::atomic<int32_t> input_time_offset{0};
    std::atomic<uint8_t> tempo_lock{0};
    std::atomic<uint8_t> double_tempo{0};
    bool clock_mode = true;                      // ClockEngineMode
    std::atomic<int32_t> timecode_interval{160}; // measured MTC interval (nominal 160)
    // Timing faults for the engine notices: 8 MTC output had fallen behind, 4 it ran ahead.
    std::atomic<uint8_t> timing_status{0};
    std::atomic<MicrosecondSource> source{nullptr}; // MicrosecondClockSource

    // PositionAlarm: fired once by the tick when the song position reaches it.
    std::atomic<int32_t> alarm_position{kNoPosition};
    void (*alarm_routine)() = nullptr;

    // Step mode (SetEngineTimeBase).
    int32_t position_step = 256;
    uint32_t fraction_increment = 0;
    uint32_t fraction_accumulator = 0;
};

// The one clock record (any thread).
EngineClock& Clock();

// ---- Conversions (pure) ---------------------------------------------------------------------
// ticks x 625,000,000 / tempo; a tempo of 0 counts as 10,000.
int64_t TicksToMicroseconds(int64_t ticks, TempoValue tempo);
// (microseconds x tempo / 625,000,000) << 8; tempo 0 means the clock's current tempo.
SongPosition EngineMicrosecondsToPosition(int64_t microseconds, TempoValue tempo);
int64_t SmpteUnitsToMicroseconds(int32_t units, int32_t rate_value);
int64_t TimePairValue(int32_t a, int32_t b);

// ---- The clock --------------------------------------------------------------------------------
// Any thread. Reads the chosen source (the monotonic microsecond counter unless a test injected
// another) into `now` and answers it.
uint64_t MicrosecondClock();
// Tests: the source every later read uses (null: the system counter).
void SetMicrosecondClockSource(MicrosecondSource source);

SongPosition EngineLookaheadTicks(song::SongArena* song);
uint64_t PositionToEngineTime(SongPosition position, int32_t extra_microseconds);
void SongClockAdvance(song::SongArena* song);
void SongClockRebase(song::SongArena* song, int sync_mode);
void SetClockReferencePosition(song::SongArena* song, SongPosition position);
void SyncClockToPosition(song::SongArena* song, SongPosition position);
void SetEngineTempo(song::SongArena* song, TempoValue tempo);
void SetEngineTimeBase(TempoValue tempo, song::SongArena* song);
void ShiftClockPosition(song::SongArena* song, int32_t delta);
// The synchronisation check's correction: moves the song position by delta (the clock's
// reference, so the next advance keeps it). Null song: nothing.
void SongClockNudge(song::SongArena* song, int32_t delta);
// Driver thread: follows an external MIDI clock (0x2800 per clock; 0 resets at start and
// continue) and answers the engine tempo.
TempoValue MidiClockTempoFollow(song::SongArena* song, int32_t distance);
// Any thread: wakes the real-time thread once until the kicked tick runs (clock mode).
void KickEngine();
// Real-time thread: the next wake-up delay in whole milliseconds, 0..7.
int NextWakeDelay();

// Song header access shared by the engine: words are little-endian, bytes are atomic.
int32_t SongWord(const song::SongArena* song, uint32_t offset);
void SetSongWord(song::SongArena* song, uint32_t offset, int32_t value);
uint8_t SongByte(const song::SongArena* song, uint32_t offset);
void SetSongByte(song::SongArena* song, uint32_t offset, uint8_t value);

} // namespace mizar::midi
