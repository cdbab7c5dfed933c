#pragma once
// The GUI thread's heartbeat: the message loop, the 10 ms window timer that runs the idle task
// when nothing else is busy, and the quit. The shared counters and hooks are in
// "app/platform/main_loop_state.h", the deferred calls in "app/platform/deferred_calls.h".
#include "platform/gui/messages.h"

#include <cstdint>

namespace mizar::app {

constexpr uintptr_t kMainTimerId = 1234;
constexpr uint32_t kMainTimerPeriodMs = 10;

// The message loop: sets timer 1234 on the frame, shows it, opens the command-line file (or the
// autoload song) and dispatches until WM_QUIT or the quit flag.
void RunMainLoop();
void MainTimerProc(gui::HWND window, uint32_t message, uintptr_t timer_id, uint32_t time);
// One idle tick.
void IdleTask();
uint16_t ReadModifierKeys();
void RequestQuit();
// The Quit command and WM_CLOSE of the frame: ends only when every document closed.
void OnQuit();
// Closes every document (asking to save) and quits once every one closed.
void QuitAfterClosingAll();
// A termination request: Quit without its questions (changes not saved are let go).
void QuitWithoutQuestions();
// The idle handler that editor windows install.
int32_t EditorWindowIdle(intptr_t, intptr_t, intptr_t);

// Called by RunMainLoop just before it takes the first message (tests and measurements); may set
// the quit flag.
using MainLoopObserver = void (*)();
void SetMainLoopObserver(MainLoopObserver observer);

} // namespace mizar::app
