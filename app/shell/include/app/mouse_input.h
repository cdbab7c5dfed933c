#pragma once
// Mouse polling and capture for the editors' own tracking loops: the button and modifier state
// of the last mouse event, taking the next mouse event out of the queue while tracking, capture
// with nesting, and waits in ticks of 1/60 s. Every wait and tracking loop keeps the queue
// running (a nested message loop), so windows paint meanwhile. GUI thread only.
#include "platform/gui/messages.h"

#include <cstdint>

namespace mizar::app {

struct WindowRecord;

// Button bits of the main loop's `mouseButtons`.
constexpr uint8_t kMouseLeft = 1;
constexpr uint8_t kMouseRight = 2;
constexpr uint8_t kMouseMiddle = 4;

struct MouseState {
    uint32_t lastMouseKeys = 0; // MK_ bits of the last mouse message
    gui::HWND lastMouseWindow = nullptr;
    gui::Point lastMousePoint;   // client coordinates
    uint16_t mouseMoveCount = 0; // moves since the last button event at the same place
    int16_t clickKind = 0;       // 1 single, 2 double, 0 after a flush
    bool rightButtonReleased = false;
    uint32_t clickCount = 0; // every button-down message
    int32_t peekNesting = 0;
    uint8_t shiftPressCount = 0; // polls that saw Shift alone newly pressed
    bool shiftAloneBefore = false;
    int32_t captureDepth = 0;
};
MouseState& Mouse();
void ResetMouseState();

// Takes a mouse message's key flags into the button and modifier state.
void UpdateMouseState(uint32_t key_flags, gui::Point point, bool moving, gui::HWND window);
// What the window procedures do with a mouse message before the window's handler runs.
void NoteMouseMessage(gui::HWND window, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam);
// Takes at most one pending mouse message of the tracking window (the current window record's,
// else the active one's); answers the buttons (bits 0 to 2), -1 when there is no window.
int PeekMouseEvent();
// PeekMouseEvent plus the buttons' physical state: a released button is cleared. The buttons.
uint8_t PollMouseState();
void CaptureMouse(WindowRecord* record);
// Null: every capture ends; a window: one level ends and the outer tracking keeps the mouse.
void ReleaseMouse(gui::HWND window);
int32_t MouseCaptureDepth();
// Removes every pending mouse message.
void DiscardMouseEvents();

// Milliseconds of `ticks` sixtieths of a second (n × 1000 / 60) in 32 bits; delays too long for
// 32-bit milliseconds (over 49 days) are cut to the longest.
uint32_t DelayTicksToMs(uint32_t ticks);
// Waits `ticks` sixtieths of a second while the queue keeps running.
void DelayTicks(uint32_t ticks);
inline void WaitTicks(uint32_t ticks) {
    DelayTicks(ticks);
}

// True while the left button is held.
bool StillDown();

// Captures the mouse for the record's window and calls `step` with each new position (client
// coordinates) until every button is up or `step` answers false; then releases the capture.
// Answers the last position.
using MouseTrackStep = bool (*)(gui::Point position, void* context);
gui::Point TrackMouseWhileDown(WindowRecord* record, MouseTrackStep step, void* context);

// The record of the innermost program window under the last mouse position (a child window
// without a record of its own answers for its nearest parent that has one); null when none.
WindowRecord* WindowUnderMouse();

} // namespace mizar::app
