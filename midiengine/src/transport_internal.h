#pragma once
// Shared helpers of the transport files: the current song's header bytes and the GUI-side hooks.
#include <cstdint>

#include "midiengine/engine_clock.h"

namespace mizar::song {
struct SongArena;
}

namespace mizar::midi::tx {

song::SongArena* Song();
uint8_t B(uint32_t offset);
int32_t W(uint32_t offset);
void SetB(uint32_t offset, uint8_t value);
void SetW(uint32_t offset, int32_t value);
void Post(int message, int32_t subject, int32_t value);
void UpdateCycle();
int UndoStep(int type, const char* text);
int Modifiers();
bool Slaved();
bool Armed();
bool Playing();
bool AudioRecording();
uint64_t Now();
bool WaitFor(bool (*done)(), uint32_t ms);
void ResetSyncToInternal();
void SyncAfterStop();
SongPosition CurrentSequenceStart();
bool LocatorsInOrder();

} // namespace mizar::midi::tx
