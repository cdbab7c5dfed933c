#pragma once
// Position, length, time and tempo fields: the shared texts of song positions (bar, beat,
// division, tick), lengths and SMPTE times, their parsers, snapping to a grid, and the
// conversions between positions, times and sample counts, all computed in 64 bits. Positions are
// SongPosition values (ticks << 8, bar 1 at 0x960000); times count eightieths of a frame ("bits")
// at the song's frame rate. GUI thread only; the song is the current song.
#include <cstdint>
#include <string>

#include "song/arena.h"

namespace mizar::view {

constexpr int32_t kBar1Position = 0x960000;
constexpr int32_t kPositionLimit = 0x7F000000;
constexpr int32_t kNoAnswer = 0x7FFF0000;
constexpr int32_t kLengthMaxTicks = 8284672;
constexpr int kPositionTextWidth = 14;

// Position-text flags of the display preferences.
constexpr uint8_t kPositionDots = 0x01, kPositionTicksFromZero = 0x02, kPositionNoDivision = 0x04;

// The program-run state of the fields: display preferences, the current musical lengths, the zone
// of the last click and what BarOfPosition leaves behind.
struct FieldState {
    uint8_t position_flags = 0;
    int time_mode = 0;              // 0 hh:mm:ss:ff.bb, 1 :ff, 2 :ff/b, 3 and 4 feet, 5 .mmm
    bool time_fixed_blanks = false; // leading zeros of times as fixed blanks
    bool times_relative = false;    // the song's relative-time flag
    uint32_t smpte_start = 0;       // the song's SMPTE start time, for relative times
    int32_t bar_length = 3840, beat_length = 960, division_length = 240; // ticks
    int division_code = 7;                                               // the song's display division: 1/16
    int zone_index = -1;
    int32_t zone_step = 1;
    int key_range_half = 0; // 1 first, 2 second value of a key range
    int32_t sample_rate = 44100;
    // Left by BarOfPosition.
    int32_t remainder_ticks = 0, numerator = 4, denominator_code = 2;
    // Windows that show lengths as times or as end positions.
    bool lengths_as_time = false, lengths_as_position = false;
    int32_t window_offset = 0; // the offset of the sequence the current window shows
};
FieldState& Fields();
void ResetFields();
// Takes the clock format, the SMPTE and tempo displays, the SMPTE zeros switch and the octave
// numbering of note names from the preferences block: at start and after every change.
void ReadFieldPreferences();

// Frame rates.
int FrameRateType();                  // of the current song, 0 to 5
int32_t BitsPerSecond(int type);      // 1920, 2000 or 2400
int64_t BitsPerSecondX1000(int type); // 2,397,600 for the 29.97 types
int32_t FramesPerSecond(int type);    // 24, 25 or 30

// Musical lengths.
void SetDivisionFromSong();
int32_t DivisionLengthOfCode(int code); // 3840 (whole note) down to 1 tick
// Bar number (from 1) of a position; negative before bar 1.
int32_t BarOfPosition(int32_t position);

// Conversions.
int32_t EventPositionOfWord(uint32_t word); // bits 0-7 and 31 masked; launches from the song start
uint32_t PositionToTime(int32_t position);
int32_t TimeToSongPosition(int64_t time);
int64_t PositionToSamples(int32_t position);
int32_t SampleCountToPosition(int64_t samples);
int64_t SamplesToTime(int64_t samples);
int32_t PositionDeltaForTime(int32_t position, int64_t time);
int64_t TimeSpanAt(int32_t position, int32_t length);
int32_t TempoAtPosition(int32_t position);
int32_t MicrosecondsToPosition(int64_t microseconds);
int64_t TimeToPosition(int32_t position); // microseconds of a span of `position` units
// Event positions (current song): the window's sequence offset is Fields().window_offset.
int32_t EventPositionWithOffset(song::Addr event, int32_t offset);
int32_t EventAbsolutePosition(song::Addr event);
int32_t EventEndPosition(song::Addr event);
int64_t EventTimeSpan(song::Addr event);
// The first tempo event of the active list, or a default one at bar 1 with the song's tempo.
song::Addr CurrentTempoEvent();
// The tempo event that covers `position` (0: none, the default applies).
song::Addr TempoEntryAtPosition(int32_t position);
// The event at `position`, else the last one before it, else the list's first unit.
song::Addr EventAtOrBefore(song::Addr list, int32_t position);

// Texts. Fixed blanks (0xA0) stand for digit-wide blanks; FixedBlanksToSpaces makes them plain.
std::string FixedBlanksToSpaces(std::string text);
// The bar text of a position (14 characters); `status` group 0x20 counts from the song start.
std::string FormatPositionText(int32_t position, uint8_t status = 0, int32_t extra_ticks = 0);
std::string FormatLengthBeats(int32_t ticks);
std::string FormatLengthFromOne(int32_t ticks);
// The time text of `time` in time mode `mode` (bit 7: absolute, never song-relative).
std::string FormatTime(int64_t time, int mode);

// Parsers (never fail: missing numbers count as 0, or 1 for one-based parts).
int32_t ParsePositionText(const std::string& text, uint8_t status = 0);
int32_t ParseLengthText(const std::string& text, int32_t base_position, bool as_position);
int64_t ParseTimeText(const std::string& text, int mode);

// Snapping: grid in bits 0-6 (1 bar, 2 beat, 3 division, 4 1/96 note, 5 quarter, 20 frame);
// 0x100 song-relative, 0x200 down, 0x400 by modifier keys, 0x800 up, 0x1000 clamp into the
// sequence and the song end.
int32_t SnapPositionToGrid(int32_t position, int32_t sequence, int mode);
// The position under the mouse in an editor window's content, snapped as above to the grid of
// the song's display format with the window's sequence (modes 1025-1027 follow the modifier keys).
int32_t SnapPositionForView(const uint8_t* content, int mode);

// Click zones: right edges (>= 210: (byte - 210) character widths, else pixels), ended by 0.
int32_t StepForMouseZone(int32_t x_offset, const uint8_t* zones, const int32_t* steps);
int32_t CharacterWidth();

} // namespace mizar::view
