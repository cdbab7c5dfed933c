#pragma once
// The wave player window (editor window type 30, " &WavePlayer..."): the 128 keys of object 32
// from key 127 down, with file, parameters, file facts, waveform and trigger of every assigned
// key; its Initialize and View menus; audition, file, field and waveform edits. GUI thread.
#include <cstdint>

namespace mizar::audio {

constexpr int kWavePlayerTemplate = 30;

int32_t WavePlayerWindowContent(uint8_t* content, int32_t x, int32_t y, int32_t unused, int32_t mode);
// The mouse position while the button stays down (false on release).
using WaveWindowDragStep = bool (*)(void* context, int32_t* x, int32_t* y);
// A press at (x, y) of the client area; `right` for the right button.
void WavePlayerWindowClick(uint8_t* content, int32_t x, int32_t y, bool right, WaveWindowDragStep drag,
                           void* context);
// A key (virtual key code): the arrows, Page Up/Down, Home and End scroll the list; 1 when taken.
int32_t WavePlayerWindowKey(uint8_t* content, int32_t key);
// The menu commands: 1 Default Parameters, 2 Delete All Assignments, 11..14 the View switches.
void WavePlayerWindowCommand(uint8_t* content, int command);
void InstallWavePlayerWindow();

} // namespace mizar::audio
