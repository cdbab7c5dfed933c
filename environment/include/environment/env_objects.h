#pragma once
// Environment objects as records of the song's environment table: creation with the type's fixed
// size and default name, lookups in any song, the current instrument, and the entries the song
// model calls through its services.
#include <cstdint>

#include "song/arena.h"

namespace mizar::environment {

constexpr int kEnvTypeCount = 29;
constexpr int kEnvTypeAudio = 17;
constexpr int kEnvTypeMultiInstrument = 18;

// Common header fields of an EnvObject.
namespace envobj {
constexpr uint32_t kSize = 0;
constexpr uint32_t kState = 80;
constexpr uint32_t kType = 81;
constexpr uint32_t kX = 82, kY = 84, kWidth = 86, kHeight = 88;
constexpr uint32_t kLayer = 90;
constexpr uint32_t kMinusOne96 = 96;
constexpr uint32_t kCableOffset = 98;
constexpr uint32_t kName = 100; // a blank, then up to 31 characters at 101
constexpr uint32_t kIcon = 132;
constexpr uint32_t kNextSorted = 134;
constexpr uint32_t kFlags136 = 136;
constexpr uint32_t kFlags138 = 138;
constexpr uint32_t kChannel = 139;
} // namespace envobj

// The program state of this part of the environment.
struct EnvObjectState {
    int16_t current_instrument = 0; // currentInstrumentNumber
    bool refresh_request = false;
};
EnvObjectState& EnvObjects();

// Creates an object of `type` (0 to 28; others become type 0 after an alert) in the current song:
// with object number `number` when given (>= 0), else at its fixed number or the first free slot
// from 64 up. `size` below 1 takes the type's fixed size; `cable_dest` >= 0 gives it one cable.
// Answers the master pointer's address, 0 when the object could not be made.
song::Addr EnvCreateObject(int type, int cable_dest, int number, int size);
// Object n of a song, or 0 when the slot is out of range or free.
song::Addr EnvObjectOfSong(song::SongArena* song, int32_t n);
// 0 an object, 2 free (it holds the placeholder), 3 beyond the table.
int EnvObjectSlotState(int32_t n);
// Installs the entries above in the song model's services.
void InstallEnvironmentSongServices();

} // namespace mizar::environment
