#pragma once
// The score data of songs of the older format, converted into the current event form: the
// note attributes and symbols as continuation units behind a note, the score meta events with
// their geometry units, texts in text units, the global time signatures and marks, and the old
// 1,864-byte layout of the score settings record. Every reader checks its lengths: old events
// and records come from files.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mizar::score {

constexpr size_t kOldEventSize = 12;
constexpr int32_t kOldDoubledOffset = 7680;

// An old position (20 bits) in SongPosition units: p x 5 x 256, or (p + 7,680) x 5 x 128 in songs
// of the doubled resolution. Lengths and end positions convert the same way.
int32_t ConvertOldPosition(int32_t old_position, bool doubled);

// The old character set's codes below 32 in the Western code page; 7-bit codes from 32 on stay.
uint8_t ConvertOldTextChar(uint8_t c);
// The bytes of an old text (six per group while its bytes have bit 7 set; the first byte with
// bit 7 clear is its last), at most `size`; -1 when the text runs past the bytes given.
int OldTextLength(const uint8_t* text, size_t size);

// Converts one old event's score data. `position` is its converted position, `second` the old
// byte 4 shifted down, `written` the units the caller wrote already (2 for a note: its note and
// length units; 0 for a meta event), `old` the old event with `old_size` bytes (its 12 bytes and
// any text groups after them). Units go to `out` from unit `written` on (the vector grows); the
// answer is the event's total number of units, 0 when the event has none (a note of value 0 or
// 127, a dropped meta event) and -1 when the old bytes are too short for what they announce.
int ConvertOldScoreEvent(int32_t position, int second, int written, const uint8_t* old, size_t old_size,
                         std::vector<uint8_t>& out, bool doubled = false);

// Walks an old global chunk of 12-byte events: code '7' a time signature (numerator, denominator
// code), code '8' a global mark. Answers the events entered.
struct OldGlobalSink {
    void (*time_signature)(void* user, int32_t position, int numerator, int denominator_code) = nullptr;
    void (*global_mark)(void* user, int32_t position, int value) = nullptr;
    void* user = nullptr;
};
int ConvertOldGlobalMarks(const uint8_t* chunk, size_t size, bool doubled, const OldGlobalSink& sink);

// The score settings record between the layouts: mode 2 builds the current 2,468-byte record from
// an old one (reading only the `size` bytes given, the rest of the old layout as zero), mode 3 the
// old 1,864-byte record from a current one. 1 when the record cannot be made (an unknown mode),
// else 0.
int ConvertScoreSettingsLayout(const uint8_t* record, size_t size, int mode, std::vector<uint8_t>* out);

} // namespace mizar::score
