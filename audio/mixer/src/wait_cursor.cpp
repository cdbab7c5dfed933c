/*
 * Shows a wait cursor once work has lasted long enough, with begin and end calls that may nest.
 * The outermost begin records the start time, polls made during the work decide when the cursor
 * appears, and the matching end puts the previous one back. Without polls the cursor does not
 * appear.
 */
#include "audio/mixer/wait_cursor.h"

#include "app/platform/file_layer.h"

namespace mizar::audio {

namespace {

constexpr uint32_t kShowAfterTicks = 60;

struct WaitCursorState {
    int32_t depth = 0;
    uint32_t started = 0;
    bool shown = false;
    void* previous = nullptr;
    uint32_t (*ticks)() = nullptr;
    WaitCursorDisplay display;
};

WaitCursorState& state() {
    static WaitCursorState s;
    return s;
}

uint32_t now() {
    WaitCursorState& s = state();
    return s.ticks ? s.ticks() : app::TickCount();
}

} // namespace

void WaitCursorBegin() {
    WaitCursorState& s = state();
    if (s.depth++ == 0) {
        s.started = now();
        s.shown = false;
    }
}

void WaitCursorPoll() {
    WaitCursorState& s = state();
    if (s.depth <= 0) return;
    if (!s.shown) {
        // Unsigned subtraction keeps the elapsed time right when the counter wraps: started
        // 0xFFFFFFF0 and now 0x2C give 60, which is enough.
        if (now() - s.started < kShowAfterTicks) return;
        s.previous = s.display.current ? s.display.current() : nullptr;
        s.shown = true;
    }
    // Set again on every poll: a window the work passed over may have put its own cursor back.
    if (s.display.show) s.display.show();
}

void WaitCursorEnd() {
    WaitCursorState& s = state();
    if (s.depth <= 0) return;
    if (--s.depth > 0) return;
    // Work that ended before the cursor appeared has nothing to restore.
    if (s.shown && s.display.restore) s.display.restore(s.previous);
    s.shown = false;
    s.previous = nullptr;
}

int32_t WaitCursorDepth() {
    return state().depth;
}
bool WaitCursorShown() {
    return state().shown;
}
void SetWaitCursorDisplay(const WaitCursorDisplay& display) {
    state().display = display;
}
void WaitCursorSetClock(uint32_t (*ticks)()) {
    state().ticks = ticks;
}

} // namespace mizar::audio
