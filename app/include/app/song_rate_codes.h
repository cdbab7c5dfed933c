#pragma once
// The song's record of the audio rates: the codes of the engine rate and of the measured rate
// (16-bit, header offsets 368 and 370) and the rate flags (bits 0x08 and 0x10 of byte 374), read
// and written in the current song for the engine's rate routines. GUI thread.
#include <cstdint>

namespace mizar::app {

constexpr uint32_t kSongEngineRateCode = 368, kSongMeasuredRateCode = 370, kSongRateFlags = 374;

// The engine's rate routines read the current song's codes.
void InstallSongRateCodes();
// Stores the codes of the engine's rate and of the measured rate in the current song (before a
// save); the other bits of the flags byte stay.
void StoreAudioRateCodes();

} // namespace mizar::app
