#pragma once
// The key commands the arrange and the sequence editors share: the 90 rows of their group (the
// rows from 42 on written at start-up), and the nudge family that moves the selected events, or
// their lengths, by ticks, format steps, beats, bars and SMPTE frames. GUI thread only.
#include <cstdint>

namespace mizar::editors {

// Rows 42 to 90 of the shared group, after the 41 the catalogue holds; the group's list becomes
// the whole table. Safe to call again.
void InitKeyCommandTable();
constexpr int kSharedKeyCommandRows = 90;

// The format length of the song's format setting (song byte 240; outside 0..7 the nearest end).
int32_t FormatLengthTicks(int format_setting);
constexpr uint32_t kSongFormatSetting = 240;

// The nudge value setting (0 tick, 1 format, 2 beat, 3 bar, 4 frame, 5 half frame), kept in the
// preferences.
constexpr uint32_t kPrefsNudgeValue = 43652;
int NudgeValueSetting();
void SetNudgeValueSetting(int setting);

// Code 100 only records the first selected event's song position (for the score's staves).
constexpr int kNudgeRecordPosition = 100;
int32_t& NudgeRecordedPosition();

// A global multiplier of the steps (0: none).
int32_t& NudgeMultiplier();

// Runs a nudge code on the active editor's selection (or `content`'s): 0/1 pickup clock, 2/3
// frame, 4/5 tick, 6/7 format, 8/9 beat, 10/11 bar, 12/13 SMPTE bit, 14/15 half frame, 16/17
// five frames, 21/22 transpose, 23/24 channel, 30/31 the nudge value, 32-37 set the nudge value,
// 40/41 the selected objects' start (end kept) or end to the song position; codes from 51 change
// lengths (code - 50). Answers the events changed.
int NudgeCommand(int code, uint8_t* content = nullptr);

} // namespace mizar::editors
