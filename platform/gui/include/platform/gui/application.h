#pragma once
// The toolkit application behind every window: started once per process before the first window,
// stopped after the last one. Also the screen metrics and the asynchronous key state.
#include "platform/gui/messages.h"

namespace mizar::gui {

// Starts the toolkit (idempotent). Without a display it falls back to no on-screen output only
// when QT_QPA_PLATFORM says so; answers false when no display can be opened.
bool GuiStartup(int argc, char** argv);
bool GuiRunning();
// The system's beep of an alert type (MB_ICONASTERISK, ...); counted for tests.
constexpr uint32_t MB_ICONASTERISK = 0x40;
void MessageBeep(uint32_t type);
uint32_t MessageBeepCount();
// Destroys every window left and stops the toolkit.
void GuiShutdown();

// The desktop area not covered by panels, and the whole screen.
Rect GetWorkArea();
Rect GetScreenRect();
// The virtual screen (every monitor).
Rect GetVirtualScreenRect();
// Width of a vertical scroll bar and height of a horizontal one.
int32_t ScrollBarWidth();
int32_t ScrollBarHeight();
int32_t ColourDepth();

// Negative (bit 15 set) while the key is held. Shift, Ctrl and Alt come from the system's
// modifier state, the other keys from the key events the program has seen.
int16_t GetAsyncKeyState(int virtual_key);
// Shift (1), Ctrl (2) and Alt (4) held, as GetAsyncKeyState gives each, from one query of the
// system's state (which may cost a round trip to the window system).
uint32_t GetAsyncModifierKeys();
// While a key message is being dispatched: the Shift (1), Ctrl (2) and Alt (4) held when its key
// was pressed, which the key's commands go by even when the modifier has been let go since (a
// quick Ctrl+2 read after both keys are up). False outside key messages.
bool KeyMessageModifiers(uint32_t* bits);
// The mouse position in screen coordinates.
Point GetCursorPos();
// The tick count of the last input event.
uint32_t LastInputTime();

// Calls `callback` from the event loop whenever `fd` has something to read (one watch per fd;
// null callback removes it).
void WatchReadable(int fd, void (*callback)(void* context), void* context);

// A termination request from the system (SIGTERM, SIGINT) calls `callback` from the event loop,
// once: a second request ends the process as the system's default does, so a stuck program can
// still be stopped. Null removes the handling.
void OnTerminationRequest(void (*callback)());

// Test support: pretends a key is held (or released) for GetAsyncKeyState.
void SetKeyStateForTest(int virtual_key, bool down);

} // namespace mizar::gui
