#pragma once
// Seeds for the generators the sound sources own. Each object keeps its own generator, so no two
// voices (or engines on different threads) ever share or race on one; a seed mixes the clock with
// a process-wide serial number, so objects built in the same second still sound different.
#include <cstdint>

namespace mizar::plugins {

// A fresh seed from the clock and the next serial number; called at construction, never in a test
// that compares output (tests set their seeds).
uint32_t NextInstanceSeed() noexcept;

} // namespace mizar::plugins
