#pragma once
// Score formats: the hand-made page layout of a sequence, kept apart from its notes as object n
// (the sequence's number) of the song's score-format table, an event list of layout events. A
// layout event fixes how many bars the line starting at its position holds and how far the
// line's left and right edges move, for one instrument set. Every change can be one undo step
// "Score Layout". Current song, GUI thread only.
#include <cstdint>

#include "song/arena.h"

namespace mizar::score {

namespace scoreformat {
constexpr uint8_t kStatus = 0x70, kKind = 'T';
constexpr int kUnits = 2;
// Field offsets inside the event's two units.
constexpr size_t kBars = 4, kKindByte = 5, kLeft = 6, kRight = 8, kSet = 10;
// SetScoreLayoutValue modes.
constexpr int kBarsField = 1, kLeftField = 2, kRightField = 3, kAdd = 0x100, kWithUndo = 0x200, kPost = 0x400;
constexpr uint16_t kMsgLayoutChanged = 552;
constexpr int32_t kSixtyTicks = 60 * 256;
} // namespace scoreformat
constexpr const char* kUndoScoreLayout = "Score Layout";

// A layout event as read: its bars (0: the line breaks by width) and the edges' shifts.
struct ScoreLayoutEvent {
    int bars = 0;
    int32_t left_shift = 0, right_shift = 0;
    int32_t set = 0;
    int32_t position = 0;
};

// The right shift's 15 bits with bit 14 as the sign (bit 15, the continuation bit, set).
int32_t DecodeRightShift(uint16_t stored);
uint16_t EncodeRightShift(int32_t shift);

song::Addr GetScoreFormat(int32_t sequence);
song::Addr GetOrCreateScoreFormat(int32_t sequence, bool create);
// The last layout event of the set inside the tick of the position; 0 when none.
song::Addr FindScoreLayoutEvent(int32_t sequence, int32_t set, int32_t position);
bool ReadScoreLayoutEvent(song::Addr event, ScoreLayoutEvent* out);
// 1 done, 0 nothing to do, -1 when the format or the event cannot be made.
int SetScoreLayoutValue(int32_t sequence, int32_t set, int32_t position, int mode, int32_t value);
int GetScoreLayoutBars(int32_t sequence, int32_t set, int32_t position);
// Deletes the set's layout events at or after `from`; answers how many.
int DeleteScoreLayoutEvents(int32_t sequence, int32_t set, int32_t from);
// The undo step of the sequence's format ("Score Layout" when no text): MakeUndo's answer.
int MakeScoreLayoutUndo(int32_t sequence, int32_t set, const char* text);

} // namespace mizar::score
