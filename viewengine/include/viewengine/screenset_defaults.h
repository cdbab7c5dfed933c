#pragma once
// What an empty screenset opens, and how the type word of a stored window record is read.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mizar::view {

struct DefaultWindow {
    uint16_t type_word;
    int16_t layer; // -1: the window's own
};
// Screensets 1 to 3 (and numbers below 1) open the Transport first, then each number up to 9 its
// own editor; other numbers open nothing.
std::vector<DefaultWindow> DefaultScreensetWindows(int32_t number);

constexpr size_t kStoredWindowSize = 142;
// The type word of a stored window record; records of older songs (version byte 0) keep only the
// low five bits. False for a record shorter than a stored window, which is skipped.
bool StoredWindowType(const uint8_t* record, size_t length, uint16_t* type_word);

} // namespace mizar::view
