#pragma once
// The audio preferences' check after the preferences file was read: missing or out-of-range
// values get their defaults, and each group of settings that was never given its defaults gets
// them once (the init bits at 8756 remember which). Works on the program's preferences block.
// GUI thread, at start-up.
#include <cstdint>

namespace mizar::audio {

namespace prefs {
constexpr uint32_t kVersion = 324, kEngineOptions = 342, kScrubCompanion = 356, kAudio364 = 364,
                   kScrubResponse = 379, kQuantizeSelection = 8222, kAudio8748 = 8748, kInitBits = 8756,
                   kAudio8758 = 8758, kDirectIoRecord = 8760, kAsioRecord = 8768, kAudio8784 = 8784,
                   kAudio8785 = 8785, kAudio8787 = 8787, kCleared8792 = 8792, kAudio8820 = 8820,
                   kPcAvRecord = 11902, kKlangdeckRecord = 11910, kBounceExtensions = 12876, kAudio13040 = 13040,
                   kProcessBufferRange = 43572;
constexpr uint8_t kManualTempoCorrection = 0x40;
constexpr uint16_t kAllGroupsDone = 0x15FB;
} // namespace prefs

// Answers whether anything changed.
bool AudioPrefsCheck();

} // namespace mizar::audio
