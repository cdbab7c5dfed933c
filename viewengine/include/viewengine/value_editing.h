#pragma once
// Changing values: the new value of a step or an amount (two-valued objects wrap, others clip),
// the one operation that changes the tracked object's value (edit hook, force byte, redraw hold,
// change notice), and the mouse and key editing built on it: step clicks, scroll-bar steps,
// fader drags, digits, plus and minus. GUI thread only.
#include "viewengine/spec.h"

#include <cstdint>
#include <functional>

namespace mizar::view {

constexpr uint32_t kLastValueUnset = 0xFD311629u;
constexpr int32_t kTypedDigitsReset = -999;
constexpr int32_t kTypedDigitsMs = 800, kTypedDigitsResetMs = 200;

// The panel's edit hook: phases 1 and 2 bracket a click, 3 asks before a change (non-zero
// refuses), 4 follows it.
using EditHook = int32_t (*)(int phase);
// The change routine of the enclosing procedure group: (new, old, token).
using ChangeRoutine = void (*)(int32_t new_value, int32_t old_value, int32_t token);
// The panel key hook: (content, focus style) -> -1 stop, 0 handled, else go on.
using PanelKeyHook = int32_t (*)(uint8_t* content, int32_t focus_style);
// Where a drag reads the mouse: the buttons (bit 0 primary, bit 1 secondary) and the position in
// the window's client coordinates. The default polls the input state.
using MouseSource = uint8_t (*)(int32_t* x, int32_t* y);

struct HandScrollSource;

struct ValueEditState {
    uint32_t last_value = kLastValueUnset;
    uint8_t force = 0;      // 255: apply once even when the value is unchanged
    int8_t redraw_hold = 0; // set by editors that redraw changed data themselves
    uint8_t* hold_content = nullptr;
    SpecEntry* hold_entry = nullptr;
    int32_t last_step = 1;
    int32_t range_span = 0; // maximum - minimum of the last object read
    int32_t range_minimum = 0, range_maximum = 0;
    int click_direction = 1;
    int click_count = 1;
    int click_nesting = 0;
    bool disabled = false;
    bool drag_values = false; // the panel drags its values like faders
    bool scrub = false;       // the scrub preference
    bool repeat_follows = false; // the click's caller repeats it while held (panels do, lists not)
    bool text_entry = false;  // a text entry field is open: no value keys
    uint16_t tracking_flags = 0;
    uint16_t scroll_highlight = 0;
    int event_reason = 0;           // 1 click or menu command, 2 key, 3 and 13 the update cycle
    bool fine_mode = false;         // the held cursor's fine mode
    int32_t fine_x = 0, fine_y = 0; // its fine offsets from the coarse position
    int32_t object_grid = 1;
    // The focus frame of the tracked field: shown or not, where and in which style.
    bool focus_shown = false, focus_preference = true;
    int32_t focus_x = 0, focus_y = 0, focus_width = 0, focus_height = 0;
    uint8_t focus_style = 0, focus_stored_style = 0;
    // Drag bounds and the mouse position when they were set.
    int32_t drag_x = 0, drag_y = 0, drag_width = 0, drag_height = 0, drag_mouse_x = 0, drag_mouse_y = 0;
    // The typed-number accumulator; its timer is the message queue's typed-digit timer.
    int32_t typed_value = 0;
    bool typed_negative = false;
    EditHook edit_hook = nullptr;
    ChangeRoutine change_routine = nullptr;
    PanelKeyHook key_hook = nullptr;
    MouseSource mouse = nullptr;
    // Where a middle-button hand scroll reads the mouse; null: the real mouse.
    const HandScrollSource* hand_source = nullptr;
    SpecEntry* last_tracked = nullptr;
    SpecEntry* chosen_item = nullptr; // the menu item a click chose
    int changes = 0;                  // change notices sent (tests, measurements)
};

ValueEditState& ValueEditing();
void ResetValueEditing();

// The value after a step or amount: mode 0 sets it, other modes add amount steps.
int32_t SpecNextValue(int mode, SpecEntry* entry, int32_t current, int32_t amount);
int32_t SpecGetValueClamped(SpecEntry* entry, const uint8_t* data);
// 2 above the maximum, 1 below the minimum, else 0, for the tracked object.
int SpecValueRangeCheck(int32_t value);
// 1 when changed, 0 when refused or unchanged, else the handler's own answer. Mode 0 sets,
// 1 adds steps, 2 adds steps and confirms the press; 0x100 skips the object's own routines.
int32_t SpecSetTrackedValue(int mode, int32_t amount);
// After the step of a left click on a many-valued value: held and moved up or down, `back` puts
// the value where it was and `by` moves it with the pointer, two pixels a step (eight with Ctrl),
// until the button is released; true then. A caller that repeats held clicks
// (`repeat_follows`) gets the button back after the hold time without a move.
bool StepClickDragsOn(const std::function<void()>& back, const std::function<void(int32_t)>& by);
int32_t SpecSetTrackedValueDirect(int mode, int32_t amount);
int32_t SpecConfirmPress(int32_t new_value, int32_t old_value);
void SpecNotifyValueChange(int32_t new_value, int32_t old_value, int32_t token);
void SpecRedrawTrackedObject();
// Draws a bit mask's switch in its new state (unless style bit 6) and, with notify, sends the notice.
void SpecShowSwitchState(bool notify, uint8_t style, int32_t new_value, int32_t old_value, int32_t token);
bool MouseInTrackedObject(int32_t x, int32_t y);
int32_t SpecTrackObjectAt(int mode, int32_t amount, SpecEntry* entry, uint8_t* data, int32_t x, int32_t y,
                          int32_t width, int32_t height, ChangeRoutine change);

// a x b / c in single precision, truncated, saturated to the 32-bit range.
int32_t MulDivClamp(int32_t a, int32_t b, int32_t c);
// The value change of a fader drag of `distance` pixels over a track of `length` pixels.
int32_t FaderDragDelta(int32_t distance, int32_t span, int32_t length, bool one_per_pixel);

// Mouse.
int32_t SpecClickValue();
int32_t SpecHandleMouseDown();
// A click on value objects that an editor draws outside any panel: `list` placed at (x, y) over
// `data`; the object under the mouse gets `click` (null: SpecClickValue). 1 when one was hit.
int32_t SpecRunValueClick(SpecEntry* list, int32_t x, int32_t y, uint8_t* data, int32_t (*click)());
void SpecTrackMouseOnValue();
// The vertical scrub: the pointer hidden and parked, every two pixels (eight with Ctrl) a step.
void SpecScrubValue();
// +1 for the primary button alone, -1 for the secondary, 10 x the last direction for both.
int32_t ClickStepFactor();
// Update cycles until ms after the click or a change of the buttons; below 1 one cycle.
void RunUpdatesFor(int32_t ms);
// The bytes a value's bit field spans (seven-bit packing when bits 5-7 of the position are set).
int16_t SpecValueByteLength(const SpecEntry* entry);
// The rectangle of everything a spec tree draws; menu items count their texts' widths.
void SpecObjectBounds(int32_t* x, int32_t* y, int32_t* width, int32_t* height, SpecEntry* spec);
int16_t SnapToObjectGrid(int16_t coordinate);
void SetObjectGrid(int32_t value);
void SpecScrollBarStep(int part);
int32_t SpecScrollThumbY();
int32_t SpecScrollThumbX();
bool SpecClickStartsScrub(SpecEntry* entry);

// The focus frame: toggled (drawn again at its place removes it); mode 2 marks it not shown,
// mode 0 draws it for a tracked value object when the preference is on.
void SpecDrawFocusFrame();
void SpecFocusFrame(int mode);
void SpecCancelFocusBlink();
// Drag bounds (negative x or y count as 0) and how far the mouse left them, per axis; the
// remembered and the given mouse position move back by that much.
void MouseSetDragBounds(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mouse_x,
                        int32_t mouse_y);
int32_t DragOvershoot(int32_t position, int32_t start, int32_t size);
void MouseDragAutoScroll(int32_t* mouse_x, int32_t* mouse_y, int32_t* dx, int32_t* dy);

// Keys.
int32_t SpecHandleKey(int32_t key);
int32_t SpecTypedDigits(int32_t digit);
bool SpecButtonStepValue(int32_t key);

// Timing: true when the primary button is still held `ms` after the click; and whether an
// interval is due, moving the deadline on when it is not.
bool WaitMouseHold();
// The buttons (bit 0 the primary) and the client point of the mouse as the tracking loops read
// it: the installed source of the value editing state, else the window layer's.
uint8_t ReadTrackedMouse(int32_t* x, int32_t* y);
bool TickIntervalPending(uint32_t interval, uint32_t* deadline);

} // namespace mizar::view
