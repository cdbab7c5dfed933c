/*
 * Waits and mouse tracking that block the caller while the message queue keeps moving: both loops
 * poll a condition and run pump_once between polls. Handlers can therefore run inside these calls,
 * and the caller's state may have changed when they return. Positions are in client pixels, worked
 * out anew at each poll from the cursor and the window's rectangles.
 */
#include "app/mouse_input.h"

#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include <chrono>

#include <thread>

namespace mizar::app {
namespace {

constexpr uint32_t kTicksPerSecond = 60;

// Dispatches what is queued; sleeps briefly when nothing is, so the loop does not spin.
void pump_once() {
    gui::Msg m;
    if (gui::PeekMessage(&m)) {
        // A quit message taken here is posted again, so that the outer message loop still gets to
        // see it.
        if (m.message == gui::WM_QUIT) {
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

uint64_t now_ms() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

} // namespace

// 90 ticks give 1 * 1000 + 30 * 1000 / 60 = 1500 ms. The remainder rounds down, so 1 tick is 16
// ms.
uint32_t DelayTicksToMs(uint32_t ticks) {
    // Whole seconds first, so the product stays inside 32 bits.
    return ticks / kTicksPerSecond * 1000 + ticks % kTicksPerSecond * 1000 / kTicksPerSecond;
}

void DelayTicks(uint32_t ticks) {
    uint64_t end = now_ms() + DelayTicksToMs(ticks);
    while (now_ms() < end)
        pump_once();
}

bool StillDown() {
    return gui::GetAsyncKeyState(gui::VK_LBUTTON) < 0;
}

bool AnyButtonDown() {
    return StillDown() || gui::GetAsyncKeyState(gui::VK_RBUTTON) < 0 ||
           gui::GetAsyncKeyState(gui::VK_MBUTTON) < 0;
}

gui::Point MouseInClient(gui::HWND window) {
    gui::Point p = gui::GetCursorPos();
    gui::Rect r = gui::GetWindowRect(window);
    gui::Rect c = gui::GetClientRect(window);
    // The client area sits at the bottom right of the window's outer rectangle.
    int32_t left = r.right - c.width();
    int32_t top = r.bottom - c.height();
    return gui::Point{p.x - left, p.y - top};
}

// While a button is down, step gets the first position even if the mouse stays still, then each
// changed one. It may be null, and its returning false ends the tracking.
gui::Point TrackMouseWhileDown(gui::HWND window, MouseTrackStep step, void* context) {
    gui::SetCapture(window);
    gui::Point last = MouseInClient(window);
    bool first = true;
    while (AnyButtonDown() && gui::IsWindow(window)) {
        gui::Point p = MouseInClient(window);
        if (first || p.x != last.x || p.y != last.y) {
            last = p;
            first = false;
            if (step && !step(p, context)) break;
        }
        pump_once();
    }
    // A handler may have moved the capture elsewhere, so it is released only while this window
    // still holds it.
    if (gui::GetCapture() == window) gui::ReleaseCapture();
    return last;
}

} // namespace mizar::app
