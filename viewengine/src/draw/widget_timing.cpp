// How long ago the last click was, and the phase of the focus blink.
#include "platform/core/clock.h"
#include "viewengine/draw/widget_draw.h"
#include "viewengine/mouse_tracking.h"

namespace mizar::view {

void MouseNoteClickTime() {
    MouseTimes().click_time = platform::TickCount();
}

// Tick counts wrap; the differences are taken as signed.
bool MouseClickOlderThan200ms(uint32_t now) {
    return int32_t(now - (MouseTimes().click_time + 200)) > 0;
}
bool MouseClickOlderThan200ms() {
    return MouseClickOlderThan200ms(platform::TickCount());
}

bool MouseClickYoungerThan(int32_t ms, uint32_t now) {
    return int32_t(MouseTimes().click_time + uint32_t(ms) - now) > 0;
}
bool MouseClickYoungerThan(int32_t ms) {
    return MouseClickYoungerThan(ms, platform::TickCount());
}

BlinkTiming& Blink() {
    static BlinkTiming b;
    return b;
}

void SetBlinkPhase(int32_t offset) {
    Blink().next = Blink().last + uint32_t(offset);
}

} // namespace mizar::view
