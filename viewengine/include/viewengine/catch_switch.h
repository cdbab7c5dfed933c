#pragma once
// Switching the windows' Catch on when the sequencer starts or the song position moves, as the
// two Global preferences ask. Window types that have a catch switch register how it is set.
// GUI thread.
#include <cstdint>

namespace mizar::view {

struct CatchHooks {
    // While a SysEx send waits for the engine, the windows are left alone.
    int (*send_wait_count)() = nullptr;
};
CatchHooks& CatchSwitchHooks();

// Sets the catch switch of a window of the type (the type word's id bits); null removes it.
void SetCatchSwitch(uint16_t type_id, void (*switch_on)(uint8_t* content));

// Turns one window's Catch on: the current content, a window that holds its catch off (byte 106
// bit 0x20) and a list window whose options lack 0x20 are left; a floating variant is linked too.
void SwitchCatchOn(uint8_t* content);
// "Enable Catch when sequencer starts" / "... when moving song position": every window's Catch
// on and message 1046, unless the preference is off or a send waits.
void EnableCatchInWindows();
void EnableCatchOnMove();

} // namespace mizar::view
