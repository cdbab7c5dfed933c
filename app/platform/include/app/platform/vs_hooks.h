#pragma once
// The seven process-wide entries through which the audio file pool, the arrange window, the audio
// engine and the MIDI engine reach the VS recorder family without knowing it. They hold harmless
// defaults until a recorder device is made; making one installs its model's handlers. GUI thread.
#include <cstdint>

namespace mizar::app {

struct VsHookTable {
    // (total out, done out) -> the progress text of the transfer; empty with both counts 0.
    const char* (*status_text)(int32_t* total, int32_t* done);
    // (placeholder record, driver, fetch) -> overview handle, 0 for none.
    intptr_t (*make_overview)(void* placeholder, void* driver, int32_t fetch);
    // (callback, argument) -> 1 when the song read started, 0 when refused.
    int32_t (*read_song)(void (*callback)(intptr_t), intptr_t argument);
    void (*transmit_playlist)();
    // Pieces of received SysEx: the first begins with F0, later ones hold up to six bytes.
    void (*sysex_input)(const uint8_t* bytes, int32_t count);
    void (*reset_transfer)();
    void (*one_shot)(void (*function)(intptr_t, intptr_t), intptr_t argument1, intptr_t argument2);
};

VsHookTable& VsHooks();
// Puts every entry back to its default (the device that installed them is gone).
void ResetVsHooks();

} // namespace mizar::app
