#pragma once
// Walks over the sequences of a folder for the editing commands: the time stretch of the
// contents of selected sequence launches. Current song, GUI thread.
#include <cstdint>

namespace mizar::midifunctions {

constexpr int32_t kSequenceStart = 0x960000; // where a sequence's own time begins
constexpr int32_t kLatestPosition = 0x7ef10000;

// For each selected sequence launch of the folder, every event position p of its sequence becomes
// kSequenceStart + (p - kSequenceStart) * new / old and note lengths scale likewise (at least one
// tick). Nothing happens when old <= 0, new < 1 or old == new. The number of sequences stretched.
int TimeStretchSequences(int32_t folder, int32_t old_length, int32_t new_length);

} // namespace mizar::midifunctions
