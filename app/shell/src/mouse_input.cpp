/*
 * Tracks the mouse for code that runs its own loops as well as for code driven by window messages.
 * NoteMouseMessage takes messages as they arrive, while PollMouseState pulls them from the queue
 * through PeekMouseEvent; both paths end in UpdateMouseState, which writes the shared MouseState
 * and the button and modifier fields of the main loop. TrackMouseWhileDown builds on polling and
 * capture to follow a drag. The state has no lock.
 */
#include "app/mouse_input.h"

#include "app/cursors.h"
#include "app/platform/main_loop_state.h"
#include "app/window_record.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"

#include <chrono>
#include <thread>

namespace mizar::app {
namespace {

constexpr uint32_t kTicksPerSecond = 60;
constexpr uint32_t kFirstMouseMessage = gui::WM_MOUSEMOVE;
constexpr uint32_t kLastMouseMessage = gui::WM_MOUSEWHEEL;

// The top bit of the key state means held now, which makes the signed result negative.
bool down(int vk) {
    return gui::GetAsyncKeyState(vk) < 0;
}

// Dispatches one queued message; sleeps briefly when nothing is queued, so waits do not spin.
void pump_once() {
    gui::Msg m;
    if (gui::PeekMessage(&m)) {
        if (m.message == gui::WM_QUIT) {
            // The quit message has been taken off the queue here, so it is posted again for the
            // outer message loop to find.
            gui::PostQuitMessage(int(m.wparam));
            return;
        }
        gui::TranslateMessage(&m);
        gui::DispatchMessage(&m);
        return;
    }
    gui::ProcessPendingEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A steady clock, so setting the system time neither shortens nor stretches a delay.
uint64_t now_ms() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The first record that has a window wins, in the order current, active, floating.
gui::HWND tracking_window() {
    if (WindowRecord* r = CurrentWindowRecord(); r && r->window) return r->window;
    if (WindowRecord* r = ActiveWindowRecord(); r && r->window) return r->window;
    if (WindowRecord* r = ActiveFloatingRecord(); r && r->window) return r->window;
    return nullptr;
}

bool is_button_up(uint32_t message) {
    return message == gui::WM_LBUTTONUP || message == gui::WM_RBUTTONUP || message == gui::WM_MBUTTONUP;
}

} // namespace

MouseState& Mouse() {
    static MouseState s;
    return s;
}

void ResetMouseState() {
    Mouse() = MouseState{};
}

void UpdateMouseState(uint32_t keys, gui::Point point, bool moving, gui::HWND window) {
    MainLoopState& loop = MainLoop();
    MouseState& m = Mouse();
    // Only Alt survives from before; the other bits are rebuilt from the message's key flags.
    // Those flags have no bit for Alt, so it is read from the keyboard further down.
    loop.modifierState &= kModAlt;
    if (keys & gui::MK_CONTROL) loop.modifierState |= kModCtrl;
    if (keys & gui::MK_SHIFT) loop.modifierState |= kModShift;
    m.lastMouseKeys = keys;
    uint8_t buttons = 0;
    if (keys & gui::MK_LBUTTON) buttons |= kMouseLeft;
    if (keys & gui::MK_RBUTTON) {
        buttons |= kMouseRight;
        loop.modifierState |= kModRightButton;
    }
    if (keys & gui::MK_MBUTTON) buttons |= kMouseMiddle;
    if (buttons && down(gui::VK_MENU)) loop.modifierState |= kModAlt;
    loop.mouseButtons = buttons;
    bool elsewhere = window && (window != m.lastMouseWindow || point.x != m.lastMousePoint.x ||
                                point.y != m.lastMousePoint.y);
    // mouseMoveCount counts moves since the mouse last acted in place: two move messages make it
    // 2, and a click at that same point sets it back to 0.
    if (elsewhere || moving) {
        ++m.mouseMoveCount;
        m.lastMouseWindow = window ? window : m.lastMouseWindow;
        m.lastMousePoint = point;
    } else {
        m.mouseMoveCount = 0;
    }
}

void NoteMouseMessage(gui::HWND window, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam) {
    // The wheel is the last message of the range and is left out here; its lparam holds screen
    // coordinates, not the client ones stored below.
    if (message < kFirstMouseMessage || message > kLastMouseMessage || message == gui::WM_MOUSEWHEEL) return;
    MouseState& m = Mouse();
    gui::Point p{gui::LowWord(uintptr_t(lparam)), gui::HighWord(uintptr_t(lparam))};
    bool moving = message == gui::WM_MOUSEMOVE;
    if (!moving) {
        m.rightButtonReleased = message == gui::WM_RBUTTONUP;
        bool dbl = message == gui::WM_LBUTTONDBLCLK || message == gui::WM_RBUTTONDBLCLK ||
                   message == gui::WM_MBUTTONDBLCLK;
        // A double click arrives as down, up, double-click, up, so it adds 2 to clickCount and
        // leaves clickKind at 2.
        if (!is_button_up(message)) {
            ++m.clickCount;
            m.clickKind = dbl ? 2 : 1;
        }
    }
    UpdateMouseState(uint32_t(wparam), p, moving, window);
}

// Returns -1 when there is no window to track, otherwise the button bits. With no message waiting,
// these are the bits left by the last update.
int PeekMouseEvent() {
    ResetCursorTimer();
    gui::HWND window = tracking_window();
    if (!window) return -1;
    MouseState& m = Mouse();
    // Raised while a release is dispatched below, so a handler can tell that it runs inside a
    // peek.
    ++m.peekNesting;
    gui::Msg msg;
    if (gui::PeekMessage(&msg, window, kFirstMouseMessage, kLastMouseMessage, true)) {
        MainLoop().lastMessageX = msg.point.x;
        MainLoop().lastMessageY = msg.point.y;
        // The window sees the release; keys typed while tracking are dropped.
        if (is_button_up(msg.message)) gui::DispatchMessage(&msg);
        gui::Point p{gui::LowWord(uintptr_t(msg.lparam)), gui::HighWord(uintptr_t(msg.lparam))};
        UpdateMouseState(uint32_t(msg.wparam), p, false, window);
        for (uint32_t key : {gui::WM_KEYDOWN, gui::WM_KEYUP, gui::WM_SYSKEYDOWN, gui::WM_SYSKEYUP}) {
            gui::Msg dropped;
            while (gui::PeekMessage(&dropped, window, key, key, true)) {
            }
        }
    }
    --m.peekNesting;
    return MainLoop().mouseButtons & 7;
}

uint8_t PollMouseState() {
    MainLoopState& loop = MainLoop();
    int peeked = PeekMouseEvent();
    if (peeked < 0) {
        loop.mouseButtons = 0;
        return 0;
    }
    uint8_t buttons = uint8_t(peeked);
    // The live key state can only remove buttons, never add them: a release shows at once, but a
    // press counts only after its message has been read.
    if (!down(gui::VK_LBUTTON)) buttons &= uint8_t(~kMouseLeft);
    if (!down(gui::VK_RBUTTON)) buttons &= uint8_t(~kMouseRight);
    if (!down(gui::VK_MBUTTON)) buttons &= uint8_t(~kMouseMiddle);
    loop.mouseButtons = buttons;
    // The right button bit is kept from the last update; Shift, Ctrl and Alt are read afresh.
    uint16_t mods = loop.modifierState & kModRightButton;
    if (down(gui::VK_SHIFT)) mods |= kModShift;
    if (down(gui::VK_CONTROL)) mods |= kModCtrl;
    if (down(gui::VK_MENU)) mods |= kModAlt;
    loop.modifierState = mods;
    MouseState& m = Mouse();
    bool shift_alone = mods == kModShift;
    // Counts the change, not the state: Shift held alone over ten polls adds one, and Shift
    // together with Ctrl adds none.
    if (shift_alone && !m.shiftAloneBefore) ++m.shiftPressCount;
    m.shiftAloneBefore = shift_alone;
    return buttons;
}

void CaptureMouse(WindowRecord* record) {
    if (!record || !record->window) return;
    gui::SetCapture(record->window);
    ++Mouse().captureDepth;
}

// A null window drops all nesting. Otherwise one level goes, and if any remain the given window
// takes the capture back: from depth 2 it is captured again at depth 1.
void ReleaseMouse(gui::HWND window) {
    MouseState& m = Mouse();
    gui::ReleaseCapture();
    if (!window) {
        m.captureDepth = 0;
        return;
    }
    if (m.captureDepth > 0) --m.captureDepth;
    if (m.captureDepth > 0) gui::SetCapture(window);
}

int32_t MouseCaptureDepth() {
    return Mouse().captureDepth;
}

void DiscardMouseEvents() {
    gui::Msg m;
    while (gui::PeekMessage(&m, nullptr, kFirstMouseMessage, kLastMouseMessage, true)) {
    }
    MainLoop().modifierState &= uint16_t(~3u);
    Mouse().clickKind = 0;
}

// Rounds down: 90 ticks give 1000 + 500 = 1500 ms and 1 tick gives 16. Counts too large for 32
// bits yield UINT32_MAX.
uint32_t DelayTicksToMs(uint32_t ticks) {
    constexpr uint32_t kLongestTicks = 257698037; // the most whose milliseconds fit in 32 bits
    if (ticks > kLongestTicks) return UINT32_MAX;
    // Whole seconds first, so the product stays inside 32 bits.
    return ticks / kTicksPerSecond * 1000 + ticks % kTicksPerSecond * 1000 / kTicksPerSecond;
}

// Messages are dispatched during the wait, so handlers can run and change state before this
// returns. Zero ticks return without pumping.
void DelayTicks(uint32_t ticks) {
    uint64_t end = now_ms() + DelayTicksToMs(ticks);
    while (now_ms() < end)
        pump_once();
}

bool StillDown() {
    return down(gui::VK_LBUTTON);
}

// Calls step once at the start and then after each movement, until the buttons are up, step
// returns false or the window is gone. No step is made for the release itself; its position is the
// return value.
gui::Point TrackMouseWhileDown(WindowRecord* record, MouseTrackStep step, void* context) {
    gui::Point last = Mouse().lastMousePoint;
    if (!record || !record->window) return last;
    gui::HWND window = record->window;
    CaptureMouse(record);
    bool first = true;
    // Checked on every round because a handler or step may destroy the window.
    while (gui::IsWindow(window)) {
        gui::Point before = Mouse().lastMousePoint;
        uint8_t buttons = PollMouseState();
        gui::Point p = Mouse().lastMousePoint;
        bool moved = p.x != before.x || p.y != before.y;
        last = p;
        // The release ends the tracking at the place where it happened.
        if (!buttons) break;
        if (first || moved) {
            first = false;
            if (step && !step(p, context)) break;
        }
        // Mouse messages stay queued for the next poll; paint and timers of the toolkit go on.
        if (!moved) {
            gui::ProcessPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Null clears the whole capture depth, including levels taken before this call, and does not
    // need the window, which may no longer exist.
    ReleaseMouse(nullptr);
    return last;
}

WindowRecord* WindowUnderMouse() {
    const MouseState& m = Mouse();
    if (!m.lastMouseWindow) return nullptr;
    gui::Point p = m.lastMousePoint;
    // The stored point is relative to the window that reported it, so that window does the
    // conversion.
    if (!gui::ClientToScreen(m.lastMouseWindow, &p)) return nullptr;
    // The window hit may be a child without a record, so the search climbs to the nearest ancestor
    // that has one.
    for (gui::HWND w = gui::WindowFromPoint(p); w; w = gui::GetParent(w))
        if (WindowRecord* r = WindowRecordOfHwnd(w)) return r;
    return nullptr;
}

} // namespace mizar::app
